/*
 * Turns preset entries into a map and lets the user move over it. The entries' values are padded
 * into features and laid out, normalised into the unit square and triangulated with four far
 * corners. The triangles are then bucketed into TriangleCells, and a variation grid (optionally a
 * terrain) is made from blends sampled on a lattice. setPresetData does all of this at once;
 * MapGeometryRun does it in budgeted phases: triangulate, index, grid, terrain. Point queries go
 * through findTriangle (cell first, then a linear scan) and morphWeightsAt, which zeroes corner
 * weights and renormalises. The view maps between map units and pixels through viewOffset and
 * mapScale.
 */
#include "NodeCanvas.h"

#include "FileUtils.h"
#include "IGraphics.h"
#include "MapLayout.h"
#include "Triangulator.h"

#include <algorithm>
#include <cmath>

namespace {

// The length of the longest entry's values: shorter ones read as 0 where they end.
size_t longestEntry(const std::vector<PatchMapEntry>& entries) {
    size_t dimension = 0;
    for (const PatchMapEntry& e : entries) dimension = std::max(dimension, e.values.size());
    return dimension;
}

// They lie far outside the unit square that nodesOf normalises every preset into, so their hull
// contains all preset nodes and the lattice points that the grid samples.
const IVec2 kCornerPoints[4] = {{-2.f, -2.f}, {-2.f, 3.f}, {3.f, -2.f}, {3.f, 3.f}};

bool isFinite(IVec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

} // namespace

bool blendPresetVectors(const std::vector<std::vector<float>>& vectors, const int nodes[3],
                        const float weights[3], float* out, size_t dimension) {
    const int presets = static_cast<int>(vectors.size());
    bool any = false;
    // A node outside 0..presets-1 or a weight of 0 or below contributes nothing, so with none left
    // the function returns before writing out.
    for (int f = 0; f < 3; ++f) any = any || (nodes[f] >= 0 && nodes[f] < presets && weights[f] > 0.f);
    if (!any) return false;
    for (size_t k = 0; k < dimension; ++k) {
        float sum = 0.f;
        for (int f = 0; f < 3; ++f) {
            if (nodes[f] < 0 || nodes[f] >= presets) continue;
            const std::vector<float>& v = vectors[nodes[f]];
            // A preset shorter than dimension reads as 0 past its end; e.g. weights 0.5 and 0.5 on
            // values 0.8 and 0.6 blend to 0.7.
            if (k < v.size()) sum += weights[f] * v[k];
        }
        out[k] = std::clamp(sum, 0.f, 1.f);
    }
    return true;
}

int morphNodeAtCursor(const int nodes[3], const float weights[3]) {
    int chosen = -1;
    // The loop does not stop at a match, so when several weights exceed 0.999 the last one wins.
    for (int f = 0; f < 3; ++f)
        if (weights[f] > 0.999f) chosen = nodes[f];
    return chosen;
}

NodeCanvas::NodeCanvas(const IRECT& bounds) : Widget(bounds) {
    styleId = "map";
}

NodeCanvas::~NodeCanvas() {
    // The drawing context outlives its attached controls; a canvas never drawn holds no image.
    terrain.release();
}

double NodeCanvas::now() const {
    // The graphics platform's clock when attached, else nowSeconds, so a driven platform clock
    // also drives the cursor timing.
    if (const IGraphics* ui = GetUI()) return ui->Platform().Now();
    return nowSeconds();
}

void NodeCanvas::requestRedraw() {
    SetDirty(false);
}

FloatMatrix NodeCanvas::featuresOf(const std::vector<PatchMapEntry>& entries) {
    const size_t dimension = longestEntry(entries);
    FloatMatrix features(entries.size(), std::vector<float>(dimension, 0.f));
    for (size_t i = 0; i < entries.size(); ++i)
        std::copy(entries[i].values.begin(), entries[i].values.end(), features[i].begin());
    return features;
}

void NodeCanvas::setPresetData(const std::vector<PatchMapEntry>& entries) {
    if (entries.empty()) return;
    // Layout capped at 500 iterations or 0.25 s; no terrain style is set, so the run stops after
    // the grid.
    MapGeometryRun run(entries, computeMapLayout(featuresOf(entries), 500, 0.25f));
    WorkBudget whole = WorkBudget::unlimited();
    // An unlimited budget lets one step call run every phase to Finished; the run's reference to
    // entries stays valid because both live in this call.
    run.step(whole);
    setPresetData(entries, run.take());
}

std::vector<IVec2> NodeCanvas::nodesOf(int presetCount, const FloatMatrix& positions) {
    std::vector<IVec2> nodes;
    const int n = presetCount;
    // Sentinel bounds; only finite positions update them, so with none finite extent stays
    // negative and every node goes to the centre.
    IVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
    for (int i = 0; i < n; ++i) {
        const IVec2 p =
            i < static_cast<int>(positions.size()) ? IVec2(positions[i][0], positions[i][1]) : IVec2();
        if (isFinite(p)) {
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        }
        nodes.push_back(p);
    }
    const IVec2 centre = (lo + hi) * 0.5f;
    // Shrinks as presets grow: n = 1 gives 0.4 and n = 100 gives about 0.143, so the longer axis
    // then spans 0.143..0.857.
    const float margin = 0.5f / (1.f + 0.25f * std::sqrt(static_cast<float>(n)));
    const float extent = std::max(hi.x - lo.x, hi.y - lo.y);
    // One preset (or presets laid out on one spot) has no extent: its node sits in the centre.
    const float s = extent > 0.f ? (1.f - 2.f * margin) / extent : 0.f;
    for (IVec2& p : nodes)
        p = isFinite(p) && s > 0.f ? IVec2(0.5f, 0.5f) + (p - centre) * s : IVec2(0.5f, 0.5f);
    for (const IVec2& corner : kCornerPoints) nodes.push_back(corner);
    return nodes;
}

MapGeometry NodeCanvas::geometryOf(int presetCount, const FloatMatrix& positions) {
    MapGeometry geometry;
    geometry.nodes = nodesOf(presetCount, positions);
    // Sized for all nodes, the four corners included.
    Triangulator triangulator(geometry.nodes.size());
    const int count =
        triangulator.triangulate(geometry.nodes.data(), static_cast<int>(geometry.nodes.size()));
    geometry.triangles.assign(triangulator.indices(), triangulator.indices() + 3 * count);
    return geometry;
}

void NodeCanvas::setPresetData(const std::vector<PatchMapEntry>& entries, MapGeometry geometry) {
    if (entries.empty()) return;
    // Node indices may now mean other presets, so a remembered hover is dropped.
    hoverNode = -1;
    nodes = std::move(geometry.nodes);
    triangles = std::move(geometry.triangles);
    triangleCells = std::move(geometry.cells);
    variationGrid = std::move(geometry.variationGrid);
    preparedTerrain = std::move(geometry.terrain);
    names.clear();
    for (const PatchMapEntry& e : entries) names.push_back(e.name);
    const IRECT& r = GetRECT();
    // Puts the square's middle in the widget's middle: a 500 px width at mapScale 1000 shows 0.5
    // map units, so offset x is 0.25.
    viewOffset = IVec2(0.5f, 0.5f) - IVec2(r.W(), r.H()) * 0.5f / mapScale;
    // The next draw must repaint the terrain or adopt preparedTerrain.
    terrainStale = true;
    requestRedraw();
}

int TriangleCells::cellOf(IVec2 p) const {
    const float cx = (p.x - x0) * inverseCell, cy = (p.y - y0) * inverseCell;
    // Written as a negated test so NaN coordinates also return -1; the min below guards the edge
    // against float rounding.
    if (!(cx >= 0.f && cy >= 0.f && cx < float(side) && cy < float(side))) return -1;
    return std::min(side - 1, int(cy)) * side + std::min(side - 1, int(cx));
}

bool TriangleCells::start(const std::vector<IVec2>& nodes, const std::vector<int>& triangles) {
    *this = TriangleCells();
    const int presets = static_cast<int>(nodes.size()) - 4;
    const int count = static_cast<int>(triangles.size() / 3);
    // Corner nodes are excluded: the grid spans only the presets' bounding square.
    if (presets < 1 || count < 1) return false;
    IVec2 lo = nodes[0], hi = nodes[0];
    for (int i = 1; i < presets; ++i)
        lo = {std::min(lo.x, nodes[i].x), std::min(lo.y, nodes[i].y)},
        hi = {std::max(hi.x, nodes[i].x), std::max(hi.y, nodes[i].y)};
    extent = std::max(hi.x - lo.x, hi.y - lo.y);
    if (!(extent > 0.f) || !std::isfinite(extent)) return false;
    // About four triangles per cell: 400 triangles give side 10 (100 cells); 3 triangles give
    // sqrt(0.75) -> 0, clamped to 1.
    side = std::clamp(int(std::sqrt(count / 4.0)), 1, 128);
    x0 = lo.x, y0 = lo.y;
    inverseCell = float(side) / extent;
    cells.resize(size_t(side) * side);
    return true;
}

void TriangleCells::add(const std::vector<IVec2>& nodes, const std::vector<int>& triangles, int first,
                        int end) {
    // Triangles reaching past the grid, as those with corner nodes do, are clamped into its edge
    // cells.
    auto clampCell = [&](float c) { return int(std::clamp(c, 0.f, float(side - 1))); };
    for (int k = first; k < end; ++k) {
        const int* v = triangles.data() + 3 * k;
        const IVec2 a = nodes[v[0]], b = nodes[v[1]], c = nodes[v[2]];
        float bx0 = std::min({a.x, b.x, c.x}), bx1 = std::max({a.x, b.x, c.x});
        float by0 = std::min({a.y, b.y, c.y}), by1 = std::max({a.y, b.y, c.y});
        // Padded past the rounding of minBarycentric, so a point it finds inside is in the box.
        const float pad = 1e-4f * std::max({bx1 - bx0, by1 - by0, extent});
        bx0 -= pad, bx1 += pad, by0 -= pad, by1 += pad;
        const float cx0 = (bx0 - x0) * inverseCell, cx1 = (bx1 - x0) * inverseCell;
        const float cy0 = (by0 - y0) * inverseCell, cy1 = (by1 - y0) * inverseCell;
        // A padded box wholly outside the grid enters no cell; such triangles are still found by
        // the linear scan.
        if (!(cx1 >= 0.f && cy1 >= 0.f && cx0 < float(side) && cy0 < float(side))) continue;
        for (int y = clampCell(cy0); y <= clampCell(cy1); ++y)
            for (int x = clampCell(cx0); x <= clampCell(cx1); ++x) cells[size_t(y) * side + x].push_back(k);
    }
}

void TriangleCells::finish(const std::vector<IVec2>& nodes, const std::vector<int>& triangles) {
    // These counts are what madeFor compares, so the index is used only after finish and only
    // while the sizes match.
    triangleCount = triangles.size(), nodeCount = nodes.size();
}

namespace {

// Work units of the geometry's pieces (about a microsecond each).
constexpr int kIndexPiece = 2048; // triangles indexed in one piece
constexpr int64_t kIndexPieceUnits = 300;
// A grid point whose triangle its cell holds, and one tested against every triangle (this many
// triangles a unit).
constexpr int64_t kGridPointUnits = 5;
constexpr int64_t kTrianglesTestedPerUnit = 300;

} // namespace

MapGeometryRun::MapGeometryRun(const std::vector<PatchMapEntry>& presetEntries, const FloatMatrix& positions)
    : entries(presetEntries), triangulator(entries.size() + 4) {
    geometry.nodes = NodeCanvas::nodesOf(static_cast<int>(entries.size()), positions);
    triangulator.start(geometry.nodes.data(), static_cast<int>(geometry.nodes.size()));
    dimension = longestEntry(entries);
}

bool MapGeometryRun::step(WorkBudget& budget) {
    constexpr int G = NodeCanvas::kGridSize;
    // Phases run back to back within one call for as long as the budget lasts.
    while (phase != Finished && !budget.spent()) {
        switch (phase) {
        case Triangulating:
            if (triangulator.step(budget)) {
                const int count = triangulator.triangleCount();
                geometry.triangles.assign(triangulator.indices(), triangulator.indices() + 3 * count);
                // When no grid can be made, indexing is skipped and lookups fall back to the
                // linear scan.
                phase = geometry.cells.start(geometry.nodes, geometry.triangles) ? Indexing : Grid;
                next = 0;
            }
            break;
        case Indexing: {
            const int count = static_cast<int>(geometry.triangles.size() / 3);
            // Pieces of at most 2048 triangles, each charged a fixed 300 units.
            const int end = std::min(count, next + kIndexPiece);
            geometry.cells.add(geometry.nodes, geometry.triangles, next, end);
            budget.spend(kIndexPieceUnits);
            next = end;
            if (next >= count) {
                geometry.cells.finish(geometry.nodes, geometry.triangles);
                phase = Grid, next = 0;
            }
            break;
        }
        case Grid: {
            // Allocated at the first lattice point: 32 x 32 points of dimension floats each, e.g.
            // 102400 floats for dimension 100.
            if (next == 0) blends.assign(static_cast<size_t>(G) * G * dimension, 0.f);
            // Lattice point (r, c) of the unit square: the morph there and its blend of the presets.
            const int r = next / G, c = next % G;
            // r drives p.x and c drives p.y; next = 33 gives r = 1, c = 1 and p = (1/31, 1/31).
            const IVec2 p(r / float(G - 1), c / float(G - 1));
            int n3[3] = {-1, -1, -1};
            float w3[3] = {0.f, 0.f, 0.f};
            NodeCanvas::morphWeightsAt(geometry.nodes, geometry.triangles, geometry.cells, p, n3, w3);
            // Only the three nodes' vectors: a blend reads nothing else.
            std::vector<std::vector<float>> three(3);
            // Local indices 0..2 point into three; corner nodes keep -1 and are skipped, their
            // weights already zeroed.
            int local[3] = {-1, -1, -1};
            for (int f = 0; f < 3; ++f)
                if (n3[f] >= 0 && n3[f] < static_cast<int>(entries.size()))
                    three[f] = entries[static_cast<size_t>(n3[f])].values, local[f] = f;
            // When no preset has weight (or no triangle was found), nothing is written and the
            // point keeps the zeros from assign.
            blendPresetVectors(three, local, w3, blends.data() + static_cast<size_t>(next) * dimension,
                               dimension);
            const bool indexed =
                geometry.cells.madeFor(geometry.nodes, geometry.triangles) && geometry.cells.cellOf(p) >= 0;
            // A point with no index cell costs a linear scan, charged by triangle count: 6000
            // triangles cost 5 + 20 = 25 units.
            budget.spend(indexed ? kGridPointUnits
                                 : kGridPointUnits +
                                       int64_t(geometry.triangles.size() / 3) / kTrianglesTestedPerUnit);
            if (++next >= G * G) finishGrid();
            break;
        }
        case Terrain:
            if (geometry.terrain->step(budget)) phase = Finished;
            break;
        case Finished:
            break;
        }
    }
    return phase == Finished;
}

// The grid: the change of the blend to the neighbours above and left at each point, scaled to 0..1.
void MapGeometryRun::finishGrid() {
    constexpr int G = NodeCanvas::kGridSize;
    std::vector<float>& grid = geometry.variationGrid;
    grid.assign(static_cast<size_t>(G) * G, 0.f);
    float vMax = 0.f, vMin = 1e9f;
    // Row 0 and column 0 have no neighbour above or left; they stay 0 and do not enter vMin or
    // vMax.
    for (int r = 1; r < G; ++r)
        for (int c = 1; c < G; ++c) {
            const float* b = blends.data() + (static_cast<size_t>(r) * G + c) * dimension;
            const float* up = b - static_cast<size_t>(G) * dimension;
            const float* left = b - dimension;
            float sum = 0.f;
            for (size_t k = 0; k < dimension; ++k) {
                const float dr = b[k] - up[k], dc = b[k] - left[k];
                sum += dr * dr + dc * dc;
            }
            const float v = std::sqrt(sum);
            grid[r * G + c] = v;
            vMax = std::max(vMax, v);
            vMin = std::min(vMin, v);
        }
    for (float& v : grid) {
        // NaN arises only as 0/0, when vMax equals vMin; such points become 1, while border zeros
        // below vMin go negative and clamp to 0.
        float q = (v - vMin) / (vMax - vMin);
        if (std::isnan(q)) q = 1.f;
        // Stretches the middle: q up to 1/6 maps to 0, q from 5/6 maps to 1, q = 0.5 stays 0.5.
        v = std::min(1.f, std::max(0.f, 1.5f * q - 0.25f));
    }
    // Swapping with an empty vector frees the blends' memory, not just their contents.
    std::vector<float>().swap(blends);
    phase = Finished;
    if (terrainStyle) {
        // Painted in the Terrain phase by later steps.
        geometry.terrain = std::make_unique<TerrainPainting>(grid, *terrainStyle);
        phase = Terrain;
    }
}

void NodeCanvas::selectPreset(int nodeIndex, bool recentre) {
    // Any node index passes, corner points included.
    if (nodeIndex < 0 || nodeIndex >= static_cast<int>(nodes.size())) return;
    focusOn(nodes[nodeIndex], recentre);
}

void NodeCanvas::centreViewOn(IVec2 q) {
    const IRECT& r = GetRECT();
    const IVec2 view = IVec2(r.W(), r.H()) / mapScale;
    const IVec2 wanted = q - view * 0.5f;
    // Keeps the view inside the unit square while it is no wider than 1 map unit.
    viewOffset = {std::min(1.f - view.x, std::max(0.f, wanted.x)),
                  std::min(1.f - view.y, std::max(0.f, wanted.y))};
}

void NodeCanvas::focusOn(IVec2 q, bool recentre) {
    if (recentre) centreViewOn(q);
    // The pointer is placed on the cursor so no easing starts from an old pointer position;
    // inputEnergy and lastTickTime return to their initial values.
    pointerScreen = prevPointerScreen = mapToScreen(q);
    pointerScale = mapScale;
    cursorMap = q;
    inputEnergy = -1.f;
    lastTickTime = -100.0;
    lastInputTime = now();
    updateAnimation();
}

void NodeCanvas::setBounds(const IRECT& bounds) {
    if (bounds == GetRECT()) return;
    SetTargetAndDrawRECTs(bounds);
    // Re-centres on the cursor so it stays in view in the new bounds.
    focusOn(cursorMap, true);
    requestRedraw();
}

void NodeCanvas::zoomBy(float factor) {
    const IRECT& r = GetRECT();
    const IVec2 size(r.W(), r.H());
    // The scale never drops below the widget's longer side in pixels: an 800 x 600 widget keeps
    // mapScale >= 800, so the view never exceeds the unit square.
    const float newScale = std::max(std::max(size.x, size.y), mapScale * factor);
    const IVec2 o = viewOffset + (cursorMap - viewOffset) * (newScale / mapScale - 1.f);
    mapScale = newScale;
    // Clamped so the view stays within the unit square.
    viewOffset = {std::max(0.f, std::min(1.f - size.x / newScale, o.x)),
                  std::max(0.f, std::min(1.f - size.y / newScale, o.y))};
    // The pointer is put back on the cursor at the new scale.
    pointerScreen = prevPointerScreen = mapToScreen(cursorMap);
    pointerScale = mapScale;
    requestRedraw();
}

IVec2 NodeCanvas::mapToScreen(IVec2 m) const {
    const IRECT& r = GetRECT();
    // mapScale is pixels per map unit: with offset 0.25 and scale 1000, m = 0.5 lies 250 px right
    // of the widget's left edge.
    return IVec2(r.L, r.T) + (m - viewOffset) * mapScale;
}

IVec2 NodeCanvas::screenToMap(IVec2 s) const {
    const IRECT& r = GetRECT();
    return viewOffset + (s - IVec2(r.L, r.T)) / mapScale;
}

int NodeCanvas::findTriangle(IVec2 p) const {
    return findTriangle(nodes, triangles, triangleCells, p);
}

int NodeCanvas::findTriangle(const std::vector<IVec2>& nodes, const std::vector<int>& triangles,
                             const TriangleCells& index, IVec2 p) {
    // A triangle that strictly contains p lies in p's cell, and the cell keeps list order: its
    // first such triangle is the list's first.
    if (index.madeFor(nodes, triangles)) {
        const int cell = index.cellOf(p);
        if (cell >= 0)
            for (int k : index.cells[size_t(cell)]) {
                const int* t = triangles.data() + 3 * k;
                if (minBarycentric(p, nodes[t[0]], nodes[t[1]], nodes[t[2]]) > 0.f) return k;
            }
    }
    // Fallback when there is no usable index, p lies outside the grid, or its cell holds no strict
    // container (p on an edge). It keeps the largest minimum barycentric and stops at the first
    // positive one, so it returns the first container or else the least-outside triangle, and -1
    // when there are no triangles.
    int found = -1;
    float best = -1e30f;
    const int count = static_cast<int>(triangles.size() / 3);
    for (int k = 0; k < count; ++k) {
        const int* t = triangles.data() + 3 * k;
        const float m = minBarycentric(p, nodes[t[0]], nodes[t[1]], nodes[t[2]]);
        if (m > best) {
            best = m;
            found = k;
            if (m > 0.f) break;
        }
    }
    return found;
}

int NodeCanvas::morphWeightsAt(IVec2 p, int nodes3[3], float weights3[3]) const {
    return morphWeightsAt(nodes, triangles, triangleCells, p, nodes3, weights3);
}

int NodeCanvas::morphWeightsAt(const std::vector<IVec2>& nodes, const std::vector<int>& triangles,
                               const TriangleCells& index, IVec2 p, int nodes3[3], float weights3[3]) {
    const int k = findTriangle(nodes, triangles, index, p);
    if (k < 0 || 3 * static_cast<size_t>(k) + 2 >= triangles.size()) return k;
    const int* t = triangles.data() + 3 * k;
    for (int f = 0; f < 3; ++f) nodes3[f] = t[f];
    barycentricWeights(nodes[t[0]], nodes[t[1]], nodes[t[2]], p, weights3);
    const int presets = static_cast<int>(nodes.size()) - 4;
    float sum = 0.f;
    for (int f = 0; f < 3; ++f) {
        // Corner weights become 0 and the rest are rescaled: (0.6, 0.3, 0.1 on a corner) gives
        // (0.667, 0.333, 0). The 1e-30 keeps an all-corner triangle at zeros rather than dividing
        // by zero.
        if (nodes3[f] >= presets) weights3[f] = 0.f;
        sum += weights3[f];
    }
    for (int f = 0; f < 3; ++f) weights3[f] /= 1e-30f + sum;
    return k;
}

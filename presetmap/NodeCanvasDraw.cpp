/*
 * Paints the preset map: a terrain picture, optional grid lines, morph connectors, the cursor
 * ring, node dots with name plates, and a close button. TerrainPainting smooths the coarse density
 * grid with a separable kernel and shades it into terraces with contour lines. It fills an RGBA
 * bitmap a few rows per budget piece, so the work can be spread over many calls to step.
 * paintTerrain either takes a prepared painting whose style matches or paints everything at once,
 * then uploads the result into a TerrainImage, a NanoVG image tied to the IGraphics context that
 * made it. Draw repaints the terrain only when that image is missing or stale, or when the theme
 * values it was painted from have changed.
 */
#include "NodeCanvas.h"

#include "IGraphicsNanoVG.h"
#include "StyleOwnerOf.h"
#include "StyledDrawing.h"
#include "Triangulator.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// Releasing first deletes any previous image in the context that owned it before a new one is made
// here.
void TerrainImage::create(IGraphics& g, int w, int h) {
    release();
    // A new image starts out zero-filled.
    const int made = nvgCreateImageRGBA(g.GetDrawContext(), w, h, 0, nullptr);
    // If creation fails, the image stays released (handle -1, width 0), and Draw's width check
    // treats that as no image.
    if (made <= 0) return;
    handle = made, width = w, height = h, owner = &g;
}

// nvgUpdateImage replaces the whole image, so rgba must hold width * height * 4 bytes.
void TerrainImage::update(IGraphics& g, const uint8_t* rgba, int /*size*/) {
    if (handle > 0) nvgUpdateImage(g.GetDrawContext(), handle, rgba);
}

void TerrainImage::draw(IGraphics& g, const IRECT& r) const {
    NVGcontext* ctx = g.GetDrawContext();
    nvgBeginPath(ctx);
    nvgRect(ctx, r.L, r.T, r.W(), r.H());
    // The pattern spans exactly r, so the whole image is stretched over the rectangle.
    nvgFillPaint(ctx, nvgImagePattern(ctx, r.L, r.T, r.W(), r.H(), 0.f, handle, 1.f));
    nvgFill(ctx);
}

void TerrainImage::release() {
    // The image can only be deleted in the context that made it, which is why owner is kept.
    if (owner && handle > 0) nvgDeleteImage(owner->GetDrawContext(), handle);
    handle = -1, width = 0, height = 0, owner = nullptr;
}

// The weight is (1 - t²/4)³, which falls to zero at |t| ≥ 2. For example, t = 0 gives 1 and t = 1
// gives 0.75³ ≈ 0.42.
float NodeCanvas::kernelWeight(float t) {
    const float k = std::max(0.f, 1.f - 0.25f * t * t);
    return k * k * k;
}

namespace {

// Cells of one axis that the kernel reaches from position p, as [first, last).
void kernelWindow(float p, int cells, int& first, int& last) {
    // Truncation plus clamping keeps only the cells near p. For p = 3.5, first = 2 and last = 6,
    // so cells 2–5 are used, at distances of 1.5 or less. For p = 3, cells 2–4 are used, since
    // cells at distance 2 weigh nothing.
    first = std::max(0, static_cast<int>(p - 0.999f));
    last = std::min(cells, static_cast<int>(p + 2.999f));
}

} // namespace

// Returns the weight-normalised average of the grid cells around p, in grid units. Far off the
// grid the window is empty and the result is 0; the 1e-30 keeps that from dividing by zero.
float NodeCanvas::densityAt(const std::vector<float>& grid, IVec2 p) {
    constexpr int G = kGridSize;
    int r0, r1, c0, c1;
    kernelWindow(p.y, G, r0, r1);
    kernelWindow(p.x, G, c0, c1);
    float sum = 0.f, weights = 0.f;
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
            const float w = kernelWeight(r - p.y) * kernelWeight(c - p.x);
            sum += w * grid[r * G + c];
            weights += w;
        }
    return sum / (1e-30f + weights);
}

// The painting's bitmap and grid sizes must equal the canvas's for its pixels to fit the terrain
// image.
static_assert(TerrainPainting::S == NodeCanvas::kTerrainSize && TerrainPainting::G == NodeCanvas::kGridSize);

// The kernel is separable: the grid is resampled along its rows once per bitmap column, then
// along its columns per pixel. Heights of three bitmap rows are kept for the contour pass.
TerrainPainting::TerrainPainting(const std::vector<float>& grid, const TerrainStyle& terrainStyle)
    : style(terrainStyle), pixels(static_cast<size_t>(S) * S * 4, 255), windows(S),
      alongRows(static_cast<size_t>(S) * G, 0.f), rows(3 * static_cast<size_t>(S)) {
    for (int i = 0; i < S; ++i) {
        // Bitmap index i maps to grid position i * G / S. With S four times G, for example, index
        // 6 lands at 1.5.
        const float p = i * static_cast<float>(G) / S;
        Window& win = windows[i];
        kernelWindow(p, G, win.first, win.last);
        for (int c = win.first; c < win.last; ++c) {
            win.w[c - win.first] = NodeCanvas::kernelWeight(c - p);
            // win.sum is the window's total weight, used by heightRow to normalise.
            win.sum += win.w[c - win.first];
        }
    }
    // For each resampled position l, alongRows holds every grid column smoothed along the grid's
    // first axis, still unnormalised.
    for (int l = 0; l < S; ++l) {
        const Window& win = windows[l];
        float* out = alongRows.data() + static_cast<size_t>(l) * G;
        for (int r = win.first; r < win.last; ++r)
            for (int c = 0; c < G; ++c) out[c] += win.w[r - win.first] * grid[r * G + c];
    }
    // Three row buffers share one allocation; step rotates the pointers instead of copying rows.
    above = rows.data(), row = above + S, below = row + S;
    heightRow(0, row);
    // above starts as a copy of the first row, so the first row's vertical difference uses only
    // its neighbour below.
    std::copy(row, row + S, above);
}

void TerrainPainting::heightRow(int k, float* out) const {
    const Window& cols = windows[k];
    for (int l = 0; l < S; ++l) {
        const float* a = alongRows.data() + static_cast<size_t>(l) * G;
        float sum = 0.f;
        for (int c = cols.first; c < cols.last; ++c) sum += cols.w[c - cols.first] * a[c];
        // Dividing by the product of both window sums normalises the separable kernel. Density d
        // becomes v = 0.5 + levels * d, so d = 0 gives v = 0.5, which is background and far from
        // any contour. With 5 levels, d = 0.3 gives v = 2.0, the third terrace, lying on a
        // contour.
        out[l] = 0.5f + style.levels * (sum / (1e-30f + windows[l].sum * cols.sum));
    }
}

// Paints kPieceRows rows per piece and charges kPieceUnits after each piece, resuming at next. A
// piece always finishes once it has started. Returns true once every row is painted; calls after
// that do nothing.
bool TerrainPainting::step(WorkBudget& budget) {
    auto toVector = [](const IColor& c, float out[3]) {
        out[0] = c.R / 255.f, out[1] = c.G / 255.f, out[2] = c.B / 255.f;
    };
    const IColor& background = style.colors[0];
    float bgV[3], landV[3], contourV[3];
    toVector(background, bgV);
    // Land and contour colours are premixed over the background by their own alpha, so the bitmap
    // stays opaque (alpha keeps the 255 it was filled with).
    toVector(lerpColor(background, style.colors[1], style.colors[1].A / 255.f), landV);
    toVector(lerpColor(background, style.colors[2], style.colors[2].A / 255.f), contourV);
    const float levels = style.levels;
    while (next < S && !budget.spent()) {
        for (const int end = std::min(S, next + kPieceRows); next < end; ++next) {
            const int k = next;
            // The last row has no row below, so it stands in for one, mirroring how the first row
            // uses itself as above.
            if (k + 1 < S)
                heightRow(k + 1, below);
            else
                std::copy(row, row + S, below);
            uint8_t* out = pixels.data() + static_cast<size_t>(k) * S * 4;
            for (int l = 0; l < S; ++l) {
                const float v = row[l];
                // s estimates how much v changes per pixel, so contour lines come out about 1.5
                // pixels wide at any slope. With s = 0.2, a distance of 0.1 to the nearest integer
                // gives line = 1, and a distance of 0.25 gives 0.25. On flat ground, the 1e-9
                // keeps the division finite.
                const float gx =
                    std::fabs(row[std::max(0, l - 1)] - v) + std::fabs(row[std::min(S - 1, l + 1)] - v);
                const float gy = std::fabs(above[l] - v) + std::fabs(below[l] - v);
                const float s = 0.5f * std::sqrt(gx * gx + gy * gy) + 1e-9f;
                const float line =
                    std::min(1.f, std::max(0.f, (1.5f * s - std::fabs(v - std::floor(v + 0.5f))) / s));
                // Terraces run from 0 to 1 and are capped at 1. For example, with levels = 5 and v
                // = 3.7, level is 0.6.
                const float level = std::min(1.f, std::floor(v) / levels);
                for (int ch = 0; ch < 3; ++ch) {
                    float col = bgV[ch] + level * (landV[ch] - bgV[ch]);
                    col += line * (contourV[ch] - col);
                    // Since col lies in [0, 1], 255.5 * col truncates to 0–255 with rounding.
                    out[4 * l + ch] = static_cast<uint8_t>(static_cast<int>(255.5f * col));
                }
            }
            // After these swaps the old above buffer becomes the next below, and no row data is
            // copied.
            std::swap(above, row);
            std::swap(row, below);
        }
        budget.spend(kPieceUnits);
    }
    return next >= S;
}

// Theme keys are styleId plus a suffix. Without a style store, every value falls back to its
// default.
TerrainStyle NodeCanvas::terrainStyleOf(const IGraphics& g, const std::string& styleId) {
    const StyleOwner* store = styleOwnerOf(&g);
    auto colour = [&](const char* suffix, IColor fallback) {
        return store ? store->getColorOr(styleId + suffix, fallback) : fallback;
    };
    TerrainStyle style;
    style.colors[0] = colour("_bg", {255, 0, 0, 0});
    style.colors[1] = colour("_land", {255, 100, 0, 0});
    style.colors[2] = colour("_contour", {255, 200, 200, 0});
    // At least one terrace, and no more than the terrain has pixels.
    style.levels = store ? store->getValue(styleId + "_numContours", 5.f, 1.f, float(kTerrainSize)) : 5.f;
    return style;
}

// True only for an image made in this context at the full terrain size.
bool NodeCanvas::hasTerrainImage(const IGraphics& g) const {
    return terrain.madeIn(g) && terrain.width == kTerrainSize && terrain.height == kTerrainSize;
}

void NodeCanvas::makeTerrainImage(IGraphics& g, const std::vector<uint8_t>& pixels) {
    // Pixels are uploaded only when no usable image exists yet.
    if (hasTerrainImage(g)) return;
    terrain.create(g, kTerrainSize, kTerrainSize);
    terrain.update(g, pixels.data(), static_cast<int>(pixels.size()));
    // Whatever map the view holds now is painted again before it shows.
    terrainStale = true;
}

void NodeCanvas::paintTerrain(IGraphics& g, const TerrainStyle& style) {
    std::vector<uint8_t> pixels;
    // A prepared painting is used only if its style equals the one asked for. Either way it is
    // dropped below, so a mismatched one is discarded.
    if (preparedTerrain && preparedTerrain->style == style) {
        pixels = std::move(preparedTerrain->pixels);
    } else {
        TerrainPainting painting(variationGrid, style);
        WorkBudget whole = WorkBudget::unlimited();
        // With an unlimited budget, one call paints every row.
        painting.step(whole);
        pixels = std::move(painting.pixels);
    }
    preparedTerrain.reset();
    // These values are remembered so that Draw can tell when the theme has changed.
    for (int i = 0; i < 3; ++i) terrainColors[i] = style.colors[i];
    terrainLevels = style.levels;
    // The picture is replaced in place when it already has this size in this context.
    if (!hasTerrainImage(g)) terrain.create(g, kTerrainSize, kTerrainSize);
    terrain.update(g, pixels.data(), static_cast<int>(pixels.size()));
    terrainStale = false;
}

void NodeCanvas::Draw(IGraphics& g) {
    // Before a grid exists nothing is drawn, and no clip is set.
    if (variationGrid.empty()) return;
    const StyleOwner* store = styleOwnerOf(&g);
    auto colour = [&](const char* suffix, IColor fallback) {
        return store ? store->getColorOr(styleId + suffix, fallback) : fallback;
    };
    const TerrainStyle style = terrainStyleOf(g, styleId);
    const IColor background = style.colors[0];
    const IColor grid = colour("_grid", {0, 0, 0, 0});
    const IColor node = colour("_node", {255, 200, 200, 200});
    const IColor text = colour("_text", {255, 200, 200, 200});
    const IColor marker = colour("_marker", {255, 100, 0, 0});
    const IColor connector = colour("_connector", {255, 200, 0, 0});

    const IRECT bounds = GetRECT();
    // Everything below is clipped to the widget; the final PathClipRegion() call clears the clip.
    g.PathClipRegion(bounds);
    // Painted again when any theme value it is painted from changed.
    if (terrain.width == 0 || !terrain.madeIn(g) || terrainStale || style.colors[0] != terrainColors[0] ||
        style.colors[1] != terrainColors[1] || style.colors[2] != terrainColors[2] ||
        style.levels != terrainLevels)
        paintTerrain(g, style);
    // The unit map square is mapped to the screen. The image may extend past the bounds, where the
    // clip cuts it off.
    const IVec2 a = mapToScreen(IVec2(0.f, 0.f)), b = mapToScreen(IVec2(1.f, 1.f));
    terrain.draw(g, IRECT(a.x, a.y, b.x, b.y));

    // The default grid colour has zero alpha, so grid lines appear only when the theme provides
    // one. With e running from 0 to 9, the lines at the far edges are not drawn.
    if (grid.A > 0) {
        const IBlend add(EBlend::Add, 1.f);
        for (int e = 0; e < 10; ++e) {
            const float x = a.x + (b.x - a.x) * e / 10.f;
            const float y = a.y + (b.y - a.y) * e / 10.f;
            g.DrawLine(grid, x, a.y, x, b.y, &add, 1.f);
            g.DrawLine(grid, a.x, y, b.x, y, &add, 1.f);
        }
    }

    const IVec2 mark = mapToScreen(cursorMap);
    // The ring radius is 16, or a quarter of the widget's height if that is smaller.
    const float ring = std::min(16.f, 0.25f * bounds.H());
    // All three indices of the morph triangle must lie inside triangles.
    const bool haveMorph =
        morphTriangle >= 0 && 3 * static_cast<size_t>(morphTriangle) + 2 < triangles.size();
    if (haveMorph)
        for (int f = 0; f < 3; ++f) {
            const IVec2 p = mapToScreen(nodes[triangles[3 * morphTriangle + f]]);
            const float w = morphWeights[f];
            const float dist = std::sqrt(lengthSquared(p - mark)) + 1e-9f;
            // Each connector stops at the ring. With dist = 40 and ring = 16, t = 0.6 and q lies
            // 24 from p. A node inside the ring gets t = 0, which draws a line of zero length.
            const float t = std::max(0.f, dist - ring) / dist;
            const IVec2 q = mark * t + p * (1.f - t);
            g.DrawLine(withAlphaScaled(connector, std::min(1.f, 3.f * w)), p.x, p.y, q.x, q.y, nullptr,
                       0.5f + 5.f * w);
        }
    g.DrawCircle(marker, mark.x, mark.y, ring, nullptr, 3.f);

    const int count = static_cast<int>(nodes.size());
    const IText labelStyle(14.f, text, labelFont, EAlign::Near, EVAlign::Middle, 0.f);
    // The loop runs count + 1 times. The hovered node is skipped in its own turn and drawn last,
    // at e == count, so it appears on top. With no hover, h = -1 on that last turn and nothing is
    // drawn.
    for (int e = 0; e <= count; ++e) {
        if (e == hoverNode) continue;
        const int h = e < count ? e : hoverNode;
        if (h < 0 || h >= count) continue;
        const IVec2 p = mapToScreen(nodes[h]);
        // Nodes are skipped when neither their dot nor their plate can reach the view. More room
        // is left on the left because a plate extends up to 128 to the right.
        if (p.y < bounds.T - 18.f || p.y > bounds.B + 18.f || p.x > bounds.R + 10.f || p.x < bounds.L - 128.f)
            continue;
        float M = 0.f;
        if (haveMorph)
            for (int f = 0; f < 3; ++f)
                if (triangles[3 * morphTriangle + f] == h) M = morphWeights[f];
        // The dot grows with the node's morph weight, from radius 3 to 10.
        const float radius = 3.f + 7.f * M;
        g.FillCircle(node, p.x, p.y, radius);
        if (h < static_cast<int>(names.size())) {
            IRECT measured;
            // The plate width is the text width plus 8, capped at 128; longer names are cut off by
            // the clip.
            const float width = std::min(128.f, g.MeasureText(labelStyle, names[h].c_str(), measured) + 8.f);
            const IRECT plate = IRECT::MakeXYWH(p.x + radius + 2.f, p.y - 9.f, width, 18.f);
            g.FillRoundRect(withAlphaScaled(background, 0.5f + 0.5f * M), plate, 3.f);
            const IRECT inner = plate.GetReducedFromLeft(4.f);
            // The text is clipped to both the plate and the widget, then the widget clip is
            // restored.
            const IRECT clip = inner.Intersect(bounds);
            if (!clip.Empty()) {
                g.PathClipRegion(clip);
                g.DrawText(labelStyle, names[h].c_str(), inner);
                g.PathClipRegion(bounds);
            }
        }
    }

    if (showCloseButton) {
        // closeRect is recomputed on every draw, and OnMouseDown's hit test uses it.
        closeRect = makeRect(bounds.R - 3.f, bounds.T + 3.f, -24.f, 24.f, 1.f);
        g.FillRoundRect(node, closeRect, 2.f);
        const IRECT c = closeRect.GetPadded(-4.f);
        g.DrawLine(background, c.L, c.T, c.R, c.B, nullptr, 2.f);
        g.DrawLine(background, c.R, c.T, c.L, c.B, nullptr, 2.f);
    }
    g.PathClipRegion();
}

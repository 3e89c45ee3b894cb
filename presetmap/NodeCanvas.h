#pragma once
// The preset map: one node per preset, laid out by similarity on the unit square and triangulated
// together with four far corner points; a cursor eased toward the pointer; and the morph result at
// the cursor: the three nodes of the triangle under it, their weights and a serial that changes
// whenever the cursor moves. The editor's tick blends the presets with these weights; the map itself
// never touches a parameter.
#include "MapLayout.h"
#include "PatchMapEntry.h"
#include "Triangulator.h"
#include "Widget.h"
#include "WorkBudget.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct NVGcontext;

// The triangles by the cells of a grid over the preset nodes that their boxes touch, each cell's in
// list order: finding the triangle under a point tests only the point's cell before it falls back
// to all. Made in three parts (start, add in ranges, finish), so that a large map's can be made in
// steps; it is used only once finished for the nodes and triangles it was made of.
struct TriangleCells {
    float x0 = 0.f, y0 = 0.f, inverseCell = 0.f, extent = 0.f;
    int side = 0;
    size_t triangleCount = 0, nodeCount = 0; // what it was made for, once finished
    std::vector<std::vector<int>> cells;

    // The cell of p, or -1 outside the grid.
    int cellOf(IVec2 p) const;
    // False when the nodes give no grid (then there is nothing to add).
    bool start(const std::vector<IVec2>& nodes, const std::vector<int>& triangles);
    void add(const std::vector<IVec2>& nodes, const std::vector<int>& triangles, int first, int end);
    void finish(const std::vector<IVec2>& nodes, const std::vector<int>& triangles);
    bool madeFor(const std::vector<IVec2>& nodes, const std::vector<int>& triangles) const {
        return triangleCount == triangles.size() && nodeCount == nodes.size();
    }
};

// What the terrain is painted with: background, land and contour colours, and contour levels.
struct TerrainStyle {
    IColor colors[3];
    float levels = 5.f;
    bool operator==(const TerrainStyle& o) const {
        return colors[0] == o.colors[0] && colors[1] == o.colors[1] && colors[2] == o.colors[2] &&
               levels == o.levels;
    }
};

// The terrain's pixels (RGBA, kTerrainSize square) painted from a variation grid a few rows at a
// time, so that a map's build can paint them in steps before the map is shown.
class TerrainPainting {
public:
    static constexpr int S = 1024, G = 32;
    TerrainPainting(const std::vector<float>& grid, const TerrainStyle& style);
    // True once every row is painted.
    bool step(WorkBudget& budget);

    TerrainStyle style;
    std::vector<uint8_t> pixels;

private:
    static constexpr int kPieceRows = 16;
    static constexpr int64_t kPieceUnits = 600;
    struct Window {
        int first = 0, last = 0;
        float w[4] = {};
        float sum = 0.f;
    };
    void heightRow(int k, float* out) const;
    std::vector<Window> windows;
    std::vector<float> alongRows; // [bitmap column][grid column]
    std::vector<float> rows;
    float* above = nullptr;
    float* row = nullptr;
    float* below = nullptr;
    int next = 0;
};

// A map's nodes (the presets', then the 4 corner points) and its triangles (3 node indices each),
// with what a map shows of them: the triangles' index, the terrain's variation grid and, when the
// build painted it, the terrain.
struct MapGeometry {
    std::vector<IVec2> nodes;
    std::vector<int> triangles;
    TriangleCells cells;
    std::vector<float> variationGrid;
    std::unique_ptr<TerrainPainting> terrain;
};

// The terrain bitmap, held by the drawing context it was made in.
struct TerrainImage {
    int handle = -1;
    int width = 0;
    int height = 0;

    TerrainImage() = default;
    TerrainImage(const TerrainImage&) = delete;
    TerrainImage& operator=(const TerrainImage&) = delete;
    ~TerrainImage() { release(); }

    // A new zero-filled w x h image; the one held before is released first.
    void create(IGraphics& g, int w, int h);
    void update(IGraphics& g, const uint8_t* rgba, int size);
    void draw(IGraphics& g, const IRECT& r) const;
    // Gives the image back to its context; the context must still exist.
    void release();
    bool madeIn(const IGraphics& g) const { return owner == &g; }

private:
    IGraphics* owner = nullptr;
};

// Sum over the morph nodes that are presets (index < vectors' count) of weight times the preset's
// vector, clamped to 0..1, into out (dimension values). Returns false, leaving out untouched, when
// no preset node has a weight above 0: such a blend would only write zeros.
bool blendPresetVectors(const std::vector<std::vector<float>>& vectors, const int nodes[3],
                        const float weights[3], float* out, size_t dimension);
// The last of the three morph nodes whose weight exceeds 0.999, or -1: the preset the cursor sits on.
int morphNodeAtCursor(const int nodes[3], const float weights[3]);

class NodeCanvas : public Widget {
public:
    static constexpr int kGridSize = 32;
    static constexpr int kTerrainSize = 1024;

    explicit NodeCanvas(const IRECT& bounds);
    ~NodeCanvas() override;

    // Replaces the map's content: layout, normalisation into the unit square, corner points,
    // triangulation, variation grid. An empty list changes nothing.
    void setPresetData(const std::vector<PatchMapEntry>& entries);
    // The same with the geometry already made (by a MapGeometryRun of the entries' layout).
    void setPresetData(const std::vector<PatchMapEntry>& entries, MapGeometry geometry);
    // The nodes of presetCount presets laid out at positions (n x 2, from the layout), normalised
    // into the unit square, with the corner points; and their triangulation.
    static MapGeometry geometryOf(int presetCount, const FloatMatrix& positions);
    // The nodes alone.
    static std::vector<IVec2> nodesOf(int presetCount, const FloatMatrix& positions);
    // The entries' values as the layout takes them: every row as long as the longest, a short row
    // (a preset that could not be read) padded with zeros rather than shrinking the others.
    static FloatMatrix featuresOf(const std::vector<PatchMapEntry>& entries);
    void selectPreset(int nodeIndex, bool recentre);
    // Puts the cursor at mapPosition at once and computes the morph there.
    void focusOn(IVec2 mapPosition, bool recentre);
    void setBounds(const IRECT& bounds) override;
    void zoomBy(float factor);
    void setStyleId(const std::string& id) { styleId = id; }

    IVec2 mapToScreen(IVec2 m) const;
    IVec2 screenToMap(IVec2 s) const;
    // The first triangle that strictly contains p, else the one p lies least outside of; -1 when
    // there are no triangles.
    int findTriangle(IVec2 p) const;
    static int findTriangle(const std::vector<IVec2>& nodes, const std::vector<int>& triangles,
                            const TriangleCells& cells, IVec2 p);
    // The morph at p into nodes3 and weights3 (weights of corner points 0, the rest summing to 1);
    // returns the triangle, or -1 leaving both untouched.
    int morphWeightsAt(IVec2 p, int nodes3[3], float weights3[3]) const;
    static int morphWeightsAt(const std::vector<IVec2>& nodes, const std::vector<int>& triangles,
                              const TriangleCells& cells, IVec2 p, int nodes3[3], float weights3[3]);

    // One animation step: easing, snapping to a node near the pointer, edge panning, morph, serial.
    void updateAnimation();
    void tick() override { updateAnimation(); }
    // D-pad movement of the pointer, in pixels.
    void moveCursorBy(IVec2 v);

    void Draw(IGraphics& g) override;
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
    void OnMouseOut() override;

    // Smoothing kernel of the terrain: (max(0, 1 - t^2 / 4))^3.
    static float kernelWeight(float t);
    // The grid resampled at a fractional grid position (p.x selects columns, p.y rows).
    static float densityAt(const std::vector<float>& grid, IVec2 p);
    // Whether the terrain's picture exists in g; makes it there from a build's pixels, to be shown
    // with the map that brings them. The first touch of a new picture's memory is the slow part of
    // showing a terrain, so a large map's build does it in a call of its own.
    bool hasTerrainImage(const IGraphics& g) const;
    void makeTerrainImage(IGraphics& g, const std::vector<uint8_t>& pixels);
    // The terrain's style in g's theme under styleId.
    static TerrainStyle terrainStyleOf(const IGraphics& g, const std::string& styleId);

    // Map content: presets 0..n-1 in entry order, then the 4 corner points.
    std::vector<IVec2> nodes;
    std::vector<std::string> names;
    std::vector<int> triangles;
    std::vector<float> variationGrid; // kGridSize x kGridSize by rows (map x), 0..1; empty before data

    // Morph result, read by the editor's tick whenever morphSerial changed.
    int morphNodes[3] = {-1, -1, -1};
    float morphWeights[3] = {0.f, 0.f, 0.f};
    int morphSerial = 0;
    int morphTriangle = -1;
    int hoverNode = -1;

    IVec2 pointerScreen, prevPointerScreen, cursorMap, viewOffset, panVelocity;
    float mapScale = 1000.f;
    const char* labelFont = "mainFont";
    float inputEnergy = -1.f;
    double lastInputTime = 0.0;
    double lastTickTime = -100.0;
    IRECT closeRect;
    bool showCloseButton = false;

    TerrainImage terrain;
    IColor terrainColors[3] = {{255, 0, 0, 0}, {255, 0, 0, 0}, {255, 0, 0, 0}};
    float terrainLevels = 0.f; // contour levels the terrain was painted with
    bool terrainStale = true;

protected:
    // The editor's clock: the graphics context's when attached, so tests can set it.
    virtual double now() const;

private:
    // Paints the terrain, or takes the pixels a build painted in this style.
    void paintTerrain(IGraphics& g, const TerrainStyle& style);
    std::unique_ptr<TerrainPainting> preparedTerrain;
    void requestRedraw();
    // Moves the view so q sits in its middle, as far as the map's edges allow.
    void centreViewOn(IVec2 q);

    // The scale at which pointerScreen was last placed on the cursor.
    float pointerScale = 1000.f;

    TriangleCells triangleCells;
};

// A map's geometry made in steps from the entries and their layout: the nodes, their triangulation,
// the triangles' index and the terrain's variation grid, each step bounded by a budget. The same
// geometry as the whole making in setPresetData. The entries must outlive it and stay unchanged.
class MapGeometryRun {
public:
    MapGeometryRun(const std::vector<PatchMapEntry>& entries, const FloatMatrix& positions);
    // Paints the terrain in this style too, last.
    void paintTerrain(const TerrainStyle& style) { terrainStyle = std::make_unique<TerrainStyle>(style); }
    // True once the geometry is whole.
    bool step(WorkBudget& budget);
    MapGeometry take() { return std::move(geometry); }

private:
    enum Phase { Triangulating, Indexing, Grid, Terrain, Finished };
    std::unique_ptr<TerrainStyle> terrainStyle;
    const std::vector<PatchMapEntry>& entries;
    MapGeometry geometry;
    Triangulator triangulator;
    Phase phase = Triangulating;
    size_t dimension = 0;
    std::vector<float> blends; // the blended vector at each grid point, dimension values each
    int next = 0;              // the next triangle or grid point

    void finishGrid();
};

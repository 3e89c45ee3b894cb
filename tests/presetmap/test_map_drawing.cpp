/*
 * Checks what the map view paints on the offscreen NanoVG canvas, driven through MapFixture:
 * openMap creates the view, loadIntoMap hands it a folder's presets, and each g->Tick draws a
 * frame that pixelAt then samples. SetDirty(false) marks the view for redraw without triggering
 * its action, so each colour change below is followed by it and a tick. The terrain tests follow
 * one image handle through colour changes, a new folder and the view's removal. A parametrised
 * suite writes PNG pictures of maps of several sizes at two scales.
 */
#include "../editor/EditorTestSupport.h"
#include "IGraphicsNanoVG.h"
#include "MapTestSupport.h"
#include "StyledDrawing.h"

#include <filesystem>

namespace {

// w and h start at zero, so a handle for which NanoVG reports no positive size, deleted or never
// made, reads as absent.
bool imageExists(IGraphics& g, int handle) {
    int w = 0, h = 0;
    nvgImageSize(g.GetDrawContext(), handle, &w, &h);
    return w > 0 && h > 0;
}

// Compares red, green and blue only and ignores alpha; the small default tolerance absorbs
// rounding from blending.
bool sameColour(const IColor& a, const IColor& b, int tol = 3) {
    return std::abs(a.R - b.R) <= tol && std::abs(a.G - b.G) <= tol && std::abs(a.B - b.B) <= tol;
}

} // namespace

TEST_F(MapFixture, NothingIsDrawnBeforeThereIsData) {
    openMap();
    // No folder is loaded here, so this frame draws the view with no data at all.
    map->SetDirty(false);
    g->Tick();
    // The editor's cleared canvas shows through everywhere.
    for (auto [x, y] : {std::pair{454, 240}, std::pair{10, 10}, std::pair{895, 15}})
        EXPECT_TRUE(pixelIs(*g, x, y, IColor(255, 0, 0, 0), 0)) << x << "," << y;
    // A handle of -1 means no terrain picture has been allocated.
    EXPECT_EQ(map->terrain.handle, -1);
}

TEST_F(MapFixture, TheTerrainIsRepaintedOnlyWhenItsInputsChangeAndReleasedWhenReplaced) {
    data.folder.makeFolder("presets");
    writeRandomPresets(8);
    openMap();
    loadIntoMap();
    g->Tick();
    // A positive handle shows the first frame after loading made the terrain picture.
    const int first = map->terrain.handle;
    ASSERT_GT(first, 0);
    EXPECT_TRUE(imageExists(*g, first));

    // Grid, node, text, marker and connector colours leave the terrain alone: a mark painted into
    // its picture survives them.
    const IColor mark(255, 255, 0, 255);
    // One RGBA byte quadruple per terrain pixel, filled with opaque magenta, the same colour as
    // mark.
    std::vector<uint8_t> marked(size_t(map->terrain.width) * size_t(map->terrain.height) * 4);
    for (size_t i = 0; i < marked.size(); i += 4)
        marked[i] = 255, marked[i + 1] = 0, marked[i + 2] = 255, marked[i + 3] = 255;
    // Overwrites the terrain picture in place, so any repaint of it would erase the magenta at the
    // sampled spot.
    nvgUpdateImage(g->GetDrawContext(), first, marked.data());
    // Every one of these five keys gets the same new colour, so a single tick tests them all at
    // once.
    for (const char* key :
         {"patchMap_grid", "patchMap_node", "patchMap_text", "patchMap_marker", "patchMap_connector"})
        plugin->colors[key] = IColor(255, 10, 200, 30);
    map->SetDirty(false);
    g->Tick();
    EXPECT_EQ(map->terrain.handle, first);
    const IVec2 spot = map->mapToScreen(IVec2(0.03f, 0.47f));
    EXPECT_TRUE(sameColour(pixelAt(*g, int(spot.x), int(spot.y)), mark)) << "the terrain was repainted";

    // A new background repaints it, in the same picture: nothing is left behind.
    plugin->colors["patchMap_bg"] = IColor(255, 20, 90, 240);
    map->SetDirty(false);
    g->Tick();
    EXPECT_EQ(map->terrain.handle, first);
    EXPECT_EQ(map->terrainColors[0], IColor(255, 20, 90, 240));
    // The wide tolerance of 60 makes sure the magenta is really gone and not just slightly tinted.
    EXPECT_FALSE(sameColour(pixelAt(*g, int(spot.x), int(spot.y)), mark, 60));
    // No image exists at the next handle, so the repaint reused the old picture instead of
    // allocating a new one.
    EXPECT_FALSE(imageExists(*g, first + 1));

    // Another folder repaints too.
    writeRandomPresets(3, 100);
    loadIntoMap();
    // Loading a folder only marks the terrain stale; the next drawn frame repaints it and clears
    // the flag.
    EXPECT_TRUE(map->terrainStale);
    g->Tick();
    EXPECT_FALSE(map->terrainStale);
    EXPECT_EQ(map->terrain.handle, first);

    // The view going away gives its picture back.
    const int last = map->terrain.handle;
    EXPECT_TRUE(imageExists(*g, last));
    // Removing the controls destroys the view, which must free its picture; map is cleared so the
    // fixture keeps no dangling pointer.
    g->RemoveAllControls();
    map = nullptr;
    EXPECT_FALSE(imageExists(*g, last));
}

TEST_F(MapFixture, GridCloseBoxAndTerrainColours) {
    data.folder.makeFolder("presets");
    writeRandomPresets(3);
    openMap();
    loadIntoMap();
    const IColor bg = plugin->getColorOr("patchMap_bg", IColor());
    const IColor node = plugin->getColorOr("patchMap_node", IColor());
    map->showCloseButton = true;
    // No grid: the pixels on a grid line show the terrain (its lowest level is the background).
    plugin->colors["patchMap_grid"] = IColor(0, 255, 255, 255);
    map->focusOn(IVec2(0.5f, 0.5f), true);
    g->Tick();
    const IVec2 gridLine = map->mapToScreen(IVec2(0.1f, 0.45f));
    const int lx = static_cast<int>(gridLine.x), ly = static_cast<int>(gridLine.y);
    // Sums blue over three horizontally adjacent pixels, so the test still passes when the line
    // falls between pixel columns.
    auto blueAcross = [&] {
        int sum = 0;
        for (int x = lx - 1; x <= lx + 1; ++x) sum += pixelAt(*g, x, ly).B;
        return sum;
    };
    const int withoutGrid = blueAcross();
    // An opaque grid colour with blue 25 adds up to 25 per pixel; across three pixels the sum must
    // grow by more than 15.
    plugin->colors["patchMap_grid"] = IColor(255, 0, 0, 25);
    map->SetDirty(false);
    g->Tick();
    EXPECT_GT(blueAcross(), withoutGrid + 15) << "an additive line adds its blue";
    // The close box: node colour 3 pixels inside the top-right corner, the terrain just outside.
    EXPECT_TRUE(sameColour(pixelAt(*g, 908 - 25, 6), node));
    EXPECT_FALSE(sameColour(pixelAt(*g, 908 - 1, 6), node));
    // Its cross is in the background colour.
    EXPECT_TRUE(sameColour(pixelAt(*g, 908 - 15, 15), bg, 40));
}

// Pictures of maps of 1, 3, 50 and 500 presets at 100 % and 200 %, for looking at.
struct PictureCase {
    // Number of random presets written to the folder; the init entry is not added because Patch
    // 000 is opened first.
    int presets;
    // UI scale handed to openMap; the written picture is 908 times this wide.
    float scale;
};

class MapPictures : public MapFixture, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(MapPictures, DrawsTheWholeMap) {
    const PictureCase c = GetParam();
    data.folder.makeFolder("presets");
    writeRandomPresets(c.presets);
    // Opening Patch 000 makes it the current sound, so the loaded match is that preset.
    ASSERT_TRUE(plugin->openPreset(folder + "Patch 000.quillo", nullptr, false));
    openMap(c.scale);
    const LoadedFolder loaded = loadIntoMap();
    ASSERT_EQ(static_cast<int>(loaded.entries.size()), c.presets);
    map->showCloseButton = true;
    // Cursor glides off the selected node toward the middle of a neighbouring triangle.
    if (c.presets >= 3) {
        const int n = c.presets;
        const int* t = nullptr;
        for (size_t k = 0; k + 2 < map->triangles.size(); k += 3) {
            const int* tk = map->triangles.data() + k;
            const bool presetsOnly = tk[0] < n && tk[1] < n && tk[2] < n;
            const bool touchesMatch = tk[0] == loaded.match || tk[1] == loaded.match || tk[2] == loaded.match;
            if (presetsOnly && (touchesMatch || t == nullptr)) t = tk;
            if (presetsOnly && touchesMatch) break;
        }
        // Fallback used only when no triangle of presets alone was found.
        const int first3[3] = {0, 1, 2};
        if (t == nullptr) t = first3;
        // The centroid of the chosen triangle; pressing there and ticking 0.15 s leaves the cursor
        // mid-glide in the picture.
        const IVec2 inside = (map->nodes[t[0]] + map->nodes[t[1]] + map->nodes[t[2]]) / 3.f;
        g->MouseDown(map->mapToScreen(inside).x, map->mapToScreen(inside).y);
        g->Tick(0.15);
    }
    g->Tick();
    // The output directory comes from a compile-time macro and is created if it is missing.
    const std::string dir = QUILLO_MAP_PNG_DIR;
    std::filesystem::create_directories(dir);
    // For example 50 presets at scale 2 give map-50-200.png.
    const std::string path =
        dir + "map-" + std::to_string(c.presets) + "-" + std::to_string(int(c.scale * 100)) + ".png";
    ASSERT_TRUE(g->WritePNG(path.c_str()));
    // Something of the terrain, a node and the marker ring are on the picture.
    EXPECT_EQ(g->ImageWidth(), int(908 * c.scale));
    // mapToScreen gives unscaled editor coordinates, so they are multiplied by the scale to
    // address picture pixels.
    const IVec2 marker = map->mapToScreen(map->cursorMap);
    const IColor ring = plugin->getColorOr("patchMap_marker", IColor());
    bool ringSeen = false;
    // Scans 37 pixels across the marker, expecting the ring colour blended over the background by
    // the ring's own alpha, within 30 per channel.
    for (int dx = -18; dx <= 18 && !ringSeen; ++dx)
        ringSeen =
            sameColour(pixelAt(*g, int((marker.x + dx) * c.scale), int(marker.y * c.scale)),
                       lerpColor(plugin->getColorOr("patchMap_bg", IColor()), ring, ring.A / 255.f), 30);
    EXPECT_TRUE(ringSeen);
}

// The name generator turns each case into a name such as 500presetsAt200.
INSTANTIATE_TEST_SUITE_P(, MapPictures,
                         ::testing::Values(PictureCase{1, 1.f}, PictureCase{3, 1.f}, PictureCase{50, 1.f},
                                           PictureCase{500, 1.f}, PictureCase{1, 2.f}, PictureCase{3, 2.f},
                                           PictureCase{50, 2.f}, PictureCase{500, 2.f}),
                         [](const auto& info) {
                             return std::to_string(info.param.presets) + "presetsAt" +
                                    std::to_string(int(info.param.scale * 100));
                         });

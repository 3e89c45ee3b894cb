// A large preset library on the OS screen's map page, through the real plug-in object and editor
// root: the map is built across frames while the screen says so, each call within its budget, and
// is, for 2,000 presets, exactly the map the whole build in one call gave before, for 50,000 the map
// the whole build in one call gives; leaving the page, asking for another folder or closing
// the editor drops a build half way and leaves the map as it was.
#include "../EditorTestSupport.h"
#include "DataFolders.h"
#include "Display.h"
#include "EditorSession.h"
#include "NodeCanvas.h"
#include "PresetLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kFrame = 1.0 / 60.0;

// The map as the editor root shows it.
struct MapContent {
    std::vector<IVec2> nodes;
    std::vector<int> triangles;
    std::vector<float> grid;
};

MapContent shownMap(const NodeCanvas& m) {
    return {m.nodes, m.triangles, m.variationGrid};
}

// Written from the editor root before the map was built in steps, with the descent's time budget
// out of play (the editor's clock stands still within a frame here): the layout that its iteration
// limit or its convergence rule ends.
MapContent fixture(const std::string& name) {
    std::ifstream in(std::string(QUILLO_MAP_FIXTURE_DIR) + name);
    EXPECT_TRUE(in.good()) << name;
    MapContent c;
    std::string word, a, b;
    size_t count = 0;
    in >> word >> count;
    for (size_t i = 0; i < count && in >> a >> b; ++i)
        c.nodes.emplace_back(std::strtof(a.c_str(), nullptr), std::strtof(b.c_str(), nullptr));
    in >> word >> count;
    c.triangles.resize(3 * count);
    for (int& v : c.triangles) in >> v;
    in >> word >> count;
    for (size_t i = 0; i < count && in >> a; ++i) c.grid.push_back(std::strtof(a.c_str(), nullptr));
    return c;
}

class MapBuildTest : public ::testing::Test {
protected:
    // The library, the current sound its first preset (so the map adds no "init" node), the editor.
    void open(int count, const std::vector<std::pair<std::string, int>>& subFolders = {}) {
        ASSERT_TRUE(saveRandomPresets(*s.plug, "", count, 5000));
        for (const auto& [folder, n] : subFolders)
            ASSERT_TRUE(saveRandomPresets(*s.plug, folder + "/", n, 90000));
        ASSERT_TRUE(s.plug->openPreset(presetsDir() + "P00000.quillo", nullptr, true));
        g = &s.open();
        screen = s.gui().getDisplay();
        map = s.gui().getNodeCanvas();
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(map, nullptr);
    }
    // Pointer onto the screen, a pause in which its buttons show, a click on "map" (all presets).
    void clickMapButton() {
        s.clickScreenButton(2, 0.5);
        ASSERT_EQ(screen->mode, Display::patchMap);
        g->MouseMove(kBackgroundX, kBackgroundY);
    }
    // From wherever the menu is: up to its top, down to "Patch Map", into it, down to the entry
    // named, and right to ask for its map.
    void chooseMapFolder(const std::string& name) {
        for (int i = 0; i < 4; ++i) g->PressKey(kVK_LEFT);
        for (int i = 0; i < 3 && screen->cursor != screen->patchMapNode; ++i) g->PressKey(kVK_DOWN);
        ASSERT_EQ(screen->cursor, screen->patchMapNode);
        g->PressKey(kVK_RIGHT);
        for (int i = 0; i < 5 && screen->cursor->name != name; ++i) g->PressKey(kVK_DOWN);
        ASSERT_EQ(screen->cursor->name, name);
        g->PressKey(kVK_RIGHT);
        ASSERT_EQ(screen->mode, Display::patchMap);
    }
    // Frames until the map is built, or a watchdog's worth of them.
    void framesUntilBuilt() {
        for (int i = 0; i < 20000 && s.gui().isBuildingMap(); ++i) g->Tick(kFrame);
        ASSERT_FALSE(s.gui().isBuildingMap()) << "the build never ended";
    }

    EditorSession s;
    IGraphicsOffscreen* g = nullptr;
    Display* screen = nullptr;
    NodeCanvas* map = nullptr;
};

// "map" on a library of 2,000 presets: the click returns with the map still being built, the screen
// says so and the map behind it stays as it was (empty); frames later the map is the one of the
// whole build in one call, position for position (bit for bit), triangle for triangle and in the
// terrain's grid; the cursor sits on the current preset and the sound has not changed.
TEST_F(MapBuildTest, TwoThousandPresetsAreBuiltAcrossFramesIntoExactlyTheMapOfTheWholeBuild) {
    open(2000);
    const std::vector<float> sound = normalisedValues(s.plug->engine);
    clickMapButton();
    EXPECT_TRUE(s.gui().isBuildingMap()) << "the whole build ran within the click";
    EXPECT_TRUE(screen->mapBuilding);
    EXPECT_TRUE(map->nodes.empty());
    g->Tick(kFrame);
    EXPECT_TRUE(map->nodes.empty()) << "the map changed before it was whole";
    EXPECT_TRUE(s.gui().getPatchMapVectors().empty());
    framesUntilBuilt();
    EXPECT_FALSE(screen->mapBuilding);

    const MapContent expected = fixture("map2000.txt");
    const MapContent got = shownMap(*map);
    ASSERT_EQ(got.nodes.size(), expected.nodes.size());
    size_t moved = 0;
    float largest = 0.f;
    for (size_t i = 0; i < got.nodes.size(); ++i)
        if (!(got.nodes[i] == expected.nodes[i])) {
            ++moved;
            largest = std::max(largest, std::hypot(got.nodes[i].x - expected.nodes[i].x,
                                                   got.nodes[i].y - expected.nodes[i].y));
        }
    EXPECT_EQ(moved, 0u) << "nodes moved, the largest by " << largest;
    EXPECT_TRUE(got.triangles == expected.triangles)
        << got.triangles.size() / 3 << " triangles, expected " << expected.triangles.size() / 3;
    EXPECT_TRUE(got.grid == expected.grid) << "the terrain's grid differs";
    EXPECT_EQ(s.gui().getPatchMapVectors().size(), 2000u);
    EXPECT_TRUE(map->cursorMap == map->nodes[0]);
    g->Tick(kFrame);
    EXPECT_EQ(normalisedValues(s.plug->engine), sound);
}

// "map" on a library of 50,000 presets with the editor's clock standing still within each call, so
// each call's share is its work units: the click and every frame give the build at most a call's
// units and one piece more (the longest piece is a descent iteration of the 2,000 presets laid out
// whole, about 1,540 units), across many frames, the listing, the triangulation, the grid and the
// hand-over included. The map is the one the same build gives run whole within one call, position
// for position, triangle for triangle and in the terrain's grid, and its first picture the same.
TEST_F(MapBuildTest, FiftyThousandPresetsAreBuiltWithinEachCallsBudgetIntoTheMapOfTheWholeBuild) {
    constexpr int64_t kOnePiece = 2000;
    open(50000);
    clickMapButton();
    int64_t largest = s.gui().getMapBuildUnitsUsed();
    int calls = 1;
    for (; calls < 20000 && s.gui().isBuildingMap(); ++calls) {
        g->Tick(kFrame);
        largest = std::max(largest, s.gui().getMapBuildUnitsUsed());
    }
    ASSERT_FALSE(s.gui().isBuildingMap()) << "the build never ended";
    EXPECT_LE(largest, GuiBase::kMapBuildUnits + kOnePiece) << "a call overran its budget";
    // The whole build's work, spread: far more calls than the read files alone fill.
    EXPECT_GT(calls, 50000 * 25 / GuiBase::kMapBuildUnits) << "the calls did less than their budget";
    const MapContent sliced = shownMap(*map);
    ASSERT_EQ(sliced.nodes.size(), 50000u + 4u) << "every preset and the corners";
    g->Tick(kFrame);
    const std::vector<uint32_t> slicedPicture = pixelsIn(*g, map->GetRECT());

    g->PressKey(kVK_ESCAPE);
    s.gui().setMapBuildUnits(std::numeric_limits<int64_t>::max());
    clickMapButton();
    ASSERT_FALSE(s.gui().isBuildingMap()) << "a call without a limit ran the whole build";
    const MapContent whole = shownMap(*map);
    g->Tick(kFrame);
    EXPECT_TRUE(pixelsIn(*g, map->GetRECT()) == slicedPicture) << "the map's picture differs";
    EXPECT_TRUE(sliced.nodes == whole.nodes) << "nodes moved";
    EXPECT_TRUE(sliced.triangles == whole.triangles)
        << sliced.triangles.size() / 3 << " triangles, whole " << whole.triangles.size() / 3;
    EXPECT_TRUE(sliced.grid == whole.grid) << "the terrain's grid differs";
}

// A build of the whole library dropped half way: by leaving the map page (Escape, its close box, a
// press on a knob), by asking for another folder's map, or by closing the editor. The map and the
// morph tables stay those of the folder shown before (or of the folder asked for last), however
// many frames follow; the abandoned build never lands.
TEST_F(MapBuildTest, ABuildDroppedHalfWayLeavesTheMapAsItWas) {
    open(2000, {{"Few", 3}});
    chooseMapFolder("Few");
    ASSERT_FALSE(s.gui().isBuildingMap()) << "a folder of three is mapped at once";
    ASSERT_EQ(s.gui().getPatchMapVectors().size(), 4u) << "three presets and the init node";
    const MapContent few = shownMap(*map);
    g->PressKey(kVK_ESCAPE);

    const struct {
        const char* name;
        std::function<void()> drop;
        size_t presetsAfter; // the map's presets once the frames have run
    } ways[] = {
        {"Escape", [&] { g->PressKey(kVK_ESCAPE); }, 4},
        {"the close box",
         [&] {
             g->MouseMove(kScreenRect.MW(), kScreenRect.MH());
             g->Tick(kFrame);
             ASSERT_FALSE(screen->backBox.Empty());
             EXPECT_TRUE(screen->enlargeBox.Empty()) << "no full-size map while it is built";
             g->Click(screen->backBox.MW(), screen->backBox.MH());
             g->MouseMove(kBackgroundX, kBackgroundY);
         },
         4},
        {"a press on a knob",
         [&] {
             g->MouseMove(206, 54);
             g->MouseDown(206, 54);
             g->Tick(kFrame);
             g->MouseUp(206, 54);
             g->MouseMove(kBackgroundX, kBackgroundY);
         },
         4},
        // The arrows pan the map on its page: the menu is reached past Escape, with no frame between.
        {"another folder asked for",
         [&] {
             g->PressKey(kVK_ESCAPE);
             chooseMapFolder("Few");
         },
         4},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        chooseMapFolder("All");
        ASSERT_TRUE(s.gui().isBuildingMap()) << "the whole build ran within the request";
        g->Tick(kFrame);
        ASSERT_TRUE(s.gui().isBuildingMap());
        way.drop();
        for (int i = 0; i < 300; ++i) g->Tick(kFrame);
        EXPECT_FALSE(s.gui().isBuildingMap());
        EXPECT_EQ(s.gui().getPatchMapVectors().size(), way.presetsAfter);
        EXPECT_EQ(map->nodes.size(), way.presetsAfter + 4);
        EXPECT_TRUE(map->nodes == few.nodes && map->triangles == few.triangles);
        if (screen->mode == Display::patchMap) g->PressKey(kVK_ESCAPE);
    }

    // Closing the editor while the map is built; a new editor starts without a map and builds one.
    chooseMapFolder("All");
    ASSERT_TRUE(s.gui().isBuildingMap());
    s.close();
    g = &s.open();
    screen = s.gui().getDisplay();
    map = s.gui().getNodeCanvas();
    EXPECT_FALSE(s.gui().isBuildingMap());
    EXPECT_TRUE(map->nodes.empty());
    clickMapButton();
    framesUntilBuilt();
    EXPECT_EQ(s.gui().getPatchMapVectors().size(), 2003u) << "every preset";
}

} // namespace

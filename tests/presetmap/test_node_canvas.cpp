/*
 * Tests the data side of NodeCanvas. They check that a folder becomes aligned nodes, names and
 * vectors spread over the square, a 32 x 32 variation grid and a triangulation over the presets
 * and four extra nodes. They also check that the barycentric morph weights over a triangle behave
 * at nodes, on edges and near the border, and how blendPresetVectors mixes preset vectors from
 * them. findTriangle's choice outside every triangle, when the morph serial stops rising, and the
 * view's mapping and wheel zoom are checked too. Fixtures follow openMap, then loading, then
 * selection, with one test taking these steps by hand in another order.
 */
#include "MapTestSupport.h"
#include "Triangulator.h"

#include <cmath>
#include <fstream>

namespace {

bool finiteInUnitSquare(IVec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && p.x >= 0.f && p.x <= 1.f && p.y >= 0.f && p.y <= 1.f;
}

// A node may occupy any of the three morph slots; this adds the weights of those naming it and
// gives 0 when none does.
float weightOf(const NodeCanvas& m, int node) {
    float w = 0.f;
    for (int f = 0; f < 3; ++f)
        if (m.morphNodes[f] == node) w += m.morphWeights[f];
    return w;
}

// Runs frames of 1/60 s for the given time.
void runFor(IGraphicsOffscreen& g, double seconds) {
    for (double t = 0.0; t < seconds; t += 1.0 / 60.0) g.Tick(1.0 / 60.0);
}

} // namespace

struct FolderCase {
    const char* name;
    int randomPresets;
    // The junk file's name starts with 000, so it sorts ahead of Patch 000.
    bool junkFirst;        // an unreadable ".quillo" file sorts before the others
    bool currentIsAPreset; // the current sound equals the first readable preset
    // The readable presets plus one init entry, which is left out when the current sound equals a
    // preset. Empty gives 1, a junk file with 3 presets and no match gives 4.
    int expectedEntries;
};

class MapFolders : public MapFixture, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(MapFolders, LoadsEveryReadablePresetAlignedAndSelectsTheCurrentOneWithoutMovingIt) {
    const FolderCase& c = GetParam();
    data.folder.makeFolder("presets");
    if (c.junkFirst) data.folder.makeFile("presets/000 broken.quillo", "not a preset at all");
    writeRandomPresets(c.randomPresets);
    if (c.currentIsAPreset) {
        ASSERT_TRUE(plugin->openPreset(folder + "Patch 000.quillo", nullptr, false));
    }
    openMap();
    const LoadedFolder loaded = loadIntoMap();
    ASSERT_EQ(static_cast<int>(loaded.entries.size()), c.expectedEntries);
    const int n = c.expectedEntries;

    // Past the n preset nodes come four more, the corner points that later weigh nothing.
    ASSERT_EQ(map->nodes.size(), size_t(n + 4));
    ASSERT_EQ(map->names.size(), size_t(n));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(map->names[i], loaded.entries[i].name);
        // The loader's own vectors line up with the map's nodes; "init" is the current sound.
        const bool isInit = i == static_cast<int>(loaded.vectors.size());
        EXPECT_EQ(loaded.entries[i].values, isInit ? normalisedValues(plugin->engine) : loaded.vectors[i]);
        EXPECT_EQ(loaded.entries[i].values.size(), size_t(kParamCount));
        EXPECT_TRUE(finiteInUnitSquare(map->nodes[i])) << i;
    }
    if (c.junkFirst) {
        EXPECT_EQ(map->names[0], "Patch 000");
    }
    if (n == 1) {
        EXPECT_EQ(map->nodes[0], IVec2(0.5f, 0.5f)) << "a single node sits in the centre";
    } else {
        // The layout spans 1 - 2m along its longer extent, centred on the map.
        IVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
        for (int i = 0; i < n; ++i) {
            lo = {std::min(lo.x, map->nodes[i].x), std::min(lo.y, map->nodes[i].y)};
            hi = {std::max(hi.x, map->nodes[i].x), std::max(hi.y, map->nodes[i].y)};
        }
        // Margin for n nodes: with 30 nodes, m = 0.5 / (1 + 0.25 * 5.477), about 0.211, so the
        // layout spans about 0.578.
        const float m = 0.5f / (1.f + 0.25f * std::sqrt(float(n)));
        EXPECT_NEAR(std::max(hi.x - lo.x, hi.y - lo.y), 1.f - 2.f * m, 1e-5);
        EXPECT_NEAR((lo.x + hi.x) / 2.f, 0.5f, 1e-5);
        EXPECT_NEAR((lo.y + hi.y) / 2.f, 0.5f, 1e-5);
    }
    ASSERT_EQ(map->variationGrid.size(), size_t(32 * 32));
    for (float v : map->variationGrid) EXPECT_TRUE(v >= 0.f && v <= 1.f);
    // n interior points inside four hull nodes triangulate into 2(n + 4) - 2 - 4 = 2n + 2
    // triangles, so 30 presets give 62.
    EXPECT_EQ(map->triangles.size() / 3, size_t(2 * n + 2));

    // The selected preset carries the whole weight, and stays selected while the map animates.
    EXPECT_EQ(loaded.match, c.currentIsAPreset ? 0 : n - 1);
    EXPECT_EQ(morphNodeAtCursor(map->morphNodes, map->morphWeights), loaded.match);
    const int serial = map->morphSerial;
    runFor(*g, 0.8);
    EXPECT_EQ(map->morphSerial, serial) << "opening the map must not change the sound";
    EXPECT_NEAR(weightOf(*map, loaded.match), 1.f, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(, MapFolders,
                         ::testing::Values(FolderCase{"empty", 0, false, false, 1},
                                           FolderCase{"oneEqualToTheSound", 1, false, true, 1},
                                           FolderCase{"onePreset", 1, false, false, 2},
                                           FolderCase{"twoPresets", 2, false, true, 2},
                                           FolderCase{"refusedFileFirst", 3, true, false, 4},
                                           FolderCase{"refusedFileFirstAndMatch", 3, true, true, 3},
                                           FolderCase{"thirtyPresets", 30, false, true, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MapFixture, ScaleSetAfterTheSelectionStillLeavesTheSoundAlone) {
    data.folder.makeFolder("presets");
    writeRandomPresets(50);
    ASSERT_TRUE(plugin->openPreset(folder + "Patch 017.quillo", nullptr, false));
    openMap();
    // Loading by hand rather than through loadIntoMap, so that the selection can come before the
    // scale.
    LoadedFolder loaded = loadFolder(*plugin, folder);
    ASSERT_EQ(loaded.match, 17);
    map->setPresetData(loaded.entries);
    map->selectPreset(loaded.match, true); // the other order: select, then scale
    // With 50 presets this comes to about 1248.5 pixels per map unit.
    map->mapScale = 400.f + 120.f * std::sqrt(50.f);
    const int serial = map->morphSerial;
    runFor(*g, 0.8);
    EXPECT_EQ(map->morphSerial, serial);
    EXPECT_NEAR(weightOf(*map, 17), 1.f, 1e-5);
    EXPECT_EQ(map->cursorMap, map->nodes[17]);
}

class MapMorph : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        data.folder.makeFolder("presets");
        writeRandomPresets(50);
        openMap();
        // n counts the loaded entries, including the init entry when the current sound matches no
        // preset.
        loaded = loadIntoMap();
        n = static_cast<int>(loaded.entries.size());
    }
    // A triangle of three presets.
    int presetTriangle() const {
        // Returns the index of the first triangle whose three corners are all presets, or -1 when
        // there is none.
        for (size_t k = 0; k + 2 < map->triangles.size(); k += 3)
            if (map->triangles[k] < n && map->triangles[k + 1] < n && map->triangles[k + 2] < n)
                return static_cast<int>(k / 3);
        return -1;
    }
    LoadedFolder loaded;
    int n = 0;
};

TEST_F(MapMorph, AtANodeItsWeightIsOne) {
    for (int i = 0; i < n; ++i) {
        map->focusOn(map->nodes[i], false);
        EXPECT_EQ(morphNodeAtCursor(map->morphNodes, map->morphWeights), i);
        EXPECT_NEAR(weightOf(*map, i), 1.f, 1e-5) << i;
    }
}

TEST_F(MapMorph, OnAnEdgeTheWeightSplitsBetweenItsEnds) {
    const int k = presetTriangle();
    ASSERT_GE(k, 0);
    // Two corners of one triangle share an edge, so points between them lie on that edge.
    const int a = map->triangles[3 * k], b = map->triangles[3 * k + 1];
    for (float t : {0.5f, 0.25f}) {
        map->focusOn(map->nodes[a] * (1.f - t) + map->nodes[b] * t, false);
        EXPECT_NEAR(weightOf(*map, a), 1.f - t, 1e-4);
        EXPECT_NEAR(weightOf(*map, b), t, 1e-4);
        // -1 means the weight is split and no single node holds the cursor.
        EXPECT_EQ(morphNodeAtCursor(map->morphNodes, map->morphWeights), -1);
    }
}

TEST_F(MapMorph, NearTheBorderOnlyThePresetNodesWeigh) {
    for (IVec2 p : {IVec2(0.f, 0.f), IVec2(1.f, 0.5f), IVec2(0.02f, 0.98f), IVec2(0.5f, 0.f)}) {
        map->focusOn(p, false);
        float sum = 0.f;
        for (int f = 0; f < 3; ++f) {
            // Indices of n or more are the four corner nodes; they must weigh zero while the
            // preset weights still sum to 1.
            if (map->morphNodes[f] >= n) {
                EXPECT_EQ(map->morphWeights[f], 0.f) << "corner points weigh nothing";
            }
            sum += map->morphWeights[f];
        }
        EXPECT_NEAR(sum, 1.f, 1e-5) << p.x << "," << p.y;
    }
}

TEST_F(MapMorph, TheBlendIsTheWeightedPresets) {
    const int k = presetTriangle();
    ASSERT_GE(k, 0);
    const int* t = map->triangles.data() + 3 * k;
    // Barycentric weights 0.2, 0.3 and 0.5 put the point strictly inside the triangle.
    const IVec2 inside = (map->nodes[t[0]] * 0.2f + map->nodes[t[1]] * 0.3f + map->nodes[t[2]] * 0.5f);
    map->focusOn(inside, false);
    std::vector<float> blend(kParamCount, -1.f);
    ASSERT_TRUE(
        blendPresetVectors(loaded.vectors, map->morphNodes, map->morphWeights, blend.data(), kParamCount));
    for (int j = 0; j < kParamCount; ++j) {
        const float expected =
            0.2f * loaded.vectors[t[0]][j] + 0.3f * loaded.vectors[t[1]][j] + 0.5f * loaded.vectors[t[2]][j];
        EXPECT_NEAR(blend[j], expected, 2e-5) << j;
    }
    // On a node the blend is that preset.
    map->focusOn(map->nodes[9], false);
    ASSERT_TRUE(
        blendPresetVectors(loaded.vectors, map->morphNodes, map->morphWeights, blend.data(), kParamCount));
    for (int j = 0; j < kParamCount; ++j) EXPECT_NEAR(blend[j], loaded.vectors[9][j], 1e-6);
}

TEST(MorphBlend, AllZeroPresetWeightsWriteNothing) {
    const std::vector<std::vector<float>> vectors = {{0.2f, 0.4f}, {0.6f, 0.8f}};
    float out[2] = {-7.f, -7.f};
    // Indices 2, 3 and 4 all lie past the two vectors, so no preset carries weight and nothing is
    // blended.
    const int corners[3] = {2, 3, 4};
    const float some[3] = {0.3f, 0.3f, 0.4f};
    EXPECT_FALSE(blendPresetVectors(vectors, corners, some, out, 2));
    const int unset[3] = {-1, -1, -1};
    const float zero[3] = {0.f, 0.f, 0.f};
    EXPECT_FALSE(blendPresetVectors(vectors, unset, zero, out, 2));
    const int presets[3] = {0, 1, 2};
    EXPECT_FALSE(blendPresetVectors(vectors, presets, zero, out, 2));
    // The failed calls left the output untouched.
    EXPECT_EQ(out[0], -7.f);
    EXPECT_EQ(out[1], -7.f);
    // 0.25 * 0.2 + 0.75 * 0.6 = 0.5 and 0.25 * 0.4 + 0.75 * 0.8 = 0.7; slot 2 names no vector but
    // weighs 0.
    const float split[3] = {0.25f, 0.75f, 0.f};
    EXPECT_TRUE(blendPresetVectors(vectors, presets, split, out, 2));
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.7f);
    EXPECT_EQ(morphNodeAtCursor(presets, split), -1);
    const float onOne[3] = {0.f, 1.f, 0.f};
    EXPECT_EQ(morphNodeAtCursor(presets, onOne), 1);
}

TEST_F(MapMorph, FindTriangleOutsideEveryTriangleTakesTheLeastOutside) {
    for (IVec2 p : {IVec2(10.f, 10.f), IVec2(-5.f, 0.5f)}) {
        const int k = map->findTriangle(p);
        // Brute force: the triangle with the largest minimum barycentric coordinate. The strict
        // comparison lets the lower index win ties.
        float best = -1e30f;
        int expected = -1;
        for (size_t i = 0; i < map->triangles.size() / 3; ++i) {
            const int* t = map->triangles.data() + 3 * i;
            const float m = minBarycentric(p, map->nodes[t[0]], map->nodes[t[1]], map->nodes[t[2]]);
            if (m > best) best = m, expected = static_cast<int>(i);
        }
        EXPECT_EQ(k, expected);
    }
    NodeCanvas empty(IRECT(0, 0, 10, 10));
    // A canvas with no triangles finds none.
    EXPECT_EQ(empty.findTriangle(IVec2(0.5f, 0.5f)), -1);

    // The unit square cut along its diagonal, worked out by hand: (2, -0.5) is half a unit outside
    // the lower triangle and a whole unit outside the upper one; on the shared edge the first wins.
    NodeCanvas square(IRECT(0, 0, 10, 10));
    square.nodes = {IVec2(0, 0), IVec2(1, 0), IVec2(0, 1), IVec2(1, 1)};
    square.triangles = {0, 1, 2, 1, 3, 2};
    const struct {
        IVec2 p;
        int triangle;
    } cases[] = {{IVec2(0.2f, 0.2f), 0}, {IVec2(0.8f, 0.8f), 1},  {IVec2(0.5f, 0.5f), 0},
                 {IVec2(2.f, -0.5f), 0}, {IVec2(-0.5f, 0.3f), 0}, {IVec2(1.5f, 0.2f), 1},
                 {IVec2(2.f, 2.f), 1}};
    for (const auto& c : cases) EXPECT_EQ(square.findTriangle(c.p), c.triangle) << c.p.x << "," << c.p.y;
}

TEST_F(MapMorph, MovingTheCursorRaisesTheSerialUntilHalfASecondAfterTheLastInput) {
    map->focusOn(map->nodes[0], true);
    const int start = map->morphSerial;
    // A 30 pixel move, then one frame, must already raise the serial.
    map->moveCursorBy(IVec2(30.f, 0.f));
    g->Tick(1.0 / 60.0);
    EXPECT_GT(map->morphSerial, start);
    // 0.6 s outlasts the half second, so after it neither the serial nor the cursor may change.
    runFor(*g, 0.6);
    const int rested = map->morphSerial;
    const IVec2 at = map->cursorMap;
    runFor(*g, 0.5);
    EXPECT_EQ(map->morphSerial, rested);
    EXPECT_EQ(map->cursorMap, at);
}

TEST_F(MapMorph, ViewOperations) {
    const IVec2 offset = map->viewOffset;
    // Passing the current rectangle again must leave the view offset as it was.
    map->setBounds(map->GetRECT());
    EXPECT_EQ(map->viewOffset, offset) << "unchanged bounds do not move the view";
    const IVec2 s = map->mapToScreen(IVec2(0.3f, 0.7f));
    EXPECT_NEAR(map->screenToMap(s).x, 0.3f, 1e-6);
    EXPECT_NEAR(map->screenToMap(s).y, 0.7f, 1e-6);

    // In wheel notches: a tenth of the view per notch, at most twice the size, at least 0.9 of it.
    struct Wheel {
        float delta, factor;
    };
    // Each notch adds a tenth: 5 notches give 1.5, and the factor is clamped to the range 0.9 to
    // 2.
    for (Wheel w : {Wheel{0.f, 1.f}, Wheel{1.f, 1.1f}, Wheel{-1.f, 0.9f}, Wheel{5.f, 1.5f}, Wheel{10.f, 2.f},
                    Wheel{100.f, 2.f}, Wheel{1000.f, 2.f}, Wheel{-10.f, 0.9f}, Wheel{-500.f, 0.9f}}) {
        // The scale is reset before each wheel event so the factors do not compound.
        map->mapScale = 2000.f;
        g->Wheel(400.f, 200.f, w.delta);
        EXPECT_FLOAT_EQ(map->mapScale, 2000.f * w.factor) << w.delta;
    }
    // Asking for 1 % of the size is clamped to 908, the editor's width.
    map->zoomBy(0.01f);
    EXPECT_EQ(map->mapScale, 908.f) << "the map never gets smaller than the view's larger side";
    EXPECT_EQ(map->mapToScreen(map->cursorMap), map->pointerScreen);
}

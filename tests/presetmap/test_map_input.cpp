/*
 * Tests how a map holding a single node at its centre reacts to pointer presses, drags, the close
 * box, d-pad moves and pushing toward the edge. Time passes only through runFor or explicit ticks,
 * so each glide's progress is measured after a known span of 1/60 s frames.
 */
#include "MapTestSupport.h"

#include <cmath>

namespace {

void runFor(IGraphicsOffscreen& g, double seconds) {
    // Frames continue while the summed time is below the target; 0.49 s therefore runs about 30
    // frames, roughly half a second.
    for (double t = 0.0; t < seconds; t += 1.0 / 60.0) g.Tick(1.0 / 60.0);
}

} // namespace

// One "init" node in the centre of the map, shown over the whole editor.
class MapInput : public MapFixture {
protected:
    void SetUp() override {
        // An empty presets folder leaves only the init entry made from the current sound, placed
        // at the map centre.
        MapFixture::SetUp();
        data.folder.makeFolder("presets");
        openMap();
        loadIntoMap();
        centre = map->mapToScreen(IVec2(0.5f, 0.5f));
    }
    // Sum of the three morph slot weights; it is 1 wherever the cursor lies inside the map.
    float weightOf3() const { return map->morphWeights[0] + map->morphWeights[1] + map->morphWeights[2]; }
    IVec2 centre;
};

TEST_F(MapInput, APressGlidesTheCursorThereWithinHalfASecondUpToAbout022MapUnits) {
    ASSERT_EQ(map->cursorMap, IVec2(0.5f, 0.5f));
    // Pixels per map unit, used to turn map offsets into screen offsets for the presses.
    const float scale = map->mapScale;
    g->MouseDown(centre.x + 0.2f * scale, centre.y);
    runFor(*g, 0.49);
    EXPECT_NEAR(map->cursorMap.x, 0.7f, 1e-4) << "0.2 map units are covered";
    EXPECT_NEAR(map->cursorMap.y, 0.5f, 1e-6);
    g->MouseUp(centre.x + 0.2f * scale, centre.y);

    // Puts the cursor back on the centre without animating, so the second glide starts from 0.5.
    map->focusOn(IVec2(0.5f, 0.5f), false);
    g->MouseDown(centre.x - 0.4f * scale, centre.y);
    runFor(*g, 1.0);
    // The remaining distance r follows dr/dt = -5r - 0.1: from 0.4, about 0.0145 are left at rest.
    EXPECT_GT(map->cursorMap.x, 0.1f + 0.005f) << "0.4 map units are not covered before the animation rests";
    EXPECT_LT(map->cursorMap.x, 0.1f + 0.03f);
}

TEST_F(MapInput, APressNearANodeSnapsTheCursorOntoIt) {
    map->focusOn(IVec2(0.3f, 0.4f), false);
    EXPECT_EQ(weightOf3(), 1.f) << "a single preset weighs 1 anywhere inside the map";
    // This press lands about 7.8 pixels from the node; the hover only becomes 0 after frames have
    // run.
    g->MouseDown(centre.x + 6.f, centre.y - 5.f);
    EXPECT_EQ(map->hoverNode, -1);
    runFor(*g, 0.5);
    EXPECT_EQ(map->hoverNode, 0);
    EXPECT_EQ(map->cursorMap, map->nodes[0]);
    // Released, the hovered node stays the goal; 12 pixels away is too far to snap.
    g->MouseUp(centre.x + 6.f, centre.y - 5.f);
    map->focusOn(IVec2(0.5f, 0.5f), false);
    map->hoverNode = -1;
    g->MouseDown(centre.x + 12.f, centre.y);
    runFor(*g, 0.5);
    EXPECT_EQ(map->hoverNode, -1);
    // The 12 pixel press is not snapped, so the cursor ends exactly 12 pixels' worth of map units
    // to the right.
    EXPECT_NEAR(map->cursorMap.x, 0.5f + 12.f / map->mapScale, 1e-4);
}

TEST_F(MapInput, ADragWithoutAPressOnTheMapIsIgnored) {
    const IVec2 before = map->pointerScreen;
    // Calls the drag handler directly, with no press on the map first.
    map->OnMouseDrag(centre.x + 100.f, centre.y, 100.f, 0.f, IMouseMod(true));
    EXPECT_EQ(map->pointerScreen, before);
    g->MouseDown(centre.x, centre.y);
    g->MouseDrag(centre.x + 100.f, centre.y + 20.f);
    EXPECT_EQ(map->pointerScreen, IVec2(centre.x + 100.f, centre.y + 20.f));
    // 120 is the drag's horizontal 100 plus its vertical 20.
    EXPECT_FLOAT_EQ(map->inputEnergy, 120.f);
}

TEST_F(MapInput, APressOnTheCloseBoxHidesTheMapAndChangesNothingElse) {
    map->showCloseButton = true;
    map->SetDirty(false);
    g->Tick();
    const IRECT box = map->closeRect;
    // A 24 pixel square inset 3 pixels from the top-right corner of the 908 pixel wide editor.
    EXPECT_EQ(box, IRECT(908 - 27, 3, 908 - 3, 27));
    const IVec2 cursor = map->cursorMap;
    const int serial = map->morphSerial;
    g->MouseDown(box.MW(), box.MH());
    g->MouseUp(box.MW(), box.MH());
    EXPECT_TRUE(map->IsHidden());
    EXPECT_EQ(map->cursorMap, cursor);
    EXPECT_EQ(map->morphSerial, serial);
}

TEST_F(MapInput, DPadMovementMovesTheCursorAndRaisesTheSerial) {
    const int serial = map->morphSerial;
    for (int i = 0; i < 30; ++i) {
        // Each 2 pixel move gets its own 1/60 s, so the 30 moves span half a second.
        g->AdvanceTime(1.0 / 60.0);
        map->moveCursorBy(IVec2(2.f, 0.f));
    }
    EXPECT_GT(map->cursorMap.x, 0.5f + 20.f / map->mapScale);
    // The first 10 pixels stay within the node's snapping reach.
    EXPECT_GE(map->morphSerial, serial + 20);
    // The 30 moves of 2 pixels account for the 60 added to -1.
    EXPECT_FLOAT_EQ(map->inputEnergy, -1.f + 60.f);
}

TEST_F(MapInput, EdgePanningFollowsThePointerTowardTheEdge) {
    // Zooming far in makes the map larger than the view, so there is room to pan.
    map->mapScale = 3000.f;
    map->focusOn(IVec2(0.5f, 0.5f), true);
    const IVec2 offset = map->viewOffset;
    // The press sits 108 pixels from the right edge, and each frame drags 4 pixels further right.
    g->MouseDown(800.f, 240.f);
    for (int i = 0; i < 20; ++i) {
        g->MouseDrag(800.f + 4.f * i, 240.f);
        g->Tick(1.0 / 60.0);
    }
    EXPECT_GT(map->viewOffset.x, offset.x) << "pushing right pans right";
    EXPECT_NEAR(map->viewOffset.y, offset.y, 1e-6);
}

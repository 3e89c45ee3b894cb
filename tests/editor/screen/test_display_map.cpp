/*
 * Checks the screen's preset-map page against a real preset map view. The view is opened over the
 * whole editor and hidden, the screen is pointed at it and put on the map page, and each tick then
 * draws the map into the screen's inner rectangle. The tests follow several things through ticks,
 * arrow keys, presses and drags, at both scales: the view's rectangle, pointer and serial, the
 * screen's close and enlarge boxes, and the fixture's action log.
 */
#include "DisplayFixture.h"
#include "NodeCanvas.h"

#include <filesystem>

namespace {

// The screen with the preset map the editor root hands it: over the whole editor, hidden, with a
// few presets loaded.
class DisplayMapTest : public DisplayTest {
protected:
    void openWithMap(float scale = 1.f) {
        open(scale);
        // Starts over the whole editor, as the editor root hands it, so the tests can see whether
        // the screen moved it.
        canvas = new NodeCanvas(g->GetBounds());
        canvas->labelFont = "DisplayFont";
        canvas->setStyleId("patchMap");
        g->AttachControl(canvas);
        canvas->Hide(true);
        std::vector<PatchMapEntry> entries;
        const char* names[] = {"Bass", "Lead", "Pad", "Keys", "Pluck", "Brass"};
        for (int i = 0; i < 6; ++i) {
            PatchMapEntry e{names[i], std::vector<float>(kParamCount, 0.5f)};
            // Each value is a step of 0.1 from 0 to 1 and differs from preset to preset: for
            // preset 1 and parameter 2, (7 + 6) % 11 = 2 gives 0.2.
            for (int j = 0; j < kParamCount; ++j) e.values[size_t(j)] = float((i * 7 + j * 3) % 11) / 10.f;
            entries.push_back(e);
        }
        canvas->setPresetData(entries);
        canvas->selectPreset(0, true);
        display->nodeCanvas = canvas;
        // The page is set directly rather than reached through the menu, so the action log starts
        // empty.
        display->mode = Display::patchMap;
    }
    NodeCanvas* canvas = nullptr;
};

TEST_F(DisplayMapTest, MapPageDrawsTheMapInsideTheScreen) {
    openWithMap();
    g->Tick(1.0);
    EXPECT_EQ(canvas->GetRECT(), kScreenRect.GetPadded(-4.f));
    EXPECT_FALSE(canvas->showCloseButton);
    EXPECT_TRUE(canvas->IsHidden()) << "the map view itself stays hidden";
    // Pointer away: neither box.
    EXPECT_TRUE(display->backBox.Empty());
    EXPECT_TRUE(display->enlargeBox.Empty());
    g->MouseMove(kScreenRect.MW(), kScreenRect.MH());
    g->Tick(1.0);
    // Both boxes are 20 pixels square, 2 pixels inside the map's rectangle (638, 250, 900, 334).
    // The close box sits at its top right and the enlarge box at its top left.
    EXPECT_EQ(display->backBox, IRECT(878, 252, 898, 272));
    EXPECT_EQ(display->enlargeBox, IRECT(640, 252, 660, 272));
    std::filesystem::create_directories("display_pages");
    g->WritePNG("display_pages/patch_map_100.png");

    // Shown over the whole editor, the screen leaves the map alone.
    canvas->setBounds(g->GetBounds());
    canvas->Hide(false);
    g->Tick(1.0);
    EXPECT_EQ(canvas->GetRECT(), g->GetBounds());
}

TEST_F(DisplayMapTest, MapPageAtDoubleSize) {
    openWithMap(2.f);
    g->MouseMove(kScreenRect.MW(), kScreenRect.MH());
    g->Tick(1.0);
    EXPECT_EQ(canvas->GetRECT(), kScreenRect.GetPadded(-4.f)) << "logical pixels whatever the scale";
    std::filesystem::create_directories("display_pages");
    g->WritePNG("display_pages/patch_map_200.png");
}

TEST_F(DisplayMapTest, ArrowsPanTheMapCursorEveryFrame) {
    openWithMap();
    g->Tick(1.0);
    const IVec2 start = canvas->pointerScreen;
    const int serial = canvas->morphSerial;
    EXPECT_TRUE(display->onKey(IKeyPress("", kVK_RIGHT), false));
    for (int i = 0; i < 10; ++i) g->Tick();
    // Ten frames held give ten pixels. The changed serial shows the move reached the map's own
    // state.
    EXPECT_FLOAT_EQ(canvas->pointerScreen.x, start.x + 10.f) << "one pixel per frame while held";
    EXPECT_FLOAT_EQ(canvas->pointerScreen.y, start.y);
    EXPECT_NE(canvas->morphSerial, serial);
    display->onKey(IKeyPress("", kVK_RIGHT), true);
    const IVec2 held = canvas->pointerScreen;
    g->Tick();
    EXPECT_EQ(canvas->pointerScreen, held) << "released: no more panning";
}

TEST_F(DisplayMapTest, MouseGoesToTheMapAndTheBoxesAnswer) {
    openWithMap();
    g->MouseMove(kScreenRect.MW(), kScreenRect.MH());
    g->Tick(1.0);
    g->MouseDown(760, 300);
    EXPECT_TRUE(display->mapPressed);
    // The map receives editor coordinates unchanged.
    EXPECT_EQ(canvas->pointerScreen, IVec2(760, 300)) << "the press reached the map";
    g->MouseDrag(770, 305);
    EXPECT_EQ(canvas->pointerScreen, IVec2(770, 305)) << "so did the drag";
    g->Tick(1.0);
    EXPECT_TRUE(display->enlargeBox.Empty()) << "no boxes while the map is held";
    g->MouseUp(770, 305);
    EXPECT_FALSE(display->mapPressed);
    EXPECT_TRUE(actions.empty()) << "presses on the map raise no request";

    g->Tick(1.0);
    ASSERT_FALSE(display->enlargeBox.Empty());
    // The enlarge box only asks for the full-size map, and the screen stays on its map page.
    g->Click(display->enlargeBox.MW(), display->enlargeBox.MH());
    EXPECT_EQ(actions, std::vector<int>{Display::showMapFullSize});
    EXPECT_EQ(display->mode, Display::patchMap);
    g->Tick(1.0);
    g->Click(display->backBox.MW(), display->backBox.MH());
    EXPECT_EQ(display->mode, Display::browse);
    EXPECT_EQ(actions.size(), 1u) << "the close box fires nothing";
}

TEST_F(DisplayMapTest, HoverHelpCoversTheMap) {
    openWithMap();
    display->helpText = "Help over the map.";
    g->Tick(1.0);
    // With help text the screen covers the map and leaves the view where it was opened.
    EXPECT_NE(canvas->GetRECT(), kScreenRect.GetPadded(-4.f)) << "the map was not drawn into the screen";
}

} // namespace

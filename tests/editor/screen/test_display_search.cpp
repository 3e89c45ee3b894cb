#include "DisplayFixture.h"

namespace {

class DisplaySearchTest : public DisplayTest {
protected:
    void type(const std::string& keys) {
        for (char c : keys) EXPECT_TRUE(press(c == ' ' ? int(kVK_SPACE) : int(c))) << c;
    }
};

TEST_F(DisplaySearchTest, FindsPresetsByPartOfTheirPathIgnoringCase) {
    writePreset("Factory/Bass.quillo");
    writePreset("Factory/Deep BASS.quillo");
    writePreset("Factory/Lead.quillo");
    writePreset("Bass/Sub.quillo");
    writePreset("User/Pad.quillo");
    writePreset("User/bassoon.quillo");
    data.folder.makeFile("xdg/Vantrel31/Quillo/Presets/Factory/bass notes.txt");
    open();
    display->mode = Display::search;
    type("BASS");
    EXPECT_EQ(display->query, "bass");
    // In list order; the folder name 'Bass' matches too; the text file is no preset.
    EXPECT_EQ(display->hits,
              (std::vector<std::string>{"Bass/Sub", "Factory/Bass", "Factory/Deep BASS", "User/bassoon"}));
    EXPECT_EQ(display->selectedHit, -1);
    EXPECT_TRUE(display->pendingSelection.empty()) << "typing loads nothing";

    type(" ");
    EXPECT_TRUE(display->hits.empty()) << "'bass ' matches no preset";
    EXPECT_TRUE(press(kVK_BACK));
    EXPECT_EQ(display->hits.size(), 4u);
}

TEST_F(DisplaySearchTest, UpAndDownStepThroughResultsAndLoadThem) {
    writePreset("Bass 1.quillo");
    writePreset("Bass 2.quillo");
    writePreset("Bass 3.quillo");
    open();
    display->mode = Display::search;
    type("BA");
    ASSERT_EQ(display->hits.size(), 3u);
    // Up on a fresh list selects the first hit and loads it.
    EXPECT_TRUE(press(kVK_UP));
    EXPECT_EQ(display->selectedHit, 0);
    EXPECT_EQ(display->pendingSelection, "Bass 1.quillo");
    EXPECT_FALSE(display->pendingIsRandom);
    display->pendingSelection.clear();
    EXPECT_TRUE(press(kVK_UP));
    EXPECT_EQ(display->selectedHit, 0);
    EXPECT_TRUE(display->pendingSelection.empty()) << "up on the first hit loads nothing";
    press(kVK_DOWN);
    press(kVK_DOWN);
    press(kVK_DOWN);
    EXPECT_EQ(display->selectedHit, 2);
    EXPECT_EQ(display->pendingSelection, "Bass 3.quillo");
    // Any edit drops the selection.
    type("S");
    EXPECT_EQ(display->selectedHit, -1);
}

TEST_F(DisplaySearchTest, AResultAfterARandomNameIsAPreset) {
    writePreset("Pluck.quillo");
    open();
    press(kVK_UP);
    press(kVK_RIGHT);
    ASSERT_TRUE(display->pendingIsRandom);
    display->mode = Display::search;
    type("PL");
    press(kVK_DOWN);
    EXPECT_EQ(display->pendingSelection, "Pluck.quillo");
    EXPECT_FALSE(display->pendingIsRandom);
}

TEST_F(DisplaySearchTest, QueryLimitsAndLeaving) {
    writePreset("Pad.quillo");
    open();
    display->mode = Display::search;
    type("PA");
    // Left leaves and keeps the query and the results for the next visit.
    EXPECT_TRUE(press(kVK_LEFT));
    EXPECT_EQ(display->mode, Display::browse);
    EXPECT_EQ(display->query, "pa");
    EXPECT_EQ(display->hits.size(), 1u);
    display->mode = Display::search;
    EXPECT_TRUE(press(kVK_BACK));
    EXPECT_TRUE(press(kVK_BACK));
    EXPECT_EQ(display->mode, Display::search);
    EXPECT_TRUE(press(kVK_BACK)) << "backspace on an empty query";
    EXPECT_EQ(display->mode, Display::browse);

    display->mode = Display::search;
    type(std::string(32, 'X'));
    EXPECT_FALSE(press('Y')) << "a 33rd character is ignored and not consumed";
    EXPECT_EQ(display->query, std::string(32, 'x'));
    EXPECT_FALSE(press(kVK_DELETE));
}

// Seven hits with the fifth selected: three rows with the selection in the middle (hits four to
// six), and a thumb over three sevenths to six sevenths of the track.
TEST_F(DisplaySearchTest, ResultWindowAndScrollThumb) {
    for (int i = 1; i <= 7; ++i) writePreset("Pad " + std::to_string(i) + ".quillo");
    writePreset("Lead.quillo");
    open();
    display->mode = Display::search;
    g->Tick(1.0);
    const IRECT I = kScreenRect.GetPadded(-4.f);
    // Spots clear of text: the right end of each result row, and the thumb's column.
    const float rowX = I.R - 26 - 3, thumbX = I.L + 5;
    auto rowY = [&](int j) { return I.T + 24 + 18 * j + 9; };
    const float trackTop = I.T + 24, track = 18 * 3;
    const std::vector<IVec2> spots{{rowX, rowY(0)},
                                   {rowX, rowY(1)},
                                   {rowX, rowY(2)},
                                   {thumbX, trackTop + track * 3 / 7 - 2},
                                   {thumbX, trackTop + track * 3 / 7 + 1},
                                   {thumbX, trackTop + track * 6 / 7 - 2},
                                   {thumbX, trackTop + track * 6 / 7 + 1}};
    std::vector<IColor> bare;
    for (const IVec2& p : spots) bare.push_back(pixelAt(*g, int(p.x), int(p.y)));

    type("PAD");
    for (int i = 0; i < 5; ++i) press(kVK_DOWN);
    ASSERT_EQ(display->hits.size(), 7u);
    ASSERT_EQ(display->selectedHit, 4);
    EXPECT_EQ(display->pendingSelection, "Pad 5.quillo");
    g->Tick(1.0);
    const IColor text(255, 0x24, 0x1b, 0x18);
    auto filled = [&](size_t k) { return pixelIs(*g, int(spots[k].x), int(spots[k].y), text, 2); };
    auto isBare = [&](size_t k) { return pixelAt(*g, int(spots[k].x), int(spots[k].y)) == bare[k]; };
    EXPECT_TRUE(isBare(0)) << "the fourth hit";
    EXPECT_TRUE(filled(1)) << "the fifth hit, selected, in the middle row";
    EXPECT_TRUE(isBare(2)) << "the sixth hit";
    EXPECT_TRUE(isBare(3)) << "above the thumb";
    EXPECT_TRUE(filled(4)) << "the thumb starts at three sevenths";
    EXPECT_TRUE(filled(5)) << "the thumb ends at six sevenths";
    EXPECT_TRUE(isBare(6)) << "below the thumb";
}

// ---- mouse ----

TEST_F(DisplayTest, ButtonsAndClicksByMode) {
    open();
    g->Tick();
    g->MouseMove(kScreenRect.MW(), kScreenRect.MH());
    g->Tick();
    const IRECT search = display->buttonRects[0], save = display->buttonRects[1],
                map = display->buttonRects[2];
    ASSERT_FALSE(search.Empty());
    EXPECT_EQ(search, IRECT(675, 310, 735, 330));
    EXPECT_EQ(map, IRECT(803, 310, 863, 330));

    g->Click(kScreenRect.L + 10, kScreenRect.T + 10);
    EXPECT_EQ(actions, std::vector<int>{Display::openPresetMenu}) << "a click on the page opens the menu";
    EXPECT_EQ(display->actionCode, Display::openPresetMenu) << "reset on release";

    actions.clear();
    g->MouseMove(map.MW(), map.MH());
    g->Click(map.MW(), map.MH());
    EXPECT_EQ(actions, std::vector<int>{Display::loadPatchMap});
    EXPECT_EQ(display->mode, Display::patchMap);
    display->mode = Display::browse;
    g->Tick();

    actions.clear();
    g->MouseMove(search.MW(), search.MH());
    g->Click(search.MW(), search.MH());
    EXPECT_EQ(actions, std::vector<int>{Display::enteredSearch});
    EXPECT_EQ(display->mode, Display::search);
    g->Tick();

    // The search page has no buttons and nothing behind it: clicks there fire nothing.
    actions.clear();
    g->Click(save.MW(), save.MH());
    g->Click(map.MW(), map.MH());
    g->Click(kScreenRect.L + 30, kScreenRect.T + 40);
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(display->mode, Display::search);
    // Its close box returns to the menu without firing.
    ASSERT_FALSE(display->backBox.Empty());
    g->Click(display->backBox.MW(), display->backBox.MH());
    EXPECT_EQ(display->mode, Display::browse);
    EXPECT_TRUE(actions.empty());
}

TEST_F(DisplayTest, HiddenButtonsTakeNoClicks) {
    open();
    g->MouseMove(kScreenRect.MW(), kScreenRect.MH());
    g->Tick();
    const IRECT save = display->buttonRects[1];
    // The pointer leaves; the buttons go with the next frame but keep their rectangles.
    g->MouseMove(10, 10);
    g->Tick();
    EXPECT_EQ(display->buttonRects[1], save);
    EXPECT_FALSE(display->buttonsShown);
    // A press that arrives before the screen has drawn its buttons again.
    g->MouseDown(save.MW(), save.MH());
    g->MouseUp(save.MW(), save.MH());
    EXPECT_EQ(actions, std::vector<int>{Display::openPresetMenu});
}

} // namespace

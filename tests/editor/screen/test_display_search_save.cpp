/*
 * Tests the preset screen's search page, its save flow and its mouse buttons, using the
 * DisplayTest fixture. writePreset creates files in the presets folder, open builds the editor,
 * press sends a key and reports whether it was consumed, and actions collects each action code the
 * display fires. Search keys lower-case the query, refill hits in list order and move selectedHit,
 * which sets pendingSelection for loading. Saving goes through onAction, which opens the save
 * prompt; the tests then check the written file, the current preset name, the edit count and the
 * reread list.
 */
#include "DisplayFixture.h"
#include "FileUtils.h"

#include <filesystem>

namespace {

// Sends each character as a key press, mapping space to kVK_SPACE, and expects every key to be
// consumed.
class DisplaySearchTest : public DisplayTest {
protected:
    void type(const std::string& keys) {
        for (char c : keys) EXPECT_TRUE(press(c == ' ' ? int(kVK_SPACE) : int(c))) << c;
    }
};

// The Bass, Deep BASS and bassoon presets match through their names and Bass/Sub through its
// folder. Lead and Pad don't match, and the .txt file is not a preset.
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
    // The query is stored lower-case even though upper-case keys were typed.
    EXPECT_EQ(display->query, "bass");
    // In list order; the folder name 'Bass' matches too; the text file is no preset.
    EXPECT_EQ(display->hits,
              (std::vector<std::string>{"Bass/Sub", "Factory/Bass", "Factory/Deep BASS", "User/bassoon"}));
    EXPECT_EQ(display->selectedHit, -1);
    EXPECT_TRUE(display->pendingSelection.empty()) << "typing loads nothing";

    // With the trailing space the query becomes 'bass ', which no path contains.
    type(" ");
    EXPECT_TRUE(display->hits.empty()) << "'bass ' matches no preset";
    // Backspace restores 'bass' and its four hits.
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
    // The selection moves from -1 to 0. pendingSelection holds the path with its extension.
    EXPECT_EQ(display->selectedHit, 0);
    EXPECT_EQ(display->pendingSelection, "Bass 1.quillo");
    EXPECT_FALSE(display->pendingIsRandom);
    display->pendingSelection.clear();
    EXPECT_TRUE(press(kVK_UP));
    EXPECT_EQ(display->selectedHit, 0);
    EXPECT_TRUE(display->pendingSelection.empty()) << "up on the first hit loads nothing";
    // Three downs from 0 with three hits stop at index 2; the selection doesn't wrap.
    press(kVK_DOWN);
    press(kVK_DOWN);
    press(kVK_DOWN);
    EXPECT_EQ(display->selectedHit, 2);
    EXPECT_EQ(display->pendingSelection, "Bass 3.quillo");
    // Any edit drops the selection.
    type("S");
    // Typing makes the query 'bas' and resets selectedHit to -1.
    EXPECT_EQ(display->selectedHit, -1);
}

TEST_F(DisplaySearchTest, AResultAfterARandomNameIsAPreset) {
    writePreset("Pluck.quillo");
    open();
    // Up and then right on the browse page leaves a pending random name, per the assertion below.
    press(kVK_UP);
    press(kVK_RIGHT);
    ASSERT_TRUE(display->pendingIsRandom);
    display->mode = Display::search;
    type("PL");
    press(kVK_DOWN);
    // Choosing a search hit clears pendingIsRandom again.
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
    // The first two backspaces remove 'a' and 'p' and stay on the search page.
    EXPECT_TRUE(press(kVK_BACK));
    EXPECT_TRUE(press(kVK_BACK));
    EXPECT_EQ(display->mode, Display::search);
    EXPECT_TRUE(press(kVK_BACK)) << "backspace on an empty query";
    EXPECT_EQ(display->mode, Display::browse);

    display->mode = Display::search;
    // The query holds at most 32 characters.
    type(std::string(32, 'X'));
    // Not consumed, so the host can pass the key on. The forward delete key is not consumed
    // either.
    EXPECT_FALSE(press('Y')) << "a 33rd character is ignored and not consumed";
    EXPECT_EQ(display->query, std::string(32, 'x'));
    EXPECT_FALSE(press(kVK_DELETE));
}

// Seven hits with the fifth selected: three rows with the selection in the middle (hits four to
// six), and a thumb over three sevenths to six sevenths of the track.
TEST_F(DisplaySearchTest, ResultWindowAndScrollThumb) {
    // Lead does not contain 'pad', so there are exactly seven hits.
    for (int i = 1; i <= 7; ++i) writePreset("Pad " + std::to_string(i) + ".quillo");
    writePreset("Lead.quillo");
    open();
    display->mode = Display::search;
    g->Tick(1.0);
    // The bare pixels are read before typing, while the search page shows no results.
    const IRECT I = kScreenRect.GetPadded(-4.f);
    // Spots clear of text: the right end of each result row, and the thumb's column.
    const float rowX = I.R - 26 - 3, thumbX = I.L + 5;
    // Rows are 18 pixels tall and start 24 pixels below the inner top. The +9 samples the middle
    // of row j.
    auto rowY = [&](int j) { return I.T + 24 + 18 * j + 9; };
    // The track spans three rows, 54 pixels. The thumb runs from 54 * 3 / 7 ≈ 23.1 to 54 * 6 / 7 ≈
    // 46.3 pixels below its top. The spots lie 2 pixels outside and 1 pixel inside each end.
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
    // Five downs from -1 step through 0, 1, 2, 3, 4 and reach the fifth hit.
    for (int i = 0; i < 5; ++i) press(kVK_DOWN);
    ASSERT_EQ(display->hits.size(), 7u);
    ASSERT_EQ(display->selectedHit, 4);
    EXPECT_EQ(display->pendingSelection, "Pad 5.quillo");
    g->Tick(1.0);
    const IColor text(255, 0x24, 0x1b, 0x18);
    auto filled = [&](size_t k) { return pixelIs(*g, int(spots[k].x), int(spots[k].y), text, 2); };
    auto isBare = [&](size_t k) { return pixelAt(*g, int(spots[k].x), int(spots[k].y)) == bare[k]; };
    EXPECT_TRUE(isBare(0)) << "the fourth hit";
    // Only the selected row is painted in the text colour out to its right end.
    EXPECT_TRUE(filled(1)) << "the fifth hit, selected, in the middle row";
    EXPECT_TRUE(isBare(2)) << "the sixth hit";
    EXPECT_TRUE(isBare(3)) << "above the thumb";
    EXPECT_TRUE(filled(4)) << "the thumb starts at three sevenths";
    EXPECT_TRUE(filled(5)) << "the thumb ends at six sevenths";
    EXPECT_TRUE(isBare(6)) << "below the thumb";
}

// ---- saving ----

class DisplaySaveTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        // What the editor root does with the "save" request.
        onAction = [this](Display* d) {
            // Only the save action opens the prompt. Every action is still recorded in actions by
            // the fixture.
            if (d->actionCode == Display::savePreset) openSavePresetPrompt(*g, *plugin, *d);
        };
    }
    // Clicks the "save" button as a user would: pointer onto the screen, a frame, the click.
    void clickSave() {
        // The buttons are drawn only after the pointer is over the screen and a frame has passed.
        // HiddenButtonsTakeNoClicks shows that an earlier click lands on the page instead.
        g->MouseMove(kScreenRect.MW(), kScreenRect.MH());
        g->Tick();
        const IRECT save = display->buttonRects[1];
        ASSERT_FALSE(save.Empty());
        g->MouseMove(save.MW(), save.MH());
        g->Click(save.MW(), save.MH());
    }
    // Snapshot of every parameter value, used to compare two engines.
    std::vector<float> sound(const SynthEngine& e) const {
        std::vector<float> v;
        for (int i = 0; i < kParamCount; ++i) v.push_back(e.param(i)->getValue());
        return v;
    }
};

TEST_F(DisplaySaveTest, SaveWritesAPresetThatOpensToTheSameSound) {
    writePreset("Factory/Bass.quillo");
    open();
    g->Tick();
    plugin->engine.param(ParamIndex::Cutoff)->setNormalized(0.3125f);
    plugin->engine.param(ParamIndex::Op1Fm)->setNormalized(0.71f);
    // A nonzero edit count lets the test see it reset to 0 after saving.
    plugin->setEditCount(3);

    clickSave();
    EXPECT_EQ(actions, std::vector<int>{Display::savePreset});
    ASSERT_TRUE(g->IsSavePromptOpen());
    // New presets go to the User folder under presets.
    EXPECT_EQ(g->SavePromptFolder(), presets + "User/");
    ASSERT_TRUE(g->AnswerSavePrompt("Warm Pad"));
    EXPECT_FALSE(g->IsSavePromptOpen());

    const std::string path = presets + "User/Warm Pad.quillo";
    ASSERT_TRUE(fileExists(path));
    // The saved file becomes the current preset, and the edit count returns to 0.
    EXPECT_EQ(plugin->getCurrentPresetName(), "User/Warm Pad.quillo");
    EXPECT_EQ(plugin->getEditCount(), 0);
    // The list was read again and the cursor stands on the new file.
    ASSERT_NE(display->cursor, nullptr);
    // The list was reread, so the cursor can stand on the new file. presetList stores paths
    // without the extension.
    EXPECT_EQ(display->cursor->path(display->presetsNode), "User/Warm Pad.quillo");
    EXPECT_NE(std::find(display->presetList.begin(), display->presetList.end(), "User/Warm Pad"),
              display->presetList.end());

    // A fresh engine reading the file gets the same sound.
    SynthEngine scratch;
    ASSERT_TRUE(plugin->openPreset(path, &scratch, false));
    EXPECT_EQ(sound(scratch), sound(plugin->engine));
}

TEST_F(DisplaySaveTest, ARefusedNameAsksAgainAndWritesNothing) {
    open();
    g->Tick();
    clickSave();
    ASSERT_TRUE(g->IsSavePromptOpen());
    // A parent step, a subfolder and a leading dot are each refused with a message, and the prompt
    // stays open.
    for (const char* bad : {"../escape", "sub/name", ".hidden"}) {
        SCOPED_TRACE(bad);
        g->AnswerSavePrompt(bad);
        EXPECT_TRUE(g->IsSavePromptOpen()) << "the prompt asks again";
        EXPECT_FALSE(g->SavePromptMessage().empty());
    }
    // Nothing was written to the presets folder or to the data root.
    EXPECT_TRUE(listFiles(presets).empty());
    EXPECT_FALSE(std::filesystem::exists(data.root() + "escape.quillo"));
    EXPECT_EQ(plugin->getCurrentPresetName(), "");

    // A plain name then goes through, with the extension added once.
    g->AnswerSavePrompt("Keys.quillo");
    // The name already ends in the extension, so it is not added a second time.
    EXPECT_FALSE(g->IsSavePromptOpen());
    EXPECT_TRUE(fileExists(presets + "User/Keys.quillo"));
    EXPECT_FALSE(fileExists(presets + "User/Keys.quillo.quillo"));
}

TEST_F(DisplaySaveTest, ReplacingAFileAsksFirst) {
    writePreset("User/Mine.quillo", ParamIndex::Cutoff, 0.2f);
    // The raw bytes are kept so the file can be checked as untouched.
    const std::vector<char> before = readFile(presets + "User/Mine.quillo");
    open();
    g->Tick();
    plugin->engine.param(ParamIndex::Cutoff)->setNormalized(0.9f);
    clickSave();
    g->AnswerSavePrompt("Mine");
    ASSERT_TRUE(g->IsSavePromptOpen());
    EXPECT_TRUE(g->SavePromptAsksToReplace());
    // A name that exists switches the prompt to a replace question, and nothing is written until
    // it is answered.
    EXPECT_EQ(readFile(presets + "User/Mine.quillo"), before) << "nothing written before the answer";

    // Declining keeps the old file; confirming replaces it.
    g->PressKey(kVK_ESCAPE);
    // Escape declines the replacement, but the prompt stays open for another name.
    EXPECT_FALSE(g->SavePromptAsksToReplace());
    EXPECT_EQ(readFile(presets + "User/Mine.quillo"), before);
    g->AnswerSavePrompt("Mine");
    ASSERT_TRUE(g->SavePromptAsksToReplace());
    g->PressKey(kVK_RETURN);
    EXPECT_FALSE(g->IsSavePromptOpen());
    SynthEngine scratch;
    ASSERT_TRUE(plugin->openPreset(presets + "User/Mine.quillo", &scratch, false));
    // After confirming, the file holds the edited cutoff of 0.9.
    EXPECT_FLOAT_EQ(scratch.param(ParamIndex::Cutoff)->getNormalized(),
                    plugin->engine.param(ParamIndex::Cutoff)->getNormalized());
}

TEST_F(DisplaySaveTest, CancellingChangesNothing) {
    open();
    g->Tick();
    plugin->setEditCount(2);
    clickSave();
    // Escape on the name prompt closes it without creating the User folder.
    g->PressKey(kVK_ESCAPE);
    EXPECT_FALSE(g->IsSavePromptOpen());
    EXPECT_FALSE(std::filesystem::exists(presets + "User"));
    // The unsaved edit count is kept.
    EXPECT_EQ(plugin->getEditCount(), 2);
}

// ---- mouse ----

TEST_F(DisplayTest, ButtonsAndClicksByMode) {
    open();
    g->Tick();
    // Moving the pointer onto the screen and drawing a frame makes the buttons appear and fills
    // buttonRects.
    g->MouseMove(kScreenRect.MW(), kScreenRect.MH());
    g->Tick();
    const IRECT search = display->buttonRects[0], save = display->buttonRects[1],
                map = display->buttonRects[2];
    ASSERT_FALSE(search.Empty());
    // The three buttons are 60 by 20 pixels, with save between search and map.
    EXPECT_EQ(search, IRECT(675, 310, 735, 330));
    EXPECT_EQ(map, IRECT(803, 310, 863, 330));

    // A click away from the buttons fires openPresetMenu.
    g->Click(kScreenRect.L + 10, kScreenRect.T + 10);
    EXPECT_EQ(actions, std::vector<int>{Display::openPresetMenu}) << "a click on the page opens the menu";
    EXPECT_EQ(display->actionCode, Display::openPresetMenu) << "reset on release";

    actions.clear();
    g->MouseMove(map.MW(), map.MH());
    g->Click(map.MW(), map.MH());
    // The map button fires loadPatchMap and switches the page itself.
    EXPECT_EQ(actions, std::vector<int>{Display::loadPatchMap});
    EXPECT_EQ(display->mode, Display::patchMap);
    display->mode = Display::browse;
    g->Tick();

    actions.clear();
    g->MouseMove(search.MW(), search.MH());
    g->Click(search.MW(), search.MH());
    // The search button fires enteredSearch and opens the search page.
    EXPECT_EQ(actions, std::vector<int>{Display::enteredSearch});
    EXPECT_EQ(display->mode, Display::search);
    g->Tick();

    // The search page has no buttons and nothing behind it: clicks there fire nothing.
    actions.clear();
    // Hidden buttons keep their rectangles, but on the search page clicks on them fire nothing.
    g->Click(save.MW(), save.MH());
    g->Click(map.MW(), map.MH());
    g->Click(kScreenRect.L + 30, kScreenRect.T + 40);
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(display->mode, Display::search);
    // Its close box returns to the menu without firing.
    ASSERT_FALSE(display->backBox.Empty());
    // The backBox rectangle is valid only after the search page has been drawn by the earlier
    // tick.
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
    // This frame hides the buttons because the pointer is off the screen.
    g->Tick();
    EXPECT_EQ(display->buttonRects[1], save);
    EXPECT_FALSE(display->buttonsShown);
    // A press that arrives before the screen has drawn its buttons again.
    g->MouseDown(save.MW(), save.MH());
    g->MouseUp(save.MW(), save.MH());
    // With the buttons hidden, the click at the save button's spot opens the menu instead of
    // saving.
    EXPECT_EQ(actions, std::vector<int>{Display::openPresetMenu});
}

} // namespace

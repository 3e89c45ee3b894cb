/*
 * Exercises the screen's menu model without drawing it. This covers the Presets, Patch Map and
 * Random tree built from the preset folder, how keys move the cursor and what each step asks for,
 * the numbered random names and their seeds, and how a rescan or a preset from outside the folder
 * moves the cursor. The fixture's press sends a key down and up and reports whether the down was
 * taken, while cursorName and siblings read the cursor. Every action the screen fires is logged by
 * code in actions, next to the pending selection and mode the tests check.
 */
#include "DisplayFixture.h"
#include "RandomPatch.h"

#include <filesystem>

namespace {

TEST_F(DisplayTest, MenuTreeHoldsThePresetFolder) {
    writeStandardFolder();
    open();
    // Presets, Patch Map and Random, with the cursor starting on Presets.
    ASSERT_EQ(display->root.children.size(), 3u);
    EXPECT_EQ(display->presetsNode->name, "Presets");
    EXPECT_EQ(display->patchMapNode->name, "Patch Map");
    EXPECT_EQ(display->randomNode->name, "Random");
    EXPECT_EQ(display->patchMapNode->kind, Display::kPatchMapKind);
    EXPECT_EQ(display->cursor, display->presetsNode);
    // Random holds a single name until it is entered, when a fresh list of 25 replaces it.
    EXPECT_EQ(display->randomNode->children.size(), 1u) << "one name from the start";
    // Folders first, then files, names ignoring case.
    std::vector<std::string> top;
    for (const DirEntry& e : display->presetsNode->children) top.push_back(e.name);
    // Folders come before files whatever their letters, and the empty folder is listed. presetList
    // holds only the file paths, without the extension, sorted.
    EXPECT_EQ(top, (std::vector<std::string>{"Bass", "Empty", "Factory", "Init.quillo"}));
    EXPECT_EQ(display->presetList, (std::vector<std::string>{"Bass/Sub", "Factory/Bass", "Factory/Deep Bass",
                                                             "Factory/Lead", "Init"}));
}

TEST_F(DisplayTest, MissingPresetFolderGivesAnEmptyPresetsEntry) {
    std::filesystem::remove_all(presets);
    open();
    EXPECT_TRUE(display->presetsNode->children.empty());
    EXPECT_TRUE(display->presetList.empty());
    EXPECT_FALSE(press(kVK_RIGHT));
    EXPECT_EQ(display->cursor, display->presetsNode) << "entering an empty Presets does nothing";
    EXPECT_TRUE(display->pendingSelection.empty());
}

TEST_F(DisplayTest, MenuStepsWrapEnterAndLeave) {
    writeStandardFolder();
    open();
    // Top level: up from the first wraps to the last, down from the last to the first.
    press(kVK_UP);
    EXPECT_EQ(cursorName(), "Random");
    press(kVK_DOWN);
    EXPECT_EQ(cursorName(), "Presets");
    press(kVK_LEFT);
    EXPECT_EQ(cursorName(), "Presets") << "left at the top level keeps the cursor";

    press(kVK_RIGHT);
    EXPECT_EQ(cursorName(), "Bass");
    EXPECT_TRUE(display->pendingSelection.empty()) << "stepping onto a folder loads nothing";
    // Bass, Empty, Factory: two steps down reach Factory.
    press(kVK_DOWN);
    press(kVK_DOWN);
    EXPECT_EQ(cursorName(), "Factory");
    press(kVK_RETURN); // Enter enters like right
    EXPECT_EQ(cursorName(), "Bass.quillo");
    // A file under the cursor asks for a load by its path under the preset folder, extension kept.
    EXPECT_EQ(display->pendingSelection, "Factory/Bass.quillo");
    EXPECT_FALSE(display->pendingIsRandom);
    display->pendingSelection.clear();
    press(kVK_UP);
    EXPECT_EQ(cursorName(), "Lead.quillo") << "up on the first entry wraps to the last";
    EXPECT_EQ(display->pendingSelection, "Factory/Lead.quillo");
    press(kVK_LEFT);
    EXPECT_EQ(cursorName(), "Factory");
    press(kVK_LEFT);
    EXPECT_EQ(cursorName(), "Presets");
}

TEST_F(DisplayTest, PatchMapEntriesAreTheNonEmptySubFolders) {
    writeStandardFolder();
    open();
    press(kVK_DOWN);
    ASSERT_EQ(cursorName(), "Patch Map");
    // Entering Patch Map is taken, unlike the plain browse steps, which return false.
    EXPECT_TRUE(press(kVK_RIGHT));
    EXPECT_EQ(cursorName(), "All");
    EXPECT_EQ(siblings(), (std::vector<std::string>{"All", "Bass", "Factory"})) << "'Empty' has no files";
    for (const DirEntry& e : display->patchMapNode->children) EXPECT_EQ(e.kind, Display::kPatchMapKind);

    // Right on All selects the whole preset folder: an empty map folder, one loadPatchMapFolder
    // action and the map page.
    EXPECT_TRUE(press(kVK_RIGHT));
    EXPECT_EQ(display->mapFolder, "");
    EXPECT_EQ(actions, std::vector<int>{Display::loadPatchMapFolder});
    EXPECT_EQ(display->mode, Display::patchMap);

    // Back to the menu by hand, with the cursor still on All, so one step down reaches Bass.
    display->mode = Display::browse;
    press(kVK_DOWN);
    // The map folder comes relative with a trailing slash. The log keeps the earlier action, and 4
    // is the code loadPatchMapFolder fired there, so two loads are listed.
    EXPECT_TRUE(press(kVK_RETURN));
    EXPECT_EQ(display->mapFolder, "Bass/");
    EXPECT_EQ(actions, (std::vector<int>{4, 4}));
    EXPECT_EQ(display->mode, Display::patchMap);
}

TEST_F(DisplayTest, EnteringRandomDrawsTwentyFiveNumberedNames) {
    open();
    press(kVK_UP);
    ASSERT_EQ(cursorName(), "Random");
    press(kVK_RIGHT);
    // Entering regenerates the list, replacing the one name from the start with 25.
    ASSERT_EQ(display->randomNode->children.size(), 25u);
    const std::string first = display->randomNode->children[0].name;
    EXPECT_EQ(first.substr(0, 2), "1 ");
    // A random entry is selected by its label, not a path, and flagged by pendingIsRandom.
    EXPECT_EQ(display->pendingSelection, first);
    EXPECT_TRUE(display->pendingIsRandom);
    for (size_t i = 0; i < 25; ++i) {
        const DirEntry& e = display->randomNode->children[i];
        EXPECT_EQ(e.kind, Display::kRandomKind);
        // Each label starts with its 1-based place and a blank, so entry i reads i + 1 before the
        // first space.
        EXPECT_EQ(e.name.substr(0, e.name.find(' ')), std::to_string(i + 1));
    }
    press(kVK_DOWN);
    EXPECT_EQ(display->pendingSelection, display->randomNode->children[1].name);
    EXPECT_TRUE(display->pendingIsRandom);
}

TEST_F(DisplayTest, RandomNamesFollowOneGeneratorFromTheSeed) {
    open();
    // Three names from seed 1000. They match the second run in RandomNames.KnownSequences, so the
    // menu draws from the same generator and seeding.
    display->regenerateRandom(3, 1000);
    ASSERT_EQ(display->randomNode->children.size(), 3u);
    EXPECT_EQ(display->randomNode->children[0].name, "1 Qorergial Cings");
    EXPECT_EQ(display->randomNode->children[1].name, "2 Canaully Fong");
    EXPECT_EQ(display->randomNode->children[2].name, "3 Omergan Sings");
    for (const DirEntry& e : display->randomNode->children) EXPECT_EQ(e.parent, display->randomNode);
}

TEST(RandomNames, KnownSequences) {
    uint32_t s = 0;
    // One step from a zero state, pinned so that any change to the generator shows at once.
    EXPECT_EQ(lcgNext(s), 1013904223u);
    seedRandom(s, 0, 10);
    EXPECT_EQ(randomPatchName(&s), "Vixychist Zeel");
    EXPECT_EQ(randomPatchName(&s), "Rowohmly Gheem");
    EXPECT_EQ(randomPatchName(&s), "Qorergan Pamb");
    // Reseeding replaces the state: after three draws, seed 1000 still gives the same names a
    // fresh screen gets, so each run depends on the seed alone.
    seedRandom(s, 1000, 10);
    EXPECT_EQ(randomPatchName(&s), "Qorergial Cings");
    EXPECT_EQ(randomPatchName(&s), "Canaully Fong");
    EXPECT_EQ(randomPatchName(&s), "Omergan Sings");
    // Without a state a name is still produced.
    EXPECT_FALSE(randomPatchName(nullptr).empty());
}

TEST(RandomNames, LabelSeeds) {
    // A one-letter label seeds with its character code.
    EXPECT_EQ(randomNameSeed("A"), 65);
    EXPECT_EQ(randomNameSeed("AB"), 802491);
    EXPECT_NE(randomNameSeed("1 Canaully Fong"), randomNameSeed("1 Canaully Fonh"));
    // Bytes above 127 count as negative.
    EXPECT_EQ(randomNameSeed("\xff"), -1);
}

// One key against the screen in a given state: the steps of the key handler, first match wins.
struct KeyCase {
    const char* name;
    int mode;
    int vk;
    bool isUp;
    // What onKey returns for the press or release. Browse steps that move the cursor still return
    // false.
    bool consumed;
    int modeAfter;
    const char* cursorAfter; // "" when the case does not look at it
    int actionAfter;         // -99 when nothing fires
};

TEST_F(DisplayTest, KeyTable) {
    writeStandardFolder();
    // Every case starts on a freshly opened screen over the standard folder. Escape takes search,
    // map and plot pages to browse, and on the map page Enter fires 5, the full-size request.
    const KeyCase cases[] = {
        {"map: right pans", Display::patchMap, kVK_RIGHT, false, true, Display::patchMap, "Presets", -99},
        {"map: release of up stops", Display::patchMap, kVK_UP, true, true, Display::patchMap, "Presets",
         -99},
        {"map: Enter shows the map full size", Display::patchMap, kVK_RETURN, false, true, Display::patchMap,
         "Presets", 5},
        {"map: Enter released", Display::patchMap, kVK_RETURN, true, false, Display::patchMap, "Presets",
         -99},
        {"browse: release changes nothing", Display::browse, kVK_DOWN, true, false, Display::browse,
         "Presets", -99},
        {"browse: Escape", Display::browse, kVK_ESCAPE, false, true, Display::browse, "Presets", -99},
        {"search: Escape", Display::search, kVK_ESCAPE, false, true, Display::browse, "Presets", -99},
        {"map: Escape", Display::patchMap, kVK_ESCAPE, false, true, Display::browse, "Presets", -99},
        {"plot: Escape", Display::wavePlot, kVK_ESCAPE, false, true, Display::browse, "Presets", -99},
        {"knob info: arrows pass", Display::knobInfo, kVK_DOWN, false, false, Display::knobInfo, "Presets",
         -99},
        {"param info: arrows pass", Display::paramInfo, kVK_RIGHT, false, false, Display::paramInfo,
         "Presets", -99},
        {"scale info: not taken", Display::scaleInfo, kVK_DOWN, false, false, Display::scaleInfo, "Presets",
         -99},
        {"filter plot: not taken", Display::filterPlot, kVK_UP, false, false, Display::filterPlot, "Presets",
         -99},
        {"browse: down steps, not consumed", Display::browse, kVK_DOWN, false, false, Display::browse,
         "Patch Map", -99},
        {"browse: up wraps", Display::browse, kVK_UP, false, false, Display::browse, "Random", -99},
        {"browse: right enters", Display::browse, kVK_RIGHT, false, false, Display::browse, "Bass", -99},
        {"browse: Enter enters", Display::browse, kVK_RETURN, false, false, Display::browse, "Bass", -99},
        {"browse: left at top", Display::browse, kVK_LEFT, false, false, Display::browse, "Presets", -99},
        {"browse: other key", Display::browse, 'A', false, false, Display::browse, "Presets", -99},
        {"search: left leaves", Display::search, kVK_LEFT, false, true, Display::browse, "Presets", -99},
        {"search: letter typed", Display::search, 'B', false, true, Display::search, "Presets", -99},
        {"search: digit typed", Display::search, '7', false, true, Display::search, "Presets", -99},
        {"search: blank typed", Display::search, kVK_SPACE, false, true, Display::search, "Presets", -99},
        {"search: up with no hits", Display::search, kVK_UP, false, true, Display::search, "Presets", -99},
        {"search: Enter not taken", Display::search, kVK_RETURN, false, false, Display::search, "Presets",
         -99},
        {"search: right not taken", Display::search, kVK_RIGHT, false, false, Display::search, "Presets",
         -99},
        {"search: backspace on empty leaves", Display::search, kVK_BACK, false, true, Display::browse,
         "Presets", -99},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new editor and screen for each case, so no case inherits the cursor, search text or
        // held arrows of the one before.
        open();
        actions.clear();
        display->mode = c.mode;
        EXPECT_EQ(display->onKey(IKeyPress("", c.vk), c.isUp), c.consumed);
        EXPECT_EQ(display->mode, c.modeAfter);
        // An empty cursorAfter skips the cursor check.
        if (*c.cursorAfter) {
            EXPECT_EQ(cursorName(), c.cursorAfter);
        }
        // -99 means no action at all; otherwise exactly that one code must be logged.
        if (c.actionAfter == -99)
            EXPECT_TRUE(actions.empty());
        else
            EXPECT_EQ(actions, std::vector<int>{c.actionAfter});
    }
}

TEST_F(DisplayTest, MapArrowsPanWhileHeld) {
    open();
    display->mode = Display::patchMap;
    EXPECT_TRUE(display->onKey(IKeyPress("", kVK_RIGHT), false));
    // Each held arrow adds its unit step. y grows downward, so up is -1, and each release takes
    // only its own step back out.
    EXPECT_EQ(display->panVelocity, IVec2(1, 0));
    EXPECT_TRUE(display->onKey(IKeyPress("", kVK_UP), false));
    EXPECT_EQ(display->panVelocity, IVec2(1, -1));
    EXPECT_TRUE(display->onKey(IKeyPress("", kVK_RIGHT), true));
    EXPECT_EQ(display->panVelocity, IVec2(0, -1));
    EXPECT_TRUE(display->onKey(IKeyPress("", kVK_UP), true));
    EXPECT_EQ(display->panVelocity, IVec2(0, 0));
    EXPECT_TRUE(display->onKey(IKeyPress("", kVK_RETURN), false));
    EXPECT_EQ(display->panVelocity, IVec2(0, 0)) << "Enter does not pan";
    EXPECT_EQ(actions, std::vector<int>{Display::showMapFullSize});
}

TEST_F(DisplayTest, RescanFindsTheCursorAgainByItsPath) {
    writeStandardFolder();
    open();
    // The cursor starts on a file two levels down, so the rescan has to find both the folder and
    // the file again.
    display->showPreset("Factory/Lead.quillo", false, false);
    ASSERT_EQ(cursorName(), "Lead.quillo");
    writePreset("Factory/Arp.quillo");
    // The rescan rebuilds the tree, which leaves the old cursor pointer behind. The cursor is
    // looked up again by its path under Presets.
    display->reloadPresets();
    ASSERT_NE(display->cursor, nullptr);
    EXPECT_EQ(display->cursor->path(display->presetsNode), "Factory/Lead.quillo");
    EXPECT_EQ(display->cursor->parent->parent, display->presetsNode) << "links point into the new tree";
    EXPECT_EQ(siblings(),
              (std::vector<std::string>{"Arp.quillo", "Bass.quillo", "Deep Bass.quillo", "Lead.quillo"}));

    // The file goes: the cursor falls back to "Presets" and the keys keep working.
    std::filesystem::remove(presets + "Factory/Lead.quillo");
    // With the file gone the cursor returns to Presets, not to Factory, which still exists.
    display->reloadPresets();
    EXPECT_EQ(display->cursor, display->presetsNode);
    press(kVK_RIGHT);
    EXPECT_EQ(cursorName(), "Bass");

    // A cursor outside the preset tree stays where it is.
    display->cursor = display->randomNode;
    display->reloadPresets();
    EXPECT_EQ(display->cursor, display->randomNode);
}

// A preset the tree does not hold leaves no cursor: no key moves it and nothing loads, until a
// preset of the folder places it again.
TEST_F(DisplayTest, PresetFromOutsideThePresetFolderLeavesNoCursor) {
    writeStandardFolder();
    open();
    // A restored state may name a preset by its whole path, or one that is no longer there.
    for (const std::string& outside :
         {data.root() + "Data/init.quillo", std::string("Gone/Nothing.quillo")}) {
        SCOPED_TRACE(outside);
        display->showPreset("Factory/Lead.quillo", false, false);
        ASSERT_NE(display->cursor, nullptr);
        // Shown with the second argument true, the outside preset clears the cursor instead of
        // leaving it on Lead.
        display->showPreset(outside, true, false);
        EXPECT_EQ(display->cursor, nullptr);
        for (int vk : {kVK_DOWN, kVK_UP, kVK_RIGHT, kVK_RETURN, kVK_LEFT}) {
            // With no cursor every menu key is refused, and nothing moves, loads or changes page.
            EXPECT_FALSE(press(vk)) << vk;
            EXPECT_EQ(display->cursor, nullptr) << vk;
            EXPECT_EQ(display->mode, Display::browse) << vk;
        }
        EXPECT_TRUE(display->pendingSelection.empty());
        EXPECT_TRUE(actions.empty());
        display->reloadPresets();
        EXPECT_EQ(display->cursor, nullptr) << "a rescan places no cursor";
        display->showPreset("", false, false);
        EXPECT_EQ(display->cursor, nullptr) << "an empty path leaves it";
    }
    display->showPreset("Bass/Sub.quillo", false, false);
    ASSERT_NE(display->cursor, nullptr);
    EXPECT_EQ(display->cursor->path(display->presetsNode), "Bass/Sub.quillo");
    // The same preset with the third argument true puts the cursor on Presets itself rather than
    // on the file.
    display->showPreset("Bass/Sub.quillo", false, true);
    EXPECT_EQ(display->cursor, display->presetsNode);
}

} // namespace

#include "DirDropDown.h"
#include "FileUtils.h"
#include "TempFolder.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

const Texts kPresetCommands{"Save Preset", "Show Folder", "Reset All Controls", "Save as Default"};
const Texts kSettingsEntries{"Open Manual",   "Show Product Info", "Show Theme Folder",
                             "All Notes Off", "Resize UI|100",     "Resize UI|125",
                             "Resize UI|150", "Resize UI|175",     "Resize UI|200"};

struct Choice {
    std::string file, text;
    int extra;
};

class DirDropDownTest : public ::testing::Test {
protected:
    explicit DirDropDownTest(float scale = 1.f) : bench(scale) {}

    DirDropDown* make(const std::string& folder, const std::string& ext, const Texts& extras,
                      const IRECT& r = IRECT(100, 40, 180, 60)) {
        auto* dd = bench.attach(new DirDropDown(r, "dd", [this](IControl* c) {
            auto* d = static_cast<DirDropDown*>(c);
            choices.push_back({d->selectedFile, d->chosenText, d->chosenExtraIndex()});
        }));
        dd->setFolder(folder, ext);
        dd->extraItems = extras;
        return dd;
    }
    IGraphicsOffscreen& g() { return *bench.g; }

    // The presets folder of a user: presets, a file of another kind, a subfolder with a preset
    // and one without.
    void fillPresets() {
        tmp.makeFile("Init.quillo");
        tmp.makeFile("b.quillo");
        tmp.makeFile("notes.txt");
        tmp.makeFile("User/Mine.quillo");
        tmp.makeFolder("Empty");
    }

    TempFolder tmp;
    WidgetBench bench;
    std::vector<Choice> choices;
};

TEST_F(DirDropDownTest, PresetFolderOpensWithCommandsSeparatorFoldersThenFiles) {
    fillPresets();
    DirDropDown* dd = make(tmp.path(), ".quillo", kPresetCommands);
    g().Click(120, 50);
    ASSERT_TRUE(g().IsPopupMenuOpen());
    EXPECT_EQ(g().PopupItemTexts(), (Texts{"Save Preset", "Show Folder", "Reset All Controls",
                                           "Save as Default", "", "User", "b", "Init"}));
    EXPECT_EQ(dd->files, (Texts{"User/Mine", "b", "Init"}));

    ASSERT_TRUE(g().ChoosePopupItem("User/Mine"));
    EXPECT_FALSE(g().IsPopupMenuOpen());
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].file, "User/Mine.quillo");
    EXPECT_EQ(choices[0].text, "Mine");
    EXPECT_EQ(choices[0].extra, -1);
    // The choice names a real file below the folder.
    EXPECT_TRUE(fileExists(dd->folder + dd->selectedFile));
}

TEST_F(DirDropDownTest, FixedEntryGivesItsTextAndNoFile) {
    fillPresets();
    DirDropDown* dd = make(tmp.path(), ".quillo", kPresetCommands);
    dd->openMenu(); // the hidden preset menu is opened from code
    ASSERT_TRUE(g().ChoosePopupItem("Show Folder"));
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].text, "Show Folder");
    EXPECT_EQ(choices[0].file, "");
    EXPECT_EQ(choices[0].extra, 1);
}

// A file named like a command stays a file: told apart by its tag, whatever its text.
TEST_F(DirDropDownTest, FileNamedLikeACommandIsAFile) {
    tmp.makeFile("Save as Default.quillo");
    tmp.makeFile("My Warm Pad.quillo");
    DirDropDown* dd = make(tmp.path(), ".quillo", kPresetCommands);
    dd->openMenu();
    const Texts items = g().PopupItemTexts();
    ASSERT_EQ(items, (Texts{"Save Preset", "Show Folder", "Reset All Controls", "Save as Default", "",
                            "My Warm Pad", "Save as Default"}));
    // With the keyboard: Home, then down to the last item (the separator is skipped).
    g().PressKey(kVK_HOME);
    for (int i = 0; i < 5; ++i) g().PressKey(kVK_DOWN);
    g().PressKey(kVK_RETURN);
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].file, "Save as Default.quillo");
    EXPECT_EQ(choices[0].text, "Save as Default");
    EXPECT_EQ(choices[0].extra, -1);

    // The command of the same text is the fixed entry.
    dd->openMenu();
    ASSERT_TRUE(g().ChoosePopupItem("Save as Default"));
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[1].file, "");
    EXPECT_EQ(choices[1].extra, 3);

    // A name with spaces comes back whole.
    dd->openMenu();
    ASSERT_TRUE(g().ChoosePopupItem("My Warm Pad"));
    EXPECT_EQ(choices.back().file, "My Warm Pad.quillo");
}

TEST_F(DirDropDownTest, SettingsMenuGroupsSizesAndFiltersThemes) {
    // The data root: only .txt files whose relative path holds "Theme/" are listed.
    tmp.makeFile("Theme/Default.txt");
    tmp.makeFile("Theme/Open Manual.txt");
    tmp.makeFile("Theme/Resize UI|0.txt"); // a bar is legal in a file name here
    tmp.makeFile("Theme/dark.TXT");
    tmp.makeFile("Presets/readme.txt");
    tmp.makeFile("Data/x.bin");
    tmp.makeFile("top.txt");
    DirDropDown* dd = make(tmp.path(), ".txt", {});
    dd->nameFilter = "Theme/";
    int opened = 0;
    dd->onOpen = [&](DirDropDown* d) {
        ++opened;
        d->extraItems = kSettingsEntries; // refilled at every click, before the menu is built
    };
    g().Click(120, 50);
    EXPECT_EQ(opened, 1);
    ASSERT_TRUE(g().IsPopupMenuOpen());
    // The separator goes to the position of the nine entries, which in this short menu is the end.
    EXPECT_EQ(g().PopupItemTexts(), (Texts{"Open Manual", "Show Product Info", "Show Theme Folder",
                                           "All Notes Off", "Theme", "Resize UI", ""}));
    EXPECT_EQ(dd->files, (Texts{"Theme/Default", "Theme/Open Manual", "Theme/Resize UI|0"}));

    ASSERT_TRUE(g().ChoosePopupItem("Resize UI/125"));
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].text, "Resize UI|125");
    EXPECT_EQ(choices[0].file, "");
    EXPECT_EQ(choices[0].extra, 5);

    // Theme files named like commands are files.
    for (const std::string& name : std::vector<std::string>{"Open Manual", "Resize UI|0"}) {
        g().Click(120, 50);
        ASSERT_TRUE(g().ChoosePopupItem(std::vector<std::string>{"Theme", name}));
        EXPECT_EQ(choices.back().file, "Theme/" + name + ".txt");
        EXPECT_EQ(choices.back().text, name);
        EXPECT_EQ(choices.back().extra, -1);
    }
    EXPECT_EQ(opened, 3);
}

// The separator stands at the position equal to the number of fixed entries, grouped ones
// included, or at the end of a shorter menu.
TEST_F(DirDropDownTest, SeparatorAtTheNumberOfFixedEntries) {
    for (const char* file : {"a.quillo", "b.quillo", "c.quillo", "d.quillo"}) tmp.makeFile(file);
    const struct {
        Texts extras, shown;
    } cases[] = {
        {{"One", "Two"}, {"One", "Two", "", "a", "b", "c", "d"}},
        {{"One", "G|x", "G|y"}, {"One", "a", "b", "", "c", "d", "G"}},
        {{"One", "G|1", "G|2", "G|3", "G|4", "G|5", "G|6"}, {"One", "a", "b", "c", "d", "G", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extras.size());
        DirDropDown* dd = make(tmp.path(), ".quillo", c.extras);
        dd->openMenu();
        EXPECT_EQ(g().PopupItemTexts(), c.shown);
        g().PressKey(kVK_ESCAPE);
    }
}

TEST_F(DirDropDownTest, GroupedEntriesAreSortedIgnoringCase) {
    DirDropDown* dd = make("", ".quillo", {"b", "G|beta", "G|Alpha", "a", "G|alpha"});
    dd->openMenu();
    EXPECT_EQ(g().PopupItemTexts(0), (Texts{"b", "a", "G"}));
    IPopupMenu* group = dd->menu.GetItem(2)->GetSubmenu();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->NItems(), 3);
    // Entries are visited from the last, and an equal text goes before the one it equals.
    EXPECT_EQ(group->GetItem(0)->GetText(), "Alpha");
    EXPECT_EQ(group->GetItem(1)->GetText(), "alpha");
    EXPECT_EQ(group->GetItem(2)->GetText(), "beta");
    ASSERT_TRUE(g().ChoosePopupItem("G/alpha"));
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].extra, 4);
    EXPECT_EQ(choices[0].text, "G|alpha");
}

TEST_F(DirDropDownTest, MissingOrEmptyFolderListsNothingAndAddsNoSeparator) {
    tmp.makeFolder("Empty/Deeper");
    for (const std::string& folder : {tmp / "does-not-exist/", tmp / "Empty/", std::string()}) {
        SCOPED_TRACE(folder);
        DirDropDown* dd = make(folder, ".quillo", kPresetCommands);
        dd->openMenu();
        EXPECT_EQ(g().PopupItemTexts(), kPresetCommands);
        EXPECT_TRUE(dd->files.empty());
        g().PressKey(kVK_ESCAPE);
    }
    // Without extra entries the menu is empty and a dismissal reports nothing.
    DirDropDown* dd = make(tmp / "does-not-exist/", ".quillo", {});
    dd->openMenu();
    EXPECT_TRUE(g().PopupItemTexts().empty());
    g().PressKey(kVK_ESCAPE);
    EXPECT_FALSE(g().IsPopupMenuOpen());
    EXPECT_TRUE(choices.empty());
}

TEST_F(DirDropDownTest, NestedFoldersAndFileKinds) {
    tmp.makeFile("Factory/Bass/Deep.quillo");
    tmp.makeFile("Factory/Bass/sub bass.quillo");
    tmp.makeFile("Factory/Keys/readme.txt"); // no preset: the folder vanishes
    tmp.makeFile("Factory/Keys/Empty Deeper/.keep");
    tmp.makeFile("Factory/lead.quillo");
    tmp.makeFile(".hidden.quillo");
    tmp.makeFile(".Hidden/Secret.quillo");
    tmp.makeFile("Upper.QUILLO");
    tmp.makeFile("old.quillo.bak");
    tmp.makeFile("Pad.mk2.quillo");
    DirDropDown* dd = make(tmp.path(), ".quillo", {});
    dd->openMenu();
    EXPECT_EQ(g().PopupItemTexts(0), (Texts{"Factory", "Pad.mk2"}));
    EXPECT_EQ(dd->files, (Texts{"Factory/Bass/Deep", "Factory/Bass/sub bass", "Factory/lead", "Pad.mk2"}));
    IPopupMenu* factory = dd->menu.GetItem(0)->GetSubmenu();
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->NItems(), 2);
    EXPECT_EQ(factory->GetItem(0)->GetText(), "Bass");
    EXPECT_EQ(factory->GetItem(1)->GetText(), "lead");
    // Tags are positions in files.
    EXPECT_EQ(factory->GetItem(1)->GetTag(), 2);
    ASSERT_TRUE(g().ChoosePopupItem("Factory/Bass/sub bass"));
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].file, "Factory/Bass/sub bass.quillo");
    EXPECT_EQ(choices[0].text, "sub bass");
    IPopupMenu scratch;
    EXPECT_EQ(dd->scanFolder(scratch, "Factory/"), 3) << "counts the files of subfolders";
}

TEST_F(DirDropDownTest, DismissalKeepsTheLastChoice) {
    fillPresets();
    DirDropDown* dd = make(tmp.path(), ".quillo", kPresetCommands);
    dd->openMenu();
    ASSERT_TRUE(g().ChoosePopupItem("b"));
    dd->openMenu();
    g().Click(800, 400); // outside the menu
    EXPECT_FALSE(g().IsPopupMenuOpen());
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(dd->selectedFile, "b.quillo");
    EXPECT_EQ(dd->chosenText, "b");
}

TEST_F(DirDropDownTest, QuickSecondClickOpensTheMenuAgain) {
    fillPresets();
    int opened = 0;
    DirDropDown* dd = make(tmp.path(), ".quillo", kPresetCommands);
    dd->onOpen = [&](DirDropDown*) { ++opened; };
    g().Click(120, 50);
    g().PressKey(kVK_ESCAPE);
    g().Click(120, 50); // at the same moment: would be a double click
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(g().IsPopupMenuOpen());
}

// The menu opens under the control and is moved up when it would leave the window.
class DirDropDownPlacement : public ::testing::TestWithParam<float> {};

TEST_P(DirDropDownPlacement, MenuFitsInsideTheWindow) {
    const float scale = GetParam();
    TempFolder tmp;
    for (int i = 0; i < 30; ++i) tmp.makeFile(std::to_string(10 + i).append(".quillo"));
    tmp.makeFile("few/a b.quillo");
    WidgetBench bench(scale);
    auto* dd = bench.attach(new DirDropDown(IRECT(300, 180, 400, 200), "dd"));
    dd->setFolder(tmp.path(), ".quillo");
    dd->openMenu();
    ASSERT_EQ(dd->menu.NItems(), 31);
    // Taller than the window: from the top, scrolling.
    EXPECT_FLOAT_EQ(bench.g->PopupMenuBounds().T, 0.f);
    EXPECT_FLOAT_EQ(bench.g->PopupMenuBounds().L, 300.f);
    EXPECT_LE(bench.g->PopupMenuBounds().B, 480.f);
    bench.g->Tick();
    bench.png("dir_drop_down_long");
    // The last file, scrolled into view with the keyboard, is chosen by its tag.
    bench.g->PressKey(kVK_END);
    bench.g->PressKey(kVK_RETURN);
    EXPECT_EQ(dd->selectedFile, "39.quillo");
    EXPECT_EQ(dd->chosenText, "39");
    dd->openMenu();
    bench.g->Wheel(320, 100, -1.f); // scrolls down: the first items leave the view
    bench.g->Tick();
    bench.png("dir_drop_down_scrolled");
    bench.g->PressKey(kVK_ESCAPE);

    // A short menu opens right under the control.
    dd->setFolder(tmp / "few/", ".quillo");
    dd->openMenu();
    EXPECT_FLOAT_EQ(bench.g->PopupMenuBounds().T, 200.f);
    // The menu is drawn: its panel under the control differs from the black editor.
    bench.g->Tick();
    EXPECT_GT(brightness(bench.at(310, 205)), 60);
    bench.png("dir_drop_down_short");

    // A control near the bottom: the menu is lifted so that its last item stays visible.
    auto* low = bench.attach(new DirDropDown(IRECT(300, 460, 400, 478), "dd"));
    low->setFolder(tmp.path(), ".quillo");
    low->extraItems = {"One", "Two", "Three"};
    low->setFolder(tmp / "few/", ".quillo");
    low->openMenu();
    EXPECT_LT(bench.g->PopupMenuBounds().T, 460.f);
    EXPECT_LE(bench.g->PopupMenuBounds().B, 480.f);
}

INSTANTIATE_TEST_SUITE_P(Scales, DirDropDownPlacement, ::testing::Values(1.f, 2.f));

} // namespace

/*
 * Drives the offscreen context's popup menus, text entry, message box and save prompt through
 * simulated clicks, keys, ticks and wheel moves, and checks what controls and callbacks receive.
 * DialogFixture gives each test a 300 x 200 editor with a font loaded, a MenuButton covering it,
 * and a key handler that logs every key reaching it. Tests expect that log to stay empty while a
 * dialog is open, which shows the dialog took the keys. SavePromptFixture adds a private folder
 * holding a taken name and an existing file for the save prompt.
 */
#include "GraphicsTestUtil.h"
#include "Resources.h"
#include "TempFolder.h"
#include <filesystem>
#include <fstream>

namespace {

// A control that opens its menu or entry when pressed and records what comes back.
class MenuButton : public IControl {
public:
    MenuButton(const IRECT& r) : IControl(r) {}
    void Draw(IGraphics&) override {}
    // Each press is counted. With a menu set, it opens at a zero-size rectangle at the click, so
    // the menu's top-left corner is the click point.
    void OnMouseDown(float x, float y, const IMouseMod&) override {
        ++presses;
        if (menu) GetUI()->CreatePopupMenu(*this, *menu, IRECT(x, y, x, y));
    }
    // Logs the menu that was reported; a dismissal reports null.
    void OnPopupMenuSelection(IPopupMenu* m, int) override { selections.push_back(m); }
    // Logs the text and the value index, for example 1.92@3.
    void OnTextEntryCompletion(const char* str, int valIdx) override {
        entries.push_back(std::string(str) + "@" + std::to_string(valIdx));
    }
    IPopupMenu* menu = nullptr;
    int presses = 0;
    std::vector<IPopupMenu*> selections;
    std::vector<std::string> entries;
};

std::vector<std::string> texts(const IPopupMenu& m) {
    std::vector<std::string> t;
    for (int i = 0; i < m.NItems(); ++i) t.push_back(m.GetItem(i)->GetText());
    return t;
}

using Strings = std::vector<std::string>;

struct DialogFixture : ::testing::Test {
    RecordingDelegate dlg;
    IGraphicsOffscreen g{dlg, 300, 200};
    MenuButton* button = nullptr;
    Strings keys;
    void SetUp() override {
        // The ASSERT ends SetUp early if the font resource is missing.
        const ResourceEntry* f = findResource("Jost-Regular.ttf");
        ASSERT_NE(f, nullptr);
        g.LoadFont("mainFont", f->data, f->size);
        button = static_cast<MenuButton*>(g.AttachControl(new MenuButton(IRECT(0, 0, 300, 200))));
        // Logs the key code with d for down or u for up, so Return is logged as 13d and then 13u.
        g.SetKeyHandlerFunc([this](const IKeyPress& k, bool up) {
            keys.push_back(std::to_string(k.VK) + (up ? "u" : "d"));
            return false;
        });
    }
};

} // namespace

// Index -2 inserts in sorted order, ignoring case, before an item that compares equal. An index
// past the end appends, and any other negative index inserts at the front.
TEST(GraphicsPopupMenu, InsertionAtIndexSortedAndClamped) {
    IPopupMenu m;
    m.AddItem("b");
    m.AddItem("D", -2);
    m.AddItem("a", -2);
    m.AddItem("c", -2);
    m.AddItem("C", -2); // an equal text goes before its equal
    EXPECT_EQ(texts(m), (Strings{"a", "b", "C", "c", "D"}));
    m.AddItem("first", 0);
    m.AddItem("last", 99);
    m.AddItem("neg", -7);
    EXPECT_EQ(texts(m), (Strings{"neg", "first", "a", "b", "C", "c", "D", "last"}));
    m.AddSeparator(2);
    EXPECT_TRUE(m.GetItem(2)->GetIsSeparator());
    EXPECT_EQ(m.NItems(), 9);
}

// A submenu added to a menu that has a function receives that function. RemoveEmptySubmenus drops
// the item whose submenu has no items, and Clear drops the items and the chosen index but keeps
// the function.
TEST(GraphicsPopupMenu, SubmenusInheritTheFunctionAndEmptyOnesGo) {
    IPopupMenu m;
    int calls = 0;
    m.SetFunction([&](IPopupMenu*) { ++calls; });
    auto* full = new IPopupMenu();
    full->AddItem("x");
    m.AddItem("Full", full, -2);
    m.AddItem("Empty", new IPopupMenu(), -2);
    m.AddItem("file");
    EXPECT_TRUE(full->GetFunction());
    m.RemoveEmptySubmenus();
    EXPECT_EQ(texts(m), (Strings{"Full", "file"}));
    m.SetChosenItemIdx(1);
    m.Clear();
    EXPECT_EQ(m.NItems(), 0);
    EXPECT_EQ(m.GetChosenItem(), nullptr);
    m.ExecFunction();
    EXPECT_EQ(calls, 1); // the function survives a clear
}

// The preset menu's shape: fixed entries, a separator, a folder submenu, then files.
static void buildPresetMenu(IPopupMenu& m, std::vector<IPopupMenu*>& calledWith) {
    m.SetFunction([&calledWith](IPopupMenu* which) { calledWith.push_back(which); });
    auto* user = new IPopupMenu();
    m.AddItem(new IPopupMenu::Item("User", user), -2);
    user->AddItem(new IPopupMenu::Item("Mine", 0, 2));
    m.AddItem(new IPopupMenu::Item("b", 0, 0));
    m.AddItem(new IPopupMenu::Item("Init", 0, 1));
    const char* extras[] = {"Save Preset", "Show Folder", "Reset All Controls", "Save as Default"};
    // Inserting at 0 from the last extra down leaves the extras in array order at the front, each
    // tagged 1000000 plus its index; the separator then goes at 4, just after them.
    for (int i = 3; i >= 0; --i) m.AddItem(new IPopupMenu::Item(extras[i], 0, 1000000 + i), 0);
    m.AddSeparator(4);
}

TEST_F(DialogFixture, MenuOpensFromAControlAndAPathChoosesInASubmenu) {
    IPopupMenu menu;
    std::vector<IPopupMenu*> calledWith;
    buildPresetMenu(menu, calledWith);
    button->menu = &menu;
    g.Click(20, 30);
    ASSERT_TRUE(g.IsPopupMenuOpen());
    EXPECT_EQ(g.PopupItemTexts(), (Strings{"Save Preset", "Show Folder", "Reset All Controls",
                                           "Save as Default", "", "User", "b", "Init"}));
    EXPECT_EQ(g.PopupMenuBounds().L, 20.f);
    EXPECT_EQ(g.PopupMenuBounds().T, 30.f);
    g.Tick();
    // A path names a submenu item through its parent. The function gets the submenu, which holds
    // the choice, while the top menu keeps none.
    EXPECT_TRUE(g.ChoosePopupItem("User/Mine"));
    EXPECT_FALSE(g.IsPopupMenuOpen());
    IPopupMenu* user = menu.GetItem(5)->GetSubmenu();
    ASSERT_EQ(calledWith, (std::vector<IPopupMenu*>{user}));
    EXPECT_EQ(user->GetChosenItem()->GetText(), "Mine");
    EXPECT_EQ(user->GetChosenItem()->GetTag(), 2);
    EXPECT_EQ(menu.GetChosenItem(), nullptr);
    EXPECT_EQ(button->selections, (std::vector<IPopupMenu*>{user}));
    // A path to a submenu itself, or to nothing, chooses nothing.
    g.AdvanceTime(1);
    g.Click(20, 30);
    EXPECT_FALSE(g.ChoosePopupItem("User"));
    EXPECT_FALSE(g.ChoosePopupItem("Nope"));
    EXPECT_TRUE(g.IsPopupMenuOpen());
}

TEST_F(DialogFixture, KeyboardMovesOverSeparatorsIntoSubmenusAndDismisses) {
    IPopupMenu menu;
    std::vector<IPopupMenu*> calledWith;
    buildPresetMenu(menu, calledWith);
    button->menu = &menu;
    g.Click(10, 10);
    // Trace over the rows Save Preset, Show Folder, Reset All Controls, Save as Default,
    // separator, User, b, Init. Up from no selection wraps to Init, then moves to b, to User, and
    // over the separator to Save as Default. Down goes back over it to User, Right opens its
    // submenu, and Return chooses Mine.
    g.PressKey(kVK_UP); // wraps to the last item
    g.PressKey(kVK_UP);
    g.PressKey(kVK_UP);
    g.PressKey(kVK_UP); // over the separator onto "Save as Default"
    g.PressKey(kVK_DOWN);
    g.PressKey(kVK_RIGHT);
    g.PressKey(kVK_RETURN);
    ASSERT_EQ(calledWith.size(), 1u);
    EXPECT_EQ(calledWith[0]->GetChosenItem()->GetText(), "Mine");
    EXPECT_TRUE(keys.empty()); // the key handler saw none of it

    g.AdvanceTime(1);
    g.Click(10, 10);
    // With nothing selected, the first Down lands on Save Preset and the second on Show Folder.
    g.PressKey(kVK_DOWN);
    g.PressKey(kVK_DOWN);
    g.PressKey(kVK_RETURN);
    EXPECT_EQ(menu.GetChosenItem()->GetText(), "Show Folder");

    g.AdvanceTime(1);
    g.Click(10, 10);
    g.PressKey('U', "u"); // a letter jumps to the item starting with it
    g.PressKey(kVK_RETURN);
    g.PressKey(kVK_LEFT); // back out of the submenu
    EXPECT_EQ(g.PopupItemTexts(1), Strings{});
    // Escape dismisses the whole menu; the function still runs, so calledWith grows to 2, and the
    // control is sent null.
    g.PressKey(kVK_ESCAPE);
    EXPECT_FALSE(g.IsPopupMenuOpen());
    EXPECT_EQ(menu.GetChosenItem(), nullptr); // a dismissal leaves no choice
    EXPECT_EQ(calledWith.size(), 2u);
    EXPECT_EQ(button->selections.back(), nullptr);
    EXPECT_TRUE(keys.empty());
}

TEST_F(DialogFixture, MouseHoverOpensSubmenusClickChoosesAndClickOutsideDismisses) {
    IPopupMenu menu;
    std::vector<IPopupMenu*> calledWith;
    buildPresetMenu(menu, calledWith);
    button->menu = &menu;
    g.Click(10, 10);
    // Rows: 4 entries of 22, a separator of 8, then "User" from y 10 + 2 + 96.
    g.MouseMove(30, 10 + 2 + 96 + 11);
    ASSERT_EQ(g.PopupItemTexts(1), Strings{"Mine"});
    const IRECT sub = g.PopupMenuBounds(1);
    // The submenu sits to the right, overlapping its parent by at most 3 pixels.
    EXPECT_GE(sub.L, g.PopupMenuBounds(0).R - 3);
    g.Tick();
    // Submenu rows share the 2-pixel top inset and the 22-pixel height, so this click hits the
    // middle of Mine.
    g.Click(sub.MW(), sub.T + 2 + 11);
    ASSERT_EQ(calledWith.size(), 1u);
    EXPECT_EQ(calledWith[0]->GetChosenItem()->GetText(), "Mine");
    const int presses = button->presses;

    g.AdvanceTime(1);
    g.Click(10, 10);
    g.AdvanceTime(1);
    g.Click(290, 190); // outside the menu: dismissed, and the control under it gets nothing
    EXPECT_FALSE(g.IsPopupMenuOpen());
    EXPECT_EQ(button->presses, presses + 1);
    EXPECT_EQ(calledWith.size(), 1u);
    EXPECT_EQ(button->selections.back(), nullptr);
}

TEST_F(DialogFixture, LongMenusFitTheEditorAndScroll) {
    IPopupMenu menu;
    for (int i = 0; i < 40; ++i) menu.AddItem(("item " + std::to_string(i)).c_str());
    button->menu = &menu;
    // Forty rows of 22 need 880 pixels, so the menu takes the editor's full height and is kept
    // within the right edge.
    g.Click(280, 100); // near the right edge
    const IRECT r = g.PopupMenuBounds();
    EXPECT_EQ(r.T, 0.f);
    EXPECT_EQ(r.B, 200.f);
    EXPECT_LE(r.R, 300.f);
    g.Tick();
    g.PressKey(kVK_END);
    g.PressKey(kVK_RETURN);
    EXPECT_EQ(menu.GetChosenItem()->GetText(), "item 39");

    g.AdvanceTime(1);
    g.Click(10, 10);
    const IRECT m = g.PopupMenuBounds();
    // Scrolling three rows down leaves item 3 as the first row under the top scroll arrow.
    g.Wheel(m.MW(), m.MH(), -1);    // three rows down
    g.Click(m.MW(), m.T + 14 + 11); // below the 14-pixel scroll arrow
    EXPECT_EQ(menu.GetChosenItem()->GetText(), "item 3");
}

// Opening at x 200 leaves no room on the right for the wide submenu, so it opens to the left of
// its parent, never past the editor's left edge.
TEST_F(DialogFixture, SubmenuOpensToTheLeftWithoutRoomOnTheRight) {
    IPopupMenu menu;
    auto* sub = new IPopupMenu();
    sub->AddItem("a rather long submenu entry");
    menu.AddItem("Resize UI", sub);
    button->menu = &menu;
    g.Click(200, 10);
    g.PressKey(kVK_DOWN);
    g.PressKey(kVK_RIGHT);
    EXPECT_LT(g.PopupMenuBounds(1).L, g.PopupMenuBounds(0).L);
    EXPECT_GE(g.PopupMenuBounds(1).L, 0.f);
}

TEST_F(DialogFixture, TextEntryTakesKeysCommitsWithEnterAndCancelsWithEscape) {
    const IText style(14, COLOR_BLACK, "mainFont", EAlign::Near);
    g.CreateTextEntry(*button, style, IRECT(100, 90, 200, 110), "0.50", 3);
    EXPECT_EQ(g.TextEntryText(), "0.50");
    g.Tick();
    // Trace: typing gives 1.25, Back deletes the 5, Left moves the caret before the 2, and 9 goes
    // in there, giving 1.92.
    g.TypeText("1.25"); // the initial text is selected, so typing replaces it
    g.PressKey(kVK_BACK);
    g.PressKey(kVK_LEFT);
    g.TypeText("9");
    EXPECT_EQ(g.TextEntryText(), "1.92");
    g.Tick();
    // Return closes the entry and hands the text and value index 3 to the control.
    g.PressKey(kVK_RETURN);
    EXPECT_FALSE(g.IsTextEntryOpen());
    EXPECT_EQ(button->entries, Strings{"1.92@3"});
    EXPECT_TRUE(keys.empty());

    g.CreateTextEntry(*button, style, IRECT(100, 90, 200, 110), "x", -1);
    g.TypeText("abc");
    // Escape closes the entry without calling the control.
    g.PressKey(kVK_ESCAPE);
    EXPECT_FALSE(g.IsTextEntryOpen());
    EXPECT_EQ(button->entries.size(), 1u);
    EXPECT_TRUE(keys.empty());
    // Once closed, keys reach the handler again; a key held while an entry opens is still released.
    g.PressKey(kVK_RETURN);
    EXPECT_EQ(keys, (Strings{"13d", "13u"}));
    // The Left key goes down before the entry opens, yet its release still reaches the handler,
    // which logs 37d and 37u.
    g.KeyDown(IKeyPress("", kVK_LEFT));
    g.CreateTextEntry(*button, style, IRECT(100, 90, 200, 110), "x", -1);
    g.KeyUp(IKeyPress("", kVK_LEFT));
    g.PressKey(kVK_ESCAPE);
    EXPECT_EQ(keys, (Strings{"13d", "13u", "37d", "37u"}));

    g.CreateTextEntry(*button, style, IRECT(100, 90, 200, 110), "keep", 0);
    // Removing the entry closes it without a completion.
    g.RemoveTextEntryControl();
    EXPECT_FALSE(g.IsTextEntryOpen());
    EXPECT_EQ(button->entries.size(), 1u);
}

TEST_F(DialogFixture, ClickOutsideTheEntryCommitsItAndReachesTheControl) {
    g.CreateTextEntry(*button, IText(14), IRECT(100, 90, 200, 110), "7", 0);
    const int presses = button->presses;
    g.Click(120, 100); // inside: only moves the caret
    EXPECT_TRUE(g.IsTextEntryOpen());
    // A click outside the entry commits its text and is also delivered to the control as a press.
    g.Click(10, 10);
    EXPECT_FALSE(g.IsTextEntryOpen());
    EXPECT_EQ(button->entries, Strings{"7@0"});
    EXPECT_EQ(button->presses, presses + 1);
}

TEST_F(DialogFixture, MessageBoxIsAnOverlayThatCopiesWithCtrlC) {
    int ticks = 0;
    // The tick counter shows that frames keep running while the box is open.
    g.SetDisplayTickFunc([&] { ++ticks; });
    std::vector<EMsgBoxResult> results;
    g.ShowMessageBox("(hit ctrl+c to copy this)\r\n\r\nProduct: Quillo\r\nVersion: 1.0.3\r\n", "Product Info",
                     EMsgBoxType::OK, [&](EMsgBoxResult r) { results.push_back(r); });
    EXPECT_TRUE(g.IsMessageBoxOpen());
    EXPECT_EQ(g.MessageBoxCaption(), "Product Info");
    g.Tick();
    g.Tick();
    EXPECT_EQ(ticks, 2); // nothing waits for the box
    g.Click(5, 5);       // outside the box: nothing happens underneath
    EXPECT_EQ(button->presses, 0);
    g.PressKey(kVK_C, "c", false, true);
    // The copy turns each CR LF pair into LF.
    EXPECT_EQ(g.ClipboardText(), "(hit ctrl+c to copy this)\n\nProduct: Quillo\nVersion: 1.0.3\n");
    EXPECT_TRUE(g.IsMessageBoxOpen());
    // Return answers OK through the callback and closes the box.
    g.PressKey(kVK_RETURN);
    EXPECT_FALSE(g.IsMessageBoxOpen());
    EXPECT_EQ(results, std::vector<EMsgBoxResult>{EMsgBoxResult::OK});
    EXPECT_TRUE(keys.empty());

    // A newer message replaces the one shown.
    g.ShowMessageBox("first", "Alert", EMsgBoxType::OK);
    g.ShowMessageBox("second", "Alert", EMsgBoxType::OK);
    EXPECT_EQ(g.MessageBoxText(), "second");
    g.PressKey(kVK_ESCAPE);
    EXPECT_FALSE(g.IsMessageBoxOpen());
}

struct SavePromptFixture : DialogFixture {
    TempFolder temp; // tests run in parallel: each gets its own folder
    std::filesystem::path dir;
    Strings results;
    void SetUp() override {
        DialogFixture::SetUp();
        dir = std::filesystem::path(temp.path()) / "presets";
        // A folder that has a preset file's name, so that name must be refused.
        std::filesystem::create_directories(dir / "Taken.quillo");
        // An existing preset file, for the replace confirmation.
        std::ofstream(dir / "Old.quillo") << "x";
    }
    void open() {
        g.PromptForFile("", dir.string(), EFileAction::Save, "quillo",
                        [this](const std::string& file, const std::string& folder) {
                            // Each answer is logged as the full file path, a bar, and then the
                            // folder.
                            results.push_back(file + "|" + folder);
                        });
    }
    // The folder with a trailing slash, as the prompt reports it.
    std::string folder() const { return dir.string() + "/"; }
};

TEST_F(SavePromptFixture, PlainNamesGetTheExtensionInTheGivenFolder) {
    for (std::string name : {"My Sound", "  Pad.quillo ", "ÄÖ bells"}) {
        results.clear();
        open();
        EXPECT_EQ(g.SavePromptFolder(), folder());
        g.Tick();
        // Names are trimmed and get the extension unless they already end in it; non-ASCII letters
        // are kept.
        g.AnswerSavePrompt(name);
        EXPECT_FALSE(g.IsSavePromptOpen()) << name;
        std::string expected = name == "My Sound"   ? "My Sound.quillo"
                               : name == "ÄÖ bells" ? "ÄÖ bells.quillo"
                                                    : "Pad.quillo";
        EXPECT_EQ(results, Strings{folder() + expected + "|" + folder()}) << name;
    }
}

TEST_F(SavePromptFixture, NamesThatAreNotPlainFileNamesAreRefused) {
    open();
    // Each refusal keeps the prompt open with a message: empty or blank names, path separators,
    // dot names, control characters, 65 characters, and the bare extension.
    for (const std::string& bad :
         Strings{"", "   ", "a/b", "..", ".hidden", "x\\y", "tab\there", std::string(65, 'n'), ".quillo"}) {
        g.AnswerSavePrompt(bad);
        EXPECT_TRUE(g.IsSavePromptOpen()) << bad;
        EXPECT_FALSE(g.SavePromptMessage().empty()) << bad;
    }
    g.AnswerSavePrompt("Taken"); // a folder of that name
    EXPECT_TRUE(g.IsSavePromptOpen());
    EXPECT_TRUE(results.empty());
    g.PressKey(kVK_ESCAPE);
    // Cancelling still calls back, with an empty file and the folder.
    EXPECT_EQ(results, Strings{std::string("|").append(folder())});
    EXPECT_TRUE(keys.empty());
}

TEST_F(SavePromptFixture, AnExistingFileIsReplacedOnlyAfterConfirmation) {
    open();
    g.AnswerSavePrompt("Old");
    // The name of an existing file asks whether to replace it before anything is reported; Escape
    // goes back to the name and Return confirms.
    EXPECT_TRUE(g.SavePromptAsksToReplace());
    EXPECT_TRUE(results.empty());
    g.Tick();
    g.PressKey(kVK_ESCAPE); // back to the name
    EXPECT_FALSE(g.SavePromptAsksToReplace());
    EXPECT_TRUE(g.IsSavePromptOpen());
    g.AnswerSavePrompt("Old");
    g.PressKey(kVK_RETURN);
    EXPECT_EQ(results, Strings{folder() + "Old.quillo|" + folder()});
}

TEST_F(SavePromptFixture, TypingIntoThePromptAndOpeningFilesIsNotOffered) {
    open();
    // Typing goes into the prompt's name field, and Return saves under that name.
    g.TypeText("Typed");
    g.PressKey(kVK_RETURN);
    EXPECT_EQ(results, Strings{folder() + "Typed.quillo|" + folder()});
    g.PromptForFile(
        "", dir.string(), EFileAction::Open, "quillo",
        [this](const std::string& file, const std::string&) { results.push_back("open:" + file); });
    // An open action answers at once with an empty file.
    EXPECT_EQ(results.back(), "open:");
}

TEST_F(DialogFixture, UrlsAndFoldersAreRecordedNotOpened) {
    // URLs and folders are recorded, not opened; an empty URL fails and is not recorded.
    EXPECT_TRUE(g.OpenURL("https://example.org/manual"));
    EXPECT_TRUE(g.RevealPathInExplorerOrFinder("/tmp/Presets", false));
    EXPECT_FALSE(g.OpenURL(""));
    EXPECT_EQ(g.OpenedURLs(), Strings{"https://example.org/manual"});
    EXPECT_EQ(g.RevealedFolders(), Strings{"/tmp/Presets"});
}

TEST(GraphicsDesktop, OpenerRefusesArgumentsThatLookLikeOptions) {
    // Empty arguments, arguments that start like an option and arguments that contain a NUL byte
    // are refused with -1.
    EXPECT_EQ(spawnDesktopOpen(""), -1);
    EXPECT_EQ(spawnDesktopOpen("--help"), -1);
    EXPECT_EQ(spawnDesktopOpen(std::string("a\0b", 3)), -1);
}

// The editor root through the real plug-in object: opening and closing, the plug-in's editor
// hooks, the product information, the settings menu and the theme.
#include "../../graphics/GraphicsTestUtil.h"
#include "EditorSession.h"
#include "FileUtils.h"
#include "IGraphicsPlatform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kVkReturn = 13;

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> submenuTexts(const IPopupMenu& menu, const std::string& name) {
    std::vector<std::string> texts;
    for (int i = 0; i < menu.NItems(); ++i) {
        const IPopupMenu::Item* item = menu.GetItem(i);
        if (item->GetText() != name || item->GetSubmenu() == nullptr) continue;
        for (int k = 0; k < item->GetSubmenu()->NItems(); ++k)
            texts.push_back(item->GetSubmenu()->GetItem(k)->GetText());
    }
    return texts;
}

} // namespace

TEST(EditorHooks, CreateGraphicsTakesItsScaleFromTheSizeSetting) {
    const struct {
        const char* setting;
        float scale;
    } cases[] = {{"150", 1.5f}, {"125", 1.25f}, {"200", 2.f}, {"5", 1.f},
                 {"2000", 1.f}, {"abc", 1.f},   {"", 1.f}};
    for (const auto& c : cases) {
        EditorSession s(SettingsMap{{"ui_size_percent", c.setting}});
        std::unique_ptr<IGraphics> g(s.plug->CreateGraphics());
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->Width(), 908) << c.setting;
        EXPECT_EQ(g->Height(), 480) << c.setting;
        EXPECT_EQ(g->FPS(), 60) << c.setting;
        EXPECT_FLOAT_EQ(g->GetDrawScale(), c.scale) << c.setting;
    }
}

TEST(EditorHooks, EachOpeningBuildsAFreshRootAtTagZero) {
    EditorSession s;
    EXPECT_EQ(s.plug->getGui(), nullptr);
    EXPECT_FALSE(s.plug->engine.editorOpen.load());

    IGraphicsOffscreen& g = s.open();
    GuiBase* first = s.plug->getGui();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g.GetControlWithTag(0), first);
    EXPECT_EQ(g.GetControlIdx(first), 0);
    EXPECT_TRUE(s.plug->engine.editorOpen.load());

    s.close();
    EXPECT_EQ(s.plug->getGui(), nullptr);
    EXPECT_FALSE(s.plug->engine.editorOpen.load());
    // With no editor, a host change reaches nothing and must not fail.
    s.plug->OnParamChangeUI(13, iplug::kHost);

    s.open();
    ASSERT_NE(s.plug->getGui(), nullptr);
    EXPECT_TRUE(s.plug->engine.editorOpen.load());
}

TEST(ProductInfo, ScaleLinesOnlyWhileAnEditorIsOpen) {
    EditorSession s(SettingsMap{{"ui_size_percent", "125"}});
    const std::string closed = s.plug->productInfoText();
    EXPECT_TRUE(endsWith(closed, "Channels: -1\r\n")) << closed;
    EXPECT_EQ(closed.find("Gui Scale"), std::string::npos);

    IGraphicsOffscreen& g = s.open();
    g.SetScreenScale(1.5f);
    const std::string open = s.plug->productInfoText();
    EXPECT_EQ(open, closed + "Gui Scale: 125%\r\nScreen Scale: 150%\r\n");

    s.close();
    EXPECT_EQ(s.plug->productInfoText(), closed);
}

TEST(ProductInfo, TheSettingsMenuShowsItInAMessageBox) {
    EditorSession s;
    IGraphicsOffscreen& g = s.open();
    g.Click(16, 16);
    ASSERT_TRUE(g.ChoosePopupItem("Show Product Info"));
    EXPECT_EQ(g.MessageBoxCaption(), "Product Info");
    // The box shows each CR LF as one line break.
    std::string expected = s.plug->productInfoText();
    std::erase(expected, '\r');
    EXPECT_EQ(g.MessageBoxText(), expected);
    EXPECT_NE(expected.find("Product: Quillo\nVersion: 1.0.3\n"), std::string::npos);
    EXPECT_NE(expected.find("Gui Scale: 100%\n"), std::string::npos);
}

TEST(SettingsMenu, ListsTheCommandsTheSizesAndTheThemeFiles) {
    EditorSession s;
    s.data.folder.makeFile("xdg/Vantrel31/Quillo/Theme/Dark.txt", "color_main_bg: #000");
    s.data.folder.makeFile("xdg/Vantrel31/Quillo/Presets/a.txt", "not a theme");
    IGraphicsOffscreen& g = s.open();
    g.Click(16, 16);
    ASSERT_NE(g.OpenPopupMenu(), nullptr);
    // Nine fixed entries put the separator at position 9: in this short menu, the end.
    EXPECT_EQ(g.PopupItemTexts(0),
              (std::vector<std::string>{"Open Manual", "Show Product Info", "Show Theme Folder",
                                        "All Notes Off", "Theme", "Resize UI", ""}));
    ASSERT_TRUE(g.ChoosePopupItem("Resize UI/150%"));
    EXPECT_FLOAT_EQ(g.GetDrawScale(), 1.5f);
    EXPECT_EQ(g.ImageWidth(), 1362);
    EXPECT_EQ(g.ImageHeight(), 720);
    EXPECT_EQ(s.plug->getSetting("ui_size_percent"), "150");
    EXPECT_EQ(EditorSession::readSettings()["ui_size_percent"], "150");

    g.Tick();
    g.Click(16, 16);
    ASSERT_NE(g.OpenPopupMenu(), nullptr);
    EXPECT_EQ(submenuTexts(*g.OpenPopupMenu(), "Resize UI"),
              (std::vector<std::string>{"100%", "125%", "150% (current)", "175%", "200%"}));

    // The next editor opens at the size chosen.
    s.close();
    EXPECT_FLOAT_EQ(s.open().GetDrawScale(), 1.5f);
}

// Files in folders named "Theme" elsewhere in the data folder are no themes (choosing one could not
// load it), so they do not lengthen the menu: the separator, at position 9, stays at its end.
TEST(SettingsMenu, TheSeparatorStandsAtTheNumberOfFixedEntries) {
    EditorSession s;
    for (const char* folder : {"A", "B", "C", "D"})
        s.data.folder.makeFile(std::string("xdg/Vantrel31/Quillo/") + folder + "/Theme/Old.txt",
                               "color_main_bg: #111");
    s.data.folder.makeFile("xdg/Vantrel31/Quillo/Theme/Dark.txt", "color_main_bg: #000");
    IGraphicsOffscreen& g = s.open();
    g.Click(16, 16);
    ASSERT_NE(g.OpenPopupMenu(), nullptr);
    EXPECT_EQ(g.PopupItemTexts(0),
              (std::vector<std::string>{"Open Manual", "Show Product Info", "Show Theme Folder",
                                        "All Notes Off", "Theme", "Resize UI", ""}));
}

TEST(SettingsMenu, CommandsAreToldApartFromFilesOfTheSameName) {
    EditorSession s;
    s.data.folder.makeFile("xdg/Vantrel31/Quillo/Theme/All Notes Off.txt", "color_main_bg: #102030");
    IGraphicsOffscreen& g = s.open();
    const int queued = s.plug->engine.voiceHighWater.load();
    g.Click(16, 16);
    ASSERT_TRUE(g.ChoosePopupItem("Theme/All Notes Off"));
    EXPECT_EQ(s.plug->getSetting("ui_theme"), "All Notes Off.txt");
    const IColor bg = s.plug->getColor("main_bg");
    EXPECT_EQ(bg.R, 0x10);
    EXPECT_EQ(bg.G, 0x20);
    EXPECT_EQ(bg.B, 0x30);
    EXPECT_EQ(s.plug->engine.voiceHighWater.load(), queued);
    // The open panel shows the new theme at once: its kept background is painted again.
    g.Tick();
    EXPECT_TRUE(pixelIs(g, 478, 150, IColor(255, 0x10, 0x20, 0x30)));
}

TEST(SettingsMenu, ManualAndThemeFolderGoToTheDesktop) {
    EditorSession s;
    IGraphicsOffscreen& g = s.open();
    g.Click(16, 16);
    ASSERT_TRUE(g.ChoosePopupItem("Open Manual"));
    ASSERT_EQ(g.OpenedURLs().size(), 1u);
    EXPECT_EQ(g.OpenedURLs()[0].rfind("https://", 0), 0u);
    EXPECT_EQ(g.OpenedURLs()[0], GuiBase::kManualUrl);

    // The menu's own folder, the data root, is shown, whether or not it holds a theme folder; the
    // system never makes the theme folder.
    const std::string themes = s.root() + "Theme";
    const std::string root = s.root().substr(0, s.root().size() - 1);
    std::filesystem::remove_all(themes);
    for (bool themeFolder : {false, true}) {
        SCOPED_TRACE(themeFolder ? "with a theme folder" : "without one");
        if (themeFolder) s.data.folder.makeFile("xdg/Vantrel31/Quillo/Theme/Dark.txt", "color_main_bg: #000");
        g.Tick(0.5);
        g.Click(16, 16);
        ASSERT_TRUE(g.ChoosePopupItem("Show Theme Folder"));
        EXPECT_EQ(std::filesystem::is_directory(themes), themeFolder);
        ASSERT_FALSE(g.RevealedFolders().empty());
        EXPECT_EQ(g.RevealedFolders().back(), root);
    }
    EXPECT_EQ(g.RevealedFolders().size(), 2u);
}

TEST(Theme, TheNamedFileAppliesAndAMissingOneFallsBackToTheDefault) {
    EditorSession s;
    // The first start writes ui_theme = Default.txt; the file it laid out is gone here.
    EXPECT_EQ(s.plug->getSetting("ui_theme"), "Default.txt");
    ASSERT_TRUE(std::filesystem::remove(themeDir() + "Default.txt"));
    s.open();
    const IColor fallback = s.plug->getColor("main_bg");
    EXPECT_EQ(s.plug->getSetting("ui_theme"), "Default.txt");
    s.close();

    s.data.folder.makeFile("xdg/Vantrel31/Quillo/Theme/Default.txt", "color_main_bg: #ff0000\n");
    IGraphicsOffscreen& g = s.open();
    const IColor red = s.plug->getColor("main_bg");
    EXPECT_EQ(red.R, 255);
    EXPECT_EQ(red.G, 0);
    EXPECT_NE(red.G, fallback.G);
    // The top strip shows it (the default theme's shine is gone with the file's keys).
    EXPECT_TRUE(pixelIs(g, 478, 150, IColor(255, 255, 0, 0)));
}

TEST(Theme, ANameThatLeavesTheThemeFolderIsNotRead) {
    EditorSession s(SettingsMap{{"ui_theme", "../Data/evil.txt"}});
    s.data.folder.makeFile("xdg/Vantrel31/Quillo/Data/evil.txt", "color_main_bg: #ff0000\n");
    s.open();
    EXPECT_NE(s.plug->getColor("main_bg").R, 255);
    EXPECT_EQ(s.plug->getSetting("ui_theme"), "../Data/evil.txt");
}

TEST(Alerts, TheLastAlertShowsOncePerOpenedEditor) {
    EditorSession s;
    s.plug->showAlert("couldn't open preset: /x.quillo");
    IGraphicsOffscreen& g = s.open();
    EXPECT_EQ(g.MessageBoxCaption(), "Alert");
    EXPECT_EQ(g.MessageBoxText(), "couldn't open preset: /x.quillo");
    g.PressKey(kVkReturn);
    g.Tick();
    EXPECT_FALSE(g.IsMessageBoxOpen());

    s.plug->showAlert("first");
    s.plug->showAlert("second");
    g.Tick();
    EXPECT_EQ(g.MessageBoxText(), "second");

    s.close();
    EXPECT_EQ(s.open().MessageBoxText(), "second");
}

// A host window that keeps its size, as a host may answer a resize request.
struct RefusingWindow : IGraphicsPlatform {
    bool RequestResize(int, int) override { return false; }
};

TEST(SettingsMenu, ASizeTheHostRefusesIsNotRemembered) {
    EditorSession s(SettingsMap{{"ui_size_percent", "125"}});
    IGraphicsOffscreen& g = s.open();
    g.SetPlatform(std::make_unique<RefusingWindow>());
    g.Click(16, 16);
    ASSERT_NE(g.OpenPopupMenu(), nullptr);
    ASSERT_TRUE(g.ChoosePopupItem("Resize UI/200%"));
    EXPECT_FLOAT_EQ(g.GetDrawScale(), 1.25f);
    EXPECT_EQ(s.plug->getSetting("ui_size_percent"), "125");
    EXPECT_EQ(EditorSession::readSettings()["ui_size_percent"], "125");
}

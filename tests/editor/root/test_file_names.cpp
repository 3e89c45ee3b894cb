// Preset files whose names are not valid UTF-8 (unpacked from an archive made elsewhere) or hold
// characters that text drawing refuses: they are listed, drawn with U+FFFD, loaded and saved over by
// their own bytes, and the editor keeps drawing after showing them.
#include "../EditorTestSupport.h"
#include "Display.h"
#include "EditorSession.h"
#include "FileUtils.h"
#include "Utf8Of.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr float kScreenX = 700.f, kScreenY = 270.f; // inside the OS screen, away from its buttons
constexpr float kCutoffX = 526.f, kCutoffY = 82.f;  // the Cutoff knob's centre
const IRECT kCutoffArea(496.f, 52.f, 556.f, 112.f);
constexpr int kCutoff = 13;
const std::string R = "\xEF\xBF\xBD"; // U+FFFD

// Every file below the folder, hidden ones too, by the bytes of their names.
std::vector<std::string> everyFileBelow(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (!e.is_directory()) files.push_back(std::filesystem::relative(e.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

size_t countChanged(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
}

// Pixels of the Cutoff knob's area that a drag down from the top of its range, where it rests,
// and the pointer leaving the knob afterwards changed on screen.
size_t repaintOfADraggedKnob(IGraphicsOffscreen& g) {
    g.MouseMove(kCutoffX, kCutoffY);
    g.Tick(1.0);
    const std::vector<uint32_t> before = pixelsIn(g, kCutoffArea);
    g.MouseDown(kCutoffX, kCutoffY);
    for (int step = 1; step <= 10; ++step) {
        g.Tick(0.02);
        g.MouseDrag(kCutoffX, kCutoffY + 4.f * step);
    }
    g.MouseUp(kCutoffX, kCutoffY + 40.f);
    g.MouseMove(kCutoffX, kCutoffY + 40.f); // below the knob
    g.Tick();
    return countChanged(before, pixelsIn(g, kCutoffArea));
}

const IPopupMenu* submenuNamed(const IPopupMenu* menu, const std::string& text) {
    for (int i = 0; menu && i < menu->NItems(); ++i)
        if (menu->GetItem(i)->GetText() == text) return menu->GetItem(i)->GetSubmenu();
    return nullptr;
}

// What a musician meets with one preset file in the user folder: the entries of the menu's
// "User" submenu, the editor's picture with that submenu browsed open, the sound after choosing it,
// the repaint of a knob dragged after the menu was browsed and closed, the OS screen's picture with
// the preset current, and the folder after saving over it from the save prompt.
struct Outcome {
    std::vector<std::string> listed;
    std::vector<uint32_t> menu;
    std::string current;
    float cutoffLoaded = 0.f;
    size_t knobRepaint = 0;
    std::vector<uint32_t> screen;
    bool askedToReplace = false;
    std::vector<std::string> filesAfterSave;
    float cutoffSaved = 0.f;
};

Outcome runWith(const std::string& name) {
    Outcome out;
    EditorSession s;
    const std::string file = name + ".quillo";
    s.plug->engine.param(kCutoff)->setNormalized(0.25f);
    EXPECT_TRUE(s.plug->savePreset(presetsDir() + "User/" + file, false));
    s.plug->engine.resetParamsToDefault();
    IGraphicsOffscreen& g = s.open();

    // The menu browsed by keys down into the submenu, so that the name is drawn, then closed.
    g.Click(kScreenX, kScreenY);
    out.listed = {};
    if (const IPopupMenu* user = submenuNamed(g.OpenPopupMenu(), "User"))
        for (int i = 0; i < user->NItems(); ++i) out.listed.push_back(user->GetItem(i)->GetText());
    g.PressKey(kVK_END);
    g.PressKey(kVK_RIGHT);
    g.Tick();
    out.menu = pixelsIn(g, g.GetBounds());
    g.PressKey(kVK_ESCAPE);
    g.PressKey(kVK_ESCAPE);
    EXPECT_FALSE(g.IsPopupMenuOpen());
    for (int i = 0; i < 3; ++i) g.Tick();

    out.knobRepaint = repaintOfADraggedKnob(g);

    g.Click(kScreenX, kScreenY);
    EXPECT_TRUE(g.ChoosePopupItem(std::vector<std::string>{"User", name}));
    g.MouseMove(kScreenX, 390.f); // off the screen: its page, not its buttons
    for (int i = 0; i < 10; ++i) g.Tick();
    out.current = s.plug->getCurrentPresetName();
    out.cutoffLoaded = s.plug->engine.param(kCutoff)->getNormalized();
    out.screen = pixelsIn(g, s.gui().getDisplay()->GetRECT());

    // Saved over under its own name, a different sound.
    s.plug->engine.param(kCutoff)->setNormalized(0.75f);
    g.Tick(0.5); // no double click with the next press
    g.Click(kScreenX, kScreenY);
    EXPECT_TRUE(g.ChoosePopupItem("Save Preset"));
    EXPECT_TRUE(g.AnswerSavePrompt(name));
    out.askedToReplace = g.SavePromptAsksToReplace();
    g.Tick(); // the question, with the name in it, drawn
    EXPECT_TRUE(g.AnswerSavePrompt(name));
    g.Tick();
    out.filesAfterSave = everyFileBelow(presetsDir());
    s.plug->engine.resetParamsToDefault();
    EXPECT_TRUE(s.plug->openPreset(presetsDir() + "User/" + file, nullptr, false));
    out.cutoffSaved = s.plug->engine.param(kCutoff)->getNormalized();
    return out;
}

} // namespace

TEST(FileNames, PresetsWithAnyBytesInTheirNamesAreListedShownLoadedAndSavedOver) {
    struct Case {
        const char* what;
        std::string name, shown; // shown: the name as drawn, worked out by hand
    };
    // Unicode's noncharacters, each drawn as U+FFFD, in names short enough to be saved again; the
    // characters next to them are drawn as themselves.
    auto noncharacters = [](const char* what, const std::string& before, const std::vector<char32_t>& codes,
                            const std::string& after) {
        Case c{what, before, before};
        for (const char32_t code : codes) c.name += utf8Of(code), c.shown += R;
        c.name += after, c.shown += after;
        return c;
    };
    auto range = [](char32_t from, char32_t to) {
        std::vector<char32_t> codes;
        for (char32_t code = from; code <= to; ++code) codes.push_back(code);
        return codes;
    };
    auto planeEnds = [](char32_t first, char32_t last) {
        std::vector<char32_t> codes;
        for (char32_t plane = first; plane <= last; ++plane)
            codes.push_back(plane << 16 | 0xFFFE), codes.push_back(plane << 16 | 0xFFFF);
        return codes;
    };
    const std::vector<Case> cases = {
        {"Latin-1", "Caf\xE9", "Caf" + R},
        {"lone continuation byte", "\x80Pad", R + "Pad"},
        {"truncated four-byte sequence", "Keys \xF0\x9F\x8E", "Keys " + R},
        {"overlong forms", "Lead \xC0\xAF \xE0\x80\xAF", "Lead " + R + R + " " + R + R + R},
        {"valid non-ASCII", "B\xC3\xA4ss \xC3\x9C \xC3\xB1", "B\xC3\xA4ss \xC3\x9C \xC3\xB1"},
        noncharacters("U+FFFE and U+FFFF", "Pad ", planeEnds(0, 0), ""),
        noncharacters("U+FDD0 to U+FDDF", utf8Of(0xFDCF), range(0xFDD0, 0xFDDF), ""),
        noncharacters("U+FDE0 to U+FDEF", "", range(0xFDE0, 0xFDEF), utf8Of(0xFDF0)),
        noncharacters("U+1FFFE to U+7FFFF", "", planeEnds(1, 7), ""),
        noncharacters("U+8FFFE to U+EFFFF", "", planeEnds(8, 14), ""),
        noncharacters("U+FFFFE to U+10FFFF", "Keys ", planeEnds(15, 16), utf8Of(0x10FFFD)),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome raw = runWith(c.name);
        EXPECT_EQ(raw.listed, std::vector<std::string>{c.name});
        EXPECT_EQ(raw.current, "User/" + c.name + ".quillo");
        EXPECT_NEAR(raw.cutoffLoaded, 0.25f, 1e-6);
        EXPECT_TRUE(raw.askedToReplace);
        // The same file, written again: no other name appears, none is lost.
        EXPECT_EQ(raw.filesAfterSave, std::vector<std::string>{"User/" + c.name + ".quillo"});
        EXPECT_NEAR(raw.cutoffSaved, 0.75f, 1e-6);

        // The same steps with a file named as the name is drawn: the menu and the screen show the
        // same pictures and the knob repaints alike.
        const Outcome shown = runWith(c.shown);
        ASSERT_EQ(raw.menu.size(), shown.menu.size());
        EXPECT_EQ(countChanged(raw.menu, shown.menu), 0u);
        EXPECT_GT(shown.knobRepaint, 200u);
        EXPECT_EQ(raw.knobRepaint, shown.knobRepaint);
        ASSERT_EQ(raw.screen.size(), shown.screen.size());
        EXPECT_GT(countChanged(shown.screen, std::vector<uint32_t>(shown.screen.size(), shown.screen[0])),
                  500u);
        EXPECT_EQ(countChanged(raw.screen, shown.screen), 0u);
    }
}

TEST(FileNames, AThemeWithALatin1NameIsChosenKeptAndLoadedAgainByItsBytes) {
    const std::string name = "Nuit \xE9t\xE9.txt";
    EditorSession s;
    // The only theme of the folder: the default one a first run laid out goes.
    std::filesystem::remove(themeDir() + "Default.txt");
    // The default theme with the screen's text in red.
    const ResourceEntry* theme = findResource("theme_default.txt");
    ASSERT_NE(theme, nullptr);
    s.data.folder.makeFile("xdg/Vantrel31/Quillo/Theme/" + name,
                           std::string(resourceText(*theme)) + "\ncolor_screen_text: #f00\n");
    IGraphicsOffscreen& g = s.open();

    g.Click(16.f, 16.f);
    const IPopupMenu* themes = submenuNamed(g.OpenPopupMenu(), "Theme");
    ASSERT_NE(themes, nullptr);
    ASSERT_EQ(themes->NItems(), 1);
    EXPECT_EQ(themes->GetItem(0)->GetText(), "Nuit \xE9t\xE9");
    // Browsed down to it by keys, so that it is drawn, then chosen.
    const IPopupMenu* top = g.OpenPopupMenu();
    g.PressKey(kVK_HOME);
    for (int i = 0; i < top->NItems() && top->GetItem(i)->GetSubmenu() != themes; ++i)
        if (!top->GetItem(i)->GetIsSeparator()) g.PressKey(kVK_DOWN);
    g.PressKey(kVK_RIGHT);
    g.Tick();
    EXPECT_EQ(g.PopupItemTexts(1), std::vector<std::string>{"Nuit \xE9t\xE9"});
    g.PressKey(kVK_RETURN);
    g.Tick();
    EXPECT_FALSE(g.IsPopupMenuOpen());
    EXPECT_EQ(s.plug->getColor("screen_text"), IColor(255, 255, 0, 0));
    EXPECT_EQ(EditorSession::readSettings()["ui_theme"], name);

    // The editor keeps drawing: a knob dragged now repaints.
    EXPECT_GT(repaintOfADraggedKnob(g), 200u);

    // Opened again, the editor reads the theme the setting names.
    s.plug->parseTheme("color_screen_text: #0f0\n", true);
    s.close();
    s.open();
    EXPECT_EQ(s.plug->getColor("screen_text"), IColor(255, 255, 0, 0));
}

TEST(FileNames, AnAlertAboutALongPathIsCutBetweenCharacters) {
    // One of the two paths puts the alert's last byte inside an "é", whatever the folder's length.
    for (const std::string lead : {"", "x"}) {
        EditorSession s;
        std::string name = lead;
        for (int i = 0; i < 300; ++i) name += "\xC3\xA9";
        const std::string path = presetsDir() + "User/" + name + ".quillo";
        EXPECT_FALSE(s.plug->openPreset(path, nullptr, true));
        IGraphicsOffscreen& g = s.open();
        const std::string shown = g.MessageBoxText();
        const std::string full = "couldn't open preset: " + path;
        // As much as the alert holds (511 bytes), less only the part of a character that did not fit.
        EXPECT_GE(shown.size(), 510u);
        EXPECT_LE(shown.size(), 511u);
        EXPECT_EQ(full.compare(0, shown.size(), shown), 0);
        EXPECT_EQ(shown.back() & 0xC0, 0x80) << "ends on the last byte of an \"é\"";
        EXPECT_EQ(static_cast<unsigned char>(full[shown.size()]), 0xC3u) << "the next one starts a character";
        g.Tick();
        g.PressKey(kVK_RETURN);
        EXPECT_GT(repaintOfADraggedKnob(g), 200u);
    }
}

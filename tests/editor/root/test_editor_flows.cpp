// What a musician does in the editor, through the real plug-in object: the preset menu over the
// OS screen, saving, keys, hover help and the control under the pointer, random patches and the
// preset map's morph.
#include "../EditorTestSupport.h"
#include "Display.h"
#include "EditorSession.h"
#include "FileUtils.h"
#include "HelpStrings.h"
#include "NodeCanvas.h"
#include "RepaintCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float kScreenX = 700.f, kScreenY = 270.f; // inside the OS screen, away from its buttons
constexpr double kFrame = 1.0 / 60.0;

// Saves the current sound with one parameter moved, as a preset below the presets folder.
void savePresetWith(PluginFM& plug, const std::string& rel, int param, float normalized) {
    plug.engine.param(param)->setNormalized(normalized);
    ASSERT_TRUE(plug.savePreset(presetsDir() + rel, false));
}

// What the editor shows of the control under the pointer: its index, the OS screen's title row and
// the hover help.
struct Shown {
    int idx;
    std::string title, help;
};

Shown shownNow(const IGraphicsOffscreen& g, const Display& screen) {
    return {g.GetMouseOver(), screen.infoRows[0], screen.helpText};
}

// A little more than a second of frames with the pointer still: long enough for the help.
Shown rest(IGraphicsOffscreen& g, const Display& screen) {
    for (int i = 0; i < 70; ++i) g.Tick(kFrame);
    return shownNow(g, screen);
}

Shown restOn(IGraphicsOffscreen& g, const Display& screen, float x, float y) {
    g.MouseMove(x, y);
    return rest(g, screen);
}

constexpr float kLoudnessSustainX = 802.f, kLoudnessSustainY = 174.f; // the knob's centre

// Each row at the editor's smallest and largest size.
template <class Row, size_t N>
std::vector<std::pair<const Row&, const char*>> atBothSizes(const Row (&rows)[N]) {
    std::vector<std::pair<const Row&, const char*>> all;
    for (const char* percent : {"100", "200"})
        for (const Row& row : rows) all.emplace_back(row, percent);
    return all;
}

} // namespace

TEST(PresetMenu, OverAnEmptyFolderOffersOnlyTheCommands) {
    EditorSession s;
    IGraphicsOffscreen& g = s.open();
    g.Click(kScreenX, kScreenY);
    ASSERT_NE(g.OpenPopupMenu(), nullptr);
    EXPECT_EQ(g.PopupItemTexts(0), (std::vector<std::string>{"Save Preset", "Show Folder",
                                                             "Reset All Controls", "Save as Default"}));
}

TEST(PresetMenu, AFileLoadsAndTheCommandsWorkByEntryNotByName) {
    EditorSession s;
    savePresetWith(*s.plug, "Bright.quillo", 13, 0.25f);
    savePresetWith(*s.plug, "Reset All Controls.quillo", 13, 0.75f);
    s.plug->engine.resetParamsToDefault();
    IGraphicsOffscreen& g = s.open();

    g.Click(kScreenX, kScreenY);
    EXPECT_EQ(g.PopupItemTexts(0),
              (std::vector<std::string>{"Save Preset", "Show Folder", "Reset All Controls", "Save as Default",
                                        "", "Bright", "Reset All Controls"}));
    // Both entries carry the same text; the first is the command, and it runs as one.
    ASSERT_TRUE(g.ChoosePopupItem(std::vector<std::string>{"Reset All Controls"}));
    g.Tick(0.5); // no double click with the next press
    EXPECT_EQ(s.plug->getCurrentPresetName(), "");
    EXPECT_NEAR(s.plug->engine.param(13)->getNormalized(), s.plug->engine.param(13)->toNormalized(30000.f),
                1e-6);

    g.Click(kScreenX, kScreenY);
    const IPopupMenu* menu = g.OpenPopupMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->NItems(), 7);
    ASSERT_TRUE(g.ChoosePopupItem("Bright"));
    g.Tick();
    EXPECT_EQ(s.plug->getCurrentPresetName(), "Bright.quillo");
    EXPECT_NEAR(s.plug->engine.param(13)->getNormalized(), 0.25f, 1e-6);
    EXPECT_EQ(s.plug->getEditCount(), 0);
    // The host re-reads what the preset changed.
    EXPECT_NEAR(s.plug->getParamNormalized(13), 0.25, 1e-6);
}

TEST(PresetMenu, ResetAllControlsReachesTheHostAndClearsTheName) {
    EditorSession s;
    savePresetWith(*s.plug, "Bright.quillo", 13, 0.25f);
    ASSERT_TRUE(s.plug->openPreset(presetsDir() + "Bright.quillo", nullptr, true));
    IGraphicsOffscreen& g = s.open();
    EXPECT_NEAR(s.plug->getParamNormalized(13), 0.25, 1e-6);
    g.Click(kScreenX, kScreenY);
    ASSERT_TRUE(g.ChoosePopupItem("Reset All Controls"));
    g.Tick();
    EXPECT_EQ(s.plug->getCurrentPresetName(), "");
    const float cutoffDefault = s.plug->engine.param(13)->toNormalized(30000.f);
    EXPECT_NEAR(s.plug->engine.param(13)->getNormalized(), cutoffDefault, 1e-6);
    EXPECT_NEAR(s.plug->getParamNormalized(13), cutoffDefault, 1e-6);
    // One parameter moved back: one edit, and the screen shows the sound as edited.
    EXPECT_EQ(s.plug->getEditCount(), 1);
    EXPECT_TRUE(s.gui().getDisplay()->editedMarker);
}

TEST(PresetMenu, SavePresetAsksForANameAndMakesTheFileCurrent) {
    EditorSession s;
    IGraphicsOffscreen& g = s.open();
    s.plug->engine.param(13)->setNormalized(0.4f);
    g.Click(kScreenX, kScreenY);
    ASSERT_TRUE(g.ChoosePopupItem("Save Preset"));
    ASSERT_TRUE(g.IsSavePromptOpen());
    ASSERT_TRUE(g.AnswerSavePrompt("Mine"));
    g.Tick();
    // The first run laid out the "User" folder: the prompt opened there.
    EXPECT_TRUE(fileExists(presetsDir() + "User/Mine.quillo"));
    EXPECT_EQ(s.plug->getCurrentPresetName(), "User/Mine.quillo");
    EXPECT_EQ(s.plug->getEditCount(), 0);
}

TEST(Keys, EscapeHidesTheFullSizeMapAndArrowsReachTheScreenThroughThePad) {
    EditorSession s;
    IGraphicsOffscreen& g = s.open();
    NodeCanvas* map = s.gui().getNodeCanvas();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->IsHidden());

    Display* screen = s.gui().getDisplay();
    screen->actionCode = Display::showMapFullSize;
    s.gui().onDisplayAction(screen);
    EXPECT_FALSE(map->IsHidden());
    EXPECT_EQ(map->GetRECT(), IRECT(0, 0, 908, 480));
    EXPECT_TRUE(map->showCloseButton);
    EXPECT_EQ(screen->actionCode, -1);

    constexpr int kEscape = 27, kDown = 40;
    EXPECT_TRUE(g.KeyDown(IKeyPress("", kEscape)));
    EXPECT_TRUE(map->IsHidden());

    // Browse page: "Presets" then "Patch Map"; Down moves the cursor there.
    const DirEntry* before = screen->cursor;
    EXPECT_TRUE(g.PressKey(kDown));
    EXPECT_NE(screen->cursor, before);
}

TEST(HoverHelp, ShowsAfterThePointerRestsForOneSecondAndGoesWithAPress) {
    EditorSession s;
    IGraphicsOffscreen& g = s.open();
    Display* screen = s.gui().getDisplay();
    g.MouseMove(16, 16); // the settings menu over the gear
    for (int i = 0; i < 55; ++i) g.Tick(kFrame);
    EXPECT_EQ(screen->helpText, "");
    for (int i = 0; i < 10; ++i) g.Tick(kFrame);
    EXPECT_EQ(screen->helpText, helpTextFor("Settings Icon"));
    EXPECT_FALSE(screen->helpText.empty());

    g.MouseMove(20, 20);
    g.Tick(kFrame);
    EXPECT_EQ(screen->helpText, helpTextFor("Settings Icon")) << "still the same control";
    g.MouseMove(470, 150); // the panel's background
    g.Tick(kFrame);
    EXPECT_EQ(screen->helpText, "");
}

// Whatever closes a dialog, the control under the pointer is the one hovered at once: the pointer
// went from the control that opened the dialog onto Loudness Sustain while the dialog was open,
// and resting there shows that knob in the OS screen and, after a second, its help. A pointer
// that left the editor meanwhile leaves nothing hovered.
TEST(HoverAfterADialog, FollowsThePointerWhereverItWent) {
    const struct {
        const char* name;
        float x, y; // the control that opens the dialog
        std::function<void(IGraphicsOffscreen&)> open, close;
        bool leave = false;
    } rows[] = {
        {"the preset menu, closed by Escape", kScreenX, kScreenY,
         [](IGraphicsOffscreen& g) { g.Click(kScreenX, kScreenY); },
         [](IGraphicsOffscreen& g) { g.PressKey(kVK_ESCAPE); }},
        {"the settings menu, closed by a choice", 16, 16, [](IGraphicsOffscreen& g) { g.Click(16, 16); },
         [](IGraphicsOffscreen& g) { EXPECT_TRUE(g.ChoosePopupItem("All Notes Off")); }},
        {"the Glide knob's value box, closed by Enter", 96, 370,
         [](IGraphicsOffscreen& g) {
             g.Click(96, 370);
             g.Tick(0.35);
         },
         [](IGraphicsOffscreen& g) { g.PressKey(kVK_RETURN); }},
        {"the save prompt, closed by Escape", kScreenX, kScreenY,
         [](IGraphicsOffscreen& g) {
             g.Click(kScreenX, kScreenY);
             EXPECT_TRUE(g.ChoosePopupItem("Save Preset"));
         },
         [](IGraphicsOffscreen& g) { g.PressKey(kVK_ESCAPE); }},
        {"the product info box, closed by Enter", 16, 16,
         [](IGraphicsOffscreen& g) {
             g.Click(16, 16);
             EXPECT_TRUE(g.ChoosePopupItem("Show Product Info"));
         },
         [](IGraphicsOffscreen& g) { g.PressKey(kVK_RETURN); }},
        {"the preset menu, closed by Escape once the pointer left the editor", kScreenX, kScreenY,
         [](IGraphicsOffscreen& g) { g.Click(kScreenX, kScreenY); },
         [](IGraphicsOffscreen& g) { g.PressKey(kVK_ESCAPE); }, true},
    };
    for (const auto& [row, percent] : atBothSizes(rows)) {
        SCOPED_TRACE(row.name + std::string(" at ") + percent + "%");
        EditorSession s(SettingsMap{{"ui_size_percent", percent}});
        IGraphicsOffscreen& g = s.open();
        const Display& screen = *s.gui().getDisplay();
        const Shown knob = restOn(g, screen, kLoudnessSustainX, kLoudnessSustainY);
        ASSERT_FALSE(knob.title.empty());
        ASSERT_FALSE(knob.help.empty());
        const Shown opener = restOn(g, screen, row.x, row.y);
        ASSERT_NE(opener.idx, knob.idx);

        row.open(g);
        ASSERT_TRUE(g.IsPopupMenuOpen() || g.IsTextEntryOpen() || g.IsSavePromptOpen() ||
                    g.IsMessageBoxOpen());
        if (row.leave)
            g.MouseLeave();
        else
            g.MouseMove(kLoudnessSustainX, kLoudnessSustainY);
        row.close(g);
        ASSERT_FALSE(g.IsPopupMenuOpen() || g.IsTextEntryOpen() || g.IsSavePromptOpen() ||
                     g.IsMessageBoxOpen());

        const Shown expected = row.leave ? Shown{-1, "", ""} : knob;
        EXPECT_EQ(g.GetMouseOver(), expected.idx);
        EXPECT_FALSE(g.GetControl(opener.idx)->GetMouseIsOver()) << "the opener shows no hover";
        const Shown rested = rest(g, screen);
        EXPECT_EQ(rested.idx, expected.idx);
        EXPECT_EQ(rested.title, expected.title);
        EXPECT_EQ(rested.help, expected.help);
        const RepaintDifference d =
            compareWithFullRepaint(g, 24, {}, std::string("dialog_closed_") + percent);
        EXPECT_FALSE(d) << d.pixels << " px differ, worst " << d.worst;
    }
}

// A knob or a drag label hides the pointer and holds it where it was pressed while it is dragged;
// let go, the pointer shows again there, over the control it pressed. That control keeps the hover
// and the OS screen goes on naming it, not the control the drag's distance would have reached.
TEST(HoverAfterADrag, StaysWhereTheHeldPointerShowsAgain) {
    const struct {
        const char* name;
        float x, y, dy;
    } drags[] = {
        {"Loudness Sustain dragged 90 px up, as far as Modulation Sustain", kLoudnessSustainX,
         kLoudnessSustainY, -90},
        {"a matrix LED dragged 26 px down, a row further", 25, 75, 26},
        {"the Volume label dragged 60 px down, onto a volume knob", 420, 18, 60},
    };
    for (const auto& [d, percent] : atBothSizes(drags)) {
        SCOPED_TRACE(d.name + std::string(" at ") + percent + "%");
        EditorSession s(SettingsMap{{"ui_size_percent", percent}});
        IGraphicsOffscreen& g = s.open();
        const Display& screen = *s.gui().getDisplay();
        const Shown reached = restOn(g, screen, d.x, d.y + d.dy);
        const Shown pressed = restOn(g, screen, d.x, d.y);
        ASSERT_NE(reached.idx, pressed.idx);
        ASSERT_NE(reached.title, pressed.title);

        g.MouseDown(d.x, d.y);
        ASSERT_TRUE(g.IsCursorHidden());
        for (int i = 1; i <= 10; ++i) {
            g.MouseDrag(d.x, d.y + d.dy * float(i) / 10.f);
            g.Tick(kFrame);
        }
        g.MouseUp(d.x, d.y + d.dy); // where the drag got to
        EXPECT_FALSE(g.IsCursorHidden());
        float x = 0.f, y = 0.f;
        g.GetMouseLocation(x, y);
        EXPECT_EQ(x, d.x);
        EXPECT_EQ(y, d.y) << "the pointer shows where it was pressed";
        EXPECT_EQ(g.GetMouseOver(), pressed.idx);
        EXPECT_FALSE(g.GetControl(reached.idx)->GetMouseIsOver()) << "no hover on the control reached";
        g.Tick(kFrame);
        EXPECT_EQ(screen.infoRows[0], pressed.title);
        // The screen's fading trail of the scale shown during the drag is no repaint's.
        const RepaintDifference r =
            compareWithFullRepaint(g, 24, {screen.GetRECT()}, std::string("drag_released_") + percent);
        EXPECT_FALSE(r) << r.pixels << " px differ, worst " << r.worst;
    }
}

TEST(RandomPatch, ANameFromTheScreenAlwaysGivesTheSamePatch) {
    EditorSession s;
    IGraphicsOffscreen& g = s.open();
    Display* screen = s.gui().getDisplay();
    s.plug->setCurrentPresetName("Bright.quillo");
    s.plug->setEditCount(5);
    screen->pendingSelection = "AB";
    screen->pendingIsRandom = true;
    g.Tick();

    SynthEngine expected;
    expected.randomizeParams(65 * 12345 + 66, true);
    EXPECT_EQ(normalisedValues(s.plug->engine), normalisedValues(expected));
    EXPECT_EQ(s.plug->getCurrentPresetName(), "");
    EXPECT_EQ(s.plug->getEditCount(), 0);
    EXPECT_TRUE(screen->pendingSelection.empty());
    for (int j = 0; j < s.plug->engine.numParams(); ++j)
        EXPECT_NEAR(s.plug->getParamNormalized(j), s.plug->engine.param(j)->getNormalized(), 1e-6) << j;
}

TEST(PatchMap, LoadsEveryPresetFileAndSelectsTheCurrentSound) {
    EditorSession s;
    savePresetWith(*s.plug, "a.quillo", 13, 0.2f);
    savePresetWith(*s.plug, "Sub/b.quillo", 13, 0.6f);
    s.data.folder.makeFile("xdg/Vantrel31/Quillo/Presets/broken.quillo", "not a preset");
    s.data.folder.makeFile("xdg/Vantrel31/Quillo/Presets/notes.txt", "not listed");
    ASSERT_TRUE(s.plug->openPreset(presetsDir() + "a.quillo", nullptr, true));
    s.open();
    s.gui().loadPatchMap("");
    EXPECT_EQ(s.gui().getPatchMapNames(), (std::vector<std::string>{"Sub/b.quillo", "a.quillo"}));
    ASSERT_EQ(s.gui().getPatchMapVectors().size(), 2u) << "the current sound is a preset: no init node";
    EXPECT_NEAR(s.gui().getPatchMapVectors()[0][13], 0.6f, 1e-6);
    EXPECT_EQ(s.gui().getNodeCanvas()->names.size(), 2u);
    EXPECT_FLOAT_EQ(s.gui().getNodeCanvas()->mapScale, 908.f);

    s.plug->engine.param(13)->setNormalized(0.9f);
    s.gui().loadPatchMap("");
    ASSERT_EQ(s.gui().getPatchMapVectors().size(), 3u) << "an edited sound adds the init node";
    EXPECT_EQ(s.gui().getPatchMapNames().size(), 2u);
    EXPECT_NEAR(s.gui().getPatchMapVectors()[2][13], 0.9f, 1e-6);
}

TEST(PatchMap, AMorphWritesTheBlendAndTheHostReReadsIt) {
    EditorSession s;
    savePresetWith(*s.plug, "a.quillo", 13, 0.2f);
    savePresetWith(*s.plug, "b.quillo", 13, 0.6f);
    IGraphicsOffscreen& g = s.open();
    s.gui().loadPatchMap("");
    g.Tick();
    NodeCanvas* map = s.gui().getNodeCanvas();

    map->morphNodes[0] = 0, map->morphNodes[1] = 1, map->morphNodes[2] = 99; // 99: a corner point
    map->morphWeights[0] = 0.25f, map->morphWeights[1] = 0.75f, map->morphWeights[2] = 0.f;
    ++map->morphSerial;
    s.plug->setEditCount(3);
    g.Tick();
    const float blended = 0.25f * 0.2f + 0.75f * 0.6f;
    EXPECT_NEAR(s.plug->engine.param(13)->getNormalized(), blended, 1e-5);
    EXPECT_NEAR(s.plug->getParamNormalized(13), blended, 1e-5);
    EXPECT_EQ(s.plug->getCurrentPresetName(), "");
    EXPECT_EQ(s.plug->getEditCount(), 0);

    map->morphWeights[0] = 0.f, map->morphWeights[1] = 1.f;
    ++map->morphSerial;
    g.Tick();
    EXPECT_NEAR(s.plug->engine.param(13)->getNormalized(), 0.6f, 1e-6);
    EXPECT_EQ(s.plug->getCurrentPresetName(), "b.quillo");

    // The same serial again writes nothing.
    s.plug->engine.param(13)->setNormalized(0.1f);
    g.Tick();
    EXPECT_NEAR(s.plug->engine.param(13)->getNormalized(), 0.1f, 1e-6);
}

// A project restored from a machine whose preset folder held a preset this one lacks: the screen's
// menu has no cursor, so it shows no rows, and the arrows, Enter and left change nothing until a
// preset of the folder is loaded; "search", "map" and Escape keep working.
TEST(OutsidePreset, TheMenuWaitsForAPresetOfTheFolder) {
    constexpr int kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kEnter = 13, kEscape = 27;
    for (bool restoredWhileOpen : {false, true}) {
        SCOPED_TRACE(restoredWhileOpen ? "restored while the editor is open" : "restored before it opens");
        EditorSession s;
        // The folder holds these two presets only, without the User folder a first run laid out.
        std::filesystem::remove_all(presetsDir());
        savePresetWith(*s.plug, "Bright.quillo", 13, 0.25f);
        savePresetWith(*s.plug, "Factory/Dark.quillo", 13, 0.75f);
        s.plug->engine.param(13)->setNormalized(0.5f);
        s.plug->setCurrentPresetName("Factory/Gone.quillo");
        iplug::IByteChunk project;
        ASSERT_TRUE(s.plug->SerializeState(project));
        s.plug->setCurrentPresetName("");
        s.plug->engine.param(13)->setNormalized(0.f);

        IGraphicsOffscreen* g = restoredWhileOpen ? &s.open() : nullptr;
        ASSERT_GT(s.plug->UnserializeState(project, 0), 0);
        if (!restoredWhileOpen) g = &s.open();
        g->Tick();
        Display* screen = s.gui().getDisplay();
        ASSERT_EQ(s.plug->getCurrentPresetName(), "Factory/Gone.quillo");
        EXPECT_EQ(screen->cursor, nullptr);

        // The menu rows' band, with the pointer away from the screen, once the old image has gone.
        const IRECT inner = kScreenRect.GetPadded(-4.f);
        const IRECT rows(inner.L + 48, inner.MH() - 30, inner.R - 8, inner.MH() + 30);
        auto settle = [&] {
            g->MouseMove(515, 290); // the panel's background, clear of every control
            g->Tick(kFrame);
            g->Tick(1.0); // a long frame wipes the fading image whole
        };
        auto band = [&] {
            std::vector<IColor> v;
            for (int y = int(rows.T); y < int(rows.B); ++y)
                for (int x = int(rows.L); x < int(rows.R); ++x) v.push_back(pixelAt(*g, x, y));
            return v;
        };
        auto shades = [&](const std::vector<IColor>& v) {
            std::vector<IColor> distinct;
            for (const IColor& c : v)
                if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
            return distinct.size();
        };
        settle();
        const std::vector<IColor> empty = band();
        EXPECT_EQ(shades(empty), 1u) << "no text in the rows' band";

        for (int vk : {kDown, kUp, kRight, kEnter, kLeft}) {
            g->PressKey(vk);
            g->Tick(kFrame);
            EXPECT_EQ(screen->cursor, nullptr) << vk;
            EXPECT_EQ(screen->mode, Display::browse) << vk;
        }
        EXPECT_EQ(s.plug->getCurrentPresetName(), "Factory/Gone.quillo") << "nothing was loaded";
        EXPECT_NEAR(s.plug->engine.param(13)->getNormalized(), 0.5f, 1e-6);

        // "search" and Escape, "map" and Escape.
        g->MouseMove(700, 300);
        g->Tick(kFrame);
        const IRECT search = screen->buttonRects[0], map = screen->buttonRects[2];
        ASSERT_FALSE(search.Empty());
        g->MouseMove(search.MW(), search.MH());
        g->Click(search.MW(), search.MH());
        EXPECT_EQ(screen->mode, Display::search);
        g->PressKey(kEscape);
        EXPECT_EQ(screen->mode, Display::browse);
        g->Tick(kFrame);
        g->MouseMove(map.MW(), map.MH());
        g->Click(map.MW(), map.MH());
        EXPECT_EQ(screen->mode, Display::patchMap);
        EXPECT_EQ(s.gui().getPatchMapNames().size(), 2u) << "the map was loaded";
        g->PressKey(kEscape);
        EXPECT_EQ(screen->mode, Display::browse);
        EXPECT_EQ(screen->cursor, nullptr);

        // A preset of the folder, chosen from the preset menu, places the cursor; the keys work again.
        g->Tick(0.5);
        g->Click(kScreenX, kScreenY);
        ASSERT_TRUE(g->ChoosePopupItem("Bright"));
        g->Tick(kFrame);
        ASSERT_NE(screen->cursor, nullptr);
        EXPECT_EQ(screen->cursor->path(screen->presetsNode), "Bright.quillo");
        settle();
        EXPECT_NE(band(), empty) << "the menu shows its rows";
        g->PressKey(kUp);
        g->Tick(kFrame);
        ASSERT_NE(screen->cursor, nullptr);
        EXPECT_EQ(screen->cursor->path(screen->presetsNode), "Factory");
    }
}

// Files the plug-in cannot take, met where a musician meets them: a refused preset, stepped onto on
// the OS screen or chosen from the preset menu, raises the one alert and leaves the screen, the menu,
// the map and the sound on the preset that is loaded; the Theme menu lists only themes that load.
#include "../EditorTestSupport.h"
#include "DirDropDown.h"
#include "Display.h"
#include "FileUtils.h"
#include "WiredPlugin.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float kScreenX = 700.f, kScreenY = 270.f; // inside the OS screen, away from its buttons

// What the plug-in sounds like and what it tells the host, with the preset it names.
struct Sound {
    std::vector<float> engine, host;
    std::string preset;
    int edits = 0;
    bool operator==(const Sound&) const = default;
};

Sound soundOf(PluginFM& plug) {
    Sound s{normalisedValues(plug.engine), {}, plug.getCurrentPresetName(), plug.getEditCount()};
    for (int i = 0; i < plug.engine.numParams(); ++i) s.host.push_back(float(plug.getParamNormalized(i)));
    return s;
}

std::string bytesOf(const std::vector<char>& v) {
    return std::string(v.begin(), v.end());
}

void putVersion(std::string& bytes, int version) {
    for (int i = 0; i < 4; ++i) bytes[size_t(12 + i)] = char((unsigned(version) >> (8 * i)) & 0xFF);
}

// Each way a file in the preset folder can fail to be a preset, made at path from a good preset's
// bytes.
struct Refusal {
    const char* what;
    std::function<void(const std::string& path, std::string good)> make;
};

void replaceWith(const std::string& path, const std::string& bytes) {
    std::remove(path.c_str());
    ASSERT_TRUE(writeFile(bytes.data(), bytes.size(), path, false));
}

const std::vector<Refusal>& refusals() {
    static const std::vector<Refusal> all = {
        {"empty", [](const std::string& path, std::string) { replaceWith(path, ""); }},
        {"unreadable",
         [](const std::string& path, std::string) {
             // A regular file whose reading fails, whoever runs the test.
             std::remove(path.c_str());
             ASSERT_EQ(symlink("/proc/self/mem", path.c_str()), 0);
         }},
        {"wrong tag",
         [](const std::string& path, std::string good) {
             good[0] = 't';
             replaceWith(path, good);
         }},
        {"version raised by one",
         [](const std::string& path, std::string good) {
             putVersion(good, PluginFM::kChunkVersion + 1);
             replaceWith(path, good);
         }},
        {"version too old",
         [](const std::string& path, std::string good) {
             putVersion(good, PluginFM::kOldestChunkVersion - 1);
             replaceWith(path, good);
         }},
        {"cut short before the engine block",
         [](const std::string& path, std::string good) { replaceWith(path, good.substr(0, 16)); }},
        {"cut before the first value",
         [](const std::string& path, std::string good) { replaceWith(path, good.substr(0, 20)); }},
        {"random bytes",
         [](const std::string& path, std::string good) {
             std::mt19937 rng(34);
             for (char& c : good) c = char(rng());
             replaceWith(path, good);
         }},
        {"larger than any preset",
         [](const std::string& path, std::string good) {
             good.resize(PluginFM::kMaxPresetFileBytes + 1, '\0');
             replaceWith(path, good);
         }},
    };
    return all;
}

// The editor with "a" loaded and shown, and "a2", listed between "a" and "b", spoiled as the case says.
struct Setting {
    explicit Setting(const Refusal& r) : w({}, {"a2"}) {
        r.make(bad, bytesOf(readFile(presetsDir() + "a.quillo")));
        screen = w.s.gui().getDisplay();
        EXPECT_EQ(cursorName(), "a.quillo");
        loaded = soundOf(w.plug());
        EXPECT_EQ(loaded.preset, "a.quillo");
    }
    // A couple of frames: the tick loads the screen's choice in one and shows an alert in the next.
    void frames() {
        w.render();
        w.g->Tick();
        w.g->Tick();
    }
    std::string cursorName() const { return screen->cursor ? screen->cursor->name : "(none)"; }

    WiredPlugin w;
    const std::string bad = presetsDir() + "a2.quillo";
    Display* screen = nullptr;
    Sound loaded;
};

const IPopupMenu* submenuNamed(const IPopupMenu* menu, const std::string& text) {
    for (int i = 0; menu && i < menu->NItems(); ++i)
        if (menu->GetItem(i)->GetText() == text) return menu->GetItem(i)->GetSubmenu();
    return nullptr;
}

std::vector<std::string> textsOf(const IPopupMenu* menu) {
    std::vector<std::string> texts;
    for (int i = 0; menu && i < menu->NItems(); ++i) texts.push_back(menu->GetItem(i)->GetText());
    return texts;
}

} // namespace

TEST(RefusedPreset, SteppedOntoOnTheScreenAlertsAndTheScreenStaysOnTheLoadedPreset) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.what);
        Setting t(r);
        t.w.g->PressKey(kVK_DOWN);
        t.frames();
        EXPECT_EQ(t.w.g->MessageBoxCaption(), "Alert");
        EXPECT_EQ(t.w.g->MessageBoxText(), "couldn't open preset: " + t.bad);
        EXPECT_EQ(t.cursorName(), "a.quillo");
        EXPECT_TRUE(soundOf(t.w.plug()) == t.loaded);
        EXPECT_TRUE(t.w.host.calls.empty() || t.w.host.calls.back().kind != HostCall::Restart)
            << "the host was asked to re-read values that did not change";

        // Once the alert is answered, the next step goes on past the file that failed.
        t.w.g->PressKey(kVK_RETURN);
        t.w.g->Tick();
        t.w.g->PressKey(kVK_DOWN);
        t.frames();
        EXPECT_EQ(t.w.g->MessageBoxText(), "");
        EXPECT_EQ(t.cursorName(), "b.quillo");
        EXPECT_EQ(t.w.plug().getCurrentPresetName(), "b.quillo");
        EXPECT_NEAR(t.w.plug().engine.param(WiredPlugin::kCutoff)->getNormalized(), 0.6f, 1e-6);
        t.w.g->PressKey(kVK_UP);
        t.frames();
        EXPECT_EQ(t.cursorName(), "a.quillo");
        EXPECT_EQ(t.w.g->MessageBoxText(), "");
    }
}

TEST(RefusedPreset, SelectedAmongTheSearchHitsAlertsAndTheSelectionStaysOnTheLoadedPreset) {
    const auto raised = std::find_if(refusals().begin(), refusals().end(), [](const Refusal& r) {
        return std::string(r.what) == "version raised by one";
    });
    ASSERT_NE(raised, refusals().end());
    Setting t(*raised);
    IGraphicsOffscreen& g = *t.w.g;
    g.MouseMove(kScreenX, kScreenY);
    g.Tick();
    const IRECT search = t.screen->buttonRects[0];
    ASSERT_FALSE(search.Empty());
    g.MouseMove(search.MW(), search.MH());
    g.Click(search.MW(), search.MH());
    ASSERT_EQ(t.screen->mode, Display::search);
    g.TypeText("a");
    ASSERT_EQ(t.screen->hits, (std::vector<std::string>{"a", "a2"}));

    g.PressKey(kVK_DOWN); // "a", the loaded preset, again
    t.frames();
    g.PressKey(kVK_DOWN); // "a2"
    t.frames();
    EXPECT_EQ(g.MessageBoxText(), "couldn't open preset: " + t.bad);
    EXPECT_EQ(t.screen->selectedHit, 0);
    EXPECT_TRUE(soundOf(t.w.plug()) == t.loaded);

    // Down again has nothing that loads below "a": the selection stays and nothing is raised.
    g.PressKey(kVK_RETURN);
    g.Tick();
    g.PressKey(kVK_DOWN);
    t.frames();
    EXPECT_EQ(g.MessageBoxText(), "");
    EXPECT_EQ(t.screen->selectedHit, 0);
    EXPECT_EQ(t.screen->mode, Display::search);
}

TEST(RefusedPreset, ChosenFromThePresetMenuAlertsAndTheMenuAndMapStayOnTheLoadedPreset) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.what);
        Setting t(r);
        t.w.g->Click(kScreenX, kScreenY);
        ASSERT_TRUE(t.w.g->ChoosePopupItem("a2"));
        t.frames();
        EXPECT_EQ(t.w.g->MessageBoxCaption(), "Alert");
        EXPECT_EQ(t.w.g->MessageBoxText(), "couldn't open preset: " + t.bad);
        EXPECT_EQ(t.cursorName(), "a.quillo");
        EXPECT_TRUE(soundOf(t.w.plug()) == t.loaded);
        const DirDropDown* menu = t.w.s.gui().getPresetMenu();
        EXPECT_EQ(menu->selectedFile, "a.quillo");
        EXPECT_EQ(menu->chosenText, "a");
        t.w.g->PressKey(kVK_RETURN);

        // The map holds the presets that load and stands on the one loaded.
        t.w.s.gui().loadPatchMap("");
        t.frames();
        EXPECT_EQ(t.w.s.gui().getPatchMapNames(), (std::vector<std::string>{"a.quillo", "b.quillo"}));
        EXPECT_EQ(t.w.s.gui().getPatchMapVectors().size(), 2u) << "the sound is a's: no extra node";
        EXPECT_TRUE(soundOf(t.w.plug()) == t.loaded);
        EXPECT_EQ(t.w.g->MessageBoxText(), "") << "the map's reading raises no alert";
    }
}

TEST(ThemeMenu, ListsOnlyThemesThatLoadAndEachOneListedLoads) {
    EditorSession s;
    const ResourceEntry* theme = findResource("theme_default.txt");
    ASSERT_NE(theme, nullptr);
    const std::string red = std::string(resourceText(*theme)) + "\ncolor_screen_text: #f00\n";
    const std::string folder = "xdg/Vantrel31/Quillo/Theme/";
    for (const char* name : {"Dark..v2.txt", "AC\\DC.txt", "Bell\x07.txt", "Tab\t.txt", "Line\nBreak.txt",
                             "Del\x7F.txt", "Sub/Nested.txt", "Sub/Deeper/Nested.txt"})
        s.data.folder.makeFile(folder + name, red);
    s.data.folder.makeFile(folder + "Empty.txt", "");
    s.data.folder.makeFile(folder + "Good.txt", red);
    s.data.folder.makeFile(folder + "My Theme (v2.1).txt", red);
    // Not in the theme folder itself: no theme, though its path holds "Theme/".
    s.data.folder.makeFile("xdg/Vantrel31/Quillo/Presets/Theme/Stray.txt", red);
    // The preset menu keeps listing odd names that load.
    s.plug->savePreset(presetsDir() + "Dark..v2.quillo", false);
    s.plug->savePreset(presetsDir() + "AC\\DC.quillo", false);
    IGraphicsOffscreen& g = s.open();

    g.Click(16.f, 16.f);
    const IPopupMenu* top = g.OpenPopupMenu();
    EXPECT_EQ(textsOf(submenuNamed(top, "Theme")), (std::vector<std::string>{"Good", "My Theme (v2.1)"}));
    EXPECT_EQ(submenuNamed(top, "Presets"), nullptr);
    g.PressKey(kVK_ESCAPE);
    g.PressKey(kVK_ESCAPE);
    g.Tick();

    for (const std::string name : {"Good", "My Theme (v2.1)"}) {
        SCOPED_TRACE(name);
        s.plug->parseTheme("color_screen_text: #0f0\n", true);
        g.Tick(0.5); // no double click with the next press
        g.Click(16.f, 16.f);
        ASSERT_TRUE(g.ChoosePopupItem(std::vector<std::string>{"Theme", name}));
        g.Tick();
        EXPECT_EQ(s.plug->getColor("screen_text"), IColor(255, 255, 0, 0));
        EXPECT_EQ(EditorSession::readSettings()["ui_theme"], name + ".txt");
    }

    g.Tick(0.5);
    g.Click(kScreenX, kScreenY);
    EXPECT_EQ(g.PopupItemTexts(0),
              (std::vector<std::string>{"Save Preset", "Show Folder", "Reset All Controls", "Save as Default",
                                        "", "AC\\DC", "Dark..v2"}));
}

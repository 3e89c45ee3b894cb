// What the editor shows after gestures, menus, host automation and notes is what a repaint of
// everything shows: the picture built up frame by frame against one drawn from scratch.
#include "RepaintCheck.h"
#include "WiredPlugin.h"

#include <gtest/gtest.h>

TEST(RepaintTruth, AFreshEditorIsItsOwnFullRepaint) {
    WiredPlugin w;
    w.g->Tick();
    const RepaintDifference d = compareWithFullRepaint(*w.g, 24, {}, "fresh");
    EXPECT_FALSE(d) << d.pixels << " px differ, worst " << d.worst;
}

// --- Engine values that change without the editor's hand: host automation, voices, the theme ---

#include "Display.h"
#include "ParamSchema.h"
#include "Resources.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// A host automates a parameter. Told to the controller first (setParamNormalized) the editor
// redraws before the next audio block gives the engine the value; told to the processor first the
// engine has it when the editor hears of it. Either way, what the panel ends with is what a repaint
// of everything shows.
TEST(RepaintTruth, HostAutomationIsShownInEitherOrderOnEveryKindOfControl) {
    namespace P = ParamIndex;
    struct Control {
        const char* name;
        int index;    // the engine's parameter
        bool amount;  // its " Mod" companion instead
        double value; // normalised; below 0: the other end (a toggle flips)
    };
    const Control controls[] = {
        {"knob (Cutoff)", P::Cutoff, false, 0.95},
        {"knob's amount (Cutoff Mod)", P::Cutoff, true, 0.9},
        {"value box (Bit Depth)", P::BitDepth, false, 0.3},
        {"matrix cell (KEY x MULTIPLE)", P::MatrixFirst + 4 * ModSource::Key + ModDestination::Multiple,
         false, 0.95},
        {"Flux row cell (FLUX x FM)", P::MatrixFirst + 4 * ModSource::Flux + ModDestination::Fm, false, 0.9},
        {"flux knob (Flux Amount)", P::FluxAmount, false, 0.7},
        {"labelled flux knob (Glide)", P::Glide, false, 0.6},
        {"toggle (Poly)", P::PolyphonicMode, false, -1.0},
    };
    int n = 0;
    for (const bool controllerFirst : {true, false})
        for (const Control& control : controls) {
            SCOPED_TRACE(std::string(control.name) +
                         (controllerFirst ? ", controller first" : ", audio block first"));
            WiredPlugin w;
            SynthEngine& engine = w.plug().engine;
            const Param* p = control.amount ? engine.modParam(control.index) : engine.param(control.index);
            const auto id = Steinberg::Vst::ParamID(p->getHostIndex());
            const double value = control.value >= 0.0 ? control.value : p->getNormalized() < 0.5f ? 1.0 : 0.0;
            const std::function<void()> controller = [&] {
                EXPECT_EQ(w.plug().setParamNormalized(id, value), Steinberg::kResultOk);
            };
            const std::function<void()> audio = [&] {
                w.block.params.add(id, 0, value);
                w.render();
            };
            (controllerFirst ? controller : audio)();
            w.g->Tick();
            (controllerFirst ? audio : controller)();
            w.g->Tick();
            ASSERT_NEAR(p->getNormalized(), value, 1e-6) << "the engine holds the new value";
            const RepaintDifference d =
                compareWithFullRepaint(*w.g, 24, {}, "automation-" + std::to_string(++n));
            EXPECT_FALSE(d) << d.pixels << " px differ, worst " << d.worst << " in (" << d.box.L << ", "
                            << d.box.T << ", " << d.box.R << ", " << d.box.B << ") " << d.pngs;
        }
}

// Voices sweep the marks of every knob while the editor is drawn at sizes where neighbours share a
// device column. Once the audio stops, a frame later every mark stands where its voice is.
TEST(RepaintTruth, VoiceMarksStandWhereTheVoicesAreAFrameAfterTheyStop) {
    for (const char* percent : {"125", "150", "175"}) {
        SCOPED_TRACE(std::string(percent) + " %");
        WiredPlugin w(SettingsMap{{"ui_size_percent", percent}});
        SynthEngine& engine = w.plug().engine;
        // The LFO sweeps every mark: every other knob's by the full amount, so that it is redrawn
        // every frame and reaches into its neighbours, whose marks creep along by a fraction of that.
        for (int k = 0; k < kModSlotCount; ++k)
            engine.param(ParamIndex::FirstCompanion + k)->setValue(k % 2 == 1 ? 99.f : 4.f);
        engine.param(ParamIndex::LfoRate)->setValue(2.f);
        engine.param(ParamIndex::LfoModAmount)->setValue(100.f);
        // An editor opened on these values.
        w.s.close();
        w.g = &w.s.open();
        for (int key : {48, 55, 60, 64, 67}) w.block.events.noteOn(0, 0, key, 100.f / 127.f);
        for (int frame = 0; frame < 90; ++frame) {
            w.render();
            w.g->Tick();
        }
        ASSERT_EQ(w.midi().held.size(), 5u);
        w.g->Tick(); // the audio stopped: the whole knob could be drawn
        const RepaintDifference d = compareWithFullRepaint(*w.g, 24, {}, std::string("marks-") + percent);
        EXPECT_FALSE(d) << d.pixels << " px differ, worst " << d.worst << " in (" << d.box.L << ", "
                        << d.box.T << ", " << d.box.R << ", " << d.box.B << ") " << d.pngs;
    }
}

// The map page, its terrain painted; a theme that differs from the one shown only in the number of
// contours, chosen in the settings menu, shows the map as it is painted when loaded under it.
TEST(RepaintTruth, AThemeOfAnotherContourCountRedrawsTheMap) {
    WiredPlugin w;
    const ResourceEntry* theme = findResource("theme_default.txt");
    ASSERT_NE(theme, nullptr);
    std::string text(reinterpret_cast<const char*>(theme->data), theme->size);
    const std::string contours = "value_patchMap_numContours: 12";
    const size_t at = text.find(contours);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, contours.size(), "value_patchMap_numContours: 4");
    w.s.data.folder.makeFile("xdg/Vantrel31/Quillo/Theme/Fewer.txt", text);

    IGraphicsOffscreen& g = *w.g;
    Display& screen = *w.s.gui().getDisplay();
    const IRECT screenRect = screen.GetRECT();
    constexpr float kAwayX = 515.f, kAwayY = 290.f; // the panel's background, clear of every control
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) g.Tick();
    };
    auto openMapPage = [&] {
        g.MouseMove(screenRect.MW(), screenRect.MH());
        g.Tick(0.5);
        const IRECT button = screen.buttonRects[2];
        ASSERT_FALSE(button.Empty());
        g.MouseMove(button.MW(), button.MH());
        g.Click(button.MW(), button.MH());
        ASSERT_EQ(screen.mode, Display::patchMap);
        g.MouseMove(kAwayX, kAwayY);
        frames(30);
    };
    openMapPage();
    g.Click(16, 16);
    ASSERT_TRUE(g.ChoosePopupItem("Theme/Fewer"));
    ASSERT_EQ(w.plug().getSetting("ui_theme"), "Fewer.txt");
    g.MouseMove(kAwayX, kAwayY);
    frames(30);
    const std::vector<uint32_t> shown = repaint_check::copyImage(g);
    const char* pngs = std::getenv("QUILLO_REPAINT_PNG");
    if (pngs) g.WritePNG((std::string(pngs) + "/map-theme-built.png").c_str());

    // Loaded again under this theme: the terrain is painted anew.
    g.PressKey(kVK_ESCAPE);
    frames(2);
    ASSERT_EQ(screen.mode, Display::browse);
    openMapPage();
    if (pngs) g.WritePNG((std::string(pngs) + "/map-theme-reloaded.png").c_str());
    const std::vector<uint32_t> reloaded = repaint_check::copyImage(g);
    ASSERT_EQ(shown.size(), reloaded.size());
    int differing = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        if (repaint_check::channelDifference(shown[i], reloaded[i]) > 24) ++differing;
    EXPECT_EQ(differing, 0) << "device pixels differ";
}

} // namespace

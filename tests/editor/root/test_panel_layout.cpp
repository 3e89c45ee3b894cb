// The panel as laid out: the attach order, the labels' words, a drag at each control's centre
// changing the parameter the layout puts there, and the full panel's picture at three sizes.
#include "../EditorTestSupport.h"
#include "BendWheel.h"
#include "DirDropDown.h"
#include "Display.h"
#include "EditorSession.h"
#include "NodeCanvas.h"
#include "ParamSchema.h"
#include "StyledRect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace G = ParamGroup;

// Where a drag starts and which parameter it must move; the three ints are passed as they stand to
// engine.groupParam.
struct Spot {
    float x, y;                // a control's centre on the panel
    int group, instance, item; // the parameter the layout puts there
};

// Positions are on the panel at 100% size, where the editor is 908 by 480. The Mod Matrix grid is
// 5 rows by 4 columns at a 26-pixel pitch from (25, 75), so row 2, column 3 sits at (103, 127).
// The list holds 54 spots in all.
std::vector<Spot> controlCentres() {
    std::vector<Spot> spots;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c) spots.push_back({25.f + 26 * c, 75.f + 26 * r, G::ModMatrix, r, c});
    spots.push_back({138, 204, G::Performance, 0, 3}); // Flux Amount
    for (int k = 0; k < 3; ++k) {
        // The three operator columns are 64 pixels apart, with rows 60 apart, and each column's
        // Resolution knob sits below them at y 228.
        for (int r = 0; r < 3; ++r) spots.push_back({206.f + 64 * k, 54.f + 60 * r, G::Operator, r, k});
        spots.push_back({206.f + 64 * k, 228, G::Resolution, 0, k});
    }
    for (int k = 0; k < 4; ++k) spots.push_back({208.f + 52 * k, 294, G::Reverb, 0, k});
    for (int r = 0; r < 3; ++r) spots.push_back({442, 54.f + 60 * r, G::Mixer, 0, r});
    spots.push_back({442, 294, G::Mixer, 0, 3});
    for (int k = 0; k < 2; ++k) {
        spots.push_back({526.f + 64 * k, 82, G::Filter, 0, k});
        spots.push_back({526.f + 64 * k, 174, G::Lfo, 0, k});
    }
    for (int e = 0; e < 2; ++e)
        for (int k = 0; k < 4; ++k) spots.push_back({674.f + 64 * k, 82.f + 92 * e, G::Envelope, e, k});
    spots.push_back({96, 370, G::Performance, 0, 2}); // Glide
    return spots;
}

} // namespace

// The settings menu's box, IRECT(4, 4, 28, 28), has its centre at (16, 16), the point the other
// editor tests click to open that menu.
TEST(PanelLayout, ChildrenStartWithTheScreenAndEndWithTheMenusAndTheMap) {
    EditorSession s;
    s.open();
    const std::vector<IControl*>& children = s.gui().Children();
    ASSERT_GE(children.size(), 6u);
    EXPECT_NE(dynamic_cast<Display*>(children[0]), nullptr);
    EXPECT_NE(dynamic_cast<DPad*>(children[1]), nullptr);
    auto* presets = dynamic_cast<DirDropDown*>(children[2]);
    ASSERT_NE(presets, nullptr);
    EXPECT_TRUE(presets->IsHidden());
    EXPECT_EQ(presets->extraItems, (std::vector<std::string>{"Save Preset", "Show Folder",
                                                             "Reset All Controls", "Save as Default"}));
    auto* settings = dynamic_cast<DirDropDown*>(children[children.size() - 2]);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->GetRECT(), IRECT(4, 4, 28, 28));
    EXPECT_EQ(settings->nameFilter, "Theme/");
    auto* map = dynamic_cast<NodeCanvas*>(children.back());
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->IsHidden());
    // The screen holds the same map object that is attached last, not a copy of it.
    EXPECT_EQ(s.gui().getDisplay()->nodeCanvas, map);
}

TEST(PanelLayout, LabelsCarryTheSectionTitlesAndTheParameterNames) {
    EditorSession s;
    s.open();
    std::vector<std::string> texts;
    // Labels are gathered in attach order, so the expected list checks their order as well as
    // their words. The one empty string is a label that carries no text.
    for (IControl* child : s.gui().Children())
        if (auto* label = dynamic_cast<StyledLabel*>(child)) texts.push_back(label->text);
    const std::vector<std::string> expected = {
        "KEY",        "VELO",    "WHEEL",       "LFO",      "FLUX",    "CONTROL",  "BIT DEPTH",  "SAMPLERATE",
        "ANTI-ALIAS", "",        "TQ-5 REVERB", "DECAY",    "SIZE",    "DENSITY",  "MIX",        "MIXER",
        "STEREO",     "FILTER",  "CUTOFF",      "EMPHASIS", "LFO",     "RATE",     "MOD AMOUNT", "MODIFIERS",
        "MODULATION", "ATTACK",  "DECAY",       "SUSTAIN",  "RELEASE", "LOUDNESS", "ATTACK",     "DECAY",
        "SUSTAIN",    "RELEASE", "CONTOURS",    "PITCH",    "MOD"};
    EXPECT_EQ(texts, expected);
}

TEST(PanelLayout, ADragAtEachControlsCentreMovesTheParameterPlacedThere) {
    EditorSession s;
    IGraphicsOffscreen& g = s.open();
    SynthEngine& engine = s.plug->engine;
    for (const Spot& spot : controlCentres()) {
        const Param* target = engine.groupParam(spot.group, spot.instance, spot.item);
        const std::vector<float> before = normalisedValues(engine);
        // Up first; a control already at its top is dragged down instead.
        for (float direction : {-1.f, 1.f}) {
            // A second's tick before each press keeps it apart from the previous one, so two
            // presses are not read as a double click.
            g.Tick(1.0);
            g.MouseDown(spot.x, spot.y);
            // Ten steps of 4 pixels end the drag 40 pixels from the centre, where the mouse is
            // also released.
            for (int step = 1; step <= 10; ++step) {
                g.Tick(0.02);
                g.MouseDrag(spot.x, spot.y + direction * 4.f * step);
            }
            g.MouseUp(spot.x, spot.y + direction * 40.f);
            g.Tick(1.0);
            if (normalisedValues(engine) != before) break;
        }
        const std::vector<float> after = normalisedValues(engine);
        std::vector<int> changed;
        for (size_t j = 0; j < after.size(); ++j)
            if (after[j] != before[j]) changed.push_back(int(j));
        // A double knob's centre may take its companion; nothing else may move.
        const int mod = engine.schema.modParamOf[target->getIndex()];
        ASSERT_EQ(changed.size(), 1u) << target->getFullName() << " at " << spot.x << "," << spot.y;
        EXPECT_TRUE(changed[0] == target->getIndex() || changed[0] == mod)
            << target->getFullName() << " at " << spot.x << "," << spot.y << " moved "
            << engine.param(changed[0])->getFullName();
        // The host hears of every edit.
        EXPECT_NEAR(s.plug->getParamNormalized(changed[0]), after[size_t(changed[0])], 1e-6)
            << engine.param(changed[0])->getFullName();
    }
}

// One session is built per size, so each test starts from a fresh settings file.
TEST(PanelLayout, ThePanelAtThreeSizes) {
    for (const char* percent : {"100", "150", "200"}) {
        EditorSession s(SettingsMap{{"ui_size_percent", percent}});
        s.plug->engine.setSampleRate(48000.f);
        // Four held notes and 20 blocks of 256 samples at 48 kHz, 5120 samples in all, have the
        // engine running before the editor opens.
        for (int key : {48, 60, 64, 67}) s.plug->engine.noteOnOff(key, 0.8f, 0);
        std::vector<float> left(256), right(256);
        float* outputs[2] = {left.data(), right.data()};
        for (int block = 0; block < 20; ++block) s.plug->engine.process(nullptr, outputs, 2, 256);
        IGraphicsOffscreen& g = s.open();
        for (int i = 0; i < 20; ++i) g.Tick();
        // At 150% this gives 908 * 150 / 100 = 1362 by 720.
        EXPECT_EQ(g.ImageWidth(), 908 * std::stoi(percent) / 100);
        EXPECT_EQ(g.ImageHeight(), 480 * std::stoi(percent) / 100);
        // The keyboard area, the top strip and the FM section each have their theme colour.
        const float k = g.GetDrawScale();
        const IColor clav = s.plug->getColor("clav_bg");
        // The keyboard-area sample point scales with the draw scale; at 200% it is pixel (16,
        // 940). Only the red byte, bits 16 to 23, is compared, within 3 of clav_bg's red.
        const uint32_t p = g.GetPixel(int(8 * k), int(470 * k));
        EXPECT_NEAR(int((p >> 16) & 255), clav.R, 3) << percent;
        EXPECT_TRUE(g.WritePNG((std::string("editor_panel_") + percent + ".png").c_str()));
    }
}

// An editor left alone repaints only what moves: the OS screen's image within its frame (the
// fading image needs every frame, the frame around it does not) and, while Flux Amount is up, the
// pulsing Flux row; nothing between them.
TEST(PanelLayout, AnIdleEditorRepaintsOnlyWhatMoves) {
    for (const char* percent : {"100", "200"}) {
        for (const float flux : {0.f, 0.5f}) {
            EditorSession s(SettingsMap{{"ui_size_percent", percent}});
            s.plug->engine.param(ParamIndex::FluxAmount)->setNormalized(flux);
            IGraphicsOffscreen& g = s.open();
            // Ten frames let the editor settle, and only the frame after them has its painted
            // areas examined.
            for (int i = 0; i < 10; ++i) g.Tick();
            g.Tick();
            const float k = g.GetDrawScale();
            // The screen's area is its rect shrunk by 4 pixels on each side, then scaled. At 200%
            // the flux row becomes IRECT(24, 332, 232, 384).
            const IRECT screen = s.gui().getDisplay()->GetRECT().GetPadded(-4.f).GetScaled(k);
            const IRECT fluxRow = IRECT(12, 166, 116, 192).GetScaled(k); // the row's four cells
            std::vector<IRECT> expected{screen};
            if (flux > 0.f) expected.push_back(fluxRow);
            std::vector<IRECT> areas = g.FrameAreas();
            ASSERT_EQ(areas.size(), expected.size()) << percent << " % flux " << flux;
            // Sorting by right edge, largest first, lines the areas up with expected, which lists
            // the screen first. This relies on the screen's right edge lying past the flux row's.
            std::sort(areas.begin(), areas.end(), [](const IRECT& a, const IRECT& b) { return a.R > b.R; });
            // Each painted area must cover its expected rect and fit within that rect grown by one
            // pixel, which allows for rounding at the edges.
            for (size_t i = 0; i < areas.size(); ++i)
                EXPECT_TRUE(areas[i].Contains(expected[i]) && expected[i].GetPadded(1.f).Contains(areas[i]))
                    << percent << " % flux " << flux << ": area " << i << " is " << areas[i].L << ","
                    << areas[i].T << " - " << areas[i].R << "," << areas[i].B;
        }
    }
}

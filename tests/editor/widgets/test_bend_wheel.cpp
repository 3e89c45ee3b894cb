#include "../root/WiredPlugin.h"
#include "BendWheel.h"
#include "Display.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

const IColor kMark{255, 0xd9, 0x86, 0x78};
const IRECT kPitchRect(30, 392, 54, 448);
const IRECT kModRect(78, 392, 102, 448);

// Centre y of the drawn mark: the row of the mark colour's pixels in the track's middle column.
float markY(const IGraphics& g, const BendWheel* w) {
    const float s = g.GetTotalScale();
    int sum = 0, n = 0;
    const int x = int(w->GetRECT().MW() * s);
    for (int y = int(w->GetRECT().T * s); y < int(w->GetRECT().B * s); ++y)
        if (near(pixelAt(g, x, y), kMark, 3)) sum += y, ++n;
    return n ? (float(sum) / float(n) + 0.5f) / s : -1.f;
}

// Where the mark is drawn for a value: pad 4.2 + 2 from the ends of a 56-pixel track.
float expectedMarkY(const IRECT& r, float v) {
    const float pad = 0.35f * 12.f + 2.f;
    return (r.B - pad) - (r.H() - 2.f * pad) * v;
}

// The editor's own two wheels in the real plug-in, processing at 48 kHz: a gesture is checked by
// the bend and modulation wheel the engine holds on channel 0 once one audio block has run after it.
// Frames run only where a test asks: every frame the editor sets the wheels from the engine.
class Wheels : public ::testing::TestWithParam<float> {
protected:
    Wheels() : w(SettingsMap{{"ui_size_percent", std::to_string(int(GetParam() * 100.f + 0.5f))}}), g(*w.g) {}
    void SetUp() override {
        pitch = wheelAt(kPitchRect);
        mod = wheelAt(kModRect);
        ASSERT_NE(pitch, nullptr);
        ASSERT_NE(mod, nullptr);
        ASSERT_FLOAT_EQ(g.GetDrawScale(), GetParam());
    }
    BendWheel* wheelAt(const IRECT& r) const {
        for (IControl* c : w.s.gui().Children())
            if (auto* wheel = dynamic_cast<BendWheel*>(c); wheel && wheel->GetRECT() == r) return wheel;
        return nullptr;
    }
    // One event, then one audio block; what the engine holds afterwards.
    template <class Event> Midi after(Event&& event) {
        event();
        w.render();
        return w.midi();
    }
    Midi afterBlock() {
        return after([] {});
    }
    float markY(const BendWheel* wheel) const { return ::markY(g, wheel); }
    void png(const std::string& stem) const {
        const std::string name = stem + '_' + std::to_string(int(g.GetDrawScale() * 100.f + 0.5f)) + ".png";
        EXPECT_TRUE(g.WritePNG(name.c_str())) << name;
    }

    WiredPlugin w;
    IGraphicsOffscreen& g;
    BendWheel* pitch = nullptr;
    BendWheel* mod = nullptr;
};

// 10 pixels up is a tenth of the range: 0.1 (i + 1) as 7 bits is 13, 25, 38, 51 and 64 (63.5).
TEST_P(Wheels, ModWheelFollowsTheDragAndSpringsBackToZero) {
    EXPECT_NEAR(markY(mod), expectedMarkY(kModRect, 0.f), 0.6f);
    // A click alone sends nothing: the host's wheel position, taken in while no frame moved the
    // wheel to it, stays.
    w.hostController(1, 100.0 / 127.0);
    ASSERT_EQ(afterBlock(), (Midi{8192, 100}));
    EXPECT_EQ(after([&] { g.MouseDown(90, 430); }), (Midi{8192, 100})) << "a click alone sends nothing";
    w.hostController(1, 0.0);
    ASSERT_EQ(afterBlock(), Midi{});

    const int cc1[5] = {13, 25, 38, 51, 64};
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(after([&] { g.MouseDrag(90, 430 - 10.f * i); }), (Midi{8192, cc1[i - 1]})) << i;
    g.Tick();
    png("wheels_mod_up");
    EXPECT_NEAR(markY(mod), expectedMarkY(kModRect, 0.5f), 0.6f);

    EXPECT_EQ(after([&] { g.MouseUp(90, 380); }), Midi{});
    g.Tick();
    EXPECT_NEAR(markY(mod), expectedMarkY(kModRect, 0.f), 0.6f);
}

// A slow drag, one pixel a frame with audio running between, travels as far as a fast one: 40
// pixels up are 0.4, CC 1 = 51 (50.8), however coarsely the engine keeps the wheel meanwhile.
TEST_P(Wheels, ASlowDragTravelsAsFarAsAFastOne) {
    g.MouseDown(90, 430);
    for (int i = 1; i <= 40; ++i) {
        g.MouseDrag(90, 430.f - float(i));
        w.render();
        g.Tick();
    }
    EXPECT_EQ(w.midi(), (Midi{8192, 51}));
    EXPECT_NEAR(markY(mod), expectedMarkY(kModRect, 0.4f), 0.6f);
    EXPECT_EQ(after([&] { g.MouseUp(90, 380); }), Midi{});
}

// The second press of a double click takes hold of a wheel as a first press does: a slow drag
// travels its full distance though a frame, which sets a wheel nobody holds to the engine's value,
// comes between each drag step and the audio block that takes it in. The pitch wheel 30 px up from
// the middle is 0.8, a bend of 8192 + 0.6 x 8192 = 13107.2; the modulation wheel 40 px up is 0.4,
// CC 1 = 51 (50.8).
TEST_P(Wheels, ASecondPressHoldsTheWheelLikeAFirst) {
    const struct {
        const char* name;
        BendWheel* wheel;
        IRECT rect;
        int pixels;
        float value;
        Midi midi;
    } rows[] = {{"pitch", pitch, kPitchRect, 30, 0.8f, Midi{13107}},
                {"mod", mod, kModRect, 40, 0.4f, Midi{8192, 51}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const float x = row.rect.MW(), y = 430.f;
        g.Click(x, y);
        g.MouseDown(x, y); // at the same moment: a double click
        for (int i = 1; i <= row.pixels; ++i) {
            g.MouseDrag(x, y - float(i));
            g.Tick();
            w.render();
        }
        EXPECT_EQ(w.midi(), row.midi);
        g.Tick();
        EXPECT_NEAR(markY(row.wheel), expectedMarkY(row.rect, row.value), 0.6f);
        EXPECT_EQ(after([&] { g.MouseUp(x, y - float(row.pixels)); }), Midi{});
        g.Tick(0.5);
    }
}

// A bend of -1 is 14-bit 0, +1 the top, 16383; the centre is 8192.
TEST_P(Wheels, PitchWheelStopsAtTheEndAndReturnsToTheCentre) {
    EXPECT_NEAR(markY(pitch), expectedMarkY(kPitchRect, 0.5f), 0.6f);
    EXPECT_EQ(after([&] { g.MouseDown(42, 420); }), Midi{});
    EXPECT_EQ(after([&] { g.MouseDrag(42, 470); }), Midi{0}); // 50 down: the bottom
    EXPECT_EQ(after([&] { g.MouseDrag(42, 520); }), Midi{0}); // further: held there
    // Sideways only: nothing. The host's bend, taken in while no frame moved the wheel to it, stays.
    w.hostController(Steinberg::Vst::kPitchBend, 12288.0 / 16383.0);
    ASSERT_EQ(afterBlock(), Midi{12288});
    EXPECT_EQ(after([&] { g.MouseDrag(60, 520); }), Midi{12288}) << "a sideways drag sends nothing";
    w.hostController(Steinberg::Vst::kPitchBend, 0.0);
    ASSERT_EQ(afterBlock(), Midi{0});
    g.Tick();
    png("wheels_pitch_down");
    EXPECT_NEAR(markY(pitch), expectedMarkY(kPitchRect, 0.f), 0.6f);
    EXPECT_EQ(after([&] { g.MouseDrag(60, 320); }), Midi{16383}); // 200 up: the top
    EXPECT_EQ(after([&] { g.MouseUp(60, 320); }), Midi{});
    g.Tick();
    EXPECT_NEAR(markY(pitch), expectedMarkY(kPitchRect, 0.5f), 0.6f);
    EXPECT_TRUE(w.host.calls.empty());
}

TEST_P(Wheels, EngineValuesMoveTheWheelWithoutSending) {
    // The host's bend of 0.8 (8192 + 0.8 x 8192 = 14745.6, sent as 14746) and wheel of 32 / 127.
    w.hostController(Steinberg::Vst::kPitchBend, 14746.0 / 16383.0);
    w.hostController(1, 32.0 / 127.0);
    ASSERT_EQ(afterBlock(), (Midi{14746, 32}));
    w.s.gui().onTick();
    EXPECT_TRUE(pitch->IsDirty());
    EXPECT_TRUE(mod->IsDirty());
    g.Tick();
    // 0.5 + 0.5 x 6554 / 8192 = 0.90002 and 32 / 127 = 0.252: within a tenth of a pixel of 0.9 and 0.25.
    EXPECT_NEAR(markY(pitch), expectedMarkY(kPitchRect, 0.9f), 0.6f);
    EXPECT_NEAR(markY(mod), expectedMarkY(kModRect, 0.25f), 0.6f);
    g.Tick();
    EXPECT_EQ(afterBlock(), (Midi{14746, 32}));
    // An unchanged value does not redraw.
    pitch->value += 0.0005f;
    pitch->tick();
    EXPECT_FALSE(pitch->IsDirty());
}

INSTANTIATE_TEST_SUITE_P(Scales, Wheels, ::testing::Values(1.f, 2.f));

// The track's drawing, on a wheel of its own over black.
class WheelTrack : public ::testing::TestWithParam<float> {
protected:
    WheelTrack() {
        bench.attach(new BendWheel(kPitchRect, true, "wheel"));
        bench.g->Tick();
    }
    WidgetBench bench{GetParam()};
};

TEST_P(WheelTrack, IsTheThemeWidthCentredWithAVerticalGradient) {
    // Width 12 on a 24-wide wheel: 6 pixels free each side.
    const float y = 440.f; // below the mark
    EXPECT_TRUE(near(bench.at(35.5f, y), COLOR_BLACK, 0));
    EXPECT_FALSE(near(bench.at(36.5f, y), COLOR_BLACK, 20));
    EXPECT_FALSE(near(bench.at(47.5f, y), COLOR_BLACK, 20));
    EXPECT_TRUE(near(bench.at(48.5f, y), COLOR_BLACK, 0));
    // From #56504e at the top to #393331 at the bottom.
    EXPECT_TRUE(near(bench.at(37, 392.5f), IColor(255, 0x56, 0x50, 0x4e), 3));
    EXPECT_TRUE(near(bench.at(37, 447.5f), IColor(255, 0x39, 0x33, 0x31), 3));
}

INSTANTIATE_TEST_SUITE_P(Scales, WheelTrack, ::testing::Values(1.f, 2.f));

TEST(BendWheel, WithoutAWidthTheTrackIs16AndTheMark5Point6) {
    WidgetBench bench(2.f, 60, 80);
    bench.plugin.values.erase("wheel_width");
    bench.attach(new BendWheel(IRECT(10, 10, 34, 70), false, "wheel"));
    bench.g->Tick();
    EXPECT_TRUE(near(bench.at(13.75f, 20), COLOR_BLACK, 0));
    EXPECT_FALSE(near(bench.at(14.25f, 20), COLOR_BLACK, 20));
    EXPECT_FALSE(near(bench.at(29.75f, 20), COLOR_BLACK, 20));
    EXPECT_TRUE(near(bench.at(30.25f, 20), COLOR_BLACK, 0));
    // The mark at rest: centre 7.6 above the bottom, radius 5.6.
    const float cy = 70.f - 7.6f;
    EXPECT_TRUE(near(bench.at(22, cy + 5.3f), kMark, 40));
    EXPECT_FALSE(near(bench.at(22, cy + 5.9f), kMark, 40));
    EXPECT_TRUE(near(bench.at(22 - 5.3f, cy), kMark, 40));
    EXPECT_FALSE(near(bench.at(22 - 5.9f, cy), kMark, 40));
}

// ---- pad ----

const IRECT kPadRect(550, 256, 622, 332);

// The pad's drawing, on a pad of its own with no action.
class BarePad : public ::testing::TestWithParam<float> {
protected:
    BarePad() {
        pad = bench.attach(new DPad(kPadRect));
        bench.g->Tick();
    }
    WidgetBench bench{GetParam()};
    DPad* pad;
};

TEST_P(BarePad, ButtonsFormAPlusAroundAnEmptyMiddle) {
    EXPECT_EQ(pad->buttonRects[0], IRECT(550, 280, 574, 304));
    EXPECT_EQ(pad->buttonRects[1], IRECT(598, 280, 622, 304));
    EXPECT_EQ(pad->buttonRects[2], IRECT(574, 256, 598, 280));
    EXPECT_EQ(pad->buttonRects[3], IRECT(574, 304, 598, 328));
    EXPECT_EQ(pad->helpName(), "D-Pad");
    bench.g->Click(586, 292); // the middle cell
    bench.g->Click(556, 260); // a corner cell
    EXPECT_EQ(pad->states, (std::array<int, 4>{})) << "no button was pressed";
    bench.png("dpad_idle");
}

INSTANTIATE_TEST_SUITE_P(Scales, BarePad, ::testing::Values(1.f, 2.f));

// The editor's own pad in the real plug-in, whose presses reach the OS screen: a gesture is checked
// by where the screen's menu cursor is afterwards. The preset folder holds "a" to "h", one row each
// in name order, the cursor starting on "a", the preset loaded; eight rows, so that no step here
// wraps past an end.
class Pad : public ::testing::TestWithParam<float> {
protected:
    Pad()
        : w(SettingsMap{{"ui_size_percent", std::to_string(int(GetParam() * 100.f + 0.5f))}},
            {"c", "d", "e", "f", "g", "h"}),
          g(*w.g), screen(w.s.gui().getDisplay()) {}
    void SetUp() override {
        for (IControl* c : w.s.gui().Children())
            if (auto* p = dynamic_cast<DPad*>(c); p && p->GetRECT() == kPadRect) pad = p;
        ASSERT_NE(pad, nullptr);
        ASSERT_NE(screen, nullptr);
        ASSERT_FLOAT_EQ(g.GetDrawScale(), GetParam());
        ASSERT_EQ(screen->mode, Display::browse);
        ASSERT_EQ(cursor(), "a.quillo");
    }
    std::string cursor() const { return screen->cursor ? screen->cursor->name : std::string("(none)"); }
    IColor at(float x, float y) const {
        const float s = g.GetTotalScale();
        return pixelAt(g, int(x * s), int(y * s));
    }
    void png(const std::string& stem) const {
        const std::string name = stem + '_' + std::to_string(int(g.GetDrawScale() * 100.f + 0.5f)) + ".png";
        EXPECT_TRUE(g.WritePNG(name.c_str())) << name;
    }

    WiredPlugin w;
    IGraphicsOffscreen& g;
    Display* screen;
    DPad* pad = nullptr;
};

// Points on the faces of the left, right and down buttons, clear of their chevrons.
constexpr float kLeftFace[2] = {555, 298}, kRightFace[2] = {603, 298}, kDownFace[2] = {579, 322};

TEST_P(Pad, TheMiddleAndCornerCellsMoveNothing) {
    g.Click(586, 292); // the middle cell
    g.Click(556, 260); // a corner cell
    g.Tick();
    EXPECT_EQ(cursor(), "a.quillo");
    EXPECT_EQ(w.plug().getCurrentPresetName(), "a.quillo");
    EXPECT_EQ(pad->states, (std::array<int, 4>{}));
}

// A press is one step down, a row; the release steps nothing (a second press would be a second row).
TEST_P(Pad, MousePressAndReleaseReportOneKeyEach) {
    const IColor idle = at(kDownFace[0], kDownFace[1]);
    g.MouseDown(586, 316);
    EXPECT_EQ(cursor(), "b.quillo");
    g.Tick();
    png("dpad_down_pressed");
    // The pressed face is lighter (#333 against #222); the others stay as they were.
    EXPECT_GT(brightness(at(kDownFace[0], kDownFace[1])), brightness(idle) + 20);
    EXPECT_TRUE(near(at(kLeftFace[0], kLeftFace[1]), idle, 2));
    EXPECT_TRUE(near(at(kRightFace[0], kRightFace[1]), idle, 2));
    EXPECT_EQ(w.plug().getCurrentPresetName(), "b.quillo") << "the stepped-on preset loads";
    g.MouseUp(586, 316);
    g.Tick();
    EXPECT_EQ(cursor(), "b.quillo");
    EXPECT_TRUE(near(at(kDownFace[0], kDownFace[1]), idle, 2));
    // A release with no button held reports nothing.
    g.MouseDown(586, 292);
    g.MouseUp(586, 292);
    g.Tick();
    EXPECT_EQ(cursor(), "b.quillo");
}

// Releases reach the screen too: on the preset map an arrow pans while it is held. The way there is
// the pad's: left to "Presets", down to "Patch Map", right into it onto "All", right again.
TEST_P(Pad, AButtonHeldPansTheMapUntilItsRelease) {
    for (const float* b : {kLeftFace, kDownFace, kRightFace, kRightFace}) g.Click(b[0], b[1]);
    ASSERT_EQ(screen->mode, Display::patchMap);
    ASSERT_EQ(cursor(), "All");
    g.MouseDown(kRightFace[0], kRightFace[1]);
    EXPECT_EQ(screen->panVelocity.x, 1.f);
    EXPECT_EQ(screen->panVelocity.y, 0.f);
    g.MouseUp(kRightFace[0], kRightFace[1]);
    EXPECT_EQ(screen->panVelocity.x, 0.f);
    g.MouseDown(kDownFace[0], kDownFace[1]);
    EXPECT_EQ(screen->panVelocity.y, 1.f);
    g.MouseUp(kDownFace[0], kDownFace[1]);
    EXPECT_EQ(screen->panVelocity.y, 0.f);
}

// Two presses: two rows down, then two up again.
TEST_P(Pad, DoubleClickIsTwoPresses) {
    g.DoubleClick(586, 316);
    EXPECT_EQ(cursor(), "c.quillo");
    g.DoubleClick(586, 268);
    EXPECT_EQ(cursor(), "a.quillo");
}

TEST_P(Pad, HeldArrowKeyRepeatsPressesAndReleasesOnce) {
    const IColor idle = at(kDownFace[0], kDownFace[1]);
    const IKeyPress down("", kVK_DOWN);
    // The press and three repeats: four rows.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(g.KeyDown(down)) << i;
    EXPECT_EQ(cursor(), "e.quillo");
    g.Tick();
    EXPECT_GT(brightness(at(kDownFace[0], kDownFace[1])), brightness(idle) + 20)
        << "looks pressed while held";
    EXPECT_TRUE(g.KeyUp(down));
    EXPECT_EQ(cursor(), "e.quillo");
    g.Tick();
    EXPECT_TRUE(near(at(kDownFace[0], kDownFace[1]), idle, 2));
    // Other keys are not the pad's, and the browse page moves on none of them.
    EXPECT_FALSE(g.KeyDown(IKeyPress("a", kVK_A)));
    EXPECT_FALSE(g.KeyUp(IKeyPress("", kVK_RETURN)));
    EXPECT_EQ(cursor(), "e.quillo");
    EXPECT_EQ(pad->states, (std::array<int, 4>{}));
    // Each of the others, pressed and released: up a row, down a row, left out to the folder, right
    // into it onto its first row.
    const std::pair<int, const char*> steps[] = {
        {kVK_UP, "d.quillo"}, {kVK_DOWN, "e.quillo"}, {kVK_LEFT, "Presets"}, {kVK_RIGHT, "a.quillo"}};
    for (const auto& [vk, after] : steps) {
        EXPECT_TRUE(g.KeyDown(IKeyPress("", vk))) << vk;
        EXPECT_TRUE(g.KeyUp(IKeyPress("", vk))) << vk;
        EXPECT_EQ(cursor(), after) << vk;
    }
    EXPECT_EQ(pad->states, (std::array<int, 4>{}));
}

// An arrow held while a dialog opens, repeating once into it and going up before the dialog closes
// with Escape: the button is let go with the key, and the repeat stepped nothing behind the dialog.
TEST_P(Pad, AnArrowReleasedWhileADialogIsOpenLetsGoOfItsButton) {
    const struct {
        const char* name;
        std::function<void()> open;
        std::function<bool()> isOpen;
    } dialogs[] = {
        {"the settings menu", [&] { g.Click(16, 16); }, [&] { return g.IsPopupMenuOpen(); }},
        {"the Glide knob's value box",
         [&] {
             g.Click(96, 370);
             g.Tick(0.35);
         },
         [&] { return g.IsTextEntryOpen(); }},
        {"the save prompt",
         [&] {
             g.Click(700, 270); // the OS screen's preset menu
             EXPECT_TRUE(g.ChoosePopupItem("Save Preset"));
         },
         [&] { return g.IsSavePromptOpen(); }},
        {"the product info box",
         [&] {
             g.Click(16, 16);
             EXPECT_TRUE(g.ChoosePopupItem("Show Product Info"));
         },
         [&] { return g.IsMessageBoxOpen(); }},
    };
    const char* rows[] = {"b.quillo", "c.quillo", "d.quillo", "e.quillo"};
    const IKeyPress down("", kVK_DOWN);
    const IColor idle = at(kDownFace[0], kDownFace[1]);
    for (size_t i = 0; i < std::size(dialogs); ++i) {
        SCOPED_TRACE(dialogs[i].name);
        EXPECT_TRUE(g.KeyDown(down));
        ASSERT_EQ(cursor(), rows[i]);
        dialogs[i].open();
        ASSERT_TRUE(dialogs[i].isOpen());
        g.MouseMove(515, 290); // off the controls: the screen browses again once the dialog closes
        g.KeyDown(down);       // the key repeats
        g.KeyUp(down);
        g.PressKey(kVK_ESCAPE);
        ASSERT_FALSE(dialogs[i].isOpen());
        g.Tick(0.5);
        EXPECT_EQ(pad->states, (std::array<int, 4>{}));
        EXPECT_TRUE(near(at(kDownFace[0], kDownFace[1]), idle, 2)) << "the button no longer looks pressed";
        EXPECT_EQ(cursor(), rows[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, Pad, ::testing::Values(1.f, 2.f));

TEST(DPad, ChevronsPointAlongTheirButtons) {
    EXPECT_NEAR(rotateVec2(IVec2(1, 0), 0.25f).x, 0.f, 1e-6);
    EXPECT_NEAR(rotateVec2(IVec2(1, 0), 0.25f).y, -1.f, 1e-6);
    EXPECT_NEAR(rotateVec2(IVec2(0, 1), -0.25f).x, -1.f, 1e-6);
    // The right button's chevron: its tip right of the centre, its arms left of it.
    WidgetBench bench(2.f, 200, 100);
    bench.attach(new DPad(IRECT(0, 0, 72, 76)));
    bench.g->Tick();
    const IColor icon{255, 0xd9, 0x86, 0x78};
    const IRECT right(48, 24, 72, 48);
    int leftInk = 0, rightInk = 0;
    leftInk = countNear(*bench.g, IRECT(right.L, right.T, right.MW(), right.B), icon, 40);
    rightInk = countNear(*bench.g, IRECT(right.MW(), right.T, right.R, right.B), icon, 40);
    EXPECT_GT(leftInk, 0);
    EXPECT_GT(rightInk, 0);
    // The tip at 0.65 s right of the centre, the arms' ends at 0.35 s left of it (s = 5.75).
    EXPECT_TRUE(near(bench.at(60.f + 0.65f * 5.75f - 0.5f, 36.f), icon, 60));
    EXPECT_FALSE(near(bench.at(60.f + 0.65f * 5.75f + 2.5f, 36.f), icon, 60));
}

// The drop shadow reaches 4 below an idle button and 2 below a held one; shown here over white
// with a fully opaque shadow.
TEST(DPad, ShadowSitsLowerUnderAnIdleButton) {
    for (float scale : {1.f, 2.f}) {
        WidgetBench bench(scale, 80, 90);
        bench.plugin.values["dpad_shadow"] = 1.f;
        bench.attach(new PressPad(IRECT(0, 0, 80, 90), COLOR_WHITE));
        auto* pad = bench.attach(new DPad(IRECT(0, 0, 72, 76)));
        bench.g->Tick();
        // The down button spans 24..48 x 48..72: face to 71.5, shadow to 75.5.
        const IRECT downButton = pad->buttonRects[3];
        EXPECT_EQ(downButton, IRECT(24, 48, 48, 72));
        EXPECT_TRUE(near(bench.at(36, 74.5f), COLOR_BLACK, 2)) << scale;
        EXPECT_TRUE(near(bench.at(36, 76.f), COLOR_WHITE, 2)) << scale;
        EXPECT_TRUE(near(bench.at(44.f, 53.f), IColor(255, 0x22, 0x22, 0x22), 8)) << "idle face";
        bench.g->MouseDown(36, 60);
        bench.g->Tick();
        EXPECT_TRUE(near(bench.at(36, 72.75f), COLOR_BLACK, 2)) << scale;
        EXPECT_TRUE(near(bench.at(36, 74.5f), COLOR_WHITE, 2)) << scale;
        EXPECT_TRUE(near(bench.at(44.f, 53.f), IColor(255, 0x33, 0x33, 0x33), 8)) << "held face";
        bench.g->MouseUp(36, 60);
    }
}

} // namespace

#include "BendWheel.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

const IColor kMark{255, 0xd9, 0x86, 0x78};
const IRECT kPitchRect(30, 392, 54, 448);
const IRECT kModRect(78, 392, 102, 448);

// The two wheels where the editor puts them, with what their owner would send: a pitch bend of
// 2 v - 1 for the pitch wheel and control change 1 with v for the modulation wheel.
class Wheels : public ::testing::TestWithParam<float> {
protected:
    Wheels() {
        pitch = bench.attach(new BendWheel(kPitchRect, true, "wheel"));
        mod = bench.attach(new BendWheel(kModRect, false, "wheel"));
        pitch->SetActionFunction([this](IControl* c) {
            sent.push_back({"bend", 2.f * wheel(c)->value - 1.f});
        });
        mod->SetActionFunction([this](IControl* c) { sent.push_back({"cc1", wheel(c)->value}); });
        bench.g->Tick();
    }
    static BendWheel* wheel(IControl* c) { return static_cast<BendWheel*>(c); }
    // Centre y of the drawn mark: the row of the mark colour's pixels in the track's middle column.
    float markY(const BendWheel* w) const {
        const float s = bench.g->GetTotalScale();
        int sum = 0, n = 0;
        const int x = int(w->GetRECT().MW() * s);
        for (int y = int(w->GetRECT().T * s); y < int(w->GetRECT().B * s); ++y)
            if (near(pixelAt(*bench.g, x, y), kMark, 3)) sum += y, ++n;
        return n ? (float(sum) / float(n) + 0.5f) / s : -1.f;
    }
    // Where the mark is drawn for a value: pad 4.2 + 2 from the ends of a 56-pixel track.
    static float expectedMarkY(const IRECT& r, float v) {
        const float pad = 0.35f * 12.f + 2.f;
        return (r.B - pad) - (r.H() - 2.f * pad) * v;
    }

    WidgetBench bench{GetParam()};
    BendWheel* pitch;
    BendWheel* mod;
    std::vector<std::pair<std::string, float>> sent;
};

TEST_P(Wheels, ModWheelFollowsTheDragAndSpringsBackToZero) {
    EXPECT_NEAR(markY(mod), expectedMarkY(kModRect, 0.f), 0.6f);
    bench.g->MouseDown(90, 430);
    EXPECT_TRUE(sent.empty()) << "a click alone sends nothing";
    for (int i = 1; i <= 5; ++i) bench.g->MouseDrag(90, 430 - 10.f * i);
    ASSERT_EQ(sent.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(sent[i].second, 0.1f * (i + 1), 1e-5) << i;
    EXPECT_EQ(sent.back().first, "cc1");
    bench.g->Tick();
    bench.png("wheels_mod_up");
    EXPECT_NEAR(markY(mod), expectedMarkY(kModRect, 0.5f), 0.6f);

    bench.g->MouseUp(90, 380);
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent.back(), (std::pair<std::string, float>{"cc1", 0.f}));
    bench.g->Tick();
    EXPECT_NEAR(markY(mod), expectedMarkY(kModRect, 0.f), 0.6f);
}

TEST_P(Wheels, PitchWheelStopsAtTheEndAndReturnsToTheCentre) {
    EXPECT_NEAR(markY(pitch), expectedMarkY(kPitchRect, 0.5f), 0.6f);
    bench.g->MouseDown(42, 420);
    bench.g->MouseDrag(42, 470); // 50 down: the bottom
    bench.g->MouseDrag(42, 520); // further: held there
    bench.g->MouseDrag(60, 520); // sideways only: nothing
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FLOAT_EQ(sent[0].second, -1.f);
    EXPECT_FLOAT_EQ(sent[1].second, -1.f);
    bench.g->Tick();
    bench.png("wheels_pitch_down");
    EXPECT_NEAR(markY(pitch), expectedMarkY(kPitchRect, 0.f), 0.6f);
    bench.g->MouseDrag(60, 320); // 200 up: the top
    EXPECT_FLOAT_EQ(sent.back().second, 1.f);
    bench.g->MouseUp(60, 320);
    EXPECT_EQ(sent.back(), (std::pair<std::string, float>{"bend", 0.f}));
    bench.g->Tick();
    EXPECT_NEAR(markY(pitch), expectedMarkY(kPitchRect, 0.5f), 0.6f);
}

TEST_P(Wheels, EngineValuesMoveTheWheelWithoutSending) {
    // As the editor's tick does every frame with the engine's bend and wheel.
    pitch->value = 0.5f + 0.5f * 0.8f;
    mod->value = 0.25f;
    pitch->tick();
    mod->tick();
    EXPECT_TRUE(pitch->IsDirty());
    bench.g->Tick();
    EXPECT_TRUE(sent.empty());
    EXPECT_NEAR(markY(pitch), expectedMarkY(kPitchRect, 0.9f), 0.6f);
    EXPECT_NEAR(markY(mod), expectedMarkY(kModRect, 0.25f), 0.6f);
    // An unchanged value does not redraw.
    pitch->value += 0.0005f;
    pitch->tick();
    EXPECT_FALSE(pitch->IsDirty());
}

TEST_P(Wheels, TrackIsTheThemeWidthCentredWithAVerticalGradient) {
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

INSTANTIATE_TEST_SUITE_P(Scales, Wheels, ::testing::Values(1.f, 2.f));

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

struct KeyEvent {
    int vk;
    bool up;
    bool operator==(const KeyEvent&) const = default;
};

class Pad : public ::testing::TestWithParam<float> {
protected:
    Pad() {
        pad = bench.attach(new DPad(IRECT(550, 256, 622, 332), [this](IControl*) { report(); }));
        bench.g->Tick();
    }
    // What the editor root does with the pad's fresh presses and releases.
    void report() {
        for (int i = 0; i < 4; ++i) {
            int& s = pad->states[i];
            if (std::abs(s) <= 1) continue;
            keys.push_back({DPad::kButtonKeys[i], s < 0});
            s = s > 0 ? 1 : 0;
        }
    }
    WidgetBench bench{GetParam()};
    DPad* pad;
    std::vector<KeyEvent> keys;
};

TEST_P(Pad, ButtonsFormAPlusAroundAnEmptyMiddle) {
    EXPECT_EQ(pad->buttonRects[0], IRECT(550, 280, 574, 304));
    EXPECT_EQ(pad->buttonRects[1], IRECT(598, 280, 622, 304));
    EXPECT_EQ(pad->buttonRects[2], IRECT(574, 256, 598, 280));
    EXPECT_EQ(pad->buttonRects[3], IRECT(574, 304, 598, 328));
    EXPECT_EQ(pad->helpName(), "D-Pad");
    bench.g->Click(586, 292); // the middle cell
    bench.g->Click(556, 260); // a corner cell
    EXPECT_TRUE(keys.empty());
    bench.png("dpad_idle");
}

TEST_P(Pad, MousePressAndReleaseReportOneKeyEach) {
    const IColor idle = bench.at(603, 298);
    bench.g->MouseDown(610, 292);
    EXPECT_EQ(keys, (std::vector<KeyEvent>{{39, false}}));
    bench.g->Tick();
    bench.png("dpad_right_pressed");
    // The pressed face is lighter (#333 against #222); the others stay as they were.
    EXPECT_GT(brightness(bench.at(603, 298)), brightness(idle) + 20);
    EXPECT_TRUE(near(bench.at(555, 298), idle, 2));
    bench.g->MouseUp(610, 292);
    EXPECT_EQ(keys, (std::vector<KeyEvent>{{39, false}, {39, true}}));
    bench.g->Tick();
    EXPECT_TRUE(near(bench.at(603, 298), idle, 2));
    // A release with no button held reports nothing.
    bench.g->MouseDown(586, 292);
    bench.g->MouseUp(586, 292);
    EXPECT_EQ(keys.size(), 2u);
}

TEST_P(Pad, DoubleClickIsTwoPresses) {
    bench.g->DoubleClick(586, 268);
    EXPECT_EQ(keys, (std::vector<KeyEvent>{{38, false}, {38, true}, {38, false}, {38, true}}));
}

TEST_P(Pad, HeldArrowKeyRepeatsPressesAndReleasesOnce) {
    const IColor idle = bench.at(603, 298);
    const IKeyPress right("", kVK_RIGHT);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pad->onKey(right, false));
    bench.g->Tick();
    EXPECT_GT(brightness(bench.at(603, 298)), brightness(idle) + 20) << "looks pressed while held";
    EXPECT_TRUE(pad->onKey(right, true));
    EXPECT_EQ(keys, (std::vector<KeyEvent>{{39, false}, {39, false}, {39, false}, {39, true}}));
    bench.g->Tick();
    EXPECT_TRUE(near(bench.at(603, 298), idle, 2));
    // Other keys are not the pad's.
    EXPECT_FALSE(pad->onKey(IKeyPress("a", kVK_A), false));
    EXPECT_FALSE(pad->onKey(IKeyPress("", kVK_RETURN), true));
    EXPECT_EQ(keys.size(), 4u);
    for (int vk : {kVK_LEFT, kVK_UP, kVK_DOWN}) {
        pad->onKey(IKeyPress("", vk), false);
        pad->onKey(IKeyPress("", vk), true);
    }
    EXPECT_EQ(keys.size(), 10u);
    EXPECT_EQ(keys[4], (KeyEvent{37, false}));
    EXPECT_EQ(keys[6], (KeyEvent{38, false}));
    EXPECT_EQ(keys[9], (KeyEvent{40, true}));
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

/*
 * Tests the knob widget through a thin drawing subclass on a simulated graphics context, feeding
 * it pointer, wheel, text and clock events and checking the parameter value, the host calls logged
 * in plugin.log and the widget's dirty and entry-box state. The fixture binds a rotary knob to a
 * 0..100 parameter reported to the host as index 7, draws once and clears the log, so each test
 * sees only the calls its own gesture causes. Drag steps come from DragGearing, which scales
 * pixels by pointer speed. A click opens a value entry box after a delay, and typed text is read
 * as a leading number.
 */
#include "CommaLocale.h"
#include "KnobTestSupport.h"
#include "KnobWidget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// The smallest drawing knob: records the value it showed, as the polling subclasses do.
class ProbeKnob : public KnobWidget {
public:
    using KnobWidget::KnobWidget;
    // Keeps the value the last draw used, so tests can tell whether a tick actually redrew with a
    // new value.
    void Draw(IGraphics&) override { lastDrawnValue = drawnValue(); }
    float shown() const { return lastDrawnValue; }
    double entryDue() const { return entryDueTime; }
};

using Log = std::vector<std::string>;

constexpr int kHost = 7;
// A 40 x 40 rectangle whose left and top edges count as inside and whose right and bottom edges do
// not.
const IRECT kBounds(10, 10, 50, 50);
constexpr float kCx = 30.f, kCy = 30.f;

class KnobTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        amount = makeParam(Param::Linear, 0.f, 100.f, 50.f, "Amount", kHost);
        knob = attach(new ProbeKnob(kBounds, amount.get(), KnobWidget::kRotary, "fluxKnob", nullptr));
        // Draws once and clears the log, so the calls made while attaching never show up in a
        // test's expected log.
        g->Tick();
        plugin.log.clear();
    }
    // The next moment after dt seconds.
    void wait(double dt) { g->AdvanceTime(dt); }

    std::unique_ptr<Param> amount;
    ProbeKnob* knob = nullptr;
};

TEST(DragGearingTest, StepGrowsWithSpeedTowardPixelsOverRange) {
    struct Case {
        float px;
        double dt;
        // Example: 7 px in 0.1 s gives a speed of 70 px/s and a step of 0.1 x 70 / 120, about
        // 0.0583 of the range.
        float expected; // (px / 70) x speed / (50 + speed), speed = |px| / max(0.01, dt)
    };
    const Case cases[] = {
        {7.f, 0.1, 0.1f * 70.f / 120.f},          // 70 px/s
        {-7.f, 0.1, -0.1f * 70.f / 120.f},        // down: the same step, negative
        {1.f, 0.02, (1.f / 70.f) * 50.f / 100.f}, // 50 px/s: half of px / 70
        {1.f, 0.1, (1.f / 70.f) * 10.f / 60.f},   // slow: a fine step
        {70.f, 0.0, 1.f * 7000.f / 7050.f},       // interval floored at 0.01 s
        {0.f, 0.5, 0.f},
    };
    for (const Case& c : cases) {
        DragGearing gear;
        // Each case starts a fresh gear at 3.0 s, so the interval is exactly c.dt.
        gear.restart(3.0);
        EXPECT_NEAR(gear.scale(c.px, 3.0 + c.dt), c.expected, 1e-6) << c.px << " px in " << c.dt << " s";
        EXPECT_EQ(gear.lastTime, 3.0 + c.dt) << "each step restarts the interval";
    }
    // A slow pixel moves the value by far less than a fast one.
    DragGearing slow, fast;
    // Both gears move one pixel and differ only in the step's time. The tenfold speed raises speed
    // / (50 + speed), so the fast step is more than three times the slow one.
    EXPECT_LT(slow.scale(1.f, 0.1) * 3.f, fast.scale(1.f, 0.01));
}

TEST_F(KnobTest, ConstructionBindsTheHostParameter) {
    EXPECT_EQ(knob->param(), amount.get());
    EXPECT_EQ(knob->GetParamIdx(), kHost);
    EXPECT_DOUBLE_EQ(knob->GetValue(), 0.5);
    EXPECT_EQ(knob->getStyleId(), "fluxKnob");
    EXPECT_EQ(knob->getType(), KnobWidget::kRotary);
    EXPECT_EQ(knob->helpName(), "Amount");
    knob->setHelpName("Custom");
    EXPECT_EQ(knob->helpName(), "Custom");

    // Rebinding to a parameter the host does not see drops the old binding.
    auto hidden = makeParam(Param::Linear, 0.f, 1.f, 0.f, "Hidden", -1);
    knob->setParam(hidden.get());
    // A parameter index of -1 leaves the knob with no host index at all.
    EXPECT_EQ(knob->GetParamIdx(), kNoParameter);
    knob->setParam(nullptr);
    knob->setHelpName("");
    EXPECT_EQ(knob->helpName(), "");
}

TEST_F(KnobTest, HitTestIncludesLeftAndTopEdgesOnly) {
    EXPECT_TRUE(knob->IsHit(10.f, 10.f));
    EXPECT_TRUE(knob->IsHit(49.9f, 49.9f));
    // The right and bottom edges at 50 lie outside.
    EXPECT_FALSE(knob->IsHit(50.f, 30.f));
    EXPECT_FALSE(knob->IsHit(30.f, 50.f));
    EXPECT_FALSE(knob->IsHit(9.9f, 30.f));
}

// Pointer gestures on a knob bound to host parameter 7 (value 50 of 0..100) and the calls the host
// gets, in order. Each value the knob sets is reported by the knob and again by the framework.
TEST_F(KnobTest, GesturesReachTheHostBalancedAndInOrder) {
    struct Case {
        const char* name;
        std::function<void()> gesture;
        float value;
        Log calls;
    };
    const Case cases[] = {
        {"click", [this] { g->Click(kCx, kCy); }, 50.f, {"begin 7", "send 7 0.50", "send 7 0.50", "end 7"}},
        {"drag up 7 px in 0.1 s",
         [this] {
             g->MouseDown(kCx, kCy);
             wait(0.1);
             g->MouseDrag(kCx, kCy - 7.f);
             g->MouseUp(kCx, kCy - 7.f);
         },
         55.833f,
         {"begin 7", "send 7 0.55", "send 7 0.55", "send 7 0.55", "send 7 0.55", "end 7"}},
        {"drag right 14 px in 0.1 s counts half",
         [this] {
             g->MouseDown(kCx, kCy);
             wait(0.1);
             g->MouseDrag(kCx + 14.f, kCy);
             g->MouseUp(kCx + 14.f, kCy);
         },
         55.833f,
         {"begin 7", "send 7 0.55", "send 7 0.55", "send 7 0.55", "send 7 0.55", "end 7"}},
        {"double click restores the default",
         [this] {
             amount->setValue(80.f);
             g->DoubleClick(kCx, kCy);
         },
         50.f,
         {"begin 7", "send 7 0.80", "send 7 0.80", "end 7", "begin 7", "send 7 0.50", "send 7 0.50",
          "end 7"}},
        {"right press is left to the host", [this] { g->Click(kCx, kCy, IMouseMod(false, true)); }, 50.f, {}},
        {"wheel does nothing", [this] { g->Wheel(kCx, kCy, 3.f); }, 50.f, {}},
        {"typed value",
         [this] {
             g->Click(kCx, kCy);
             g->Tick(0.35);
             // Drops the click's own reports, leaving only those from the accepted text.
             plugin.log.clear();
             g->AnswerTextEntry("25");
         },
         25.f,
         {"begin 7", "send 7 0.25", "send 7 0.25", "end 7"}},
    };
    for (const Case& c : cases) {
        // Each case starts from a freshly built fixture, so values and logs do not carry over.
        SetUp();
        c.gesture();
        EXPECT_NEAR(amount->getValue(), c.value, 0.01f) << c.name;
        EXPECT_EQ(plugin.log, c.calls) << c.name;
        EXPECT_FALSE(g->IsCursorHidden()) << c.name;
    }
}

TEST_F(KnobTest, DragPastTheEndsStopsAndReportsNothingMore) {
    amount->setValue(100.f);
    g->MouseDown(kCx, kCy);
    wait(0.05);
    // At 100 the upward step changes nothing, so only the begin call is logged.
    g->MouseDrag(kCx, kCy - 30.f);
    EXPECT_EQ(plugin.log, Log{"begin 7"}) << "no change, no report";
    EXPECT_TRUE(g->IsCursorHidden()) << "the pointer is hidden during a drag";
    wait(0.05);
    g->MouseDrag(kCx, kCy + 40.f);
    EXPECT_LT(amount->getValue(), 100.f);
    for (int i = 0; i < 50; ++i) {
        wait(0.01);
        // 20 px each 0.01 s is 2000 px/s, about 0.28 of the range per step, so 0 is reached well
        // before the loop ends.
        g->MouseDrag(kCx, kCy + 40.f + 20.f * float(i + 1));
    }
    EXPECT_EQ(amount->getValue(), 0.f);
    const size_t reports = plugin.log.size();
    wait(0.01);
    g->MouseDrag(kCx, kCy + 2000.f);
    EXPECT_EQ(plugin.log.size(), reports) << "a step beyond the end reports nothing";
    g->MouseUp(kCx, kCy + 2000.f);
    // Releasing still ends the gesture with the host, even after steps that reported nothing.
    EXPECT_EQ(plugin.log.back(), "end 7");
    EXPECT_FALSE(g->IsCursorHidden());
}

TEST_F(KnobTest, SlowDragIsFinerThanFastDrag) {
    // The same 20 pixels, once in 20 slow steps and once in one fast move.
    g->MouseDown(kCx, kCy);
    for (int i = 1; i <= 20; ++i) {
        wait(0.1);
        g->MouseDrag(kCx, kCy - float(i));
    }
    g->MouseUp(kCx, kCy - 20.f);
    const float slow = amount->getNormalized() - 0.5f;
    // Each 1 px step at 10 px/s moves (1/70) x 10/60 of the range, and twenty of them add up to
    // about 0.048.
    EXPECT_NEAR(slow, 20.f * (1.f / 70.f) * (10.f / 60.f), 1e-4f);

    amount->setValue(50.f);
    // Moves the clock far past the click before, so this press is not taken as a second click.
    wait(1.0);
    g->MouseDown(kCx, kCy);
    wait(0.01);
    g->MouseDrag(kCx, kCy - 20.f);
    g->MouseUp(kCx, kCy - 20.f);
    const float fast = amount->getNormalized() - 0.5f;
    EXPECT_NEAR(fast, (20.f / 70.f) * (2000.f / 2050.f), 1e-4f);
}

TEST_F(KnobTest, ClickOpensTheEntryBoxAfterADelay) {
    g->MouseDown(kCx, kCy);
    wait(0.1);
    g->MouseUp(kCx, kCy);
    // The box is timed from the release: 0.29 s after it the box is still closed, and 0.31 s after
    // it the box is open.
    g->Tick(0.29);
    EXPECT_FALSE(g->IsTextEntryOpen());
    g->Tick(0.02);
    ASSERT_TRUE(g->IsTextEntryOpen());
    EXPECT_EQ(g->TextEntryText(), "50.0");
    // 40 x 40 control: a box 50 wide and 36 high centred on it.
    EXPECT_EQ(g->TextEntryBounds(), IRECT(5, 12, 55, 48));
}

TEST_F(KnobTest, SecondClickCancelsTheBoxAndRestoresTheDefault) {
    amount->setValue(80.f);
    g->Click(kCx, kCy);
    wait(0.25);
    // A second click 0.25 s after the first counts as a double click and resets the value to 50.
    g->Click(kCx, kCy);
    EXPECT_EQ(amount->getValue(), 50.f);
    for (int i = 0; i < 60; ++i) g->Tick();
    EXPECT_FALSE(g->IsTextEntryOpen());
}

TEST_F(KnobTest, LongOrMovedPressesOpenNoBox) {
    struct Case {
        const char* name;
        double held;
        float moved;
    };
    // Holding for more than 0.2 s, or moving 10 px in all, makes the press a drag rather than a
    // click.
    const Case cases[] = {{"held 0.2 s", 0.201, 0.f}, {"moved 10 px", 0.05, 10.f}};
    for (const Case& c : cases) {
        SetUp();
        g->MouseDown(kCx, kCy);
        wait(c.held);
        // Sideways and back: travel counts, the value barely changes.
        g->MouseDrag(kCx + c.moved / 2, kCy);
        g->MouseDrag(kCx, kCy);
        g->MouseUp(kCx, kCy);
        EXPECT_EQ(plugin.log.back(), "end 7") << c.name;
        // The entry before the end call must be a send, so releasing a drag reports the value.
        EXPECT_EQ(plugin.log[plugin.log.size() - 2].substr(0, 6), "send 7") << c.name << ": release reports";
        g->Tick(0.5);
        EXPECT_FALSE(g->IsTextEntryOpen()) << c.name;
    }
}

TEST_F(KnobTest, ClicksRightAfterATypedValueOpenNoBox) {
    g->Click(kCx, kCy);
    g->Tick(0.35);
    ASSERT_TRUE(g->AnswerTextEntry("30"));
    EXPECT_EQ(amount->getValue(), 30.f);
    // The second click comes 0.3 s after the accepted value, which is inside the 0.5 s quiet time.
    wait(0.3);
    g->Click(kCx, kCy);
    g->Tick(0.35);
    EXPECT_FALSE(g->IsTextEntryOpen()) << "within 0.5 s of the accepted value";

    // A rejected text does not start the quiet time.
    wait(1.0);
    g->Click(kCx, kCy);
    g->Tick(0.35);
    // The box accepts the answer even though the knob rejects the text, so the value stays at 30.
    ASSERT_TRUE(g->AnswerTextEntry("abc"));
    EXPECT_EQ(amount->getValue(), 30.f);
    wait(0.1);
    g->Click(kCx, kCy);
    g->Tick(0.35);
    EXPECT_TRUE(g->IsTextEntryOpen());
}

TEST_F(KnobTest, TypedTextIsReadAsALeadingNumber) {
    struct Case {
        const char* text;
        float value; // 40 when nothing may change
    };
    const Case cases[] = {
        {"12 ms", 12.f}, {"  7.5", 7.5f}, {"1e9", 100.f},  {"-3", 0.f},    {"0x10", 16.f},
        {"1e40", 40.f},  {"-1e40", 40.f}, {"nan", 40.f},   {"inf", 40.f},  {"-infinity", 40.f},
        {"abc", 40.f},   {"", 40.f},      {"ms 12", 40.f}, {"12,5", 12.f},
    };
    for (const Case& c : cases) {
        amount->setValue(40.f);
        plugin.log.clear();
        knob->OnTextEntryCompletion(c.text, kNoValIdx);
        EXPECT_EQ(amount->getValue(), c.value) << "'" << c.text << "'";
        EXPECT_EQ(plugin.log.empty(), c.value == 40.f) << "'" << c.text << "': reported only when changed";
    }
}

TEST_F(KnobTest, TypedDecimalPointWorksUnderACommaLocale) {
    {
        // The scope restores the previous locale on exit, and both calls run inside it.
        ScopedCommaLocale comma;
        ASSERT_TRUE(comma.isActive()) << ScopedCommaLocale::kMissing;
        knob->OnTextEntryCompletion("12.5", kNoValIdx);
        knob->openValueEntry();
    }
    EXPECT_EQ(amount->getValue(), 12.5f);
    EXPECT_EQ(g->TextEntryText(), "12.5") << "the shown text uses a point too";
}

TEST_F(KnobTest, ToggleFlipsOnEveryPressAndNeverOpensABox) {
    auto poly = makeParam(Param::Stepped, 0.f, 1.f, 1.f, "Polyphonic Mode", 11, "mono|poly");
    auto* button = attach(new ProbeKnob(IRECT(60, 10, 100, 30), poly.get(), KnobWidget::kToggleButton,
                                        "toggleButton", nullptr));
    g->Tick();
    plugin.log.clear();
    g->Click(80, 20);
    EXPECT_EQ(poly->getValue(), 0.f);
    // A press on the stepped 0..1 parameter at 1 flips it to 0, reporting like any knob.
    EXPECT_EQ(plugin.log, (Log{"begin 11", "send 11 0.00", "send 11 0.00", "end 11"}));
    plugin.log.clear();
    wait(1.0);
    g->DoubleClick(80, 20);
    EXPECT_EQ(poly->getValue(), 0.f) << "a double click flips twice";
    EXPECT_EQ(plugin.log, (Log{"begin 11", "send 11 1.00", "send 11 1.00", "end 11", "begin 11",
                               "send 11 0.00", "send 11 0.00", "end 11"}));
    EXPECT_FALSE(g->IsCursorHidden());
    g->Tick(0.5);
    EXPECT_FALSE(g->IsTextEntryOpen());
    // A toggle never opens an entry box, not even when asked directly.
    button->openValueEntry();
    EXPECT_FALSE(g->IsTextEntryOpen());
}

TEST_F(KnobTest, ActionFiresWithEveryReport) {
    int fired = 0;
    knob->SetActionFunction([&](IControl* c) {
        EXPECT_EQ(c, knob);
        ++fired;
    });
    g->Click(kCx, kCy);
    // The log shows two sends for a click, yet the action fires once.
    EXPECT_EQ(fired, 1);
}

TEST_F(KnobTest, UnhostedParameterIsEditedWithoutHostCalls) {
    auto hidden = makeParam(Param::Linear, 0.f, 1.f, 0.25f, "Hidden", -1);
    knob->setParam(hidden.get());
    g->MouseDown(kCx, kCy);
    wait(0.1);
    g->MouseDrag(kCx, kCy - 7.f);
    g->MouseUp(kCx, kCy - 7.f);
    g->DoubleClick(kCx, kCy);
    knob->OnTextEntryCompletion("0.75", kNoValIdx);
    EXPECT_EQ(hidden->getValue(), 0.75f);
    // None of the drag, reset and typed edits reaches the host, because the parameter has no host
    // index.
    EXPECT_TRUE(plugin.log.empty());
}

TEST_F(KnobTest, TickRedrawsOnlyWhenTheValueMoved) {
    g->Tick();
    ASSERT_FALSE(knob->IsDirty());
    EXPECT_FLOAT_EQ(knob->shown(), 0.5f);
    // The change is 0.0009 of the range, too small to redraw. The next change of 0.002 does
    // redraw.
    amount->setValue(50.09f); // 0.0009 of the range
    knob->tick();
    EXPECT_FALSE(knob->IsDirty());
    amount->setValue(50.2f);
    knob->tick();
    EXPECT_TRUE(knob->IsDirty());
    g->Tick();
    EXPECT_FLOAT_EQ(knob->shown(), 0.502f);
    knob->markExternalChange();
    EXPECT_TRUE(knob->IsDirty());
    EXPECT_TRUE(plugin.log.empty()) << "redraws report nothing";
}

TEST_F(KnobTest, PointerOverMarksTheKnobForRedraw) {
    g->Tick();
    g->MouseMove(kCx, kCy);
    EXPECT_TRUE(knob->GetMouseIsOver());
    EXPECT_TRUE(knob->IsDirty());
    g->Tick();
    g->MouseMove(kCx + 1, kCy);
    // Any movement while the pointer is over the knob marks it dirty, and so does leaving it.
    EXPECT_TRUE(knob->IsDirty()) << "every movement over it";
    g->Tick();
    g->MouseMove(100, 70);
    EXPECT_FALSE(knob->GetMouseIsOver());
    EXPECT_TRUE(knob->IsDirty());
}

} // namespace

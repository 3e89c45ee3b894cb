/*
 * Tests a two-part knob and its value box, which edit a pair of parameters: a main value and a
 * modulation amount. The fixture builds a themed offscreen editor holding both controls over host
 * parameters 20 and 21, draws one frame and clears the host-call log, so each test sees only the
 * calls its own gestures cause. Tests drive presses, drags, ticks and voice marks through the
 * offscreen graphics, then check the parameter values, the logged host calls, the dirty flag and
 * pixels sampled on the ring. build can run again to rebuild everything at another scale, and the
 * loops over scales and cases rely on that.
 */
#include "DoubleKnob.h"
#include "KnobTestSupport.h"
#include "SynthEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Colours are given alpha first, as IColor takes them; kBg is the empty editor, so matching it
// means nothing was drawn at that point.
const IColor kBg{255, 0, 0, 0};
const IColor kTrackOff{255, 0x11, 0x33, 0x33};

// An "fmKnob" of 60 x 60 at (10, 10): centre (40, 40), ring from 18.15 to 21.15 at rest.
class DoubleKnobTest : public ControlTest {
protected:
    // SetUp only builds at 100 %, so tests can call build themselves for 200 %.
    void SetUp() override { build(1.f); }
    void build(float scale) {
        makeThemedEditor(200, 100, scale);
        main = makeParam(Param::Linear, 0.f, 1.f, 0.5f, "Multiple", 20, "%.2f");
        // The first byte is cleared and the write is bounded by the array size; the group label
        // becomes the prefix of the help name checked in the first test.
        main->groupLabel[0] = 0;
        std::snprintf(main->groupLabel, sizeof main->groupLabel, "Op1");
        // The amount spans -99..99, so its default 0 sits at normalized 0.5.
        mod = makeParam(Param::Linear, -99.f, 99.f, 0.f, "Multiple Mod", 21, "%.0f");
        knob = attach(new DoubleKnob(main.get(), mod.get(), IRECT(10, 10, 70, 70), "fmKnob"));
        // The box's two halves meet at x 130: partAt gives 0 at 130 and 1 at 130.5.
        box = attach(
            new DoubleRect(main.get(), mod.get(), IRECT(100, 10, 160, 34), "fmSetting", "BoldFmFont", 11.f));
        // The first frame is drawn, then the log is cleared so calls made while building are not
        // counted.
        g->Tick();
        plugin.log.clear();
    }
    // A point of the ring at angle degrees from 12 o'clock, clockwise.
    IColor ringAt(float degrees, float radius = 19.65f) const {
        // Screen y grows downward, so y subtracts the cosine and 0 degrees points straight up from
        // the centre (40, 40); the default radius lies midway between 18.15 and 21.15.
        const float a = degrees * 3.14159265f / 180.f;
        return at(40.f + radius * std::sin(a), 40.f - radius * std::cos(a));
    }

    std::unique_ptr<Param> main, mod;
    DoubleKnob* knob = nullptr;
    DoubleRect* box = nullptr;
};

TEST_F(DoubleKnobTest, RingAndCentreSplitAtTheInnerRadius) {
    // 18.15 squared is 329.4; the squared distance is truncated before the comparison.
    EXPECT_EQ(knob->partAt({40.f + 18.1f, 40.f}), 0);
    // 18.2 px gives 331.24, truncated to 331, which is above 329.4, so this is the ring; 18.1 px
    // gave 327.61, or 327, the centre.
    EXPECT_EQ(knob->partAt({40.f, 40.f - 18.2f}), 1);
    EXPECT_EQ(knob->partAt({40.f, 40.f}), 0);
    EXPECT_EQ(box->partAt({130.f, 20.f}), 0);
    EXPECT_EQ(box->partAt({130.5f, 20.f}), 1);
    EXPECT_EQ(knob->helpName(), "Op1 Multiple");
}

// Gestures on the knob (host parameters 20 and 21) and the calls the host gets, in order.
TEST_F(DoubleKnobTest, GesturesReachTheHostBalancedAndInOrder) {
    struct Case {
        const char* name;
        std::function<void()> gesture;
        float main, mod;
        Log calls;
    };
    const Case cases[] = {
        {"drag the centre up 7 px in 0.1 s",
         [this] {
             g->MouseDown(40, 40);
             g->AdvanceTime(0.1);
             g->MouseDrag(40, 33);
             g->MouseUp(40, 33);
         },
         0.5f + 0.1f * 70.f / 120.f,
         0.f,
         {"begin 20", "send 20 0.55", "end 20"}},
        {"sideways counts a quarter",
         [this] {
             g->MouseDown(40, 40);
             g->AdvanceTime(0.1);
             // 28 px sideways, counted at a quarter, equals the 7 px up of the first case, so the
             // expected value and calls are the same.
             g->MouseDrag(68, 40);
             g->MouseUp(68, 40);
         },
         0.5f + 0.1f * 70.f / 120.f,
         0.f,
         {"begin 20", "send 20 0.55", "end 20"}},
        {"drag the ring down, leaving it",
         [this] {
             g->MouseDown(59.5f, 40);
             g->AdvanceTime(0.1);
             // First step: the amount falls like the main value in the first case, from normalized
             // 0.5 to about 0.44.
             g->MouseDrag(59.5f, 47);
             g->AdvanceTime(0.1);
             // The part is fixed at the press, so the second move still lowers the amount: from
             // 0.4417 by about 0.0344 to 0.4073, which is about -18.4 in value.
             g->MouseDrag(40, 47); // into the centre: still the amount
             g->MouseUp(40, 47);
         },
         // Second step: 0.25 x -19.5 px at 48.75 px/s.
         0.5f,
         -99.f + 198.f * (0.5f - 0.1f * 70.f / 120.f - (4.875f / 70.f) * 48.75f / 98.75f),
         {"begin 21", "send 21 0.44", "send 21 0.40", "end 21"}},
        {"a right-button drag edits too",
         [this] {
             g->MouseDown(40, 40, IMouseMod(false, true));
             g->AdvanceTime(0.1);
             // The right-button motion arrives as a plain move with the right button set, yet it
             // edits like the left-button drag of the first case.
             g->MouseMove(40, 33, IMouseMod(false, true));
             g->MouseUp(40, 33, IMouseMod(false, true));
         },
         0.5f + 0.1f * 70.f / 120.f,
         0.f,
         {"begin 20", "send 20 0.55", "end 20"}},
        {"double click on the centre resets both",
         [this] {
             main->setValue(0.9f);
             mod->setValue(40.f);
             // Only the main part is wrapped in begin and end; the amount's reset reaches the host
             // through the single reread.
             g->DoubleClick(40, 40);
         },
         0.5f,
         0.f,
         {"begin 20", "end 20", "reread"}},
        {"double click on the ring resets the amount",
         [this] {
             main->setValue(0.9f);
             mod->setValue(40.f);
             // On the ring only the amount resets; the main value keeps its 0.9.
             g->DoubleClick(59.5f, 40);
         },
         0.9f,
         0.f,
         {"begin 21", "end 21", "reread"}},
        {"a drag after a double click edits nothing",
         [this] {
             // This click and the next press at the same spot make a double click, so the values
             // reset and the following 20 px drag changes nothing.
             g->Click(40, 40);
             g->MouseDown(40, 40);
             g->AdvanceTime(0.1);
             g->MouseDrag(40, 20);
             g->MouseUp(40, 20);
         },
         0.5f,
         0.f,
         {"begin 20", "end 20", "reread"}},
        {"wheel does nothing", [this] { g->Wheel(40, 40, 2.f); }, 0.5f, 0.f, {}},
    };
    for (const Case& c : cases) {
        // Each case rebuilds the fixture, so values and log start fresh.
        SetUp();
        c.gesture();
        EXPECT_NEAR(main->getValue(), c.main, 1e-4f) << c.name;
        EXPECT_NEAR(mod->getValue(), c.mod, 1e-3f) << c.name;
        EXPECT_EQ(plugin.log, c.calls) << c.name;
        // No gesture may leave the pointer hidden.
        EXPECT_FALSE(g->IsCursorHidden()) << c.name;
    }
}

TEST_F(DoubleKnobTest, UnhostedPartsAreEditedWithoutHostCalls) {
    // With host index -1 the main value still changes, but no begin, send or end is logged.
    main->setHostIndex(-1);
    g->MouseDown(40, 40);
    g->AdvanceTime(0.1);
    g->MouseDrag(40, 33);
    g->MouseUp(40, 33);
    EXPECT_GT(main->getValue(), 0.5f);
    EXPECT_TRUE(plugin.log.empty());
}

TEST_F(DoubleKnobTest, TickFollowsThePartUnderThePointerAndEasesTheRing) {
    g->MouseMove(40, 40);
    g->Tick(0.05);
    EXPECT_EQ(knob->getActivePart(), 0);
    // The hover target jumps to 1 at once, while the hover value eases toward it: half after 0.05
    // s, full after 0.1 s.
    EXPECT_EQ(knob->getHoverTarget(), 1.f);
    EXPECT_FLOAT_EQ(knob->getHover(), 0.5f);
    g->Tick(0.05);
    EXPECT_FLOAT_EQ(knob->getHover(), 1.f);
    // Fully hovered the ring reaches 27.5 and starts at 16.5.
    EXPECT_TRUE(looksLike(ringAt(90.f, 26.5f), kTrackOff.WithAlpha(255), 40));
    png("double_knob_hover_main");
    g->MouseMove(59.5f, 40);
    g->Tick();
    EXPECT_EQ(knob->getActivePart(), 1);
    png("double_knob_hover_mod");
    // Away from the knob the hover falls back to 0 within 0.1 s.
    g->MouseMove(190, 90);
    g->Tick(0.1);
    EXPECT_EQ(knob->getHover(), 0.f);
    EXPECT_EQ(knob->getActivePart(), 1) << "kept after the pointer left";
    // At radius 26.5 only the hovered ring reaches, so once hover is back to 0 the background
    // shows there.
    EXPECT_TRUE(looksLike(ringAt(90.f, 26.5f), kBg, 2));
}

// The marks are redrawn when what they show moves: one more or one fewer, a change of opacity, or a
// shift of a device pixel where the ring ends (radius 21.15 at rest: 0.75 x 2 pi x 21.15 = 99.7
// logical pixels per unit of value), and once more when the last has gone; never while they stand.
TEST_F(DoubleKnobTest, RedrawnWhenItsVoiceMarksMoveByADevicePixel) {
    struct Step {
        const char* name;
        std::vector<DoubleKnob::VoiceMark> marks;
        bool dirtyAt1, dirtyAt2;
    };
    const Step steps[] = {
        {"idle", {}, false, false},
        {"a voice starts", {{0.7f, 1.f}}, true, true},
        {"it stands", {{0.7f, 1.f}}, false, false},
        {"0.7 px at 100 %, 1.4 at 200 %", {{0.707f, 1.f}}, false, true},
        {"1.3 px at 100 %, 1.2 at 200 % from the one drawn", {{0.713f, 1.f}}, true, true},
        {"it fades", {{0.713f, 0.5f}}, true, true},
        {"a second voice", {{0.713f, 0.5f}, {0.2f, 1.f}}, true, true},
        {"both gone", {}, true, true},
        {"still none", {}, false, false},
    };
    // The marks are compared with the ones last drawn, not the last tick: at 100 % the 0.707 step
    // was not drawn, so 0.713 counts 1.3 px from 0.7.
    for (const float scale : {1.f, 2.f}) {
        build(scale);
        for (const Step& step : steps) {
            knob->marks() = step.marks;
            knob->tick();
            EXPECT_EQ(knob->IsDirty(), scale == 1.f ? step.dirtyAt1 : step.dirtyAt2)
                << step.name << " at " << scale;
            // Drawing the frame here lets the next step compare with what was just drawn.
            g->Tick();
        }
    }
}

TEST_F(DoubleKnobTest, VoiceMarksComeFromThePublishedVoices) {
    SynthEngine engine;
    const std::vector<DoubleKnob::VoiceMark>* marks = &knob->marks();
    const void* storage = marks->data();
    // Only slots below the high-water mark of 3 are read, so voice 5 is ignored; the negative age
    // marks voice 1 as free.
    engine.voiceHighWater.store(3);
    engine.voices[0].age.store(1.f);
    // Slot 20 matches the host index given to the main parameter.
    engine.voices[0].paramSnapshot[20].store(0.25f);
    engine.voices[0].envelopePosition[1].store(1.f); // held
    engine.voices[1].age.store(-1.f);                // free
    engine.voices[1].paramSnapshot[20].store(0.9f);
    engine.voices[2].age.store(0.5f);
    engine.voices[2].paramSnapshot[20].store(0.75f);
    engine.voices[2].envelopePosition[1].store(3.5f); // half way through its release
    engine.voices[5].age.store(1.f);                  // beyond the high-water mark
    knob->collectVoiceMarks(engine);
    ASSERT_EQ(marks->size(), 2u);
    EXPECT_FLOAT_EQ((*marks)[0].value, 0.25f);
    EXPECT_FLOAT_EQ((*marks)[0].level, 1.f);
    EXPECT_FLOAT_EQ((*marks)[1].value, 0.75f);
    EXPECT_FLOAT_EQ((*marks)[1].level, 0.5f);
    EXPECT_EQ(marks->data(), storage) << "room for every voice was made beforehand";

    // A held voice at 0.8: the modulation colour over the track at -135 + 270 x 0.8 = 81 degrees.
    main->setValue(0.f);
    // In iPlug2, SetDirty(false) marks the control for redraw without running its action.
    knob->SetDirty(false);
    engine.voices[2].paramSnapshot[20].store(0.8f);
    engine.voices[2].envelopePosition[1].store(1.f);
    knob->collectVoiceMarks(engine);
    g->Tick();
    const IColor mark = ringAt(81.f);
    // A modulation mark shows red well above green, unlike the track.
    EXPECT_GT(mark.R, mark.G + 40) << "(" << mark.R << "," << mark.G << "," << mark.B << ")";
    png("double_knob_voice_marks");
    // With no voices below the high-water mark the marks are cleared, and the track colour returns
    // at 81 degrees.
    engine.voiceHighWater.store(0);
    knob->collectVoiceMarks(engine);
    g->Tick();
    EXPECT_TRUE(looksLike(ringAt(81.f), kTrackOff, 3));
}

TEST_F(DoubleKnobTest, ModulationRangeRunsFromTheValue) {
    for (float scale : {1.f, 2.f}) {
        build(scale);
        // At rest with no amount: the track, and a short mark at the value (12 o'clock).
        EXPECT_TRUE(looksLike(ringAt(90.f), kTrackOff, 3));
        mod->setValue(50.f);   // to 0.5 + 0.5 of the sweep's 0.75 turns: the end
        knob->SetDirty(false); // as the editor root does when a value changed
        g->Tick();
        // The value 0.5 sits at 0 degrees and the range reaches 135, so 90 degrees lies inside the
        // range and -90 outside it.
        const IColor on = ringAt(90.f);
        EXPECT_GT(on.G, kTrackOff.G + 20) << "the range covers the right side";
        EXPECT_TRUE(looksLike(ringAt(-90.f), kTrackOff, 3));
        png("double_knob_mod_range");
        // A negative amount runs the range the other way, toward -135, so the two sides swap.
        mod->setValue(-50.f);
        knob->SetDirty(false);
        g->Tick();
        EXPECT_TRUE(looksLike(ringAt(90.f), kTrackOff, 3));
        EXPECT_GT(ringAt(-90.f).G, kTrackOff.G + 20);
    }
}

TEST_F(DoubleKnobTest, ValueBoxShowsTheValueAndFocusesTheHalfUnderThePointer) {
    for (float scale : {1.f, 2.f}) {
        build(scale);
        const IColor fill{255, 0x55, 0xaa, 0xbb};
        EXPECT_TRUE(looksLike(at(101, 11), fill, 2));
        g->MouseMove(110, 22);
        g->Tick();
        const IColor focusLeft = at(103, 13);
        // Pointer at x 110 is in the box's left half, so that half takes the focus colour while
        // the right half keeps the fill.
        EXPECT_FALSE(near(focusLeft, fill, 10)) << "the left half is highlighted";
        EXPECT_TRUE(looksLike(at(157, 13), fill, 2));
        png("double_rect_focus_main");
        g->MouseMove(150, 22);
        g->Tick();
        EXPECT_TRUE(looksLike(at(103, 13), fill, 2));
        // Moving to the right half moves the highlight: the right corner now shows the colour the
        // left had.
        EXPECT_TRUE(looksLike(at(157, 13), focusLeft, 2));
        png("double_rect_focus_mod");
    }
}

TEST_F(DoubleKnobTest, ValueBoxWithoutFocusOrFillKeys) {
    // Without these two theme keys the box falls back to a grey fill and shows no highlight, even
    // under the pointer.
    plugin.colors.erase("fmSetting_focus");
    plugin.colors.erase("fmSetting_fill");
    g->MouseMove(110, 22);
    g->Tick();
    EXPECT_TRUE(looksLike(at(103, 13), (IColor{255, 150, 150, 150}), 2)) << "grey fill, no highlight";
}

} // namespace

/*
 * Tests for Envelope, whose position marks the stage: 0 to 1 attack, 1 to 2 decay, 2 sustain, 3 to
 * 4 release, 4 and above finished. process(dt, adsr) advances the position by seconds, with attack
 * given in ms, and returns the average level over the step, also kept in blockAverage. release()
 * jumps to 3 and takes releaseLevel from that average, so it depends on the last process call.
 */
#include "Envelope.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Attack 10 ms, decay 0.5 s, sustain 0.5, release 0.2 s.
const float kAdsr[4] = {10.0f, 0.5f, 0.5f, 0.2f};

TEST(Envelope, FirstStepOfAttackAveragesTheEndLevelOfThePiece) {
    Envelope e;
    // 1/3000 s is a thirtieth of the 10 ms attack, so position moves 1/30.
    const float avg = e.process(1.0f / 3000.0f, kAdsr);
    EXPECT_NEAR(e.position, 1.0f / 30.0f, 1e-6f);
    EXPECT_NEAR(avg, 1.0f / 30.0f, 1e-6f);
    EXPECT_EQ(e.blockAverage, avg);
}

TEST(Envelope, StagesTakeTheirTimesAndFollowTheirCurves) {
    Envelope e;
    const float dt = 0.001f;
    int steps = 0;
    while (e.position < 1.0f) {
        e.process(dt, kAdsr);
        ++steps;
        if (e.position < 1.0f) {
            EXPECT_NEAR(e.level, steps * 0.1f, 1e-4f);
        } // straight rise over 10 ms
    }
    EXPECT_EQ(steps, 10);

    steps = 0;
    while (e.position < 2.0f) {
        e.process(dt, kAdsr);
        ++steps;
        if (steps == 250) {
            // Decay is quadratic: halfway through, (1/2)^2 = 1/4 of the drop from 1 to S remains,
            // 0.5 + 0.125.
            EXPECT_NEAR(e.level, 0.5f + 0.5f * 0.25f, 1e-3f);
        } // halfway: S + (1 - S) / 4
    }
    EXPECT_NEAR(steps, 500, 1);
    EXPECT_EQ(e.level, 0.5f);

    // Sustain holds: position stays at exactly 2 however long it runs.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(e.process(dt, kAdsr), 0.5f);
    EXPECT_EQ(e.position, 2.0f);

    e.release(false);
    EXPECT_EQ(e.position, 3.0f);
    EXPECT_EQ(e.releaseLevel, 0.5f);
    steps = 0;
    while (e.position < 4.0f) {
        e.process(dt, kAdsr);
        ++steps;
        if (steps == 100) {
            EXPECT_NEAR(e.level, 0.5f * 0.25f, 1e-3f);
        } // releaseLevel x (1/2)^2
    }
    EXPECT_NEAR(steps, 200, 1);
    EXPECT_EQ(e.level, 0.0f);
    EXPECT_EQ(e.process(dt, kAdsr), 0.0f);
    EXPECT_GE(e.position, 4.0f);
}

TEST(Envelope, OneCallCrossesSeveralStages) {
    Envelope e;
    const float adsr[4] = {1.0f, 0.001f, 0.25f, 0.2f};
    // 1 ms at level 1 (end of attack), 1 ms at 0.25 (end of decay), 8 ms of sustain.
    EXPECT_NEAR(e.process(0.01f, adsr), (0.001f * 1.0f + 0.001f * 0.25f + 0.008f * 0.25f) / 0.01f, 1e-5f);
    EXPECT_EQ(e.position, 2.0f);
}

TEST(Envelope, ZeroAttackTakesNoTime) {
    Envelope e;
    const float adsr[4] = {0.0f, 0.5f, 0.5f, 0.2f};
    const float dt = 1.0f / 3000.0f;
    const float avg = e.process(dt, adsr);
    // With zero attack the whole step is decay: r is the decay fraction left, so position is 2 - r
    // and the level is S + (1 - S) r^2.
    const float r = 1.0f - dt / 0.5f;
    EXPECT_NEAR(e.position, 2.0f - r, 1e-6f);
    EXPECT_NEAR(avg, 0.5f + 0.5f * r * r, 1e-5f);
}

TEST(Envelope, ZeroTimeMovesNothing) {
    Envelope e;
    e.process(0.004f, kAdsr);
    const Envelope before = e;
    EXPECT_EQ(e.process(0.0f, kAdsr), before.level);
    // 1e-21 s is far below float resolution at this position, so nothing moves.
    EXPECT_EQ(e.process(1e-21f, kAdsr), before.level);
    EXPECT_NEAR(e.position, before.position, 1e-9f);
}

TEST(Envelope, SustainIsClampedToTheUnitRange) {
    const float sustains[][2] = {{0.3f, 0.3f}, {1.5f, 1.0f}, {-0.2f, 0.0f}};
    for (const auto& s : sustains) {
        Envelope e;
        // Setting position to 2 starts directly in sustain.
        e.position = 2.0f;
        const float adsr[4] = {10.0f, 0.5f, s[0], 0.2f};
        EXPECT_EQ(e.process(0.001f, adsr), s[1]) << s[0];
    }
}

TEST(Envelope, ReleaseOnlyStartsOnceUnlessForced) {
    Envelope e;
    e.process(0.005f, kAdsr); // halfway up the attack
    // The level is overwritten to show release() reads blockAverage (0.5 halfway up) and not the
    // level.
    e.level = 0.9f;
    e.release(false);
    EXPECT_EQ(e.position, 3.0f);
    EXPECT_NEAR(e.releaseLevel, 0.5f, 1e-5f); // the block average, not the level
    e.process(0.05f, kAdsr);
    const Envelope releasing = e;
    e.release(false);
    EXPECT_EQ(e.position, releasing.position);
    EXPECT_EQ(e.releaseLevel, releasing.releaseLevel);
    e.release(true);
    EXPECT_EQ(e.position, 3.0f);
    EXPECT_EQ(e.releaseLevel, releasing.blockAverage);

    // One second ends the 0.2 s release, so a later release(false) does not restart it.
    e.process(1.0f, kAdsr);
    e.release(false);
    EXPECT_GE(e.position, 4.0f);
}

TEST(Envelope, StageDurationAndRestart) {
    const float adsr[4] = {20.0f, 0.7f, 0.5f, -0.3f};
    // Attack is converted from 20 ms to 0.02 s. Sustain and finished report 100. A negative
    // release time is returned as given.
    const float cases[][2] = {{0.5f, 0.02f}, {1.2f, 0.7f}, {2.0f, 100.0f}, {3.9f, -0.3f}, {4.0f, 100.0f}};
    for (const auto& c : cases) {
        Envelope e;
        e.position = c[0];
        EXPECT_FLOAT_EQ(e.stageDuration(adsr), c[1]) << c[0];
    }

    Envelope e;
    e.level = 0.4f;
    e.releaseLevel = 0.3f;
    // The results fit position = first / second, capped at 1: 0.3 / 0.5 = 0.6, and 2 / 1 gives 1.
    e.restart(0.3f, 0.5f);
    EXPECT_FLOAT_EQ(e.position, 0.6f);
    EXPECT_FLOAT_EQ(e.blockAverage, 0.6f);
    EXPECT_EQ(e.level, 0.4f);
    EXPECT_EQ(e.releaseLevel, 0.3f);
    e.restart(2.0f, 1.0f);
    EXPECT_EQ(e.position, 1.0f);
}

TEST(Envelope, NonFiniteInputsEndTheCall) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float adsr[4] = {nan, nan, nan, nan};
    Envelope e;
    // NaN stage times count as zero, so attack and decay pass at once and the call ends at
    // sustain.
    e.process(0.01f, adsr); // a NaN time counts as zero
    EXPECT_EQ(e.position, 2.0f);
    e.position = nan;
    EXPECT_EQ(e.process(0.01f, kAdsr), 0.0f);
    Envelope f;
    // A NaN step must only not crash; nothing is checked.
    f.process(nan, kAdsr);
}

} // namespace

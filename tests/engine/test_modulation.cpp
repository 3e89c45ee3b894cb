/*
 * Checks the modulation helpers against hand-worked numbers: the LFO sine and its in-place phase
 * wrap, the capped LFO advance, MIDI-to-Hz conversion, glide and bend/wheel slewing, the Flux time
 * and depth helpers, the Flux oscillator, and the process-wide random generator behind it. The
 * generator's state is shared by the whole process, so its tests read that state first and predict
 * every draw from there instead of from a fixed seed.
 */
#include "Modulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// lfoSine takes the phase by reference and reduces it into [0, 1) before evaluating: 2.25 becomes
// 0.25, -0.25 becomes 0.75 and 7.0 becomes 0.
TEST(Lfo, SineIsAccurateAndWrapsThePhase) {
    float peak = 0.0f;
    for (int i = 0; i <= 1000; ++i) {
        float phase = i / 1000.0f;
        const float y = lfoSine(phase);
        EXPECT_NEAR(y, std::sin(kTwoPi * i / 1000.0), 5e-4) << i;
        peak = std::max(peak, y);
    }
    // The approximation overshoots unit amplitude slightly, peaking near 1.0002, so its output can
    // exceed 1.
    EXPECT_NEAR(peak, 1.0002f, 1e-4f);

    const float wraps[][2] = {{2.25f, 0.25f}, {-0.25f, 0.75f}, {7.0f, 0.0f}};
    for (const auto& w : wraps) {
        float phase = w[0];
        const float y = lfoSine(phase);
        EXPECT_FLOAT_EQ(phase, w[1]);
        EXPECT_NEAR(y, std::sin(kTwoPi * w[1]), 5e-4);
    }
}

// Phase step is dt times rate, capped at 0.333 of a cycle: 1/3000 x 3 = 0.001 and 1/3000 x 100 =
// 1/30, while 0.01 x 100 = 1 is held at 0.333. Modulation is the LFO value times modAmount / 100
// (0.8 at 50 gives 0.4), and a negative amount gives 0 rather than an inverted signal.
TEST(Lfo, AdvanceIsCappedAndModulationNeverNegativeInDepth) {
    struct Case {
        float dt, rate, modAmount, lfo;
        float phaseStep, modulation;
    };
    const Case cases[] = {
        {1.0f / 3000.0f, 3.0f, 50.0f, 0.8f, 0.001f, 0.4f},
        {1.0f / 3000.0f, 100.0f, 100.0f, -1.0f, 1.0f / 30.0f, -1.0f},
        {0.01f, 100.0f, 0.0f, 0.5f, 0.333f, 0.0f}, // dt x Rate = 1: held at a third of a cycle
        {0.01f, 50.0f, -40.0f, 0.5f, 0.333f, 0.0f},
    };
    for (const Case& c : cases) {
        // Modulation starts at 7, so the expected values show advanceLfo overwrites it instead of
        // adding to it.
        float phase = 0.1f, modulation = 7.0f;
        advanceLfo(phase, modulation, c.lfo, c.dt, c.rate, c.modAmount);
        EXPECT_NEAR(phase - 0.1f, c.phaseStep, 1e-6f) << c.rate;
        EXPECT_FLOAT_EQ(modulation, c.modulation) << c.modAmount;
    }
}

TEST(Pitch, MidiToHz) {
    // Each 12 semitones doubles the frequency from 440 Hz at key 69; fractional keys work too,
    // 69.5 giving 440 x 2^(1/24) = 452.893.
    const float cases[][2] = {{69, 440}, {81, 880}, {57, 220}, {60, 261.6256f}, {69.5f, 452.8930f}};
    for (const auto& c : cases) EXPECT_NEAR(midiToHz(c[0]), c[1], c[1] * 1e-6f) << c[0];
    // Bend Range 24 with the wheel at +1: two octaves up.
    EXPECT_NEAR(midiToHz(60.0f + 24.0f * 1.0f) / midiToHz(60.0f), 4.0f, 1e-5f);
    // Within one float step of the exact pitch (keys where a rounded 1/12 factor misses by two or more).
    for (int key : {1, 13, 32, 44, 83, 125}) {
        const double exact = 440.0 * std::exp2((key - 69) / 12.0);
        // One float step above the exact frequency, used as the tolerance.
        const float step = std::nextafter(static_cast<float>(exact), INFINITY) - static_cast<float>(exact);
        EXPECT_NEAR(midiToHz(static_cast<float>(key)), exact, step) << key;
    }
}

TEST(Pitch, GlideCoversMostOfTheIntervalInItsTime) {
    // 16 frames at 48 kHz, so 3000 calls span one second.
    const float dt = 16.0f / 48000.0f;
    float pitch = 48.0f;
    for (int step = 0; step < 3000; ++step) glideToward(pitch, 60.0f, dt, 999.0f);
    // With glide time 999 the pitch covers 1 - exp(-2 / 0.999), about 86.5 %, of the 12 semitones
    // in one second: the course of a one-pole approach whose time constant is half of 0.999 s.
    EXPECT_NEAR((pitch - 48.0f) / 12.0f, 1.0f - std::exp(-2.0f / 0.999f), 1e-3f);

    pitch = 48.0f;
    // A glide time of 0 reaches the target in a single call.
    glideToward(pitch, 60.0f, dt, 0.0f);
    EXPECT_EQ(pitch, 60.0f);
}

TEST(Pitch, BendAndWheelSlewUnlessTheVoiceStarts) {
    const float dt = 1.0f / 3000.0f;
    float bend = -1.0f, wheel = 0.0f;
    int steps = 0;
    // Bend moves at most 10 units per second: the 2 units from -1 to 1 need 0.2 s, or 600 steps of
    // 1/3000 s.
    while (bend < 1.0f) {
        smoothBendAndWheel(bend, wheel, 1.0f, 1.0f, dt, 0.0f);
        ++steps;
    }
    EXPECT_NEAR(steps, 600, 1); // a full bend takes 0.2 s
    EXPECT_EQ(wheel, 1.0f);

    // A last argument of exactly 1 makes both bend and wheel jump straight to their targets.
    smoothBendAndWheel(bend, wheel, -1.0f, 0.25f, dt, 1.0f);
    EXPECT_EQ(bend, -1.0f);
    EXPECT_EQ(wheel, 0.25f);

    // Only a fade of exactly 1 jumps.
    smoothBendAndWheel(bend, wheel, 1.0f, 0.25f, dt, 0.99f);
    EXPECT_FLOAT_EQ(bend, -1.0f + 10.0f * dt);
}

TEST(Flux, TimeScaleAndDepths) {
    // With second argument 0 the result is a quarter of the first (0.001 becomes 0.00025); with 1
    // it is a quarter of the third (10 s becomes 2.5).
    EXPECT_FLOAT_EQ(fluxTime(0.001f, 0.0f, 12.0f), 0.00025f);
    EXPECT_FLOAT_EQ(fluxTime(0.001f, 1.0f, 10.0f), 2.5f); // a slot idle for 10 s
    EXPECT_FLOAT_EQ(fluxScale(1.0f), 0.25f);
    EXPECT_EQ(fluxScale(0.0f), 0.0f);
    // A zero scale keeps any depth at exactly 0; depth is not proportional to the cell, since 8
    // times the cell gives 0.75, three times the depth at cell 1.
    EXPECT_EQ(fluxDepth(fluxScale(0.0f), 8.0f), 0.0f);
    EXPECT_FLOAT_EQ(fluxDepth(0.25f, 1.0f), 0.25f);
    EXPECT_FLOAT_EQ(fluxDepth(0.25f, 8.0f), 0.75f);
}

TEST(Flux, OscillatorCapsLongStepsAndStaysNearUnitAmplitude) {
    FluxState a{0.3f, -0.2f}, b = a;
    // A step of 2.5 is capped so it changes the state exactly as a step of 1 does.
    EXPECT_EQ(a.advance(2.5f, 0.333f, 0.7f), b.advance(1.0f, 0.333f, 0.7f)); // both at w = 0.9

    // Two advances per 16-frame step at 48 kHz, flux time a quarter of real time.
    const float t = 0.25f * 16.0f / 48000.0f;
    std::uint32_t seed = 1;
    FluxState s;
    double sumSq = 0.0, maxAbs = 0.0;
    int crossings = 0;
    const int steps = 3000 * 200; // 200 s
    for (int i = 0; i < 2 * steps; ++i) {
        // The same recurrence as the process-wide generator supplies inputs scaled by 2^-32 into
        // [0, 1].
        seed = seed * 1664525u + 1013904223u;
        const float before = s.x;
        s.advance(t, 0.333f, static_cast<float>(seed) * 0x1p-32f);
        if ((before < 0.0f) != (s.x < 0.0f)) ++crossings;
        // The first 20 s of real time are left out so the rise from the initial state does not
        // count toward rms or peak.
        if (i > 2 * 3000 * 20) {
            sumSq += double(s.x) * s.x;
            maxAbs = std::max(maxAbs, std::fabs(double(s.x)));
        }
    }
    const double rms = std::sqrt(sumSq / (2 * steps - 2 * 3000 * 20));
    EXPECT_GT(rms, 0.3);
    EXPECT_LT(rms, 1.2);
    EXPECT_LT(maxAbs, 2.0);
    // Roughly one cycle every 2 s: about 100 cycles, 200 sign changes.
    EXPECT_GT(crossings, 140);
    EXPECT_LT(crossings, 260);
}

// One step of the generator's recurrence, used to predict its draws.
std::uint32_t lcg(std::uint32_t s) {
    return s * 1664525u + 1013904223u;
}

// The process-wide generator steps x -> 1664525 x + 1013904223 (mod 2^32) and gives x / 2^32, whether
// drawn one at a time or a block of any length at once; each draw moves it on exactly once.
TEST(Flux, RandomGeneratorFollowsItsSequenceDrawnSingleOrInBlocks) {
    // n = 0 draws 100 values one at a time through fluxRandomNext; every other n takes a single
    // block of that length, including lengths on both sides of 4, 8 and 64.
    for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 12, 63, 64, 65, 1024}) {
        std::vector<float> drawn(static_cast<size_t>(n == 0 ? 100 : n));
        // The prediction starts from whatever state earlier draws in the process left.
        std::uint32_t expected = fluxRandomState();
        if (n == 0)
            for (float& x : drawn) x = fluxRandomNext();
        else
            fluxRandomBlock(drawn.data(), n);
        for (size_t i = 0; i < drawn.size(); ++i) {
            expected = lcg(expected);
            ASSERT_EQ(drawn[i], static_cast<float>(expected) * 0x1p-32f) << "block " << n << " draw " << i;
            // The upper bound is inclusive because a 32-bit value near 2^32 rounds up to 2^32 as a
            // float, giving exactly 1.
            ASSERT_TRUE(drawn[i] >= 0.0f && drawn[i] <= 1.0f);
        }
        EXPECT_EQ(fluxRandomState(), expected) << "block " << n;
    }
}
// Each step must draw exactly once and no update may be lost across threads: four threads of 20000
// steps must leave the shared state exactly 80000 recurrence steps past its start.
TEST(FluxConcurrency, EveryDrawFromAnyThreadAdvancesTheSharedStateOnce) {
    const std::uint32_t start = fluxRandomState();
    constexpr int kThreads = 4, kDraws = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            FluxState s;
            for (int i = 0; i < kDraws; ++i) s.step(0.001f, 0.333f);
        });
    }
    for (auto& t : threads) t.join();
    std::uint32_t expected = start;
    for (int i = 0; i < kThreads * kDraws; ++i) expected = lcg(expected);
    EXPECT_EQ(fluxRandomState(), expected);
}

} // namespace

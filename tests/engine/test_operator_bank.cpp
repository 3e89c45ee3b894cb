/*
 * Checks the three-operator bank: its sine approximation, the harmonic crossfade that turns a
 * multiple into two neighbouring ratios, the volume curve, and renderOperators run over whole
 * blocks. Each test builds a parameter array from the schema's defaults, changes a few entries,
 * renders three rows through renderInto, then compares samples with sines worked out in double
 * precision or reads the bank's per-operator state. A Render keeps its bank between calls, so a
 * second renderInto on the same Render continues from the first one's phases, smoothed values and
 * gains, and several tests depend on that.
 */
#include "OperatorBank.h"
#include "ParamSchema.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Three output rows, one per operator, and the bank whose state carries from one renderInto call
// into the next.
struct Render {
    std::vector<float> rows[3];
    OperatorBank bank;
};

// Plain defaults (Multiple 1, no detune, no FM, 24 bits) with Anti-Alias off unless asked.
std::array<float, kParamCount> defaultValues() {
    ParamSchema schema;
    std::array<float, kParamCount> v{};
    // Every parameter starts at the value the schema reports, indexed by parameter number.
    for (int i = 0; i < kParamCount; ++i) v[i] = schema.param(i)->getValue();
    return v;
}

void renderInto(Render& r, int count, float increment, const std::array<float, kParamCount>& values,
                float smoothing = 1.0f, float antiAlias = 0.0f) {
    float* out[3];
    for (int i = 0; i < 3; ++i) {
        r.rows[i].assign(count, 0.0f);
        out[i] = r.rows[i].data();
    }
    renderOperators(r.bank, out, count, increment, values.data(), smoothing, antiAlias);
}

int multipleIndex(int op) {
    // Each operator's Multiple, Detune and FM parameters sit three apart, counted from operator
    // 1's.
    return ParamIndex::Op1Multiple + 3 * op;
}
int detuneIndex(int op) {
    return ParamIndex::Op1Detune + 3 * op;
}
int fmIndex(int op) {
    return ParamIndex::Op1Fm + 3 * op;
}

TEST(OperatorBank, SineApproximationAndHarmonicCrossfades) {
    float peak = 0.0f;
    for (int i = -400; i <= 400; ++i) {
        const float x = i / 200.0f + 0.0013f;
        // sineApprox(x) follows sin(2 pi x) within 1e-3 over two cycles either side of 0.
        EXPECT_NEAR(sineApprox(x), std::sin(kTwoPi * x), 1e-3) << x;
        peak = std::max(peak, sineApprox(x));
    }
    // The approximation peaks slightly above 1, near 1.0003.
    EXPECT_NEAR(peak, 1.0003f, 2e-4f);

    struct Case {
        float h, ratio0, ratio1, weight1;
    };
    // At or above 1 the wave blends the harmonic below h with the one above by h's fraction: 2.3
    // gives 0.7 of ratio 2 and 0.3 of ratio 3, and 128 stays on 128. Below 1 each unit down halves
    // the ratios: h in [0, 1) blends 0.5 with 1 and h in [-1, 0) blends 0.25 with 0.5, so -0.25 is
    // 0.25 of ratio 0.25 plus 0.75 of ratio 0.5.
    const Case cases[] = {{1.0f, 1, 2, 0},         {2.3f, 2, 3, 0.3f},          {1.5f, 1, 2, 0.5f},
                          {128.0f, 128, 129, 0},   {0.0f, 0.5f, 1, 0},          {0.5f, 0.5f, 1, 0.5f},
                          {-1.0f, 0.25f, 0.5f, 0}, {-0.25f, 0.25f, 0.5f, 0.75f}};
    for (const Case& c : cases) {
        for (float phase : {0.1f, 0.77f, 2.9f}) {
            const float expected =
                (1.0f - c.weight1) * sineApprox(c.ratio0 * phase) + c.weight1 * sineApprox(c.ratio1 * phase);
            EXPECT_NEAR(harmonicWave(phase, c.h), expected, 1e-5f) << c.h << " " << phase;
        }
    }
}

TEST(OperatorBank, VolumeCurve) {
    // Gain is 0 at volume 0, 0.2625 at 50 and 3.3 at 100, so the top of the range is well above
    // unity; negative volumes give 0.
    const float cases[][2] = {{0.0f, 0.0f},   {50.0f, 0.2625f}, {99.0f, 3.17582f},
                              {100.0f, 3.3f}, {-50.0f, 0.0f},   {-99.0f, 0.0f}};
    for (const auto& c : cases) EXPECT_NEAR(operatorVolumeToGain(c[0]), c[1], 1e-4f) << c[0];
}

// Without FM every operator is a sine at its multiple's frequency (sub-octaves below 1).
TEST(OperatorBank, MultiplesPickHarmonicsAndSubOctaves) {
    struct Case {
        float multiple;
        double ratio0, ratio1, weight1;
    };
    // A multiple of 0.1 is held at the lowest ratio, 0.25, and 200 at the highest, 128.
    const Case cases[] = {{1.0f, 1, 2, 0},      {2.0f, 2, 3, 0},      {1.5f, 1, 2, 0.5},
                          {3.0f, 3, 4, 0},      {0.5f, 0.5, 1, 0},    {0.25f, 0.25, 0.5, 0},
                          {0.1f, 0.25, 0.5, 0}, {200.0f, 128, 129, 0}};
    const float inc = 1.0f / 256.0f;
    for (const Case& c : cases) {
        auto values = defaultValues();
        for (int op = 0; op < 3; ++op) values[multipleIndex(op)] = c.multiple;
        Render r;
        renderInto(r, 1024, inc, values);
        // Operator 1 is left out here; it is compared only by peak level in the next test.
        for (int op = 1; op < 3; ++op) {
            for (int j = 0; j < 1024; ++j) {
                // The phase advances by one increment before each sample, so sample j sits at j +
                // 1 increments.
                const double phase = (j + 1) * double(inc);
                const double expected = (1 - c.weight1) * std::sin(kTwoPi * c.ratio0 * phase) +
                                        c.weight1 * std::sin(kTwoPi * c.ratio1 * phase);
                ASSERT_NEAR(r.rows[op][j], expected, 2e-3) << c.multiple << " op " << op << " sample " << j;
            }
        }
        // The phase wraps below 4 cycles, the period of a 0.25 ratio.
        for (int op = 0; op < 3; ++op) EXPECT_LT(r.bank.ops[op].phase, 4.0f);
    }
}

TEST(OperatorBank, OperatorOneIsSmoothedButKeepsLowFrequencies) {
    Render r;
    // At 1/512 cycle per sample, operator 1 settles to the same peak as operator 2 over the second
    // 1024 samples, so its smoothing keeps such a low frequency at full level.
    renderInto(r, 2048, 1.0f / 512.0f, defaultValues());
    float peak0 = 0.0f, peak1 = 0.0f;
    for (int j = 1024; j < 2048; ++j) {
        peak0 = std::max(peak0, std::fabs(r.rows[0][j]));
        peak1 = std::max(peak1, std::fabs(r.rows[1][j]));
    }
    EXPECT_NEAR(peak0, peak1, 2e-3f);
}

TEST(OperatorBank, DetuneShiftsPitchAndIsHeldAtFourOctaves) {
    auto values = defaultValues();
    for (int op = 0; op < 3; ++op) values[detuneIndex(op)] = 1200.0f;
    Render up;
    renderInto(up, 256, 1.0f / 256.0f, values);
    // 1200 cents raises the pitch by exactly an octave: 2 cycles per 256 samples.
    for (int j = 0; j < 256; ++j)
        ASSERT_NEAR(up.rows[2][j], std::sin(kTwoPi * 2.0 * (j + 1) / 256.0), 2e-3) << j;

    for (float sign : {1.0f, -1.0f}) {
        Render held, beyond;
        for (int op = 0; op < 3; ++op) values[detuneIndex(op)] = sign * 4800.0f;
        renderInto(held, 512, 1.0f / 1000.0f, values);
        for (int op = 0; op < 3; ++op) values[detuneIndex(op)] = sign * 9000.0f;
        renderInto(beyond, 512, 1.0f / 1000.0f, values);
        // ±9000 cents renders identically to ±4800, so detune is clamped at four octaves each way.
        for (int op = 0; op < 3; ++op) EXPECT_EQ(held.rows[op], beyond.rows[op]);
    }
}

TEST(OperatorBank, WithoutFmNoOperatorInfluencesAnother) {
    auto values = defaultValues();
    Render plain, changed;
    renderInto(plain, 512, 0.01f, values);
    values[multipleIndex(0)] = 3.0f;
    values[multipleIndex(1)] = 0.5f;
    values[detuneIndex(1)] = 300.0f;
    renderInto(changed, 512, 0.01f, values);
    // With FM at its default, operator 3's output stays identical when the other two operators'
    // pitches change.
    EXPECT_EQ(plain.rows[2], changed.rows[2]);
}

TEST(OperatorBank, FmDepthsAndTheirEffect) {
    struct Case {
        float fm, multiple, depth0, depth1;
    };
    // For operators 2 and 3 the depth is the FM value over the multiple in the first three cases
    // (4 / 2 = 2); FM 20 at multiple 1 gives 16, and FM 0.5 at multiple 0.001 gives 50. Operator
    // 1's feedback depth is lower in each case, 0.25 for FM 1 and 3.25 for FM 4.
    const Case cases[] = {{1.0f, 1.0f, 0.25f, 1.0f},
                          {4.0f, 1.0f, 3.25f, 4.0f},
                          {4.0f, 2.0f, 1.625f, 2.0f},
                          {0.5f, 0.001f, 12.5f, 50.0f},
                          {20.0f, 1.0f, 15.25f, 16.0f}};
    for (const Case& c : cases) {
        auto values = defaultValues();
        for (int op = 0; op < 3; ++op) {
            values[fmIndex(op)] = c.fm;
            values[multipleIndex(op)] = c.multiple;
        }
        Render r;
        // One sample with smoothing 1 sets fmAmount straight to its target.
        renderInto(r, 1, 0.01f, values);
        EXPECT_FLOAT_EQ(r.bank.ops[0].fmAmount, c.depth0) << c.fm;
        EXPECT_FLOAT_EQ(r.bank.ops[1].fmAmount, c.depth1) << c.fm;
        EXPECT_FLOAT_EQ(r.bank.ops[2].fmAmount, c.depth1) << c.fm;
    }

    // Operator 2 modulated by operator 1 leaves the pure sine; operator 3 (no FM of its own) does not.
    auto values = defaultValues();
    values[fmIndex(1)] = 2.0f;
    Render r;
    renderInto(r, 512, 1.0f / 128.0f, values);
    double deviation2 = 0, deviation3 = 0;
    for (int j = 0; j < 512; ++j) {
        const double s = std::sin(kTwoPi * (j + 1) / 128.0);
        deviation2 = std::max(deviation2, std::fabs(r.rows[1][j] - s));
        deviation3 = std::max(deviation3, std::fabs(r.rows[2][j] - s));
    }
    // Only operator 2's FM is set: its row strays more than 0.5 from the sine while operator 3
    // stays within 2e-3.
    EXPECT_GT(deviation2, 0.5);
    EXPECT_LT(deviation3, 2e-3);

    // Feedback alone changes operator 1 and, through it, operator 2.
    values = defaultValues();
    Render plain, fed;
    renderInto(plain, 512, 1.0f / 128.0f, values);
    values[fmIndex(0)] = 4.0f;
    values[fmIndex(1)] = 1.0f;
    renderInto(fed, 512, 1.0f / 128.0f, values);
    // Operator 1's FM feeds back on itself and changes its own row; setting it back to 0 while
    // operator 2 still takes FM changes operator 2's row as well.
    EXPECT_NE(plain.rows[0], fed.rows[0]);
    values[fmIndex(0)] = 0.0f;
    Render noFeedback;
    renderInto(noFeedback, 512, 1.0f / 128.0f, values);
    EXPECT_NE(noFeedback.rows[1], fed.rows[1]);
}

TEST(OperatorBank, BitDepthQuantises) {
    struct Case {
        float bits;
        float scale;
    };
    // The quantising scale is 0.7071 x 2^(bits - 1), with bits below 1 held at 1: 4 bits give
    // 5.657, and 8.5 bits give 0.7071 x 181.02. Samples sit on half-step offsets, y x scale - 0.5
    // being whole, so with 4 bits the smallest levels are ±0.0884 and at 1 bit every sample is
    // ±0.7071.
    const Case cases[] = {
        {1.0f, 0.7071f}, {0.2f, 0.7071f}, {4.0f, 0.7071f * 8.0f}, {8.5f, 0.7071f * 181.01934f}};
    for (const Case& c : cases) {
        auto values = defaultValues();
        values[ParamIndex::BitDepth] = c.bits;
        Render r;
        renderInto(r, 300, 0.013f, values);
        for (int op = 1; op < 3; ++op) {
            for (float y : r.rows[op]) {
                const float steps = y * c.scale - 0.5f;
                ASSERT_NEAR(steps, std::round(steps), 2e-3f) << c.bits << " " << y;
                if (c.bits <= 1.0f) {
                    ASSERT_NEAR(std::fabs(y), 0.7071f, 1e-4f);
                }
            }
        }
    }
}

TEST(OperatorBank, AntiAliasGainFallsWithThePhaseStep) {
    float previous = 2.0f;
    // After 200 samples the gain falls strictly with each larger increment: 0.01 gives 0.999999
    // and 0.6 gives 0.784.
    for (float inc : {0.01f, 0.1f, 0.2f, 0.3f, 0.4f, 0.6f}) {
        auto values = defaultValues();
        Render r;
        renderInto(r, 200, inc, values, 1.0f, 0.5f); // aaCube = 1: target gain 1 - inc^3
        const float gain = r.bank.ops[2].antiAliasGain;
        EXPECT_NEAR(gain, std::max(0.0f, 1.0f - inc * inc * inc), 1e-4f) << inc;
        EXPECT_LT(gain, previous);
        previous = gain;
    }

    // Anti-Alias 100 % with half a cycle per sample: target gain 0.
    Render r;
    renderInto(r, 200, 0.5f, defaultValues(), 1.0f, 1.0f);
    EXPECT_NEAR(r.bank.ops[2].antiAliasGain, 0.0f, 1e-6f);
    // With the gain at 0 the last sample of every operator is silent.
    for (int op = 0; op < 3; ++op) EXPECT_NEAR(r.rows[op].back(), 0.0f, 1e-6f);

    // Anti-Alias 0: the gain glides back to 1 and stays there.
    renderInto(r, 200, 0.5f, defaultValues(), 1.0f, 0.0f);
    EXPECT_NEAR(r.bank.ops[2].antiAliasGain, 1.0f, 1e-6f);
}

TEST(OperatorBank, SmoothingGlidesTowardTheTargets) {
    auto values = defaultValues();
    values[multipleIndex(1)] = 3.0f;
    values[fmIndex(1)] = 1.5f;
    Render jump;
    renderInto(jump, 1, 0.01f, values, 1.0f);
    // Smoothing 1 jumps at once; fmAmount is 1.5 / 3 = 0.5, the FM over the multiple.
    EXPECT_EQ(jump.bank.ops[1].multiple, 3.0f);
    EXPECT_EQ(jump.bank.ops[1].fmAmount, 0.5f);

    Render glide;
    renderInto(glide, 2, 0.01f, values, 0.25f);
    // A fresh bank starts from 0, and each sample closes 0.25 of the remaining gap: after two
    // samples 3 x (1 - 0.75^2) = 1.3125.
    EXPECT_FLOAT_EQ(glide.bank.ops[1].multiple, 3.0f * (1.0f - 0.75f * 0.75f));
    EXPECT_FLOAT_EQ(glide.bank.ops[1].fmAmount, 0.5f * (1.0f - 0.75f * 0.75f));
}

TEST(OperatorBank, PhaseStaysInRangeAtAnyIncrement) {
    // Each pair differs by a whole multiple of 4 cycles (4, 1000, 4, 4), so with the phase kept in
    // [0, 4) both renders of operator 3 agree, including the negative increment -0.3.
    const float increments[][2] = {{4.7f, 0.7f}, {1000.25f, 0.25f}, {-0.3f, 3.7f}, {7.99f, 3.99f}};
    for (const auto& inc : increments) {
        Render big, small;
        renderInto(big, 400, inc[0], defaultValues());
        renderInto(small, 400, inc[1], defaultValues());
        for (int op = 0; op < 3; ++op) {
            EXPECT_GE(big.bank.ops[op].phase, 0.0f);
            EXPECT_LT(big.bank.ops[op].phase, 4.0f);
        }
        for (int j = 0; j < 400; ++j)
            ASSERT_NEAR(big.rows[2][j], small.rows[2][j], 5e-3f) << inc[0] << " " << j;
    }
}

// A bank keeps the targets it worked out while their inputs stay the same. After any one input
// moves, it must render what a bank in the same state that never kept anything renders.
TEST(OperatorBank, KeptTargetsFollowEachInput) {
    struct Move {
        int index; // -1: the phase increment
        float value;
    };
    const Move moves[] = {{multipleIndex(0), 0.5f},
                          {detuneIndex(0), 7.0f},
                          {fmIndex(0), 1.5f},
                          {multipleIndex(1), 3.0f},
                          {detuneIndex(1), -12.0f},
                          {fmIndex(1), 2.5f},
                          {multipleIndex(2), 0.3f},
                          {detuneIndex(2), 30.0f},
                          {fmIndex(2), 4.0f},
                          {ParamIndex::BitDepth, 5.0f},
                          {-1, 0.0171f}};
    for (const Move& move : moves) {
        auto values = defaultValues();
        values[fmIndex(0)] = values[fmIndex(1)] = 1.0f;
        Render kept;
        // 23 samples let the kept bank work out its targets from the current inputs before one
        // input moves.
        renderInto(kept, 23, 0.013f, values);
        float increment = 0.013f;
        if (move.index < 0)
            increment = move.value;
        else
            values[move.index] = move.value;
        Render fresh;
        // Only the operator states, feedback sample and output filter state are copied; anything
        // else the bank keeps stays as in a newly made bank.
        for (int op = 0; op < 3; ++op) fresh.bank.ops[op] = kept.bank.ops[op];
        fresh.bank.feedbackSample = kept.bank.feedbackSample;
        fresh.bank.outputFilterState = kept.bank.outputFilterState;
        renderInto(kept, 23, increment, values);
        // Both banks continue from the same state with the moved input and must match bit for bit.
        renderInto(fresh, 23, increment, values);
        for (int op = 0; op < 3; ++op)
            for (int j = 0; j < 23; ++j)
                ASSERT_EQ(kept.rows[op][j], fresh.rows[op][j]) << "input " << move.index << " op " << op;
    }
}

TEST(OperatorBank, ResetAndDamp) {
    auto values = defaultValues();
    values[fmIndex(0)] = 2.0f;
    values[fmIndex(1)] = 2.0f;
    Render r;
    renderInto(r, 37, 0.013f, values);
    const OperatorBank before = r.bank;

    OperatorBank soft = before;
    // damp(0.3) scales fmAmount, lastPhaseModulation, feedbackSample and outputFilterState by 0.7
    // and leaves phase, multiple and anti-alias gain alone; damp(1) also zeroes the phase.
    soft.damp(0.3f);
    OperatorBank hard = before;
    hard.damp(1.0f);
    for (int op = 0; op < 3; ++op) {
        EXPECT_EQ(soft.ops[op].phase, before.ops[op].phase);
        EXPECT_FLOAT_EQ(soft.ops[op].fmAmount, 0.7f * before.ops[op].fmAmount);
        EXPECT_FLOAT_EQ(soft.ops[op].lastPhaseModulation, 0.7f * before.ops[op].lastPhaseModulation);
        EXPECT_EQ(soft.ops[op].multiple, before.ops[op].multiple);
        EXPECT_EQ(soft.ops[op].antiAliasGain, before.ops[op].antiAliasGain);
        EXPECT_EQ(hard.ops[op].phase, 0.0f);
        EXPECT_EQ(hard.ops[op].fmAmount, 0.0f);
    }
    EXPECT_FLOAT_EQ(soft.feedbackSample, 0.7f * before.feedbackSample);
    EXPECT_FLOAT_EQ(soft.outputFilterState, 0.7f * before.outputFilterState);
    EXPECT_EQ(hard.feedbackSample, 0.0f);

    r.bank.reset();
    for (const OperatorState& s : r.bank.ops) {
        // The four fields are checked through their sum, which must be 0 after reset, and the
        // anti-alias gain returns to 1.
        EXPECT_EQ(s.phase + s.lastPhaseModulation + s.multiple + s.fmAmount, 0.0f);
        EXPECT_EQ(s.antiAliasGain, 1.0f);
    }
    EXPECT_EQ(r.bank.feedbackSample, 0.0f);
    EXPECT_EQ(r.bank.outputFilterState, 0.0f);
}

} // namespace

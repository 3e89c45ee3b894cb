#include "LowpassFilter.h"
#include "signal_measure.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace signal_measure;

namespace {

// Sine through a settled filter (smoothing 1, so the coefficients are at their targets).
std::vector<float> filterSine(float rate, float cutoffHz, float emphasis, double toneHz, double amplitude,
                              size_t frames) {
    LowpassFilter filter;
    filter.set(rate, cutoffHz, emphasis);
    filter.smoothing = 1.0f;
    std::vector<float> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i)
        left[i] = right[i] = float(amplitude * std::sin(twoPi * toneHz / rate * i));
    float* io[2] = {left.data(), right.data()};
    for (size_t pos = 0; pos < frames; pos += 16) {
        float* block[2] = {io[0] + pos, io[1] + pos};
        filter.process(block, 2, std::min<size_t>(16, frames - pos));
    }
    return left;
}

} // namespace

// Excites a settled filter with a short burst and returns the rest of the ringing, 16 frames at a time.
std::vector<float> ring(float rate, float cutoffHz, float emphasis, size_t frames) {
    LowpassFilter filter;
    filter.set(rate, cutoffHz, emphasis);
    filter.smoothing = 1.0f;
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    for (int i = 0; i < 16; ++i) left[i] = right[i] = (i % 2 ? 0.4f : -0.3f);
    for (size_t pos = 0; pos < frames; pos += 16) {
        float* block[2] = {left.data() + pos, right.data() + pos};
        filter.process(block, 2, std::min<size_t>(16, frames - pos));
    }
    return left;
}

// Setting the same values again is skipped; a move in any one of them must still take effect, as on
// a filter that was never set before.
TEST(LowpassFilter, EachSetArgumentStillTakesEffect) {
    const float first[3] = {48000.0f, 1000.0f, 50.0f};
    const float moved[][3] = {
        {44100.0f, 1000.0f, 50.0f}, {48000.0f, 1500.0f, 50.0f}, {48000.0f, 1000.0f, 120.0f}};
    for (const auto& m : moved) {
        LowpassFilter kept, fresh;
        kept.set(first[0], first[1], first[2]);
        kept.set(first[0], first[1], first[2]);
        kept.set(m[0], m[1], m[2]);
        fresh.set(m[0], m[1], m[2]);
        EXPECT_EQ(kept.target.a, fresh.target.a) << m[0] << " " << m[1] << " " << m[2];
        EXPECT_EQ(kept.target.b, fresh.target.b);
        EXPECT_EQ(kept.target.k, fresh.target.k);
        EXPECT_EQ(kept.lastCutoff, fresh.lastCutoff);
        EXPECT_EQ(kept.lastEmphasis, fresh.lastEmphasis);
    }
}

TEST(LowpassFilter, TablesKeepTheTunedRowsAndTheirShape) {
    struct Row {
        int row;
        float a, b, k;
    };
    const Row rows[] = {{0, 0, 0, 4},
                        {1, 0.038745f, 0.0387169f, 4.07845f},
                        {19, 0.495351f, 0.495343f, 4.8656f},
                        {36, 0.754153f, 0.754032f, 4.06029f},
                        {37, 0.745161f, 0.835825f, 3.99881f},
                        {40, 0.732372f, 1.0313f, 3.9941f},
                        {63, 0.76781f, 1.82608f, 3.93516f}};
    for (const Row& r : rows) {
        const LowpassFilter::Coefficients c = LowpassFilter::coefficientsFor(0.4f * r.row / 63, 1.0f);
        EXPECT_NEAR(c.a, r.a, 2e-5f) << r.row;
        EXPECT_NEAR(c.b, r.b, 2e-5f) << r.row;
        EXPECT_NEAR(c.k, r.k, 2e-5f) << r.row;
    }
    // Every row, read where it sits (the fractional part of the position never reaches the next row).
    auto at = [](int row) { return LowpassFilter::coefficientsFor((row + 1e-3f) * 0.4f / 63, 1.0f); };
    int peakRow = 0;
    for (int row = 1; row <= 63; ++row) {
        const LowpassFilter::Coefficients c = at(row), before = at(row - 1);
        if (row <= 36) {
            EXPECT_GT(c.a, before.a) << row;
            EXPECT_NEAR(c.b, c.a, 2e-4f) << row;
        }
        if (row > 40) {
            EXPECT_GT(c.a, before.a) << row;
        }
        if (row > 36) {
            EXPECT_GT(c.b, before.b) << row;
        }
        if (at(row).k > at(peakRow).k) peakRow = row;
    }
    EXPECT_EQ(peakRow, 19);
    EXPECT_LT(at(39).b, 1.0f);
    EXPECT_GT(at(40).b, 1.0f);
    EXPECT_LT(at(40).a, at(39).a);
}

TEST(LowpassFilter, CoefficientsAboveTheTableAndBeyondFullEmphasis) {
    const LowpassFilter::Coefficients top = LowpassFilter::coefficientsFor(0.4f, 1.0f);
    // Emphasis 0 keeps the frequency and pushes a toward 1.
    for (float f : {0.45f, 1.0f, 10.0f}) {
        const LowpassFilter::Coefficients c = LowpassFilter::coefficientsFor(f, 0.0f);
        EXPECT_NEAR(c.a, 1.0f - 0.23219f * 0.4f / f, 1e-5f) << f;
        EXPECT_EQ(c.b, top.b);
        EXPECT_EQ(c.k, 0.0f);
    }
    // Full emphasis behaves as at exactly 0.4; more emphasis scales only the feedback.
    for (float e : {1.0f, 1.2f}) {
        const LowpassFilter::Coefficients c = LowpassFilter::coefficientsFor(3.0f, e);
        EXPECT_NEAR(c.a, top.a, 1e-6f);
        EXPECT_NEAR(c.b, top.b, 1e-6f);
        EXPECT_NEAR(c.k, top.k * e, 1e-5f);
    }
    EXPECT_NEAR(LowpassFilter::coefficientsFor(0.0001f, 1.0f).k, 4.0f, 2e-3f);

    LowpassFilter filter;
    struct Case {
        float rate, cutoffHz, emphasis, cutoff, emphasisFraction;
    };
    const Case cases[] = {{48000, 1000, 50, 1000 / 48000.0f, 0.5f},
                          {48000, 1, -20, 1e-4f, 0},
                          {8000, 1e6f, 120, 10, 1.2f},
                          {48000, std::nanf(""), std::nanf(""), 1e-4f, 0}};
    for (const Case& c : cases) {
        filter.set(c.rate, c.cutoffHz, c.emphasis);
        EXPECT_FLOAT_EQ(filter.lastCutoff, c.cutoff);
        EXPECT_FLOAT_EQ(filter.lastEmphasis, c.emphasisFraction);
    }
    // A sample rate that is not a positive finite number changes nothing.
    filter.set(48000, 2000, 30);
    const LowpassFilter::Coefficients kept = filter.target;
    for (float bad : {0.0f, -48000.0f, std::nanf(""), INFINITY}) {
        filter.set(bad, 500, 90);
        EXPECT_EQ(filter.target.a, kept.a);
        EXPECT_EQ(filter.target.k, kept.k);
        EXPECT_FLOAT_EQ(filter.lastCutoff, 2000 / 48000.0f);
    }
}

TEST(LowpassFilter, GainMatchesTheResponseCurve) {
    // Tolerances at DC, at the cutoff and an octave above: the table rows are tuned for the digital
    // filter, the curve is the analog prototype.
    const double tolerances[] = {1.2, 2.0, 2.5};
    const double multiples[] = {0.01, 1.0, 2.0};
    for (float cutoff : {200.0f, 1000.0f, 4000.0f}) {
        for (float emphasis : {0.0f, 50.0f, 90.0f}) {
            LowpassFilter curve;
            curve.set(48000, cutoff, emphasis);
            for (int m = 0; m < 3; ++m) {
                const double tone = cutoff * multiples[m];
                const std::vector<float> out = filterSine(48000, cutoff, emphasis, tone, 0.01, 96000);
                const std::vector<float> settled(out.begin() + 48000, out.end());
                const float frequency = float(tone / 48000);
                float power = 0;
                EXPECT_EQ(curve.response(&frequency, &power, 1), 1u);
                EXPECT_NEAR(20 * std::log10(amplitudeAt(settled, tone / 48000) / 0.01),
                            10 * std::log10(power), tolerances[m])
                    << "cutoff " << cutoff << " emphasis " << emphasis << " tone " << tone;
            }
        }
    }
}

TEST(LowpassFilter, ResponseCurve) {
    LowpassFilter filter;
    filter.set(48000, 1200, 0);
    const float f[] = {0, 0.025f, 0.05f};
    float p[3];
    filter.response(f, p, 3);
    EXPECT_FLOAT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[1], 1.0f / 16);
    EXPECT_FLOAT_EQ(p[2], 1.0f / 625);
    // Emphasis of 100 % or more is drawn as 99 %: a resonant peak near the cutoff.
    float at99[3], at100[3], at150[3];
    filter.set(48000, 1200, 99);
    filter.response(f, at99, 3);
    filter.set(48000, 1200, 100);
    filter.response(f, at100, 3);
    filter.set(48000, 1200, 150);
    filter.response(f, at150, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(at100[i], at99[i]);
        EXPECT_EQ(at150[i], at99[i]);
    }
    const float k = 3.96f, g = (1 + k / (1 + k)) * (1 + k / (1 + k));
    EXPECT_FLOAT_EQ(at99[0], g / ((1 + k) * (1 + k)));
    EXPECT_GT(at99[1], 100 * at99[0]);
}

TEST(LowpassFilter, SelfOscillatesFromFullEmphasis) {
    const float rate = 48000;
    for (float cutoff : {100.0f, 1000.0f, 4876.0f, 9000.0f, 15000.0f}) {
        // Below full emphasis the ringing dies away; at 100 % the filter sits on the edge and rings
        // on; above it the oscillation grows (slowly at the lowest cutoffs) to a saturation-bounded
        // level at the cutoff.
        const std::vector<float> damped = ring(rate, cutoff, 90, 48000);
        EXPECT_LT(rms(std::vector<float>(damped.begin() + 24000, damped.end())), 1e-6) << cutoff;
        const std::vector<float> edge = ring(rate, cutoff, 100, 48000);
        EXPECT_GT(rms(std::vector<float>(edge.begin() + 24000, edge.end())), 1e-5) << cutoff;
        for (float emphasis : {101.0f, 120.0f}) {
            const std::vector<float> out = ring(rate, cutoff, emphasis, 144000);
            const std::vector<float> early(out.begin() + 72000, out.begin() + 96000);
            const std::vector<float> late(out.begin() + 120000, out.end());
            EXPECT_GT(rms(late), 0.03) << cutoff << " " << emphasis;
            EXPECT_GT(rms(late), 0.98 * rms(early)) << cutoff << " " << emphasis;
            // The lowest cutoffs sit between the first two table rows, which tune them 2 % low.
            EXPECT_NEAR(zeroCrossingFrequency(late) * rate, cutoff, 0.03 * cutoff)
                << cutoff << " " << emphasis;
            for (float v : out) ASSERT_LE(std::fabs(v), 1.0f);
        }
    }
}

TEST(LowpassFilter, DirectCurrentSettlesOnTheSaturationCurve) {
    // The saturation curve is the slope of x^2 (1 + |x|) / (x^2 + 2 (1 + |x|)): for x >= 0,
    // x (x^3 + 4x^2 + 8x + 4) / (x^2 + 2x + 2)^2, odd; x for small x, 0.68 at 1, toward +-1 beyond.
    const struct {
        float x;
        double settled;
    } cases[] = {{0.001f, 0.000999999}, {0.3f, 0.281380854},   {1.0f, 0.68},
                 {4.0f, 0.970414201},   {-2.5f, -0.920256319}, {50.0f, 0.999969869}};
    for (const auto& c : cases) {
        LowpassFilter filter;
        filter.set(48000, 5000, 0);
        filter.smoothing = 1;
        float left[16], right[16];
        float* io[2] = {left, right};
        for (int block = 0; block < 100; ++block) {
            std::fill(left, left + 16, c.x);
            std::fill(right, right + 16, c.x);
            filter.process(io, 2, 16);
        }
        EXPECT_NEAR(left[15], c.settled, 1e-4 * std::fabs(c.settled) + 1e-7) << c.x;
        EXPECT_EQ(left[15], right[15]);
        EXPECT_LT(std::fabs(left[15]), 1.0f);
    }
    // The antiderivative itself: x^2 / 2 near 0, 0.4 at 1, even.
    EXPECT_NEAR(LowpassFilter::saturatorIntegral(1e-3) / 0.5e-6, 1.0, 1e-2);
    EXPECT_NEAR(LowpassFilter::saturatorIntegral(1.0), 0.4, 1e-12);
    EXPECT_NEAR(LowpassFilter::saturatorIntegral(2.0), 1.2, 1e-12);
    EXPECT_NEAR(LowpassFilter::saturatorIntegral(-2.0), 1.2, 1e-12);
}

// Without emphasis the saturator runs in floats on a closed form of the difference quotient
// (F(v) - F(p)) / (v - p) of F = saturatorIntegral; here against that quotient in long double.
TEST(LowpassFilter, OpenLoopSaturatorIsTheAverageSlopeOfTheIntegral) {
    auto F = [](long double x) {
        const long double m = 1 + std::fabs(x);
        return x * x * m / (x * x + 2 * m);
    };
    // The curve itself (the slope of F) where the inputs meet.
    auto slope = [](long double x) {
        const long double a = std::fabs(x), d = a * a + 2 * a + 2;
        return (x < 0 ? -1 : 1) * a * (a * a * a + 4 * a * a + 8 * a + 4) / (d * d);
    };
    const float cases[][2] = {
        {0.3f, 0.2f},    {0.2f, 0.3f},   {-0.7f, -0.69f}, {1.0f, std::nextafter(1.0f, 2.0f)},
        {0.25f, -0.25f}, {-3.0f, 0.5f},  {4.0f, -1e-3f},  {1e-4f, -2e-4f},
        {0.0f, 0.6f},    {-0.0f, 0.6f},  {0.0f, -0.6f},   {-0.6f, 0.0f},
        {50.0f, 49.0f},  {-1e3f, 1e3f},  {2e-6f, 1e-6f},  {0.5f, 0.5f},
        {-2.5f, -2.5f},  {1e-3f, 1e-3f}, {0.0f, 0.0f},    {-0.0f, 0.0f}};
    for (const auto& c : cases) {
        const float v = c[0], p = c[1];
        const long double expected = v == p ? slope(v) : (F(v) - F(p)) / ((long double)v - p);
        const float y = LowpassFilter::saturatorStep(v, p);
        EXPECT_NEAR(y, (double)expected, 5e-7 * std::fabs((double)expected) + 1e-30) << v << " " << p;
    }
}

// The open loop against the closed one with an emphasis too small to matter: the same filter but for
// the saturator's arithmetic, well within 1e-6.
TEST(LowpassFilter, OpenLoopMatchesTheDoublePrecisionSaturator) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (float cutoff : {300.0f, 5000.0f, 30000.0f}) {
        LowpassFilter open, closed;
        open.set(48000, cutoff, 0);
        closed.set(48000, cutoff, 1e-20f);
        ASSERT_TRUE(open.openLoop());
        ASSERT_FALSE(closed.openLoop());
        open.smoothing = closed.smoothing = 1;
        double worst = 0;
        for (int block = 0; block < 2000; ++block) {
            float a[2][16], b[2][16];
            for (int i = 0; i < 16; ++i) {
                a[0][i] = b[0][i] = 3 * unit(rng) * std::sin(block * 0.01f);
                a[1][i] = b[1][i] = 0.05f * std::sin(0.07f * (16 * block + i));
            }
            float* ia[2] = {a[0], a[1]};
            float* ib[2] = {b[0], b[1]};
            open.process(ia, 2, 16);
            closed.process(ib, 2, 16);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 16; ++i) worst = std::max(worst, std::fabs(double(a[ch][i]) - b[ch][i]));
        }
        EXPECT_LT(worst, 1e-6) << cutoff;
        EXPECT_GT(worst, 0.0) << cutoff; // the two loops really ran differently
    }
}

TEST(LowpassFilter, DampResetAndRecoveryFromNonFiniteInput) {
    LowpassFilter filter;
    filter.set(44100, 800, 70);
    filter.smoothing = 1;
    std::vector<float> left(64), right(64);
    for (int i = 0; i < 64; ++i) left[i] = right[i] = std::sin(i * 0.3f);
    float* io[2] = {left.data(), right.data()};
    filter.process(io, 2, 64);
    const LowpassFilter before = filter;
    filter.damp(0.0f);
    for (size_t ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(filter.channels[ch].s2, before.channels[ch].s2);
        EXPECT_EQ(filter.channels[ch].previousInput, before.channels[ch].previousInput);
        EXPECT_EQ(filter.channels[ch].previousIntegral, before.channels[ch].previousIntegral);
    }
    filter.damp(1.0f);
    for (const LowpassFilter::ChannelState& z : filter.channels) {
        EXPECT_EQ(z.s0 + z.s1 + z.s2 + z.s3 + z.feedback, 0.0f);
        EXPECT_EQ(z.previousInput, 0.0);
        EXPECT_EQ(z.previousIntegral, 0.0);
    }

    for (float poison : {std::nanf(""), INFINITY, -INFINITY}) {
        left.assign(64, 0.1f);
        right.assign(64, 0.1f);
        left[3] = right[5] = poison;
        filter.process(io, 2, 64);
        filter.reset();
        left.assign(64, 0.1f);
        right.assign(64, -0.1f);
        filter.process(io, 2, 64);
        EXPECT_TRUE(allFinite(left) && allFinite(right)) << poison;
    }
}

TEST(LowpassFilter, StaysBoundedAtEveryRateCutoffAndEmphasis) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0, 1);
    for (float rate : {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        LowpassFilter filter;
        float left[16], right[16];
        float* io[2] = {left, right};
        for (int block = 0; block < 20000; ++block) {
            // Modulated settings, including the extrapolated ends a matrix can reach.
            if (block % 8 == 0)
                filter.set(rate, 20 * std::pow(3000.0f, unit(rng)) * (block % 3 ? 1 : 20), 150 * unit(rng));
            filter.smoothing = std::min(1.0f, 500 / rate);
            for (int i = 0; i < 16; ++i) {
                left[i] = 8 * (unit(rng) - 0.5f);
                right[i] = block % 100 < 50 ? 0.0f : 1.0f;
            }
            filter.process(io, 2, 16);
            for (int i = 0; i < 16; ++i) {
                ASSERT_LE(std::fabs(left[i]), 1.0f) << rate << " " << block;
                ASSERT_LE(std::fabs(right[i]), 1.0f) << rate << " " << block;
            }
        }
    }
}

#include "LowpassFilter.h"

#include "DspMath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int tableRows = 64;
constexpr float tableTop = 0.4f; // normalised frequency of the last row

// Tuned rows of the three curves; the rows between are filled by shape-preserving cubic interpolation,
// so each curve keeps its monotone runs and its peak where the listed rows put them.
constexpr int knownRows[] = {0, 1, 4, 8, 12, 16, 19, 20, 24, 28, 32, 36, 37, 38, 40, 44, 48, 52, 56, 60, 63};
constexpr int knownCount = int(sizeof(knownRows) / sizeof(knownRows[0]));
constexpr double knownStage[knownCount] = {0,        0.038745, 0.142712, 0.258766, 0.355937, 0.439438,
                                           0.495351, 0.512957, 0.579222, 0.640366, 0.698149, 0.754153,
                                           0.745161, 0.73594,  0.732372, 0.736638, 0.744001, 0.751459,
                                           0.758229, 0.764072, 0.76781};
constexpr double knownLastStage[knownCount] = {0,        0.0387169, 0.142678, 0.258749, 0.355925, 0.439429,
                                               0.495343, 0.512948,  0.579214, 0.640355, 0.698131, 0.754032,
                                               0.835825, 0.916626,  1.0313,   1.21611,  1.37646,  1.51973,
                                               1.64659,  1.75611,   1.82608};
constexpr double knownFeedback[knownCount] = {4,       4.07845, 4.29732, 4.54369, 4.72719, 4.83705, 4.8656,
                                              4.86424, 4.80208, 4.64681, 4.39823, 4.06029, 3.99881, 3.99726,
                                              3.9941,  3.98695, 3.97866, 3.96912, 3.95823, 3.94576, 3.93516};

constexpr double magnitude(double x) {
    return x < 0 ? -x : x;
}
constexpr int sign(double x) {
    return x > 0 ? 1 : (x < 0 ? -1 : 0);
}

// Shape-preserving (monotone) cubic through knots first..last, written to the rows they span.
constexpr void fillPiece(const double (&y)[knownCount], int first, int last,
                         std::array<float, tableRows>& table) {
    double h[knownCount] = {}, delta[knownCount] = {}, slope[knownCount] = {};
    for (int i = first; i < last; ++i) {
        h[i] = knownRows[i + 1] - knownRows[i];
        delta[i] = (y[i + 1] - y[i]) / h[i];
    }
    for (int i = first + 1; i < last; ++i) {
        if (sign(delta[i - 1]) * sign(delta[i]) <= 0) continue; // local extreme: flat
        const double w1 = 2 * h[i] + h[i - 1], w2 = h[i] + 2 * h[i - 1];
        slope[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i]);
    }
    auto endSlope = [](double h0, double h1, double d0, double d1) {
        double s = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (sign(s) != sign(d0))
            s = 0;
        else if (sign(d0) != sign(d1) && magnitude(s) > magnitude(3 * d0))
            s = 3 * d0;
        return s;
    };
    slope[first] = endSlope(h[first], h[first + 1], delta[first], delta[first + 1]);
    slope[last] = endSlope(h[last - 1], h[last - 2], delta[last - 1], delta[last - 2]);
    for (int seg = first; seg < last; ++seg) {
        for (int row = knownRows[seg]; row <= knownRows[seg + 1]; ++row) {
            const double t = (row - knownRows[seg]) / h[seg];
            const double t2 = t * t, t3 = t2 * t;
            table[row] = float((2 * t3 - 3 * t2 + 1) * y[seg] + (t3 - 2 * t2 + t) * h[seg] * slope[seg] +
                               (-2 * t3 + 3 * t2) * y[seg + 1] + (t3 - t2) * h[seg] * slope[seg + 1]);
        }
    }
}

// Row 36 is a corner of all three curves (the stage coefficients part there), so the curves are
// interpolated separately on either side of it.
constexpr int cornerKnot = 11;
static_assert(knownRows[cornerKnot] == 36);

constexpr std::array<float, tableRows> fillTable(const double (&y)[knownCount]) {
    std::array<float, tableRows> table{};
    fillPiece(y, 0, cornerKnot, table);
    fillPiece(y, cornerKnot, knownCount - 1, table);
    return table;
}

constexpr std::array<float, tableRows> stageTable = fillTable(knownStage);
constexpr std::array<float, tableRows> lastStageTable = fillTable(knownLastStage);
constexpr std::array<float, tableRows> feedbackTable = fillTable(knownFeedback);

float lookup(const std::array<float, tableRows>& table, int i, float u) {
    return table[i] * (1.0f - u) + table[i + 1] * u;
}

} // namespace

double LowpassFilter::saturatorIntegral(double x) {
    const double m = 1.0 + std::fabs(x);
    return x * x * m / (x * x + 2.0 * m);
}

LowpassFilter::Coefficients LowpassFilter::coefficientsFor(float f, float e) {
    // Above the table, growing emphasis pulls the frequency back toward its top.
    const float fe = f - std::max(0.0f, f - tableTop) * clampSafe(e, 0.0f, 1.0f);
    const float x = std::min(tableTop, fe) * float(tableRows - 1) / tableTop;
    const int i = std::min(tableRows - 2, int(x));
    const float u = x - float(i);
    Coefficients c{lookup(stageTable, i, u), lookup(lastStageTable, i, u), lookup(feedbackTable, i, u) * e};
    if (fe > tableTop) c.a = 1.0f - (1.0f - c.a) * tableTop / fe;
    return c;
}

void LowpassFilter::set(float sampleRate, float cutoffHz, float emphasisPercent) {
    if (!(sampleRate > 0.0f && std::isfinite(sampleRate))) return;
    const float emphasis = emphasisPercent / 100.0f;
    lastCutoff = clampSafe(cutoffHz / sampleRate, 1e-4f, 10.0f);
    lastEmphasis = emphasis > 0.0f ? emphasis : 0.0f;
    target = coefficientsFor(lastCutoff, lastEmphasis);
}

namespace {

// Moves the current coefficients one sample toward the targets; returns the input gain.
inline float glideCoefficients(LowpassFilter::Coefficients& c, const LowpassFilter::Coefficients& t,
                               float s) {
    c.a += s * (t.a - c.a);
    c.b += s * (t.b - c.b);
    c.k += s * (t.k - c.k);
    return 1.0f + c.k / (1.0f + c.k);
}

// One sample of one channel.
inline float filterSample(LowpassFilter::ChannelState& z, const LowpassFilter::Coefficients& c,
                          float inputGain, float x) {
    const float u = inputGain * x - c.k * z.feedback;
    z.s0 += c.a * (u - z.s0);
    z.s1 += c.a * (z.s0 - z.s1);
    z.s2 += c.a * (z.s1 - z.s2);
    z.s3 += c.b * (z.s2 - z.s3);
    // Average of the saturation curve over the step from the previous input: the input is
    // nudged away from the previous one so the difference quotient never divides by zero.
    double v = z.s3;
    const double eps = std::fabs(z.previousInput) * 2e-8 + 1e-14;
    v += z.previousInput > v ? -eps : eps;
    // F(v) = num / den and the difference quotient share one division.
    const double m = 1.0 + std::fabs(v);
    const double num = v * v * m;
    const double den = v * v + 2.0 * m;
    const double step = v - z.previousInput;
    const double scale = 1.0 / (den * step);
    const double integral = num * step * scale;
    const float y = float((num - z.previousIntegral * den) * scale);
    z.feedback = y;
    z.previousInput = v;
    z.previousIntegral = integral;
    return y;
}

} // namespace

template <size_t FixedChannels> void LowpassFilter::run(float* const* io, size_t numChannels, size_t frames) {
    const size_t nc = FixedChannels ? FixedChannels : numChannels;
    const Coefficients t = target;
    const float s = smoothing;
    Coefficients c = current;
    ChannelState st[channelCount];
    for (size_t ch = 0; ch < nc; ++ch) st[ch] = channels[ch];
    for (size_t i = 0; i < frames; ++i) {
        const float inputGain = glideCoefficients(c, t, s);
        for (size_t ch = 0; ch < nc; ++ch) io[ch][i] = filterSample(st[ch], c, inputGain, io[ch][i]);
    }
    current = c;
    for (size_t ch = 0; ch < nc; ++ch) channels[ch] = st[ch];
}

void LowpassFilter::process(float* const* io, size_t numChannels, size_t frames) {
    if (numChannels == 2)
        run<2>(io, 2, frames);
    else
        run<0>(io, std::min(numChannels, channelCount), frames);
}

namespace {

// Several filters advanced frame by frame together: each channel is one long serial chain, and
// interleaving independent chains lets the processor overlap them.
template <size_t N>
void runStereoGroup(LowpassFilter* const* filters, float* const* const* io, size_t frames) {
    LowpassFilter::Coefficients c[N], t[N];
    LowpassFilter::ChannelState st[N][2];
    float s[N];
    for (size_t f = 0; f < N; ++f) {
        c[f] = filters[f]->current;
        t[f] = filters[f]->target;
        s[f] = filters[f]->smoothing;
        st[f][0] = filters[f]->channels[0];
        st[f][1] = filters[f]->channels[1];
    }
    for (size_t i = 0; i < frames; ++i) {
        for (size_t f = 0; f < N; ++f) {
            const float inputGain = glideCoefficients(c[f], t[f], s[f]);
            io[f][0][i] = filterSample(st[f][0], c[f], inputGain, io[f][0][i]);
            io[f][1][i] = filterSample(st[f][1], c[f], inputGain, io[f][1][i]);
        }
    }
    for (size_t f = 0; f < N; ++f) {
        filters[f]->current = c[f];
        filters[f]->channels[0] = st[f][0];
        filters[f]->channels[1] = st[f][1];
    }
}

} // namespace

void LowpassFilter::processStereoGroup(LowpassFilter* const* filters, float* const* const* io, size_t count,
                                       size_t frames) {
    size_t done = 0;
    for (; count - done >= 4; done += 4) runStereoGroup<4>(filters + done, io + done, frames);
    if (count - done == 3)
        runStereoGroup<3>(filters + done, io + done, frames);
    else if (count - done == 2)
        runStereoGroup<2>(filters + done, io + done, frames);
    else if (count - done == 1)
        filters[done]->process(io[done], 2, frames);
}

void LowpassFilter::reset() {
    for (ChannelState& z : channels) z = {};
}

void LowpassFilter::damp(float amount) {
    const float keep = 1.0f - amount;
    for (ChannelState& z : channels) {
        z.s0 *= keep;
        z.s1 *= keep;
        z.s2 *= keep;
        z.s3 *= keep;
        z.feedback *= keep;
        z.previousInput *= keep;
        z.previousIntegral = saturatorIntegral(z.previousInput);
    }
}

size_t LowpassFilter::response(const float* normalisedFrequencies, float* powers, size_t count) const {
    const float k = 4.0f * std::min(lastEmphasis, 0.99f);
    const float gain = 1.0f + k / (1.0f + k);
    const float G = gain * gain;
    for (size_t i = 0; i < count; ++i) {
        const float w = normalisedFrequencies[i] / lastCutoff;
        const float W = w * w;
        const float D = (1.0f + W) * (1.0f + W);
        powers[i] = G / (D * D + 2.0f * (1.0f + W * (W - 6.0f)) * k + k * k);
    }
    return count;
}

#include "LowpassFilter.h"

#include "CpuFeatures.h"
#include "DspMath.h"
#include "LaneTranspose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <tuple>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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
    const float arguments[3] = {sampleRate, cutoffHz, emphasisPercent};
    // The arguments start as zeros, which no accepted rate matches.
    if (std::memcmp(arguments, setArguments, sizeof arguments) == 0) return;
    std::memcpy(setArguments, arguments, sizeof arguments);
    const float emphasis = emphasisPercent / 100.0f;
    lastCutoff = clampSafe(cutoffHz / sampleRate, 1e-4f, 10.0f);
    lastEmphasis = emphasis > 0.0f ? emphasis : 0.0f;
    target = coefficientsFor(lastCutoff, lastEmphasis);
}

namespace {

// With the loop open only the stage coefficients glide: the feedback gain stays 0 and the input gain 1.
inline void glideStages(LowpassFilter::Coefficients& c, const LowpassFilter::Coefficients& t, float s) {
    c.a += s * (t.a - c.a);
    c.b += s * (t.b - c.b);
}

// Moves the current coefficients one sample toward the targets; returns the input gain.
inline float glideCoefficients(LowpassFilter::Coefficients& c, const LowpassFilter::Coefficients& t,
                               float s) {
    glideStages(c, t, s);
    c.k += s * (t.k - c.k);
    return 1.0f + c.k / (1.0f + c.k);
}

// Lane helpers of the open-loop saturator, for one float and for vectors of them (Float4, Float8),
// written with plain vector operations so they build for whatever lane width inlines them. Vectors
// never cross a call: no ABI question arises.
#pragma GCC diagnostic ignored "-Wpsabi"
template <class V> using MaskOf = decltype(V{} < V{});

inline float select(bool m, float a, float b) {
    return m ? a : b;
}
template <class V>
__attribute__((always_inline)) inline V select(const MaskOf<V>& m, const V& a, const V& b) {
    return V((m & MaskOf<V>(a)) | (~m & MaskOf<V>(b)));
}

inline float magnitudeOf(float x) {
    return std::fabs(x);
}
template <class V> __attribute__((always_inline)) inline V magnitudeOf(const V& x) {
    return V(MaskOf<V>(x) & 0x7FFFFFFF);
}

// +-1 with the sign of x.
inline float unitWithSignOf(float x) {
    return std::copysign(1.0f, x);
}
template <class V> __attribute__((always_inline)) inline V unitWithSignOf(const V& x) {
    return V((MaskOf<V>(x) & ~0x7FFFFFFF) | MaskOf<V>(V{} + 1.0f));
}

// What the open-loop saturator needs of one input. With a = |x| (|x| + 2) the antiderivative is
// |x| - 1 + 2 / (a + 2).
template <class V> struct SaturatorPoint {
    V x, magnitude, a, h; // h = |x| (|x| + 1)
    MaskOf<V> negative;
    __attribute__((always_inline)) explicit SaturatorPoint(const V& value)
        : x(value), magnitude(magnitudeOf(value)), a(magnitude * (magnitude + 2.0f)),
          h(magnitude * (magnitude + 1.0f)), negative(value < 0.0f) {}
};

// The difference quotient of the antiderivative from p to v in a form without cancellation, so floats
// hold it to a few units in the last place:
// (F(v) - F(p)) / (v - p) = r (a_v a_p + 2 (h_v + h_p)) / ((a_v + 2) (a_p + 2)), where r is
// (|v| - |p|) / (v - p) across zero and otherwise +-1 with the sign of the pair.
template <class V>
__attribute__((always_inline)) inline void saturateOpen(const SaturatorPoint<V>& v,
                                                        const SaturatorPoint<V>& p, V& y) {
    const V h = v.h + p.h;
    const V n = v.a * p.a + (h + h);
    const V product = (v.a + 2.0f) * (p.a + 2.0f);
    const auto crossing = (v.negative ^ p.negative) & (v.x != p.x);
    const V c = select(crossing, v.magnitude - p.magnitude, unitWithSignOf(v.x + p.x));
    const V d = select(crossing, v.x - p.x, V{} + 1.0f);
    y = c * n / (d * product);
}

// One sample of one channel with the loop open; `previous` is the saturator's previous input.
inline float filterSampleOpen(LowpassFilter::ChannelState& z, const LowpassFilter::Coefficients& c,
                              float& previous, float x) {
    z.s0 += c.a * (x - z.s0);
    z.s1 += c.a * (z.s0 - z.s1);
    z.s2 += c.a * (z.s1 - z.s2);
    z.s3 += c.b * (z.s2 - z.s3);
    float y;
    saturateOpen(SaturatorPoint<float>(z.s3), SaturatorPoint<float>(previous), y);
    previous = z.s3;
    z.feedback = y;
    return y;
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

// Settled coefficients need no input gain worked out per sample.
inline bool glideSettled(const LowpassFilter::Coefficients& c, const LowpassFilter::Coefficients& t,
                         float s) {
    return ::glideSettled(c, [&](LowpassFilter::Coefficients& next) { glideCoefficients(next, t, s); });
}

} // namespace

float LowpassFilter::saturatorStep(float input, float previous) {
    float y;
    saturateOpen(SaturatorPoint<float>(input), SaturatorPoint<float>(previous), y);
    return y;
}

void LowpassFilter::refreshIntegrals() {
    if (!integralsStale) return;
    for (ChannelState& z : channels) z.previousIntegral = saturatorIntegral(z.previousInput);
    integralsStale = false;
}

template <size_t FixedChannels> void LowpassFilter::run(float* const* io, size_t numChannels, size_t frames) {
    if (frames == 0) return;
    const size_t nc = FixedChannels ? FixedChannels : numChannels;
    const bool open = openLoop();
    if (!open) refreshIntegrals();
    const Coefficients t = target;
    const float s = smoothing;
    Coefficients c = current;
    ChannelState st[channelCount];
    for (size_t ch = 0; ch < nc; ++ch) st[ch] = channels[ch];
    const bool settled = glideSettled(c, t, s);
    if (open) {
        float previous[channelCount];
        for (size_t ch = 0; ch < nc; ++ch) previous[ch] = float(st[ch].previousInput);
        for (size_t i = 0; i < frames; ++i) {
            if (!settled) glideStages(c, t, s);
            for (size_t ch = 0; ch < nc; ++ch)
                io[ch][i] = filterSampleOpen(st[ch], c, previous[ch], io[ch][i]);
        }
        for (size_t ch = 0; ch < nc; ++ch) st[ch].previousInput = previous[ch];
        integralsStale = true;
    } else if (settled) {
        const float inputGain = glideCoefficients(c, t, s);
        for (size_t i = 0; i < frames; ++i)
            for (size_t ch = 0; ch < nc; ++ch) io[ch][i] = filterSample(st[ch], c, inputGain, io[ch][i]);
    } else {
        for (size_t i = 0; i < frames; ++i) {
            const float inputGain = glideCoefficients(c, t, s);
            for (size_t ch = 0; ch < nc; ++ch) io[ch][i] = filterSample(st[ch], c, inputGain, io[ch][i]);
        }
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

#if defined(__x86_64__) || defined(__i386__)
// The saturator of filterSample on a vector of doubles (__m128d or __m256d), the operations in the same
// order. The nudge takes its sign from the sign bit: it is positive, so that is exactly 0 - eps.
// Passed by reference: the AVX copy is only ever inlined into AVX code.
template <class D>
__attribute__((always_inline)) inline void saturateLanes(const D& z, D& previous, D& previousIntegral, D& y) {
    using Bits = decltype(z < z);
    const Bits absMask = Bits{} + 0x7FFFFFFFFFFFFFFFll, signBit = ~absMask;
    const D p = previous;
    const D eps = D((Bits(p) & absMask)) * 2e-8 + 1e-14;
    const D v = z + D(Bits(eps) ^ ((p > z) & signBit));
    const D m = 1.0 + D(Bits(v) & absMask);
    const D vv = v * v;
    const D num = vv * m;
    const D den = vv + (m + m);
    const D step = v - p;
    const D scale = 1.0 / (den * step);
    y = (num - previousIntegral * den) * scale;
    previousIntegral = num * step * scale;
    previous = v;
}

// One filter's two channels in two lanes: the operations of filterSample in the same order, so the same
// results; the coefficients glide in plain floats as in run. Written with SSE2 only, so the AVX copy
// gets the shorter three-operand encoding of the same operations.
template <bool Settled>
__attribute__((always_inline)) inline void runStereoPair(LowpassFilter& f, float* const* io, size_t frames) {
    const LowpassFilter::Coefficients t = f.target;
    const float s = f.smoothing;
    LowpassFilter::Coefficients c = f.current;
    const float settledGain = Settled ? glideCoefficients(c, t, s) : 0.0f;
    const LowpassFilter::ChannelState& l = f.channels[0];
    const LowpassFilter::ChannelState& r = f.channels[1];
    __m128 z0 = _mm_setr_ps(l.s0, r.s0, 0.0f, 0.0f), z1 = _mm_setr_ps(l.s1, r.s1, 0.0f, 0.0f);
    __m128 z2 = _mm_setr_ps(l.s2, r.s2, 0.0f, 0.0f), z3 = _mm_setr_ps(l.s3, r.s3, 0.0f, 0.0f);
    __m128 feedback = _mm_setr_ps(l.feedback, r.feedback, 0.0f, 0.0f);
    __m128d previous = _mm_setr_pd(l.previousInput, r.previousInput);
    __m128d previousIntegral = _mm_setr_pd(l.previousIntegral, r.previousIntegral);
    __m128 a = _mm_set1_ps(c.a), b = _mm_set1_ps(c.b), k = _mm_set1_ps(c.k), gain = _mm_set1_ps(settledGain);
    float* left = io[0];
    float* right = io[1];
    for (size_t i = 0; i < frames; ++i) {
        if (!Settled) {
            gain = _mm_set1_ps(glideCoefficients(c, t, s));
            a = _mm_set1_ps(c.a), b = _mm_set1_ps(c.b), k = _mm_set1_ps(c.k);
        }
        const __m128 x = _mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i));
        const __m128 u = _mm_sub_ps(_mm_mul_ps(gain, x), _mm_mul_ps(k, feedback));
        z0 = _mm_add_ps(z0, _mm_mul_ps(a, _mm_sub_ps(u, z0)));
        z1 = _mm_add_ps(z1, _mm_mul_ps(a, _mm_sub_ps(z0, z1)));
        z2 = _mm_add_ps(z2, _mm_mul_ps(a, _mm_sub_ps(z1, z2)));
        z3 = _mm_add_ps(z3, _mm_mul_ps(b, _mm_sub_ps(z2, z3)));
        __m128d y;
        saturateLanes(_mm_cvtps_pd(z3), previous, previousIntegral, y);
        feedback = _mm_cvtpd_ps(y);
        _mm_store_ss(left + i, feedback);
        _mm_store_ss(right + i, _mm_shuffle_ps(feedback, feedback, 1));
    }
    f.current = c;
    alignas(16) float s0[4], s1[4], s2[4], s3[4], fb[4];
    alignas(16) double prev[2], prevI[2];
    _mm_store_ps(s0, z0), _mm_store_ps(s1, z1), _mm_store_ps(s2, z2), _mm_store_ps(s3, z3);
    _mm_store_ps(fb, feedback), _mm_store_pd(prev, previous), _mm_store_pd(prevI, previousIntegral);
    // Field by field: the states' padding stays as it was.
    for (int ch = 0; ch < 2; ++ch) {
        LowpassFilter::ChannelState& z = f.channels[ch];
        z.s0 = s0[ch], z.s1 = s1[ch], z.s2 = s2[ch], z.s3 = s3[ch], z.feedback = fb[ch];
        z.previousInput = prev[ch], z.previousIntegral = prevI[ch];
    }
}

__attribute__((target("sse4.1"))) void runStereoSse41(LowpassFilter& f, float* const* io, size_t frames) {
    glideSettled(f.current, f.target, f.smoothing) ? runStereoPair<true>(f, io, frames)
                                                   : runStereoPair<false>(f, io, frames);
}

__attribute__((target("avx"))) void runStereoAvx(LowpassFilter& f, float* const* io, size_t frames) {
    glideSettled(f.current, f.target, f.smoothing) ? runStereoPair<true>(f, io, frames)
                                                   : runStereoPair<false>(f, io, frames);
}

// One filter's two channels with the loop open. Nothing returns from the saturator to the stages,
// so the stages run first, two channels in two lanes, and the saturator then runs along each
// channel's samples V at a time, previous inputs one sample back in the same buffer.
constexpr size_t openChunk = 64;

// The open-loop saturator along both channels' stage outputs V at a time: stage[ch][0] is the previous
// input, stage[ch][1 + i] the stage output of frame pos + i. Leaves the last input in stage[ch][0] and
// the last output in last[ch].
template <class V>
__attribute__((always_inline)) inline void
saturateChannels(float (&stage)[2][1 + openChunk], float* const* io, size_t pos, size_t n, float (&last)[2]) {
    constexpr size_t width = sizeof(V) / sizeof(float);
#pragma GCC unroll 2
    for (int ch = 0; ch < 2; ++ch) {
        const float* in = stage[ch];
        float* out = io[ch] + pos;
        size_t i = 0;
        for (; i + width <= n; i += width) {
            V v, p, y;
            std::memcpy(&v, in + 1 + i, sizeof v);
            std::memcpy(&p, in + i, sizeof p);
            saturateOpen(SaturatorPoint<V>(v), SaturatorPoint<V>(p), y);
            std::memcpy(out + i, &y, sizeof y);
        }
        for (; i < n; ++i)
            saturateOpen(SaturatorPoint<float>(in[1 + i]), SaturatorPoint<float>(in[i]), out[i]);
        last[ch] = out[n - 1];
        stage[ch][0] = in[n];
    }
}

template <bool Settled, class V>
__attribute__((always_inline)) inline void runOpenPair(LowpassFilter& f, float* const* io, size_t frames) {
    constexpr size_t chunk = openChunk;
    const LowpassFilter::Coefficients t = f.target;
    const float s = f.smoothing;
    LowpassFilter::Coefficients c = f.current;
    const LowpassFilter::ChannelState& l = f.channels[0];
    const LowpassFilter::ChannelState& r = f.channels[1];
    __m128 z0 = _mm_setr_ps(l.s0, r.s0, 0.0f, 0.0f), z1 = _mm_setr_ps(l.s1, r.s1, 0.0f, 0.0f);
    __m128 z2 = _mm_setr_ps(l.s2, r.s2, 0.0f, 0.0f), z3 = _mm_setr_ps(l.s3, r.s3, 0.0f, 0.0f);
    __m128 a = _mm_set1_ps(c.a), b = _mm_set1_ps(c.b);
    float last[2] = {l.feedback, r.feedback};
    // stage[ch][0] is the saturator's previous input, stage[ch][1 + i] the stage output of frame i.
    float stage[2][1 + chunk];
    stage[0][0] = float(l.previousInput), stage[1][0] = float(r.previousInput);
    for (size_t pos = 0; pos < frames; pos += chunk) {
        const size_t n = std::min(chunk, frames - pos);
        float* left = io[0] + pos;
        float* right = io[1] + pos;
        for (size_t i = 0; i < n; ++i) {
            if (!Settled) {
                glideStages(c, t, s);
                a = _mm_set1_ps(c.a), b = _mm_set1_ps(c.b);
            }
            const __m128 x = _mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i));
            z0 = _mm_add_ps(z0, _mm_mul_ps(a, _mm_sub_ps(x, z0)));
            z1 = _mm_add_ps(z1, _mm_mul_ps(a, _mm_sub_ps(z0, z1)));
            z2 = _mm_add_ps(z2, _mm_mul_ps(a, _mm_sub_ps(z1, z2)));
            z3 = _mm_add_ps(z3, _mm_mul_ps(b, _mm_sub_ps(z2, z3)));
            _mm_store_ss(&stage[0][1 + i], z3);
            _mm_store_ss(&stage[1][1 + i], _mm_shuffle_ps(z3, z3, 1));
        }
        saturateChannels<V>(stage, io, pos, n, last);
    }
    f.current = c;
    alignas(16) float s0[4], s1[4], s2[4], s3[4];
    _mm_store_ps(s0, z0), _mm_store_ps(s1, z1), _mm_store_ps(s2, z2), _mm_store_ps(s3, z3);
    for (int ch = 0; ch < 2; ++ch) {
        LowpassFilter::ChannelState& z = f.channels[ch];
        z.s0 = s0[ch], z.s1 = s1[ch], z.s2 = s2[ch], z.s3 = s3[ch], z.feedback = last[ch];
        z.previousInput = stage[ch][0];
    }
}

__attribute__((target("sse4.1"))) void runOpenSse41(LowpassFilter& f, float* const* io, size_t frames) {
    glideSettled(f.current, f.target, f.smoothing) ? runOpenPair<true, Float4>(f, io, frames)
                                                   : runOpenPair<false, Float4>(f, io, frames);
}

// One settled filter's open loop with its stages side by side: lane j (4 + j for the right channel)
// holds stage j one frame behind stage j - 1, so one step moves all four stages of both channels, with
// the operations of filterSampleOpen. The first and last three steps of a call fill and drain the
// pipeline: there only the lanes with a frame of their own move.
__attribute__((target("avx"))) void runOpenPipelinedAvx(LowpassFilter& f, float* const* io, size_t frames) {
    const LowpassFilter::Coefficients c = f.current;
    const LowpassFilter::ChannelState& l = f.channels[0];
    const LowpassFilter::ChannelState& r = f.channels[1];
    __m256 z = _mm256_setr_ps(l.s0, l.s1, l.s2, l.s3, r.s0, r.s1, r.s2, r.s3);
    const __m256 coefficient = _mm256_setr_ps(c.a, c.a, c.a, c.b, c.a, c.a, c.a, c.b);
    const __m256 stageIndex = _mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3);
    const float* left = io[0];
    const float* right = io[1];
    float stage[2][1 + openChunk];
    stage[0][0] = float(l.previousInput), stage[1][0] = float(r.previousInput);
    // Stage inputs: this frame's input in lanes 0 and 4, the stage before one frame back elsewhere.
    auto advance = [&](__m256 x) __attribute__((target("avx"), always_inline)) {
        const __m256 in = _mm256_blend_ps(_mm256_permute_ps(z, _MM_SHUFFLE(2, 1, 0, 3)), x, 0x11);
        return _mm256_add_ps(z, _mm256_mul_ps(coefficient, _mm256_sub_ps(in, z)));
    };
    auto input = [&](size_t t) __attribute__((target("avx"), always_inline)) {
        return t < frames ? _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ss(left + t)),
                                                 _mm_load_ss(right + t), 1)
                          : _mm256_setzero_ps();
    };
    // After step t the last stage holds frame t - 3, for the saturator's buffer.
    auto output = [&](size_t t) __attribute__((target("avx"), always_inline)) {
        const __m128 lo = _mm256_castps256_ps128(z), hi = _mm256_extractf128_ps(z, 1);
        _mm_store_ss(&stage[0][t - 2], _mm_shuffle_ps(lo, lo, 3));
        _mm_store_ss(&stage[1][t - 2], _mm_shuffle_ps(hi, hi, 3));
    };
    if (frames < 3) {
        // Step t moves stage j to frame t - j where that is a frame of this call. A bit select: a
        // blend with a compared mask is taken apart lane by lane by the compiler.
        for (size_t t = 0; t < frames + 3; ++t) {
            const __m256 moves = _mm256_and_ps(
                _mm256_cmp_ps(stageIndex, _mm256_set1_ps(float(t)), _CMP_LE_OQ),
                _mm256_cmp_ps(stageIndex, _mm256_set1_ps(float(t) + 1.0f - float(frames)), _CMP_GE_OQ));
            z = _mm256_xor_ps(z, _mm256_and_ps(_mm256_xor_ps(advance(input(t)), z), moves));
            if (t >= 3) output(t);
        }
    } else {
        z = _mm256_blend_ps(z, advance(input(0)), 0x11);
        z = _mm256_blend_ps(z, advance(input(1)), 0x33);
        z = _mm256_blend_ps(z, advance(input(2)), 0x77);
        size_t t = 3;
        // Four steps at a time with every lane moving: inputs four frames at a time, the last stage's
        // four outputs gathered from the lanes with shuffles.
        for (; t + 4 <= frames; t += 4) {
            const __m256 x4 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(left + t)),
                                                   _mm_loadu_ps(right + t), 1);
            const __m256 z0 = z = advance(_mm256_permute_ps(x4, _MM_SHUFFLE(0, 0, 0, 0)));
            const __m256 z1 = z = advance(_mm256_permute_ps(x4, _MM_SHUFFLE(1, 1, 1, 1)));
            const __m256 z2 = z = advance(_mm256_permute_ps(x4, _MM_SHUFFLE(2, 2, 2, 2)));
            const __m256 z3 = z = advance(_mm256_permute_ps(x4, _MM_SHUFFLE(3, 3, 3, 3)));
            const __m256 last = _mm256_shuffle_ps(_mm256_unpackhi_ps(z0, z1), _mm256_unpackhi_ps(z2, z3),
                                                  _MM_SHUFFLE(3, 2, 3, 2));
            _mm_storeu_ps(&stage[0][t - 2], _mm256_castps256_ps128(last));
            _mm_storeu_ps(&stage[1][t - 2], _mm256_extractf128_ps(last, 1));
        }
        for (; t < frames; ++t) z = advance(input(t)), output(t);
        // Draining: the first stages have no frames left.
        z = _mm256_blend_ps(z, advance(_mm256_setzero_ps()), 0xEE), output(t++);
        z = _mm256_blend_ps(z, advance(_mm256_setzero_ps()), 0xCC), output(t++);
        z = _mm256_blend_ps(z, advance(_mm256_setzero_ps()), 0x88), output(t);
    }
    float last[2];
    saturateChannels<Float8>(stage, io, 0, frames, last);
    alignas(32) float s[8];
    _mm256_store_ps(s, z);
    for (int ch = 0; ch < 2; ++ch) {
        LowpassFilter::ChannelState& state = f.channels[ch];
        state.s0 = s[4 * ch], state.s1 = s[4 * ch + 1], state.s2 = s[4 * ch + 2], state.s3 = s[4 * ch + 3];
        state.feedback = last[ch], state.previousInput = stage[ch][0];
    }
}

__attribute__((target("avx"))) void runOpenAvx(LowpassFilter& f, float* const* io, size_t frames) {
    if (!glideSettled(f.current, f.target, f.smoothing))
        runOpenPair<false, Float8>(f, io, frames);
    else if (frames <= openChunk)
        runOpenPipelinedAvx(f, io, frames);
    else
        runOpenPair<true, Float8>(f, io, frames);
}

// Groups x four filters' channels as the eight lanes of AVX vectors: filter f of a group, channel c in
// lane 2f + c. Blocks of eight frames move in and out of the lanes by transposes; a shorter last block
// frame by frame.
template <int Groups> struct AvxLanes {
    static constexpr int kLanes = 8;
    __m256 a[Groups], b[Groups], k[Groups], targetA[Groups], targetB[Groups], targetK[Groups], s[Groups];
    __m256 z0[Groups], z1[Groups], z2[Groups], z3[Groups], feedback[Groups];
    __m256d previous[Groups][2], previousIntegral[Groups][2];
    alignas(32) float x[Groups][kLanes][kLanes];

    // Moves only what the kernel uses: an open loop has no feedback gain, feedback or integral to read,
    // settled coefficients no targets to read nor new values to write.
    template <bool Open, bool Settled>
    __attribute__((target("avx"), always_inline)) void load(LowpassFilter* const* filters) {
        for (int g = 0; g < Groups; ++g) {
            alignas(32) float ca[kLanes], cb[kLanes], ck[kLanes], ta[kLanes], tb[kLanes], tk[kLanes],
                sm[kLanes];
            alignas(32) float s0[kLanes], s1[kLanes], s2[kLanes], s3[kLanes], fb[kLanes];
            alignas(32) double prev[kLanes], prevI[kLanes];
            for (int l = 0; l < kLanes; ++l) {
                const LowpassFilter& f = *filters[4 * g + l / 2];
                const LowpassFilter::ChannelState& z = f.channels[l % 2];
                ca[l] = f.current.a, cb[l] = f.current.b;
                if (!Settled) ta[l] = f.target.a, tb[l] = f.target.b, sm[l] = f.smoothing;
                if (!Open) ck[l] = f.current.k, fb[l] = z.feedback, prevI[l] = z.previousIntegral;
                if (!Open && !Settled) tk[l] = f.target.k;
                s0[l] = z.s0, s1[l] = z.s1, s2[l] = z.s2, s3[l] = z.s3, prev[l] = z.previousInput;
            }
            a[g] = _mm256_load_ps(ca), b[g] = _mm256_load_ps(cb);
            if (!Settled)
                targetA[g] = _mm256_load_ps(ta), targetB[g] = _mm256_load_ps(tb), s[g] = _mm256_load_ps(sm);
            if (!Open) {
                k[g] = _mm256_load_ps(ck), feedback[g] = _mm256_load_ps(fb);
                previousIntegral[g][0] = _mm256_load_pd(prevI),
                previousIntegral[g][1] = _mm256_load_pd(prevI + 4);
            }
            if (!Open && !Settled) targetK[g] = _mm256_load_ps(tk);
            z0[g] = _mm256_load_ps(s0), z1[g] = _mm256_load_ps(s1), z2[g] = _mm256_load_ps(s2);
            z3[g] = _mm256_load_ps(s3);
            previous[g][0] = _mm256_load_pd(prev), previous[g][1] = _mm256_load_pd(prev + 4);
        }
    }

    template <bool Open, bool Settled>
    __attribute__((target("avx"), always_inline)) void store(LowpassFilter* const* filters) {
        for (int g = 0; g < Groups; ++g) {
            alignas(32) float ca[kLanes], cb[kLanes], ck[kLanes];
            alignas(32) float s0[kLanes], s1[kLanes], s2[kLanes], s3[kLanes], fb[kLanes];
            alignas(32) double prev[kLanes], prevI[kLanes];
            if (!Settled) _mm256_store_ps(ca, a[g]), _mm256_store_ps(cb, b[g]);
            if (!Settled && !Open) _mm256_store_ps(ck, k[g]);
            if (!Open)
                _mm256_store_pd(prevI, previousIntegral[g][0]),
                    _mm256_store_pd(prevI + 4, previousIntegral[g][1]);
            _mm256_store_ps(s0, z0[g]), _mm256_store_ps(s1, z1[g]), _mm256_store_ps(s2, z2[g]);
            _mm256_store_ps(s3, z3[g]), _mm256_store_ps(fb, feedback[g]);
            _mm256_store_pd(prev, previous[g][0]), _mm256_store_pd(prev + 4, previous[g][1]);
            for (int l = 0; l < kLanes; ++l) {
                LowpassFilter& f = *filters[4 * g + l / 2];
                LowpassFilter::ChannelState& z = f.channels[l % 2];
                if (!Settled && l % 2 == 0) f.current.a = ca[l], f.current.b = cb[l];
                if (!Settled && !Open && l % 2 == 0) f.current.k = ck[l];
                if (!Open) z.previousIntegral = prevI[l];
                z.s0 = s0[l], z.s1 = s1[l], z.s2 = s2[l], z.s3 = s3[l], z.feedback = fb[l];
                z.previousInput = prev[l];
            }
        }
    }

    // One sample of group g's four stages from the input u.
    __attribute__((target("avx"), always_inline)) void advanceStages(int g, __m256 u) {
        z0[g] = _mm256_add_ps(z0[g], _mm256_mul_ps(a[g], _mm256_sub_ps(u, z0[g])));
        z1[g] = _mm256_add_ps(z1[g], _mm256_mul_ps(a[g], _mm256_sub_ps(z0[g], z1[g])));
        z2[g] = _mm256_add_ps(z2[g], _mm256_mul_ps(a[g], _mm256_sub_ps(z1[g], z2[g])));
        z3[g] = _mm256_add_ps(z3[g], _mm256_mul_ps(b[g], _mm256_sub_ps(z2[g], z3[g])));
    }

    __attribute__((target("avx"), always_inline)) void glideStages(int g) {
        a[g] = _mm256_add_ps(a[g], _mm256_mul_ps(s[g], _mm256_sub_ps(targetA[g], a[g])));
        b[g] = _mm256_add_ps(b[g], _mm256_mul_ps(s[g], _mm256_sub_ps(targetB[g], b[g])));
    }

    // Frames i0 .. i0 + block of every lane into x[g][frame][lane], and back.
    __attribute__((target("avx"), always_inline)) void fetch(float* const* const* io, size_t i0, int block) {
        const float* src[kLanes];
        float* dst[kLanes];
        for (int g = 0; g < Groups; ++g) {
            if (block == kLanes) {
                for (int l = 0; l < kLanes; ++l) src[l] = io[4 * g + l / 2][l % 2] + i0, dst[l] = x[g][l];
                transposeLanes<Float8>(src, dst);
            } else {
                for (int j = 0; j < block; ++j)
                    for (int l = 0; l < kLanes; ++l) x[g][j][l] = io[4 * g + l / 2][l % 2][i0 + size_t(j)];
            }
        }
    }

    __attribute__((target("avx"), always_inline)) void send(float* const* const* io, size_t i0, int block) {
        const float* src[kLanes];
        float* dst[kLanes];
        for (int g = 0; g < Groups; ++g) {
            if (block == kLanes) {
                for (int l = 0; l < kLanes; ++l) src[l] = x[g][l], dst[l] = io[4 * g + l / 2][l % 2] + i0;
                transposeLanes<Float8>(src, dst);
            } else {
                for (int j = 0; j < block; ++j)
                    for (int l = 0; l < kLanes; ++l) io[4 * g + l / 2][l % 2][i0 + size_t(j)] = x[g][j][l];
            }
        }
    }
};

// The closed loop, the saturator in doubles; the same operations as filterSample, so the same results.
// The groups advance together so their serial chains overlap.
template <int Groups, bool Settled>
__attribute__((target("avx"))) void runStereoGroupAvx(LowpassFilter* const* filters, float* const* const* io,
                                                      size_t frames) {
    constexpr int kLanes = AvxLanes<Groups>::kLanes;
    AvxLanes<Groups> lanes;
    lanes.template load<false, Settled>(filters);
    auto& [a, b, k, targetA, targetB, targetK, s, z0, z1, z2, z3, feedback, previous, previousIntegral, x] =
        lanes;
    const __m256 one = _mm256_set1_ps(1.0f);

    // Settled coefficients stay as they are, and so does the input gain made from them.
    __m256 settledGain[Groups];
    for (int g = 0; g < Groups; ++g)
        settledGain[g] = _mm256_add_ps(one, _mm256_div_ps(k[g], _mm256_add_ps(one, k[g])));

    for (size_t i0 = 0; i0 < frames; i0 += kLanes) {
        const int block = int(std::min<size_t>(kLanes, frames - i0));
        lanes.fetch(io, i0, block);
        for (int j = 0; j < block; ++j)
#pragma GCC unroll 4
            for (int g = 0; g < Groups; ++g) {
                __m256 inputGain = settledGain[g];
                if (!Settled) {
                    lanes.glideStages(g);
                    k[g] = _mm256_add_ps(k[g], _mm256_mul_ps(s[g], _mm256_sub_ps(targetK[g], k[g])));
                    inputGain = _mm256_add_ps(one, _mm256_div_ps(k[g], _mm256_add_ps(one, k[g])));
                }
                lanes.advanceStages(g, _mm256_sub_ps(_mm256_mul_ps(inputGain, _mm256_load_ps(x[g][j])),
                                                     _mm256_mul_ps(k[g], feedback[g])));
                __m256d y0, y1;
                saturateLanes(_mm256_cvtps_pd(_mm256_castps256_ps128(z3[g])), previous[g][0],
                              previousIntegral[g][0], y0);
                saturateLanes(_mm256_cvtps_pd(_mm256_extractf128_ps(z3[g], 1)), previous[g][1],
                              previousIntegral[g][1], y1);
                feedback[g] =
                    _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(y0)), _mm256_cvtpd_ps(y1), 1);
                _mm256_store_ps(x[g][j], feedback[g]);
            }
        lanes.send(io, i0, block);
    }
    lanes.template store<false, Settled>(filters);
}

// The open loop: the stages of a block first, then the saturator along the block in floats, all eight
// lanes at once; the same operations as filterSampleOpen. Feedback gains stay 0 and the saturator
// integrals are left as they are.
template <int Groups, bool Settled>
__attribute__((target("avx"))) void runOpenGroupAvx(LowpassFilter* const* filters, float* const* const* io,
                                                    size_t frames) {
    constexpr int kLanes = AvxLanes<Groups>::kLanes;
    AvxLanes<Groups> lanes;
    lanes.template load<true, Settled>(filters);
    auto [z3, feedback, previous, x] = std::tie(lanes.z3, lanes.feedback, lanes.previous, lanes.x);
    Float8 last[Groups];
    for (int g = 0; g < Groups; ++g)
        last[g] = Float8(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(previous[g][0])),
                                              _mm256_cvtpd_ps(previous[g][1]), 1));
    for (size_t i0 = 0; i0 < frames; i0 += kLanes) {
        const int block = int(std::min<size_t>(kLanes, frames - i0));
        lanes.fetch(io, i0, block);
        for (int j = 0; j < block; ++j)
#pragma GCC unroll 4
            for (int g = 0; g < Groups; ++g) {
                if (!Settled) lanes.glideStages(g);
                lanes.advanceStages(g, _mm256_load_ps(x[g][j]));
                _mm256_store_ps(x[g][j], z3[g]);
            }
        for (int g = 0; g < Groups; ++g) {
            SaturatorPoint<Float8> p(last[g]);
            auto saturate = [&](int j) __attribute__((always_inline)) {
                Float8 v, y;
                std::memcpy(&v, x[g][j], sizeof v);
                const SaturatorPoint<Float8> point(v);
                saturateOpen(point, p, y);
                std::memcpy(x[g][j], &y, sizeof y);
                p = point;
            };
            // Unrolled, the previous point is the one before in registers.
            if (block == kLanes) {
#pragma GCC unroll 8
                for (int j = 0; j < kLanes; ++j) saturate(j);
            } else {
                for (int j = 0; j < block; ++j) saturate(j);
            }
            last[g] = p.x;
            feedback[g] = _mm256_load_ps(x[g][block - 1]);
        }
        lanes.send(io, i0, block);
    }
    for (int g = 0; g < Groups; ++g) {
        previous[g][0] = _mm256_cvtps_pd(_mm256_castps256_ps128(__m256(last[g])));
        previous[g][1] = _mm256_cvtps_pd(_mm256_extractf128_ps(__m256(last[g]), 1));
    }
    lanes.template store<true, Settled>(filters);
}

// Runs groups of four filters whose loops are all closed or all open, as many groups at once as there
// are; returns how many filters it ran.
template <bool Open>
size_t runGroupsAvx(LowpassFilter* const* filters, float* const* const* io, size_t count, size_t frames) {
    const size_t groups = std::min<size_t>(4, count / 4);
    bool settled = true;
    for (size_t f = 0; f < 4 * groups; ++f)
        settled = settled && glideSettled(filters[f]->current, filters[f]->target, filters[f]->smoothing);
    auto run = [&]<int G>() {
        if constexpr (Open)
            settled ? runOpenGroupAvx<G, true>(filters, io, frames)
                    : runOpenGroupAvx<G, false>(filters, io, frames);
        else
            settled ? runStereoGroupAvx<G, true>(filters, io, frames)
                    : runStereoGroupAvx<G, false>(filters, io, frames);
    };
    if (groups == 4)
        run.template operator()<4>();
    else if (groups == 3)
        run.template operator()<3>();
    else if (groups == 2)
        run.template operator()<2>();
    else if (groups == 1)
        run.template operator()<1>();
    return 4 * groups;
}

#endif

void runClosed(LowpassFilter* const* filters, float* const* const* io, size_t count, size_t frames) {
    size_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (simdPath() >= SimdPath::Avx) {
        done = runGroupsAvx<false>(filters, io, count, frames);
        // The few left over take the two-lane path, one by one.
        for (; done < count; ++done) runStereoAvx(*filters[done], io[done], frames);
    }
#endif
    for (; count - done >= 4; done += 4) runStereoGroup<4>(filters + done, io + done, frames);
    if (count - done == 3)
        runStereoGroup<3>(filters + done, io + done, frames);
    else if (count - done == 2)
        runStereoGroup<2>(filters + done, io + done, frames);
    else if (count - done == 1) {
#if defined(__x86_64__) || defined(__i386__)
        if (simdPath() >= SimdPath::Sse41) return runStereoSse41(*filters[done], io[done], frames);
#endif
        filters[done]->process(io[done], 2, frames);
    }
}

void runOpen(LowpassFilter* const* filters, float* const* const* io, size_t count, size_t frames) {
    size_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (simdPath() >= SimdPath::Avx) done = runGroupsAvx<true>(filters, io, count, frames);
    for (; done < count && simdPath() >= SimdPath::Avx; ++done) runOpenAvx(*filters[done], io[done], frames);
    for (; done < count && simdPath() >= SimdPath::Sse41; ++done)
        runOpenSse41(*filters[done], io[done], frames);
#endif
    for (; done < count; ++done) filters[done]->process(io[done], 2, frames);
}

} // namespace

void LowpassFilter::processStereoGroup(LowpassFilter* const* filters, float* const* const* io, size_t count,
                                       size_t frames) {
    if (frames == 0) return;
    if (count == 1) {
        // One voice: straight to its kernel.
        LowpassFilter& f = *filters[0];
        if (f.openLoop()) {
            runOpen(filters, io, 1, frames);
            f.integralsStale = true;
        } else {
            f.refreshIntegrals();
            runClosed(filters, io, 1, frames);
        }
        return;
    }
    // Open and closed loops run apart, each in groups as large as there are.
    constexpr size_t most = 16;
    for (size_t first = 0; first < count; first += most) {
        LowpassFilter* open[most];
        LowpassFilter* closed[most];
        float* const* openIo[most];
        float* const* closedIo[most];
        size_t openCount = 0, closedCount = 0;
        for (size_t f = first; f < std::min(count, first + most); ++f) {
            if (filters[f]->openLoop()) {
                open[openCount] = filters[f], openIo[openCount++] = io[f];
            } else {
                filters[f]->refreshIntegrals();
                closed[closedCount] = filters[f], closedIo[closedCount++] = io[f];
            }
        }
        runClosed(closed, closedIo, closedCount, frames);
        runOpen(open, openIo, openCount, frames);
        for (size_t f = 0; f < openCount; ++f) open[f]->integralsStale = true;
    }
}

void LowpassFilter::reset() {
    for (ChannelState& z : channels) z = {};
    integralsStale = false;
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
    integralsStale = false;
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

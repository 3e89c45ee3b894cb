#include "VoiceResampler.h"

#include "CpuFeatures.h"
#include "DspMath.h"
#include "InterpolationKernel.h"
#include "LaneTranspose.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(QUILLO_X86)
#include <immintrin.h>
#endif

namespace {

constexpr float pi = 3.14159265358979f;
constexpr size_t guardSamples = kernelTaps;

// The design's arithmetic is written once over T: a float for one filter, or a vector of floats for
// one filter per lane. Every lane then goes through the operations one filter alone would, in the
// same order, so the results agree bit for bit. D is the matching double type.

// The helpers are always inlined, so no vector of theirs crosses a call boundary: the ABI note GCC
// gives for returning one wider than the build's instruction set does not apply (it comes at the end
// of the file, where the templates are made, so it stays off from here on).
#pragma GCC diagnostic ignored "-Wpsabi"

template <class T> constexpr bool isLanes = !std::is_floating_point_v<T>;

// v in every lane (v is exact in T's element type: the constants are written in that type).
template <class T> __attribute__((always_inline)) inline T splat(double v) {
    if constexpr (isLanes<T>) {
        using Element = std::remove_reference_t<decltype(T{}[0])>;
        return T{} + Element(v);
    } else {
        return T(v);
    }
}

// m ? a : b, lane by lane for vectors.
template <class M, class T> __attribute__((always_inline)) inline T pick(M m, T a, T b) {
    return m ? a : b;
}

// std::max and std::min, lane by lane: the same comparisons, so the same lane wins on ties and NaN.
template <class T> __attribute__((always_inline)) inline T maxOf(T a, T b) {
    return pick(a < b, b, a);
}
template <class T> __attribute__((always_inline)) inline T minOf(T a, T b) {
    return pick(b < a, b, a);
}

template <class T> __attribute__((always_inline)) inline T sqrtOf(T x) {
    if constexpr (isLanes<T>) {
        T r;
        for (size_t l = 0; l < sizeof(T) / sizeof(x[0]); ++l) r[l] = std::sqrt(x[l]);
        return r;
    } else {
        return std::sqrt(x);
    }
}

template <class To, class From> __attribute__((always_inline)) inline To convert(From x) {
    if constexpr (isLanes<From>)
        return __builtin_convertvector(x, To);
    else
        return To(x);
}

// How many lanes (or whether the one filter) have m set, against how many there are.
template <class M> __attribute__((always_inline)) inline int countOf(M m) {
    if constexpr (std::is_same_v<M, bool>) {
        return m ? 1 : 0;
    } else {
        int count = 0;
        for (size_t l = 0; l < sizeof(M) / sizeof(m[0]); ++l) count += m[l] != 0;
        return count;
    }
}
template <class M> constexpr int lanesOf() {
    if constexpr (std::is_same_v<M, bool>)
        return 1;
    else
        return int(sizeof(M) / sizeof(int));
}

// 1 - e^-x, cheap and accurate enough for pole matching.
template <class T> __attribute__((always_inline)) inline T oneMinusExp(T x) {
    const T u = x + 0.5f * x * x + 0.1666f * x * x * x * x;
    return u / (1.0f + u);
}

// sin^2(pi x) on 0..0.5.
template <class T> __attribute__((always_inline)) inline T sinSq(T x) {
    return x * x * (9.869028f + x * (0.3995518f + x * (28.84139f * x - 38.808994f)));
}

template <class T> struct DesignedSvf { T g, r, cLow, cBand, cHigh; };

// The target coefficients for a shape (its fields as T).
template <class T, class D>
__attribute__((always_inline)) inline DesignedSvf<T> designSvf(T cutoff, T damping, T u0, T u1, T u2) {
    const T f = maxOf(splat<T>(1e-9f), cutoff);
    const T d = maxOf(splat<T>(0.001f), damping);

    // Match the prototype's poles pi f (-d +- sqrt(d^2 - 4)), mapped through z = e^pole, onto the core.
    // Complex poles (c < 0) and real ones are each worked out where any filter has them; the square
    // roots of what the other kind would make negative are held at 0, their results unused.
    const T c = f * f * (d * d - 4.0f);
    const T m = f * d;
    const auto complex = c < splat<T>(0.0f);
    const int complexCount = countOf(complex);
    T g2 = {}, gk = {};
    if (complexCount > 0) {
        const T e = maxOf(splat<T>(0.0f), -1.0f - c); // pole angle held at Nyquist
        const T cc = c + e;
        const T R = oneMinusExp(pi * (m + (e - 0.02f * cc * cc * cc)));
        const T angle = sqrtOf(pick(complex, -cc, splat<T>(0.0f)));
        g2 = minOf(splat<T>(4.0f), (1.0f - R) * 4.0f * sinSq(0.5f * angle) + R * R);
        gk = R * (2.0f - R);
    }
    if (complexCount < lanesOf<std::remove_cv_t<decltype(complex)>>()) {
        const T p = sqrtOf(pick(complex, splat<T>(0.0f), c));
        const T P1 = oneMinusExp(pi * (m + p));
        const T P2 = oneMinusExp(pi * (m - p));
        g2 = pick(complex, g2, P1 * P2);
        gk = pick(complex, gk, P1 + P2 - P1 * P2);
    }
    const T g = sqrtOf(g2);
    const T k = gk / g;

    // Denominator power of the digital core at F = sin^2(pi x): 1 + F (E + F Q).
    const T E = (4.0f * k * (g + k) - 8.0f) / g2;
    const T Q = 16.0f * (1.0f - k * g) / (g2 * g2);

    auto prototype = [&](T x) __attribute__((always_inline)) {
        const T t = (x / f) * (x / f);
        return (u0 + t * (u1 + t * u2)) / ((1.0f - t) * (1.0f - t) + d * d * t);
    };
    const T f1 = f / (1.0f + 2.01f * f);
    const T H1 = prototype(f1);
    const T H2 = prototype(splat<T>(0.5f));
    const T F1 = sinSq(f1);
    const T N1 = H1 * (1.0f + F1 * (E + F1 * Q));
    const T NN = H2 * (1.0f + E + Q);
    const T S = ((2.0f - d * d) * u0 + u1) / ((pi * f) * (pi * f)) + u0 * E;

    // Numerator u0 + a F + b F^2 through three weighted conditions: the power at f1, at Nyquist and
    // the slope at DC.
    const D w = 0.1 * minOf(splat<D>(1.0), 0.1 + sqrtOf(convert<D>(H1)));
    const D F = convert<D>(F1), F2 = F * F, F3 = F2 * F, F4 = F2 * F2;
    const D r1 = convert<D>(N1) - convert<D>(u0), rN = convert<D>(NN) - convert<D>(u0);
    const D m00 = F2 + 2.0 * w, m01 = F3 + w, m11 = F4 + w;
    const D b0 = F * r1 + w * rN + w * convert<D>(S), b1 = F2 * r1 + w * rN;
    const D det = maxOf(splat<D>(1e-30), m00 * m11 - m01 * m01);
    const T a = convert<T>((m11 * b0 - m01 * b1) / det);
    const T b = convert<T>((m00 * b1 - m01 * b0) / det);

    const T z = sqrtOf(u0);
    const T W = z + sqrtOf(maxOf(splat<T>(0.0f), u0 + a + b));
    const T A = sqrtOf(maxOf(splat<T>(0.0f), W * W - b));

    T h = maxOf(splat<T>(-0.5f), k + (damping - d));
    h = pick((h < splat<T>(0.0f)) & (g > splat<T>(1.0f)), h * (2.0f - g), h);
    return {g, h / (1.0f + h), z, (0.5f * A - z) * g, 0.25f * (W - A) * g2};
}

} // namespace

ShapedSvf::ShapedSvf() : target{1.0f, 0.5f, 1.0f, 0.0f, 0.0f}, lastShape{1.0f, 2.0f, 1.0f, 2.0f, 1.0f, 0.0f} {
    current = target;
}

bool ShapedSvf::moves(const SvfShape& shape) const {
    if (std::memcmp(&shape, &lastShape, sizeof shape) == 0) return false; // what the distance would say
    const float moved[6] = {shape.cutoff - lastShape.cutoff, shape.damping - lastShape.damping,
                            shape.u0 - lastShape.u0,         shape.u1 - lastShape.u1,
                            shape.u2 - lastShape.u2,         shape.spare - lastShape.spare};
    float distance = 0.0f;
    for (float m : moved) distance += m * m;
    return !(std::sqrt(distance) < 1e-9f);
}

void ShapedSvf::design(const SvfShape& shape, bool jump) {
    if (!moves(shape)) return;
    const DesignedSvf<float> t =
        designSvf<float, double>(shape.cutoff, shape.damping, shape.u0, shape.u1, shape.u2);
    lastShape = shape;
    target = {t.g, t.r, t.cLow, t.cBand, t.cHigh};
    if (jump) current = target;
}

namespace {

inline void glide(SvfCoefficients& c, const SvfCoefficients& t, float s) {
    c.g += s * (t.g - c.g);
    c.r += s * (t.r - c.r);
    c.cLow += s * (t.cLow - c.cLow);
    c.cBand += s * (t.cBand - c.cBand);
    c.cHigh += s * (t.cHigh - c.cHigh);
}

inline bool glideSettled(const ShapedSvf& f) {
    return ::glideSettled(f.current, [&](SvfCoefficients& next) { glide(next, f.target, f.smoothing); });
}

} // namespace

template <size_t FixedChannels>
void ShapedSvf::run(float* const* channels, size_t numChannels, size_t frames) {
    const size_t nc = FixedChannels ? FixedChannels : numChannels;
    const SvfCoefficients t = target;
    const float s = smoothing;
    SvfCoefficients c = current;
    ChannelState st[maxChannels];
    for (size_t ch = 0; ch < nc; ++ch) st[ch] = states[ch];
    const bool settled = glideSettled(*this);
    const float settledK = c.r / (1.0f - c.r);
    for (size_t i = 0; i < frames; ++i) {
        if (!settled) glide(c, t, s);
        const float k = settled ? settledK : c.r / (1.0f - c.r);
        for (size_t ch = 0; ch < nc; ++ch) {
            float* x = channels[ch] + i;
            const float hp = *x - st[ch].low - k * st[ch].band;
            st[ch].band += c.g * hp;
            st[ch].low += c.g * st[ch].band;
            *x = c.cLow * st[ch].low + c.cBand * st[ch].band + c.cHigh * hp;
        }
    }
    current = c;
    for (size_t ch = 0; ch < nc; ++ch) states[ch] = st[ch];
}

void ShapedSvf::process(float* const* channels, size_t numChannels, size_t frames) {
    if (numChannels == 2)
        run<2>(channels, 2, frames);
    else
        run<0>(channels, std::min(numChannels, maxChannels), frames);
}

namespace {

// Up to one filter per lane, both channels: the operations of ShapedSvf::run in the same order, so
// every lane gets the bits its filter alone would. A lane past its own frame count keeps its state.
// Buffers hold capacity frames: when that covers the longest count rounded up to whole blocks, the
// last blocks run whole too, over samples past some lanes' counts (overwritten, their results unused).
template <class V>
__attribute__((always_inline)) inline void svfLanes(ShapedSvf* const* filters, float* const* const* io,
                                                    const int* frames, int n, int capacity) {
    constexpr int L = int(sizeof(V) / sizeof(float));
    alignas(32) float c[5][L] = {}, t[5][L] = {}, s[L] = {}, low[2][L] = {}, band[2][L] = {}, counts[L] = {};
    int common = INT_MAX, longest = 0;
    for (int l = 0; l < n; ++l) {
        const ShapedSvf& f = *filters[l];
        const SvfCoefficients& fc = f.current;
        const SvfCoefficients& ft = f.target;
        c[0][l] = fc.g, c[1][l] = fc.r, c[2][l] = fc.cLow, c[3][l] = fc.cBand, c[4][l] = fc.cHigh;
        t[0][l] = ft.g, t[1][l] = ft.r, t[2][l] = ft.cLow, t[3][l] = ft.cBand, t[4][l] = ft.cHigh;
        s[l] = f.smoothing;
        for (int ch = 0; ch < 2; ++ch) low[ch][l] = f.states[ch].low, band[ch][l] = f.states[ch].band;
        const int count = std::max(0, frames[l]);
        counts[l] = float(count);
        common = std::min(common, count);
        longest = std::max(longest, count);
    }
    V g, r, cLow, cBand, cHigh, tg, tr, tLow, tBand, tHigh, sm, laneCounts, lo[2], bd[2];
    loadLanes(g, c[0]), loadLanes(r, c[1]), loadLanes(cLow, c[2]), loadLanes(cBand, c[3]);
    loadLanes(cHigh, c[4]);
    loadLanes(tg, t[0]), loadLanes(tr, t[1]), loadLanes(tLow, t[2]), loadLanes(tBand, t[3]);
    loadLanes(tHigh, t[4]), loadLanes(sm, s), loadLanes(laneCounts, counts);
    for (int ch = 0; ch < 2; ++ch) loadLanes(lo[ch], low[ch]), loadLanes(bd[ch], band[ch]);

    // Settled glides in every lane (one step leaves every coefficient as it is, bit for bit) stay as
    // they are, and so does the damping made from them.
    // (The lanes' own test, all lanes at once: a call per filter would cost more than it saves.)
    const V glided[5] = {g + sm * (tg - g), r + sm * (tr - r), cLow + sm * (tLow - cLow),
                         cBand + sm * (tBand - cBand), cHigh + sm * (tHigh - cHigh)};
    const V now[5] = {g, r, cLow, cBand, cHigh};
    const bool settled = std::memcmp(glided, now, sizeof now) == 0;
    const V settledK = r / (1.0f - r);

    // Blocks of L samples, moved in and out by transposes: whole for every lane up to blockEnd, and
    // as far as the capacity allows past it.
    const int blockEnd = common - common % L;
    const int paddedEnd = (longest + L - 1) / L * L;
    const int end = paddedEnd <= capacity ? paddedEnd : blockEnd;
    alignas(32) float rows[2][L][L], spare[L] = {}, discard[L];
    float* base[2][L];
    for (int ch = 0; ch < 2; ++ch)
        for (int l = 0; l < L; ++l) base[ch][l] = l < n ? io[l][ch] : nullptr;
    const float* src[L];
    float* dst[L];
    // Settled or not is decided once, so each loop holds only what it uses.
    auto blocks = [&](auto settledLanes) __attribute__((always_inline)) {
        constexpr bool Settled = decltype(settledLanes)::value;
        for (int i = 0; i < end; i += L) {
            for (int ch = 0; ch < 2; ++ch) {
                for (int l = 0; l < L; ++l) src[l] = l < n ? base[ch][l] + i : spare, dst[l] = rows[ch][l];
                transposeLanes<V>(src, dst);
            }
            for (int j = 0; j < L; ++j) {
                V ng = g, nr = r, nLow = cLow, nBand = cBand, nHigh = cHigh, k = settledK;
                if constexpr (!Settled) {
                    ng = g + sm * (tg - g), nr = r + sm * (tr - r), nLow = cLow + sm * (tLow - cLow);
                    nBand = cBand + sm * (tBand - cBand), nHigh = cHigh + sm * (tHigh - cHigh);
                    k = nr / (1.0f - nr);
                }
                V nlo[2], nbd[2];
                for (int ch = 0; ch < 2; ++ch) {
                    V in;
                    loadLanes(in, rows[ch][j]);
                    const V hp = in - lo[ch] - k * bd[ch];
                    nbd[ch] = bd[ch] + ng * hp;
                    nlo[ch] = lo[ch] + ng * nbd[ch];
                    const V y = nLow * nlo[ch] + nBand * nbd[ch] + nHigh * hp;
                    std::memcpy(rows[ch][j], &y, sizeof(V));
                }
                if (i + j < common) {
                    if constexpr (!Settled) g = ng, r = nr, cLow = nLow, cBand = nBand, cHigh = nHigh;
                    for (int ch = 0; ch < 2; ++ch) lo[ch] = nlo[ch], bd[ch] = nbd[ch];
                } else {
                    const auto keep = laneCounts > float(i + j);
                    if constexpr (!Settled) {
                        g = keep ? ng : g, r = keep ? nr : r, cLow = keep ? nLow : cLow;
                        cBand = keep ? nBand : cBand, cHigh = keep ? nHigh : cHigh;
                    }
                    for (int ch = 0; ch < 2; ++ch)
                        lo[ch] = keep ? nlo[ch] : lo[ch], bd[ch] = keep ? nbd[ch] : bd[ch];
                }
            }
            for (int ch = 0; ch < 2; ++ch) {
                for (int l = 0; l < L; ++l) src[l] = rows[ch][l], dst[l] = l < n ? base[ch][l] + i : discard;
                transposeLanes<V>(src, dst);
            }
        }
    };
    if (settled)
        blocks(std::true_type{});
    else
        blocks(std::false_type{});

    // What is left one sample at a time, each lane's samples picked out and put back.
    alignas(32) float x[2][L] = {};
    for (int i = end; i < longest; ++i) {
        for (int l = 0; l < n; ++l)
            if (i < frames[l]) x[0][l] = io[l][0][i], x[1][l] = io[l][1][i];
        const V ng = g + sm * (tg - g), nr = r + sm * (tr - r), nLow = cLow + sm * (tLow - cLow),
                nBand = cBand + sm * (tBand - cBand), nHigh = cHigh + sm * (tHigh - cHigh);
        const V k = nr / (1.0f - nr);
        V y[2], nlo[2], nbd[2];
        for (int ch = 0; ch < 2; ++ch) {
            V in;
            loadLanes(in, x[ch]);
            const V hp = in - lo[ch] - k * bd[ch];
            nbd[ch] = bd[ch] + ng * hp;
            nlo[ch] = lo[ch] + ng * nbd[ch];
            y[ch] = nLow * nlo[ch] + nBand * nbd[ch] + nHigh * hp;
        }
        const auto keep = laneCounts > float(i);
        g = keep ? ng : g, r = keep ? nr : r, cLow = keep ? nLow : cLow, cBand = keep ? nBand : cBand;
        cHigh = keep ? nHigh : cHigh;
        for (int ch = 0; ch < 2; ++ch) lo[ch] = keep ? nlo[ch] : lo[ch], bd[ch] = keep ? nbd[ch] : bd[ch];
        std::memcpy(x[0], &y[0], sizeof(V));
        std::memcpy(x[1], &y[1], sizeof(V));
        for (int l = 0; l < n; ++l)
            if (i < frames[l]) io[l][0][i] = x[0][l], io[l][1][i] = x[1][l];
    }

    std::memcpy(c[0], &g, sizeof(V)), std::memcpy(c[1], &r, sizeof(V)), std::memcpy(c[2], &cLow, sizeof(V));
    std::memcpy(c[3], &cBand, sizeof(V)), std::memcpy(c[4], &cHigh, sizeof(V));
    for (int ch = 0; ch < 2; ++ch)
        std::memcpy(low[ch], &lo[ch], sizeof(V)), std::memcpy(band[ch], &bd[ch], sizeof(V));
    for (int l = 0; l < n; ++l) {
        ShapedSvf& f = *filters[l];
        f.current = {c[0][l], c[1][l], c[2][l], c[3][l], c[4][l]};
        for (int ch = 0; ch < 2; ++ch) f.states[ch] = {low[ch][l], band[ch][l]};
    }
}

#if defined(QUILLO_X86)
// One sample of one filter's two channels in the low two lanes (what the upper two hold is never
// kept): the operations of ShapedSvf::run in the same order.
__attribute__((target("sse4.1"), always_inline)) inline __m128
svfStereoSample(__m128 x, __m128& low, __m128& band, SvfCoefficients& c, float& k, const SvfCoefficients& t,
                float s, bool settled) {
    if (!settled) {
        glide(c, t, s);
        k = c.r / (1.0f - c.r);
    }
    const __m128 g = _mm_set1_ps(c.g);
    const __m128 hp = _mm_sub_ps(_mm_sub_ps(x, low), _mm_mul_ps(_mm_set1_ps(k), band));
    band = _mm_add_ps(band, _mm_mul_ps(g, hp));
    low = _mm_add_ps(low, _mm_mul_ps(g, band));
    return _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(c.cLow), low), _mm_mul_ps(_mm_set1_ps(c.cBand), band)),
        _mm_mul_ps(_mm_set1_ps(c.cHigh), hp));
}

// One filter's two channels in two lanes, four samples moved in and out at a time. Written with
// SSE4.1, and built once more in the AVX encoding, which needs no register copies.
__attribute__((target("sse4.1"), always_inline)) inline void svfStereo(ShapedSvf& f, float* const* io,
                                                                       int frames) {
    const SvfCoefficients t = f.target;
    const float s = f.smoothing;
    SvfCoefficients c = f.current;
    const bool settled = glideSettled(f);
    float k = c.r / (1.0f - c.r);
    __m128 low = _mm_setr_ps(f.states[0].low, f.states[1].low, 0.0f, 0.0f);
    __m128 band = _mm_setr_ps(f.states[0].band, f.states[1].band, 0.0f, 0.0f);
    float* left = io[0];
    float* right = io[1];
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 l4 = _mm_loadu_ps(left + i), r4 = _mm_loadu_ps(right + i);
        const __m128 front = _mm_unpacklo_ps(l4, r4), back = _mm_unpackhi_ps(l4, r4);
        const __m128 x[4] = {front, _mm_movehl_ps(front, front), back, _mm_movehl_ps(back, back)};
        __m128 y[4];
        for (int j = 0; j < 4; ++j) y[j] = svfStereoSample(x[j], low, band, c, k, t, s, settled);
        const __m128 first = _mm_unpacklo_ps(y[0], y[1]), second = _mm_unpacklo_ps(y[2], y[3]);
        _mm_storeu_ps(left + i, _mm_movelh_ps(first, second));
        _mm_storeu_ps(right + i, _mm_movehl_ps(second, first));
    }
    for (; i < frames; ++i) {
        const __m128 y =
            svfStereoSample(_mm_setr_ps(left[i], right[i], 0.0f, 0.0f), low, band, c, k, t, s, settled);
        _mm_store_ss(left + i, y);
        right[i] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, 1));
    }
    f.current = c;
    alignas(16) float lo[4], bd[4];
    _mm_store_ps(lo, low), _mm_store_ps(bd, band);
    for (int ch = 0; ch < 2; ++ch) f.states[ch] = {lo[ch], bd[ch]};
}

__attribute__((target("sse4.1"))) void svfStereoSse41(ShapedSvf& f, float* const* io, int frames) {
    svfStereo(f, io, frames);
}

__attribute__((target("avx"))) void svfStereoAvx(ShapedSvf& f, float* const* io, int frames) {
    svfStereo(f, io, frames);
}

__attribute__((target("avx"))) void svfLanesAvx(ShapedSvf* const* filters, float* const* const* io,
                                                const int* frames, int n, int capacity) {
    svfLanes<Float8>(filters, io, frames, n, capacity);
}

__attribute__((target("sse4.1"))) void svfLanesSse41(ShapedSvf* const* filters, float* const* const* io,
                                                     const int* frames, int n, int capacity) {
    svfLanes<Float4>(filters, io, frames, n, capacity);
}

#endif

} // namespace

void ShapedSvf::processStereoGroup(ShapedSvf* const* filters, float* const* const* io, const int* frames,
                                   size_t count, int maxLanes, int capacity) {
    size_t done = 0;
#if defined(QUILLO_X86)
    const int width = std::min(maxLanes, simdFloatLanes());
    if (width >= 8) {
        for (; count - done >= 2; done += std::min<size_t>(8, count - done))
            svfLanesAvx(filters + done, io + done, frames + done, int(std::min<size_t>(8, count - done)),
                        capacity);
    } else if (width >= 4) {
        for (; count - done >= 2; done += std::min<size_t>(4, count - done))
            svfLanesSse41(filters + done, io + done, frames + done, int(std::min<size_t>(4, count - done)),
                          capacity);
    }
    if (count - done == 1 && width >= 4) {
        (width >= 8 ? svfStereoAvx : svfStereoSse41)(*filters[done], io[done], std::max(0, frames[done]));
        return;
    }
#else
    (void)maxLanes;
#endif
    for (; done < count; ++done) filters[done]->process(io[done], 2, size_t(std::max(0, frames[done])));
}

namespace {

// Up to one design per lane: ShapedSvf::design(shapes[l], false) for each of the n moving filters.
template <class V>
__attribute__((always_inline)) inline void designLanes(ShapedSvf* const* filters,
                                                       const SvfShape* const* shapes, int n) {
    constexpr int L = int(sizeof(V) / sizeof(float));
    typedef double D __attribute__((vector_size(2 * sizeof(V))));
    alignas(32) float fields[5][L];
    for (int l = 0; l < L; ++l) {
        const SvfShape& shape = *shapes[l < n ? l : 0]; // spare lanes repeat the first design
        fields[0][l] = shape.cutoff, fields[1][l] = shape.damping, fields[2][l] = shape.u0;
        fields[3][l] = shape.u1, fields[4][l] = shape.u2;
    }
    V cutoff, damping, u0, u1, u2;
    loadLanes(cutoff, fields[0]), loadLanes(damping, fields[1]), loadLanes(u0, fields[2]);
    loadLanes(u1, fields[3]), loadLanes(u2, fields[4]);
    const DesignedSvf<V> t = designSvf<V, D>(cutoff, damping, u0, u1, u2);
    for (int l = 0; l < n; ++l) {
        filters[l]->lastShape = *shapes[l];
        filters[l]->target = {t.g[l], t.r[l], t.cLow[l], t.cBand[l], t.cHigh[l]};
    }
}

#if defined(QUILLO_X86)
__attribute__((target("avx"))) void designLanesAvx(ShapedSvf* const* filters, const SvfShape* const* shapes,
                                                   int n) {
    designLanes<Float8>(filters, shapes, n);
}

__attribute__((target("sse4.1"))) void designLanesSse41(ShapedSvf* const* filters,
                                                        const SvfShape* const* shapes, int n) {
    designLanes<Float4>(filters, shapes, n);
}
#endif

} // namespace

namespace {

// design(*shapes[f], false) for count filters whose shapes are known to have moved: as many side by
// side as the lanes take.
void designMoved(ShapedSvf* const* filters, const SvfShape* const* shapes, size_t count, int maxLanes) {
    if (count == 0) return;
    const size_t width = size_t(std::min({maxLanes, simdFloatLanes(), 8}));
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(width, count - done);
#if defined(QUILLO_X86)
        if (n > 1 && width >= 8) {
            designLanesAvx(filters + done, shapes + done, int(n));
            done += n;
            continue;
        }
        if (n > 1 && width >= 4) {
            designLanesSse41(filters + done, shapes + done, int(n));
            done += n;
            continue;
        }
#endif
        filters[done]->design(*shapes[done], false);
        ++done;
    }
}

} // namespace

void ShapedSvf::designGroup(ShapedSvf* const* filters, const SvfShape* const* shapes, size_t count,
                            int maxLanes) {
    constexpr size_t chunk = 32;
    ShapedSvf* moved[chunk];
    const SvfShape* movedShapes[chunk];
    for (size_t done = 0; done < count; done += chunk) {
        size_t n = 0;
        for (size_t f = done; f < std::min(count, done + chunk); ++f)
            if (filters[f]->moves(*shapes[f])) moved[n] = filters[f], movedShapes[n++] = shapes[f];
        designMoved(moved, movedShapes, n, maxLanes);
    }
}

void ShapedSvf::clearStates() {
    for (ChannelState& s : states) s = {0.0f, 0.0f};
}

void ShapedSvf::scaleStates(float factor) {
    for (ChannelState& s : states) {
        s.low *= factor;
        s.band *= factor;
    }
}

VoiceResampler::VoiceResampler() {
    for (std::vector<float>& ring : rings) ring.assign(ringLength + guardSamples, 0.0f);
    reset();
}

void VoiceResampler::reset() {
    writePos = 2;
    readPos = 0.0f;
    for (std::vector<float>& ring : rings) {
        ring[0] = ring[1] = 0.0f;
        ring[ringLength] = ring[ringLength + 1] = 0.0f;
    }
    antiAlias.clearStates();
    reconstruction.clearStates();
}

void VoiceResampler::setSmoothing(float antiAliasSmoothing, float reconstructionSmoothing) {
    antiAlias.smoothing = antiAliasSmoothing;
    reconstruction.smoothing = reconstructionSmoothing;
}

const SvfShape* VoiceResampler::shapesFor(float antiAliasAmount) {
    if (shapesKept && std::memcmp(&ratio, &keptFor[0], sizeof ratio) == 0 &&
        std::memcmp(&antiAliasAmount, &keptFor[1], sizeof antiAliasAmount) == 0)
        return keptShapes;
    const float over = std::max(0.0f, ratio - 1.0f);
    const float b = clampSafe(antiAliasAmount, 0.0f, 1.0f);
    const float q = 1.4f * (1.0f - b) * (1.0f - b);
    const float q2 = q * q;
    const float d = std::min(2.0f, ratio) * q;
    keptShapes[0] = {0.44f / (1.0f + 2.5f * over), 1.25f - 0.3f * (1.0f - b), 1.0f, 0.0f, q2, 0.0f};
    keptShapes[1] = {
        0.44f * std::min(1.0f, ratio), 0.35f + 0.5f * d + 0.1f / (0.1f + ratio), 1.0f, 1.3f - d, q2, 0.0f};
    shapesKept = true;
    keptFor[0] = ratio, keptFor[1] = antiAliasAmount;
    return keptShapes;
}

int VoiceResampler::setRatio(float newRatio, float antiAliasAmount, int outputFrames, bool design) {
    if (newRatio > 0.0f && newRatio < float(ringLength)) ratio = newRatio;
    if (design) {
        const SvfShape* shapes = shapesFor(antiAliasAmount);
        antiAlias.design(shapes[0], false);
        reconstruction.design(shapes[1], false);
    }

    float available = float(writePos) - readPos;
    if (readPos > float(writePos)) available += float(ringLength);
    return int(float(outputFrames) * ratio - (available - 4.0f) + 1.0f);
}

void VoiceResampler::designGroup(VoiceResampler* const* resamplers, const float* antiAliasAmounts,
                                 size_t count) {
    constexpr size_t chunk = 16;
    ShapedSvf* filters[2 * chunk];
    const SvfShape* shapes[2 * chunk];
    for (size_t done = 0; done < count; done += chunk) {
        size_t moving = 0;
        for (size_t k = done; k < std::min(count, done + chunk); ++k) {
            VoiceResampler& r = *resamplers[k];
            const SvfShape* kept = r.shapesFor(antiAliasAmounts[k]);
            if (r.antiAlias.moves(kept[0])) filters[moving] = &r.antiAlias, shapes[moving++] = &kept[0];
            if (r.reconstruction.moves(kept[1]))
                filters[moving] = &r.reconstruction, shapes[moving++] = &kept[1];
        }
        designMoved(filters, shapes, moving, 8);
    }
}

void VoiceResampler::store(const float* const* channels, size_t count, size_t numChannels, bool filter) {
    const size_t nc = std::min(numChannels, channelCount);
    size_t done = 0;
    while (done < count) {
        const size_t chunk = std::min<size_t>(count - done, ringLength - writePos);
        float* dest[channelCount];
        for (size_t ch = 0; ch < nc; ++ch) {
            dest[ch] = rings[ch].data() + writePos;
            std::memcpy(dest[ch], channels[ch] + done, chunk * sizeof(float));
        }
        if (filter) antiAlias.process(dest, nc, chunk);
        if (writePos < guardSamples) {
            const size_t mirrored = std::min<size_t>(chunk, guardSamples - writePos);
            for (size_t ch = 0; ch < nc; ++ch)
                std::memcpy(dest[ch] + ringLength, dest[ch], mirrored * sizeof(float));
        }
        writePos += chunk;
        if (writePos == ringLength) writePos = 0;
        done += chunk;
    }
}

void VoiceResampler::write(float* const* channels, size_t count, size_t numChannels) {
    store(channels, count, numChannels, true);
}

void VoiceResampler::writeFiltered(const float* const* channels, size_t count, size_t numChannels) {
    store(channels, count, numChannels, false);
}

#if defined(QUILLO_X86)
namespace {

// Where four frames of a read land: their ring indices and kernel rows, as the plain read works them
// out (pos stays below the ring length, so truncating to int gives what truncating to unsigned gives).
struct ReadSpots {
    alignas(16) unsigned index[4];
    alignas(16) unsigned rowOffset[4]; // bytes into the kernel
};

__attribute__((target("sse4.1"), always_inline)) inline float nextSpots(ReadSpots& spots, float pos,
                                                                        float step, float ringLength) {
    float p[5] = {pos};
    for (int j = 0; j < 4; ++j) {
        p[j + 1] = p[j] + step;
        if (p[j + 1] >= ringLength) p[j + 1] -= ringLength;
    }
    const __m128 at = _mm_setr_ps(p[0], p[1], p[2], p[3]);
    const __m128i index = _mm_cvttps_epi32(at);
    const __m128 fraction =
        _mm_mul_ps(_mm_sub_ps(at, _mm_cvtepi32_ps(index)), _mm_set1_ps(float(kernelRows)));
    const __m128i row = _mm_cvttps_epi32(fraction);
    _mm_store_si128(reinterpret_cast<__m128i*>(spots.index), index);
    _mm_store_si128(reinterpret_cast<__m128i*>(spots.rowOffset), _mm_slli_epi32(row, 4));
    static_assert(sizeof(KernelRow) == 16);
    return p[4];
}

inline const float* kernelAt(unsigned rowOffset) {
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(interpolationKernel.data()) +
                                          rowOffset);
}

// Frames from..frames one at a time, both channels' kernel reads at once: the products side by side,
// summed in tap order as kernelRead sums them. Returns the position after them.
__attribute__((target("sse4.1"), always_inline)) inline float
readFramesSse41(const float* ring0, const float* ring1, float* out0, float* out1, size_t from, size_t frames,
                float pos, float step, float ringLength) {
    for (size_t i = from; i < frames; ++i) {
        const unsigned index = unsigned(pos);
        const int row = int((pos - float(index)) * float(kernelRows));
        const __m128 w = _mm_loadu_ps(interpolationKernel[row].data());
        const __m128 a = _mm_mul_ps(w, _mm_loadu_ps(ring0 + index));
        const __m128 b = _mm_mul_ps(w, _mm_loadu_ps(ring1 + index));
        const __m128 front = _mm_unpacklo_ps(a, b), back = _mm_unpackhi_ps(a, b);
        __m128 sum = _mm_add_ps(front, _mm_movehl_ps(front, front));
        sum = _mm_add_ps(sum, back);
        sum = _mm_add_ps(sum, _mm_movehl_ps(back, back));
        _mm_store_ss(out0 + i, sum);
        out1[i] = _mm_cvtss_f32(_mm_shuffle_ps(sum, sum, 1));
        pos += step;
        if (pos >= ringLength) pos -= ringLength;
    }
    return pos;
}

// Four frames at a time: each frame's tap products in a row, transposed so that one vector sum in tap
// order gives four frames of one channel.
__attribute__((target("sse4.1"))) float readStereoSse41(const float* ring0, const float* ring1, float* out0,
                                                        float* out1, size_t frames, float pos, float step,
                                                        float ringLength) {
    size_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        ReadSpots spots;
        pos = nextSpots(spots, pos, step, ringLength);
        __m128 a[4], b[4];
        for (int j = 0; j < 4; ++j) {
            const __m128 w = _mm_loadu_ps(kernelAt(spots.rowOffset[j]));
            a[j] = _mm_mul_ps(w, _mm_loadu_ps(ring0 + spots.index[j]));
            b[j] = _mm_mul_ps(w, _mm_loadu_ps(ring1 + spots.index[j]));
        }
        _MM_TRANSPOSE4_PS(a[0], a[1], a[2], a[3]);
        _MM_TRANSPOSE4_PS(b[0], b[1], b[2], b[3]);
        _mm_storeu_ps(out0 + i, _mm_add_ps(_mm_add_ps(_mm_add_ps(a[0], a[1]), a[2]), a[3]));
        _mm_storeu_ps(out1 + i, _mm_add_ps(_mm_add_ps(_mm_add_ps(b[0], b[1]), b[2]), b[3]));
    }
    return readFramesSse41(ring0, ring1, out0, out1, i, frames, pos, step, ringLength);
}

// As readStereoSse41, with a frame's two channels in the halves of one vector: the transposes work
// within each half, so one sum gives four frames of the left channel below and of the right above.
__attribute__((target("avx"))) float readStereoAvx(const float* ring0, const float* ring1, float* out0,
                                                   float* out1, size_t frames, float pos, float step,
                                                   float ringLength) {
    const size_t whole = frames - frames % 4;
    for (size_t i = 0; i < whole; i += 4) {
        ReadSpots spots;
        pos = nextSpots(spots, pos, step, ringLength);
        __m256 p[4];
        for (int j = 0; j < 4; ++j) {
            const __m256 taps =
                _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(ring0 + spots.index[j])),
                                     _mm_loadu_ps(ring1 + spots.index[j]), 1);
            const __m256 w =
                _mm256_broadcast_ps(reinterpret_cast<const __m128*>(kernelAt(spots.rowOffset[j])));
            p[j] = _mm256_mul_ps(w, taps);
        }
        const __m256 t0 = _mm256_unpacklo_ps(p[0], p[1]), t1 = _mm256_unpackhi_ps(p[0], p[1]);
        const __m256 t2 = _mm256_unpacklo_ps(p[2], p[3]), t3 = _mm256_unpackhi_ps(p[2], p[3]);
        const __m256 c0 = _mm256_shuffle_ps(t0, t2, 0x44), c1 = _mm256_shuffle_ps(t0, t2, 0xEE);
        const __m256 c2 = _mm256_shuffle_ps(t1, t3, 0x44), c3 = _mm256_shuffle_ps(t1, t3, 0xEE);
        const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(c0, c1), c2), c3);
        _mm_storeu_ps(out0 + i, _mm256_castps256_ps128(sum));
        _mm_storeu_ps(out1 + i, _mm256_extractf128_ps(sum, 1));
    }
    return readFramesSse41(ring0, ring1, out0, out1, whole, frames, pos, step, ringLength);
}

} // namespace
#endif

void VoiceResampler::readUnfiltered(float* const* channels, size_t frames, size_t numChannels) {
    const size_t nc = std::min(numChannels, channelCount);
    const float* ring0 = rings[0].data();
    const float* ring1 = rings[1].data();
    float pos = readPos;
    const float step = ratio;
#if defined(QUILLO_X86)
    const SimdPath path = simdPath();
    if (nc == 2 && path >= SimdPath::Sse41) {
        const auto readStereo = path == SimdPath::Avx ? readStereoAvx : readStereoSse41;
        readPos = readStereo(ring0, ring1, channels[0], channels[1], frames, pos, step, float(ringLength));
        return;
    }
#endif
    if (nc == 2) {
        float* out0 = channels[0];
        float* out1 = channels[1];
        for (size_t i = 0; i < frames; ++i) {
            const unsigned index = unsigned(pos);
            const int row = int((pos - float(index)) * float(kernelRows));
            out0[i] = kernelRead(ring0 + index, row);
            out1[i] = kernelRead(ring1 + index, row);
            pos += step;
            if (pos >= float(ringLength)) pos -= float(ringLength);
        }
    } else {
        for (size_t i = 0; i < frames; ++i) {
            const unsigned index = unsigned(pos);
            const int row = int((pos - float(index)) * float(kernelRows));
            for (size_t ch = 0; ch < nc; ++ch) channels[ch][i] = kernelRead(rings[ch].data() + index, row);
            pos += step;
            if (pos >= float(ringLength)) pos -= float(ringLength);
        }
    }
    readPos = pos;
}

void VoiceResampler::read(float* const* channels, size_t frames, size_t numChannels) {
    readUnfiltered(channels, frames, numChannels);
    reconstruction.process(channels, std::min(numChannels, channelCount), frames);
}

void VoiceResampler::damp(float amount) {
    const float keep = 1.0f - amount;
    for (uint64_t i = uint64_t(int(readPos)); i != writePos; i = (i + 1 == ringLength) ? 0 : i + 1) {
        for (std::vector<float>& ring : rings) {
            ring[i] *= keep;
            if (i < guardSamples) ring[i + ringLength] *= keep;
        }
    }
    antiAlias.scaleStates(keep);
    reconstruction.scaleStates(keep);
}

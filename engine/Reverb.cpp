#include "Reverb.h"

#include "CpuFeatures.h"
#include "DspMath.h"
#include "InterpolationKernel.h"
#include "LaneTranspose.h"
#include "Modulation.h"
#include "StateBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(QUILLO_X86)
#include <immintrin.h>
#endif

namespace {

constexpr int guardSamples = kernelTaps;
constexpr float speedOfSound = 343.0f;
constexpr int maxLines = Reverb::maxLines;
constexpr int stepFrames = Reverb::stepFrames;

// One step's work for every running line, worked out before any sample is touched; the lane loops
// then run it. Read lanes 0..maxLines-1 are the main lines, maxLines.. the allpass lines; the other
// lanes are main lanes (stage j's channel ch in lane 2 j + ch).
struct StepLanes {
    int n = 0;     // frames in the step
    int N = 0;     // ring length
    int lines = 0; // running lines of each kind: two per running stage
    const float* memory = nullptr;
    const float* sends[2] = {};
    // Each read's interpolation, sample by sample: memory index of its first kernel sample and of its
    // kernel row's first weight (the row times kernelTaps).
    alignas(32) int at[stepFrames][2 * maxLines];
    alignas(32) int row[stepFrames][2 * maxLines];
    // Each read's low-pass: its last two outputs, coefficients and their steps per sample.
    alignas(32) float a1[2 * maxLines], a2[2 * maxLines], k1[2 * maxLines], k2[2 * maxLines];
    alignas(32) float dk1[2 * maxLines], dk2[2 * maxLines];
    // The plain loops' reads: sample i at memory index first + (fraction + i step) / 65536, less the
    // ring length once that reaches ringStart + N; its kernel row in bits 6..15 of the sum.
    int first[2 * maxLines], fraction[2 * maxLines], step[2 * maxLines], ringEnd[2 * maxLines];
    // All bits set where a read runs; 0 where the delay lies beyond the ring: silence, line untouched.
    alignas(32) std::int32_t reads[2 * maxLines];
    // Each main line's delay and its allpass's delay before the floor.
    alignas(32) float mainDelay[maxLines], allpassDelay[maxLines];
    // The allpass coefficient and its step; all bits set where the allpass is left out.
    alignas(32) float g[maxLines], gStep[maxLines];
    alignas(32) std::int32_t through[maxLines];
    bool anyThrough = false;
    // Per stage, in both its lanes: the fade of its output and its step, the send gain and its target.
    alignas(32) float fade[maxLines], fadeStep[maxLines], input[maxLines], inputTarget[maxLines];
    // Each read's output; the main lanes then hold what the allpass gives, then that times the fade.
    alignas(32) float taps[stepFrames][2 * maxLines];
    // What each line is fed (main, allpass), sample by sample (the vector loops), then line by line.
    alignas(32) float fed[2][stepFrames][maxLines];
    alignas(32) float feedRows[2][maxLines][stepFrames];
    // Where each line's feed goes, line by line: straight into its ring where it fits there whole and
    // no guard sample mirrors it, else feedRows.
    float* feedTo[2][maxLines];
    float wet[2][stepFrames];
    alignas(16) float wetPairs[stepFrames][4]; // the vector loops' wet sums: left, right, two unused
};

typedef std::int32_t Int4 __attribute__((vector_size(16)));

// Places line `lane`'s tap for a read of n samples `delay` behind its write position, scaled at DC by
// e^logGain, into read lane t; the line's tap moves on to where the read leaves it. A tap outside the
// written history (or never placed) starts exactly at the requested delay; otherwise it drifts toward
// it by changing speed gently, never jumping. Returns false (line untouched) where the delay lies beyond
// the ring.
bool beginRead(Reverb::Lines& line, int lane, int ringStart, int N, int n, float delay, float logGain,
               StepLanes& s, int t) {
    if (delay >= float(N - n)) return false;
    float tapPosition = line.tapPosition[lane];
    const int writePos = line.writePos[lane];
    float lag = float(writePos) - tapPosition;
    if (tapPosition > float(writePos)) lag += float(N);
    if (lag >= float(line.filled[lane] - 2) || tapPosition < 0.0f) {
        tapPosition = float(writePos) - delay;
        if (delay > float(writePos)) tapPosition += float(N);
    }
    const float tapSpeed = line.tapSpeed[lane];
    const float targetSpeed = clampf(1.0f - 0.001f * (delay - lag), 0.5f, 2.0f);
    float speedStep = (targetSpeed - tapSpeed) / (1.5f * float(n));
    speedStep = speedStep / (1.0f + 1000.0f * std::fabs(speedStep));

    const float x = -logGain; // e^logGain ~ 1 / (1 + x + x^2/2 + x^4/6)
    const float G = 1.0f / (1.0f + x * (1.0f + x * (0.5f + 0.1666f * x * x)));
    const float c1 = line.c1[lane], c2 = line.c2[lane];
    s.dk1[t] = (-0.13f - c1) / float(n);
    s.dk2[t] = (1.13f * G - c2) / float(n);
    s.k1[t] = c1;
    s.k2[t] = c2;
    s.a1[t] = line.y1[lane];
    s.a2[t] = line.y2[lane];
    s.reads[t] = -1;

    // Positions in 1/65536 samples; sample i reads at P + i increments, less the ring once that
    // passes its end.
    tapPosition -= std::floor(tapPosition / float(N)) * float(N);
    int64_t P = int64_t(tapPosition * 65536.0f + 0.5f);
    const int64_t increment = int64_t(tapSpeed * 65536.0f + 0.5f);
    const int64_t wrap = int64_t(N) << 16;
    if (P >= wrap) P -= wrap;
    s.first[t] = ringStart + int(P >> 16);
    s.ringEnd[t] = ringStart + N;
    s.fraction[t] = int(P & 0xFFFF);
    s.step[t] = int(increment);
    // Past the end is checked before each sample read: the position left behind may lie beyond it.
    P += int64_t(n) * increment;
    if (P - increment >= wrap) P -= wrap;
    line.tapPosition[lane] = float(P) / 65536.0f;
    line.tapSpeed[lane] = tapSpeed + float(n) * speedStep;
    return true;
}

// Read lane t gives silence: zeros through a low-pass that is all zeros.
void silentRead(StepLanes& s, int t, int zeros) {
    s.first[t] = zeros, s.fraction[t] = s.step[t] = 0;
    s.ringEnd[t] = zeros + 1;
    s.a1[t] = s.a2[t] = s.k1[t] = s.k2[t] = s.dk1[t] = s.dk2[t] = 0.0f;
    s.reads[t] = 0;
}

// What every line's plan for a step starts from.
struct StepPlan {
    float base = 0.0f; // delay of a length factor of 1, in samples
    float sr = 0.0f;   // sample rate
    float c = 0.0f;    // log gain per sample of delay
    float allpassTarget = 0.0f;
    float phase = 0.0f; // the modulation's
    int N = 0;          // ring length
    int stride = 0;     // floats from one ring to the next; the main rings come first
    int zeros = 0;      // memory index of zeros
};

// Each running line's delay and its read, one line at a time.
void planStepPlain(Reverb& r, const StepPlan& p, StepLanes& s) {
    const int n = s.n, N = p.N;
    for (int lane = 0; lane < s.lines; ++lane) {
        const int j = lane / 2, ch = lane % 2;
        const float A = p.base * r.delayRatios[j][ch][0];
        const float B = p.base * r.delayRatios[j][ch][1];
        const float depth = 0.019f * A / (1.0f + A / (0.1f * p.sr));
        const float phase = p.phase + 0.618f * float(j);
        // Copies of the phase: the shared phase is wrapped only once per step.
        float phase1 = phase + 0.25f * float(ch);
        float phase2 = phase + 0.25f * float(3 - ch);
        const float d1 = A + depth * lfoSine(phase1);
        const float d2 = B + depth * lfoSine(phase2);
        const float E = std::max(34.0f, d1);
        const float D2 = std::max(34.0f, d2);
        s.mainDelay[lane] = E;
        s.allpassDelay[lane] = d2;
        if (!beginRead(r.mainLines, lane, lane * p.stride, N, n, E, p.c * E, s, lane))
            silentRead(s, lane, p.zeros);
        // An allpass whose delay does not fit leaves its line and the signal as they are.
        const bool through = D2 > float(N) || D2 < float(n + 2);
        const float g = r.allpassLines.allpassCoefficient[lane];
        s.through[lane] = through ? -1 : 0;
        s.g[lane] = g;
        s.gStep[lane] = std::fabs(g - p.allpassTarget) > 1e-5f ? (p.allpassTarget - g) / 1024.0f : 0.0f;
        if (through || !beginRead(r.allpassLines, lane, (maxLines + lane) * p.stride, N, n, D2, p.c * D2, s,
                                  maxLines + lane))
            silentRead(s, maxLines + lane, p.zeros);
    }
}

// The wet sums of the faded stage outputs (in the main read lanes): odd stages feed the opposite side.
void sumWet(StepLanes& s) {
    const int stages = s.lines / 2;
    for (int i = 0; i < s.n; ++i) {
        float w0 = 0.0f, w1 = 0.0f;
        for (int j = 0; j < stages; ++j) {
            w0 += s.taps[i][2 * j + (j & 1)];
            w1 += s.taps[i][2 * j + 1 - (j & 1)];
        }
        s.wet[0][i] = w0;
        s.wet[1][i] = w1;
    }
}

// The lane loops one line at a time.
// (Values the loops step with are copied out first: stores into the step's arrays could otherwise
// change them, as far as the compiler knows.)
void runLanesPlain(StepLanes& s) {
    const int n = s.n;
    const float* memory = s.memory;
    const int N = s.N;
    for (int t = 0; t < 2 * maxLines; ++t) {
        if (t % maxLines >= s.lines) continue;
        float a1 = s.a1[t], a2 = s.a2[t], k1 = s.k1[t], k2 = s.k2[t];
        const float dk1 = s.dk1[t], dk2 = s.dk2[t];
        const int first = s.first[t], step = s.step[t], ringEnd = s.ringEnd[t];
        int q = s.fraction[t];
        for (int i = 0; i < n; ++i, q += step) {
            int at = first + (q >> 16);
            if (at >= ringEnd) at -= N;
            const float v = kernelRead(memory + at, (q >> 6) & (kernelRows - 1));
            const float y = k1 * a2 + k2 * v;
            s.taps[i][t] = y;
            a2 = a1;
            a1 = y;
            k1 += dk1;
            k2 += dk2;
        }
        s.a1[t] = a1, s.a2[t] = a2, s.k1[t] = k1, s.k2[t] = k2;
    }
    for (int lane = 0; lane < s.lines; ++lane) {
        if (s.through[lane] != 0) continue;
        float g = s.g[lane];
        const float gStep = s.gStep[lane];
        float* fed = s.feedTo[1][lane];
        for (int i = 0; i < n; ++i) {
            const float delayed = s.taps[i][maxLines + lane];
            const float v = s.taps[i][lane] + g * delayed;
            s.taps[i][lane] = delayed - g * v;
            fed[i] = v;
            g += gStep;
        }
        s.g[lane] = g;
    }
    // Orthogonal 2 x 2 reflection with the dry send fed in; the faded outputs go to the wet sums.
    for (int lane = 0; lane < s.lines; lane += 2) {
        float g = s.input[lane], fade = s.fade[lane];
        const float target = s.inputTarget[lane], fadeStep = s.fadeStep[lane];
        float *fedL = s.feedTo[0][lane], *fedR = s.feedTo[0][lane + 1];
        for (int i = 0; i < n; ++i) {
            const float L = s.taps[i][lane], R = s.taps[i][lane + 1];
            fedL[i] = 0.233f * L - 0.97248f * R + g * s.sends[0][i];
            fedR[i] = -0.97248f * L - 0.233f * R + g * s.sends[1][i];
            g += 0.01f * (target - g);
            fade += fadeStep;
            s.taps[i][lane] = fade * L;
            s.taps[i][lane + 1] = fade * R;
        }
        s.input[lane] = s.input[lane + 1] = g;
        s.fade[lane] = s.fade[lane + 1] = fade;
    }
    sumWet(s);
}

#if defined(QUILLO_X86)

typedef double Double2 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));

// The four kernel products of read lane t's sample i (and, eight wide, of lane t + 4 beside them).
template <class V>
__attribute__((always_inline)) inline void tapProducts(V& p, const StepLanes& s, const float* memory,
                                                       const float* weights, int t, int i) {
    Float4 w, x;
    loadLanes(w, weights + s.row[i][t]);
    loadLanes(x, memory + s.at[i][t]);
    if constexpr (sizeof(V) == sizeof(Float4)) {
        p = w * x;
    } else {
        Float4 w4, x4;
        loadLanes(w4, weights + s.row[i][t + 4]);
        loadLanes(x4, memory + s.at[i][t + 4]);
        p = __builtin_shufflevector(w * x, w4 * x4, 0, 1, 2, 3, 4, 5, 6, 7);
    }
}

// Four lanes' products (eight: in both halves) turned into each lane's sum, in kernelRead's tap order.
template <class V>
__attribute__((always_inline)) inline void sumProducts(V& v, const V& p0, const V& p1, const V& p2,
                                                       const V& p3) {
    if constexpr (sizeof(V) == sizeof(Float4)) {
        using M = LaneMask4;
        const V t0 = __builtin_shuffle(p0, p1, M{0, 4, 1, 5}), t1 = __builtin_shuffle(p0, p1, M{2, 6, 3, 7});
        const V t2 = __builtin_shuffle(p2, p3, M{0, 4, 1, 5}), t3 = __builtin_shuffle(p2, p3, M{2, 6, 3, 7});
        v = ((__builtin_shuffle(t0, t2, M{0, 1, 4, 5}) + __builtin_shuffle(t0, t2, M{2, 3, 6, 7})) +
             __builtin_shuffle(t1, t3, M{0, 1, 4, 5})) +
            __builtin_shuffle(t1, t3, M{2, 3, 6, 7});
    } else {
        using M = LaneMask8;
        const V t0 = __builtin_shuffle(p0, p1, M{0, 8, 1, 9, 4, 12, 5, 13});
        const V t1 = __builtin_shuffle(p0, p1, M{2, 10, 3, 11, 6, 14, 7, 15});
        const V t2 = __builtin_shuffle(p2, p3, M{0, 8, 1, 9, 4, 12, 5, 13});
        const V t3 = __builtin_shuffle(p2, p3, M{2, 10, 3, 11, 6, 14, 7, 15});
        v = ((__builtin_shuffle(t0, t2, M{0, 1, 8, 9, 4, 5, 12, 13}) +
              __builtin_shuffle(t0, t2, M{2, 3, 10, 11, 6, 7, 14, 15})) +
             __builtin_shuffle(t1, t3, M{0, 1, 8, 9, 4, 5, 12, 13})) +
            __builtin_shuffle(t1, t3, M{2, 3, 10, 11, 6, 7, 14, 15});
    }
}

// Each lane beside its partner: stage j's two channels trade places.
template <class V> __attribute__((always_inline)) inline void swapPairs(V& swapped, const V& x) {
    if constexpr (sizeof(V) == sizeof(Float4))
        swapped = __builtin_shuffle(x, LaneMask4{1, 0, 3, 2});
    else
        swapped = __builtin_shuffle(x, LaneMask8{1, 0, 3, 2, 5, 4, 7, 6});
}

// Each stage's two outputs as (left sum's, right sum's): odd stages' channels trade places.
template <class V> __attribute__((always_inline)) inline void sidePairs(V& sides, const V& x) {
    if constexpr (sizeof(V) == sizeof(Float4))
        sides = __builtin_shuffle(x, LaneMask4{0, 1, 3, 2});
    else
        sides = __builtin_shuffle(x, LaneMask8{0, 1, 3, 2, 4, 5, 7, 6});
}

// runLanesPlain with L lines side by side, the same operations on each in the same order.
template <class V> __attribute__((always_inline)) inline void runLanes(StepLanes& s) {
    constexpr int L = int(sizeof(V) / sizeof(float));
    typedef std::int32_t Bits __attribute__((vector_size(sizeof(V))));
    typedef std::conditional_t<L == 4, Double2, Double4> Pair;
    const int n = s.n;
    const int width = (s.lines + L - 1) / L * L;
    const float* memory = s.memory;
    const float* weights = interpolationKernel[0].data();
    for (int kind = 0; kind < 2; ++kind) {
        for (int t = kind * maxLines; t < kind * maxLines + width; t += L) {
            V a1, a2, k1, k2, dk1, dk2;
            loadLanes(a1, s.a1 + t), loadLanes(a2, s.a2 + t), loadLanes(k1, s.k1 + t),
                loadLanes(k2, s.k2 + t);
            loadLanes(dk1, s.dk1 + t), loadLanes(dk2, s.dk2 + t);
            for (int i = 0; i < n; ++i) {
                V p0, p1, p2, p3, v;
                tapProducts(p0, s, memory, weights, t, i), tapProducts(p1, s, memory, weights, t + 1, i);
                tapProducts(p2, s, memory, weights, t + 2, i), tapProducts(p3, s, memory, weights, t + 3, i);
                sumProducts(v, p0, p1, p2, p3);
                const V y = k1 * a2 + k2 * v;
                storeLanes(s.taps[i] + t, y);
                a2 = a1;
                a1 = y;
                k1 += dk1;
                k2 += dk2;
            }
            storeLanes(s.a1 + t, a1), storeLanes(s.a2 + t, a2), storeLanes(s.k1 + t, k1),
                storeLanes(s.k2 + t, k2);
        }
    }
    for (int t = 0; t < width; t += L) {
        V g, gStep;
        loadLanes(g, s.g + t), loadLanes(gStep, s.gStep + t);
        Bits through;
        std::memcpy(&through, s.through + t, sizeof through);
        for (int i = 0; i < n; ++i) {
            V io, delayed;
            loadLanes(io, s.taps[i] + t), loadLanes(delayed, s.taps[i] + maxLines + t);
            const V v = io + g * delayed;
            V out = delayed - g * v;
            if (s.anyThrough) out = through != 0 ? io : out;
            storeLanes(s.taps[i] + t, out);
            storeLanes(s.fed[1][i] + t, v);
            g += gStep;
        }
        storeLanes(s.g + t, g);
    }
    // Each lane's own term and its partner's: 0.233 L - 0.97248 R and -0.97248 L - 0.233 R.
    V own, other;
    for (int k = 0; k < L; ++k) own[k] = k % 2 == 0 ? 0.233f : -0.233f, other[k] = -0.97248f;
    for (int t = 0; t < width; t += L) {
        V g, fade, target, fadeStep;
        loadLanes(g, s.input + t), loadLanes(fade, s.fade + t), loadLanes(target, s.inputTarget + t);
        loadLanes(fadeStep, s.fadeStep + t);
        for (int i = 0; i < n; ++i) {
            V x, partner;
            loadLanes(x, s.taps[i] + t);
            swapPairs(partner, x);
            // Left and right sends in alternate lanes: the pair's bits copied, never computed with.
            double bits;
            const float sendPair[2] = {s.sends[0][i], s.sends[1][i]};
            std::memcpy(&bits, sendPair, sizeof bits);
            Pair pairs;
            for (int k = 0; k < L / 2; ++k) pairs[k] = bits;
            const V send = (V)pairs;
            const V feed = (own * x + other * partner) + g * send;
            storeLanes(s.fed[0][i] + t, feed);
            g += 0.01f * (target - g);
            fade += fadeStep;
            // The faded outputs into the wet sums, stage by stage; odd stages feed the opposite side.
            const V faded = fade * x;
            V sides;
            sidePairs(sides, faded);
            Float4 acc = {}, low, high;
            if (t > 0) loadLanes(acc, s.wetPairs[i]);
            if constexpr (L == 4)
                low = sides;
            else
                low = __builtin_shufflevector(sides, sides, 0, 1, 2, 3),
                high = __builtin_shufflevector(sides, sides, 4, 5, 6, 7);
            const int stages = std::min(L / 2, (s.lines - t) / 2);
            acc += low;
            if (stages > 1) acc += __builtin_shuffle(low, LaneMask4{2, 3, 2, 3});
            if constexpr (L == 8) {
                if (stages > 2) acc += high;
                if (stages > 3) acc += __builtin_shuffle(high, LaneMask4{2, 3, 2, 3});
            }
            storeLanes(s.wetPairs[i], acc);
        }
        storeLanes(s.input + t, g);
        storeLanes(s.fade + t, fade);
    }
    for (int i = 0; i < n; ++i) s.wet[0][i] = s.wetPairs[i][0], s.wet[1][i] = s.wetPairs[i][1];
    // Rows of lanes back to rows of samples: whole blocks by transposes, the rest one by one.
    for (int kind = 0; kind < 2; ++kind) {
        for (int t = 0; t < width; t += L) {
            int i0 = 0;
            for (; i0 + L <= n; i0 += L) {
                const float* src[L];
                float* dst[L];
                for (int r = 0; r < L; ++r)
                    src[r] = s.fed[kind][i0 + r] + t, dst[r] = s.feedTo[kind][t + r] + i0;
                transposeLanes<V>(src, dst);
            }
            for (int lane = t; lane < t + L; ++lane)
                for (int i = i0; i < n; ++i) s.feedTo[kind][lane][i] = s.fed[kind][i][lane];
        }
    }
}

__attribute__((target("avx"))) void runLanesAvx(StepLanes& s) {
    runLanes<Float8>(s);
}

__attribute__((target("sse4.1"))) void runLanesSse41(StepLanes& s) {
    runLanes<Float4>(s);
}

// planStepPlain four lines at a time, the same operations in the same order.
#define PLAN_INLINE __attribute__((target("sse4.1"), always_inline)) inline

PLAN_INLINE Float4 splat(float x) {
    return Float4{x, x, x, x};
}

PLAN_INLINE Float4 toFloat(Int4 x) {
    return __builtin_convertvector(x, Float4);
}

PLAN_INLINE Int4 toInt(Float4 x) { // truncating, as a cast is
    return __builtin_convertvector(x, Int4);
}

PLAN_INLINE Float4 floor4(Float4 x) {
    return (Float4)_mm_floor_ps((__m128)x);
}

PLAN_INLINE Float4 lfoSine4(Float4 phase) {
    return lfoSinePolynomial(phase - floor4(phase));
}

// beginRead for lines lane..lane + 3 into read lanes t..t + 3; a line not allowed reads silence.
PLAN_INLINE void beginReads(Reverb::Lines& line, int lane, Int4 ringStart, int N, int n, Float4 delay,
                            Float4 logGain, Int4 allowed, int zeros, StepLanes& s, int t) {
    const Float4 Nf = splat(float(N)), nf = splat(float(n)), zero = {};
    Float4 tapPosition, tapSpeed, c1, c2, y1, y2;
    Int4 writePos, filled;
    loadLanes(tapPosition, line.tapPosition + lane), loadLanes(tapSpeed, line.tapSpeed + lane);
    loadLanes(c1, line.c1 + lane), loadLanes(c2, line.c2 + lane);
    loadLanes(y1, line.y1 + lane), loadLanes(y2, line.y2 + lane);
    loadLanes(writePos, line.writePos + lane), loadLanes(filled, line.filled + lane);
    const Int4 reads = allowed & (delay < splat(float(N - n)));

    const Float4 wp = toFloat(writePos);
    Float4 lag = wp - tapPosition;
    lag = tapPosition > wp ? lag + Nf : lag;
    Float4 placed = wp - delay;
    placed = delay > wp ? placed + Nf : placed;
    Float4 tap = (lag >= toFloat(filled - 2)) | (tapPosition < zero) ? placed : tapPosition;
    Float4 targetSpeed = 1.0f - 0.001f * (delay - lag);
    targetSpeed =
        targetSpeed < splat(0.5f) ? splat(0.5f) : (targetSpeed > splat(2.0f) ? splat(2.0f) : targetSpeed);
    Float4 speedStep = (targetSpeed - tapSpeed) / splat(1.5f * float(n));
    speedStep = speedStep / (1.0f + 1000.0f * (Float4)((Int4)speedStep & 0x7FFFFFFF));

    const Float4 x = -logGain;
    const Float4 G = 1.0f / (1.0f + x * (1.0f + x * (0.5f + 0.1666f * x * x)));
    storeLanes(s.dk1 + t, reads ? (-0.13f - c1) / nf : zero);
    storeLanes(s.dk2 + t, reads ? (1.13f * G - c2) / nf : zero);
    storeLanes(s.k1 + t, reads ? c1 : zero), storeLanes(s.k2 + t, reads ? c2 : zero);
    storeLanes(s.a1 + t, reads ? y1 : zero), storeLanes(s.a2 + t, reads ? y2 : zero);
    storeLanes(s.reads + t, reads);

    // The 1/65536-sample position split into whole samples and the rest, each exact.
    tap -= floor4(tap / Nf) * Nf;
    const Float4 v = tap * 65536.0f + 0.5f;
    const Float4 high = floor4(v * 0x1p-16f);
    Int4 whole = toInt(high);
    const Int4 fraction = toInt(v - high * 65536.0f), step = toInt(tapSpeed * 65536.0f + 0.5f);
    whole -= (whole >= N) & N;
    // Silent lanes stay on the zeros: they start there and take no steps.
    const Int4 nothing = {zeros, zeros, zeros, zeros};
    const Int4 first = reads ? ringStart + whole : nothing, ringEnd = reads ? ringStart + N : nothing + 1;
    const Int4 steps = reads ? step : Int4{};
    Int4 q = reads ? fraction : Int4{};
    const Int4 weights = (kernelRows - 1) * kernelTaps + Int4{};
    // Whether a lane passes its ring's end within the step; usually none does and nothing is checked.
    const Int4 passes = first + ((q + (n - 1) * steps) >> 16) >= ringEnd;
    if (_mm_movemask_ps((__m128)passes) == 0) {
        for (int i = 0; i < n; ++i, q += steps) {
            storeLanes(s.at[i] + t, first + (q >> 16));
            storeLanes(s.row[i] + t, (q >> 4) & weights);
        }
    } else {
        for (int i = 0; i < n; ++i, q += steps) {
            Int4 at = first + (q >> 16);
            at -= (at >= ringEnd) & N;
            storeLanes(s.at[i] + t, at);
            storeLanes(s.row[i] + t, (q >> 4) & weights);
        }
    }
    q = fraction + n * step;
    Int4 wholeEnd = whole + (q >> 16);
    wholeEnd -= (whole + ((q - step) >> 16) >= N) & N;
    const Float4 tapEnd = (toFloat(wholeEnd) * 65536.0f + toFloat(q & 0xFFFF)) / 65536.0f;
    storeLanes(line.tapPosition + lane, reads ? tapEnd : tapPosition);
    storeLanes(line.tapSpeed + lane, reads ? tapSpeed + nf * speedStep : tapSpeed);
}

__attribute__((target("sse4.1"))) void planStepSse41(Reverb& r, const StepPlan& p, StepLanes& s) {
    const int n = s.n, N = p.N;
    const float* ratios = &r.delayRatios[0][0][0]; // stage j's channel ch: lane 2 j + ch, main then allpass
    for (int t = 0; t < (s.lines + 7) / 8 * 8; t += 4) {
        const Int4 lane = t + Int4{0, 1, 2, 3};
        const Int4 active = lane < s.lines;
        const Int4 ch = lane & 1;
        Float4 low, high;
        loadLanes(low, ratios + 2 * t), loadLanes(high, ratios + 2 * t + 4);
        const Float4 A = p.base * __builtin_shuffle(low, high, Int4{0, 2, 4, 6});
        const Float4 B = p.base * __builtin_shuffle(low, high, Int4{1, 3, 5, 7});
        const Float4 depth = 0.019f * A / (1.0f + A / (0.1f * p.sr));
        const Float4 phase = p.phase + 0.618f * toFloat(lane >> 1);
        const Float4 d1 = A + depth * lfoSine4(phase + 0.25f * toFloat(ch));
        const Float4 d2 = B + depth * lfoSine4(phase + 0.25f * toFloat(3 - ch));
        const Float4 floor = splat(34.0f);
        const Float4 E = floor < d1 ? d1 : floor, D2 = floor < d2 ? d2 : floor;
        storeLanes(s.mainDelay + t, E), storeLanes(s.allpassDelay + t, d2);
        beginReads(r.mainLines, t, lane * p.stride, N, n, E, p.c * E, active, p.zeros, s, t);

        const Int4 through = active & ((D2 > splat(float(N))) | (D2 < splat(float(n + 2))));
        Float4 g;
        loadLanes(g, r.allpassLines.allpassCoefficient + t);
        const Float4 gap = g - p.allpassTarget;
        const Float4 gStep =
            (Float4)((Int4)gap & 0x7FFFFFFF) > splat(1e-5f) ? (p.allpassTarget - g) / 1024.0f : Float4{};
        storeLanes(s.through + t, through);
        storeLanes(s.g + t, active ? g : Float4{}), storeLanes(s.gStep + t, active ? gStep : Float4{});
        beginReads(r.allpassLines, t, (maxLines + lane) * p.stride, N, n, D2, p.c * D2, active & ~through,
                   p.zeros, s, maxLines + t);
    }
}

#undef PLAN_INLINE

#endif

} // namespace

void Reverb::Lines::clear(int lane) {
    writePos[lane] = 0;
    filled[lane] = 0;
    allpassCoefficient[lane] = 0.0f;
    tapPosition[lane] = -1.0f;
    tapSpeed[lane] = 1.0f;
    y1[lane] = y2[lane] = c1[lane] = c2[lane] = 0.0f;
}

Reverb::Reverb() {
    constexpr float offsets[maxStages] = {0.0f, -4.2f, 4.2f, 2.1f, -2.1f, 6.4f, -6.4f, -8.6f};
    for (int j = 0; j < maxStages; ++j) {
        for (int ch = 0; ch < 2; ++ch) {
            delayRatios[j][ch][0] = std::exp2((offsets[j] + 2.5f * float(ch)) / 12.0f);
            delayRatios[j][ch][1] = std::exp2((offsets[j] - 15.0f - 4.0f * float(ch)) / 12.0f);
        }
    }
    for (int lane = 0; lane < maxLines; ++lane) {
        mainLines.clear(lane);
        allpassLines.clear(lane);
    }
}

void Reverb::setSampleRate(float rate, float maxSizeMetres) {
    if (!(rate > 0.0f && std::isfinite(rate)) || !(maxSizeMetres >= 0.0f && std::isfinite(maxSizeMetres)))
        return;
    const float span = rate * (maxSizeMetres / speedOfSound) + 3.0f;
    // Beyond any real rate; keeps every index into the rings inside an int.
    if (!(span < float(1 << 25))) return;
    const int L = int(span) / 4 * 4;
    const int N = (L + 31) / 32 * 32;
    sampleRate = rate;
    const int newStride = N + guardSamples;
    std::vector<float> resized(size_t(2 * maxLines) * size_t(newStride) + guardSamples, 0.0f);
    for (int r = 0; r < 2 * maxLines; ++r) {
        float* to = resized.data() + size_t(r) * size_t(newStride);
        if (!memory.empty())
            std::copy_n(memory.data() + size_t(r) * size_t(stride), std::min(stride, newStride), to);
        std::copy_n(to, guardSamples, to + N);
    }
    memory.swap(resized);
    ringLength_ = N;
    stride = newStride;
    for (Lines* lines : {&mainLines, &allpassLines}) {
        for (int lane = 0; lane < maxLines; ++lane) {
            lines->writePos[lane] = 0;
            lines->filled[lane] = std::min(lines->filled[lane], N);
        }
    }
}

void Reverb::clearStage(int stage) {
    for (int kind = 0; kind < 2; ++kind) {
        Lines& lines = kind == 0 ? mainLines : allpassLines;
        for (int lane = 2 * stage; lane < 2 * stage + 2; ++lane) {
            if (stride > 0) std::fill_n(ring(kind, lane), stride, 0.0f);
            lines.clear(lane);
        }
    }
    inputGain[stage] = 0.0f;
}

void Reverb::reset() {
    for (int j = 0; j < maxStages; ++j) clearStage(j);
    modulationPhase = 0.0f;
    stageCount = 0.0f;
}

void Reverb::process(float* const* sends, float* const* outputs, int frames) {
    const int N = ringLength_;
    if (!(sampleRate > 0.0f) || N <= 0 || frames <= 0) return;

    const float sr = sampleRate;
    const float maxSeconds = float(N) / sr;
    const float decay = decaySeconds > 0.01f ? decaySeconds : 0.01f;
    const float c = -3.49f / (decay * sr); // log gain per sample of delay: -30.3 dB per Decay travelled
    const float base = clampSafe(sizeMetres / speedOfSound, 0.01f, maxSeconds) * sr;
    const float d8 = clampSafe(density / 100.0f, 0.0f, 1.0f) * 8.0f;
    const float targetCount = std::max(1.0f, d8);
    const float allpassTarget = -0.6f * std::min(1.0f, d8);
    StepPlan plan;
    plan.base = base;
    plan.sr = sr;
    plan.c = c;
    plan.allpassTarget = allpassTarget;
    plan.N = N;
    plan.stride = stride;
    plan.zeros = 2 * maxLines * stride; // the zeros after the rings

    StepLanes s;
    s.memory = memory.data();
    s.N = N;
    for (int pos = 0; pos < frames;) {
        const int l = std::min(stepFrames, frames - pos);
        modulationPhase += 1.001f * float(l) / sr - std::floor(modulationPhase);
        const float oldCount = stageCount;
        const float maxMove = 100.0f * float(l) / sr;
        const float newCount = oldCount + clampf(targetCount - oldCount, -maxMove, maxMove);
        const int running = int(std::ceil(newCount));
        for (int k = int(std::ceil(oldCount)); k < running; ++k) clearStage(k);

        s.n = l;
        s.lines = 2 * running;
        s.sends[0] = sends[0] + pos;
        s.sends[1] = sends[1] + pos;
        plan.phase = modulationPhase;
#if defined(QUILLO_X86)
        const SimdPath path = simdPath();
        if (path >= SimdPath::Sse41)
            planStepSse41(*this, plan, s);
        else
#endif
            planStepPlain(*this, plan, s);
        for (int j = 0; j < running; ++j) {
            float pathSum = 0.0f;
            pathSum += s.mainDelay[2 * j] + s.allpassDelay[2 * j];
            pathSum += s.mainDelay[2 * j + 1] + s.allpassDelay[2 * j + 1];

            // Entering and leaving stages fade in and out.
            const float x0 = clampf(oldCount - float(j), 0.0f, 1.0f);
            const float x1 = clampf(newCount - float(j), 0.0f, 1.0f);
            // Orthogonal 2 x 2 reflection with the dry send fed in at a gain that keeps the loop's
            // energy in proportion to its loss.
            const float loss = -pathSum * c;
            const float gainTarget =
                std::sqrt(loss * (1.0f + loss) / targetCount) * clampf(targetCount - float(j), 0.0f, 1.0f);
            for (int lane = 2 * j; lane < 2 * j + 2; ++lane) {
                s.fade[lane] = x0;
                s.fadeStep[lane] = (x1 - x0) / float(l);
                s.input[lane] = inputGain[j];
                s.inputTarget[lane] = gainTarget;
            }
        }
        s.anyThrough = false;
        for (int lane = 0; lane < s.lines; ++lane) s.anyThrough = s.anyThrough || s.through[lane] != 0;
        // Lanes past the running lines, up to a whole vector, run on silence.
        for (int lane = s.lines; lane < maxLines && lane < (s.lines + 7) / 8 * 8; ++lane)
            s.fade[lane] = s.fadeStep[lane] = s.input[lane] = s.inputTarget[lane] = 0.0f;
        for (int kind = 0; kind < 2; ++kind) {
            const Lines& lines = kind == 0 ? mainLines : allpassLines;
            for (int lane = 0; lane < std::min(maxLines, (s.lines + 7) / 8 * 8); ++lane) {
                const int writePos = lines.writePos[lane];
                const bool direct = lane < s.lines && !(kind == 1 && s.through[lane] != 0) &&
                                    writePos >= guardSamples && writePos + l <= N;
                s.feedTo[kind][lane] = direct ? ring(kind, lane) + writePos : s.feedRows[kind][lane];
            }
        }

#if defined(QUILLO_X86)
        if (path == SimdPath::Avx)
            runLanesAvx(s);
        else if (path == SimdPath::Sse41)
            runLanesSse41(s);
        else
#endif
            runLanesPlain(s);

        for (int kind = 0; kind < 2; ++kind) {
            Lines& lines = kind == 0 ? mainLines : allpassLines;
            for (int lane = 0; lane < s.lines; ++lane) {
                const int t = kind * maxLines + lane;
                if (s.reads[t] != 0) {
                    lines.y1[lane] = s.a1[t], lines.y2[lane] = s.a2[t];
                    lines.c1[lane] = s.k1[t], lines.c2[lane] = s.k2[t];
                }
                if (kind == 1 && s.through[lane] != 0) continue;
                if (kind == 1) lines.allpassCoefficient[lane] = s.g[lane];
                // The feed goes into the ring, its first samples mirrored past the end.
                float* to = ring(kind, lane);
                const float* in = s.feedRows[kind][lane];
                int& writePos = lines.writePos[lane];
                if (s.feedTo[kind][lane] != in) { // already there
                    writePos += l;
                    if (writePos == N) writePos = 0;
                }
                for (int done = s.feedTo[kind][lane] != in ? l : 0; done < l;) {
                    const int chunk = std::min(l - done, N - writePos);
                    // Plain loops: the chunks are a few dozen samples, too short to pay for a library call.
                    for (int i = 0; i < chunk; ++i) to[writePos + i] = in[done + i];
                    const int mirrored =
                        writePos < guardSamples ? std::min(chunk, guardSamples - writePos) : 0;
                    for (int i = 0; i < mirrored; ++i) to[writePos + N + i] = in[done + i];
                    writePos += chunk;
                    if (writePos == N) writePos = 0;
                    done += chunk;
                }
                lines.filled[lane] = std::min(lines.filled[lane] + l, N);
            }
        }
        for (int j = 0; j < running; ++j) inputGain[j] = s.input[2 * j];

        for (int ch = 0; ch < 2; ++ch) {
            float* out = outputs[ch] + pos;
            for (int i = 0; i < l; ++i) out[i] += s.wet[ch][i];
        }
        stageCount = newCount;
        pos += l;
    }
}

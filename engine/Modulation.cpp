#include "Modulation.h"

#include "CpuFeatures.h"
#include "RandomPatch.h"

#include <atomic>
#include <cstring>

#if defined(QUILLO_X86)
#include <immintrin.h>
#endif

namespace {

std::atomic<std::uint32_t> fluxRandom{212510u};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

} // namespace

float fluxRandomNext() {
    float value;
    fluxRandomBlock(&value, 1);
    return value;
}

namespace {

// The generator's value after each of n steps from state, as floats 0..1; returns the last state.
// Four interleaved runs, each jumping four steps at a time, so the multiplications do not wait on
// each other.
std::uint32_t drawRuns(std::uint32_t state, float* values, int n) {
    constexpr std::uint32_t a = kLcgMultiplier, c = kLcgIncrement;
    constexpr std::uint32_t a4 = a * a * a * a, c4 = c * (a * a * a + a * a + a + 1u);
    std::uint32_t runs[4];
    runs[0] = state * a + c;
    for (int l = 1; l < 4; ++l) runs[l] = runs[l - 1] * a + c;
    std::uint32_t next = state;
    for (int i = 0; i < n; i += 4) {
        for (int l = 0; l < 4 && i + l < n; ++l) {
            values[i + l] = static_cast<float>(runs[l]) * 0x1p-32f;
            next = runs[l];
            runs[l] = runs[l] * a4 + c4;
        }
    }
    return next;
}

#if defined(QUILLO_X86)
// The same runs as drawRuns, one per lane, for whole groups of four draws. A 32-bit value becomes
// a float as its two 16-bit halves, each exact, summed with the one rounding a direct conversion
// makes.
__attribute__((target("sse4.1"))) std::uint32_t drawRunsSse41(std::uint32_t state, float* values, int n) {
    constexpr std::uint32_t a = kLcgMultiplier, c = kLcgIncrement;
    constexpr std::uint32_t a4 = a * a * a * a, c4 = c * (a * a * a + a * a + a + 1u);
    const std::uint32_t r0 = state * a + c, r1 = r0 * a + c, r2 = r1 * a + c, r3 = r2 * a + c;
    __m128i runs = _mm_setr_epi32(int(r0), int(r1), int(r2), int(r3));
    const __m128i mul = _mm_set1_epi32(int(a4)), add = _mm_set1_epi32(int(c4));
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128 scale = _mm_set1_ps(0x1p-32f), half = _mm_set1_ps(65536.0f);
    __m128i last = runs;
    for (int i = 0; i < n; i += 4) {
        const __m128 high = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(runs, 16)), half);
        const __m128 value = _mm_add_ps(high, _mm_cvtepi32_ps(_mm_and_si128(runs, low16)));
        _mm_storeu_ps(values + i, _mm_mul_ps(value, scale));
        last = runs;
        runs = _mm_add_epi32(_mm_mullo_epi32(runs, mul), add);
    }
    return n > 0 ? std::uint32_t(_mm_extract_epi32(last, 3)) : state;
}

// The same for whole groups of eight draws: eight runs jumping eight steps, their integer steps in
// two halves (AVX has no 256-bit integer multiply), the conversion eight wide.
__attribute__((target("avx"))) std::uint32_t drawRunsAvx(std::uint32_t state, float* values, int n) {
    constexpr std::uint32_t a = kLcgMultiplier, c = kLcgIncrement;
    constexpr std::uint32_t a4 = a * a * a * a, c4 = c * (a * a * a + a * a + a + 1u);
    constexpr std::uint32_t a8 = a4 * a4, c8 = c4 * (a4 + 1u);
    std::uint32_t r[8];
    r[0] = state * a + c;
    for (int l = 1; l < 8; ++l) r[l] = r[l - 1] * a + c;
    __m128i low = _mm_setr_epi32(int(r[0]), int(r[1]), int(r[2]), int(r[3]));
    __m128i high = _mm_setr_epi32(int(r[4]), int(r[5]), int(r[6]), int(r[7]));
    const __m128i mul = _mm_set1_epi32(int(a8)), add = _mm_set1_epi32(int(c8));
    const __m256 low16 = _mm256_castsi256_ps(_mm256_set1_epi32(0xFFFF));
    const __m256 scale = _mm256_set1_ps(0x1p-32f), half = _mm256_set1_ps(65536.0f);
    __m128i last = high;
    for (int i = 0; i < n; i += 8) {
        const __m256i runs = _mm256_insertf128_si256(_mm256_castsi128_si256(low), high, 1);
        const __m256i tops = _mm256_insertf128_si256(_mm256_castsi128_si256(_mm_srli_epi32(low, 16)),
                                                     _mm_srli_epi32(high, 16), 1);
        const __m256 top = _mm256_mul_ps(_mm256_cvtepi32_ps(tops), half);
        const __m256 bottom =
            _mm256_cvtepi32_ps(_mm256_castps_si256(_mm256_and_ps(_mm256_castsi256_ps(runs), low16)));
        _mm256_storeu_ps(values + i, _mm256_mul_ps(_mm256_add_ps(top, bottom), scale));
        last = high;
        low = _mm_add_epi32(_mm_mullo_epi32(low, mul), add);
        high = _mm_add_epi32(_mm_mullo_epi32(high, mul), add);
    }
    return n > 0 ? std::uint32_t(_mm_extract_epi32(last, 3)) : state;
}

#endif

} // namespace

void fluxRandomBlock(float* values, int n) {
    std::uint32_t state = fluxRandom.load(std::memory_order_relaxed);
    std::uint32_t next;
#if defined(QUILLO_X86)
    const SimdPath path = simdPath();
#endif
    do {
#if defined(QUILLO_X86)
        if (n % 8 == 0 && path >= SimdPath::Avx)
            next = drawRunsAvx(state, values, n);
        else if (n % 4 == 0 && path >= SimdPath::Sse41)
            next = drawRunsSse41(state, values, n);
        else
#endif
            next = drawRuns(state, values, n);
    } while (!fluxRandom.compare_exchange_weak(state, next, std::memory_order_relaxed));
}

std::uint32_t fluxRandomState() {
    return fluxRandom.load(std::memory_order_relaxed);
}

#if defined(QUILLO_X86)
namespace {

// The same operations in the same order as FluxState::advance, one oscillator per lane; V is a
// vector type (GCC vector extensions) of four or eight floats. Passes advances in a row, pass p with
// the draws at random01 + p * stride; the first pass's x goes to out when out is not null.
template <class V, int Passes>
__attribute__((always_inline)) inline void advanceLanes(float* xs, float* vs, float w, float damping,
                                                        const float* random01, int stride, float* out) {
    V x, v;
    std::memcpy(&x, xs, sizeof x);
    std::memcpy(&v, vs, sizeof v);
    const float b = damping, bb = damping * damping;
    for (int p = 0; p < Passes; ++p) {
        V r;
        std::memcpy(&r, random01 + p * stride, sizeof r);
        const V kick = (r - 0.5f) * 0.2f;
        v = v + (b * kick - w * (x + bb * v));
        x = x + w * v;
        const V c = 1.0f / (1.0f + w * (x * x + v * v - 1.0f));
        v = v * c;
        x = x * (1.0f + 0.1f * (c - 1.0f));
        if (p == 0 && out) std::memcpy(out, &x, sizeof x);
    }
    std::memcpy(xs, &x, sizeof x);
    std::memcpy(vs, &v, sizeof v);
}

template <int Passes>
__attribute__((target("avx"))) int advanceFluxAvx(float* x, float* v, int n, float w, float damping,
                                                  const float* random01, float* out) {
    int k = 0;
    for (; k + 8 <= n; k += 8)
        advanceLanes<Float8, Passes>(x + k, v + k, w, damping, random01 + k, n, out ? out + k : nullptr);
    return k;
}

// Starts at `from`: the oscillators before it are done.
template <int Passes>
int advanceFluxSse(float* x, float* v, int from, int n, float w, float damping, const float* random01,
                   float* out) {
    int k = from;
    for (; k + 4 <= n; k += 4)
        advanceLanes<Float4, Passes>(x + k, v + k, w, damping, random01 + k, n, out ? out + k : nullptr);
    return k;
}

} // namespace
#endif

namespace {

template <int Passes>
void advanceFlux(float* x, float* v, int n, float t, float damping, const float* random01, float* out,
                 int maxLanes) {
    int k = 0;
#if defined(QUILLO_X86)
    const float w = std::min(0.9f, 6.28f * t);
    const SimdPath path = simdPath();
    if (path >= SimdPath::Avx && maxLanes >= 8)
        k = advanceFluxAvx<Passes>(x, v, n, w, damping, random01, out);
    if (path >= SimdPath::Sse41 && maxLanes >= 4)
        k = advanceFluxSse<Passes>(x, v, k, n, w, damping, random01, out);
#else
    (void)maxLanes;
#endif
    for (; k < n; ++k) {
        FluxState s{x[k], v[k]};
        for (int p = 0; p < Passes; ++p) {
            const float nx = s.advance(t, damping, random01[p * n + k]);
            if (p == 0 && out) out[k] = nx;
        }
        x[k] = s.x, v[k] = s.v;
    }
}

} // namespace

void advanceFluxArrays(float* x, float* v, int n, float t, float damping, const float* random01, float* out,
                       int maxLanes) {
    advanceFlux<1>(x, v, n, t, damping, random01, out, maxLanes);
}

void advanceFluxArraysTwice(float* x, float* v, int n, float t, float damping, const float* random01,
                            float* first, int maxLanes) {
    advanceFlux<2>(x, v, n, t, damping, random01, first, maxLanes);
}

void advanceFluxStates(FluxState* states, int n, float t, float damping, const float* random01, float* out,
                       int maxLanes) {
    constexpr int kChunk = 64;
    for (int done = 0; done < n; done += kChunk) {
        const int count = std::min(kChunk, n - done);
        float x[kChunk], v[kChunk];
        for (int k = 0; k < count; ++k) x[k] = states[done + k].x, v[k] = states[done + k].v;
        advanceFluxArrays(x, v, count, t, damping, random01 + done, out ? out + done : nullptr, maxLanes);
        for (int k = 0; k < count; ++k) states[done + k] = {x[k], v[k]};
    }
}

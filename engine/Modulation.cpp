#include "Modulation.h"

#include "RandomPatch.h"

#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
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

void fluxRandomBlock(float* values, int n) {
    // Four interleaved runs of the generator, each jumping four steps at a time, so the
    // multiplications do not wait on each other.
    constexpr std::uint32_t a = kLcgMultiplier, c = kLcgIncrement;
    constexpr std::uint32_t a4 = a * a * a * a, c4 = c * (a * a * a + a * a + a + 1u);
    std::uint32_t state = fluxRandom.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        std::uint32_t runs[4];
        runs[0] = state * a + c;
        for (int l = 1; l < 4; ++l) runs[l] = runs[l - 1] * a + c;
        next = state;
        for (int i = 0; i < n; i += 4) {
            for (int l = 0; l < 4 && i + l < n; ++l) {
                values[i + l] = static_cast<float>(runs[l]) * 0x1p-32f;
                next = runs[l];
                runs[l] = runs[l] * a4 + c4;
            }
        }
    } while (!fluxRandom.compare_exchange_weak(state, next, std::memory_order_relaxed));
}

std::uint32_t fluxRandomState() {
    return fluxRandom.load(std::memory_order_relaxed);
}

void advanceFluxStates(FluxState* states, int n, float t, float damping, const float* random01, float* out) {
    int k = 0;
#if defined(__SSE2__)
    // The same operations in the same order as FluxState::advance, four oscillators per vector.
    static_assert(sizeof(FluxState) == 2 * sizeof(float));
    const __m128 w = _mm_set1_ps(std::min(0.9f, 6.28f * t));
    const __m128 b = _mm_set1_ps(damping);
    const __m128 bb = _mm_set1_ps(damping * damping);
    const __m128 one = _mm_set1_ps(1.0f);
    float* pairs = &states[0].x;
    for (; k + 4 <= n; k += 4) {
        const __m128 lo = _mm_loadu_ps(pairs + 2 * k), hi = _mm_loadu_ps(pairs + 2 * k + 4);
        __m128 x = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        __m128 v = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 kick =
            _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(random01 + k), _mm_set1_ps(0.5f)), _mm_set1_ps(0.2f));
        v = _mm_add_ps(v, _mm_sub_ps(_mm_mul_ps(b, kick), _mm_mul_ps(w, _mm_add_ps(x, _mm_mul_ps(bb, v)))));
        x = _mm_add_ps(x, _mm_mul_ps(w, v));
        const __m128 energy = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(v, v)), one);
        const __m128 c = _mm_div_ps(one, _mm_add_ps(one, _mm_mul_ps(w, energy)));
        v = _mm_mul_ps(v, c);
        x = _mm_mul_ps(x, _mm_add_ps(one, _mm_mul_ps(_mm_set1_ps(0.1f), _mm_sub_ps(c, one))));
        _mm_storeu_ps(pairs + 2 * k, _mm_unpacklo_ps(x, v));
        _mm_storeu_ps(pairs + 2 * k + 4, _mm_unpackhi_ps(x, v));
        if (out) _mm_storeu_ps(out + k, x);
    }
#endif
    for (; k < n; ++k) {
        const float x = states[k].advance(t, damping, random01[k]);
        if (out) out[k] = x;
    }
}

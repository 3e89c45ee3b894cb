#pragma once
// Square transposes between per-voice sample rows and per-sample lane rows: a lane loop that takes
// L samples of L voices at once moves them with a few shuffles instead of one load and store per value.
// dst[c][r] = src[r][c]; rows need no alignment. Written with generic vector shuffles, so they are
// built for whatever instruction set the loop they are inlined into uses.
#include "CpuFeatures.h"

#include <cstring>

// A vector from lane values and back, through memory of any alignment. By reference: a vector wider
// than the build's own instruction set must not cross a call boundary by value.
template <class V> __attribute__((always_inline)) inline void loadLanes(V& v, const void* p) {
    std::memcpy(&v, p, sizeof v);
}

template <class V> __attribute__((always_inline)) inline void storeLanes(void* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

#if defined(QUILLO_X86)
typedef int LaneMask4 __attribute__((vector_size(16)));
typedef int LaneMask8 __attribute__((vector_size(32)));

template <class V>
__attribute__((always_inline)) inline void transposeLanes(const float* const* src, float* const* dst) {
    constexpr int L = int(sizeof(V) / sizeof(float));
    V r[L];
    // Unrolled, so the rows are loaded straight into registers rather than copied through the stack.
#pragma GCC unroll 8
    for (int i = 0; i < L; ++i) std::memcpy(&r[i], src[i], sizeof(V));
    if constexpr (L == 4) {
        using Mask = LaneMask4;
        const V t0 = __builtin_shuffle(r[0], r[1], Mask{0, 4, 1, 5}),
                t1 = __builtin_shuffle(r[0], r[1], Mask{2, 6, 3, 7});
        const V t2 = __builtin_shuffle(r[2], r[3], Mask{0, 4, 1, 5}),
                t3 = __builtin_shuffle(r[2], r[3], Mask{2, 6, 3, 7});
        r[0] = __builtin_shuffle(t0, t2, Mask{0, 1, 4, 5}),
        r[1] = __builtin_shuffle(t0, t2, Mask{2, 3, 6, 7});
        r[2] = __builtin_shuffle(t1, t3, Mask{0, 1, 4, 5}),
        r[3] = __builtin_shuffle(t1, t3, Mask{2, 3, 6, 7});
        for (int i = 0; i < 4; ++i) std::memcpy(dst[i], &r[i], sizeof(V));
    } else {
        static_assert(L == 8);
        using Mask = LaneMask8;
        V t[8], s[8];
        // Within each 128-bit half: interleave pairs of rows, then pairs of pairs.
        for (int i = 0; i < 8; i += 2) {
            t[i] = __builtin_shuffle(r[i], r[i + 1], Mask{0, 8, 1, 9, 4, 12, 5, 13});
            t[i + 1] = __builtin_shuffle(r[i], r[i + 1], Mask{2, 10, 3, 11, 6, 14, 7, 15});
        }
        for (int i = 0; i < 8; i += 4) {
            s[i] = __builtin_shuffle(t[i], t[i + 2], Mask{0, 1, 8, 9, 4, 5, 12, 13});
            s[i + 1] = __builtin_shuffle(t[i], t[i + 2], Mask{2, 3, 10, 11, 6, 7, 14, 15});
            s[i + 2] = __builtin_shuffle(t[i + 1], t[i + 3], Mask{0, 1, 8, 9, 4, 5, 12, 13});
            s[i + 3] = __builtin_shuffle(t[i + 1], t[i + 3], Mask{2, 3, 10, 11, 6, 7, 14, 15});
        }
        // Then the halves of rows 0-3 and 4-7 are joined.
        for (int i = 0; i < 4; ++i) {
            const V low = __builtin_shuffle(s[i], s[i + 4], Mask{0, 1, 2, 3, 8, 9, 10, 11});
            const V high = __builtin_shuffle(s[i], s[i + 4], Mask{4, 5, 6, 7, 12, 13, 14, 15});
            std::memcpy(dst[i], &low, sizeof(V));
            std::memcpy(dst[i + 4], &high, sizeof(V));
        }
    }
}
#endif

#pragma once
// Sets the SSE flush-to-zero and denormals-are-zero bits for its lifetime, restoring them after:
// decaying tails must not fall into slow denormal arithmetic.
#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

class ScopedFlushToZero {
public:
#if defined(__SSE__) || defined(__x86_64__)
    ScopedFlushToZero() : saved_(_mm_getcsr()) {
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
    }
    ~ScopedFlushToZero() {
        _mm_setcsr(saved_);
    }
#endif
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
    static constexpr uint32_t kFlushToZero = 1u << 15;
    static constexpr uint32_t kDenormalsAreZero = 1u << 6;
    uint32_t saved_ = 0;
};

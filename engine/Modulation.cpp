#include "Modulation.h"

#include <atomic>

namespace {

std::atomic<std::uint32_t> fluxRandom{212510u};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

} // namespace

float fluxRandomNext() {
    std::uint32_t state = fluxRandom.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        next = state * 1664525u + 1013904223u;
    } while (!fluxRandom.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return static_cast<float>(next) * 0x1p-32f;
}

void fluxRandomBlock(float* values, int n) {
    std::uint32_t state = fluxRandom.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        next = state;
        for (int i = 0; i < n; ++i) {
            next = next * 1664525u + 1013904223u;
            values[i] = static_cast<float>(next) * 0x1p-32f;
        }
    } while (!fluxRandom.compare_exchange_weak(state, next, std::memory_order_relaxed));
}

std::uint32_t fluxRandomState() {
    return fluxRandom.load(std::memory_order_relaxed);
}

#include "CpuFeatures.h"

#include <algorithm>
#include <atomic>

namespace {

SimdPath detect() {
#ifdef QUILLO_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx")) return SimdPath::Avx;
    if (__builtin_cpu_supports("sse4.1")) return SimdPath::Sse41;
#endif
    return SimdPath::Plain;
}

// Decided at load, so the audio thread never meets a guarded static. Read before it is set (from
// another file's initialiser) it is Plain, which every processor runs.
const SimdPath kDetected = detect();
// Constant-initialised: no order to depend on.
std::atomic<int> gWidest{static_cast<int>(SimdPath::Avx)};

} // namespace

SimdPath detectedSimdPath() {
    return kDetected;
}

SimdPath simdPath() {
    return std::min(kDetected, static_cast<SimdPath>(gWidest.load(std::memory_order_relaxed)));
}

SimdPath forceSimdPath(SimdPath path) {
    gWidest.store(static_cast<int>(path), std::memory_order_relaxed);
    return simdPath();
}

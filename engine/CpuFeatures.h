#pragma once
// Instruction sets the hot loops may use. The processor is asked once at load; every dispatch asks
// simdPath() when it runs (one relaxed atomic read), so a test can narrow the path and run each one
// on any machine.
#if defined(__x86_64__) || defined(__i386__)
#define QUILLO_X86 1
#endif

// Four and eight floats (GCC vector extensions, on any processor): the lane loops are written once
// over these.
typedef float Float4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));

// Ordered from narrowest to widest: a path may use everything of the ones below it.
enum class SimdPath : int { Plain = 0, Sse41 = 1, Avx = 2 };

// The widest path this processor runs.
SimdPath detectedSimdPath();
// The path the hot loops take now: the detected one unless a test narrowed it.
SimdPath simdPath();
// Tests only: the hot loops take `path`, or the detected one where that is narrower, until the next
// call. Returns the path now in effect. Call it while nothing renders.
SimdPath forceSimdPath(SimdPath path);

// Floats per vector on the path the hot loops take now: 8 with AVX, 4 with SSE4.1, 1 plain.
inline int simdFloatLanes() {
    const SimdPath path = simdPath();
    return path == SimdPath::Avx ? 8 : path == SimdPath::Sse41 ? 4 : 1;
}

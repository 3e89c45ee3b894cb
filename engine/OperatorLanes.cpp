#include "OperatorLanes.h"
#include "CpuFeatures.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

// Four lanes with SSE4.1 (for its floor instruction).
namespace sse41 {
using Vec = __m128;
constexpr int kLanes = 4;
} // namespace sse41
#define LANES_NAMESPACE sse41
#define LANES_TARGET "sse4.1"
#define V_ADD _mm_add_ps
#define V_SUB _mm_sub_ps
#define V_MUL _mm_mul_ps
#define V_SET1 _mm_set1_ps
#define V_ZERO _mm_setzero_ps
#define V_FLOOR _mm_floor_ps
#define V_BLEND _mm_blendv_ps
#define V_GE _mm_cmpge_ps
#define V_GT _mm_cmpgt_ps
#define V_MAX _mm_max_ps
#define V_ABS(x) _mm_andnot_ps(_mm_set1_ps(-0.0f), x)
#define V_LOAD _mm_load_ps
#define V_STORE _mm_store_ps
#include "OperatorLanesKernel.inc"

// Eight lanes with AVX (no FMA: the results must match the scalar loop bit for bit).
namespace avx {
using Vec = __m256;
constexpr int kLanes = 8;
} // namespace avx
#define LANES_NAMESPACE avx
#define LANES_TARGET "avx"
#define V_ADD _mm256_add_ps
#define V_SUB _mm256_sub_ps
#define V_MUL _mm256_mul_ps
#define V_SET1 _mm256_set1_ps
#define V_ZERO _mm256_setzero_ps
#define V_FLOOR _mm256_floor_ps
#define V_BLEND _mm256_blendv_ps
#define V_GE(a, b) _mm256_cmp_ps(a, b, _CMP_GE_OQ)
#define V_GT(a, b) _mm256_cmp_ps(a, b, _CMP_GT_OQ)
#define V_MAX _mm256_max_ps
#define V_ABS(x) _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x)
#define V_LOAD _mm256_load_ps
#define V_STORE _mm256_store_ps
#include "OperatorLanesKernel.inc"

int laneWidth() {
    const SimdPath path = simdPath();
    return path == SimdPath::Avx ? 8 : path == SimdPath::Sse41 ? 4 : 1;
}

} // namespace
#define QUILLO_OPERATOR_LANES 1
#endif

void renderOperatorJobs(const OperatorJob* jobs, int numJobs, int maxLanes) {
    int done = 0;
#ifdef QUILLO_OPERATOR_LANES
    const int width = std::min(maxLanes, laneWidth());
    if (width >= 8) {
        for (; numJobs - done >= 2; done += std::min(8, numJobs - done))
            avx::render(jobs + done, std::min(8, numJobs - done));
    } else if (width >= 4) {
        for (; numJobs - done >= 2; done += std::min(4, numJobs - done))
            sse41::render(jobs + done, std::min(4, numJobs - done));
    }
#else
    (void)maxLanes;
#endif
    for (; done < numJobs; ++done) {
        const OperatorJob& j = jobs[done];
        renderOperators(*j.bank, j.out, j.count, j.phaseIncrement, j.values, j.smoothing, j.antiAlias);
    }
}

#include "OperatorLanes.h"
#include "CpuFeatures.h"
#include "DspMath.h"
#include "LaneTranspose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
#define V_ALL_ZERO(x) (_mm_movemask_ps(_mm_cmpeq_ps(x, _mm_setzero_ps())) == 0xF)
#include "OperatorLanesKernel.inc"

namespace sse41 {
#define PIPELINE_TARGET "sse4.1"
#include "OperatorPipeline.inc"
// The same with the AVX encoding of the same instructions: three-operand forms need fewer copies.
namespace vex {
#define PIPELINE_TARGET "avx"
#include "OperatorPipeline.inc"
} // namespace vex
} // namespace sse41

// Eight lanes with AVX (no FMA: the results must match the scalar loop bit for bit).
namespace avx {
using Vec = __m256;
constexpr int kLanes = 8;
// A select by a comparison's mask as plain bit operations: GCC rewrites the blend instruction into a
// sign test that AVX without AVX2 can only do one lane at a time.
__attribute__((target("avx"), always_inline)) inline Vec blend(Vec ifFalse, Vec ifTrue, Vec mask) {
    return _mm256_or_ps(_mm256_and_ps(mask, ifTrue), _mm256_andnot_ps(mask, ifFalse));
}
} // namespace avx
#define LANES_NAMESPACE avx
#define LANES_TARGET "avx"
#define V_ADD _mm256_add_ps
#define V_SUB _mm256_sub_ps
#define V_MUL _mm256_mul_ps
#define V_SET1 _mm256_set1_ps
#define V_ZERO _mm256_setzero_ps
#define V_FLOOR _mm256_floor_ps
#define V_BLEND blend
#define V_GE(a, b) _mm256_cmp_ps(a, b, _CMP_GE_OQ)
#define V_GT(a, b) _mm256_cmp_ps(a, b, _CMP_GT_OQ)
#define V_MAX _mm256_max_ps
#define V_ABS(x) _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x)
#define V_LOAD _mm256_load_ps
#define V_STORE _mm256_store_ps
#define V_ALL_ZERO(x) (_mm256_movemask_ps(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_EQ_OQ)) == 0xFF)
#include "OperatorLanesKernel.inc"

} // namespace
#define QUILLO_OPERATOR_LANES 1
#endif

void mixOperators(const float* const in[3], int count, float smoothing, const OperatorMix& mix) {
    const float(*target)[2] = mix.targets;
    float* left = mix.out[0];
    float* right = mix.out[1];
    const float* op0 = in[0];
    const float* op1 = in[1];
    const float* op2 = in[2];
    float g00 = mix.gains[0][0], g01 = mix.gains[0][1], g10 = mix.gains[1][0], g11 = mix.gains[1][1],
          g20 = mix.gains[2][0], g21 = mix.gains[2][1];
    // Gains whose glide no longer moves them stay as they are: the frames are then independent.
    bool settled = true;
    for (int op = 0; op < 3; ++op)
        for (int c = 0; c < 2; ++c)
            settled = settled && glideSettled(mix.gains[op][c], target[op][c], smoothing);
    if (settled) {
        for (int j = 0; j < count; ++j) {
            left[j] = g00 * op0[j] + g10 * op1[j] + g20 * op2[j];
            right[j] = g01 * op0[j] + g11 * op1[j] + g21 * op2[j];
        }
        return;
    }
    for (int j = 0; j < count; ++j) {
        g00 += smoothing * (target[0][0] - g00);
        g01 += smoothing * (target[0][1] - g01);
        g10 += smoothing * (target[1][0] - g10);
        g11 += smoothing * (target[1][1] - g11);
        g20 += smoothing * (target[2][0] - g20);
        g21 += smoothing * (target[2][1] - g21);
        left[j] = g00 * op0[j] + g10 * op1[j] + g20 * op2[j];
        right[j] = g01 * op0[j] + g11 * op1[j] + g21 * op2[j];
    }
    mix.gains[0][0] = g00, mix.gains[0][1] = g01, mix.gains[1][0] = g10, mix.gains[1][1] = g11;
    mix.gains[2][0] = g20, mix.gains[2][1] = g21;
}

void renderOperatorJobs(const OperatorJob* jobs, int numJobs, int maxLanes) {
    int done = 0;
#ifdef QUILLO_OPERATOR_LANES
    const int width = std::min(maxLanes, simdFloatLanes());
    // Two vectors in flight when there are voices for both.
    if (width >= 8) {
        for (; numJobs - done >= 2; done += std::min(16, numJobs - done)) {
            if (numJobs - done > 8)
                avx::renderGroups<2>(jobs + done, std::min(16, numJobs - done));
            else
                avx::renderGroups<1>(jobs + done, numJobs - done);
        }
    } else if (width >= 4) {
        for (; numJobs - done >= 2; done += std::min(8, numJobs - done)) {
            if (numJobs - done > 4)
                sse41::renderGroups<2>(jobs + done, std::min(8, numJobs - done));
            else
                sse41::renderGroups<1>(jobs + done, numJobs - done);
        }
    }
    if (numJobs - done == 1 && width >= 4) {
        if (simdPath() >= SimdPath::Avx)
            sse41::vex::renderVoicePipelined(jobs[done]);
        else
            sse41::renderVoicePipelined(jobs[done]);
        if (jobs[done].mix)
            mixOperators(jobs[done].out, jobs[done].count, jobs[done].smoothing, *jobs[done].mix);
        ++done;
    }
#else
    (void)maxLanes;
#endif
    for (; done < numJobs; ++done) {
        const OperatorJob& j = jobs[done];
        renderOperators(*j.bank, j.out, j.count, j.phaseIncrement, j.values, j.smoothing, j.antiAlias);
        if (j.mix) mixOperators(j.out, j.count, j.smoothing, *j.mix);
    }
}

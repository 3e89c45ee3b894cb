/*
 * Steps each voice's gain follower through a block of frames: the loudness ramps, the VCA gain
 * chases it at a rate that grows with their gap, and the mix eases toward its target.
 * advanceGainGroup clamps the frame count and hands voices to the AVX or SSE4.1 lane kernel in
 * batches, as the CPU and maxLanes allow. The rest go to the scalar advanceGains. The lane kernel
 * gathers the followers' fields into lanes, steps them frame by frame, and writes the state back.
 * It then transposes the per-frame rows into each voice's output row.
 */
#include "GainLanes.h"

#include "CpuFeatures.h"
#include "LaneTranspose.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// A frame that leaves the follower's state (loud, vca, mix) as it was, bit for bit, leaves it so in
// every later frame of the call: a held note's gains settle there, and the rest of the call is filled.
void advanceGains(GainFollower& f, int frames, float* vca, float* mix) {
    // Zero or negative frames leave the state and outputs untouched.
    if (frames <= 0) return;
    const float start[3] = {f.loud, f.vca, f.mix};
    float loud = f.loud, g = f.vca, m = f.mix;
    for (int j = 0; j < frames; ++j) {
        loud += f.ramp;
        const float diff = loud - g;
        g += (f.a + f.b * std::fabs(diff)) * diff;
        m += f.smoothing * (f.mixTarget - m);
        vca[j] = g;
        mix[j] = m;
        if (j == 0) {
            const float next[3] = {loud, g, m};
            // Compared as bits, so a change of zero's sign counts as a change. For example, ramp
            // 0, vca equal to loud and mix at its target leave all three as they were.
            if (std::memcmp(start, next, sizeof next) == 0) {
                std::fill_n(vca, frames, g);
                std::fill_n(mix, frames, m);
                break;
            }
        }
    }
    f.loud = loud, f.vca = g, f.mix = m;
}

#if defined(QUILLO_X86)
namespace {

// advanceGains in every lane, the same operations in the same order.
template <class V>
__attribute__((always_inline)) inline void gainLanes(GainFollower* followers, int n, int frames,
                                                     float (*vcaOut)[kGainFrames],
                                                     float (*mixOut)[kGainFrames]) {
    constexpr int L = int(sizeof(V) / sizeof(float));
    typedef std::int32_t Bits __attribute__((vector_size(sizeof(V))));
    // Lanes past n stay zero, and all-zero settings keep them at zero, so they never stop the
    // group from settling.
    alignas(32) float field[8][L] = {};
    for (int l = 0; l < n; ++l) {
        const GainFollower& f = followers[l];
        // Indices 0, 2 and 5 are the state copied back after the loop; the others are settings
        // that stay constant.
        const float values[8] = {f.loud, f.ramp, f.vca, f.a, f.b, f.mix, f.mixTarget, f.smoothing};
        for (int i = 0; i < 8; ++i) field[i][l] = values[i];
    }
    V v[8];
    for (int i = 0; i < 8; ++i) std::memcpy(&v[i], field[i], sizeof(V));
    V loud = v[0], g = v[2], m = v[5];
    const V ramp = v[1], a = v[3], b = v[4], mixTarget = v[6], smoothing = v[7];
    alignas(32) float vcaRows[kGainFrames][L], mixRows[kGainFrames][L];
    // As in advanceGains: once a frame changes no lane's state, no later frame does either.
    const V start[3] = {loud, g, m};
    bool settled = false;
    for (int j = 0; j < frames; ++j) {
        loud += ramp;
        const V diff = loud - g;
        // Clearing the sign bit gives |diff|, as std::fabs does in advanceGains.
        const V magnitude = (V)((Bits)diff & 0x7FFFFFFF);
        g += (a + b * magnitude) * diff;
        m += smoothing * (mixTarget - m);
        std::memcpy(vcaRows[j], &g, sizeof(V));
        std::memcpy(mixRows[j], &m, sizeof(V));
        if (j == 0) {
            const V next[3] = {loud, g, m};
            // Settles only if every lane, the zero padding included, came through frame 0
            // unchanged.
            if (std::memcmp(start, next, sizeof next) == 0) {
                settled = true;
                break;
            }
        }
    }
    std::memcpy(field[0], &loud, sizeof(V));
    std::memcpy(field[2], &g, sizeof(V));
    std::memcpy(field[5], &m, sizeof(V));
    for (int l = 0; l < n; ++l)
        followers[l].loud = field[0][l], followers[l].vca = field[2][l], followers[l].mix = field[5][l];
    if (settled) {
        for (int l = 0; l < n; ++l) {
            std::fill_n(vcaOut[l], frames, field[2][l]);
            std::fill_n(mixOut[l], frames, field[5][l]);
        }
        return;
    }
    // Rows of lanes back to rows of frames: whole blocks by transposes, the rest one by one.
    int j0 = 0;
    alignas(32) float discard[L];
    const float* src[L];
    float* dst[L];
    for (; j0 + L <= frames; j0 += L) {
        for (int r = 0; r < L; ++r) src[r] = vcaRows[j0 + r];
        // Lanes with no follower are transposed into a scratch row and dropped.
        for (int l = 0; l < L; ++l) dst[l] = l < n ? vcaOut[l] + j0 : discard;
        transposeLanes<V>(src, dst);
        for (int r = 0; r < L; ++r) src[r] = mixRows[j0 + r];
        for (int l = 0; l < L; ++l) dst[l] = l < n ? mixOut[l] + j0 : discard;
        transposeLanes<V>(src, dst);
    }
    // The frames past the last whole block of L; with 13 frames and L = 8 these are frames 8 to
    // 12.
    for (int l = 0; l < n; ++l)
        for (int j = j0; j < frames; ++j) vcaOut[l][j] = vcaRows[j][l], mixOut[l][j] = mixRows[j][l];
}

__attribute__((target("avx"))) void gainLanesAvx(GainFollower* followers, int n, int frames,
                                                 float (*vca)[kGainFrames], float (*mix)[kGainFrames]) {
    gainLanes<Float8>(followers, n, frames, vca, mix);
}

__attribute__((target("sse4.1"))) void gainLanesSse41(GainFollower* followers, int n, int frames,
                                                      float (*vca)[kGainFrames], float (*mix)[kGainFrames]) {
    gainLanes<Float4>(followers, n, frames, vca, mix);
}

} // namespace
#endif

void advanceGainGroup(GainFollower* followers, int count, int frames, float (*vca)[kGainFrames],
                      float (*mix)[kGainFrames], int maxLanes) {
    // Clamped to the width of the output rows and the lane kernels' row buffers; a negative count
    // becomes 0.
    frames = std::clamp(frames, 0, kGainFrames);
    int done = 0;
#if defined(QUILLO_X86)
    const int width = std::min(maxLanes, simdFloatLanes());
    if (width >= 8) {
        // Batches of up to 8 run while at least two voices remain. 11 voices run as 8 then 3,
        // while 9 run as 8 and leave one for the scalar loop.
        for (; count - done >= 2; done += std::min(8, count - done))
            gainLanesAvx(followers + done, std::min(8, count - done), frames, vca + done, mix + done);
    } else if (width >= 4) {
        for (; count - done >= 2; done += std::min(4, count - done))
            gainLanesSse41(followers + done, std::min(4, count - done), frames, vca + done, mix + done);
    }
#else
    (void)maxLanes;
#endif
    // Voices left over, or all of them when the build is not x86, are stepped one at a time.
    for (; done < count; ++done) advanceGains(followers[done], frames, vca[done], mix[done]);
}

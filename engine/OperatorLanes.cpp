#include "OperatorLanes.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>
#define QUILLO_OPERATOR_LANES 1
#endif

#ifdef QUILLO_OPERATOR_LANES
namespace {

constexpr int kLanes = 4;

#define LANES_TARGET __attribute__((target("sse4.1"), always_inline)) inline

struct LaneTargets {
    __m128 increment, wrappedIncrement, harmonic, depth;
};

struct LaneState {
    __m128 phase, lastPhaseModulation, multiple, fmAmount, antiAliasGain;
};

struct LaneConstants {
    __m128 smoothing, scale, step, aaCube;
};

LANES_TARGET __m128 sineApprox4(__m128 x) {
    const __m128 f = _mm_sub_ps(x, _mm_floor_ps(x));
    const __m128 a = _mm_mul_ps(f, _mm_sub_ps(_mm_set1_ps(1.0f), f));
    const __m128 poly =
        _mm_add_ps(_mm_set1_ps(12.611954f),
                   _mm_mul_ps(a, _mm_add_ps(_mm_set1_ps(36.25533f), _mm_mul_ps(_mm_set1_ps(54.91416f), a))));
    return _mm_mul_ps(_mm_mul_ps(a, _mm_sub_ps(_mm_set1_ps(0.5f), f)), poly);
}

LANES_TARGET __m128 harmonicWave4(__m128 phase, __m128 h) {
    const __m128 c = _mm_floor_ps(h);
    const __m128 f = _mm_sub_ps(h, c);
    const __m128 aboveOne = _mm_cmpge_ps(c, _mm_set1_ps(1.0f));
    const __m128 aboveZero = _mm_cmpge_ps(c, _mm_setzero_ps());
    const __m128 ratio0 =
        _mm_blendv_ps(_mm_blendv_ps(_mm_set1_ps(0.25f), _mm_set1_ps(0.5f), aboveZero), c, aboveOne);
    const __m128 ratio1 = _mm_blendv_ps(_mm_blendv_ps(_mm_set1_ps(0.5f), _mm_set1_ps(1.0f), aboveZero),
                                        _mm_add_ps(c, _mm_set1_ps(1.0f)), aboveOne);
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), f), sineApprox4(_mm_mul_ps(ratio0, phase))),
                      _mm_mul_ps(f, sineApprox4(_mm_mul_ps(ratio1, phase))));
}

// One sample of one operator in every lane; the lane version of the scalar operator step.
LANES_TARGET __m128 operatorSample4(LaneState& s, const LaneTargets& t, __m128 input, const LaneConstants& k,
                                    __m128& wave) {
    const __m128 four = _mm_set1_ps(4.0f);
    s.phase = _mm_add_ps(s.phase, t.wrappedIncrement);
    s.phase = _mm_blendv_ps(s.phase, _mm_sub_ps(s.phase, four), _mm_cmpge_ps(s.phase, four));
    s.multiple = _mm_add_ps(s.multiple, _mm_mul_ps(k.smoothing, _mm_sub_ps(t.harmonic, s.multiple)));
    s.fmAmount = _mm_add_ps(s.fmAmount, _mm_mul_ps(k.smoothing, _mm_sub_ps(t.depth, s.fmAmount)));
    const __m128 pm = _mm_mul_ps(s.fmAmount, input);
    const __m128 w = harmonicWave4(_mm_add_ps(s.phase, pm), s.multiple);
    const __m128 step =
        _mm_mul_ps(_mm_add_ps(_mm_sub_ps(pm, s.lastPhaseModulation), t.increment), s.multiple);
    const __m128 x = _mm_andnot_ps(_mm_set1_ps(-0.0f), step);
    s.lastPhaseModulation = pm;
    wave = _mm_mul_ps(_mm_add_ps(_mm_floor_ps(_mm_mul_ps(w, k.scale)), _mm_set1_ps(0.5f)), k.step);
    const __m128 cube = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(k.aaCube, x), x), x);
    const __m128 gainTarget = _mm_max_ps(_mm_sub_ps(_mm_set1_ps(1.0f), cube), _mm_setzero_ps());
    s.antiAliasGain =
        _mm_add_ps(s.antiAliasGain, _mm_mul_ps(_mm_set1_ps(0.2f), _mm_sub_ps(gainTarget, s.antiAliasGain)));
    return _mm_mul_ps(_mm_mul_ps(wave, s.antiAliasGain), s.antiAliasGain);
}

LANES_TARGET LaneState select(const LaneState& next, const LaneState& previous, __m128 keep) {
    return {_mm_blendv_ps(previous.phase, next.phase, keep),
            _mm_blendv_ps(previous.lastPhaseModulation, next.lastPhaseModulation, keep),
            _mm_blendv_ps(previous.multiple, next.multiple, keep),
            _mm_blendv_ps(previous.fmAmount, next.fmAmount, keep),
            _mm_blendv_ps(previous.antiAliasGain, next.antiAliasGain, keep)};
}

__attribute__((target("sse4.1"))) void renderLanes(const OperatorJob* jobs, int numJobs) {
    auto lanes = [&](auto get) {
        alignas(16) float v[kLanes] = {};
        for (int l = 0; l < numJobs; ++l) v[l] = get(jobs[l]);
        return _mm_load_ps(v);
    };

    LaneTargets targets[3];
    for (int op = 0; op < 3; ++op) {
        alignas(16) float inc[kLanes] = {}, wrapped[kLanes] = {}, harmonic[kLanes] = {}, depth[kLanes] = {};
        for (int l = 0; l < numJobs; ++l) {
            const OperatorTargets t = operatorTargets(jobs[l].values, op, jobs[l].phaseIncrement);
            inc[l] = t.increment, wrapped[l] = t.wrappedIncrement, harmonic[l] = t.harmonic,
            depth[l] = t.depth;
        }
        targets[op] = {_mm_load_ps(inc), _mm_load_ps(wrapped), _mm_load_ps(harmonic), _mm_load_ps(depth)};
    }
    LaneConstants k;
    k.smoothing = lanes([](const OperatorJob& j) { return j.smoothing; });
    alignas(16) float scale[kLanes] = {}, step[kLanes] = {};
    for (int l = 0; l < numJobs; ++l) {
        const Quantiser q = operatorQuantiser(jobs[l].values);
        scale[l] = q.scale;
        step[l] = q.step;
    }
    k.scale = _mm_load_ps(scale);
    k.step = _mm_load_ps(step);
    k.aaCube = lanes([](const OperatorJob& j) {
        const float aa = 2.0f * std::max(0.0f, j.antiAlias);
        return aa * aa * aa;
    });

    LaneState state[3];
    for (int op = 0; op < 3; ++op) {
        state[op].phase = lanes([op](const OperatorJob& j) { return j.bank->ops[op].phase; });
        state[op].lastPhaseModulation =
            lanes([op](const OperatorJob& j) { return j.bank->ops[op].lastPhaseModulation; });
        state[op].multiple = lanes([op](const OperatorJob& j) { return j.bank->ops[op].multiple; });
        state[op].fmAmount = lanes([op](const OperatorJob& j) { return j.bank->ops[op].fmAmount; });
        state[op].antiAliasGain = lanes([op](const OperatorJob& j) { return j.bank->ops[op].antiAliasGain; });
    }
    __m128 feedback = lanes([](const OperatorJob& j) { return j.bank->feedbackSample; });
    __m128 filterState = lanes([](const OperatorJob& j) { return j.bank->outputFilterState; });

    int counts[kLanes] = {};
    int common = 128, longest = 0;
    for (int l = 0; l < numJobs; ++l) {
        counts[l] = std::max(0, jobs[l].count);
        common = std::min(common, counts[l]);
        longest = std::max(longest, counts[l]);
    }
    if (numJobs < kLanes) common = 0;
    const __m128i laneCounts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts));

    alignas(16) float o0[kLanes], o1[kLanes], o2[kLanes];
    for (int j = 0; j < longest; ++j) {
        const LaneState before[3] = {state[0], state[1], state[2]};
        __m128 wave;
        const __m128 y0 = operatorSample4(state[0], targets[0], feedback, k, wave);
        const __m128 y1 = operatorSample4(state[1], targets[1], wave, k, wave);
        const __m128 y2 = operatorSample4(state[2], targets[2], wave, k, wave);
        const __m128 z = _mm_sub_ps(y0, _mm_mul_ps(_mm_set1_ps(0.8f), filterState));
        const __m128 smoothed = _mm_mul_ps(_mm_set1_ps(0.9f), _mm_add_ps(filterState, z));
        if (j < common) {
            feedback = y0;
            filterState = z;
        } else {
            // Past a lane's own count its state must stay as it was.
            const __m128 keep = _mm_castsi128_ps(_mm_cmpgt_epi32(laneCounts, _mm_set1_epi32(j)));
            for (int op = 0; op < 3; ++op) state[op] = select(state[op], before[op], keep);
            feedback = _mm_blendv_ps(feedback, y0, keep);
            filterState = _mm_blendv_ps(filterState, z, keep);
        }
        _mm_store_ps(o0, smoothed);
        _mm_store_ps(o1, y1);
        _mm_store_ps(o2, y2);
        for (int l = 0; l < numJobs; ++l) {
            if (j >= counts[l]) continue;
            jobs[l].out[0][j] = o0[l];
            jobs[l].out[1][j] = o1[l];
            jobs[l].out[2][j] = o2[l];
        }
    }

    alignas(16) float v[5][kLanes];
    for (int op = 0; op < 3; ++op) {
        _mm_store_ps(v[0], state[op].phase);
        _mm_store_ps(v[1], state[op].lastPhaseModulation);
        _mm_store_ps(v[2], state[op].multiple);
        _mm_store_ps(v[3], state[op].fmAmount);
        _mm_store_ps(v[4], state[op].antiAliasGain);
        for (int l = 0; l < numJobs; ++l) {
            OperatorState& s = jobs[l].bank->ops[op];
            s.phase = v[0][l], s.lastPhaseModulation = v[1][l], s.multiple = v[2][l], s.fmAmount = v[3][l];
            s.antiAliasGain = v[4][l];
        }
    }
    _mm_store_ps(v[0], feedback);
    _mm_store_ps(v[1], filterState);
    for (int l = 0; l < numJobs; ++l) {
        jobs[l].bank->feedbackSample = v[0][l];
        jobs[l].bank->outputFilterState = v[1][l];
    }
}

// Decided once at load, so the audio thread never meets a guarded static.
const bool kHaveLanes = (__builtin_cpu_init(), __builtin_cpu_supports("sse4.1"));

} // namespace
#endif

void renderOperatorJobs(const OperatorJob* jobs, int numJobs) {
    int done = 0;
#ifdef QUILLO_OPERATOR_LANES
    if (kHaveLanes) {
        for (; numJobs - done >= 2; done += std::min(4, numJobs - done))
            renderLanes(jobs + done, std::min(4, numJobs - done));
    }
#endif
    for (; done < numJobs; ++done) {
        const OperatorJob& j = jobs[done];
        renderOperators(*j.bank, j.out, j.count, j.phaseIncrement, j.values, j.smoothing, j.antiAlias);
    }
}

#include "OperatorBank.h"
#include "CpuFeatures.h"

#include "ParamSchema.h"
#include "StateBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void OperatorBank::reset() {
    for (OperatorState& s : ops) s.reset();
    feedbackSample = 0.0f;
    outputFilterState = 0.0f;
}

void OperatorBank::damp(float amount) {
    const float keepPhase = amount < 0.5f ? 1.0f : 0.0f;
    const float keep = 1.0f - amount;
    for (OperatorState& s : ops) {
        s.phase *= keepPhase;
        s.fmAmount *= keep;
        s.lastPhaseModulation *= keep;
    }
    feedbackSample *= keep;
    outputFilterState *= keep;
}

namespace {

constexpr float kPhaseCycle = 4.0f;

// x modulo 4 in [0, 4); anything non-finite gives 0.
inline float wrapPhase(float x) {
    const float w = x - kPhaseCycle * std::floor(x * (1.0f / kPhaseCycle));
    return w >= 0.0f && w < kPhaseCycle ? w : 0.0f;
}

} // namespace

OperatorTargets operatorTargets(const float* values, int op, float phaseIncrement) {
    const float m = values[ParamIndex::Op1Multiple + 3 * op];
    const float detune = values[ParamIndex::Op1Detune + 3 * op];
    float fm = clampf(values[ParamIndex::Op1Fm + 3 * op], 0.0f, 16.0f);
    if (op == 0) fm -= 0.75f * std::min(1.0f, fm); // operator 1's feedback is gentler
    OperatorTargets t;
    t.harmonic = m >= 1.0f ? std::min(128.0f, m) : 1.0f + std::log2(std::max(0.25f, m));
    t.increment = phaseIncrement * std::exp2(clampf(detune / 1200.0f, -4.0f, 4.0f));
    t.wrappedIncrement = wrapPhase(t.increment);
    t.depth = fm / std::max(0.01f, m);
    return t;
}

const BankTargets& OperatorBank::targets(const float* values, float phaseIncrement) {
    // The operators' three values each are the schema's first nine.
    static_assert(ParamIndex::Op1Multiple == 0 && ParamIndex::Op1Detune == 1 && ParamIndex::Op1Fm == 2);
    constexpr int kOperatorValues = 9;
    if (targetsKept && std::memcmp(values, targetInputs, kOperatorValues * sizeof(float)) == 0 &&
        std::memcmp(&phaseIncrement, &targetInputs[9], sizeof(float)) == 0 &&
        std::memcmp(&values[ParamIndex::BitDepth], &targetInputs[10], sizeof(float)) == 0)
        return keptTargets;
    for (int op = 0; op < 3; ++op) keptTargets.ops[op] = operatorTargets(values, op, phaseIncrement);
    keptTargets.quantiser = operatorQuantiser(values);
    std::memcpy(targetInputs, values, kOperatorValues * sizeof(float));
    targetInputs[9] = phaseIncrement;
    targetInputs[10] = values[ParamIndex::BitDepth];
    targetsKept = true;
    return keptTargets;
}

Quantiser operatorQuantiser(const float* values) {
    const float bits = clampf(values[ParamIndex::BitDepth], 1.0f, 24.0f);
    Quantiser quantise;
    quantise.scale = 0.7071f * std::exp2(std::max(0.0f, bits - 1.0f));
    quantise.step = 1.0f / quantise.scale;
    return quantise;
}

namespace {

// One sample of one operator, modulated by input; returns the output with the anti-alias gain
// and leaves the quantised wave (without it) in wave.
inline float operatorSample(OperatorState& s, const OperatorTargets& t, float input, float smoothing,
                            const Quantiser& quantise, float aaCube, float& wave) {
    s.phase += t.wrappedIncrement;
    if (s.phase >= kPhaseCycle) s.phase -= kPhaseCycle;
    s.multiple += smoothing * (t.harmonic - s.multiple);
    s.fmAmount += smoothing * (t.depth - s.fmAmount);
    const float pm = s.fmAmount * input;
    const float w = harmonicWave(s.phase + pm, s.multiple);
    const float x = std::fabs((pm - s.lastPhaseModulation + t.increment) * s.multiple);
    s.lastPhaseModulation = pm;
    wave = quantise(w);
    s.antiAliasGain += 0.2f * (std::max(0.0f, 1.0f - aaCube * x * x * x) - s.antiAliasGain);
    return wave * s.antiAliasGain * s.antiAliasGain;
}

// The per-sample loop, inlined into one build for plain x86-64 and one for processors with
// SSE4.1: without its round instruction floor() is a slow float-int-float round trip that
// dominates the loop. (A plain dispatch: ifunc-based clones crash under ThreadSanitizer.)
__attribute__((always_inline)) inline void renderLoop(OperatorBank& bank, float* const out[3], int count,
                                                      const OperatorTargets (&t)[3], float smoothing,
                                                      const Quantiser& quantise, float aaCube) {
    // Local copies keep the state in registers across the serial chain.
    OperatorState s0 = bank.ops[0], s1 = bank.ops[1], s2 = bank.ops[2];
    float feedback = bank.feedbackSample;
    float filterState = bank.outputFilterState;
    float* const out0 = out[0];
    float* const out1 = out[1];
    float* const out2 = out[2];
    for (int j = 0; j < count; ++j) {
        float wave;
        const float y0 = operatorSample(s0, t[0], feedback, smoothing, quantise, aaCube, wave);
        out1[j] = operatorSample(s1, t[1], wave, smoothing, quantise, aaCube, wave);
        out2[j] = operatorSample(s2, t[2], wave, smoothing, quantise, aaCube, wave);
        feedback = y0;
        // Gain 1 at 0 Hz, a zero at half the internal rate.
        const float z = y0 - 0.8f * filterState;
        out0[j] = 0.9f * (filterState + z);
        filterState = z;
    }
    bank.ops[0] = s0;
    bank.ops[1] = s1;
    bank.ops[2] = s2;
    bank.feedbackSample = feedback;
    bank.outputFilterState = filterState;
}

void renderLoopGeneric(OperatorBank& bank, float* const out[3], int count, const OperatorTargets (&t)[3],
                       float smoothing, const Quantiser& quantise, float aaCube) {
    renderLoop(bank, out, count, t, smoothing, quantise, aaCube);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("sse4.1"))) void renderLoopSse41(OperatorBank& bank, float* const out[3], int count,
                                                       const OperatorTargets (&t)[3], float smoothing,
                                                       const Quantiser& quantise, float aaCube) {
    renderLoop(bank, out, count, t, smoothing, quantise, aaCube);
}

#endif

} // namespace

void renderOperators(OperatorBank& bank, float* const out[3], int count, float phaseIncrement,
                     const float* values, float smoothing, float antiAlias) {
    const BankTargets& kept = bank.targets(values, phaseIncrement);
    // Copies: the loop writes float buffers the compiler could not tell apart from the bank.
    const Quantiser quantise = kept.quantiser;
    const OperatorTargets targets[3] = {kept.ops[0], kept.ops[1], kept.ops[2]};
    const float aa = 2.0f * std::max(0.0f, antiAlias);
    const float aaCube = aa * aa * aa;
#if defined(__x86_64__) || defined(__i386__)
    if (simdPath() >= SimdPath::Sse41) {
        renderLoopSse41(bank, out, count, targets, smoothing, quantise, aaCube);
        return;
    }
#endif
    renderLoopGeneric(bank, out, count, targets, smoothing, quantise, aaCube);
}

#pragma once
// The three FM operators of a voice, run in series at the voice's internal rate: operator 1
// modulates itself with its previous output, 1 modulates 2, 2 modulates 3. Plain records, so the
// editor's waveform plot can render a scratch bank with the same code.
#include <cmath>

struct OperatorState {
    // Cycles of the base frequency, in 0..4: the sub-octave ratios 0.25 and 0.5 stay continuous.
    float phase;
    // Phase modulation applied at the previous sample.
    float lastPhaseModulation;
    // Smoothed harmonic value (1 + log2 of the multiple below 1).
    float multiple;
    // Smoothed phase-modulation depth.
    float fmAmount;
    // Smoothed anti-alias gain, 0..1.
    float antiAliasGain;

    OperatorState() { reset(); }
    void reset() {
        phase = lastPhaseModulation = multiple = fmAmount = 0.0f;
        antiAliasGain = 1.0f;
    }
};

// What one operator needs for a whole call, from the plain values: its phase increment as
// detuned (and the same modulo 4), its target harmonic value and phase-modulation depth.
struct OperatorTargets {
    float increment;
    float wrappedIncrement;
    float harmonic;
    float depth;
};

// Rounds a wave to the bit depth, always half a step off zero (1 bit: a +-0.7071 square). The
// reciprocal step keeps a division off the operators' serial chain.
struct Quantiser {
    float scale;
    float step;
    float operator()(float w) const { return (std::floor(w * scale) + 0.5f) * step; }
};

// Everything a bank's render call works out from the plain values before its first sample.
struct BankTargets {
    OperatorTargets ops[3];
    Quantiser quantiser;
};

struct OperatorBank {
    OperatorState ops[3];
    // Operator 1's previous output: its own modulation input at the next sample.
    float feedbackSample;
    // State of operator 1's output smoothing filter.
    float outputFilterState;

    OperatorBank() { reset(); }
    void reset();
    // operatorTargets for each operator and operatorQuantiser: worked out again only when their
    // inputs have changed bit for bit since the last call, so always the values they give.
    const BankTargets& targets(const float* values, float phaseIncrement);
    // Soft retrigger: from 0.5 on the phases restart; modulation state shrinks by (1 - amount).
    void damp(float amount);

private:
    // The inputs the kept targets came from: every operator's Multiple, Detune and FM, the phase
    // increment, the bit depth.
    static constexpr int kTargetInputs = 11;
    float targetInputs[kTargetInputs] = {};
    bool targetsKept = false;
    BankTargets keptTargets = {};
};

// sin(2 pi x) by a polynomial; peak about 1.0003.
inline float sineApprox(float x) {
    const float f = x - std::floor(x);
    const float a = f * (1.0f - f);
    return a * (0.5f - f) * (12.611954f + a * (36.25533f + 54.91416f * a));
}

// A sine whose harmonic number h glides between neighbouring harmonics (2.3: 70 % of the second,
// 30 % of the third) and, below 1, between sub-octaves down to a quarter of the base frequency.
inline float harmonicWave(float phase, float h) {
    const float c = std::floor(h);
    const float f = h - c;
    float ratio0, ratio1;
    if (c >= 1.0f) {
        ratio0 = c;
        ratio1 = c + 1.0f;
    } else if (c >= 0.0f) {
        ratio0 = 0.5f;
        ratio1 = 1.0f;
    } else {
        ratio0 = 0.25f;
        ratio1 = 0.5f;
    }
    // Whole harmonics (the usual case) need only one sine.
    if (f == 0.0f) return sineApprox(ratio0 * phase);
    return (1.0f - f) * sineApprox(ratio0 * phase) + f * sineApprox(ratio1 * phase);
}

// The mixer's gain for an operator volume 0..99. The curve is even, so a volume modulated below 0
// is held at silence instead of turning loud again.
inline float operatorVolumeToGain(float volume) {
    const float u = volume > 0.0f ? volume / 100.0f : 0.0f;
    const float u2 = u * u;
    return u2 * (0.3f + 3.0f * u2);
}

OperatorTargets operatorTargets(const float* values, int op, float phaseIncrement);

Quantiser operatorQuantiser(const float* values);

// Renders count samples of each operator into out[0..2] and advances the bank.
// phaseIncrement: base frequency / internal rate (cycles per sample). values: the 88 plain
// parameter values in schema order (reads Bit Depth and each operator's Multiple, Detune, FM).
// smoothing: per-sample factor toward the harmonic and depth targets (1 jumps). antiAlias: the
// Anti-Alias parameter as a fraction.
void renderOperators(OperatorBank& bank, float* const out[3], int count, float phaseIncrement,
                     const float* values, float smoothing, float antiAlias);

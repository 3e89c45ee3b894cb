#pragma once
// The slow per-voice processes that feed modulation, advanced once per render step: the LFO,
// glide with bend and wheel smoothing, and flux (a noise-driven drift per modulatable parameter).
#include <algorithm>
#include <cmath>
#include <cstdint>

// sin(2 pi p) for p in 0..1, to within 0.0005 (peak about 1.0002); for a float or a vector of them,
// with the same operations, so the reverb's lanes get the voices' LFO bit for bit.
template <class T> inline T lfoSinePolynomial(T p) {
    const T a = p * (1.0f - p);
    return a * (0.5f - p) * (12.638167f + a * (35.870132f + 56.164032f * a));
}

// sin(2 pi phase); wraps the phase into 0..1 in place.
inline float lfoSine(float& phase) {
    const float p = phase - std::floor(phase);
    phase = p;
    return lfoSinePolynomial(p);
}

// Advances the LFO after a step's parameters are known. rateHz and modAmountPercent are the
// voice's modulated plain values; lfo is the value lfoSine gave at the start of the step.
inline void advanceLfo(float& phase, float& lfoModulation, float lfo, float dt, float rateHz,
                       float modAmountPercent) {
    phase += std::min(0.333f, dt * rateHz);
    lfoModulation = lfo * std::max(0.0f, modAmountPercent / 100.0f);
}

inline float midiToHz(float pitch) {
    return 440.0f * std::exp2((pitch - 69.0f) / 12.0f);
}

// Moves value toward target by at most maxStep.
inline void slewToward(float& value, float target, float maxStep) {
    const float d = target - value;
    value += d > maxStep ? maxStep : (d < -maxStep ? -maxStep : d);
}

// A voice's copies of its channel's bend and wheel: they jump on a voice's first step (fade 1)
// and otherwise cross the whole -1..1 bend range in 0.2 s.
inline void smoothBendAndWheel(float& bend, float& wheel, float channelBend, float channelWheel, float dt,
                               float fade) {
    const float maxStep = fade == 1.0f ? 10.0f : 10.0f * dt;
    slewToward(bend, channelBend, maxStep);
    slewToward(wheel, channelWheel, maxStep);
}

// Moves pitch toward key over glideMs (exponentially: about 86 % of the way after glideMs);
// a glide of 0 jumps.
inline void glideToward(float& pitch, float key, float dt, float glideMs) {
    const float c = glideMs > 0.0f ? 1.0f - std::exp(-2.0f * dt / (0.001f * glideMs)) : 1.0f;
    pitch += c * (key - pitch);
}

// Flux time of a step: a quarter of the step, or on a voice's first step (fade 1) a quarter of the
// whole time since the slot last rendered.
inline float fluxTime(float dt, float fade, float elapsed) {
    return 0.25f * (dt + fade * (elapsed - dt));
}

// Flux depth for the normalised Flux Amount (Flux Amount 99 gives 0.25).
inline float fluxScale(float normalizedAmount) {
    return 0.25f * normalizedAmount * normalizedAmount;
}

// Depth of one destination column, from the plain value of its Flux matrix cell (0..8).
inline float fluxDepth(float scale, float cell) {
    return std::min(0.75f, scale * cell);
}

// The next value 0..1 of the process-wide flux noise: one 32-bit generator shared by every voice
// of every instance, advanced by one atomic read-modify-write per draw because hosts may render
// instances on different threads.
float fluxRandomNext();
// n consecutive draws taken with a single atomic read-modify-write: the values n calls of
// fluxRandomNext would give, without the cost of n atomic operations.
void fluxRandomBlock(float* values, int n);
// The generator's current state (for tests and diagnostics).
std::uint32_t fluxRandomState();

// One noise-driven damped oscillator, kept near unit amplitude: a wandering drift that turns
// about 6.28 t radians per advance.
struct FluxState {
    float x = 0.0f;
    float v = 0.0f;

    // Advances by the flux time t with one draw of the shared noise; returns the new x.
    float step(float t, float damping) { return advance(t, damping, fluxRandomNext()); }
    // The same with the draw given (0..1).
    float advance(float t, float damping, float random01) {
        const float w = std::min(0.9f, 6.28f * t);
        const float kick = (random01 - 0.5f) * 0.2f;
        v += damping * kick - w * (x + damping * damping * v);
        x += w * v;
        const float c = 1.0f / (1.0f + w * (x * x + v * v - 1.0f));
        v *= c;
        x *= 1.0f + 0.1f * (c - 1.0f);
        return x;
    }
};

// Advances n oscillators by the same flux time, oscillator k with the draw random01[k]: exactly
// what advance does on each, up to maxLanes at a time (8 with AVX, else 4). Each new x goes to
// out[k] when out is not null.
void advanceFluxStates(FluxState* states, int n, float t, float damping, const float* random01, float* out,
                       int maxLanes = 8);

// The same for oscillators kept as two arrays, every x then every v (how a voice keeps them: the
// lanes load them whole).
void advanceFluxArrays(float* x, float* v, int n, float t, float damping, const float* random01, float* out,
                       int maxLanes = 8);

// advanceFluxArrays twice with the same flux time, the oscillators kept in registers between: the
// first advance with the draws random01[0..n) (its new x to first[k] when first is not null), the
// second with random01[n..2n).
void advanceFluxArraysTwice(float* x, float* v, int n, float t, float damping, const float* random01,
                            float* first, int maxLanes = 8);

/*
 * Implements the generator, a bell-shaped sampler built on an invertible sigmoid, and the engine's
 * patch randomizer. randomizeParams seeds one generator and walks the groups in a fixed order,
 * drawing each normalized value and most companions from bells. Every draw advances the shared
 * state, so a seed reproduces the same patch only while the order and number of draws stay as they
 * are.
 */
#include "RandomPatch.h"

#include "SynthEngine.h"

#include <cmath>

// Unsigned arithmetic wraps modulo 2^32, which serves as the generator's modulus.
uint32_t lcgNext(uint32_t& state) {
    state = state * kLcgMultiplier + kLcgIncrement;
    return state;
}

// The seed's bits become the state, and then steps outputs are discarded.
void seedRandom(uint32_t& state, int32_t seed, int32_t steps) {
    state = static_cast<uint32_t>(seed);
    for (int32_t i = 0; i < steps; ++i) lcgNext(state);
}

float bellSigmoid(float z, bool inverse) {
    if (!inverse) {
        float a = std::fabs(z);
        return z * (1.0f + a) / (1.0f + a * (1.0f + a));
    }
    float a = std::fabs(z);
    // Solves y = a(1 + a) / (1 + a + a²) for a ≥ 0, with y = |z|; at |z| = 1 the quotient is
    // infinite, the forward curve's limit.
    float r = 0.5f * (std::sqrt((1.0f + 3.0f * a) / (1.0f - a)) - 1.0f);
    return z < 0.0f ? -r : r;
}

float BellDistribution::sample(float u) const {
    float zLow = -mean / spread;
    float zHigh = (1.0f - mean) / spread;
    float fHigh = bellSigmoid(zHigh, false);
    // u is uniform in sigmoid space between the images of the two ends, so the density follows the
    // sigmoid's slope and peaks at z = 0, which is mean. With mean 0.5 and spread 0.1, the ends
    // are z = ±5 with images ±30/31, and u = 0.5 gives t = 0, z = 0 and a result of 0.5. A mean of
    // 0 gives a one-sided bell crowded near 0.
    float t = fHigh + u * (bellSigmoid(zLow, false) - fHigh);
    float z = bellSigmoid(t, true);
    return (z - zLow) / (zHigh - zLow);
}

float RandomPatchGenerator::uniform() {
    // Scales 32 bits to 0..1; states near 2^32 round up to exactly 1.0 in float.
    return static_cast<float>(lcgNext(state)) * 0x1p-32f;
}

float RandomPatchGenerator::bell(float mean, float spread) {
    return BellDistribution{mean, spread, 0.0f, 1.0f}.sample(uniform());
}

float SynthEngine::randomizeParams(int seed, bool includeModMatrix) {
    RandomPatchGenerator rng;
    // Four steps past the seed come before the first draw.
    seedRandom(rng.state, seed, 4);
    float last = 0.0f;
    // last keeps whatever the latest setNormalized returned, and that becomes the function's
    // result.
    auto set = [&](int index, float n) { last = param(index)->setNormalized(n); };
    auto setCompanion = [&](int index, float n) { last = modParam(index)->setNormalized(n); };
    auto normalized = [&](int index) { return param(index)->getNormalized(); };

    for (int op = 0; op < 3; ++op) {
        const int multiple = groupParamIndex(ParamGroup::Operator, op, 0);
        const int detune = multiple + 1, fm = multiple + 2;
        set(multiple, rng.bell(param(multiple)->toNormalized(1.5f), 0.1f));
        set(detune, 0.5f + 0.3f * (rng.bell(0.5f, 0.1f) - 0.5f));
        set(fm, rng.bell(0.05f, 0.15f));
        for (int index : {multiple, detune, fm}) {
            // Read back after all three sets of this operator.
            float v = normalized(index);
            float g = rng.uniform();
            float h = rng.bell(0.0f, 0.2f);
            // The companion sits at 0.5 (0 on its -99..99 range) and is pushed toward g by a
            // factor h that leans to 0.
            setCompanion(index, 0.5f + 0.5f * (g - v) * h);
            // For Detune the first companion draws still run, which keeps later draws in step, and
            // that value is then replaced by one near 0.5.
            if (index == detune) setCompanion(index, 0.5f + 0.5f * (rng.bell(0.5f, 0.02f) - 0.5f));
        }
    }

    const int volume = groupParamIndex(ParamGroup::Mixer, 0, 0);
    const int stereo = volume + 3;
    set(stereo, 0.7f * rng.bell(0.5f, 0.2f));
    for (int i = 0; i < 3; ++i) set(volume + i, rng.bell(0.5f, 0.2f));
    for (int index : {volume, volume + 1, volume + 2, stereo}) {
        float v = normalized(index);
        float e = rng.uniform();
        float f = rng.uniform();
        // f² leans toward 0, so most mixer companions stay near 0.5.
        setCompanion(index, 0.5f + 0.5f * (e - v) * (f * f));
    }

    const int cutoff = groupParamIndex(ParamGroup::Filter, 0, 0);
    const int emphasis = cutoff + 1;
    set(cutoff, 0.25f + 0.75f * rng.bell(0.4f, 0.15f));
    set(emphasis, 0.7f * rng.bell(0.2f, 0.1f));
    setCompanion(cutoff, rng.bell(0.65f, 0.05f));
    setCompanion(emphasis, rng.bell(0.5f, 0.03f));

    // Each branch below draws only what it uses.
    const int lfoRate = groupParamIndex(ParamGroup::Lfo, 0, 0);
    const int lfoAmount = lfoRate + 1;
    set(lfoRate, rng.bell(0.3f, 0.05f));
    set(lfoAmount, rng.uniform() < 0.5f ? 0.0f : 0.5f * rng.bell(0.0f, 0.1f));
    // A coin picks either 0 or a bell, and the bell is drawn only on one side of the coin, so the
    // number of draws depends on earlier results.
    setCompanion(lfoRate, rng.uniform() < 0.5f ? 0.0f : rng.bell(0.5f, 0.05f));
    setCompanion(lfoAmount, rng.uniform() < 0.5f ? 0.0f : rng.bell(0.5f, 0.02f));

    for (int env = 0; env < 2; ++env) {
        const int attack = groupParamIndex(ParamGroup::Envelope, env, 0);
        set(attack, 0.7f * rng.bell(0.2f, 0.15f));
        set(attack + 1, rng.bell(0.5f, 0.2f));
        set(attack + 2, rng.bell(env == 0 ? 0.0f : 0.5f, 0.25f));
        set(attack + 3, 0.7f * rng.bell(0.3f, 0.05f));
        for (int i = 0; i < 4; ++i) setCompanion(attack + i, rng.bell(0.5f, 0.05f));
    }

    const int bitDepth = groupParamIndex(ParamGroup::Resolution, 0, 0);
    const int samplerate = bitDepth + 1, antiAlias = bitDepth + 2;
    set(samplerate, rng.bell(0.6f, 0.1f));
    set(antiAlias, rng.bell(0.5f, 0.2f));
    set(bitDepth, rng.bell(0.7f, 0.3f));
    // Values are drawn as Samplerate, Anti-Alias, Bit Depth, and their companions in index order.
    for (int index : {bitDepth, samplerate, antiAlias}) setCompanion(index, rng.bell(0.5f, 0.1f));

    const int reverbDecay = groupParamIndex(ParamGroup::Reverb, 0, 0);
    const int size = reverbDecay + 1, density = reverbDecay + 2, mix = reverbDecay + 3;
    set(size, 0.1f + 0.8f * rng.bell(0.5f, 0.2f));
    set(reverbDecay, 0.1f + 0.7f * rng.bell(0.5f, 0.2f));
    set(density, rng.bell(0.5f, 0.2f));
    set(mix, 0.7f * rng.bell(0.25f, 0.2f));
    // The companion is left at 0.5 when the uniform exceeds 0.2, about 80% of the time.
    for (int index : {reverbDecay, size, density, mix})
        setCompanion(index, rng.uniform() > 0.2f ? 0.5f : rng.bell(0.5f, 0.1f));

    // Without the matrix, Flux Amount and the 20 cells keep their current values; otherwise Flux
    // Amount leans toward 0.
    if (!includeModMatrix) return last;

    set(groupParamIndex(ParamGroup::Performance, 0, 3), rng.bell(0.0f, 0.1f));
    for (int s = 0; s < 5; ++s) {
        for (int d = 0; d < 4; ++d) {
            float bias = 0.0f;
            // The Velo row and Key to Filter are pushed up and the other Key cells down; the
            // Wheel, LFO and Flux rows stay at 0.5, yet both draws still run for every cell.
            if (s == ModSource::Velo || (s == ModSource::Key && d == ModDestination::Filter))
                bias = 0.25f;
            else if (s == ModSource::Key)
                bias = -0.25f;
            // With r = 1 (30% chance) and w = 0.5, a Velo cell lands at 0.5 + 0.25 × 0.6 = 0.65. A
            // Flux cell's 0.5 maps through fromNormalized to 8 × 0.5³ = 1, its default.
            float r = rng.uniform() < 0.3f ? 1.0f : 0.0f;
            float w = rng.bell(0.5f, 0.2f);
            set(groupParamIndex(ParamGroup::ModMatrix, s, d), 0.5f + bias * r * (0.2f + 0.8f * w));
        }
    }
    return last;
}

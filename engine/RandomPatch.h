#pragma once
// The system's one 32-bit linear congruential generator and the bell-shaped draws of random
// patches. Random names use the same generator with a state of their own.
#include <cstdint>

inline constexpr uint32_t kLcgMultiplier = 1664525u;
inline constexpr uint32_t kLcgIncrement = 1013904223u;

uint32_t lcgNext(uint32_t& state);
void seedRandom(uint32_t& state, int32_t seed, int32_t steps);

// An odd sigmoid from -1 to 1 (forward) and its inverse on -1..1.
float bellSigmoid(float z, bool inverse);

struct BellDistribution {
    float mean = 0.5f;
    float spread = 0.1f;
    float low = 0.0f;
    float high = 1.0f;
    // u in 0..1 maps to 1..0, crowded around mean.
    float sample(float u) const;
};

struct RandomPatchGenerator {
    uint32_t state = 0;
    float uniform();
    float bell(float mean, float spread);
};

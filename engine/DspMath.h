#pragma once
// Small helpers shared by the signal-processing units.
#include <cstring>

// Limits x to lo..hi; NaN yields lo, so a bad argument can never reach a table index or a state.
inline float clampSafe(float x, float lo, float hi) {
    return x > lo ? (x < hi ? x : hi) : lo;
}

// True when one glide step leaves the coefficients exactly as they are: then every later step does
// too, and the settled loops may run.
template <typename Coefficients, typename Step> bool glideSettled(const Coefficients& c, Step step) {
    Coefficients next = c;
    step(next);
    return std::memcmp(&next, &c, sizeof c) == 0;
}

// The same for one value gliding toward target by value += smoothing * (target - value), the
// operators' and the mixer's glide.
inline bool glideSettled(float value, float target, float smoothing) {
    const float next = value + smoothing * (target - value);
    return std::memcmp(&value, &next, sizeof value) == 0;
}

// The result of a costly function of one float, worked out again only when the argument changes bit
// for bit: always what calling the function gives.
struct KeptResult {
    float argument = 0.0f;
    float result = 0.0f;
    bool kept = false;

    template <typename F> float operator()(float x, F f) {
        if (!kept || std::memcmp(&x, &argument, sizeof x) != 0) {
            argument = x;
            result = f(x);
            kept = true;
        }
        return result;
    }
};

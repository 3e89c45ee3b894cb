#pragma once
// Small helpers shared by the signal-processing units.

// Limits x to lo..hi; NaN yields lo, so a bad argument can never reach a table index or a state.
inline float clampSafe(float x, float lo, float hi) {
    return x > lo ? (x < hi ? x : hi) : lo;
}

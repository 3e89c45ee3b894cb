#pragma once
// The four-tap interpolator shared by the voice resampler and the reverb's delay lines: a Blackman
// window (alpha 0.16) four samples wide, 1024 fractional positions, every row summing to 1. It smooths
// rather than passing stored samples through, and its output lags the read position by one sample.
#include <array>

constexpr int kernelRows = 1024;

// Rings read through the kernel carry this many guard samples past their end, mirroring the first ones.
constexpr int kernelTaps = 4;

using KernelRow = std::array<float, kernelTaps>;

// Row p holds the weights for the fractional position p / 1024; fixed at compile time, read-only.
extern const std::array<KernelRow, kernelRows> interpolationKernel;

// Interpolated value at s + row / 1024: reads s[0..3], weights summed in tap order.
inline float kernelRead(const float* s, int row) {
    const KernelRow& w = interpolationKernel[row];
    return w[0] * s[0] + w[1] * s[1] + w[2] * s[2] + w[3] * s[3];
}

#pragma once
// Measurements shared by the signal-processing tests.
#include <cmath>
#include <cstddef>
#include <vector>

namespace signal_measure {

constexpr double twoPi = 6.283185307179586;

// Amplitude of the sinusoid at `cycles` per sample, through a Hann window (leakage from other
// tones stays far below the levels the tests compare).
inline double amplitudeAt(const std::vector<float>& x, double cycles) {
    const size_t n = x.size();
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(twoPi * (i + 0.5) / n);
        re += w * x[i] * std::cos(twoPi * cycles * i);
        im -= w * x[i] * std::sin(twoPi * cycles * i);
        windowSum += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / windowSum;
}

// Frequency in cycles per sample from the interpolated upward zero crossings.
inline double zeroCrossingFrequency(const std::vector<float>& x) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = (i - 1) + x[i - 1] / double(x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    return crossings > 0 ? crossings / (last - first) : 0.0;
}

inline double rms(const std::vector<float>& x, size_t from = 0) {
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i) sum += double(x[i]) * x[i];
    return x.size() > from ? std::sqrt(sum / double(x.size() - from)) : 0.0;
}

inline bool allFinite(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

} // namespace signal_measure

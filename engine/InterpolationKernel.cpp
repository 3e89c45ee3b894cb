#include "InterpolationKernel.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Taylor series after reduction to -pi..pi: exact to double rounding, and usable at compile time so the
// table exists before any code (including other static initialisers) can read it.
constexpr double cosine(double x) {
    while (x > pi) x -= 2.0 * pi;
    while (x < -pi) x += 2.0 * pi;
    const double x2 = x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int n = 1; n < 30; ++n) {
        term *= -x2 / ((2.0 * n - 1.0) * (2.0 * n));
        sum += term;
    }
    return sum;
}

constexpr std::array<KernelRow, kernelRows> buildKernel() {
    constexpr double alpha = 0.16;
    std::array<KernelRow, kernelRows> table{};
    for (int p = 0; p < kernelRows; ++p) {
        const double f = p / double(kernelRows);
        for (int k = 0; k < 4; ++k) {
            const double x = ((k + 1 - f) * 2.0 / 4.0 - 1.0) * pi;
            const double w = (cosine(x) + 1.0 + alpha * (cosine(2.0 * x) - 1.0)) / ((1.0 - alpha) * 4.0);
            table[p][k] = float(w);
        }
    }
    return table;
}

} // namespace

alignas(16) constinit const std::array<KernelRow, kernelRows> interpolationKernel = buildKernel();

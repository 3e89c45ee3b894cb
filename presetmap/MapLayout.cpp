#include "MapLayout.h"

#include "CpuFeatures.h"
#include "FileUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The vector helpers below are always inlined into their callers, so no vector crosses a call
// between the wide and the plain builds of a loop.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// The hot loops are written once over eight float lanes, always inlined into a plain build and an
// AVX build; each call asks simdPath() which to run. Both keep the eight lanes and the order of
// operations, so every path gives the same layout, bit for bit (the plain build splits each vector
// in two). SSE4.1 adds nothing these loops use: that path takes the plain build.
typedef Float8 v8f;
typedef int32_t v8i __attribute__((vector_size(32)));
constexpr int kLanes = 8;

#define QUILLO_INLINE inline __attribute__((always_inline))

QUILLO_INLINE v8f load8(const float* p) {
    v8f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
QUILLO_INLINE void store8(float* p, v8f v) {
    std::memcpy(p, &v, sizeof v);
}
QUILLO_INLINE v8f splat(float x) {
    return v8f{x, x, x, x, x, x, x, x};
}
QUILLO_INLINE double laneSum(v8f v) {
    double s = 0.0;
    for (int l = 0; l < kLanes; ++l) s += v[l];
    return s;
}

// Natural logarithm of positive normal floats, to about one unit in the last place: the exponent
// times ln 2 plus an odd series in (m - 1) / (m + 1) for the mantissa m in [sqrt 0.5, sqrt 2).
QUILLO_INLINE v8f logPositive(v8f x) {
    const v8i bits = (v8i)x;
    // The exponent field left in place reads as the integer (e + 127) 2^23, exact as a float, so
    // no integer shift is needed (AVX has none 256 bits wide).
    v8f e = __builtin_convertvector(bits & 0x7f800000, v8f) * 0x1p-23f - 127.f;
    v8f m = (v8f)((bits & 0x7fffff) | 0x3f800000);
    const v8i high = m > splat(1.41421356f);
    m = high ? m * 0.5f : m;
    e = high ? e + 1.f : e;
    const v8f s = (m - 1.f) / (m + 1.f);
    const v8f s2 = s * s;
    const v8f series = s2 * (1.f / 3.f + s2 * (1.f / 5.f + s2 * (1.f / 7.f + s2 * (1.f / 9.f))));
    return e * 0.693147182f + (2.f * s + 2.f * s * series);
}

QUILLO_INLINE float logPositive(float x) {
    return logPositive(splat(x))[0];
}

// S = sum a_k and E = sum a_k ln a_k, a_k = 1 / (1 + beta d_k).
QUILLO_INLINE float spreadOfRowLoop(const float* d, int n, float beta) {
    v8f sumA = splat(0.f), sumALogA = splat(0.f);
    int k = 0;
    for (; k + kLanes <= n; k += kLanes) {
        const v8f u = 1.f + beta * load8(d + k);
        const v8f a = 1.f / u;
        sumA += a;
        sumALogA -= a * logPositive(u);
    }
    double S = laneSum(sumA), E = laneSum(sumALogA);
    for (; k < n; ++k) {
        const float u = 1.f + beta * d[k];
        S += 1.f / u;
        E -= logPositive(u) / u;
    }
    return static_cast<float>(std::log(S) + E / S);
}

#if defined(QUILLO_X86)
__attribute__((target("avx"))) float spreadOfRowAvx(const float* d, int n, float beta) {
    return spreadOfRowLoop(d, n, beta);
}
#endif

float spreadOfRow(const float* d, int n, float beta) {
#if defined(QUILLO_X86)
    if (simdPath() >= SimdPath::Avx) return spreadOfRowAvx(d, n, beta);
#endif
    return spreadOfRowLoop(d, n, beta);
}

float calibrateRow(const float* row, int n, float target, float tolerance) {
    double sum = 1e-35;
    for (int k = 0; k < n; ++k) sum += row[k];
    float lo = -20.f, hi = 20.f;
    float xs[2], hs[2];
    xs[0] = static_cast<float>(std::log(n / sum));
    hs[0] = spreadOfRow(row, n, std::exp(xs[0]));
    xs[1] = xs[0] + (hs[0] - target);
    hs[1] = spreadOfRow(row, n, std::exp(xs[1]));
    for (int pass = 0; pass < 100; ++pass) {
        float x = xs[0] + (xs[1] - xs[0]) * (target - hs[0]) / (hs[1] - hs[0]);
        const float g = (hi - lo) / 5.f;
        // Ordered so that a step that is not a number lands on lo + g.
        const float upper = hi - g;
        x = x > upper ? upper : x;
        const float lower = lo + g;
        x = lower > x ? lower : x;
        if (!(x == x)) x = lower;
        const float h = spreadOfRow(row, n, std::exp(x));
        if (std::fabs(h - target) < tolerance) return std::exp(x);
        xs[pass % 2] = x, hs[pass % 2] = h;
        if (h > target)
            lo = std::max(lo, x);
        else if (h < target)
            hi = std::min(hi, x);
        if (std::fabs(hs[0] - hs[1]) < 1e-9f) return std::exp(x);
    }
    return std::exp(xs[0]);
}

// Pairs j < i, row by row: row i (i pairs) starts at i (i - 1) / 2. Half of a full matrix, and
// one block, so a second load reuses the memory instead of faulting in fresh pages.
struct LowerTriangle {
    int n = 0;
    std::vector<float> values;
    explicit LowerTriangle(int size) : n(size), values(size_t(size) * (size - 1) / 2) {}
    float* row(int i) { return values.data() + size_t(i) * (i - 1) / 2; }
    const float* row(int i) const { return values.data() + size_t(i) * (i - 1) / 2; }
    float at(int i, int j) const { return i == j ? 0.f : (i > j ? row(i)[j] : row(j)[i]); }
    // Row i of the full symmetric matrix.
    void fullRow(int i, float* out) const {
        std::copy(row(i), row(i) + i, out);
        out[i] = 0.f;
        for (int j = i + 1; j < n; ++j) out[j] = row(j)[i];
    }
};

size_t longestRow(const FloatMatrix& F) {
    size_t d = 0;
    for (const auto& row : F) d = std::max(d, row.size());
    return d;
}

// (sum over k of squared differences)^(exponent / 2) for every pair.
QUILLO_INLINE LowerTriangle distancesLoop(const FloatMatrix& F, float exponent) {
    const int n = static_cast<int>(F.size());
    const size_t d = longestRow(F);
    // Coordinates by column, so the inner loop runs over contiguous rows j.
    std::vector<float> columns(d * n, 0.f);
    for (int j = 0; j < n; ++j)
        for (size_t k = 0; k < F[j].size(); ++k) columns[k * n + j] = F[j][k];
    LowerTriangle D(n);
    for (int i = 1; i < n; ++i) {
        float* acc = D.row(i);
        for (size_t k = 0; k < d; ++k) {
            const float* col = columns.data() + k * n;
            const float fi = col[i];
            for (int j = 0; j < i; ++j) {
                const float diff = fi - col[j];
                acc[j] += diff * diff;
            }
        }
        if (exponent == 1.f)
            for (int j = 0; j < i; ++j) acc[j] = std::sqrt(acc[j]);
        else
            for (int j = 0; j < i; ++j) acc[j] = std::pow(acc[j], exponent / 2.f);
    }
    return D;
}

#if defined(QUILLO_X86)
__attribute__((target("avx"))) LowerTriangle distancesAvx(const FloatMatrix& F, float exponent) {
    return distancesLoop(F, exponent);
}
#endif

LowerTriangle distances(const FloatMatrix& F, float exponent) {
#if defined(QUILLO_X86)
    if (simdPath() >= SimdPath::Avx) return distancesAvx(F, exponent);
#endif
    return distancesLoop(F, exponent);
}

// Positions and gradient by axis, for the descent's inner loop.
struct Coordinates {
    std::vector<float> x, y;
    explicit Coordinates(int n = 0) : x(n, 0.f), y(n, 0.f) {}
};

// The loss of Y against the targets in the lower triangle of T, and its gradient into G.
QUILLO_INLINE double lossAndGradientLoop(const Coordinates& Y, const LowerTriangle& T, Coordinates& G,
                                         const LossTriple& w, LossTriple& parts) {
    const int n = static_cast<int>(Y.x.size());
    std::fill(G.x.begin(), G.x.end(), 0.f);
    std::fill(G.y.begin(), G.y.end(), 0.f);
    const float w0 = static_cast<float>(w.stress), w2 = static_cast<float>(w.repulsion);
    const float fourW0 = 4.f * w0, twoW2 = 2.f * w2;
    double stress = 0.0, repulsion = 0.0;
    const float* yx = Y.x.data();
    const float* yy = Y.y.data();
    float* gx = G.x.data();
    float* gy = G.y.data();
    for (int i = 1; i < n; ++i) {
        const float* t = T.row(i);
        const float xi = yx[i], yi = yy[i];
        v8f gix = splat(0.f), giy = splat(0.f), r2Sum = splat(0.f), invSum = splat(0.f);
        int j = 0;
        for (; j + kLanes <= i; j += kLanes) {
            const v8f dx = xi - load8(yx + j), dy = yi - load8(yy + j);
            const v8f e = dx * dx + dy * dy;
            const v8f tj = load8(t + j);
            const v8f onePlusE = 1.f + e;
            const v8f r = (e - tj) / ((1.f + tj) * onePlusE);
            const v8f eps = e + 1e-6f;
            const v8f invEps = 1.f / eps;
            const v8f c = fourW0 * r / (onePlusE * onePlusE) - twoW2 * invEps * invEps;
            const v8f fx = c * dx, fy = c * dy;
            gix += fx, giy += fy;
            store8(gx + j, load8(gx + j) - fx);
            store8(gy + j, load8(gy + j) - fy);
            r2Sum += r * r;
            invSum += invEps;
        }
        double rowStress = laneSum(r2Sum), rowRepulsion = laneSum(invSum);
        float sx = 0.f, sy = 0.f;
        for (; j < i; ++j) {
            const float dx = xi - yx[j], dy = yi - yy[j];
            const float e = dx * dx + dy * dy;
            const float onePlusE = 1.f + e;
            const float r = (e - t[j]) / ((1.f + t[j]) * onePlusE);
            const float invEps = 1.f / (e + 1e-6f);
            const float c = fourW0 * r / (onePlusE * onePlusE) - twoW2 * invEps * invEps;
            sx += c * dx, sy += c * dy;
            gx[j] -= c * dx, gy[j] -= c * dy;
            rowStress += r * r;
            rowRepulsion += invEps;
        }
        gx[i] += static_cast<float>(laneSum(gix)) + sx;
        gy[i] += static_cast<float>(laneSum(giy)) + sy;
        stress += rowStress;
        repulsion += rowRepulsion;
    }
    stress *= w.stress;
    repulsion *= w.repulsion;
    double centring = 0.0;
    if (w.centring > 0.0) {
        const float twoW1 = static_cast<float>(2.0 * w.centring);
        double squares = 0.0;
        for (int i = 0; i < n; ++i) {
            gx[i] += twoW1 * yx[i];
            gy[i] += twoW1 * yy[i];
            squares += double(yx[i]) * yx[i] + double(yy[i]) * yy[i];
        }
        centring = w.centring * squares;
    }
    parts = {stress, centring, repulsion};
    return stress + centring + repulsion;
}

#if defined(QUILLO_X86)
__attribute__((target("avx"))) double lossAndGradientAvx(const Coordinates& Y, const LowerTriangle& T,
                                                         Coordinates& G, const LossTriple& w,
                                                         LossTriple& parts) {
    return lossAndGradientLoop(Y, T, G, w, parts);
}
#endif

double lossAndGradient(const Coordinates& Y, const LowerTriangle& T, Coordinates& G, const LossTriple& w,
                       LossTriple& parts) {
#if defined(QUILLO_X86)
    if (simdPath() >= SimdPath::Avx) return lossAndGradientAvx(Y, T, G, w, parts);
#endif
    return lossAndGradientLoop(Y, T, G, w, parts);
}

} // namespace

float relativeChange(float a, float b) {
    const float sum = std::fabs(a) + std::fabs(b);
    return sum > 0.f ? std::fabs(a - b) / sum : 0.f;
}

float affinitySpread(const std::vector<float>& row, float beta) {
    return spreadOfRow(row.data(), static_cast<int>(row.size()), beta);
}

float calibratePrecision(const std::vector<float>& row, float target, float tolerance) {
    return calibrateRow(row.data(), static_cast<int>(row.size()), target, tolerance);
}

FloatMatrix pairwiseDistances(const FloatMatrix& F, float exponent) {
    const int n = static_cast<int>(F.size());
    const LowerTriangle packed = distances(F, exponent);
    FloatMatrix D(n, std::vector<float>(n));
    for (int i = 0; i < n; ++i) packed.fullRow(i, D[i].data());
    return D;
}

std::vector<int> rankOrder(const std::vector<float>& values) {
    std::vector<int> order(values.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return values[a] < values[b]; });
    return order;
}

double layoutLoss(const FloatMatrix& Y, const FloatMatrix& T, FloatMatrix& G, const LossTriple& w,
                  LossTriple* parts) {
    const int n = static_cast<int>(Y.size());
    Coordinates y(n), g(n);
    for (int i = 0; i < n; ++i) y.x[i] = Y[i][0], y.y[i] = Y[i][1];
    LowerTriangle packed(n);
    for (int i = 1; i < n; ++i) std::copy(T[i].begin(), T[i].begin() + i, packed.row(i));
    LossTriple p;
    const double loss = lossAndGradient(y, packed, g, w, p);
    G.assign(n, std::vector<float>(2, 0.f));
    for (int i = 0; i < n; ++i) G[i][0] = g.x[i], G[i][1] = g.y[i];
    if (parts) *parts = p;
    return loss;
}

FloatMatrix computeMapLayout(const FloatMatrix& F, int maxIterations, float timeBudgetSeconds,
                             MapLayoutStats* stats) {
    const double t0 = nowSeconds();
    const int n = static_cast<int>(F.size());
    FloatMatrix result;
    if (stats) *stats = MapLayoutStats();
    if (n == 0 || maxIterations <= 0) return result;
    const size_t d = longestRow(F);

    // Distances, then the targets in their place.
    LowerTriangle T = distances(F, 1.f);
    const float perplexity = std::min(20.f, static_cast<float>(n) / 4.f);
    const float target = std::log(perplexity);
    std::vector<float> beta(n), row(n);
    for (int i = 0; i < n; ++i) {
        T.fullRow(i, row.data());
        beta[i] = calibrateRow(row.data(), n, target, 0.001f);
    }
    for (int i = 1; i < n; ++i) {
        float* t = T.row(i);
        for (int j = 0; j < i; ++j) t[j] = t[j] * (beta[i] + beta[j]) / 2.f;
    }

    // Start: two linear projections, each replaced by its rank order, then standardised.
    std::vector<float> projection[2] = {std::vector<float>(n), std::vector<float>(n)};
    for (int i = 0; i < n; ++i) {
        double p0 = 0.0, p1 = 0.0;
        for (size_t m = 0; m < F[i].size(); ++m) {
            const float slope = d > 1 ? 1.f - 2.f * static_cast<float>(m) / static_cast<float>(d - 1) : 1.f;
            p0 += F[i][m];
            p1 += F[i][m] * slope;
        }
        projection[0][i] = static_cast<float>(p0), projection[1][i] = static_cast<float>(p1);
    }
    Coordinates Y(n);
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<float>& coord = axis == 0 ? Y.x : Y.y;
        const std::vector<int> order = rankOrder(projection[axis]);
        for (int i = 0; i < n; ++i)
            coord[i] = static_cast<float>(order[i]) + static_cast<float>((13 * i + 17 * axis) % 101) / 200.f;
        double mean = 0.0, meanSquare = 0.0;
        for (float v : coord) mean += v, meanSquare += double(v) * v;
        mean /= n, meanSquare /= n;
        const double var = std::max(1e-30, meanSquare - mean * mean);
        const float scale =
            static_cast<float>(0.5 * std::sqrt(n / double(perplexity)) * std::sqrt(1.0 / var));
        for (float& v : coord) v = scale * (v - static_cast<float>(mean));
    }
    const double setupEnd = nowSeconds();

    Coordinates G(n), prevG(n), K(n);
    std::fill(K.x.begin(), K.x.end(), 1.f);
    std::fill(K.y.begin(), K.y.end(), 1.f);
    float step = 0.01f;
    LossTriple w{1.0, 0.001, 1e-10};
    double bestLoss = 1e30;
    int bestIteration = -1;
    std::vector<float> lossHistory, bestHistory;
    lossHistory.reserve(maxIterations), bestHistory.reserve(maxIterations);
    int it = 0;
    for (; it < maxIterations; ++it) {
        LossTriple parts;
        const double loss = lossAndGradient(Y, T, G, w, parts);
        lossHistory.push_back(static_cast<float>(loss));
        if (bestLoss > loss) {
            bestLoss = loss, bestIteration = it;
            result.assign(n, std::vector<float>(2));
            for (int i = 0; i < n; ++i) result[i][0] = Y.x[i], result[i][1] = Y.y[i];
        }
        // Each part drifts toward its share of the loss; a zero loss (one preset) has no shares.
        if (loss > 0.0) {
            const double ramp = std::min(1.0, it / 80.0);
            const double late = 0.05 * ramp * ramp;
            const double shares[3] = {0.95 - late, 0.05, late};
            double* weights[3] = {&w.stress, &w.centring, &w.repulsion};
            const double partValues[3] = {parts.stress, parts.centring, parts.repulsion};
            for (int c = 0; c < 3; ++c) {
                const double share = partValues[c] / loss;
                const double factor = std::min(2.0, std::max(0.5, (shares[c] + 1e-10) / (share + 1e-10)));
                *weights[c] *= factor;
            }
        }
        bestHistory.push_back(static_cast<float>(bestLoss));
        if (it > 0) {
            const float improved = lossHistory[it] <= lossHistory[it - 1] ? 1.f : 0.f;
            step = std::max(1e-4f, step * (0.333f + improved));
        }
        auto update = [step](std::vector<float>& y, std::vector<float>& k, const std::vector<float>& g,
                             const std::vector<float>& prev) {
            for (size_t i = 0; i < y.size(); ++i) {
                k[i] = std::clamp(k[i] * (1.333f - relativeChange(prev[i], g[i])), 0.1f, 10.f);
                y[i] -= std::clamp(step * k[i] * g[i], -0.1f, 0.1f);
            }
        };
        update(Y.x, K.x, G.x, prevG.x);
        update(Y.y, K.y, G.y, prevG.y);
        prevG = G;
        if (nowSeconds() - t0 > timeBudgetSeconds) break;
        if (it > 50 && bestHistory[it] > 0.999f * bestHistory[it - 50]) break;
    }
    if (stats) {
        stats->setupSeconds = setupEnd - t0;
        stats->totalSeconds = nowSeconds() - t0;
        stats->iterations = std::min(it + 1, maxIterations);
        stats->bestIteration = bestIteration;
    }
    return result;
}

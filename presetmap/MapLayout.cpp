#include "MapLayout.h"

#include "CpuFeatures.h"
#include "FileUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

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
// Left unwritten when made: every row is written before it is read, and the pages are touched a
// row at a time, in the steps that write them.
struct LowerTriangle {
    int n = 0;
    std::unique_ptr<float[]> values;
    explicit LowerTriangle(int size)
        : n(size), values(std::make_unique_for_overwrite<float[]>(size_t(size) * (size - 1) / 2)) {}
    float* row(int i) { return values.get() + size_t(i) * (i - 1) / 2; }
    const float* row(int i) const { return values.get() + size_t(i) * (i - 1) / 2; }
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

// Coordinates by column (d columns of n), so the inner loops run over contiguous presets.
std::vector<float> byColumns(const FloatMatrix& F, const std::vector<int>& rows, size_t d) {
    const size_t n = rows.size();
    std::vector<float> columns(d * n, 0.f);
    for (size_t j = 0; j < n; ++j) {
        const std::vector<float>& f = F[rows[j]];
        for (size_t k = 0; k < f.size(); ++k) columns[k * n + j] = f[k];
    }
    return columns;
}

// out[j] = (sum over k of (point[k] - column k's j-th value)^2)^(exponent / 2) for j < count; each
// sum in the order of k.
QUILLO_INLINE void distancesToLoop(const float* point, const float* columns, size_t stride, size_t d,
                                   int count, float exponent, float* out) {
    std::fill(out, out + count, 0.f);
    for (size_t k = 0; k < d; ++k) {
        const float* col = columns + k * stride;
        const float fi = point[k];
        for (int j = 0; j < count; ++j) {
            const float diff = fi - col[j];
            out[j] += diff * diff;
        }
    }
    if (exponent == 1.f)
        for (int j = 0; j < count; ++j) out[j] = std::sqrt(out[j]);
    else
        for (int j = 0; j < count; ++j) out[j] = std::pow(out[j], exponent / 2.f);
}

#if defined(QUILLO_X86)
__attribute__((target("avx"))) void distancesToAvx(const float* point, const float* columns, size_t stride,
                                                   size_t d, int count, float exponent, float* out) {
    distancesToLoop(point, columns, stride, d, count, exponent, out);
}
#endif

void distancesTo(const float* point, const float* columns, size_t stride, size_t d, int count, float exponent,
                 float* out) {
#if defined(QUILLO_X86)
    if (simdPath() >= SimdPath::Avx) return distancesToAvx(point, columns, stride, d, count, exponent, out);
#endif
    distancesToLoop(point, columns, stride, d, count, exponent, out);
}

// Row i of the lower triangle: the distances of preset i to presets 0..i-1.
void distanceRow(const std::vector<float>& columns, int n, size_t d, float exponent, int i, LowerTriangle& D,
                 std::vector<float>& point) {
    point.resize(d);
    for (size_t k = 0; k < d; ++k) point[k] = columns[k * n + i];
    distancesTo(point.data(), columns.data(), size_t(n), d, i, exponent, D.row(i));
}

LowerTriangle distances(const FloatMatrix& F, float exponent) {
    const int n = static_cast<int>(F.size());
    const size_t d = longestRow(F);
    std::vector<int> rows(n);
    for (int i = 0; i < n; ++i) rows[i] = i;
    const std::vector<float> columns = byColumns(F, rows, d);
    LowerTriangle D(n);
    std::vector<float> point;
    for (int i = 1; i < n; ++i) distanceRow(columns, n, d, exponent, i, D, point);
    return D;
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

struct MapLayoutRun::State {
    enum Phase { Distances, Calibration, Descent, Placement, Finished };

    FloatMatrix F;
    std::vector<int> exact; // the presets laid out whole: all, or evenly spread ones
    int maxIterations;
    float budget;
    std::function<double()> clock;
    double used = 0.0;      // budget clock time spent in earlier steps
    double stepStart = 0.0; // budget clock at this step's start
    Phase phase = Distances;
    MapLayoutStats stats;

    int n = 0;    // presets laid out whole
    size_t d = 0; // dimension
    float perplexity = 0.f;
    std::vector<float> columns, point, beta, row;
    LowerTriangle T{0};
    int next = 1; // next row or preset of the phase

    Coordinates Y, G, prevG, K;
    float stepSize = 0.01f;
    LossTriple w{1.0, 0.001, 1e-10};
    double bestLoss = 1e30;
    std::vector<float> lossHistory, bestHistory;
    int it = 0;
    FloatMatrix best, result;
    double spacing = 0.0;        // the usual distance between neighbours of the layout
    std::vector<int> satellites; // per preset laid out whole: the presets placed beside it so far

    double elapsed() const { return used + (clock() - stepStart); }
    void startDescent();
    // One iteration; false when the descent ends.
    bool iterate();
    void startPlacement();
    void place(int i);
    void finish();
};

MapLayoutRun::MapLayoutRun(FloatMatrix features, int maxIterations, float timeBudgetSeconds,
                           std::function<double()> budgetClock)
    : s(std::make_unique<State>()) {
    State& st = *s;
    st.F = std::move(features);
    st.maxIterations = maxIterations;
    st.budget = timeBudgetSeconds;
    st.clock = budgetClock ? std::move(budgetClock) : [] { return nowSeconds(); };
    const int total = static_cast<int>(st.F.size());
    if (total == 0 || maxIterations <= 0) {
        st.phase = State::Finished;
        return;
    }
    st.n = std::min(total, kMapLayoutExactLimit);
    st.exact.resize(st.n);
    for (int k = 0; k < st.n; ++k) st.exact[k] = static_cast<int>(int64_t(k) * total / st.n);
    st.d = longestRow(st.F);
    st.columns = byColumns(st.F, st.exact, st.d);
    st.T = LowerTriangle(st.n);
    st.perplexity = std::min(20.f, static_cast<float>(st.n) / 4.f);
    st.beta.resize(st.n);
    st.row.resize(st.n);
}

MapLayoutRun::~MapLayoutRun() = default;

bool MapLayoutRun::done() const {
    return s->phase == State::Finished;
}

const FloatMatrix& MapLayoutRun::result() const {
    return s->result;
}

FloatMatrix MapLayoutRun::takeFeatures() {
    return std::move(s->F);
}

const MapLayoutStats& MapLayoutRun::stats() const {
    return s->stats;
}

namespace {

// Work units of the layout's pieces (about a microsecond each): a distance between two presets over
// this many dimensions, an affinity row's calibration over this many presets, a pair of the
// descent's loss.
constexpr int64_t kDistanceTermsPerUnit = 5000;
constexpr int64_t kCalibrationTermsPerUnit = 100;
constexpr int64_t kLossPairsPerUnit = 1300;
// What a piece of rows or placements does at most.
constexpr int64_t kPieceUnits = 500;

} // namespace

bool MapLayoutRun::step(WorkBudget& budget) {
    State& st = *s;
    st.stepStart = st.clock();
    const int n = st.n;
    const int64_t d = static_cast<int64_t>(st.d);
    // One iteration of the descent: every pair's loss.
    const int64_t iterationUnits = 1 + int64_t(n) * n / 2 / kLossPairsPerUnit;
    // Rows or placements each costing rowUnits, up to a piece's worth (at least one), from next.
    auto piece = [&budget](int& next, int end, int64_t rowUnits, auto&& work) {
        int64_t units = 0;
        for (; next < end && units < kPieceUnits; ++next) {
            work(next);
            units += rowUnits;
        }
        budget.spend(units);
    };
    while (st.phase != State::Finished && !budget.spent()) {
        switch (st.phase) {
        case State::Distances:
            piece(st.next, n, 1 + int64_t(st.next) * d / kDistanceTermsPerUnit,
                  [&](int i) { distanceRow(st.columns, n, st.d, 1.f, i, st.T, st.point); });
            if (st.next >= n) st.phase = State::Calibration, st.next = 0;
            break;
        case State::Calibration: {
            const float target = std::log(st.perplexity);
            piece(st.next, n, 1 + n / kCalibrationTermsPerUnit, [&](int i) {
                st.T.fullRow(i, st.row.data());
                st.beta[i] = calibrateRow(st.row.data(), n, target, 0.001f);
            });
            if (st.next >= n) {
                st.startDescent();
                budget.spend(iterationUnits);
            }
            break;
        }
        case State::Descent:
            if (!st.iterate()) st.startPlacement();
            budget.spend(iterationUnits);
            break;
        case State::Placement:
            piece(st.next, int(st.F.size()), 1 + int64_t(n) * d / kDistanceTermsPerUnit,
                  [&](int i) { st.place(i); });
            if (st.next >= int(st.F.size())) st.finish();
            break;
        case State::Finished:
            break;
        }
    }
    st.used = st.elapsed();
    return st.phase == State::Finished;
}

void MapLayoutRun::State::startDescent() {
    // Targets in the distances' place.
    for (int i = 1; i < n; ++i) {
        float* t = T.row(i);
        for (int j = 0; j < i; ++j) t[j] = t[j] * (beta[i] + beta[j]) / 2.f;
    }
    std::vector<float>().swap(columns);

    // Start: two linear projections, each replaced by its rank order, then standardised.
    std::vector<float> projection[2] = {std::vector<float>(n), std::vector<float>(n)};
    for (int i = 0; i < n; ++i) {
        const std::vector<float>& f = F[exact[i]];
        double p0 = 0.0, p1 = 0.0;
        for (size_t m = 0; m < f.size(); ++m) {
            const float slope = d > 1 ? 1.f - 2.f * static_cast<float>(m) / static_cast<float>(d - 1) : 1.f;
            p0 += f[m];
            p1 += f[m] * slope;
        }
        projection[0][i] = static_cast<float>(p0), projection[1][i] = static_cast<float>(p1);
    }
    Y = Coordinates(n);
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
    stats.setupSeconds = elapsed();
    G = Coordinates(n), prevG = Coordinates(n), K = Coordinates(n);
    std::fill(K.x.begin(), K.x.end(), 1.f);
    std::fill(K.y.begin(), K.y.end(), 1.f);
    lossHistory.reserve(maxIterations), bestHistory.reserve(maxIterations);
    phase = Descent;
}

bool MapLayoutRun::State::iterate() {
    LossTriple parts;
    const double loss = lossAndGradient(Y, T, G, w, parts);
    lossHistory.push_back(static_cast<float>(loss));
    if (bestLoss > loss) {
        bestLoss = loss, stats.bestIteration = it;
        best.assign(n, std::vector<float>(2));
        for (int i = 0; i < n; ++i) best[i][0] = Y.x[i], best[i][1] = Y.y[i];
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
        stepSize = std::max(1e-4f, stepSize * (0.333f + improved));
    }
    auto update = [step = stepSize](std::vector<float>& y, std::vector<float>& k, const std::vector<float>& g,
                                    const std::vector<float>& prev) {
        for (size_t i = 0; i < y.size(); ++i) {
            k[i] = std::clamp(k[i] * (1.333f - relativeChange(prev[i], g[i])), 0.1f, 10.f);
            y[i] -= std::clamp(step * k[i] * g[i], -0.1f, 0.1f);
        }
    };
    update(Y.x, K.x, G.x, prevG.x);
    update(Y.y, K.y, G.y, prevG.y);
    prevG = G;
    const int done = it++;
    stats.iterations = std::min(it, maxIterations);
    if (elapsed() > budget) return false;
    if (done > 50 && bestHistory[done] > 0.999f * bestHistory[done - 50]) return false;
    return it < maxIterations;
}

void MapLayoutRun::State::startPlacement() {
    phase = Placement;
    next = 0;
    T = LowerTriangle(0);
    // A loss that is not a number never gives a best layout: nothing to place around.
    if (best.empty()) return finish();
    result.assign(F.size(), std::vector<float>(2, 0.f));
    if (F.size() == size_t(n)) return;
    columns = byColumns(F, exact, d);
    satellites.assign(n, 0);
    float lo[2] = {best[0][0], best[0][1]}, hi[2] = {lo[0], lo[1]};
    for (const std::vector<float>& p : best)
        for (int a = 0; a < 2; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
    spacing = std::max(hi[0] - lo[0], hi[1] - lo[1]) / std::sqrt(double(n));
}

// A preset laid out whole keeps its place; any other goes beside the nearest such preset, on a
// small sunflower spiral around it (the presets beside one in the order of the list), so that
// presets near each other in sound stay near on the map and no two share a place.
void MapLayoutRun::State::place(int i) {
    const int total = static_cast<int>(F.size());
    if (total == n) {
        result[i] = best[i];
        return;
    }
    const int k = static_cast<int>((int64_t(i) * n + total - 1) / total); // the first exact at or after i
    if (k < n && exact[k] == i) {
        result[i] = best[k];
        return;
    }
    point.assign(d, 0.f);
    std::copy(F[i].begin(), F[i].end(), point.begin());
    row.resize(n);
    distancesTo(point.data(), columns.data(), size_t(n), d, n, 1.f, row.data());
    const int nearest = static_cast<int>(std::min_element(row.begin(), row.end()) - row.begin());
    const int beside = ++satellites[nearest];
    const double radius = 0.1 * spacing * std::sqrt(double(beside));
    const double angle = beside * 2.399963229728653;
    result[i] = {static_cast<float>(best[nearest][0] + radius * std::cos(angle)),
                 static_cast<float>(best[nearest][1] + radius * std::sin(angle))};
}

void MapLayoutRun::State::finish() {
    std::vector<float>().swap(columns);
    stats.totalSeconds = elapsed();
    phase = Finished;
}

FloatMatrix computeMapLayout(const FloatMatrix& F, int maxIterations, float timeBudgetSeconds,
                             MapLayoutStats* stats) {
    MapLayoutRun run(F, maxIterations, timeBudgetSeconds, nullptr);
    WorkBudget whole = WorkBudget::unlimited();
    run.step(whole);
    if (stats) *stats = run.stats();
    return run.result();
}

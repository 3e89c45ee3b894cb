#pragma once
// Places presets in the plane so that presets with close parameter vectors end up close: a stress
// layout on locally rescaled distances, found by a gradient descent from a computed (not random)
// start. The same input gives the same layout whenever the iteration count or the convergence rule,
// not the time budget, ends the descent.
#include "WorkBudget.h"

#include <functional>
#include <memory>
#include <vector>

using FloatMatrix = std::vector<std::vector<float>>;

// Loss weights, or the three parts of a loss.
struct LossTriple {
    double stress = 1.0;
    double centring = 0.0;
    double repulsion = 0.0;
};

// What one layout run did, for measurements.
struct MapLayoutStats {
    double setupSeconds = 0.0; // distances, precisions and targets
    double totalSeconds = 0.0;
    int iterations = 0;
    int bestIteration = -1;
};

// Presets up to this count are laid out whole. Of a larger list, this many (spread evenly over it)
// are laid out whole and every other preset is placed beside the nearest of them: the whole
// layout would keep n x n / 2 targets and take seconds per descent step.
constexpr int kMapLayoutExactLimit = 2000;

// The layout in steps, so that a large map can be built across the editor's frames. Each step
// works while its budget lasts, in pieces of about half a millisecond (a descent iteration of the
// largest layout takes a few). The descent's time budget counts only the time spent inside steps,
// on budgetClock (the steady clock when null): the editor's clock, so a driven clock gives the
// layout that the iteration limit or the convergence rule ends.
class MapLayoutRun {
public:
    MapLayoutRun(FloatMatrix features, int maxIterations, float timeBudgetSeconds,
                 std::function<double()> budgetClock);
    ~MapLayoutRun();
    MapLayoutRun(const MapLayoutRun&) = delete;
    MapLayoutRun& operator=(const MapLayoutRun&) = delete;

    // Works while the budget lasts or until the layout is done; true once it is.
    bool step(WorkBudget& budget);
    bool done() const;
    // As computeMapLayout's, once done.
    const FloatMatrix& result() const;
    // The features given, back to the caller once done.
    FloatMatrix takeFeatures();
    const MapLayoutStats& stats() const;

private:
    struct State;
    std::unique_ptr<State> s;
};

// n x 2 positions of the best iteration; empty when maxIterations <= 0 or F is empty. Rows shorter
// than the longest one read as 0 where they end.
FloatMatrix computeMapLayout(const FloatMatrix& F, int maxIterations, float timeBudgetSeconds,
                             MapLayoutStats* stats = nullptr);

// n x n: (sum over k of (F[i][k] - F[j][k])^2)^(exponent / 2).
FloatMatrix pairwiseDistances(const FloatMatrix& F, float exponent);
// The precision whose affinity spread meets target within tolerance (a bracketed secant search on
// ln precision).
float calibratePrecision(const std::vector<float>& row, float target, float tolerance);
// ln S + (sum a_k ln a_k) / S with a_k = 1 / (1 + beta d_k) and S their sum.
float affinitySpread(const std::vector<float>& row, float beta);
// Indices ordered by ascending value; equal values keep index order.
std::vector<int> rankOrder(const std::vector<float>& values);
// Bounded stress against T (pairs j < i), centring and repulsion, weighted by w; G receives the
// gradient at Y, parts (when given) the three weighted parts. Returns their sum.
double layoutLoss(const FloatMatrix& Y, const FloatMatrix& T, FloatMatrix& G, const LossTriple& w,
                  LossTriple* parts);
// |a - b| / (|a| + |b|), and 0 when both are 0.
float relativeChange(float a, float b);

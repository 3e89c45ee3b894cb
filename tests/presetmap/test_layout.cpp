#include "MapLayout.h"
#include "NodeCanvas.h"
#include "SimdPaths.h"
#include "SynthEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

FloatMatrix randomRows(int n, int d, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    FloatMatrix F(n, std::vector<float>(d));
    for (auto& row : F)
        for (float& v : row) v = u(rng);
    return F;
}

// n presets in three groups: each a random centre plus small noise, groups interleaved by index.
FloatMatrix threeClusters(int n, int d, unsigned seed, std::vector<int>& group) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::normal_distribution<float> noise(0.f, 0.03f);
    FloatMatrix centres(3, std::vector<float>(d));
    for (auto& c : centres)
        for (float& v : c) v = u(rng);
    FloatMatrix F(n, std::vector<float>(d));
    group.resize(n);
    for (int i = 0; i < n; ++i) {
        group[i] = i % 3;
        for (int k = 0; k < d; ++k) F[i][k] = std::clamp(centres[group[i]][k] + noise(rng), 0.f, 1.f);
    }
    return F;
}

double spreadReference(const std::vector<float>& row, double beta) {
    double S = 0.0, E = 0.0;
    for (float d : row) {
        const double a = 1.0 / (1.0 + beta * d);
        S += a;
        E += a * std::log(a);
    }
    return std::log(S) + E / S;
}

double lossReference(const FloatMatrix& Y, const FloatMatrix& T, FloatMatrix& G, const LossTriple& w,
                     LossTriple& parts) {
    const size_t n = Y.size();
    G.assign(n, std::vector<float>(2, 0.f));
    std::vector<double> gx(n, 0.0), gy(n, 0.0);
    parts = {0, 0, 0};
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < i; ++j) {
            const double dx = double(Y[i][0]) - Y[j][0], dy = double(Y[i][1]) - Y[j][1];
            const double e = dx * dx + dy * dy, t = T[i][j];
            const double r = (e - t) / ((1 + t) * (1 + e));
            const double c =
                4 * w.stress * r / ((1 + e) * (1 + e)) - 2 * w.repulsion / ((e + 1e-6) * (e + 1e-6));
            gx[i] += c * dx, gy[i] += c * dy, gx[j] -= c * dx, gy[j] -= c * dy;
            parts.stress += w.stress * r * r;
            parts.repulsion += w.repulsion / (e + 1e-6);
        }
    for (size_t i = 0; i < n; ++i) {
        gx[i] += 2 * w.centring * Y[i][0], gy[i] += 2 * w.centring * Y[i][1];
        parts.centring += w.centring * (double(Y[i][0]) * Y[i][0] + double(Y[i][1]) * Y[i][1]);
        G[i][0] = float(gx[i]), G[i][1] = float(gy[i]);
    }
    return parts.stress + parts.centring + parts.repulsion;
}

float mapDistance(const FloatMatrix& Y, int a, int b) {
    return std::hypot(Y[a][0] - Y[b][0], Y[a][1] - Y[b][1]);
}

// count random patches as the engine makes them, as normalised vectors.
FloatMatrix randomPatches(int count, int firstSeed) {
    SynthEngine engine;
    FloatMatrix F;
    for (int i = 0; i < count; ++i) {
        engine.randomizeParams(firstSeed + i, true);
        std::vector<float> v(kParamCount);
        for (int k = 0; k < kParamCount; ++k) v[k] = engine.param(k)->getNormalized();
        F.push_back(v);
    }
    return F;
}

bool allFinite(const FloatMatrix& Y) {
    for (const auto& p : Y)
        for (float v : p)
            if (!std::isfinite(v)) return false;
    return true;
}

} // namespace

TEST(Layout, DistancesAreEuclideanAndSymmetric) {
    const FloatMatrix F = randomRows(37, 88, 3);
    const FloatMatrix D = pairwiseDistances(F, 1.f);
    const FloatMatrix D2 = pairwiseDistances(F, 2.f);
    for (int i = 0; i < 37; ++i)
        for (int j = 0; j < 37; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 88; ++k) sum += (double(F[i][k]) - F[j][k]) * (double(F[i][k]) - F[j][k]);
            EXPECT_NEAR(D[i][j], std::sqrt(sum), 1e-5);
            EXPECT_NEAR(D2[i][j], sum, 1e-4);
            EXPECT_EQ(D[i][j], D[j][i]);
        }
}

TEST(Layout, AffinitySpreadAndCalibrationMeetTheFormula) {
    const FloatMatrix D = pairwiseDistances(randomRows(300, 88, 4), 1.f);
    for (float beta : {1e-6f, 0.01f, 0.5f, 3.f, 40.f, 1e5f})
        for (int i : {0, 17, 299})
            EXPECT_NEAR(affinitySpread(D[i], beta), spreadReference(D[i], beta), 2e-5) << beta;
    // At precision 0 every affinity is 1: the spread is ln n.
    EXPECT_NEAR(affinitySpread(D[5], 0.f), std::log(300.0), 1e-5);
    const float target = std::log(20.f);
    for (int i : {0, 100, 299}) {
        const float beta = calibratePrecision(D[i], target, 0.001f);
        EXPECT_NEAR(spreadReference(D[i], beta), target, 0.0011) << i;
    }
    // Two presets: ln 0.5 lies below every value the spread can take; the search gives up finite.
    const std::vector<float> two = {0.f, 1.2f};
    const float beta = calibratePrecision(two, std::log(0.5f), 0.001f);
    EXPECT_TRUE(std::isfinite(beta));
    EXPECT_GT(beta, 0.f);
}

TEST(Layout, RankOrderIsStable) {
    EXPECT_EQ(rankOrder({0.5f, 0.1f, 0.5f, 0.1f, 0.f}), (std::vector<int>{4, 1, 3, 0, 2}));
    EXPECT_TRUE(rankOrder({}).empty());
    EXPECT_FLOAT_EQ(relativeChange(1.f, 3.f), 0.5f);
    EXPECT_EQ(relativeChange(0.f, 0.f), 0.f);
}

TEST(Layout, LossAndGradientFollowTheFormula) {
    const int n = 45; // not a multiple of the vector width
    FloatMatrix Y = randomRows(n, 2, 5), T = pairwiseDistances(randomRows(n, 6, 6), 1.f);
    for (auto& p : Y) p[0] = 3.f * p[0] - 1.f, p[1] = 2.f * p[1];
    Y[7] = Y[3]; // a coincident pair exercises the repulsion
    const LossTriple w{0.8, 0.01, 1e-6};
    FloatMatrix G, Gref;
    LossTriple parts, ref;
    const double loss = layoutLoss(Y, T, G, w, &parts);
    const double expected = lossReference(Y, T, Gref, w, ref);
    EXPECT_NEAR(loss, expected, 1e-5 * expected);
    EXPECT_NEAR(parts.stress, ref.stress, 1e-5 * ref.stress);
    EXPECT_NEAR(parts.centring, ref.centring, 1e-6 * ref.centring);
    EXPECT_NEAR(parts.repulsion, ref.repulsion, 1e-5 * ref.repulsion);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR(G[i][k], Gref[i][k], 1e-4 * (1.0 + std::fabs(Gref[i][k]))) << i;
}

TEST(Layout, SmallFoldersAndEmptyRuns) {
    EXPECT_TRUE(computeMapLayout({}, 500, 0.25f).empty());
    EXPECT_TRUE(computeMapLayout(randomRows(5, 88, 1), 0, 0.25f).empty());
    const FloatMatrix one = computeMapLayout(randomRows(1, 88, 1), 500, 0.25f);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0][0], 0.f);
    EXPECT_EQ(one[0][1], 0.f);
    const FloatMatrix two = computeMapLayout(randomRows(2, 88, 2), 500, 0.25f);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_TRUE(allFinite(two));
    EXPECT_GT(mapDistance(two, 0, 1), 0.f);
    // Identical presets: zero targets, held apart only by the repulsion.
    FloatMatrix same(4, std::vector<float>(88, 0.3f));
    const FloatMatrix Y = computeMapLayout(same, 500, 10.f);
    ASSERT_EQ(Y.size(), 4u);
    EXPECT_TRUE(allFinite(Y));
}

TEST(Layout, ShortRowsReadAsZeroWhereTheyEnd) {
    FloatMatrix F = randomRows(6, 88, 8);
    F[0].clear(); // a preset that could not be read, in first place
    F[3].resize(10);
    MapLayoutStats stats;
    const FloatMatrix Y = computeMapLayout(F, 500, 10.f, &stats);
    ASSERT_EQ(Y.size(), 6u);
    EXPECT_TRUE(allFinite(Y));
    FloatMatrix padded = F;
    for (auto& row : padded) row.resize(88, 0.f);
    EXPECT_EQ(computeMapLayout(padded, 500, 10.f), Y);
}

TEST(Layout, SameInputGivesTheSameLayoutWhenTheDescentEndsByItself) {
    const FloatMatrix F = randomRows(100, 88, 9);
    MapLayoutStats a, b;
    const FloatMatrix Y1 = computeMapLayout(F, 500, 30.f, &a);
    const FloatMatrix Y2 = computeMapLayout(F, 500, 30.f, &b);
    EXPECT_EQ(Y1, Y2);
    EXPECT_EQ(a.iterations, b.iterations);
    EXPECT_LT(a.iterations, 500) << "the 0.1 % rule ends the descent";
    EXPECT_GT(a.iterations, 51);
    EXPECT_LE(a.bestIteration, a.iterations - 1);
    // A budget that runs out at once still leaves the first iteration's positions.
    MapLayoutStats quick;
    const FloatMatrix Y3 = computeMapLayout(F, 500, 0.f, &quick);
    EXPECT_EQ(quick.iterations, 1);
    EXPECT_EQ(Y3.size(), 100u);
}

TEST(Layout, ClustersOfSimilarPresetsStaySeparated) {
    for (unsigned seed : {1u, 2u, 3u}) {
        std::vector<int> group;
        const FloatMatrix F = threeClusters(90, 88, seed, group);
        const FloatMatrix Y = computeMapLayout(F, 500, 30.f);
        ASSERT_EQ(Y.size(), 90u);
        // Every preset's nearest neighbour on the map is from its own group, and the closest pair
        // of different groups is farther apart than the average pair within a group.
        double within = 0.0;
        int pairs = 0;
        float across = 1e30f;
        for (int i = 0; i < 90; ++i) {
            int nearest = -1;
            float best = 1e30f;
            for (int j = 0; j < 90; ++j) {
                if (j == i) continue;
                const float d = mapDistance(Y, i, j);
                if (d < best) best = d, nearest = j;
                if (group[i] == group[j] && j < i) within += d, ++pairs;
                if (group[i] != group[j]) across = std::min(across, d);
            }
            EXPECT_EQ(group[nearest], group[i]) << "seed " << seed << " preset " << i;
        }
        EXPECT_GT(across, within / pairs) << "seed " << seed;
    }
}

// Each instruction-set path builds the same loops with the same lanes and order of operations, so
// the layout (and where the descent stops) is the same on every path, bit for bit.
TEST(Layout, EveryInstructionSetPathGivesThePlainPathsLayout) {
    std::vector<int> group;
    const struct {
        const char* name;
        FloatMatrix presets;
    } cases[] = {
        {"one preset", randomPatches(1, 1)},
        {"fewer presets than vector lanes", randomPatches(7, 20)},
        {"a folder of random patches", randomPatches(150, 100)},
        {"three clusters", threeClusters(90, 88, 4, group)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MapLayoutStats plainStats;
        FloatMatrix plain;
        {
            ScopedSimdPath scope(SimdPath::Plain);
            ASSERT_EQ(scope.path(), SimdPath::Plain);
            plain = computeMapLayout(c.presets, 500, 60.f, &plainStats);
        }
        ASSERT_EQ(plain.size(), c.presets.size());
        ASSERT_TRUE(allFinite(plain));
        forEachSimdPath([&](SimdPath path) {
            ASSERT_EQ(simdPath(), path);
            MapLayoutStats stats;
            EXPECT_EQ(computeMapLayout(c.presets, 500, 60.f, &stats), plain);
            EXPECT_EQ(stats.iterations, plainStats.iterations);
            EXPECT_EQ(stats.bestIteration, plainStats.bestIteration);
        });
    }
}

// Beyond the whole layout's limit (its n x n / 2 targets would outgrow memory), the presets spread
// evenly over the list are laid out whole and every other one goes beside the nearest of them:
// almost every preset's nearest neighbour on the map is of its own group (as in the whole layout of
// 2,000, where a few of three large groups touch), and no two presets share a place, identical ones
// included, so that every node reaches the triangulation.
TEST(Layout, BeyondTheWholeLayoutsLimitEachPresetGoesAmongItsNearestInAPlaceOfItsOwn) {
    const int n = kMapLayoutExactLimit + 600;
    std::vector<int> group;
    FloatMatrix F = threeClusters(n, 88, 7, group);
    for (int i = 99; i < n; i += 100) F[i] = F[i - 3]; // the same preset twice, in one group
    const FloatMatrix Y = computeMapLayout(F, 500, 600.f);
    ASSERT_EQ(Y.size(), size_t(n));
    ASSERT_TRUE(allFinite(Y));

    int strangers = 0;
    for (int i = 0; i < n; ++i) {
        int nearest = -1;
        float best = 1e30f;
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const float d = mapDistance(Y, i, j);
            ASSERT_GT(d, 0.f) << "presets " << i << " and " << j << " share a place";
            if (d < best) best = d, nearest = j;
        }
        if (group[nearest] != group[i]) ++strangers;
    }
    EXPECT_LE(strangers, n / 100);

    const MapGeometry geometry = NodeCanvas::geometryOf(n, Y);
    std::vector<bool> triangulated(n + 4, false);
    for (int v : geometry.triangles) triangulated[v] = true;
    EXPECT_EQ(std::count(triangulated.begin(), triangulated.begin() + n, false), 0);
}

/*
 * Tests the triangulator against a reference sweep from TriangulatorOracle and against brute-force
 * geometric checks, and tests the barycentric helpers. The builders below make deterministic point
 * sets: seeded random points, lattices, collinear lines, duplicates, co-circular rings and "map"
 * sets framed by four far corners. pointSets gathers them for two tests. The first compares
 * indices exactly with the oracle and adds some larger sets. The second runs expectDelaunay, which
 * uses cross and hullArea for the empty-circle, area and overlap checks. Smaller tests pin
 * triangle counts, degenerate input, duplicate handling and output order.
 */
#include "Triangulator.h"
#include "TriangulatorOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// A named input case; the name labels every failure message.
struct PointSet {
    std::string name;
    std::vector<IVec2> points;
    // True when every point lies on one line, so the triangulation must give zero triangles
    // instead of being checked by expectDelaunay.
    bool collinear = false;
};

// Each coordinate is uniform in [lo, hi), and a fixed seed gives the same set on every run, so
// failures can be reproduced.
std::vector<IVec2> randomPoints(int n, unsigned seed, float lo = 0.f, float hi = 1.f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<IVec2> p(n);
    for (auto& v : p) v = IVec2(u(rng), u(rng));
    return p;
}

// Emits points row by row with y in the outer loop; lattice(2, 2, 1) gives (0,0), (1,0), (0,1),
// (1,1), four co-circular points.
std::vector<IVec2> lattice(int w, int h, float step) {
    std::vector<IVec2> p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.emplace_back(x * step, y * step);
    return p;
}

// The corners at -2 and 3 lie well outside every range these sets draw from, so they are the only
// hull vertices of a map set.
std::vector<IVec2> withMapCorners(std::vector<IVec2> p) {
    for (IVec2 c : {IVec2(-2, -2), IVec2(-2, 3), IVec2(3, -2), IVec2(3, 3)}) p.push_back(c);
    return p;
}

// Twice the signed area of o, a, b, in double to limit float cancellation; positive for a left
// turn, e.g. cross((0,0), (1,0), (0,1)) = 1.
double cross(IVec2 o, IVec2 a, IVec2 b) {
    return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
}

// Area of the convex hull by the monotone chain. Sorting x then y and dropping equal points lets
// duplicates and collinear inputs fall through to the area sum.
double hullArea(std::vector<IVec2> p) {
    std::sort(p.begin(), p.end(), [](IVec2 a, IVec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    p.erase(std::unique(p.begin(), p.end()), p.end());
    // Fewer than three distinct points enclose nothing.
    if (p.size() < 3) return 0.0;
    std::vector<IVec2> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // The upper chain walks back from the last point and may only pop down to t, which keeps the
    // lower chain intact.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    double area = 0.0;
    // The chain ends on its starting point, so the shoelace sum closes the polygon and any fixed
    // origin gives the same area; a unit square gives 1.
    for (size_t i = 0; i + 1 < k; ++i) area += cross(IVec2(), h[i], h[i + 1]);
    return std::fabs(area) / 2.0;
}

// Brute force: every triangle has area, no point lies strictly inside its circumcircle, and no two
// triangles overlap. With the map's far corners the triangles also tile the convex hull (without
// them the sweep's finite super triangle may leave slivers of the hull uncovered).
void expectDelaunay(const PointSet& set, const Triangulator& t, bool coversHull) {
    const auto& p = set.points;
    const int* idx = t.indices();
    double area = 0.0;
    double extent = 0.0;
    // The largest absolute coordinate scales the tolerances, so "random wide" (±500) and unit sets
    // are held to the same relative limits.
    for (IVec2 v : p) extent = std::max({extent, std::fabs(double(v.x)), std::fabs(double(v.y))});
    for (int k = 0; k < t.triangleCount(); ++k) {
        const IVec2 a = p[idx[3 * k]], b = p[idx[3 * k + 1]], c = p[idx[3 * k + 2]];
        const double twice = cross(a, b, c);
        // The limit scales with extent squared, so it means the same flatness at any size.
        ASSERT_GT(std::fabs(twice), 1e-9 * extent * extent) << set.name << ": flat triangle " << k;
        area += std::fabs(twice) / 2.0;
        const double ax = a.x, ay = a.y, bx = b.x, by = b.y, cx = c.x, cy = c.y;
        // The circumcentre (ux, uy) comes from the standard determinant formula; d is nonzero
        // because flat triangles were rejected above.
        const double d = 2.0 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
        const double ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) +
                           (cx * cx + cy * cy) * (ay - by)) /
                          d;
        const double uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) +
                           (cx * cx + cy * cy) * (bx - ax)) /
                          d;
        const double r2 = (ax - ux) * (ax - ux) + (ay - uy) * (ay - uy);
        for (size_t i = 0; i < p.size(); ++i) {
            const double d2 = (p[i].x - ux) * (p[i].x - ux) + (p[i].y - uy) * (p[i].y - uy);
            // The slack of 1e-4 of r2 lets points that lie exactly on the circle, as in lattices
            // and the 12-point ring, pass.
            ASSERT_GE(d2, r2 * (1.0 - 1e-4))
                << set.name << ": point " << i << " inside the circle of triangle " << k;
        }
    }
    if (coversHull) {
        // Only map sets must tile the hull exactly; for others the area may fall short but never
        // exceed it.
        EXPECT_NEAR(area, hullArea(p), 1e-4 * std::max(1.0, hullArea(p))) << set.name;
    }
    EXPECT_LE(area, hullArea(p) * (1.0 + 1e-4)) << set.name;
    // A fixed seed makes the 2000 probes repeatable; they cover the square of half-width extent
    // around the origin.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    for (int s = 0; s < 2000; ++s) {
        const IVec2 q(u(rng) * float(extent), u(rng) * float(extent));
        int inside = 0;
        for (int k = 0; k < t.triangleCount(); ++k)
            if (minBarycentric(q, p[idx[3 * k]], p[idx[3 * k + 1]], p[idx[3 * k + 2]]) > 1e-4f) ++inside;
        ASSERT_LE(inside, 1) << set.name << ": triangles overlap at (" << q.x << ", " << q.y << ")";
    }
}

std::vector<PointSet> pointSets() {
    std::vector<PointSet> sets;
    // Sizes 3 and 4 test the smallest inputs; each size is drawn with three seeds.
    for (int n : {3, 4, 10, 100, 400})
        for (unsigned seed : {1u, 2u, 3u})
            sets.push_back({"random " + std::to_string(n), randomPoints(n, seed)});
    sets.push_back({"random wide", randomPoints(200, 9, -500.f, 500.f)});
    sets.push_back({"lattice 2x2", lattice(2, 2, 1.f)});
    sets.push_back({"lattice 5x5", lattice(5, 5, 0.25f)});
    sets.push_back({"lattice 10x10", lattice(10, 10, 1.f / 9.f)});
    sets.push_back({"lattice 3x9", lattice(3, 9, 0.5f)});
    sets.push_back({"horizontal line", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {5, 1}}, true});
    sets.push_back({"vertical line", {{2, 0}, {2, 1}, {2, 4}, {2, 3}}, true});
    sets.push_back({"diagonal", {{0, 0}, {1, 1}, {2, 2}, {4, 4}, {3, 3}}, true});
    auto dup = randomPoints(30, 4);
    // Adds copies of points 0, 3, ..., 27, each after its original.
    for (int i = 0; i < 10; ++i) dup.push_back(dup[3 * i]);
    sets.push_back({"duplicates", dup});
    std::vector<IVec2> circle;
    // Twelve points every 30 degrees on a circle of radius 0.4 about (0.5, 0.5), all co-circular.
    for (int i = 0; i < 12; ++i)
        circle.emplace_back(0.5f + 0.4f * std::cos(i * 3.14159265f / 6.f),
                            0.5f + 0.4f * std::sin(i * 3.14159265f / 6.f));
    sets.push_back({"co-circular", circle});
    circle.emplace_back(0.5f, 0.5f);
    sets.push_back({"co-circular with centre", circle});
    // Several points share a y, and rows share x values, which tests ties in the vertex order.
    sets.push_back({"shared rows", {{0, 0}, {1, 0}, {2, 0}, {0.5f, 1}, {1.5f, 1}, {1, 2}, {3, 2}}});
    for (int n : {1, 2, 50, 300})
        sets.push_back({"map " + std::to_string(n), withMapCorners(randomPoints(n, 7 + n, 0.05f, 0.95f))});
    sets.push_back(
        {"map on a line", withMapCorners({{0.1f, 0.5f}, {0.3f, 0.5f}, {0.5f, 0.5f}, {0.9f, 0.5f}})});
    sets.push_back({"map lattice", withMapCorners(lattice(8, 8, 1.f / 7.f))});
    return sets;
}

} // namespace

// Locating a new point through buckets instead of testing every open triangle changes nothing: the
// same triangles, each with its vertices in the same order, in the same order as the sweep that tests
// every open triangle gives them. Random, lattice, collinear and duplicate sets, the map's shapes
// (identical presets, rank-order starts, clusters) and thousands of points.
TEST(Triangulator, GivesExactlyTheTrianglesOfTheSweepThatTestsEveryOpenTriangle) {
    std::vector<PointSet> sets = pointSets();
    for (int n : {1000, 3000})
        sets.push_back({"map " + std::to_string(n), withMapCorners(randomPoints(n, 40 + n, 0.04f, 0.96f))});
    sets.push_back({"lattice 40x40", lattice(40, 40, 1.f / 39.f)});
    sets.push_back({"map lattice 30x30", withMapCorners(lattice(30, 30, 1.f / 29.f))});
    // The second copy is appended in reverse order, so each duplicate arrives at a different
    // distance from its original.
    sets.push_back({"lattice with its points twice", [] {
                        auto p = lattice(12, 12, 0.1f);
                        auto q = p;
                        p.insert(p.end(), q.rbegin(), q.rend());
                        return p;
                    }()});
    sets.push_back({"long diagonal", [] {
                        std::vector<IVec2> p;
                        for (int i = 0; i < 300; ++i) p.emplace_back(i * 0.01f, i * 0.02f + 0.5f);
                        return p;
                    }()});
    sets.push_back({"map on a diagonal", [] {
                        std::vector<IVec2> p;
                        for (int i = 0; i < 200; ++i) p.emplace_back(0.1f + i * 0.004f, 0.1f + i * 0.004f);
                        return withMapCorners(p);
                    }()});
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> cell(0, 63);
    std::vector<IVec2> grid, clusters;
    // 2000 draws over 4096 places, so many points repeat exactly.
    for (int i = 0; i < 2000; ++i) grid.emplace_back(cell(rng) / 63.f, cell(rng) / 63.f);
    sets.push_back({"map of 2000 points on 64 x 64 places", withMapCorners(grid)});
    const auto centres = randomPoints(12, 12, 0.1f, 0.9f);
    const auto offsets = randomPoints(2400, 13, -0.01f, 0.01f);
    // Point i goes to centre i % 12, giving 200 points within ±0.01 of each of the 12 centres.
    for (size_t i = 0; i < offsets.size(); ++i) clusters.push_back(centres[i % centres.size()] + offsets[i]);
    sets.push_back({"map of tight clusters", withMapCorners(clusters)});
    // The descent's start for thousands of presets: rank orders with small fixed offsets.
    std::vector<IVec2> start;
    std::vector<int> order(2500);
    for (int i = 0; i < 2500; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (int i = 0; i < 2500; ++i)
        start.emplace_back((i + float((13 * i) % 101) / 200.f) / 2500.f,
                           (order[i] + float((13 * i + 17) % 101) / 200.f) / 2500.f);
    sets.push_back({"map of a rank-order start", withMapCorners(start)});

    for (const PointSet& set : sets) {
        const int n = static_cast<int>(set.points.size());
        const std::vector<int> expected = oracle::triangulate(set.points.data(), n);
        Triangulator t(set.points.size());
        const int count = t.triangulate(set.points.data(), n);
        // The counts must match first; that also makes the std::mismatch below read within
        // expected.
        ASSERT_EQ(3 * size_t(count), expected.size()) << set.name;
        const std::vector<int> got(t.indices(), t.indices() + 3 * count);
        const auto mismatch = std::mismatch(got.begin(), got.end(), expected.begin());
        EXPECT_TRUE(mismatch.first == got.end()) << set.name << ": first difference at triangle "
                                                 << (mismatch.first - got.begin()) / 3 << " of " << count;
    }
}

TEST(Triangulator, MatchesTheEmptyCircumcircleRuleOnEveryPointSet) {
    for (const PointSet& set : pointSets()) {
        Triangulator t(set.points.size());
        const int count = t.triangulate(set.points.data(), static_cast<int>(set.points.size()));
        // The returned count must agree with triangleCount.
        EXPECT_EQ(count, t.triangleCount());
        if (set.collinear) {
            EXPECT_EQ(count, 0) << set.name;
            continue;
        }
        EXPECT_GT(count, 0) << set.name;
        // rfind with position 0 tests for the "map" prefix, so only map sets must cover their
        // hull.
        expectDelaunay(set, t, set.name.rfind("map", 0) == 0);
    }
}

// With exactly four hull corners and n interior points, Euler's formula gives 2(n + 4) - 4 - 2 =
// 2n + 2 triangles, e.g. 4 for n = 1.
TEST(Triangulator, MapNodesWithCornersAlwaysGiveTwoTrianglesPerNodePlusTwo) {
    for (int n : {1, 2, 3, 17, 100, 500}) {
        for (unsigned seed = 0; seed < 5; ++seed) {
            const auto pts = withMapCorners(randomPoints(n, 100 * n + seed, 0.05f, 0.95f));
            Triangulator t(pts.size());
            EXPECT_EQ(t.triangulate(pts.data(), static_cast<int>(pts.size())), 2 * n + 2) << n << " " << seed;
        }
    }
}

TEST(Triangulator, DegenerateInputsGiveNoTriangles) {
    // One Triangulator serves every call, so triangleCount checks that the last call's result
    // replaced the earlier ones.
    Triangulator t(8);
    const IVec2 one[1] = {{0.2f, 0.3f}};
    EXPECT_EQ(t.triangulate(one, 1), 0);
    const IVec2 twoDistinct[4] = {{0, 0}, {1, 1}, {0, 0}, {1, 1}};
    // Four entries but only two distinct points, which cannot form a triangle.
    EXPECT_EQ(t.triangulate(twoDistinct, 4), 0);
    EXPECT_EQ(t.triangulate(nullptr, 0), 0);
    EXPECT_EQ(t.triangleCount(), 0);
}

TEST(Triangulator, SquareGivesTwoTrianglesAndADuplicateIsLeftOut) {
    // Entry 4 repeats entry 1; the four distinct points are co-circular, so either diagonal gives
    // 2 triangles.
    const IVec2 pts[5] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {1, 0}};
    Triangulator t(5);
    ASSERT_EQ(t.triangulate(pts, 5), 2);
    const std::vector<int> idx(t.indices(), t.indices() + 6);
    EXPECT_EQ(std::count(idx.begin(), idx.end(), 4), 0) << "the later copy of a point is dropped";
    EXPECT_GE(std::count(idx.begin(), idx.end(), 1), 1) << "the earlier index stays";
}

TEST(Triangulator, OutputIsOrderedByCircumcentreAndEachTriangleByInsertion) {
    const auto pts = randomPoints(60, 11);
    Triangulator t(pts.size());
    const int count = t.triangulate(pts.data(), static_cast<int>(pts.size()));
    // The same x-then-y order the sweep uses.
    auto less = [&](int a, int b) {
        return pts[a].x < pts[b].x || (pts[a].x == pts[b].x && pts[a].y < pts[b].y);
    };
    double lastCx = -1e30;
    for (int k = 0; k < count; ++k) {
        const int* i = t.indices() + 3 * k;
        EXPECT_TRUE(less(i[0], i[1])) << "first two in vertex order";
        // The third point made the triangle: it comes last in the sweep.
        EXPECT_TRUE(less(i[0], i[2]) && less(i[1], i[2])) << k;
        const IVec2 a = pts[i[0]], b = pts[i[1]], c = pts[i[2]];
        // The x of each circumcentre is derived as in expectDelaunay; consecutive triangles may
        // step back by at most 1e-4.
        const double d = 2.0 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
        const double cx = ((a.x * a.x + a.y * a.y) * (b.y - c.y) + (b.x * b.x + b.y * b.y) * (c.y - a.y) +
                           (c.x * c.x + c.y * c.y) * (a.y - b.y)) /
                          d;
        EXPECT_GE(cx, lastCx - 1e-4);
        lastCx = cx;
    }
}

TEST(Barycentric, VerticesCentroidAndOutsidePoints) {
    // A right triangle with legs 4 and 2, where the weights are easy to compute by hand.
    const IVec2 a(0, 0), b(4, 0), c(0, 2);
    EXPECT_FLOAT_EQ(minBarycentric(a, a, b, c), 0.f);
    EXPECT_FLOAT_EQ(minBarycentric(b, a, b, c), 0.f);
    EXPECT_NEAR(minBarycentric(IVec2(4.f / 3.f, 2.f / 3.f), a, b, c), 1.f / 3.f, 1e-6);
    EXPECT_LT(minBarycentric(IVec2(5, 5), a, b, c), 0.f);
    EXPECT_NEAR(minBarycentric(IVec2(2, 0), a, b, c), 0.f, 1e-7) << "on an edge";

    float w[3];
    // For (1, 0.5), b's weight is 1/4 = 0.25, c's is 0.5/2 = 0.25 and a gets the remaining 0.5.
    barycentricWeights(a, b, c, IVec2(1, 0.5f), w);
    EXPECT_NEAR(w[0], 0.5f, 1e-6);
    EXPECT_NEAR(w[1], 0.25f, 1e-6);
    EXPECT_NEAR(w[2], 0.25f, 1e-6);
    barycentricWeights(a, b, c, IVec2(-1, -1), w);
    EXPECT_TRUE(w[1] == 0.f || w[2] == 0.f) << "a weight outside is clamped to 0";
    for (float x : w) EXPECT_GE(x, 0.f);
    // A flat triangle neither divides by zero nor yields NaN.
    EXPECT_TRUE(std::isfinite(minBarycentric(IVec2(1, 1), a, a, a)));
    // The third point lies on the line through a and b, so this triangle is flat too.
    barycentricWeights(a, b, IVec2(8, 0), IVec2(1, 0), w);
    for (float x : w) EXPECT_FALSE(std::isnan(x));

    // These cases expect a magnitude below 0.5, zero included, to be taken as 0.5 with its sign,
    // and larger values to be inverted as they are.
    EXPECT_FLOAT_EQ(safeReciprocalSigned(0.f, 0.5f), 2.f);
    EXPECT_FLOAT_EQ(safeReciprocalSigned(-0.25f, 0.5f), -2.f);
    EXPECT_FLOAT_EQ(safeReciprocalSigned(4.f, 0.5f), 0.25f);
    EXPECT_FLOAT_EQ(lengthSquared(IVec2(3, 4)), 25.f);
}

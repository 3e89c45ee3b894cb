#include "Triangulator.h"

#include "SteppedSort.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct Vertex {
    float x, y;
    int index;
};

bool vertexLess(const Vertex& a, const Vertex& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

// A vertex is equal to itself by identity; distinct vertices compare by position.
bool vertexRefLess(const Vertex* a, const Vertex* b) {
    return a != b && vertexLess(*a, *b);
}

struct Edge {
    const Vertex* first;
    const Vertex* second;
    Edge(const Vertex* a, const Vertex* b) : first(a), second(b) {
        if (vertexRefLess(b, a)) first = b, second = a;
    }
};

struct EdgeOrder {
    bool operator()(const Edge& a, const Edge& b) const {
        if (vertexRefLess(a.first, b.first)) return true;
        if (vertexRefLess(b.first, a.first)) return false;
        return vertexRefLess(a.second, b.second);
    }
};

struct Triangle {
    const Vertex* P;
    const Vertex* Q;
    const Vertex* R;
    float cx = 0.f, cy = 0.f, r = 0.f, r2 = 0.f;
    int made = -1;    // the sweep step that made it
    int serial = 0;   // order of making: the order of triangles with equal circumcentres
    int done = 0;     // the step at which the sweep has passed its circle (or the step count)
    bool open = true; // not yet taken into a cavity

    Triangle(const Vertex* p, const Vertex* q, const Vertex* rr, int step, int number)
        : P(p), Q(q), R(rr), made(step), serial(number) {
        setCircumcircle();
    }

    void setCircumcircle() {
        constexpr float eps = std::numeric_limits<float>::epsilon();
        float x1 = P->x, y1 = P->y, x2 = Q->x, y2 = Q->y;
        const float x3 = R->x, y3 = R->y;
        const float dy21 = y2 - y1, dy32 = y3 - y2;
        const bool flat21 = -eps < dy21 && dy21 < eps;
        const bool flat32 = -eps < dy32 && dy32 < eps;
        if (flat21 && flat32) {
            if (x2 > x1) {
                if (x3 > x2) x2 = x3;
            } else if (x1 > x3) {
                x1 = x3;
            }
            cx = (x1 + x2) / 2.f;
            cy = y1;
        } else if (flat21) {
            const float m2 = -(x3 - x2) / dy32;
            cx = (x1 + x2) / 2.f;
            cy = m2 * (cx - (x2 + x3) / 2.f) + (y2 + y3) / 2.f;
        } else if (flat32) {
            const float m1 = -(x2 - x1) / dy21;
            cx = (x2 + x3) / 2.f;
            cy = m1 * (cx - (x1 + x2) / 2.f) + (y1 + y2) / 2.f;
        } else {
            const float m1 = -(x2 - x1) / dy21;
            const float m2 = -(x3 - x2) / dy32;
            const float mx1 = (x1 + x2) / 2.f, my1 = (y1 + y2) / 2.f;
            const float mx2 = (x2 + x3) / 2.f, my2 = (y2 + y3) / 2.f;
            cx = (m1 * mx1 - m2 * mx2 + my2 - my1) / (m1 - m2);
            cy = m1 * (cx - mx1) + my1;
        }
        const float dx = x1 - cx, dy = y1 - cy;
        r2 = dx * dx + dy * dy;
        r = std::sqrt(r2);
        r2 *= 1.000001f; // a vertex on the circle counts as inside
    }
};

// Whether v lies in t's enlarged circumcircle: the cavity test.
bool inCircle(const Triangle& t, const Vertex& v) {
    const float ex = v.x - t.cx, ey = v.y - t.cy;
    return t.r2 >= ex * ex + ey * ey;
}

// Whether t's circle lies wholly left of x: no vertex from x on can fall in it. True from some x on
// and from then on, as the vertices come in ascending x.
bool passed(const Triangle& t, float x) {
    const float ex = x - t.cx;
    return ex > t.r && ex * ex > t.r2;
}

// The open triangles by the box around their enlarged circle, on a pyramid of square grids over the
// vertices' box: a triangle sits on the finest level whose cells are no smaller than its box, in the
// at most 2 x 2 cells that the box touches. A vertex then finds every circle that can hold it in one
// cell per level, instead of testing every open triangle.
class CircleBuckets {
public:
    CircleBuckets(float x0, float y0, float side, size_t count)
        : ox(x0), oy(y0), size(side > 0.f ? side : 1.f) {
        while (finest < 10 && (size_t(1) << (2 * finest)) < count / 2) ++finest;
        cells.resize(finest + 1);
        for (int l = 0; l <= finest; ++l) cells[l].resize(size_t(1) << (2 * l));
    }

    void add(int index, const Triangle& t) {
        // Padded past the rounding of the cavity test, so every vertex it can accept is inside.
        const double h = std::sqrt(double(t.r2)) * (1.0 + 1e-5) + 1e-30;
        if (!(std::isfinite(h) && std::isfinite(t.cx) && std::isfinite(t.cy))) {
            cells[0][0].push_back(index);
            return;
        }
        int level = finest;
        const double ratio = size / (2.0 * h);
        if (ratio < double(1 << finest))
            level = ratio < 1.0 ? 0 : std::min(finest, int(std::floor(std::log2(ratio))));
        const int x0 = cellOf(t.cx - h, ox, level), x1 = cellOf(t.cx + h, ox, level);
        const int y0 = cellOf(t.cy - h, oy, level), y1 = cellOf(t.cy + h, oy, level);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) cells[level][(size_t(y) << level) + x].push_back(index);
    }

    // The open triangles whose circle holds v; triangles closed or passed leave the cells visited.
    void collect(const Vertex& v, std::vector<Triangle>& triangles, std::vector<int>& out) {
        out.clear();
        for (int l = 0; l <= finest; ++l) {
            std::vector<int>& cell = cells[l][(size_t(cellOf(v.y, oy, l)) << l) + cellOf(v.x, ox, l)];
            for (size_t k = 0; k < cell.size();) {
                const Triangle& t = triangles[cell[k]];
                if (!t.open || passed(t, v.x)) {
                    cell[k] = cell.back();
                    cell.pop_back();
                    continue;
                }
                if (inCircle(t, v)) out.push_back(cell[k]);
                ++k;
            }
        }
    }

private:
    // Monotone in x, so a box's cells bracket the cell of every point inside it.
    int cellOf(double x, double origin, int level) const {
        const double c = std::floor((x - origin) / size * double(1 << level));
        return int(std::clamp(c, 0.0, double((1 << level) - 1)));
    }

    double ox, oy, size;
    int finest = 0;
    std::vector<std::vector<std::vector<int>>> cells;
};

// Order of the output: circumcentre x, then y, then the step at which the sweep passed the circle,
// then the order of making; a centre that is not a number goes last.
float orderKey(float v) {
    return std::isnan(v) ? std::numeric_limits<float>::infinity() : v;
}

bool outputLess(const Triangle* a, const Triangle* b) {
    const float ax = orderKey(a->cx), bx = orderKey(b->cx), ay = orderKey(a->cy), by = orderKey(b->cy);
    if (ax != bx) return ax < bx;
    if (ay != by) return ay < by;
    if (a->done != b->done) return a->done < b->done;
    return a->serial < b->serial;
}

} // namespace

// The sweep's state between steps. Triangles point at vertices (and at the super triangle's, kept
// here); the buckets and the output refer to triangles by place, which the reserve keeps.
struct Triangulator::Run {
    enum Phase { Sorting, Sweeping, Closing, Ordering, Emitting, Finished };

    std::vector<Vertex> vertices;
    SteppedSort<Vertex, bool (*)(const Vertex&, const Vertex&)> vertexSort{vertices, vertexLess};
    Vertex super[3] = {};
    std::vector<Triangle> triangles;
    std::unique_ptr<CircleBuckets> buckets;
    std::vector<Edge> edges, boundary;
    std::vector<int> cavity;
    std::vector<const Triangle*> output;
    SteppedSort<const Triangle*, bool (*)(const Triangle*, const Triangle*)> outputSort{output, outputLess};
    Phase phase = Sorting;
    int next = 0; // the next vertex, triangle or output entry of the phase
    int steps = 0;

    bool isSuper(const Vertex* v) const { return v >= super && v < super + 3; }
    bool hasSuper(const Triangle& t) const { return isSuper(t.P) || isSuper(t.Q) || isSuper(t.R); }
    void startSweep();
    void insert(int step);
    void close(Triangle& t);
};

// Vertices in ascending order, without repeats: of points at one place the first stays.
void Triangulator::Run::startSweep() {
    vertices.erase(
        std::unique(vertices.begin(), vertices.end(),
                    [](const Vertex& a, const Vertex& b) { return !vertexLess(a, b) && !vertexLess(b, a); }),
        vertices.end());
    steps = static_cast<int>(vertices.size());
    next = 0;
    if (vertices.size() < 3) {
        phase = Emitting;
        return;
    }
    phase = Sweeping;
    float xMin = vertices.front().x, xMax = vertices.back().x;
    float yMin = vertices.front().y, yMax = yMin;
    for (const Vertex& v : vertices) {
        if (v.y < yMin) yMin = v.y;
        if (v.y > yMax) yMax = v.y;
    }
    buckets =
        std::make_unique<CircleBuckets>(xMin, yMin, std::max(xMax - xMin, yMax - yMin), vertices.size());
    float dx = xMax - xMin, dy = yMax - yMin;
    const float ddx = 0.01f * dx, ddy = 0.01f * dy;
    xMin -= ddx, xMax += ddx, dx += 2.f * ddx;
    yMin -= ddy, yMax += ddy, dy += 2.f * ddy;

    constexpr float s3 = 1.7320508f;
    super[0] = {xMin - dy * s3 / 3.f, yMin, -1};
    super[1] = {xMax + dy * s3 / 3.f, yMin, -1};
    super[2] = {(xMin + xMax) * 0.5f, yMax + dx * s3 * 0.5f, -1};

    // Room enough that the list never moves (a move would copy it all within one piece): a sweep
    // makes about 10 triangles per vertex; pages are touched only as triangles are made.
    triangles.reserve(16 * vertices.size());
    triangles.emplace_back(&super[0], &super[1], &super[2], -1, 0);
    buckets->add(0, triangles[0]);
}

void Triangulator::Run::insert(int step) {
    const Vertex& v = vertices[step];
    buckets->collect(v, triangles, cavity);
    // The cavity's boundary: the edges of its triangles that occur an odd number of times, in
    // edge order (what toggling each edge in an ordered set leaves).
    edges.clear();
    for (int k : cavity) {
        Triangle& t = triangles[k];
        t.open = false;
        edges.insert(edges.end(), {Edge(t.P, t.Q), Edge(t.Q, t.R), Edge(t.R, t.P)});
    }
    std::sort(edges.begin(), edges.end(), EdgeOrder());
    boundary.clear();
    for (size_t first = 0; first < edges.size();) {
        size_t end = first + 1;
        while (end < edges.size() && !EdgeOrder()(edges[first], edges[end])) ++end;
        if ((end - first) % 2 == 1) boundary.push_back(edges[first]);
        first = end;
    }
    for (const Edge& e : boundary) {
        const int index = static_cast<int>(triangles.size());
        triangles.emplace_back(e.first, e.second, &v, step, index);
        buckets->add(index, triangles.back());
    }
}

// A triangle left the open set for good at the first later step whose vertex passed its circle
// (such a triangle is never in a cavity again); the rest at the end.
void Triangulator::Run::close(Triangle& t) {
    if (!t.open || hasSuper(t)) return;
    int lo = t.made + 1, hi = steps;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (passed(t, vertices[mid].x))
            hi = mid;
        else
            lo = mid + 1;
    }
    t.done = lo;
    output.push_back(&t);
}

Triangulator::Triangulator(size_t maxPoints) {
    indexList.reserve(6 * maxPoints);
}

Triangulator::~Triangulator() = default;

int Triangulator::triangulate(const IVec2* points, int pointCount) {
    start(points, pointCount);
    WorkBudget whole = WorkBudget::unlimited();
    step(whole);
    return count;
}

void Triangulator::start(const IVec2* points, int pointCount) {
    count = 0;
    indexList.clear();
    indexList.reserve(6 * static_cast<size_t>(pointCount > 0 ? pointCount : 0));
    run = std::make_unique<Run>();
    run->vertices.reserve(static_cast<size_t>(pointCount > 0 ? pointCount : 0));
    for (int i = 0; i < pointCount; ++i) run->vertices.push_back(Vertex{points[i].x, points[i].y, i});
}

bool Triangulator::step(WorkBudget& budget) {
    if (!run) return true;
    Run& r = *run;
    while (r.phase != Run::Finished && !budget.spent()) {
        switch (r.phase) {
        case Run::Sorting:
            if (r.vertexSort.step(budget, kSortPieceUnits)) r.startSweep();
            break;
        case Run::Sweeping:
            for (const int end = std::min(r.steps, r.next + kSweepPiece); r.next < end; ++r.next)
                r.insert(r.next);
            budget.spend(kSweepPieceUnits);
            if (r.next >= r.steps) r.phase = Run::Closing, r.next = 0;
            break;
        case Run::Closing: {
            const int total = static_cast<int>(r.triangles.size());
            for (const int end = std::min(total, r.next + kTrianglePiece); r.next < end; ++r.next)
                r.close(r.triangles[r.next]);
            budget.spend(kClosePieceUnits);
            if (r.next >= total) r.phase = Run::Ordering;
            break;
        }
        case Run::Ordering:
            if (r.outputSort.step(budget, kSortPieceUnits)) r.phase = Run::Emitting, r.next = 0;
            break;
        case Run::Emitting: {
            const int total = static_cast<int>(r.output.size());
            for (const int end = std::min(total, r.next + kTrianglePiece); r.next < end; ++r.next) {
                const Triangle* t = r.output[r.next];
                indexList.insert(indexList.end(), {t->P->index, t->Q->index, t->R->index});
                ++count;
            }
            budget.spend(kEmitPieceUnits);
            if (r.next >= total) r.phase = Run::Finished;
            break;
        }
        case Run::Finished:
            break;
        }
    }
    if (r.phase != Run::Finished) return false;
    run.reset();
    return true;
}

void barycentricWeights(IVec2 a, IVec2 b, IVec2 c, IVec2 p, float w[3]) {
    const IVec2 e0 = p - a, e1 = b - a, e2 = c - a;
    const float den = e1.x * e2.y - e2.x * e1.y;
    const float inv = 1.f / (den + 1e-9f * (den >= 0.f ? 1.f : -1.f));
    const float u = inv * (e2.y * e0.x - e2.x * e0.y);
    const float v = inv * (e1.x * e0.y - e1.y * e0.x);
    const float t = 1.f - u - v;
    w[0] = std::max(0.f, t);
    w[1] = std::max(0.f, u);
    w[2] = std::max(0.f, v);
}

float minBarycentric(IVec2 p, IVec2 a, IVec2 b, IVec2 c) {
    const IVec2 e0 = p - a, e1 = b - a, e2 = c - a;
    const float den = e1.x * e2.y - e2.x * e1.y;
    const float inv = safeReciprocalSigned(den, 1e-10f);
    const float u = inv * (e2.y * e0.x - e2.x * e0.y);
    const float v = inv * (e1.x * e0.y - e1.y * e0.x);
    const float t = 1.f - u - v;
    return std::min(v, std::min(t, u));
}

float safeReciprocalSigned(float x, float eps) {
    return (x < 0.f ? -1.f : 1.f) / std::max(std::fabs(x), eps);
}

float lengthSquared(IVec2 v) {
    return v.x * v.x + v.y * v.y;
}

/*
 * Builds a Delaunay triangulation of 2D points by inserting them one at a time in x order into a
 * large enclosing triangle. `triangulate` copies the points into a position-ordered set, runs
 * `delaunayTriangulate`, and flattens the resulting triangles into index triples. Each inserted
 * point removes every triangle whose circumcircle holds it and refills that cavity with a fan of
 * new triangles. Triangles whose circles lie wholly left of the current point are final and go
 * straight to the output, and any triangle touching the enclosing triangle is discarded.
 */
#pragma once
// The triangulator as it was before its points were located through buckets: every new point
// tested against every open triangle. Kept as the oracle the faster one must match exactly.
#include "IGraphicsStructs.h"

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace oracle {
namespace detail {

// `index` is the point's position in the caller's array; the enclosing triangle's corners use -1.
struct Vertex {
    float x, y;
    int index;
};

inline bool vertexLess(const Vertex& a, const Vertex& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

struct VertexOrder {
    bool operator()(const Vertex& a, const Vertex& b) const { return vertexLess(a, b); }
};

// A vertex is equal to itself by identity; distinct vertices compare by position.
inline bool vertexRefLess(const Vertex* a, const Vertex* b) {
    return a != b && vertexLess(*a, *b);
}

struct Edge {
    const Vertex* first;
    const Vertex* second;
    Edge(const Vertex* a, const Vertex* b) : first(a), second(b) {
        // Ordering the ends makes (a,b) and (b,a) the same key, so an edge shared by two removed
        // triangles cancels out in the edge set.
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
    // Circumcentre, radius and squared radius; `r2` is widened slightly at the end of
    // `setCircumcircle`.
    float cx = 0.f, cy = 0.f, r = 0.f, r2 = 0.f;

    Triangle(const Vertex* p, const Vertex* q, const Vertex* rr) : P(p), Q(q), R(rr) { setCircumcircle(); }

    void setCircumcircle() {
        constexpr float eps = std::numeric_limits<float>::epsilon();
        float x1 = P->x, y1 = P->y, x2 = Q->x, y2 = Q->y;
        const float x3 = R->x, y3 = R->y;
        const float dy21 = y2 - y1, dy32 = y3 - y2;
        const bool flat21 = -eps < dy21 && dy21 < eps;
        const bool flat32 = -eps < dy32 && dy32 < eps;
        // All three points lie on one horizontal line, so the centre is put on that line, midway
        // between two of the x values; for (0,0),(2,0),(4,0) it is (2,0) with radius 2.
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
            // The perpendicular bisectors of PQ and QR are intersected; for (0,0),(2,2),(4,0),
            // m1=-1 and m2=1, which gives the centre (2,0) with r2=4.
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

// Only the circumcentre is compared, which is why a multiset is used: distinct triangles may share
// a centre.
struct TriangleOrder {
    bool operator()(const Triangle& a, const Triangle& b) const {
        return a.cx < b.cx || (a.cx == b.cx && a.cy < b.cy);
    }
};

using VertexSet = std::set<Vertex, VertexOrder>;
using TriangleSet = std::multiset<Triangle, TriangleOrder>;

inline void delaunayTriangulate(const VertexSet& vertices, TriangleSet& output) {
    // Fewer than three distinct points produce no triangles.
    if (vertices.size() < 3) return;
    // The set is ordered by x, so its ends give the x range; the y range needs a scan.
    float xMin = vertices.begin()->x, xMax = vertices.rbegin()->x;
    float yMin = vertices.begin()->y, yMax = yMin;
    for (const Vertex& v : vertices) {
        if (v.y < yMin) yMin = v.y;
        if (v.y > yMax) yMax = v.y;
    }
    float dx = xMax - xMin, dy = yMax - yMin;
    // A 1% margin on each side; if every point shares an x or a y, that margin is zero.
    const float ddx = 0.01f * dx, ddy = 0.01f * dy;
    xMin -= ddx, xMax += ddx, dx += 2.f * ddx;
    yMin -= ddy, yMax += ddy, dy += 2.f * ddy;

    constexpr float s3 = 1.7320508f;
    // The corners lie outside the widened box so that it fits inside this triangle.
    const Vertex super[3] = {{xMin - dy * s3 / 3.f, yMin, -1},
                             {xMax + dy * s3 / 3.f, yMin, -1},
                             {(xMin + xMax) * 0.5f, yMax + dx * s3 * 0.5f, -1}};
    // Enclosing corners are recognised by address within the local array, not by coordinates.
    auto isSuper = [&](const Vertex* v) { return v >= super && v < super + 3; };
    auto hasSuper = [&](const Triangle& t) { return isSuper(t.P) || isSuper(t.Q) || isSuper(t.R); };

    TriangleSet work;
    work.insert(Triangle(&super[0], &super[1], &super[2]));
    std::set<Edge, EdgeOrder> edges;
    for (const Vertex& v : vertices) {
        for (auto it = work.begin(); it != work.end();) {
            // Completed only beyond the same enlarged circle the cavity test uses: a point on the
            // circle's right edge must still reach the triangle, or the cavity loses it and the
            // new triangles overlap it.
            const float ex = v.x - it->cx;
            // Points arrive in ascending x order, so no later point can fall inside this circle,
            // and the triangle is final.
            if (ex > it->r && ex * ex > it->r2) {
                if (!hasSuper(*it)) output.insert(*it);
                it = work.erase(it);
            } else {
                ++it;
            }
        }
        edges.clear();
        for (auto it = work.begin(); it != work.end();) {
            const float ex = v.x - it->cx, ey = v.y - it->cy;
            // Each containing triangle is removed. Edges seen twice cancel, leaving only the
            // boundary of the cavity.
            if (it->r2 >= ex * ex + ey * ey) {
                for (const Edge e : {Edge(it->P, it->Q), Edge(it->Q, it->R), Edge(it->R, it->P)}) {
                    auto found = edges.find(e);
                    if (found != edges.end())
                        edges.erase(found);
                    else
                        edges.insert(e);
                }
                it = work.erase(it);
            } else {
                ++it;
            }
        }
        // One new triangle joins each boundary edge to the new point.
        for (const Edge& e : edges) work.insert(Triangle(e.first, e.second, &v));
    }
    for (const Triangle& t : work)
        if (!hasSuper(t)) output.insert(t);
}

} // namespace detail

using namespace detail;

inline std::vector<int> triangulate(const IVec2* points, int pointCount) {
    std::vector<int> indexList;
    indexList.reserve(6 * static_cast<size_t>(pointCount > 0 ? pointCount : 0));
    VertexSet vertices;
    // Points at the same position collapse into one vertex that keeps the first index; the later
    // ones never appear in the output.
    for (int i = 0; i < pointCount; ++i) vertices.insert(Vertex{points[i].x, points[i].y, i});
    TriangleSet output;
    delaunayTriangulate(vertices, output);
    // Triangles come out in circumcentre order, each as three indices.
    for (const Triangle& t : output) {
        indexList.push_back(t.P->index);
        indexList.push_back(t.Q->index);
        indexList.push_back(t.R->index);
    }
    return indexList;
}

} // namespace oracle

#pragma once
// Delaunay triangulation of a 2-D point set by an incremental sweep over the points sorted by x,
// and the barycentric operations with which the map finds the triangle under a point.
#include "IGraphicsStructs.h"

#include "WorkBudget.h"

#include <cstddef>
#include <memory>
#include <vector>

class Triangulator {
public:
    explicit Triangulator(size_t maxPoints);
    virtual ~Triangulator();

    // Triangulates points[0..count-1]; returns the number of triangles. A point equal in x and y
    // to an earlier one is left out; fewer than 3 distinct or only collinear points give none.
    int triangulate(const IVec2* points, int count);
    // The same in steps, each bounded by a budget: start copies the points; step works while the
    // budget lasts and returns true once the result is there, the same as triangulate's.
    void start(const IVec2* points, int count);
    bool step(WorkBudget& budget);

    // The last result: three point indices per triangle, ordered by circumcentre x, then y.
    int triangleCount() const { return count; }
    const int* indices() const { return indexList.data(); }

private:
    // Vertices inserted, triangles closed or emitted in one piece, and the pieces' work units.
    static constexpr int kSweepPiece = 64;
    static constexpr int kTrianglePiece = 2048;
    static constexpr int64_t kSweepPieceUnits = 200;
    static constexpr int64_t kClosePieceUnits = 200;
    static constexpr int64_t kEmitPieceUnits = 20;
    static constexpr int64_t kSortPieceUnits = 30;

    struct Run;
    std::unique_ptr<Run> run;
    std::vector<int> indexList;
    int count = 0;
};

// Weights of p in triangle (a, b, c), for a, b and c in that order, each clamped to >= 0.
void barycentricWeights(IVec2 a, IVec2 b, IVec2 c, IVec2 p, float w[3]);
// Smallest barycentric coordinate of p in (a, b, c): positive inside, 0 on an edge, negative outside.
float minBarycentric(IVec2 p, IVec2 a, IVec2 b, IVec2 c);
// sign(x) / max(|x|, eps), with the sign of 0 taken as +1.
float safeReciprocalSigned(float x, float eps);
float lengthSquared(IVec2 v);

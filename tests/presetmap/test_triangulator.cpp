#include "Triangulator.h"

#include <gtest/gtest.h>

TEST(Triangulator, SquareGivesTwoTriangles) {
    const IVec2 pts[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    Triangulator t(4);
    EXPECT_EQ(t.triangulate(pts, 4), 2);
    EXPECT_EQ(t.triangleCount(), 2);
}

/*
 * Checks the colour and rectangle helpers against hand-worked values, so a change in rounding,
 * clamping or index mapping fails on a specific row that the streamed inputs identify.
 */
#include "StyledDrawing.h"

#include <gtest/gtest.h>

namespace {

void expectColor(const IColor& actual, const IColor& expected, const char* what) {
    EXPECT_EQ(actual, expected) << what << ": got (" << actual.A << ", " << actual.R << ", " << actual.G
                                << ", " << actual.B << ")";
}

// Together the rows fix the rule: the product is truncated and clamped to 255, but raised to 1
// when both the alpha and the factor are positive, e.g. 3 x 0.01 = 0.03 gives 1 while 200 x 0
// gives 0.
TEST(StyledColors, WithAlphaScaled) {
    const struct {
        int alpha;
        float k;
        int expected;
    } cases[] = {
        {200, 0.5f, 100},               // 100.7 truncated
        {3, 0.01f, 1},                  // a visible colour stays faintly visible
        {0, 5.f, 0},                    // an invisible one stays invisible
        {200, 2.f, 255},                // clamped
        {200, 1.f, 200},                // a factor of 1 keeps the alpha
        {200, 0.f, 0},                  // no positive factor, no floor of 1
        {200, -1.f, 0},   {1, 0.3f, 1}, // 1.0 exactly after rounding
    };
    for (const auto& c : cases) {
        // RGB 10, 20, 30 is checked on every row to show that only alpha changes.
        const IColor out = withAlphaScaled(IColor(c.alpha, 10, 20, 30), c.k);
        EXPECT_EQ(out.A, c.expected) << c.alpha << " x " << c.k;
        EXPECT_EQ(out.R, 10);
        EXPECT_EQ(out.G, 20);
        EXPECT_EQ(out.B, 30);
    }
}

TEST(StyledColors, ChannelArithmetic) {
    // scaleRGB multiplies R, G and B, clamping each to 0..255, and leaves alpha alone: 200 x 1.5 =
    // 300 becomes 255, 30 x 1.5 = 45.
    expectColor(scaleRGB(IColor(255, 100, 200, 30), 1.5f), IColor(255, 150, 255, 45), "scaleRGB up");
    expectColor(scaleRGB(IColor(77, 100, 200, 30), 0.5f), IColor(77, 50, 100, 15),
                "scaleRGB down keeps alpha");
    expectColor(scaleRGB(IColor(255, 100, 200, 30), -2.f), IColor(255, 0, 0, 0), "scaleRGB negative");
    // offsetRGB clamps the same way: 250 + 10 stops at 255 and 5 - 10 at 0.
    expectColor(offsetRGB(IColor(9, 250, 5, 100), 10), IColor(9, 255, 15, 110), "offsetRGB up");
    expectColor(offsetRGB(IColor(9, 250, 5, 100), -10), IColor(9, 240, 0, 90), "offsetRGB down");
    // Alpha is interpolated too; halfway between 0 and 255 is 127.5, expected as 128.
    expectColor(lerpColor(IColor(255, 0, 0, 0), IColor(0, 255, 255, 255), 0.5f), IColor(128, 128, 128, 128),
                "lerpColor middle");
    expectColor(lerpColor(IColor(255, 10, 20, 30), IColor(0, 110, 120, 130), 0.f), IColor(255, 10, 20, 30),
                "lerpColor start");
    expectColor(lerpColor(IColor(255, 10, 20, 30), IColor(0, 110, 120, 130), 1.f), IColor(0, 110, 120, 130),
                "lerpColor end");
    // Not clamped: t beyond 1 extrapolates.
    expectColor(lerpColor(IColor(255, 0, 200, 0), IColor(255, 200, 250, 0), 2.f), IColor(255, 400, 300, 0),
                "lerpColor beyond");
    EXPECT_FLOAT_EQ(lerp(2.f, 6.f, 0.25f), 3.f);
    EXPECT_FLOAT_EQ(lerp(2.f, 6.f, 1.f), 6.f);
}

TEST(StyledColors, ChannelByNumber) {
    IColor c(4, 1, 2, 3);
    // Indices 0 to 3 are R, G, B and A; the out-of-range indices 7, -1 and 12 fall back to R, and
    // the returned reference writes into the colour.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(colorChannel(c, i), i + 1);
    EXPECT_EQ(colorChannel(c, 7), 1);
    EXPECT_EQ(colorChannel(c, -1), 1);
    colorChannel(c, 3) = 99;
    EXPECT_EQ(c.A, 99);
    colorChannel(c, 12) = 50;
    EXPECT_EQ(c.R, 50);
}

TEST(StyledColors, MakeRect) {
    const struct {
        float x, y, w, h, grid;
        IRECT expected;
    } cases[] = {
        {10, 10, -4, 6, 0, IRECT(6, 10, 10, 16)},
        {10, 10, 4, -6, 0, IRECT(10, 4, 14, 10)},
        {0.3f, 0.6f, 10.2f, 10.2f, 1, IRECT(0, 1, 11, 11)},
        {3, 3, 10, 10, 4, IRECT(4, 4, 12, 12)},
        {1.25f, 2.5f, 3, 3, 0, IRECT(1.25f, 2.5f, 4.25f, 5.5f)},
        {-1.6f, -0.4f, 2, 1, 1, IRECT(-2, 0, 0, 1)},
    };
    // Negative sizes move the origin, so x 10 with width -4 spans 6..10; a positive grid rounds
    // each edge to its nearest multiple, so 3..13 on grid 4 becomes 4..12 and -1.6..0.4 on grid 1
    // becomes -2..0.
    for (const auto& c : cases) {
        const IRECT r = makeRect(c.x, c.y, c.w, c.h, c.grid);
        EXPECT_EQ(r, c.expected) << c.x << "," << c.y << " " << c.w << "x" << c.h << " grid " << c.grid
                                 << " -> " << r.L << "," << r.T << "," << r.R << "," << r.B;
    }
}

} // namespace

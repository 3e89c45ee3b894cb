#include "RoutingViz.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

namespace {

const IColor kLine{255, 0x11, 0x11, 0x11};
const IColor kDigit{255, 0x55, 0xaa, 0xbb};
const IColor kMainText{255, 0xdd, 0xdd, 0xdd};

// The graph where the editor puts it, over a white ground so its dark lines show.
class Routing : public ::testing::TestWithParam<float> {
protected:
    Routing() {
        bench.attach(new PressPad(IRECT(360, 20, 420, 230), COLOR_WHITE));
        viz = bench.attach(new RoutingViz(IRECT(372, 32, 396, 212), 54.f, 60.f));
        bench.g->Tick();
    }
    bool isLine(float x, float y) const { return near(bench.at(x, y), kLine, 4); }
    bool isWhite(float x, float y) const { return near(bench.at(x, y), COLOR_WHITE, 4); }

    WidgetBench bench{GetParam()};
    RoutingViz* viz;
};

TEST_P(Routing, BoxesConnectionsAndFeedbackLoop) {
    bench.png("routing_graph");
    EXPECT_EQ(viz->helpName(), "FM Algo Graph");
    // Boxes 16 x 16 at (372, 46), (372, 106), (372, 166) in #111 with the digit in #5ab.
    for (float top : {46.f, 106.f, 166.f}) {
        EXPECT_TRUE(isLine(373.f, top + 8.f)) << top;
        EXPECT_TRUE(isLine(387.f, top + 8.f)) << top;
        EXPECT_TRUE(isWhite(371.5f, top + 8.f)) << top;
        EXPECT_GT(countNear(*bench.g, IRECT(372, top, 388, top + 16), kDigit, 40), 4) << top;
        EXPECT_FALSE(isLine(372.25f, top + 0.25f)) << "corner radius 2";
    }
    // Connections down the middle (x 380, width 3) between the boxes.
    EXPECT_TRUE(isLine(380, 90));
    EXPECT_TRUE(isLine(380, 150));
    EXPECT_TRUE(isWhite(383, 90));
    // The loop: y 33.5 along the top, y 74.5 below operator 1, x 394.5 along the right edge.
    EXPECT_TRUE(isLine(388, 33.5f));
    EXPECT_TRUE(isLine(388, 74.5f));
    EXPECT_TRUE(isLine(394.5f, 50));
    EXPECT_TRUE(isLine(380, 40)) << "enters operator 1 from above";
    EXPECT_TRUE(isWhite(388, 36.f));
    EXPECT_TRUE(isWhite(388, 77.f));
    EXPECT_TRUE(isWhite(391, 50));
    EXPECT_TRUE(isWhite(388, 90)) << "the loop closes below operator 1 only";
}

TEST_P(Routing, DrawnFromTheThemeValuesOfTheMoment) {
    // A theme without the graph's entries: grey boxes and lines of width 1, square corners.
    bench.plugin.colors.clear();
    bench.plugin.values.clear();
    bench.g->SetAllControlsDirty();
    bench.g->Tick();
    bench.png("routing_graph_no_theme");
    const IColor grey{255, 150, 150, 150};
    EXPECT_TRUE(near(bench.at(372.25f, 46.25f), grey, 4)) << "square corner";
    EXPECT_FALSE(isWhite(380, 90));
    EXPECT_TRUE(isWhite(381.75f, 90)) << "width 1";
    EXPECT_TRUE(near(bench.at(395.5f, 50), grey, 4));
    EXPECT_TRUE(isWhite(393.5f, 50));
    // A wider line in the theme widens the next drawing.
    bench.plugin.values["fmAlgo_line"] = 5.f;
    bench.g->SetAllControlsDirty();
    bench.g->Tick();
    EXPECT_TRUE(near(bench.at(381.5f, 90), grey, 4));
    EXPECT_TRUE(near(bench.at(392.5f, 50), grey, 4));
}

INSTANTIATE_TEST_SUITE_P(Scales, Routing, ::testing::Values(1.f, 2.f));

class Header : public ::testing::TestWithParam<float> {
protected:
    WidgetBench bench{GetParam(), 200, 80};
};

TEST_P(Header, FiveSlantedSeparatorsAndFourNames) {
    auto* header = bench.attach(new ModMatrix(IRECT(12, 18, 152, 62), nullptr));
    EXPECT_EQ(header->firstCell, nullptr);
    bench.g->Tick();
    bench.png("matrix_header");
    // Separators from (12 + 26 i, 62) up to (52 + 26 i, 22); the last 104 right of the first.
    for (int i = 0; i <= 4; ++i) {
        const float x = 12.f + 26.f * float(i);
        EXPECT_GT(brightness(bench.at(x + 20.f, 42.f)), 80) << i;
        EXPECT_LT(brightness(bench.at(x + 20.f - 4.f, 42.f)), 450) << i;
    }
    EXPECT_TRUE(near(bench.at(12.f + 104.f + 60.f, 42.f), COLOR_BLACK, 0));
    // Each name lies between its separator and the next, in the main text colour.
    for (int i = 0; i < 4; ++i) {
        const float x = 12.f + 26.f * float(i) + 13.f;
        EXPECT_GT(countNear(*bench.g, IRECT(x, 18, x + 45, 62), kMainText, 40), 3) << i;
    }
    // Nothing left of the first separator.
    EXPECT_TRUE(allNear(*bench.g, IRECT(0, 0, 11, 80), COLOR_BLACK, 0));
}

INSTANTIATE_TEST_SUITE_P(Scales, Header, ::testing::Values(1.f, 2.f));

} // namespace

#include "../EditorTestSupport.h"
#include "Resources.h"
#include "StyleOwnerOf.h"
#include "StyledDrawing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr IColor kBackground{255, 0, 0, 0};

class StyledDrawingTest : public ::testing::Test {
protected:
    // Renders draw over an opaque black canvas in one frame.
    void render(const std::function<void(IGraphics&, const StyleOwner*)>& draw, int w = 120, int h = 80,
                IColor background = kBackground) {
        g = std::make_unique<IGraphicsOffscreen>(plugin, w, h);
        // The store is reached as controls reach it: through the context's delegate.
        g->AttachControl(new DrawControl(g->GetBounds(), [=](IGraphics& gr) {
            gr.FillRect(background, gr.GetBounds());
            draw(gr, styleOwnerOf(&gr));
        }));
        g->Tick();
    }
    void useDefaultTheme() { ::useDefaultTheme(plugin); }
    IColor at(int x, int y) const { return pixelAt(*g, x, y); }
    // Every pixel of r (whole pixels) has colour c.
    bool uniform(const IRECT& r, IColor c) const {
        for (int y = int(r.T); y < int(r.B); ++y)
            for (int x = int(r.L); x < int(r.R); ++x)
                if (at(x, y) != c) return false;
        return true;
    }

    TestPlugin plugin;
    std::unique_ptr<IGraphicsOffscreen> g;
};

// What the toggle button, the OS screen and the styled label pass.
void panel(IGraphics& g, const StyleOwner* store, const char* id, const IRECT& r) {
    drawStyledPanel(store, g, id, r, 0.f, 0.00001f, -1.f);
}

TEST_F(StyledDrawingTest, DefaultThemePanels) {
    useDefaultTheme();
    const IRECT toggle(10, 10, 70, 34), reverb(10, 40, 70, 70), screen(80, 10, 116, 70);
    render([&](IGraphics& gr, const StyleOwner* store) {
        panel(gr, store, "toggleButton", toggle);
        panel(gr, store, "reverb", reverb);
        panel(gr, store, "screen", screen);
        panel(gr, store, "noSuchStyle", IRECT(75, 72, 118, 79));
    });
    // Toggle button: #2a2a2a, corner 3, a white shine of alpha int(255 x 0.15) = 38 on its top row.
    EXPECT_EQ(at(40, 22), IColor(255, 42, 42, 42));
    EXPECT_EQ(at(40, 33), IColor(255, 42, 42, 42)) << "no shade in the default theme";
    const int shone = 42 + (255 - 42) * 38 / 255;
    EXPECT_TRUE(pixelIs(*g, 40, 10, IColor(255, shone, shone, shone), 2));
    EXPECT_TRUE(pixelIs(*g, 40, 11, IColor(255, 42, 42, 42), 12)) << "the shine is one pixel line";
    EXPECT_LT(at(10, 10).R, 20) << "rounded corner";
    // The shine fades out by top + corner + 1 = 14, so the side below it is plain fill.
    EXPECT_EQ(at(10, 14), IColor(255, 42, 42, 42));
    // Reverb panel: main background with a 1-pixel #63423f border, corner 4.
    EXPECT_EQ(at(40, 55), IColor(255, 0x1a, 0x1a, 0x1a));
    EXPECT_EQ(at(10, 55), IColor(255, 0x63, 0x42, 0x3f));
    EXPECT_EQ(at(69, 55), IColor(255, 0x63, 0x42, 0x3f));
    EXPECT_EQ(at(40, 40), IColor(255, 0x63, 0x42, 0x3f));
    EXPECT_EQ(at(40, 69), IColor(255, 0x63, 0x42, 0x3f));
    // Screen: its background colour, no border.
    EXPECT_EQ(at(98, 40), IColor(255, 0xee, 0xe5, 0xe1));
    EXPECT_EQ(at(80, 40), IColor(255, 0xee, 0xe5, 0xe1));
    EXPECT_LT(at(80, 10).R, 0xee / 2) << "corner 5";
    // A style without keys draws nothing at all.
    EXPECT_TRUE(uniform(IRECT(74, 71, 119, 80), kBackground));
    // Nothing spills outside the panels: their 1-pixel shadow edge stays under them.
    EXPECT_EQ(at(40, 36), kBackground);
    EXPECT_EQ(at(75, 40), kBackground);
}

TEST_F(StyledDrawingTest, PanelRules) {
    plugin.parseTheme(
        std::string("color_sq_bg: #f00\n"
                    "value_sq_corner: -3\n"
                    "color_tiny_bg: #fff\n value_tiny_shadow: 1\n value_tiny_border: 3\n"
                    "value_tiny_shine: 1\n"
                    "color_grey_bg: #000\n value_grey_border: 2\n"
                    "color_faint_bg: #00f\n value_faint_shine: 0.003\n value_faint_shade: 0.003\n"
                    "color_shaded_bg: #fff\n value_shaded_shade: 1\n"
                    "color_ghost_bg: #f000\n"),
        true);
    render([&](IGraphics& gr, const StyleOwner* store) {
        panel(gr, store, "sq", IRECT(2, 2, 22, 22));
        panel(gr, store, "tiny", IRECT(30, 2, 30.005f, 40));
        panel(gr, store, "grey", IRECT(40, 2, 60, 22));
        panel(gr, store, "faint", IRECT(70, 2, 90, 22));
        panel(gr, store, "shaded", IRECT(2, 30, 22, 50));
        panel(gr, store, "ghost", IRECT(40, 30, 60, 50));
        drawStyledPanel(nullptr, gr, "sq", IRECT(70, 30, 90, 50), 0.f, 0.f, -1.f);
    });
    EXPECT_EQ(at(2, 2), IColor(255, 255, 0, 0)) << "a negative corner is square";
    EXPECT_EQ(at(21, 21), IColor(255, 255, 0, 0));
    EXPECT_TRUE(uniform(IRECT(26, 0, 36, 44), kBackground)) << "a rect narrower than 0.01 draws nothing";
    // A border width without a border colour draws the store's grey.
    EXPECT_EQ(at(40, 12), IColor(255, 150, 150, 150));
    EXPECT_EQ(at(41, 12), IColor(255, 150, 150, 150));
    EXPECT_EQ(at(42, 12), IColor(255, 0, 0, 0));
    // 255 x 0.003 has integer part 0: no shine, no shade.
    EXPECT_TRUE(uniform(IRECT(70, 2, 90, 22), IColor(255, 0, 0, 255)));
    // Shade: black from full alpha one pixel above the bottom edge to none two pixels above it.
    EXPECT_EQ(at(12, 49), IColor(255, 0, 0, 0));
    EXPECT_TRUE(pixelIs(*g, 2, 48, IColor(255, 128, 128, 128), 3)) << "half way up, on the side stroke";
    EXPECT_EQ(at(12, 48), IColor(255, 255, 255, 255)) << "a stroke, not a fill";
    EXPECT_EQ(at(2, 40), IColor(255, 255, 255, 255));
    // A fill colour with alpha 0 draws nothing; a missing store draws nothing.
    EXPECT_TRUE(uniform(IRECT(40, 30, 60, 50), kBackground));
    EXPECT_TRUE(uniform(IRECT(70, 30, 90, 50), kBackground));
}

// A theme file may hold any number: a shine or shade past what a float holds (60 digits read as
// infinity), past 1 or below 0 draws as if its line were not there, while 1 draws at full opacity.
TEST_F(StyledDrawingTest, OpacitiesOutsideTheirRangeCountAsMissing) {
    const std::string huge(60, '9');
    plugin.parseTheme(
        std::string("color_big_bg: #444\nvalue_big_shine: ") + huge + "\nvalue_big_shade: " + huge +
            "\ncolor_one_bg: #444\nvalue_one_shine: 1\nvalue_one_shade: 1\n" +
            "color_neg_bg: #444\nvalue_neg_shine: -" + huge + "\nvalue_neg_shade: -" + huge +
            "\ncolor_over_bg: #444\nvalue_over_shine: 1.5\nvalue_over_shade: 1.5\n" + "color_none_bg: #444\n",
        true);
    const IRECT none(30, 30, 50, 50);
    const IRECT others[] = {IRECT(2, 2, 22, 22), IRECT(2, 30, 22, 50), IRECT(58, 30, 78, 50)};
    const IRECT one(30, 2, 50, 22);
    render([&](IGraphics& gr, const StyleOwner* store) {
        panel(gr, store, "big", others[0]);
        panel(gr, store, "neg", others[1]);
        panel(gr, store, "over", others[2]);
        panel(gr, store, "one", one);
        panel(gr, store, "none", none);
    });
    for (const IRECT& r : others)
        for (int y = -2; y < 22; ++y)
            for (int x = -2; x < 22; ++x)
                EXPECT_EQ(at(int(r.L) + x, int(r.T) + y), at(int(none.L) + x, int(none.T) + y))
                    << r.L << ", " << r.T << " at " << x << ", " << y;
    // Full opacity: white along the top edge, black along the bottom.
    EXPECT_EQ(at(40, 2), IColor(255, 255, 255, 255));
    EXPECT_EQ(at(40, 21), IColor(255, 0, 0, 0));
    EXPECT_EQ(at(40, 30), at(40, 40));
}

TEST_F(StyledDrawingTest, PanelShadowFollowsTheBoxGradient) {
    plugin.parseTheme(std::string("color_card_bg: #000\nvalue_card_shadow: 0.5\nvalue_card_corner: 0\n"),
                      true);
    // Shadow offset 4, blur 8: a box gradient over the panel moved down by 4, fading over 8 pixels.
    render(
        [&](IGraphics& gr, const StyleOwner* store) {
            drawStyledPanel(store, gr, "card", IRECT(20, 10, 100, 40), 0.f, 4.f, 8.f);
        },
        120, 80, COLOR_WHITE);
    // NanoVG's box gradient: alpha x (1 - clamp((distance outside the box + f / 2) / f, 0, 1)).
    auto expected = [](float distance) {
        float d = (distance + 4.f) / 8.f;
        d = d < 0.f ? 0.f : (d > 1.f ? 1.f : d);
        const int v = int(255.f * (1.f - 0.5f * (1.f - d)) + 0.5f);
        return IColor(255, v, v, v);
    };
    for (int y : {40, 42, 44, 46})
        EXPECT_TRUE(pixelIs(*g, 60, y, expected(y + 0.5f - 44.f), 3)) << "row " << y;
    EXPECT_EQ(at(60, 49), COLOR_WHITE);
    EXPECT_EQ(at(60, 9), COLOR_WHITE) << "nothing above the panel";
    EXPECT_TRUE(pixelIs(*g, 101, 30, expected(1.5f), 3)) << "beside the panel";
    EXPECT_EQ(at(60, 25), COLOR_BLACK);
}

TEST_F(StyledDrawingTest, DefaultThemeScreenFrame) {
    useDefaultTheme();
    const IRECT r(10, 10, 90, 60);
    const IColor bg(255, 0xee, 0xe5, 0xe1);
    // As the OS screen draws its recess.
    render([&](IGraphics& gr, const StyleOwner* store) {
        gr.FillRect(bg, r);
        drawStyledFrame(store, gr, "screen_bg", r, 4.f, kCornersAll);
    });
    // Inner shadow: black of alpha int(255 x 0.15) = 38 at the top, gone 2 x depth = 8 pixels down.
    for (int y : {10, 13, 16}) {
        const float a = 38.f / 255.f * (1.f - (y + 0.5f - 10.f) / 8.f);
        const IColor shaded(255, int(0xee * (1 - a) + 0.5f), int(0xe5 * (1 - a) + 0.5f),
                            int(0xe1 * (1 - a) + 0.5f));
        EXPECT_TRUE(pixelIs(*g, 50, y, shaded, 2)) << "row " << y;
    }
    EXPECT_EQ(at(50, 18), bg);
    // The theme sets no frame width: no line, and the bottom highlight is stroked with width 0.
    EXPECT_EQ(at(50, 59), bg);
    EXPECT_EQ(at(10, 40), bg);
    // Rounded corners (radius 4) keep the shadow off the very corner pixel.
    EXPECT_GT(at(10, 10).R, at(14, 10).R);
}

TEST_F(StyledDrawingTest, FrameLineHighlightAndCornerMask) {
    plugin.parseTheme(std::string("color_fr_border: #404040\nvalue_fr_border: 2\nvalue_fr_corner: 6\n"
                                  "value_fr_shine: 0.5\n"
                                  "value_bare_border: 2\nvalue_bare_corner: 2\n"),
                      true);
    const IRECT r(10, 10, 70, 50);
    render([&](IGraphics& gr, const StyleOwner* store) {
        drawStyledFrame(store, gr, "fr", r, 3.f, kCornerTL | kCornerBR);
        drawStyledFrame(store, gr, "bare", IRECT(80, 10, 110, 50), 3.f, kCornersAll);
    });
    const IColor line(255, 0x40, 0x40, 0x40);
    EXPECT_EQ(at(10, 30), line);
    EXPECT_EQ(at(11, 30), line);
    EXPECT_EQ(at(40, 10), line) << "the highlight's gradient is black at the top and adds nothing";
    EXPECT_EQ(at(40, 30), kBackground);
    // The grey 127 is added along the bottom, fading out corner + 2 = 8 pixels up.
    const IColor bottom = at(40, 49);
    EXPECT_GT(bottom.R, 0x40 + 100);
    EXPECT_EQ(bottom.R, bottom.G);
    EXPECT_GT(at(40, 49).R, at(40, 48).R);
    EXPECT_GT(at(40, 48).R, 0x40);
    EXPECT_GT(at(10, 45).R, 0x40 + 40) << "the sides brighten near the bottom too";
    // Mask 5: top-left and bottom-right rounded, the other two square.
    EXPECT_EQ(at(69, 10), line);
    EXPECT_GT(at(10, 49).R, 0x40);
    EXPECT_LT(at(10, 10).R, 0x20);
    EXPECT_LT(at(69, 49).R, 0x20);
    // A frame width without a frame colour draws no line at all.
    EXPECT_TRUE(uniform(IRECT(80, 10, 110, 50), kBackground));
}

TEST_F(StyledDrawingTest, RoundRectCornersByMask) {
    render([&](IGraphics& gr, const StyleOwner*) {
        pathRoundRectCorners(gr, IRECT(10, 10, 50, 50), 10.f, kCornerTR | kCornerBL);
        gr.PathFill(IPattern(COLOR_WHITE));
        drawRoundRectCorners(gr, IRECT(60, 10, 100, 50), COLOR_WHITE, 10.f, kCornerTL, 2.f);
    });
    EXPECT_EQ(at(10, 10), COLOR_WHITE);
    EXPECT_EQ(at(49, 49), COLOR_WHITE);
    EXPECT_EQ(at(49, 10), kBackground);
    EXPECT_EQ(at(10, 49), kBackground);
    EXPECT_EQ(at(60, 10), kBackground) << "rounded top-left";
    EXPECT_EQ(at(99, 10), COLOR_WHITE);
    EXPECT_EQ(at(60, 49), COLOR_WHITE);
    EXPECT_EQ(at(80, 30), kBackground) << "stroked, not filled";
}

// A small board of every themed look under the default theme, kept as a picture to look at.
TEST_F(StyledDrawingTest, WritesAPictureOfThePanels) {
    useDefaultTheme();
    render(
        [&](IGraphics& gr, const StyleOwner* store) {
            gr.FillRect(store->getColor("main_bg"), gr.GetBounds());
            panel(gr, store, "toggleButton", IRECT(12, 12, 92, 40));
            panel(gr, store, "reverb", IRECT(12, 52, 92, 108));
            panel(gr, store, "screen", IRECT(104, 12, 228, 108));
            drawStyledFrame(store, gr, "screen_bg", IRECT(112, 20, 220, 100), 4.f, kCornersAll);
            drawStyledPanel(store, gr, "dpad", IRECT(20, 64, 44, 88), 4.f, 1.f, 2.f);
            panel(gr, store, "panelDivider", IRECT(12, 116, 228, 118));
        },
        240, 128);
    EXPECT_TRUE(g->WritePNG("styled_panels.png"));
}

} // namespace

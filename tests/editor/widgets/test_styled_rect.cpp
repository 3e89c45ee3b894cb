/*
 * Renders StyledRect and StyledLabel controls on a WidgetBench at scales 1 and 2 and checks their
 * pixels against theme colours, that clicks pass through them to a PressPad beneath, and how the
 * shadow rectangle, automatic font size and text inset come out. Each test attaches controls,
 * calls Tick to draw, then samples pixels in layout coordinates with near, countNear and allNear.
 * The untouched ground is pure black, so allNear against COLOR_BLACK with tolerance 0 shows that a
 * control drew nothing at all. renderLabel and sameImage let one label's render serve as the
 * expected image for another.
 */
#include "StyledRect.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Theme colours the tests expect from the bench's default theme: the main background, the reverb
// label's colour, and the main text colour.
const IColor kMainBg{255, 0x1a, 0x1a, 0x1a};
const IColor kLogo{255, 0xd9, 0x86, 0x78};
const IColor kText{255, 0xdd, 0xdd, 0xdd};

class StyledPanels : public ::testing::TestWithParam<float> {
protected:
    WidgetBench bench{GetParam(), 300, 120};
};

TEST_P(StyledPanels, RectDrawsItsThemedPanelAndNeverTakesClicks) {
    // A PressPad covering the whole bench counts every press that falls through, so three presses
    // at the end mean none of the three panels kept a click.
    auto* beneath = bench.attach(new PressPad(IRECT(0, 0, 300, 120)));
    auto* reverb = bench.attach(new StyledRect(IRECT(10, 10, 110, 90), "reverb", 0.f, 0.f));
    auto* ghost = bench.attach(new StyledRect(IRECT(150, 10, 250, 90), "noSuchStyle", 0.f, 0.f));
    auto* divider = bench.attach(new StyledRect(IRECT(270, 10, 271, 90), "panelDivider", 0.f, 0.f));
    bench.g->Tick();
    // Both shadow arguments are 0, so the drawn area must not grow past the control's bounds.
    EXPECT_EQ(reverb->GetRECT(), reverb->GetTargetRECT())
        << "without shadow the draw rectangle is the bounds";
    // Inside: the reverb panel's fill; its 1-pixel border near the edge.
    EXPECT_TRUE(near(bench.at(60, 50), kMainBg, 2));
    // y 10.5 is the middle of the top pixel row, where the 1-pixel border lies; the wider
    // tolerance allows for blending with the fill.
    EXPECT_TRUE(near(bench.at(60, 10.5f), IColor(255, 0x63, 0x42, 0x3f), 12));
    // A style the theme does not know draws nothing; the divider is a thin line of its colour.
    EXPECT_TRUE(allNear(*bench.g, IRECT(150, 10, 250, 90), COLOR_BLACK, 0));
    // The divider is 1 wide at x 270, so 270.5 is its centre and 272.5 already lies outside it on
    // black.
    EXPECT_TRUE(near(bench.at(270.5f, 50), IColor(255, 0x3f, 0x30, 0x2e), 2));
    EXPECT_TRUE(near(bench.at(272.5f, 50), COLOR_BLACK, 0));
    bench.png("styled_rects");

    // Each click lands 0.25 in from the left edge so that it falls inside even the 1-wide divider.
    for (IControl* panel :
         {static_cast<IControl*>(reverb), static_cast<IControl*>(ghost), static_cast<IControl*>(divider)}) {
        const IRECT r = panel->GetTargetRECT();
        bench.g->Click(r.L + 0.25f, r.MH());
    }
    // One press per panel reached the pad: the drawn, the undrawn and the thin one alike.
    EXPECT_EQ(beneath->presses, 3);
}

TEST_P(StyledPanels, LabelTextInItsThemeColourAndClicksFallThrough) {
    auto* beneath = bench.attach(new PressPad(IRECT(0, 0, 300, 120)));
    // The two integer arguments are the horizontal and vertical alignment; 1 centres the text, as
    // the near (0) and far (2) cases below show.
    bench.attach(new StyledLabel(IRECT(10, 10, 150, 40), "REVERB", "reverb_label", 21.f, 1, 1, 0.f));
    bench.attach(new StyledLabel(IRECT(10, 60, 150, 90), "Operator", "label", 14.f, 1, 1, 0.f));
    bench.attach(new StyledLabel(IRECT(160, 10, 290, 40), "no colour", "mystery", 14.f, 1, 1, 0.f));
    bench.g->Tick();
    bench.png("styled_labels");
    // Text pixels in the label's colour, centred: ink in the middle, none at the far ends.
    EXPECT_GT(countNear(*bench.g, IRECT(10, 10, 150, 40), kLogo, 30), 20);
    // Even with twice the tolerance, the left 20 of the 140-wide label hold no ink, which only
    // holds if the short word is centred.
    EXPECT_EQ(countNear(*bench.g, IRECT(10, 10, 30, 40), kLogo, 60), 0);
    EXPECT_GT(countNear(*bench.g, IRECT(10, 60, 150, 90), kText, 60), 10);
    // A style without a "_text" colour and without a panel: nothing at all.
    EXPECT_TRUE(allNear(*bench.g, IRECT(160, 10, 290, 40), COLOR_BLACK, 0));
    // Both clicks hit the middle of a drawn label, and both must still reach the pad.
    bench.g->Click(80, 25);
    bench.g->Click(80, 75);
    EXPECT_EQ(beneath->presses, 2);
}

INSTANTIATE_TEST_SUITE_P(Scales, StyledPanels, ::testing::Values(1.f, 2.f));

// Renders one label over black and returns the context.
std::unique_ptr<WidgetBench> renderLabel(StyledLabel* label, std::function<void(StyleOwner&)> theme = nullptr,
                                         float scale = 1.f, int w = 60, int h = 40) {
    // The bench owns the label once it is attached, and the returned pointer keeps its graphics
    // alive so the caller can read pixels afterwards.
    auto bench = std::make_unique<WidgetBench>(scale, w, h);
    // The theme is applied before the label is attached and drawn, so its first draw already sees
    // the altered colours.
    if (theme) theme(bench->plugin);
    bench->attach(label);
    bench->g->Tick();
    return bench;
}

// Only a's size is walked, so callers compare benches built with the same size and scale.
bool sameImage(const IGraphics& a, const IGraphics& b) {
    for (int y = 0; y < a.ImageHeight(); ++y)
        for (int x = 0; x < a.ImageWidth(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
    return true;
}

TEST(StyledLabel, SizeZeroIsFourFifthsOfTheSmallerSide) {
    // The smaller side is 20, and four fifths of it is 16, so size 0 must draw exactly as an
    // explicit 16 does.
    const IRECT r(10, 10, 50, 30); // 40 x 20: size 16
    auto automatic = renderLabel(new StyledLabel(r, "Ag", "label", 0.f, 1, 1, 0.f));
    auto sixteen = renderLabel(new StyledLabel(r, "Ag", "label", 16.f, 1, 1, 0.f));
    auto twelve = renderLabel(new StyledLabel(r, "Ag", "label", 12.f, 1, 1, 0.f));
    EXPECT_TRUE(sameImage(*automatic->g, *sixteen->g));
    // A different size must change the image; otherwise the first comparison would prove nothing.
    EXPECT_FALSE(sameImage(*automatic->g, *twelve->g));
    // An empty font id is expected to fall back to the main font; this label is never attached, so
    // it is deleted by hand.
    auto* label = new StyledLabel(r, "x", "label", 0.f, 1, 1, 0.f, "");
    EXPECT_EQ(label->fontId, "mainFont");
    delete label;
}

TEST(StyledLabel, PanelWithoutTextColourDrawsNoText) {
    const IRECT r(5, 5, 55, 35);
    // The "tag" style has a panel colour but no "_text" colour.
    auto panelTheme = [](StyleOwner& s) { s.colors["tag_bg"] = IColor(255, 40, 80, 120); };
    auto withText = renderLabel(new StyledLabel(r, "Hello", "tag", 14.f, 1, 1, 0.f), panelTheme);
    auto empty = renderLabel(new StyledLabel(r, "", "tag", 14.f, 1, 1, 0.f), panelTheme);
    // Identical images with and without text show that no text is drawn when the style lacks a
    // text colour.
    EXPECT_TRUE(sameImage(*withText->g, *empty->g));
    EXPECT_TRUE(near(pixelAt(*empty->g, 30, 20), IColor(255, 40, 80, 120), 1));
    // Text and no panel colour: the empty label draws nothing.
    auto nothing = renderLabel(new StyledLabel(r, "", "label", 14.f, 1, 1, 0.f));
    // "label" gives a text colour but no panel colour, so an empty string leaves the ground
    // untouched.
    EXPECT_TRUE(allNear(*nothing->g, IRECT(0, 0, 60, 40), COLOR_BLACK, 0));
}

TEST(StyledRect, ShadowWidensTheDrawRectangleOnly) {
    StyledRect r(IRECT(10, 10, 50, 30), "x", 4.f, 6.f);
    EXPECT_EQ(r.GetTargetRECT(), IRECT(10, 10, 50, 30));
    // Shadow rectangle: shifted down 4, grown by 3.
    EXPECT_EQ(r.GetRECT(), IRECT(7, 10, 53, 37));
    EXPECT_EQ(lerpRect(IRECT(1, 2, 3, 4), -1.f, IRECT(2, 4, 6, 8), 1.f), IRECT(1, 2, 3, 4));
}

// Text set near or far sits against the label's edge moved in by the inset.
TEST(StyledLabel, NearAndFarTextKeepTheInset) {
    // Ink is the main text colour, matched with a wide tolerance of 90 so that antialiased glyph
    // edges at scale 2 are counted too.
    const IColor ink{255, 0xdd, 0xdd, 0xdd};
    const IRECT r(20, 10, 120, 30);
    auto inkIn = [&](const WidgetBench& b, const IRECT& area) { return countNear(*b.g, area, ink, 90); };
    // Near alignment with inset 10: the label starts at x 20, so the text must begin at 30, with
    // ink in 30..45 and none left of 30 or from 60 on.
    auto nearLabel = renderLabel(new StyledLabel(r, "Hi", "label", 16.f, 0, 1, 10.f), nullptr, 2.f, 140);
    EXPECT_EQ(inkIn(*nearLabel, IRECT(0, 0, 30, 40)), 0);
    EXPECT_GT(inkIn(*nearLabel, IRECT(30, 10, 45, 30)), 0);
    EXPECT_EQ(inkIn(*nearLabel, IRECT(60, 0, 140, 40)), 0);
    // Far alignment with the same inset: the right edge 120 moves in to 110, so ink must end
    // there, with some in 95..110 and none left of 80.
    auto farLabel = renderLabel(new StyledLabel(r, "Hi", "label", 16.f, 2, 1, 10.f), nullptr, 2.f, 140);
    EXPECT_EQ(inkIn(*farLabel, IRECT(110, 0, 140, 40)), 0);
    EXPECT_GT(inkIn(*farLabel, IRECT(95, 10, 110, 30)), 0);
    EXPECT_EQ(inkIn(*farLabel, IRECT(0, 0, 80, 40)), 0);
}

} // namespace

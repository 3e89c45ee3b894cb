/*
 * Draws SVG pictures through SvgView and SvgButton on a WidgetBench and checks that each is tinted
 * with a single theme colour, fitted into its rectangle, and lets hover and presses through to
 * what lies below or above it. loadSvg takes a picture from the embedded resource table and
 * records a test failure when the name is missing. onlyShadesOf is the main colour check: every
 * visible pixel in an area must be some brightness of one colour, which catches stray fills,
 * frames or untinted paths. The parameterised tests run at scales 1 and 2; the others fix a scale
 * and set theme entries by hand.
 */
#include "DirDropDown.h"
#include "SvgButton.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The theme's logo colour, and the grey expected for the settings icon.
const IColor kLogo{255, 0xd9, 0x86, 0x78};
const IColor kIconGrey{255, 0x88, 0x88, 0x88};

// On a missing resource this returns an empty ISVG, so callers assert IsValid before using it.
ISVG loadSvg(IGraphics& g, const char* name) {
    const ResourceEntry* e = findResource(name);
    EXPECT_NE(e, nullptr) << name;
    return e ? g.LoadSVG(name, e->data, e->size) : ISVG();
}

// Every device pixel in r is black or a shade of c (its channels in the same proportions).
bool onlyShadesOf(const IGraphics& g, const IRECT& r, IColor c) {
    // The area is given in layout units and walked in device pixels, so each edge is multiplied by
    // the total scale and truncated.
    const float s = g.GetTotalScale();
    for (int y = int(r.T * s); y < int(r.B * s); ++y)
        for (int x = int(r.L * s); x < int(r.R * s); ++x) {
            const IColor p = pixelAt(g, x, y);
            // m is the pixel's brightest channel and k scales c so that its brightest channel
            // equals m; each channel must then lie within 6 of k times c's. For c = #888 (136
            // each), a pixel (68, 68, 68) gives k = 0.5 and passes, while (68, 0, 0) fails.
            const int m = std::max({p.R, p.G, p.B});
            if (m < 40) continue; // antialiased edge too dark to tell
            const float k = float(m) / float(std::max({c.R, c.G, c.B}));
            if (std::abs(p.R - k * c.R) > 6 || std::abs(p.G - k * c.G) > 6 || std::abs(p.B - k * c.B) > 6)
                return false;
        }
    return true;
}

class SvgWidgets : public ::testing::TestWithParam<float> {
protected:
    // 330 high so the 48-high word mark at y 268 fits with room below it.
    WidgetBench bench{GetParam(), 200, 330};
};

TEST_P(SvgWidgets, WordMarkFitsItsBoxTintedWithTheLogoColour) {
    auto* beneath = bench.attach(new PressPad(IRECT(0, 0, 200, 330)));
    const ISVG logo = loadSvg(*bench.g, "quillo_logo.svg");
    ASSERT_TRUE(logo.IsValid());
    // The style name "logo_text" picks the tint; 1 is the picture's scale within its rectangle.
    auto* view = bench.attach(new SvgView(IRECT::MakeXYWH(15, 268, 138, 48), logo, "logo_text", 1.f));
    // The picture is wider than its box, so the width fills 138 and the height is 138 x 296 /
    // 1146, about 35.64; centring it in the 48-high box puts the top at 268 + (48 - 35.64) / 2,
    // about 274.2.
    const IRECT fit = fitSvgRect(logo, view->GetRECT(), 1.f);
    EXPECT_FLOAT_EQ(fit.L, 15.f);
    EXPECT_FLOAT_EQ(fit.W(), 138.f);
    EXPECT_NEAR(fit.H(), 138.f * 296.f / 1146.f, 1e-3);
    EXPECT_NEAR(fit.T, 274.2f, 0.05f);
    bench.g->Tick();
    bench.png("svg_word_mark");
    // The mark is drawn in the logo colour only, inside its fitted box.
    EXPECT_GT(countNear(*bench.g, fit, kLogo, 3), int(300 * GetParam() * GetParam()));
    EXPECT_TRUE(onlyShadesOf(*bench.g, IRECT(0, 260, 200, 330), kLogo));
    // The strip from 268 to 273.5 lies above the fitted top of about 274.2, so it must stay black.
    EXPECT_TRUE(allNear(*bench.g, IRECT(15, 268, 153, 273.5f), COLOR_BLACK, 0))
        << "nothing above the centred mark";
    // Hovering and clicking the picture reach the control beneath.
    bench.g->EnableMouseOver(true);
    bench.g->MouseMove(80, 290);
    bench.g->Click(80, 290);
    EXPECT_EQ(beneath->presses, 1);
}

TEST_P(SvgWidgets, SettingsIconTintedAndTheDropDownOverItTakesTheClick) {
    const ISVG gear = loadSvg(*bench.g, "settings.svg");
    ASSERT_TRUE(gear.IsValid());
    auto* icon =
        bench.attach(new SvgButton(IRECT::MakeXYWH(4, 4, 24, 24), gear, "settings", [](IControl*) {}));
    // The constructor's icon scale: 19.2 wide, 2.4 in from the left.
    EXPECT_NEAR(icon->iconRect.W(), 19.2f, 1e-4);
    EXPECT_NEAR(icon->iconRect.L, 4.f + 2.4f, 1e-4);
    // At scale 1 the icon fills the button's whole rectangle.
    icon->setIconScale(1.f);
    EXPECT_EQ(icon->iconRect, IRECT(4, 4, 28, 28));
    int opened = 0;
    // The drop-down is attached after the button with the same rectangle, so it lies on top and
    // receives the press.
    auto* menu = bench.attach(new DirDropDown(IRECT::MakeXYWH(4, 4, 24, 24), "settings"));
    menu->extraItems = {"Open Manual"};
    menu->onOpen = [&](DirDropDown*) { ++opened; };
    bench.g->Tick();
    bench.png("svg_settings_icon");
    // The gear in #888 only; its frame colour has alpha 0, so nothing else shows.
    EXPECT_GT(countNear(*bench.g, IRECT(4, 4, 28, 28), kIconGrey, 3), int(60 * GetParam() * GetParam()));
    EXPECT_TRUE(onlyShadesOf(*bench.g, IRECT(0, 0, 40, 40), kIconGrey));

    // Hover and press change nothing on the icon: the drop-down lying over it takes the press.
    std::vector<uint32_t> before;
    // A 32 by 32 layout area, the 24-wide button at 4..28 plus a margin, read in device pixels
    // before any input.
    for (int y = 0; y < int(32 * GetParam()); ++y)
        for (int x = 0; x < int(32 * GetParam()); ++x) before.push_back(bench.g->GetPixel(x, y));
    bench.g->EnableMouseOver(true);
    bench.g->MouseMove(16, 16);
    // The press opens the drop-down's menu once, which also shows the press went to the drop-down
    // and not to the button.
    bench.g->MouseDown(16, 16);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(bench.g->IsPopupMenuOpen());
    bench.g->MouseUp(16, 16);
    // Escape closes the popup, and the Tick redraws before the pixels are compared.
    bench.g->PressKey(kVK_ESCAPE);
    bench.g->Tick();
    std::vector<uint32_t> after;
    for (int y = 0; y < int(32 * GetParam()); ++y)
        for (int x = 0; x < int(32 * GetParam()); ++x) after.push_back(bench.g->GetPixel(x, y));
    // Not one pixel changed, so the icon shows no hover or pressed look of its own.
    EXPECT_EQ(before, after);
}

INSTANTIATE_TEST_SUITE_P(Scales, SvgWidgets, ::testing::Values(1.f, 2.f));

TEST(SvgButton, FrameColoursAndFullyRoundedCorner) {
    // Scale 2 gives enough device pixels to tell the 1-pixel frame line from the fill.
    WidgetBench bench(2.f, 40, 40);
    bench.plugin.colors["btn_bg_off"] = IColor(255, 200, 0, 0);
    bench.plugin.colors["btn_border_off"] = IColor(255, 0, 0, 255);
    bench.plugin.colors["btn_icon_off"] = IColor(255, 0, 200, 0);
    // The radius is 12 because the button is 24 by 24.
    bench.plugin.values["btn_corner"] = -1.f; // half the smaller side: radius 12
    const ISVG gear = loadSvg(*bench.g, "settings.svg");
    bench.attach(new SvgButton(IRECT::MakeXYWH(4, 4, 24, 24), gear, "btn"));
    bench.g->Tick();
    bench.png("svg_button_frame");
    // (4.5, 4.5) is about 16.3 from the button's centre (16, 16), farther than the radius 12, so
    // the rounded corner leaves it black.
    EXPECT_TRUE(near(bench.at(4.5f, 4.5f), COLOR_BLACK, 0)) << "the corner is cut by the radius";
    EXPECT_TRUE(near(bench.at(5.75f, 16.f), IColor(255, 200, 0, 0), 4)) << "fill at the left middle";
    // 4.6 lies on the frame line at the left edge; the wider tolerance allows for its blending
    // with the fill beside it.
    EXPECT_TRUE(near(bench.at(4.6f, 16.f), IColor(255, 0, 0, 255), 24)) << "frame line at the left middle";
    // The icon is drawn in the style's off colour, here green.
    EXPECT_GT(countNear(*bench.g, IRECT(4, 4, 28, 28), IColor(255, 0, 200, 0), 3), 100);
}

TEST(SvgView, MissingColourIsOpaqueGreyWithoutBackground) {
    WidgetBench bench(1.f, 60, 60);
    // With no colours in the theme, the style "nothing" finds no entry.
    bench.plugin.colors.clear();
    const ISVG gear = loadSvg(*bench.g, "settings.svg");
    bench.attach(new SvgView(IRECT(0, 0, 60, 60), gear, "nothing", 1.f));
    bench.g->Tick();
    // The picture comes out in opaque grey 150 as the fallback colour.
    EXPECT_GT(countNear(*bench.g, IRECT(0, 0, 60, 60), IColor(255, 150, 150, 150), 3), 200);
    EXPECT_TRUE(onlyShadesOf(*bench.g, IRECT(0, 0, 60, 60), IColor(255, 150, 150, 150)));
    // The top-left corner stays black, which means no background was drawn behind the picture.
    EXPECT_TRUE(near(bench.at(1, 1), COLOR_BLACK, 0));
}

TEST(SvgView, BackgroundFillsTheWholeRectangleUnderThePicture) {
    WidgetBench bench(2.f, 60, 60);
    bench.plugin.colors["pic_bg"] = IColor(255, 20, 40, 200);
    bench.plugin.colors["pic"] = IColor(255, 0, 220, 0);
    const ISVG gear = loadSvg(*bench.g, "settings.svg");
    // Scale 0.5 draws the picture at half the smaller side of the 40 by 30 rectangle.
    bench.attach(new SvgView(IRECT(10, 10, 50, 40), gear, "pic", 0.5f));
    bench.g->Tick();
    // The fill covers the rectangle's corners, which the half-size picture leaves free.
    for (auto [x, y] : {std::pair{10.25f, 10.25f}, std::pair{49.75f, 39.75f}, std::pair{12.f, 25.f}})
        EXPECT_TRUE(near(bench.at(x, y), IColor(255, 20, 40, 200), 1)) << x << "," << y;
    // Just outside the left edge the pixel stays black, so the background fill does not spill past
    // the rectangle.
    EXPECT_TRUE(near(bench.at(9.75f, 25.f), COLOR_BLACK, 0));
    // Picture 15 x 15 centred: 22.5..37.5 across, 17.5..32.5 down.
    EXPECT_GT(countNear(*bench.g, IRECT(22.5f, 17.5f, 37.5f, 32.5f), IColor(255, 0, 220, 0), 3), 40);
    // With a wide tolerance of 60, the left strip up to x 22 holds no green, just short of the
    // picture's left edge at 22.5.
    EXPECT_EQ(countNear(*bench.g, IRECT(10, 10, 22, 40), IColor(255, 0, 220, 0), 60), 0);
}

} // namespace

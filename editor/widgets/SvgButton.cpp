/*
 * Fits SVG pictures into rectangles and draws them tinted by theme colours. SvgView fits at every
 * draw. SvgButton fits once into iconRect, when built and in setIconScale, and draws it over a
 * rounded frame using only the style's _off colours.
 */
#include "SvgButton.h"

#include "ThemeOf.h"

#include <algorithm>

IRECT fitSvgRect(const ISVG& svg, const IRECT& rect, float scale) {
    // An invalid or zero-sized picture gets the whole rect.
    if (!svg.IsValid() || svg.W() <= 0.f || svg.H() <= 0.f) return rect;
    // Example: rect 40 x 20, picture 10 x 10, scale 0.8 give k = 1.6, a 16 x 16 icon placed 12 px
    // in from the left and 2 px down from the top.
    const float k = scale * std::min(rect.W() / svg.W(), rect.H() / svg.H());
    const float w = k * svg.W(), h = k * svg.H();
    const float l = rect.L + (rect.W() - w) / 2.f, t = rect.T + (rect.H() - h) / 2.f;
    return {l, t, l + w, t + h};
}

SvgView::SvgView(const IRECT& bounds, const ISVG& picture, const std::string& style, float pictureScale)
    : Widget(bounds), scale(pictureScale), svg(picture) {
    styleId = style;
    SetBackdrop(EBackdrop::Whole);
}

void SvgView::Draw(IGraphics& g) {
    const StyleOwner& theme = themeOf(g);
    const IColor bg = theme.getColorOr(styleId + "_bg", COLOR_TRANSPARENT);
    const IColor colour = theme.getColor(styleId);
    if (bg.A > 0) g.FillRect(bg, GetRECT());
    if (svg.IsValid()) g.DrawSVG(svg, fitSvgRect(svg, GetRECT(), scale), nullptr, &colour, &colour);
}

SvgButton::SvgButton(const IRECT& bounds, const ISVG& icon, const std::string& style, IActionFunction action)
    : Widget(bounds, std::move(action)), svg(icon) {
    styleId = style;
    setIconScale(0.8f);
}

void SvgButton::setIconScale(float scale) {
    iconScale = scale;
    // Uses the bounds as they are now; a later change of bounds leaves iconRect where it was.
    iconRect = fitSvgRect(svg, GetRECT(), scale);
}

void SvgButton::Draw(IGraphics& g) {
    const IRECT& r = GetRECT();
    if (r.W() * r.H() < 0.1f) return;
    const StyleOwner& theme = themeOf(g);
    const IColor fill = theme.getColorOr(styleId + "_bg_off", COLOR_TRANSPARENT);
    const IColor icon = theme.getColor(styleId + "_icon_off");
    const IColor line = theme.getColorOr(styleId + "_border_off", COLOR_TRANSPARENT);
    const float size = std::min(r.W(), r.H());
    // -1 already rounds the ends fully.
    float corner = theme.getValue(styleId + "_corner", 0.f, -1.f, size);
    // A negative corner is a share of half the smaller side: 24 x 16 with -1 gives 8, and with
    // -0.5 gives 4.
    if (corner < 0.f) corner = -corner * size / 2.f;
    g.FillRoundRect(fill, r, corner);
    g.DrawRoundRect(line, r.GetPadded(-0.5f), corner, nullptr, 1.f);
    if (svg.IsValid()) g.DrawSVG(svg, iconRect, nullptr, &icon, &icon);
}

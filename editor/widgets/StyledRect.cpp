/*
 * Themed panels drawn through drawStyledPanel. StyledRect widens its control rectangle to cover
 * the shadow and recovers the panel's own bounds when drawing. StyledLabel draws a panel, then one
 * clipped line of text in the style's text colour.
 */
#include "StyledRect.h"

#include "StyledDrawing.h"
#include "ThemeOf.h"

#include <algorithm>

IRECT lerpRect(const IRECT& r1, float a, const IRECT& r2, float b) {
    return {a * r1.L + b * r2.L, a * r1.T + b * r2.T, a * r1.R + b * r2.R, a * r1.B + b * r2.B};
}

StyledRect::StyledRect(const IRECT& bounds, const std::string& style, float offset, float blur)
    : IControl(bounds), styleId(style), shadowOffset(offset), shadowBlur(blur) {
    const IRECT shadowRect = bounds.GetVShifted(offset).GetPadded(blur / 2.f);
    const IRECT drawRect = bounds.Union(shadowRect);
    // shadowInset is the draw rectangle minus the bounds, edge by edge. Bounds 0,0,100,50 with
    // offset 4 and blur 8 give a draw rectangle of -4,0,104,58 and an inset of -4,0,4,8.
    shadowInset = lerpRect(bounds, -1.f, drawRect, 1.f);
    SetRECT(drawRect);
    SetBackdrop(EBackdrop::Whole);
}

void StyledRect::Draw(IGraphics& g) {
    // Subtracting the inset from the current rectangle gives back the bounds, even after the
    // control is moved.
    const IRECT bounds = lerpRect(GetRECT(), 1.f, shadowInset, -1.f);
    drawStyledPanel(styleOwnerOf(&g), g, styleId, bounds, corner, shadowOffset, shadowBlur);
}

StyledLabel::StyledLabel(const IRECT& bounds, const std::string& labelText, const std::string& style,
                         float size, int h, int v, float textInset, const std::string& font)
    : Widget(bounds), text(labelText), fontId(font.empty() ? "mainFont" : font), fontSize(size),
      inset(textInset), hAlign(h), vAlign(v) {
    styleId = style;
    SetBackdrop(EBackdrop::Whole);
}

void StyledLabel::Draw(IGraphics& g) {
    const IRECT& r = GetRECT();
    drawStyledPanel(styleOwnerOf(&g), g, styleId, r, 0.f, 0.00001f, -1.f);
    if (text.empty() || r.W() <= 0.f || r.H() <= 0.f) return;
    const IColor colour = withAlphaScaled(themeOf(g).getColorOr(styleId + "_text", COLOR_TRANSPARENT), 1.f);
    // A style without a _text colour draws no text.
    if (colour.A <= 0) return;
    // Example: a 100 x 20 label gets a size of 16.
    const float size = fontSize > 0.f ? fontSize : 0.8f * std::min(r.W(), r.H());
    const IText style(size, colour, fontId.c_str(), static_cast<EAlign>(std::clamp(hAlign, 0, 2)),
                      static_cast<EVAlign>(std::clamp(vAlign, 0, 2)));
    // Text reaching beyond the label is cut off; the empty call lifts the clip again.
    g.PathClipRegion(r);
    g.DrawText(style, text.c_str(), r.GetPadded(-inset));
    g.PathClipRegion();
}

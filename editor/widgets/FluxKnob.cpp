/*
 * Draws a shaded round knob whose input is handled entirely by KnobWidget. The layout depends on
 * lineAlpha: with a visible line, the knob sits against the right edge, and a leader runs along
 * the top edge and then slants down toward it. With no line, the knob fills the top right corner.
 * An optional label, a radial drop shadow, a gradient fill, a highlighted rim and a notch are then
 * painted in that order over the same centre and radius.
 */
#include "FluxKnob.h"

#include "IGraphics.h"
#include "Param.h"
#include "StyleOwnerOf.h"
#include "StyledDrawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

FluxKnob::FluxKnob(const IRECT& bounds, Param* param, Type type, std::string styleId,
                   std::function<void(IControl*)> action)
    : KnobWidget(bounds, param, type, std::move(styleId), std::move(action)) {}

void FluxKnob::Draw(IGraphics& g) {
    const StyleOwner* store = styleOwnerOf(&g);
    if (!store || !boundParam) return;
    const IRECT& rect = GetRECT();
    const float L = rect.L, T = rect.T, R = rect.R, B = rect.B;
    const IColor line = store->getColor(styleId + "_line");
    const IColor lineColor = withAlphaScaled(line, lineAlpha);
    const IColor labelColor = withAlphaScaled(line, labelAlpha);

    float r, cx, cy;
    if (lineColor.A > 0) {
        // With no radius set, it comes from the height, e.g. a 40 px tall rect gives r = 0.4 * 40
        // - 1 = 15.
        r = radius > 0.f ? radius : 0.4f * rect.H() - 1.f;
        cx = R - r - 2.f;
        cy = std::min(rect.MH(), B - r - 2.f);
        // Along the top edge, then down toward the knob, stopping just short of it.
        const float x1 = cx - 0.5f * (cy - (T + 1.f));
        const float dx = x1 - cx, dy = (T + 1.f) - cy;
        const float distance = std::sqrt(dx * dx + dy * dy);
        // f is the fraction of the way from the centre toward the corner point at which the slant
        // stops: r + 1.5 px from the centre, just outside the rim. A zero distance gives f = 0.
        const float f = distance > 0.f ? (r + 1.5f) / distance : 0.f;
        g.PathClear();
        g.PathMoveTo(L, T + 1.f);
        g.PathLineTo(x1, T + 1.f);
        g.PathLineTo(lerp(cx, x1, f), lerp(cy, T + 1.f, f));
        g.PathStroke(lineColor, 1.f);
    } else {
        r = radius > 0.f ? radius : 0.5f * std::min(rect.W(), rect.H()) - 1.f;
        cx = R - r - 1.f;
        cy = T + r + 1.f;
    }

    // The label fills the band cy - r to cy + r; it is centred vertically when there is no line,
    // else it hangs from the top of the band.
    if (labelSize > 0 && labelColor.A != 0) {
        const IText text(float(labelSize), labelColor, "mainFont", EAlign::Near,
                         lineAlpha == 0.f ? EVAlign::Middle : EVAlign::Top);
        const std::string label = labelText.empty() ? std::string(boundParam->getName()) : labelText;
        g.DrawText(text, label.c_str(), IRECT(L, cy - r, R, cy + r));
    }

    const float shadow = store->getValue(styleId + "_shadow", 0.f, 0.f, 255.f);
    if (shadow > 0.f) {
        // Values up to 1 are read as a fraction of full opacity (0.5 gives 127.5); larger ones are
        // already an alpha from 0 to 255.
        const float a = shadow <= 1.f ? shadow * 255.f : shadow;
        const float sy = cy + 0.3f * r;
        // The shadow sits 0.3 r below the knob and is shrunk so it never reaches past the bottom
        // edge.
        const float rs = std::min(1.12f * r, B - sy);
        g.PathClear();
        g.PathCircle(cx, sy, rs);
        g.PathFill(
            IPattern::CreateRadialGradient(
                cx, sy, rs, {{COLOR_BLACK.WithAlpha(alphaChannel(a)), 0.5f}, {COLOR_TRANSPARENT, 1.f}}),
            IFillOptions(), nullptr);
    }

    const float shine = store->getValue(styleId + "_shine", 0.f, 0.f, 1.f);
    const IColor fill = store->getColor(styleId + "_fill");
    // A transparent fill skips the body, but the rim below is always stroked.
    if (fill.A > 0) {
        g.PathClear();
        g.PathCircle(cx, cy, r);
        g.PathFill(IPattern::CreateLinearGradient(
            cx, cy - r, cx, cy + r,
            {{offsetRGB(fill, int(50.f * shine)), 0.f}, {offsetRGB(fill, int(-50.f * shine)), 1.f}}));
    }
    const IColor edge = store->getColor(styleId + "_edge");
    g.PathClear();
    g.PathCircle(cx, cy, r);
    // Only the top quarter of the rim, from cy - r to cy - r/2, is lightened; at shine 1 it is
    // offset by the full 255.
    g.PathStroke(IPattern::CreateLinearGradient(cx, cy - r, cx, cy - 0.5f * r,
                                                {{offsetRGB(edge, int(255.f * shine)), 0.f}, {edge, 1.f}}),
                 1.f);

    // v = 0 points down-left, 0.5 up, 1 down-right.
    const float v = valueToDraw(g);
    // The notch sweeps 0.75 of a turn (270 degrees): v = 0 gives -225 degrees, which with y
    // pointing down lies down-left, and v = 1 gives +45 degrees.
    const float a = 2.f * std::numbers::pi_v<float> * (0.75f * v - 0.625f);
    g.DrawLine(store->getColor(styleId + "_notch"), cx, cy, cx + r * std::cos(a), cy + r * std::sin(a),
               nullptr, 1.f);
}

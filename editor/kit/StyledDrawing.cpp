/*
 * Draws themed panels and inset frames. Each look value is read from a StyleOwner under styleId
 * plus a suffix, within a range, and each element is drawn only when its value makes it visible.
 * Helpers turn a corner mask into per-corner radii and do colour-channel and rectangle arithmetic
 * with fixed rounding and clamping. CachedPicture keeps an offscreen layer and reuses it while the
 * layer exists and the theme revision, bounds and variant all match.
 */
#include "StyledDrawing.h"

#include "IGraphicsNanoVG.h"
#include "StateBytes.h"
#include "StyleOwner.h"

#include <algorithm>
#include <cmath>

namespace {

// Opacity 0..1 from the theme as a channel value: the integer part of 255 x value.
int themeAlpha(float value) {
    // The result is truncated, so 0.5 gives 127.
    return alphaChannel(255.f * value);
}

IColor white(int alpha) {
    return {alpha, 255, 255, 255};
}
IColor black(int alpha) {
    return {alpha, 0, 0, 0};
}

// A highlight line along one edge of a rounded rectangle, fading away from the edge.
void strokeEdgeGlow(IGraphics& g, const IRECT& rect, float corner, IColor colour, float y0, float y1) {
    const IPattern fade =
        IPattern::CreateLinearGradient(0.f, y0, 0.f, y1, {{colour, 0.f}, {colour.WithAlpha(0), 1.f}});
    g.PathClear();
    // The path is inset half a pixel so the 1-pixel stroke falls inside rect.
    g.PathRoundRect(rect.GetPadded(-0.5f), corner);
    g.PathStroke(fade, 1.f);
}

float radiusFor(int cornerMask, int bit, float radius) {
    return (cornerMask & bit) ? radius : 0.f;
}

} // namespace

void drawStyledPanel(const StyleOwner* store, IGraphics& g, const std::string& styleId, const IRECT& rect,
                     float defaultCorner, float shadowOffset, float shadowBlur) {
    // A rectangle under 0.01 px in either direction draws nothing.
    if (!store || rect.W() < 0.01f || rect.H() < 0.01f) return;
    const IColor bg = store->getColorOr(styleId + "_bg", COLOR_TRANSPARENT);
    const float size = std::min(rect.W(), rect.H());
    // A negative corner that passes the range check is raised to 0.
    const float corner = std::max(0.f, store->getValue(styleId + "_corner", defaultCorner, -size, size));
    const float shadow = store->getValue(styleId + "_shadow", 0.f, 0.f, 1.f);
    const float border = store->getValue(styleId + "_border", 0.f, 0.f, size / 2.f);
    const int shine = themeAlpha(store->getValue(styleId + "_shine", 0.f, 0.f, 1.f));
    const int shade = themeAlpha(store->getValue(styleId + "_shade", 0.f, 0.f, 1.f));

    if (shadow > 0.f) {
        // For example, an offset of 3 gives a blur of 6.
        if (shadowBlur == -1.f) shadowBlur = 2.f * shadowOffset;
        drawBoxShadow(store, g, rect.GetVShifted(shadowOffset), shadow, corner, shadowBlur, COLOR_BLACK);
    }
    if (bg.A > 0) g.FillRoundRect(bg, rect, corner);
    if (border > 0.f)
        g.DrawRoundRect(store->getColor(styleId + "_border"), rect.GetPadded(-0.5f * border), corner, nullptr,
                        border);
    if (shine > 0)
        strokeEdgeGlow(g, rect, corner, white(shine), rect.T + 1.f, rect.T + std::max(corner + 1.f, 2.f));
    if (shade > 0)
        strokeEdgeGlow(g, rect, corner, black(shade), rect.B - 1.f, rect.B - std::max(corner + 1.f, 2.f));
}

void drawBoxShadow(const StyleOwner*, IGraphics& g, const IRECT& rect, float alpha, float corner,
                   float feather, IColor colour) {
    // The filled area grows by half the feather on each side so the soft falloff is not cut off.
    const IRECT outer = rect.GetPadded(0.5f * feather);
    NVGcontext* vg = g.GetDrawContext();
    const NVGcolor inner = nvgRGBAf(colour.R / 255.f, colour.G / 255.f, colour.B / 255.f, alpha);
    const NVGcolor outside = nvgRGBAf(colour.R / 255.f, colour.G / 255.f, colour.B / 255.f, 0.f);
    // The box gradient goes from colour at opacity alpha inside rect to transparent over the
    // feather width.
    const NVGpaint paint =
        nvgBoxGradient(vg, rect.L, rect.T, rect.W(), rect.H(), corner, feather, inner, outside);
    nvgBeginPath(vg);
    nvgRect(vg, outer.L, outer.T, outer.W(), outer.H());
    nvgFillPaint(vg, paint);
    nvgGlobalCompositeOperation(vg, NVG_SOURCE_OVER);
    nvgFill(vg);
    // Starting a fresh path leaves no rectangle in the NanoVG path for the next drawing.
    nvgBeginPath(vg);
}

void drawStyledFrame(const StyleOwner* store, IGraphics& g, const std::string& styleId, const IRECT& rect,
                     float depth, int cornerMask) {
    if (!store) return;
    const IColor line = store->getColorOr(styleId + "_border", COLOR_TRANSPARENT);
    // Clamping at 0 keeps the ranges below valid when rect has a negative width or height.
    const float size = std::max(0.f, std::min(rect.W(), rect.H()));
    const float corner = store->getValue(styleId + "_corner", 0.f, -size, size);
    const float w = store->getValue(styleId + "_border", 0.f, 0.f, size / 2.f);
    const int shadow = themeAlpha(store->getValue(styleId + "_shadow", 0.f, 0.f, 1.f));
    const int shine = themeAlpha(store->getValue(styleId + "_shine", 0.f, 0.f, 1.f));

    if (shadow > 0) {
        // The shadow falls from the top over 2 × depth pixels; a depth of 3 gives 6 px.
        const IPattern fall = IPattern::CreateLinearGradient(0.f, rect.T, 0.f, rect.T + 2.f * depth,
                                                             {{black(shadow), 0.f}, {black(0), 1.f}});
        g.PathClear();
        pathRoundRectCorners(g, rect, corner, cornerMask);
        g.PathFill(fall);
    }
    if (w > 0.f && line.A > 0)
        drawRoundRectCorners(g, rect.GetPadded(-0.5f * w), line, corner, cornerMask, w);
    if (shine > 0) {
        // Added onto the line: black adds nothing, so only its lowest part brightens.
        const IPattern glow =
            IPattern::CreateLinearGradient(0.f, rect.B, 0.f, rect.B - corner - 2.f,
                                           {{IColor(255, shine, shine, shine), 0.f}, {COLOR_BLACK, 1.f}});
        const IBlend add(EBlend::Add, 1.f);
        g.PathClear();
        pathRoundRectCorners(g, rect.GetPadded(-0.5f * w), corner, cornerMask);
        g.PathStroke(glow, w, IStrokeOptions(), &add);
    }
}

void drawRoundRectCorners(IGraphics& g, const IRECT& rect, IColor colour, float radius, int cornerMask,
                          float thickness) {
    g.DrawRoundRect(colour, rect, radiusFor(cornerMask, kCornerTL, radius),
                    radiusFor(cornerMask, kCornerTR, radius), radiusFor(cornerMask, kCornerBR, radius),
                    radiusFor(cornerMask, kCornerBL, radius), nullptr, thickness);
}

void pathRoundRectCorners(IGraphics& g, const IRECT& rect, float radius, int cornerMask) {
    g.PathRoundRect(rect, radiusFor(cornerMask, kCornerTL, radius), radiusFor(cornerMask, kCornerTR, radius),
                    radiusFor(cornerMask, kCornerBR, radius), radiusFor(cornerMask, kCornerBL, radius));
}

int& colorChannel(IColor& colour, int i) {
    switch (i) {
    case 1:
        return colour.G;
    case 2:
        return colour.B;
    case 3:
        return colour.A;
    default:
        return colour.R;
    }
}

int colorChannel(const IColor& colour, int i) {
    // The const reference is cast only to reuse the switch; the channel is returned by value and
    // nothing is written.
    return colorChannel(const_cast<IColor&>(colour), i);
}

int alphaChannel(float a) {
    // Infinity gives 255, and NaN fails both tests and gives 0. A value of 127.9 gives 127.
    return a >= 255.f ? 255 : a > 0.f ? static_cast<int>(a) : 0;
}

IColor withAlphaScaled(IColor colour, float k) {
    // With alpha 1 and k = 0.1, 0.8 truncates to 0, but the floor of 1 keeps it at 1. Alpha 100
    // with k = 0.5 gives 50.7, which truncates to 50. A negative k gives 0.
    const int lo = (colour.A > 0 && k > 0.f) ? 1 : 0;
    colour.A = clampi(static_cast<int>(colour.A * k + 0.7f), lo, 255);
    return colour;
}

IColor scaleRGB(IColor colour, float k) {
    for (int i = 0; i < 3; ++i) {
        int& c = colorChannel(colour, i);
        // This rounds half up, then clamps; 200 × 1.5 = 300 becomes 255. Alpha, channel 3, is left
        // as it was.
        c = clampi(static_cast<int>(c * k + 0.5f), 0, 255);
    }
    return colour;
}

IColor offsetRGB(IColor colour, int d) {
    for (int i = 0; i < 3; ++i) {
        int& c = colorChannel(colour, i);
        // Only red, green and blue move, each clamped; 250 + 10 gives 255.
        c = clampi(c + d, 0, 255);
    }
    return colour;
}

IColor lerpColor(IColor a, IColor b, float t) {
    IColor out;
    for (int i = 0; i < 4; ++i)
        colorChannel(out, i) =
            static_cast<int>((1.f - t) * colorChannel(a, i) + t * colorChannel(b, i) + 0.5f);
    return out;
}

float lerp(float a, float b, float t) {
    return (1.f - t) * a + t * b;
}

IRECT makeRect(float x, float y, float w, float h, float grid) {
    // Negative sizes are normalized: x = 10 with w = −4 gives L = 6 and R = 10.
    IRECT r(std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h));
    if (grid > 0.f) {
        // Each edge snaps to the nearest multiple of grid; with grid 4, an edge at 6.3 becomes 8.
        for (float* edge : {&r.L, &r.T, &r.R, &r.B}) *edge = grid * std::floor(*edge / grid + 0.5f);
    }
    return r;
}

bool CachedPicture::isCurrent(const IGraphics& g, const StyleOwner* theme, const IRECT& bounds,
                              float variant) const {
    // A null theme is never current, so such a picture is painted again on every draw.
    return g.CheckLayer(layer) && theme != nullptr && theme->revision == revision && bounds == rect &&
           variant == keptVariant;
}

void CachedPicture::keep(ILayerPtr picture, const StyleOwner* theme, const IRECT& bounds, float variant) {
    layer = std::move(picture);
    // Without a theme the stored revision is 0.
    revision = theme != nullptr ? theme->revision : 0;
    rect = bounds;
    keptVariant = variant;
}

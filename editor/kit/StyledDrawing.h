#pragma once
// Drawing shared by every themed control: panels and inset frames whose look comes from the theme
// under a style id, rounded rectangles with a chosen set of rounded corners, and colour and
// rectangle arithmetic with fixed rounding.
#include "IGraphics.h"

#include <string>

class StyleOwner;

// A themed drawing that changes only with the theme, the scale or its place: painted once into an
// offscreen picture, then copied, so that a control redrawn every frame repaints only what moves.
class CachedPicture {
public:
    // variant: any other number the drawing depends on (a size that eases with the hover, say).
    template <class Paint>
    void draw(IGraphics& g, const StyleOwner* theme, const IRECT& bounds, Paint&& paint,
              float variant = 0.f) {
        if (!isCurrent(g, theme, bounds, variant)) {
            g.StartLayer(nullptr, bounds);
            paint();
            keep(g.EndLayer(), theme, bounds, variant);
        }
        g.DrawLayer(layer);
    }

private:
    bool isCurrent(const IGraphics& g, const StyleOwner* theme, const IRECT& bounds, float variant) const;
    void keep(ILayerPtr picture, const StyleOwner* theme, const IRECT& bounds, float variant);

    ILayerPtr layer;
    unsigned revision = 0;
    IRECT rect;
    float keptVariant = 0.f;
};

// Bits of a corner mask; a corner whose bit is clear stays square.
enum CornerMask { kCornerTL = 1, kCornerTR = 2, kCornerBR = 4, kCornerBL = 8, kCornersAll = 15 };

// A themed panel: drop shadow, fill, border, top shine and bottom shade, each drawn only when the
// theme sets it for styleId. A shadowBlur of exactly -1 means twice the shadow offset. Nothing is
// drawn without a store. Here and in the frame, an opacity outside 0..1 or a corner or border that
// would not fit the rectangle counts as missing.
void drawStyledPanel(const StyleOwner* store, IGraphics& g, const std::string& styleId, const IRECT& rect,
                     float defaultCorner, float shadowOffset, float shadowBlur);

// A soft shadow of colour (its alpha ignored) with opacity alpha around rect; store is unused.
void drawBoxShadow(const StyleOwner* store, IGraphics& g, const IRECT& rect, float alpha, float corner,
                   float feather, IColor colour);

// An inset frame: inner shadow from the top, frame line, additive highlight along the bottom.
void drawStyledFrame(const StyleOwner* store, IGraphics& g, const std::string& styleId, const IRECT& rect,
                     float depth, int cornerMask);

void drawRoundRectCorners(IGraphics& g, const IRECT& rect, IColor colour, float radius, int cornerMask,
                          float thickness);
void pathRoundRectCorners(IGraphics& g, const IRECT& rect, float radius, int cornerMask);

// Channel by number: 0 red, 1 green, 2 blue, 3 alpha; any other number gives red.
int& colorChannel(IColor& colour, int i);
int colorChannel(const IColor& colour, int i);

// Alpha scaled by k with rounding up from .3; a visible colour scaled by k > 0 keeps alpha >= 1.
// A theme number as an alpha channel: a theme file may hold any number, infinities included, and
// drawing clamps a channel to 0..255 anyway.
int alphaChannel(float a);
IColor withAlphaScaled(IColor colour, float k);
IColor scaleRGB(IColor colour, float k);
IColor offsetRGB(IColor colour, int d);
// Not clamped: callers keep t within 0..1.
IColor lerpColor(IColor a, IColor b, float t);
float lerp(float a, float b, float t);
// The rectangle spanned by (x, y) and (x + w, y + h) whatever the signs of w and h, its edges
// snapped to multiples of grid when grid > 0.
IRECT makeRect(float x, float y, float w, float h, float grid);

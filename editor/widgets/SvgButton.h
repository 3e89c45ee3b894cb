#pragma once
// Embedded pictures tinted with a theme colour: a plain picture, never hit, and a picture in a
// themed rounded frame. Neither fires anything by itself.
#include "IGraphics.h"
#include "Widget.h"

#include <string>

// The picture fitted into rect, centred, keeping its proportions, scale being the share of the
// room it fills.
IRECT fitSvgRect(const ISVG& svg, const IRECT& rect, float scale);

class SvgView : public Widget {
public:
    SvgView(const IRECT& bounds, const ISVG& svg, const std::string& styleId, float scale);

    void Draw(IGraphics& g) override;
    bool IsHit(float, float) const override { return false; }

    float scale;
    ISVG svg;
};

class SvgButton : public Widget {
public:
    SvgButton(const IRECT& bounds, const ISVG& svg, const std::string& styleId,
              IActionFunction action = nullptr);

    void Draw(IGraphics& g) override;
    void setIconScale(float scale);

    ISVG svg;
    IRECT iconRect;
    float iconScale = 0.8f;
};

#pragma once
// Passive themed panels that structure the editor: a background panel and a panel with one line
// of text. Neither is ever hit, so pointer events reach the control beneath.
#include "IControl.h"
#include "Widget.h"

#include <string>

// a x r1 + b x r2, edge by edge.
IRECT lerpRect(const IRECT& r1, float a, const IRECT& r2, float b);

class StyledRect : public IControl {
public:
    StyledRect(const IRECT& bounds, const std::string& styleId, float shadowOffset, float shadowBlur);

    void Draw(IGraphics& g) override;
    bool IsHit(float, float) const override { return false; }

    const std::string& getStyleId() const { return styleId; }

private:
    std::string styleId;
    float corner = -1.f; // the theme's corner, 0 without one
    float shadowOffset;
    float shadowBlur;
    // How far the draw rectangle reaches beyond the bounds, so the shadow is redrawn with the panel.
    IRECT shadowInset;
};

class StyledLabel : public Widget {
public:
    // fontSize 0 or less: 0.8 x the smaller side; an empty fontId is "mainFont".
    StyledLabel(const IRECT& bounds, const std::string& text, const std::string& styleId, float fontSize,
                int hAlign, int vAlign, float inset, const std::string& fontId = "");

    void Draw(IGraphics& g) override;
    bool IsHit(float, float) const override { return false; }

    std::string text;
    std::string fontId;
    float fontSize;
    float inset;
    int hAlign; // 0 near, 1 centre, 2 far
    int vAlign; // 0 top, 1 middle, 2 bottom
};

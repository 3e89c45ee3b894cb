#pragma once
// A shaded round knob with a notch and a soft drop shadow, with either a thin leader line from the
// top left corner or a text label beside it (Flux Amount, Glide).
#include "KnobWidget.h"

class FluxKnob : public KnobWidget {
public:
    FluxKnob(const IRECT& bounds, Param* param, Type type, std::string styleId,
             std::function<void(IControl*)> action);

    void Draw(IGraphics& g) override;

    // Empty: the parameter's name.
    std::string labelText;
    float labelAlpha = 1.f;
    // 0 also moves the knob to the top right corner and centres the label on it.
    float lineAlpha = 1.f;
    float radius = -1.f; // 0 or less: from the bounds
    int labelSize = -1;  // 0 or less: no label
};

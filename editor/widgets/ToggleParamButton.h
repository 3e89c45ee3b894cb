#pragma once
// A themed button for an on/off parameter: its text and a small LED lit while the parameter is on.
// A press flips the parameter.
#include "KnobWidget.h"

class ToggleParamButton : public KnobWidget {
public:
    ToggleParamButton(const IRECT& bounds, Param* param, Type type, std::string styleId,
                      std::function<void(IControl*)> action);

    void Draw(IGraphics& g) override;

    // Empty: the parameter's name.
    std::string labelText;
};

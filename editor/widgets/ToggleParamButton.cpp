/*
 * Draws an on/off parameter as a themed panel with its label and a small LED. The LED is lit while
 * the drawn value is above 0.5. Nothing is drawn without a theme or a bound parameter.
 */
#include "ToggleParamButton.h"

#include "IGraphics.h"
#include "Param.h"
#include "StyleOwnerOf.h"
#include "StyledDrawing.h"

ToggleParamButton::ToggleParamButton(const IRECT& bounds, Param* param, Type type, std::string styleId,
                                     std::function<void(IControl*)> action)
    : KnobWidget(bounds, param, type, std::move(styleId), std::move(action)) {}

void ToggleParamButton::Draw(IGraphics& g) {
    const StyleOwner* store = styleOwnerOf(&g);
    if (!store || !boundParam) return;
    const IRECT& r = GetRECT();
    drawStyledPanel(store, g, styleId, r.GetPadded(-1.f), 0.f, 0.00001f, -1.f);
    const bool on = valueToDraw(g) > 0.5f;
    const IText text(15.f, store->getColor(styleId + "_text"), "mainFont", EAlign::Center, EVAlign::Middle);
    const std::string label = labelText.empty() ? std::string(boundParam->getName()) : labelText;
    // Text is centred in the rect less its right 8 px; the LED, radius 3, is centred 8 px in from
    // the right edge.
    g.DrawText(text, label.c_str(), r.GetReducedFromRight(8.f));
    g.FillCircle(store->getColor(styleId + (on ? "_ledOn" : "_ledOff")), r.R - 8.f, r.MH(), 3.f);
}

#include "DragLabel.h"

#include "DoubleKnob.h"
#include "IGraphics.h"
#include "Param.h"
#include "StateBytes.h"
#include "StyleOwnerOf.h"
#include "TextUtils.h"

#include <algorithm>
#include <cmath>

DragLabel::DragLabel(IRECT bounds, std::string name, std::string styleId, const char* fontId, float fontSize,
                     float centre)
    : Widget(bounds), name(std::move(name)), fontId(fontId), fontSize(fontSize), centre(centre) {
    this->styleId = std::move(styleId);
}

std::string DragLabel::displayTitle() const {
    return "Scale " + name + (side <= 0 ? "s" : " Mods");
}

void DragLabel::pickSide(float x) {
    side = x > GetRECT().MW() ? 1 : 0;
    for (DoubleKnob* knob : knobs) {
        knob->setHoverTarget(1.f);
        knob->setActivePart(side);
        knob->SetDirty(false);
    }
    SetDirty(false);
}

void DragLabel::rest() {
    for (DoubleKnob* knob : knobs) knob->setHoverTarget(0.f);
    side = -1;
    SetDirty(false);
}

void DragLabel::askHostToReread() {
    if (GetDelegate()) GetDelegate()->InformHostOfParamValuesChangedFromUI();
}

void DragLabel::OnMouseOver(float x, float y, const IMouseMod& mod) {
    pickSide(x);
    Widget::OnMouseOver(x, y, mod);
}

void DragLabel::OnMouseOut() {
    rest();
    Widget::OnMouseOut();
}

void DragLabel::OnMouseDown(float x, float, const IMouseMod&) {
    pickSide(x);
    if (GetUI()) GetUI()->HideMouseCursor(true, true);
    startValues.assign(knobs.size(), 0.f);
    maxDeviation = 0.f;
    for (size_t i = 0; i < knobs.size(); ++i) {
        const Param* p = knobs[i]->param(side);
        startValues[i] = p->getNormalized();
        // The first press fixes the centre for good, for both halves.
        if (centre < 0.f) centre = p->toNormalized(p->getDefault());
        maxDeviation = std::max(maxDeviation, std::fabs(startValues[i] - centre));
    }
    scale = 1.f;
    pressed = true;
    edited = false;
}

void DragLabel::OnMouseDrag(float, float, float, float dY, const IMouseMod&) {
    // A drag after the second press of a double click would scale the values from before the reset.
    if (!pressed || std::fabs(dY) < 0.00001f) return;
    // 100 pixels up add 1; below 0 the values mirror about the centre.
    scale = clampf(scale - dY / 100.f, -9.99f, 9.99f);
    // Values that all sit close to the centre are also pushed apart as the scale grows.
    const float push = std::max(0.f, 0.1f - maxDeviation) * (scale - 1.f);
    for (size_t i = 0; i < knobs.size(); ++i) {
        const float start = startValues[i];
        const float c = spreadMode ? float(int(i % 3) - 1) : (start >= centre ? 1.f : -1.f);
        knobs[i]->param(side)->setNormalized(clampf(centre + (start - centre) * scale + c * push, 0.f, 1.f));
        knobs[i]->SetDirty(false);
    }
    edited = true;
}

void DragLabel::OnMouseUp(float, float, const IMouseMod&) {
    // The press may have begun without the pointer ever hovering here (a dialog took the moves
    // before it); the hover, if the pointer is still here, comes back with the next hover report.
    rest();
    if (GetUI()) GetUI()->HideMouseCursor(false, true);
    scale = 1.f;
    // The drag wrote the parameters without reporting each step.
    if (edited) askHostToReread();
    pressed = edited = false;
}

void DragLabel::OnMouseDblClick(float, float, const IMouseMod&) {
    for (DoubleKnob* knob : knobs) knob->resetToDefault();
    askHostToReread();
}

void DragLabel::Draw(IGraphics& g) {
    const StyleOwner* store = styleOwnerOf(&g);
    if (!store) return;
    const IColor text = store->getColor(styleId + "_text");
    const IColor inverse = store->getColor(styleId + "_inverse");
    const IRECT& r = GetRECT();
    const IText style(fontSize > 0.f ? fontSize : 0.8f * r.H(), text, fontId, EAlign::Center,
                      EVAlign::Middle);
    const std::string label = toUpper(name);
    if (side < 0) {
        g.DrawText(style, label.c_str(), r);
        return;
    }
    g.DrawRect(text, r.GetPadded(-0.5f), nullptr, 1.f);
    // The active half shows the label in inverse video.
    const IRECT inner = r.GetPadded(-1.f);
    const IRECT halves[2] = {IRECT(inner.MW(), inner.T, inner.R, inner.B),
                             IRECT(inner.L, inner.T, inner.MW(), inner.B)};
    for (int h = 0; h < 2; ++h) {
        const bool active = (h == 1) == (side == 0);
        g.PathClipRegion(halves[h]);
        g.FillRect(active ? text : inverse, halves[h]);
        g.DrawText(style.WithFGColor(active ? inverse : text), label.c_str(), r);
    }
    g.PathClipRegion();
}

/*
 * Implements the shared knob behaviour. A press starts a drag, or flips a toggle at once. Drag
 * steps pass through DragGearing into the parameter and are reported to the host through
 * SetDirty(true). A short, still press schedules a typed-value box that tick opens after a delay,
 * unless a double click cancels it first. Drawing subclasses read their value through valueToDraw,
 * and tick's followValue repaints when the engine's value drifts from what was drawn.
 */
#include "KnobWidget.h"

#include "IGraphics.h"
#include "Param.h"
#include "StateBytes.h"
#include "TextFormat.h"

#include <algorithm>
#include <cmath>

// The step is px / pixelsPerRange scaled by speed / (50 + speed). For example, 10 px in 0.01 s is
// 1000 px/s, giving 10 / 70 * 0.952, about 0.136. At 50 px/s the factor is one half. Intervals
// below 0.01 s count as 0.01 s, so a very small dt cannot inflate the speed.
float DragGearing::scale(float px, double now) {
    const auto dt = static_cast<float>(now - lastTime);
    lastTime = now;
    const float speed = std::fabs(px) / std::max(0.01f, dt);
    return px / pixelsPerRange * speed / (50.f + speed);
}

// Clamping the target into hover ± step limits each move: after 0.05 s the step is 0.5. lastTime
// advances even when hover is still, so a later move is measured from the last tick and not from
// when it last moved.
bool easeHover(float& hover, float target, double& lastTime, double now) {
    const bool moves = hover != target;
    if (moves) {
        const auto step = static_cast<float>(10.0 * (now - lastTime));
        hover = clampf(target, hover - step, hover + step);
    }
    lastTime = now;
    return moves;
}

KnobWidget::KnobWidget(const IRECT& bounds, Param* param, Type type, std::string styleId,
                       std::function<void(IControl*)> action)
    : Widget(bounds), type(type) {
    SetActionFunction(std::move(action));
    this->styleId = std::move(styleId);
    setParam(param);
}

void KnobWidget::setParam(Param* param) {
    boundParam = param;
    const int hostIndex = param ? param->getHostIndex() : -1;
    // A knob moved to a parameter the host does not see must not keep reporting the old one.
    SetParamIdx(hostIndex >= 0 ? hostIndex : kNoParameter);
    if (hostIndex >= 0) SetValue(param->getNormalized());
    SetDirty(false);
}

std::string KnobWidget::helpName() const {
    if (!helpKey.empty()) return helpKey;
    return boundParam ? boundParam->getName() : std::string();
}

// An empty rectangle (a hidden knob) never takes the pointer.
bool KnobWidget::IsHit(float x, float y) const {
    return !GetRECT().Empty() && GetRECT().Contains(x, y);
}

void KnobWidget::SetDirty(bool triggerAction, int valIdx) {
    // The host is sent the engine's value before the base call, so the framework's own report and
    // action already see it.
    if (triggerAction && boundParam) {
        const float v = boundParam->getNormalized();
        SetValue(v);
        const int hostIndex = boundParam->getHostIndex();
        if (hostIndex >= 0 && GetDelegate()) GetDelegate()->SendParameterValueFromUI(hostIndex, v);
    }
    Widget::SetDirty(triggerAction, valIdx);
}

float KnobWidget::drawnValue() const {
    return boundParam ? clampf(boundParam->getNormalized(), 0.f, 1.f) : 0.f;
}

float KnobWidget::valueToDraw(const IGraphics& g) {
    // The first draw always reads the parameter, even when only part of the knob is repainted.
    if (lastDrawnValue < 0.f || g.DrawsWhole(GetRECT())) lastDrawnValue = drawnValue();
    return lastDrawnValue;
}

void KnobWidget::followValue() {
    if (boundParam && std::fabs(drawnValue() - lastDrawnValue) > kRedrawThreshold) SetDirty(false);
}

void KnobWidget::updateDrag(float delta) {
    if (!boundParam || boundParam->isToggle()) return;
    const float d = boundParam->getNormalized();
    const float step = gearing.scale(delta, now());
    const float v = clampf(d + step, 0.f, 1.f);
    // A step of nothing leaves the value alone: the round trip through 0..1 would move it by a
    // rounding error that no one reported to the host.
    if (v == d) return;
    boundParam->setNormalized(v);
    SetValue(v);
    SetDirty(true);
}

void KnobWidget::OnMouseDown(float, float, const IMouseMod& mod) {
    // A right press is ignored before any state is touched, so it can neither start a drag nor
    // schedule an entry box.
    if (mod.R) return;
    pointerTravel = 0.f;
    pressTime = now();
    entryDueTime = -1.0;
    if (!boundParam) return;
    SetValue(boundParam->getNormalized());
    if (boundParam->isToggle()) {
        // The second press of a quick double click flips the switch back.
        SetDblAsSingleClick(true);
        boundParam->setValue(boundParam->getValue() == 0.f ? 1.f : 0.f);
        SetDirty(true);
        return;
    }
    dragging = true;
    if (GetUI()) GetUI()->HideMouseCursor(true, true);
    SetDirty(false);
    // Restarting the gearing clock at the press keeps the first drag step from measuring its speed
    // against an old time.
    updateDrag(0.f);
}

void KnobWidget::OnMouseDrag(float, float, float dX, float dY, const IMouseMod&) {
    pointerTravel += std::fabs(dX) + std::fabs(dY);
    if (!boundParam || boundParam->isToggle() || !dragging) return;
    // Up and to the right raise the value; vertical movement counts twice.
    const float delta = 0.5f * dX - dY;
    if (delta != 0.f) updateDrag(delta);
}

void KnobWidget::OnMouseUp(float, float, const IMouseMod&) {
    updateDrag(0.f);
    if (!dragging) return;
    dragging = false;
    if (GetUI()) GetUI()->HideMouseCursor(false, true);
    const double t = now();
    // The press counts as a click if the pointer moved under 10 px, the press lasted under 0.2 s
    // and more than 0.5 s has passed since a typed value. The box then opens 0.3 s later, which
    // leaves a double click time to cancel it.
    if (pointerTravel < kClickTravel && t - pressTime < kClickTime && t - lastEntryTime > kEntryQuietTime)
        entryDueTime = t + kEntryDelay;
    SetDirty(true);
}

void KnobWidget::OnMouseDblClick(float, float, const IMouseMod&) {
    if (!boundParam) return;
    entryDueTime = -1.0;
    // Resetting pressTime keeps a later release from passing as a quick click measured from the
    // first press.
    pressTime = -1.0;
    if (GetUI()) GetUI()->RemoveTextEntryControl();
    boundParam->setValue(boundParam->getDefault());
    // Only host-bound parameters update the framework value, matching setParam.
    if (boundParam->getHostIndex() >= 0) SetValue(boundParam->getNormalized());
    SetDirty(true);
}

void KnobWidget::OnMouseOver(float x, float y, const IMouseMod& mod) {
    Widget::OnMouseOver(x, y, mod);
    SetDirty(false);
}

void KnobWidget::OnMouseOut() {
    Widget::OnMouseOut();
    SetDirty(false);
}

void KnobWidget::openValueEntry() {
    if (!boundParam || boundParam->isToggle() || !GetUI()) return;
    const IText text(entryFontSize, COLOR_BLACK, entryFontId.c_str(), EAlign::Near, EVAlign::Middle);
    char initial[101];
    boundParam->getDisplayText(initial, sizeof initial);
    const IRECT& r = GetRECT();
    // The box is centred on the knob and clamped to 50–100 px wide and 20–36 px tall.
    const IRECT box = r.GetCentredInside(clampf(r.W(), 50.f, 100.f), clampf(r.H(), 20.f, 36.f));
    GetUI()->CreateTextEntry(*this, text, box, initial, kNoValIdx);
}

void KnobWidget::OnTextEntryCompletion(const char* str, int) {
    float typed = 0.f;
    // Text that does not parse as a number leaves the parameter unchanged.
    if (!boundParam || !parseNumberC(str, typed)) return;
    boundParam->setValue(typed);
    SetValue(boundParam->getNormalized());
    // A typed value is an edit gesture of its own: the host hears it inside a begin/end pair.
    const int hostIndex = boundParam->getHostIndex();
    IEditorDelegate* host = hostIndex >= 0 ? GetDelegate() : nullptr;
    if (host) host->BeginInformHostOfParamChangeFromUI(hostIndex);
    SetDirty(true);
    if (host) host->EndInformHostOfParamChangeFromUI(hostIndex);
    // This timestamp starts the 0.5 s in which a click opens no new box.
    lastEntryTime = now();
}

void KnobWidget::tick() {
    // The return skips followValue on the tick that opens the box.
    if (entryDueTime > 0.0 && now() > entryDueTime) {
        openValueEntry();
        entryDueTime = -1.0;
        return;
    }
    followValue();
}

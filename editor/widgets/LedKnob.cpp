#include "LedKnob.h"

#include "IGraphics.h"
#include "Param.h"
#include "StateBytes.h"
#include "StyleOwnerOf.h"
#include "StyledDrawing.h"

#include <algorithm>
#include <cmath>

namespace {
// The track covers 330 degrees, open at the bottom; angles as turns from 12 o'clock.
constexpr float kTrackStart = -0.45833334f;
constexpr float kTrackSweep = 0.9166667f;
// Past this the lamp is full from the first step of its level on: a larger scale shows nothing new.
constexpr float kMaxLedScale = 255.f;
} // namespace

LedKnob::LedKnob(const IRECT& bounds, Param* param, Type type, std::string styleId,
                 std::function<void(IControl*)> action)
    : KnobWidget(bounds, param, type, std::move(styleId), std::move(action)) {}

void LedKnob::tick() {
    if (easeHover(hover, GetMouseIsOver() ? 1.f : 0.f, lastTickTime, now())) SetDirty(false);
    followValue();
}

void LedKnob::Draw(IGraphics& g) {
    const StyleOwner* store = styleOwnerOf(&g);
    if (!store || !boundParam) return;
    const IRECT& r = GetRECT();
    const float halfW = r.W() / 2.f, cx = r.MW(), cy = r.MH();
    const float ledR = halfW / 2.f;
    const float ringR = lerp(ledR + 2.f, halfW, hover);

    const float v = valueToDraw(g);
    const float level = boundParam->isCentredZero() ? std::fabs(2.f * v - 1.f) : v;
    // Not clamped: past full level the colour runs beyond the "on" colour and saturates.
    const float t =
        std::max(0.f, level * ledLevel) * store->getValue(styleId + "_led_scale", 0.f, 0.f, kMaxLedScale);
    const IColor led =
        lerpColor(store->getColor(styleId + "_led_off"), store->getColor(styleId + "_led_on"), t);
    g.FillCircle(led, cx, cy, ledR - 2.f);

    const float trackR = (ledR + ringR) / 2.f, thickness = ringR - ledR;
    g.DrawArc(store->getColor(styleId + "_track_off"), cx, cy, trackR, 360.f * kTrackStart,
              360.f * (kTrackStart + kTrackSweep), nullptr, thickness);
    // From the value to the top centre, never shorter than a small mark around 12 o'clock.
    g.DrawArc(store->getColor(styleId + "_track_on"), cx, cy, trackR,
              360.f * (kTrackStart + kTrackSweep * std::min(0.49f, v)),
              360.f * (kTrackStart + kTrackSweep * std::max(0.51f, v)), nullptr, thickness);
}

LedWidget::LedWidget(const IRECT& bounds, std::string styleId, float radius)
    : Widget(bounds), radius(radius) {
    this->styleId = std::move(styleId);
}

void LedWidget::setValue(float v) {
    value = v;
    if (std::fabs(v - lastDrawnValue) > 0.01f) SetDirty(false);
}

void LedWidget::Draw(IGraphics& g) {
    const StyleOwner* store = styleOwnerOf(&g);
    if (!store) return;
    // Not clamped: an overdriven lamp runs past the "on" colour.
    const IColor c =
        lerpColor(store->getColor(styleId + "_led_off"), store->getColor(styleId + "_led_on"), value);
    const IColor outer = colorKey.empty() ? c : store->getColorOr(colorKey, COLOR_TRANSPARENT);
    const IRECT& r = GetRECT();
    const float cx = r.MW(), cy = r.MH();
    const float h = 0.5f * std::min(r.W(), r.H());

    g.PathClear();
    g.PathCircle(cx, cy, radius);
    g.PathFill(IPattern::CreateLinearGradient(cx, cy - 0.8f * radius, cx, cy + 0.25f * radius,
                                              {{COLOR_WHITE, 0.f}, {COLOR_BLACK, 1.f}}));
    g.PathCircle(cx, cy, radius);
    g.PathFill(IPattern::CreateRadialGradient(cx, cy, h, {{c, 0.2f}, {withAlphaScaled(c, 0.f), 1.f}}));
    g.PathRect(r);
    g.PathFill(IPattern::CreateRadialGradient(
        cx, cy, h,
        {{withAlphaScaled(c, 0.2f * std::min(1.f, value)), 0.1f}, {withAlphaScaled(outer, 0.f), 1.f}}));
    lastDrawnValue = value;
}

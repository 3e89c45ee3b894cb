#include "NodeCanvas.h"

#include "Triangulator.h"

#include <algorithm>
#include <cmath>

namespace {

float signOf(float v) {
    return v > 0.f ? 1.f : (v < 0.f ? -1.f : 0.f);
}

} // namespace

void NodeCanvas::updateAnimation() {
    const double t = now();
    const float dt = static_cast<float>(t - lastTickTime);
    lastTickTime = t;
    if (t > lastInputTime + 0.5) return;

    const IRECT& r = GetRECT();
    if (mapScale != pointerScale) {
        // The scale was set from outside since the cursor was placed: keep the pointer on the
        // cursor instead of letting it point somewhere else at the new scale.
        centreViewOn(cursorMap);
        pointerScreen = prevPointerScreen = mapToScreen(cursorMap);
        pointerScale = mapScale;
    }
    const IVec2 cur = cursorMap;
    if (inputEnergy >= 0.f && r.W() > 0.f && r.H() > 0.f) {
        const IVec2 rel((pointerScreen.x - r.L) / r.W(), (pointerScreen.y - r.T) / r.H());
        const IVec2 delta = pointerScreen - prevPointerScreen;
        const IVec2 push(std::max(0.f, 6.f * (rel.x - 0.5f) * signOf(delta.x)),
                         std::max(0.f, 6.f * (rel.y - 0.5f) * signOf(delta.y)));
        const float weight = dt / (0.1f + dt);
        panVelocity = {panVelocity.x / (1.f + 5.f * dt) + push.x * delta.x / mapScale * weight,
                       panVelocity.y / (1.f + 5.f * dt) + push.y * delta.y / mapScale * weight};
        const IVec2 moved = viewOffset + panVelocity;
        viewOffset = {std::min(1.f - r.W() / mapScale, std::max(0.f, moved.x)),
                      std::min(1.f - r.H() / mapScale, std::max(0.f, moved.y))};
    }
    IVec2 goal = screenToMap(pointerScreen);
    if (inputEnergy >= 0.f) {
        hoverNode = -1;
        float best = (10.f / mapScale) * (10.f / mapScale);
        for (size_t i = 0; i < nodes.size(); ++i) {
            const float d2 = lengthSquared(nodes[i] - goal);
            if (d2 < best) best = d2, hoverNode = static_cast<int>(i);
        }
    }
    if (hoverNode >= 0 && hoverNode < static_cast<int>(nodes.size())) goal = nodes[hoverNode];

    const IVec2 diff = goal - cur;
    const float dist = std::sqrt(lengthSquared(diff));
    float k = std::min(1.f, 5.f * dt * (1.f + 0.02f / dist));
    if (std::isnan(k)) k = 1.f;
    const IVec2 next(std::clamp(cur.x + k * diff.x, 0.f, 1.f), std::clamp(cur.y + k * diff.y, 0.f, 1.f));
    prevPointerScreen = pointerScreen;
    morphTriangle = morphWeightsAt(next, morphNodes, morphWeights);
    const bool moved = std::fabs(next.x - cur.x) + std::fabs(next.y - cur.y) > 1e-6f;
    if (moved) ++morphSerial;
    cursorMap = next;
    SetDirty(moved);
}

void NodeCanvas::moveCursorBy(IVec2 v) {
    inputEnergy += std::fabs(v.x) + std::fabs(v.y);
    // The cursor stops at the map's edge, so a step past it must leave nothing to walk back: a step
    // back starts from the edge, and once the view can pan no further a step on is dropped.
    const IRECT& r = GetRECT();
    const IVec2 lo = mapToScreen(IVec2(0.f, 0.f)), hi = mapToScreen(IVec2(1.f, 1.f));
    const IVec2 viewMax(1.f - r.W() / mapScale, 1.f - r.H() / mapScale);
    const auto past = [](float& p, float& prev, float& step, float lo, float hi, float view, float viewMax) {
        const float back = step < 0.f && p > hi ? hi - p : (step > 0.f && p < lo ? lo - p : 0.f);
        p += back, prev += back;
        if ((step > 0.f && p >= hi && view >= viewMax) || (step < 0.f && p <= lo && view <= 0.f)) step = 0.f;
    };
    past(pointerScreen.x, prevPointerScreen.x, v.x, lo.x, hi.x, viewOffset.x, viewMax.x);
    past(pointerScreen.y, prevPointerScreen.y, v.y, lo.y, hi.y, viewOffset.y, viewMax.y);
    pointerScreen += v;
    lastInputTime = now();
    updateAnimation();
}

void NodeCanvas::OnMouseDown(float x, float y, const IMouseMod&) {
    if (showCloseButton && closeRect.Contains(x, y)) {
        Hide(true);
        return;
    }
    pointerScreen = prevPointerScreen = IVec2(x, y);
    // A new press starts from rest: the pan speed only decays while the map animates, so what an
    // earlier drag left would carry the view away from the point pressed.
    panVelocity = IVec2();
    lastInputTime = now();
    inputEnergy = 0.f;
}

void NodeCanvas::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod&) {
    if (inputEnergy < 0.f) return;
    inputEnergy += std::fabs(dX) + std::fabs(dY);
    if (closeRect.Contains(x, y)) return;
    pointerScreen = IVec2(x, y);
    lastInputTime = now();
}

void NodeCanvas::OnMouseUp(float, float, const IMouseMod&) {
    inputEnergy = -1.f;
    requestRedraw();
}

void NodeCanvas::OnMouseOut() {
    Widget::OnMouseOut();
    requestRedraw();
}

void NodeCanvas::OnMouseWheel(float, float, const IMouseMod&, float d) {
    // The layer counts a wheel notch as 1; a notch is a tenth of the view, in or out.
    if (d != 0.f) zoomBy(1.f + std::clamp(10.f * d / 100.f, -0.1f, 1.f));
}

/*
 * Draws and drives the two spring-back wheels and the four-way pad, taking colours and sizes from
 * the theme of the graphics context. A wheel's value follows vertical drags only while it is held
 * and snaps back to restValue on release. Draw stores the value it showed in lastDrawn, so tick
 * can ask for a redraw when a drag or follow moved it. The pad turns mouse presses on its four
 * square buttons, and the arrow keys, into per-button states: a press sets kPressed and a release
 * sets kReleased, and these wait there for the owner to report them.
 */
#include "BendWheel.h"

#include "StyledDrawing.h"
#include "ThemeOf.h"

#include <cmath>
#include <numbers>

// value is declared before restValue, so restValue copies the resting value just set: 0.5 for a
// centred wheel, 0 otherwise.
BendWheel::BendWheel(const IRECT& bounds, bool isCentred, const std::string& style)
    : Widget(bounds), centred(isCentred), value(isCentred ? 0.5f : 0.f), restValue(value) {
    styleId = style;
    // A quick second press takes hold of the wheel as the first did.
    SetDblAsSingleClick(true);
}

// Screen y grows downward, so a positive dY lowers the value: from 0.5, a drag of 20 pixels upward
// (dY = -20) gives 0.7.
void BendWheel::OnMouseDrag(float, float, float, float dY, const IMouseMod&) {
    if (dY == 0.f) return;
    // 100 pixels span the whole range; up raises the value.
    value = std::clamp(value - dY / 100.f, 0.f, 1.f);
    SetDirty(true);
}

// The wheel returns to rest wherever it was let go; SetDirty(true) also fires the action, unlike
// tick's SetDirty(false).
void BendWheel::OnMouseUp(float, float, const IMouseMod&) {
    held = false;
    value = restValue;
    SetDirty(true);
}

void BendWheel::tick() {
    // The 0.001 margin keeps float noise from redrawing every frame; lastDrawn starts at -1, so
    // the first tick always redraws.
    if (std::fabs(lastDrawn - value) > 0.001f) SetDirty(false);
}

void BendWheel::Draw(IGraphics& g) {
    const StyleOwner& theme = themeOf(g);
    const IColor top = theme.getColor(styleId + "_top");
    const IColor bottom = theme.getColorOr(styleId + "_bottom", top);
    const IColor mark = theme.getColor(styleId + "_mark");
    const IRECT& r = GetRECT();
    // The mark's radius follows the width, so a width wider than the wheel counts as missing.
    const float width = theme.getValue(styleId + "_width", 16.f, 0.f, r.W());
    const float corner = theme.getValue(styleId + "_corner", 0.f, 0.f, r.W());
    // The track is centred in the control: with a 24-pixel-wide control and the default width of
    // 16, side is 4 and the track is 16 wide.
    const float w = std::min(width, r.W());
    const float side = (r.W() - w) / 2.f;
    const IRECT track = r.GetPadded(side, 0.f, -side, 0.f);
    g.PathClear();
    g.PathRoundRect(track, corner);
    g.PathFill(IPattern::CreateLinearGradient(0.f, track.T, 0.f, track.B, {{top, 0.f}, {bottom, 1.f}}));

    const float radius = 0.35f * width;
    const float pad = radius + 2.f;
    // Value 0 puts the mark pad above the bottom and 1 puts it pad below the top: for a track from
    // 0 to 100 with width 16, radius is 5.6, pad 7.6, so cy runs from 92.4 down to 7.6.
    const float cy = (track.B - pad) - (track.H() - 2.f * pad) * value;
    g.FillCircle(mark, track.MW(), cy, radius);
    lastDrawn = value;
}

// In y-down screen coordinates a quarter turn (t = 0.25) takes (1, 0) to (0, -1), which points up.
IVec2 rotateVec2(const IVec2& v, float t) {
    const float a = 2.f * std::numbers::pi_v<float> * t;
    const float c = std::cos(a), s = std::sin(a);
    return {v.x * c + v.y * s, v.y * c - v.x * s};
}

DPad::DPad(const IRECT& bounds, IActionFunction action) : Widget(bounds, std::move(action)) {
    styleId = "dpad";
    helpKey = "D-Pad";
    SetDblAsSingleClick(true);
    // Each button is a square one third of the width; centring them one cell from a centre 1.5
    // cells below the top lays them out as a plus in a 3 by 3 grid.
    const float c = bounds.W() / 3.f;
    const IVec2 centre(bounds.MW(), bounds.T + 1.5f * c);
    for (int i = 0; i < 4; ++i) {
        const IVec2 mid = centre + directions[i] * c;
        buttonRects[i] = makeRect(mid.x - c / 2.f, mid.y - c / 2.f, c, c, 1.f);
    }
}

// The first button containing the point takes the press; a press outside every button changes
// nothing.
void DPad::OnMouseDown(float x, float y, const IMouseMod&) {
    for (int i = 0; i < 4; ++i) {
        if (!buttonRects[i].Contains(x, y)) continue;
        pressedButton = i;
        states[i] = kPressed;
        SetDirty(true);
        return;
    }
}

// Only the button the mouse pressed is marked released; key-driven states are left as they are.
void DPad::OnMouseUp(float, float, const IMouseMod&) {
    if (pressedButton >= 0) states[pressedButton] = kReleased;
    pressedButton = -1;
    SetDirty(true);
}

// A key repeat sets kPressed again, so each repeat counts as a fresh press.
bool DPad::onKey(const IKeyPress& key, bool isUp) {
    for (int i = 0; i < 4; ++i) {
        if (key.VK != kButtonKeys[i]) continue;
        states[i] = isUp ? kReleased : kPressed;
        SetDirty(true);
        return true;
    }
    return false;
}

void DPad::Draw(IGraphics& g) {
    const StyleOwner& theme = themeOf(g);
    const IColor button = theme.getColorOr("dpad_button", COLOR_TRANSPARENT);
    const IColor buttonDown = theme.getColorOr("dpad_buttonDown", button);
    const IColor icon = theme.getColorOr("dpad_icon", COLOR_TRANSPARENT);
    const IColor border = theme.getColorOr("dpad_border", COLOR_TRANSPARENT);
    const float side = buttonRects[0].W();
    const float borderWidth = theme.getValue("dpad_borderWidth", 0.f, 0.f, side / 2.f);
    const float corner = theme.getValue("dpad_corner", 0.f, 0.f, side);
    const float shine = theme.getValue("dpad_shine", 0.f, 0.f, 1.f);
    const float lineWidth = theme.getValue("dpad_lineWidth", 3.f, 0.f, side);
    const float shadow = theme.getValue("dpad_shadow", 0.f, 0.f, 1.f);
    const IBlend add(EBlend::Add);

    for (int i = 0; i < 4; ++i) {
        const IRECT r = buttonRects[i].GetPadded(-0.5f);
        // Any state still waiting to be reported, a release included, draws the button down, so
        // even a very quick click shows as pressed at least once.
        const bool down = i == pressedButton || states[i] != kIdle;
        if (borderWidth > 0.f)
            g.DrawRoundRect(border, r.GetPadded(-borderWidth / 2.f), corner, nullptr, borderWidth);
        if (shadow > 0.f) {
            // The shadow sits 5 pixels lower; a pressed button shortens its lower reach from 4 to
            // 2 pixels, as if sunk.
            const IRECT s(r.L, r.T + 5.f, r.R, r.B + (down ? 2.f : 4.f));
            g.FillRoundRect(IColor(int(255.f * shadow), 0, 0, 0), s, corner + 1.f);
        }
        g.FillRoundRect(down ? buttonDown : button, r.GetPadded(-borderWidth), corner);

        // The shine is a white stroke added onto the button, fading to nothing over the height of
        // the top corner.
        const IColor shineTop(int(255.f * shine), 255, 255, 255);
        g.PathClear();
        g.PathRoundRect(r.GetPadded(-(borderWidth + 0.5f)), corner);
        g.PathStroke(IPattern::CreateLinearGradient(0.f, r.T + 1.f, 0.f, r.T + corner + 2.f,
                                                    {{shineTop, 0.f}, {shineTop.WithAlpha(0), 1.f}}),
                     1.f, IStrokeOptions(), &add);

        const IVec2 d = directions[i];
        // The chevron's tip lies along the button's direction and its arms a quarter turn to
        // either side, all pulled back by 0.35 so the arrow sits centred; s scales it to a quarter
        // of the button's width.
        const float s = 0.25f * r.W();
        const IVec2 o(r.MW(), r.MH());
        const IVec2 back = d * 0.35f;
        const IVec2 p0 = o + (rotateVec2(d, -0.25f) - back) * s;
        const IVec2 p1 = o + (d - back) * s;
        const IVec2 p2 = o + (rotateVec2(d, 0.25f) - back) * s;
        g.PathClear();
        g.PathMoveTo(p0.x, p0.y);
        g.PathLineTo(p1.x, p1.y);
        g.PathLineTo(p2.x, p2.y);
        g.PathStroke(icon, lineWidth);
    }
}

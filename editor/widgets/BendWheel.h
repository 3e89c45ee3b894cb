#pragma once
// Small input widgets beside the keyboard and the OS screen: the pitch-bend and modulation wheels,
// which spring back on release, and the four-way pad whose buttons act as the arrow keys.
#include "Widget.h"

#include <array>
#include <string>

class BendWheel : public Widget {
public:
    // A centred wheel rests in the middle (pitch bend), the other at the bottom (modulation).
    BendWheel(const IRECT& bounds, bool centred, const std::string& styleId);

    // A click alone changes nothing: it only takes hold of the wheel.
    void OnMouseDown(float, float, const IMouseMod&) override { held = true; }
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void Draw(IGraphics& g) override;
    // Redraws, without firing, when the value moved since the last draw.
    void tick() override;

    // Shows what the engine holds, unless the mouse holds the wheel: the engine keeps a wheel to
    // 7 bits, and a slow drag set back to that every frame would never get anywhere.
    void follow(float engineValue) {
        if (!held) value = engineValue;
    }

    bool centred;
    float value; // 0 at the bottom, 1 at the top
    float restValue;
    float lastDrawn = -1.f;
    bool held = false;
};

// v turned by t full turns.
IVec2 rotateVec2(const IVec2& v, float t);

class DPad : public Widget {
public:
    // Button order: left, right, up, down.
    static constexpr int kButtonKeys[4] = {37, 39, 38, 40};
    enum State { kIdle = 0, kHeld = 1, kPressed = 2, kReleased = -2 };

    DPad(const IRECT& bounds, IActionFunction action = nullptr);

    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void Draw(IGraphics& g) override;
    void tick() override {}
    // An arrow key pressed (or repeated) or released; false for any other key.
    bool onKey(const IKeyPress& key, bool isUp);

    std::array<IRECT, 4> buttonRects;
    std::array<IVec2, 4> directions{IVec2(-1.f, 0.f), IVec2(1.f, 0.f), IVec2(0.f, -1.f), IVec2(0.f, 1.f)};
    int pressedButton = -1;
    // Per button: the State, fresh presses and releases waiting for the owner to report them.
    std::array<int, 4> states{};
};

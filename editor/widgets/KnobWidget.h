#pragma once
// The base of the panel controls that stand for one engine parameter bound to its host parameter:
// dragging through a speed-dependent gearing, a click that opens a typed-value box, a double click
// that restores the default, on/off parameters that flip on a press, and every change reported to
// the host. Subclasses draw.
#include "Widget.h"

#include <functional>
#include <string>

class Param;

// Turns a pointer movement in pixels into a step of a 0..1 value that grows with the pointer's
// speed: slow movements are fine adjustments, fast ones sweep up to the whole range in
// pixelsPerRange pixels.
struct DragGearing {
    float pixelsPerRange = 70.f;
    double lastTime = 0.0; // seconds on the editor clock of the previous step or restart

    // px is a signed movement; now the editor clock.
    float scale(float px, double now);
    void restart(double now) { lastTime = now; }
};

// Moves hover toward target by at most 10 units per second since lastTime, which becomes now;
// returns whether hover moved.
bool easeHover(float& hover, float target, double& lastTime, double now);

class KnobWidget : public Widget {
public:
    // The kind the panel passes; nothing in the knob depends on it.
    enum Type : int { kRotary = 1, kToggleButton = 5 };

    static constexpr double kClickTime = 0.2;      // a press released sooner can be a click
    static constexpr float kClickTravel = 10.f;    // pixels of movement that make a press a drag
    static constexpr double kEntryDelay = 0.3;     // from a click's release to the entry box
    static constexpr double kEntryQuietTime = 0.5; // after a typed value, clicks open no box
    static constexpr float kRedrawThreshold = 0.001f;

    KnobWidget(const IRECT& bounds, Param* param, Type type, std::string styleId,
               std::function<void(IControl*)> action);

    void setParam(Param* param);
    Param* param() const { return boundParam; }
    Type getType() const { return type; }
    // The host changed the parameter: show it at once.
    void markExternalChange() { SetDirty(false); }

    std::string helpName() const override;
    bool IsHit(float x, float y) const override;
    // With triggerAction, the parameter's value is reported to the host before the framework's
    // own report and action.
    void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx) override;

    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;
    void tick() override;

    void openValueEntry();
    // One drag step of delta pixels (0 restarts the gearing's clock and changes nothing).
    void updateDrag(float delta);

protected:
    // The parameter's normalised value clamped to 0..1, as the subclasses draw it.
    float drawnValue() const;
    // What a subclass's Draw shows: drawing the whole knob takes drawnValue and keeps it as
    // lastDrawnValue; drawing only the part of it that a neighbour's repaint reaches repeats the value
    // kept, which the rest of the knob still shows.
    float valueToDraw(const IGraphics& g);
    // Redraws the knob when the engine's value moved away from the one it shows: the host's
    // automation reaches the engine in an audio block, before or after the editor hears of it.
    void followValue();

    Type type;
    float lastDrawnValue = -1.f; // the value the knob shows; -1: never drawn
    std::string entryFontId = "mainFont";
    float entryFontSize = 14.f;
    DragGearing gearing;
    float pointerTravel = 0.f;
    bool dragging = false;
    double pressTime = 0.0;
    double entryDueTime = -1.0; // -1: no entry box scheduled
    double lastEntryTime = -1.0;
    Param* boundParam = nullptr; // owned by the engine, which outlives the editor
};

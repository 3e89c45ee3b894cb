#pragma once
// The panel's main control: one knob for a parameter and its modulation amount. The centre edits
// the value, the ring around it the amount, shown as a range from the value; marks on the ring show
// what each sounding voice uses. DoubleRect is the same control as a flat value box with a dial.
#include "KnobWidget.h"
#include "StyledDrawing.h"

#include <string>
#include <vector>

class SynthEngine;

class DoubleKnob : public Widget {
public:
    struct VoiceMark {
        float value; // the voice's normalised value of the main parameter
        float level; // 1 until the voice's release, falling to 0 during it
        bool operator==(const VoiceMark&) const = default;
    };

    // main: the parameter; mod: its modulation amount (-99..99).
    DoubleKnob(Param* main, Param* mod, const IRECT& bounds, std::string styleId);

    // 0 the main value, 1 the modulation amount.
    virtual int partAt(IVec2 point) const;
    // The amount alone while it is the active part, else both; the host is not told here.
    void resetToDefault();
    // Refills the marks from the voices the engine publishes for the editor; reads single atomics
    // only and never allocates. Marks the same as the ones collected before stand still.
    void collectVoiceMarks(const SynthEngine& engine);

    Param* param(int part) const { return params[part == 1 ? 1 : 0]; }
    int getActivePart() const { return activePart; }
    void setActivePart(int part);
    float getHoverTarget() const { return hoverTarget; }
    void setHoverTarget(float target) { hoverTarget = target; }
    float getHover() const { return hover; }
    const std::vector<VoiceMark>& marks() const { return voiceMarks; }
    std::vector<VoiceMark>& marks() { return voiceMarks; }

    std::string helpName() const override;
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void OnMouseOut() override;
    void Draw(IGraphics& g) override;
    // The outline and the empty track: they change only with the hover and the active part.
    void DrawBackdrop(IGraphics& g) override;
    void tick() override;

protected:
    // Where the knob's rings lie within its rectangle at the current hover.
    struct Rings {
        float cx, cy, ow, r0, innerR, outerR, bodyR, ringR, ringW;
    };
    Rings rings(const StyleOwner& store) const;
    // Where a mark of this value is drawn along the dial, in units of the value: the knob stops a
    // mark at the ends of its ring, the value box does not.
    virtual float markPlace(float value) const;
    // Whether the marks differ from the ones shown by a device pixel along the ring, in their
    // opacity or in number; once they stand still, whether they differ at all.
    bool marksMoved() const;
    // Decides what a drawing shows. Drawing the whole knob takes the parameters' values and the
    // marks and keeps them; drawing only the part of it that a neighbour's repaint reaches repeats
    // what was kept, which the rest of the knob still shows. travel: device pixels a mark moves per
    // unit of value.
    void takeShown(const IGraphics& g, IColor mod, float travel);

    // Theme keys, built once so that drawing builds no strings.
    struct Keys {
        std::string mod, trackOn, trackOff, outline, notch, fill, edge, text, focus;
        std::string notchLength, outlineWidth, shine, shadow;
    };

    Param* params[2];
    IVec2 centre;
    float innerRadius = 0.f;
    bool dragging = false;
    int editHostIndex = -1; // host parameter whose begin-edit this drag sent; -1 none
    double lastTickTime = 0.0;
    float hoverTarget = 0.f;
    float hover = 0.f;
    int activePart = -1;
    std::vector<VoiceMark> voiceMarks;
    std::vector<VoiceMark> collectedBefore; // the marks of the collection before
    bool marksStand = false;                // the same in both collections
    // What the knob shows: kept by takeShown.
    bool shownKept = false;
    float shownValues[2] = {}; // the parameters' values
    std::vector<VoiceMark> drawnMarks;
    IColor drawnMod;
    float drawnTravel = 0.f;
    DragGearing gearing;
    Keys keys;
    CachedPicture under, body;
};

class DoubleRect : public DoubleKnob {
public:
    // fontSize 0 or less: 0.66 of the height.
    DoubleRect(Param* main, Param* mod, const IRECT& bounds, std::string styleId, const char* fontId,
               float fontSize);

    // Left half the value, right half the amount.
    int partAt(IVec2 point) const override;
    void Draw(IGraphics& g) override;

protected:
    float markPlace(float value) const override;

private:
    const char* fontId;
    float fontSize;
};

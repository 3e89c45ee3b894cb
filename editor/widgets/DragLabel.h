#pragma once
// A title over a group of double knobs that also edits the group: dragging it up or down scales the
// knobs' values (left half) or modulation amounts (right half) about a centre; a double click
// resets them all.
#include "Widget.h"

#include <string>
#include <vector>

class DoubleKnob;

class DragLabel : public Widget {
public:
    // fontSize 0 or less: 0.8 of the height. centre below 0: fixed by the first press, at the first
    // knob's default.
    DragLabel(IRECT bounds, std::string name, std::string styleId, const char* fontId, float fontSize,
              float centre);

    void addKnob(DoubleKnob* knob) { knobs.push_back(knob); }
    // Values at the centre are pushed apart -1, 0, +1 by their position in threes instead of by
    // their side of the centre.
    void setSpreadMode(bool spread) { spreadMode = spread; }

    // "Scale <name>s", or "Scale <name> Mods" while the right half is active.
    std::string displayTitle() const;
    float getScale() const { return scale; }
    int getSide() const { return side; }
    float getCentre() const { return centre; }

    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void OnMouseOut() override;
    void Draw(IGraphics& g) override;

private:
    void pickSide(float x);
    // No half active, the knobs no longer lit.
    void rest();
    void askHostToReread();

    std::string name;
    const char* fontId;
    float fontSize;
    bool spreadMode = false;
    std::vector<DoubleKnob*> knobs; // not owned
    std::vector<float> startValues;
    float scale = 1.f;
    float centre;
    float maxDeviation = 0.f;
    int side = -1;        // -1 none, 0 main values, 1 modulation amounts
    bool pressed = false; // between a press (not the second of a double click) and its release
    bool edited = false;  // the current drag changed the knobs
};

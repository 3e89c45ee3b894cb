#pragma once
// Lights of the panel: the modulation matrix's cells (an LED whose brightness follows the cell's
// amount inside a track arc) and the plain indicator lamp that no parameter drives.
#include "KnobWidget.h"

class LedKnob : public KnobWidget {
public:
    LedKnob(const IRECT& bounds, Param* param, Type type, std::string styleId,
            std::function<void(IControl*)> action);

    void Draw(IGraphics& g) override;
    // Eases the ring toward the pointer's presence and follows the parameter; unlike the other
    // knobs it opens no typed-value box.
    void tick() override;

    float getHover() const { return hover; }
    // Brightness factor; the editor root pulses the Flux row with it.
    void setLedLevel(float level) { ledLevel = level; }
    float getLedLevel() const { return ledLevel; }

private:
    double lastTickTime = 0.0;
    float hover = 0.f;
    float ledLevel = 1.f;
};

class LedWidget : public Widget {
public:
    LedWidget(const IRECT& bounds, std::string styleId, float radius);

    // Redraws only for a change above 0.01 since the last drawing.
    void setValue(float v);
    float getValue() const { return value; }
    // Theme colour of the halo's outer edge; empty: the lamp's own colour.
    void setColorKey(std::string key) { colorKey = std::move(key); }
    void Draw(IGraphics& g) override;

private:
    float value = 0.f; // 0 off, 1 on; above 1 overdrives the colour
    float radius;
    std::string colorKey;
    float lastDrawnValue = -1.f;
};

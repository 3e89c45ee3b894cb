#pragma once
// Display-only parts of the panel: the modulation matrix's slanted column headers, and the graph
// of the operator routing (three boxes top to bottom with operator 1's feedback loop).
#include "Widget.h"

class Param;

class ModMatrix : public Widget {
public:
    // firstCell is kept for the owner; the headers do not depend on it.
    ModMatrix(const IRECT& bounds, Param* firstCell);

    void Draw(IGraphics& g) override;

    static constexpr float kColumnWidth = 26.f;
    static constexpr const char* kDestinations[4] = {"Multiple", "Detune", "FM", "Filter"};

    Param* firstCell;
};

class RoutingViz : public Widget {
public:
    RoutingViz(const IRECT& bounds, float firstBoxY, float boxSpacing);

    void Draw(IGraphics& g) override;

    static constexpr float kBoxSize = 16.f;

    float firstBoxY;  // vertical centre of operator 1's box
    float boxSpacing; // between the centres of consecutive boxes
};

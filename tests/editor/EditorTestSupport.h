#pragma once
// A plug-in stand-in for editor tests: the graphics layer's recording delegate with the theme
// store the drawing code reads.
#include "../graphics/GraphicsTestUtil.h"
#include "StyleOwner.h"

struct TestPlugin : RecordingDelegate, StyleOwner {};

inline IColor pixelAt(const IGraphics& g, int x, int y) {
    const Rgba p = pixel(g, x, y);
    return {p.a, p.r, p.g, p.b};
}

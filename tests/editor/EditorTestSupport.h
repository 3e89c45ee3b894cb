#pragma once
// A plug-in stand-in for editor tests: the graphics layer's recording delegate with the theme
// store the drawing code reads; the embedded fonts and default theme as the editor loads them.
#include "../graphics/GraphicsTestUtil.h"
#include "Resources.h"
#include "StyleOwner.h"
#include "SynthEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct TestPlugin : RecordingDelegate, StyleOwner {};

inline IColor pixelAt(const IGraphics& g, int x, int y) {
    const Rgba p = pixel(g, x, y);
    return {p.a, p.r, p.g, p.b};
}

// The device pixels of a logical area of the picture, row by row.
inline std::vector<uint32_t> pixelsIn(const IGraphics& g, const IRECT& r) {
    const float s = g.GetTotalScale();
    std::vector<uint32_t> p;
    for (int y = int(r.T * s); y < int(r.B * s); ++y)
        for (int x = int(r.L * s); x < int(r.R * s); ++x) p.push_back(g.GetPixel(x, y));
    return p;
}

inline void loadEmbeddedFonts(IGraphics& g) {
    for (auto [id, file] :
         {std::pair{"mainFont", "Jost-Regular.ttf"}, std::pair{"boldFont", "Jost-Medium.ttf"},
          std::pair{"DisplayFont", "JetBrainsMono-Medium.ttf"}, std::pair{"FmFont", "Oxanium-Medium.ttf"}}) {
        const ResourceEntry* e = findResource(file);
        ASSERT_NE(e, nullptr) << file;
        ASSERT_TRUE(g.LoadFont(id, e->data, e->size)) << file;
    }
}

inline void useDefaultTheme(StyleOwner& store) {
    const ResourceEntry* theme = findResource("theme_default.txt");
    ASSERT_NE(theme, nullptr);
    store.parseTheme(std::string(resourceText(*theme)), true);
}

// Every parameter's normalised value, in index order.
inline std::vector<float> normalisedValues(const SynthEngine& engine) {
    std::vector<float> v(static_cast<size_t>(engine.numParams()));
    for (int i = 0; i < engine.numParams(); ++i) v[static_cast<size_t>(i)] = engine.param(i)->getNormalized();
    return v;
}

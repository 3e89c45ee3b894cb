#pragma once
// A plug-in stand-in for editor tests: the graphics layer's recording delegate with the theme
// store the drawing code reads; the embedded fonts and default theme as the editor loads them.
#include "../graphics/GraphicsTestUtil.h"
#include "Resources.h"
#include "StyleOwner.h"

#include <gtest/gtest.h>

#include <string>

struct TestPlugin : RecordingDelegate, StyleOwner {};

inline IColor pixelAt(const IGraphics& g, int x, int y) {
    const Rgba p = pixel(g, x, y);
    return {p.a, p.r, p.g, p.b};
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

#pragma once
// What the widget tests share: an offscreen editor at a chosen scale with the embedded fonts and
// the default theme, and pixel helpers in logical coordinates.
#include "../EditorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// An editor-sized offscreen context with fonts and the default theme.
struct WidgetBench {
    TestPlugin plugin;
    std::unique_ptr<IGraphicsOffscreen> g;

    explicit WidgetBench(float scale = 1.f, int w = 908, int h = 480) {
        useDefaultTheme(plugin);
        g = std::make_unique<IGraphicsOffscreen>(plugin, w, h, scale);
        loadEmbeddedFonts(*g);
    }
    template <class T> T* attach(T* control) {
        g->AttachControl(control);
        return control;
    }
    // The device pixel under logical (x, y).
    IColor at(float x, float y) const {
        const float s = g->GetTotalScale();
        return pixelAt(*g, int(x * s), int(y * s));
    }
    // Written beside the test program in the build tree, the scale in per cent at the end of the name.
    void png(const std::string& stem) const {
        std::string name = stem;
        name += '_';
        name += std::to_string(int(g->GetDrawScale() * 100.f + 0.5f));
        name += ".png";
        EXPECT_TRUE(g->WritePNG(name.c_str())) << name;
    }
};

inline int brightness(const IColor& c) {
    return c.R + c.G + c.B;
}

inline bool near(const IColor& a, const IColor& b, int tol) {
    return std::abs(a.A - b.A) <= tol && std::abs(a.R - b.R) <= tol && std::abs(a.G - b.G) <= tol &&
           std::abs(a.B - b.B) <= tol;
}

// Device pixels inside the logical rectangle r whose colour is within tol of c.
inline int countNear(const IGraphics& g, const IRECT& r, const IColor& c, int tol = 3) {
    const float s = g.GetTotalScale();
    int n = 0;
    for (int y = int(r.T * s); y < int(r.B * s); ++y)
        for (int x = int(r.L * s); x < int(r.R * s); ++x)
            if (near(pixelAt(g, x, y), c, tol)) ++n;
    return n;
}

// Every device pixel inside the logical rectangle r is within tol of c.
inline bool allNear(const IGraphics& g, const IRECT& r, const IColor& c, int tol = 3) {
    const float s = g.GetTotalScale();
    return countNear(g, r, c, tol) == (int(r.B * s) - int(r.T * s)) * (int(r.R * s) - int(r.L * s));
}

// A control that fills its rectangle with one colour and counts the presses it gets.
class PressPad : public IControl {
public:
    PressPad(const IRECT& r, IColor c = COLOR_BLACK) : IControl(r), colour(c) {}
    void Draw(IGraphics& g) override { g.FillRect(colour, GetRECT()); }
    void OnMouseDown(float, float, const IMouseMod&) override { ++presses; }
    IColor colour;
    int presses = 0;
};

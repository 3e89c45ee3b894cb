#pragma once
// Shared set-up of the parameter-control tests: a recording plug-in stand-in with the embedded
// default theme and fonts, an offscreen editor with a clock the test sets, and hand-made
// parameters with host indices.
#include "Param.h"
#include "Widget.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Records, besides the edits, each request that the host re-read every parameter.
struct ControlTestPlugin : TestPlugin {
    void InformHostOfParamValuesChangedFromUI() override { log.push_back("reread"); }
};

// The fonts the parameter controls use beyond the shared ones.
inline void loadControlFonts(IGraphics& g) {
    loadEmbeddedFonts(g);
    const ResourceEntry* f = findResource("Oxanium-Medium.ttf");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(g.LoadFont("BoldFmFont", f->data, f->size));
}

// near, with the colours in the failure message.
inline ::testing::AssertionResult looksLike(const IColor& a, const IColor& c, int tol) {
    if (near(a, c, tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << a.A << "," << a.R << "," << a.G << "," << a.B << ") is not within " << tol << " of ("
           << c.A << "," << c.R << "," << c.G << "," << c.B << ")";
}

// A parameter as the engine declares them, bound to host index hostIndex (-1: none).
inline std::unique_ptr<Param> makeParam(int shape, float lo, float hi, float def, const char* name,
                                        int hostIndex, const char* format = "%.1f", float curve = 0.f) {
    auto p = std::make_unique<Param>();
    p->init(shape, lo, hi, curve, format, name, def, true);
    p->setIndex(hostIndex < 0 ? 0 : hostIndex);
    p->setHostIndex(hostIndex);
    return p;
}

class ControlTest : public ::testing::Test {
protected:
    // A fresh editor of w x h logical pixels at the given scale, clock at 10 s, mouse-over on.
    void makeEditor(int w = 120, int h = 80, float scale = 1.f) {
        g = std::make_unique<IGraphicsOffscreen>(plugin, w, h, scale);
        g->EnableMouseOver(true);
        g->SetTime(10.0);
        // The editor root's part of a frame: every visible widget is ticked before drawing.
        g->SetDisplayTickFunc([this] {
            std::vector<IControl*> controls;
            for (int i = 0; i < g->NControls(); ++i) controls.push_back(g->GetControl(i));
            tickVisibleWidgets(controls);
        });
    }
    // With the embedded fonts, the default theme and a black panel behind every control.
    void makeThemedEditor(int w, int h, float scale) {
        makeEditor(w, h, scale);
        loadControlFonts(*g);
        useDefaultTheme(plugin);
        attach(
            new DrawControl(g->GetBounds(), [](IGraphics& gr) { gr.FillRect(COLOR_BLACK, gr.GetBounds()); }));
    }
    // The device pixel under logical (x, y).
    IColor at(float x, float y) const {
        const float s = g->GetTotalScale();
        return pixelAt(*g, int(x * s), int(y * s));
    }
    // Written beside the test program in the build tree, the scale in per cent at the end of the name.
    void png(const std::string& stem) const {
        const std::string name = stem + "_" + std::to_string(int(g->GetDrawScale() * 100.f + 0.5f)) + ".png";
        EXPECT_TRUE(g->WritePNG(name.c_str())) << name;
    }
    template <typename T> T* attach(T* control) {
        g->AttachControl(control);
        return control;
    }
    void SetUp() override { makeEditor(); }

    ControlTestPlugin plugin;
    std::unique_ptr<IGraphicsOffscreen> g;
};

#pragma once
#include "IGraphicsOffscreen.h"
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Records what controls report to the plug-in.
struct RecordingDelegate : IEditorDelegate {
    std::vector<std::string> log;
    bool hostMenu = false;
    void SendParameterValueFromUI(int idx, double v) override {
        log.push_back("send " + std::to_string(idx) + " " + std::to_string(v).substr(0, 4));
    }
    void BeginInformHostOfParamChangeFromUI(int idx) override {
        log.push_back("begin " + std::to_string(idx));
    }
    void EndInformHostOfParamChangeFromUI(int idx) override { log.push_back("end " + std::to_string(idx)); }
    bool PopupHostContextMenuForParam(int idx, float, float) override {
        if (hostMenu) log.push_back("hostmenu " + std::to_string(idx));
        return hostMenu;
    }
};

// A control that draws with a given function.
class DrawControl : public IControl {
public:
    DrawControl(const IRECT& r, std::function<void(IGraphics&)> draw)
        : IControl(r), mDrawFn(std::move(draw)) {}
    void Draw(IGraphics& g) override { mDrawFn(g); }

private:
    std::function<void(IGraphics&)> mDrawFn;
};

struct Rgba {
    int a, r, g, b;
};

inline Rgba pixel(const IGraphics& g, int x, int y) {
    const uint32_t p = g.GetPixel(x, y);
    return {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
}

// Expects the device pixel (x, y) to be the colour (a, r, g, b) within tol per channel.
inline ::testing::AssertionResult pixelIs(const IGraphics& g, int x, int y, const IColor& c, int tol = 2) {
    const Rgba p = pixel(g, x, y);
    if (std::abs(p.a - c.A) <= tol && std::abs(p.r - c.R) <= tol && std::abs(p.g - c.G) <= tol &&
        std::abs(p.b - c.B) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << "," << y << ") is (" << p.a << "," << p.r << "," << p.g << "," << p.b
           << "), expected (" << c.A << "," << c.R << "," << c.G << "," << c.B << ")";
}

// Draws fn once on a w x h offscreen context (black background) at the given scale.
struct Canvas {
    RecordingDelegate dlg;
    IGraphicsOffscreen g;
    Canvas(int w, int h, std::function<void(IGraphics&)> fn, float scale = 1.f) : g(dlg, w, h, scale) {
        g.AttachControl(new DrawControl(g.GetBounds(), std::move(fn)));
        g.Tick();
    }
};

inline const IColor kRed{255, 255, 0, 0};
inline const IColor kGreen{255, 0, 255, 0};
inline const IColor kBlue{255, 0, 0, 255};

#pragma once
// The picture an editor built up frame by frame against a repaint of everything in the same state:
// whatever a frame skipped, or a kept picture that should have been drawn again, must not show. The
// repaint is drawn on a drawing surface made anew, which drops every picture kept from frame to frame
// (the backdrop, panels, knob bodies, the screen's layer, a dialog's box), in one frame with the
// clock held, so nothing that moves with time moves.
#include "Display.h"
#include "IGraphicsOffscreen.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

struct RepaintDifference {
    int pixels = 0;   // device pixels differing by more than the tolerance in some channel
    int worst = 0;    // the largest channel difference met
    IRECT box;        // where they lie, in device pixels
    std::string pngs; // where the pictures were written ("" when they were not)
    explicit operator bool() const { return pixels > 0; }
};

namespace repaint_check {

// The OS screen's phosphor shows what it holds at a strength that depends on the frames before.
// Drawn as after a long still moment, the whole picture at full strength, it depends on nothing
// kept; both pictures are taken so.
inline void drawScreensAfresh(IGraphics& g) {
    for (int i = 0; i < g.NControls(); ++i)
        if (auto* screen = dynamic_cast<Display*>(g.GetControl(i))) screen->lastDrawTime = -1e9;
}

inline std::vector<uint32_t> copyImage(const IGraphics& g) {
    const int w = g.ImageWidth(), h = g.ImageHeight(), stride = g.ImageStride() / 4;
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        std::copy_n(g.ImageData() + size_t(y) * size_t(stride), w, px.begin() + std::ptrdiff_t(y) * w);
    return px;
}

inline int channelDifference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 255u) - int((b >> shift) & 255u)));
    return worst;
}

} // namespace repaint_check

// Compares the picture as it stands with a repaint of everything. Areas in `skip` (logical pixels)
// are left out: what moves by design. The tolerance is per channel; a text edge cut by a clip is
// antialiased against what lay under it, which can differ from the whole text's edge by a few levels.
// With QUILLO_REPAINT_PNG=folder set, or `pngFolder` given, a differing pair is written there as
// <name>-built.png, <name>-scratch.png and <name>-diff.png.
inline RepaintDifference compareWithFullRepaint(IGraphicsOffscreen& g, int tolerance = 24,
                                                const std::vector<IRECT>& skip = {},
                                                const std::string& name = "repaint",
                                                std::string pngFolder = "") {
    using namespace repaint_check;
    drawScreensAfresh(g);
    g.Tick(0.0);
    const std::vector<uint32_t> built = copyImage(g);
    if (pngFolder.empty())
        if (const char* env = std::getenv("QUILLO_REPAINT_PNG")) pngFolder = env;
    if (!pngFolder.empty()) g.WritePNG((pngFolder + "/" + name + "-built.png").c_str());
    // The same size and scale: only the surface and what was kept for it are made anew.
    g.Resize(g.Width(), g.Height(), g.GetDrawScale(), false);
    drawScreensAfresh(g);
    g.Tick(0.0);
    const std::vector<uint32_t> scratch = copyImage(g);
    const int w = g.ImageWidth(), h = g.ImageHeight();
    const float s = g.GetTotalScale();
    auto skipped = [&](int x, int y) {
        for (const IRECT& r : skip)
            if (r.Contains((float(x) + 0.5f) / s, (float(y) + 0.5f) / s)) return true;
        return false;
    };
    RepaintDifference diff;
    std::vector<uint32_t> mask(built.size(), 0xff000000u);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            const int d = channelDifference(built[i], scratch[i]);
            if (d <= tolerance || skipped(x, y)) continue;
            ++diff.pixels;
            diff.worst = std::max(diff.worst, d);
            diff.box = diff.box.Union(IRECT(float(x), float(y), float(x + 1), float(y + 1)));
            mask[i] = 0xffff0000u;
        }
    if (!pngFolder.empty()) {
        g.WritePNG((pngFolder + "/" + name + "-scratch.png").c_str());
        // The differing pixels in red over black.
        cairo_surface_t* img = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(mask.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
        cairo_surface_write_to_png(img, (pngFolder + "/" + name + "-diff.png").c_str());
        cairo_surface_destroy(img);
        diff.pngs = pngFolder + "/" + name + "-*.png";
    }
    return diff;
}

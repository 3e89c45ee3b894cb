/*
 * Checks the pixels the offscreen NanoVG context produces: primitive shapes, colour clamping,
 * blend modes, gradients, clipping, transforms, layers, raw nvg paints, PNG output, and which
 * areas a frame repaints. Most tests draw once through Canvas onto a black background and compare
 * device pixels with pixelIs, so at scale s an editor coordinate c is read at device pixel int(c ×
 * s). The later tests compare whole pictures: a partly repainted or backdrop-cached frame must
 * match, pixel for pixel, a fresh context drawing the same state.
 */
#include "GraphicsTestUtil.h"
#include "IGraphicsNanoVG.h"
#include "TempFolder.h"
#include <algorithm>
#include <cmath>
#include <cstring>

// Trace at scale 1.5: the rectangle 10..20 covers device pixels 15..29, so 15 and 29 are red and
// 14 and 30 are black, and the image is 60 pixels wide.
TEST(GraphicsDrawing, FillRectCoversWholeDevicePixelsAtAnyScale) {
    for (float scale : {1.f, 1.5f, 2.f}) {
        Canvas c(
            40, 40, [](IGraphics& g) { g.FillRect(kRed, IRECT(10, 10, 20, 20)); }, scale);
        const int lo = int(10 * scale), hi = int(20 * scale);
        EXPECT_EQ(c.g.ImageWidth(), int(std::lround(40 * scale)));
        EXPECT_TRUE(pixelIs(c.g, lo, lo, kRed)) << scale;
        EXPECT_TRUE(pixelIs(c.g, hi - 1, hi - 1, kRed)) << scale;
        EXPECT_TRUE(pixelIs(c.g, lo - 1, lo, COLOR_BLACK)) << scale;
        EXPECT_TRUE(pixelIs(c.g, hi, hi - 1, COLOR_BLACK)) << scale;
    }
}

TEST(GraphicsDrawing, PrimitivesDrawWhereExpected) {
    struct Case {
        const char* name;
        std::function<void(IGraphics&)> draw;
        std::vector<std::pair<int, int>> on, off;
    };
    // A radius of 100 is clamped to half the 20-pixel side, which makes a circle whose corners
    // stay black. The radii 8, 0, 8, 0 round only the top-left and bottom-right corners. Butt caps
    // leave no ink past x 10 and 30. The arc from 0 to 90 runs from the top point to the
    // right-hand point, and the pie from 90 to 180 fills the lower-right quadrant.
    const std::vector<Case> cases = {
        {"DrawRect",
         [](IGraphics& g) { g.DrawRect(kRed, IRECT(10, 10, 30, 30), nullptr, 2.f); },
         {{10, 20}, {29, 20}, {20, 10}},
         {{20, 20}, {7, 20}}},
        {"FillRoundRect clamps its radius",
         [](IGraphics& g) { g.FillRoundRect(kRed, IRECT(10, 10, 30, 30), 100.f); },
         {{20, 20}, {11, 20}, {20, 28}},
         {{10, 10}, {29, 29}, {11, 11}}},
        {"DrawRoundRect",
         [](IGraphics& g) { g.DrawRoundRect(kRed, IRECT(10, 10, 30, 30), 4.f, nullptr, 2.f); },
         {{10, 20}, {20, 29}},
         {{20, 20}, {9, 9}}},
        {"four radii round only the chosen corners",
         [](IGraphics& g) { g.FillRoundRect(kRed, IRECT(10, 10, 30, 30), 8.f, 0.f, 8.f, 0.f); },
         {{29, 10}, {10, 29}},
         {{10, 10}, {29, 29}}},
        {"DrawLine has butt caps",
         [](IGraphics& g) { g.DrawLine(kRed, 10, 20, 30, 20, nullptr, 2.f); },
         {{10, 19}, {29, 20}},
         {{9, 20}, {30, 20}, {20, 22}, {20, 17}}},
        {"DrawArc runs clockwise from 12 o'clock",
         [](IGraphics& g) { g.DrawArc(kRed, 20, 20, 10, 0, 90, nullptr, 2.f); },
         {{20, 10}, {30, 18}, {27, 13}},
         {{20, 30}, {10, 20}, {13, 27}}},
        {"DrawCircle",
         [](IGraphics& g) { g.DrawCircle(kRed, 20, 20, 10, nullptr, 2.f); },
         {{20, 10}, {10, 20}, {29, 20}},
         {{20, 20}}},
        {"FillCircle",
         [](IGraphics& g) { g.FillCircle(kRed, 20, 20, 10); },
         {{20, 20}, {12, 20}},
         {{11, 11}, {31, 20}}},
        {"FillArc is a pie",
         [](IGraphics& g) { g.FillArc(kRed, 20, 20, 10, 90, 180); },
         {{25, 25}},
         {{15, 25}, {25, 15}}},
        {"a path filled with the default options",
         [](IGraphics& g) {
             // The triangle's default fill covers (12,12) near its right-angle corner but not
             // (28,28), which lies beyond its diagonal.
             g.PathClear();
             g.PathMoveTo(10, 10);
             g.PathLineTo(30, 10);
             g.PathLineTo(10, 30);
             g.PathFill(kRed);
         },
         {{12, 12}},
         {{28, 28}}},
        {"a stroke of width 0 draws nothing",
         [](IGraphics& g) {
             g.DrawLine(kRed, 10, 20, 30, 20, nullptr, 0.f);
             g.DrawRoundRect(kRed, IRECT(10, 10, 30, 30), 2.f, nullptr, 0.f);
         },
         {},
         {{20, 20}, {10, 20}, {20, 10}}},
    };
    // Each case lists pixels that must be red and pixels that must stay black, with a tolerance of
    // 40 per channel for antialiased edges.
    for (const auto& k : cases) {
        Canvas c(40, 40, k.draw);
        for (auto [x, y] : k.on) EXPECT_TRUE(pixelIs(c.g, x, y, kRed, 40)) << k.name;
        for (auto [x, y] : k.off) EXPECT_TRUE(pixelIs(c.g, x, y, COLOR_BLACK, 40)) << k.name;
    }
}

TEST(GraphicsDrawing, ChannelsOutOfRangeAreClamped) {
    // Trace: alpha 400 and red 300 clamp to 255, green -20 clamps to 0, and blue 128 stays.
    Canvas c(10, 10, [](IGraphics& g) { g.FillRect(IColor(400, 300, -20, 128), IRECT(0, 0, 10, 10)); });
    EXPECT_TRUE(pixelIs(c.g, 5, 5, IColor(255, 255, 0, 128), 1));
}

// Each case fills an under colour, then the over colour with a blend. Weight 0.5 halves white's
// alpha, giving grey 128 over black. Add sums the channels and saturates, so 200 + 100 gives 255.
// Add with weight 0.5 adds half of 200 and 100, giving 100 and 50.
TEST(GraphicsDrawing, BlendsAndWeights) {
    struct Case {
        const char* name;
        IColor under, over;
        IBlend blend;
        IColor expected;
    };
    const std::vector<Case> cases = {
        {"source-over weight 1", kRed, IColor(255, 0, 0, 255), IBlend(EBlend::SrcOver), kBlue},
        {"weight multiplies alpha", COLOR_BLACK, COLOR_WHITE, IBlend(EBlend::SrcOver, 0.5f),
         IColor(255, 128, 128, 128)},
        {"source-over of half alpha", COLOR_BLACK, IColor(128, 255, 255, 255), IBlend(),
         IColor(255, 128, 128, 128)},
        {"add", IColor(255, 100, 20, 0), IColor(255, 100, 200, 50), IBlend(EBlend::Add),
         IColor(255, 200, 220, 50)},
        {"add saturates", IColor(255, 200, 0, 0), IColor(255, 100, 0, 0), IBlend(EBlend::Add),
         IColor(255, 255, 0, 0)},
        {"add of a weighted colour", COLOR_BLACK, IColor(255, 200, 100, 0), IBlend(EBlend::Add, 0.5f),
         IColor(255, 100, 50, 0)},
    };
    for (const auto& k : cases) {
        Canvas c(10, 10, [&](IGraphics& g) {
            g.FillRect(k.under, IRECT(0, 0, 10, 10));
            g.FillRect(k.over, IRECT(0, 0, 10, 10), &k.blend);
        });
        EXPECT_TRUE(pixelIs(c.g, 5, 5, k.expected, 2)) << k.name;
    }
}

TEST(GraphicsDrawing, GradientsHoldTheirEndColoursBeyondTheStops) {
    // Vertical linear gradient from y 0 to 100 with stops at 0.2 and 0.8.
    Canvas lin(10, 100, [](IGraphics& g) {
        g.PathRect(IRECT(0, 0, 10, 100));
        g.PathFill(IPattern::CreateLinearGradient(0, 0, 0, 100, {{kRed, 0.2f}, {kBlue, 0.8f}}));
    });
    // Red holds down to y 20 and blue from y 80; y 50 is halfway between the stops, so it is half
    // red and half blue.
    for (int y : {0, 10, 19}) EXPECT_TRUE(pixelIs(lin.g, 5, y, kRed, 6)) << y;
    for (int y : {81, 90, 99}) EXPECT_TRUE(pixelIs(lin.g, 5, y, kBlue, 6)) << y;
    EXPECT_TRUE(pixelIs(lin.g, 5, 50, IColor(255, 128, 0, 128), 4));

    // Stops beyond 0..1 keep their places along the line.
    Canvas wide(10, 100, [](IGraphics& g) {
        g.PathRect(IRECT(0, 0, 10, 100));
        // Trace: the line runs from y 25 to 75, so stop -0.5 falls at y 0 and stop 1.5 at y 100,
        // and y 50 is still the midpoint.
        g.PathFill(IPattern::CreateLinearGradient(0, 25, 0, 75, {{kRed, -0.5f}, {kBlue, 1.5f}}));
    });
    EXPECT_TRUE(pixelIs(wide.g, 5, 50, IColor(255, 128, 0, 128), 4));
    EXPECT_TRUE(pixelIs(wide.g, 5, 0, kRed, 6));
    EXPECT_TRUE(pixelIs(wide.g, 5, 99, kBlue, 6));

    // Radial from 0.5 to 1 of radius 40: flat inside half the radius, outer colour beyond it.
    Canvas rad(100, 100, [](IGraphics& g) {
        g.PathRect(IRECT(0, 0, 100, 100));
        // Trace: stops at 0.5 and 1 of radius 40 sit at distances 20 and 40, so distance 15 is
        // red, 45 is blue, and 30 is halfway.
        g.PathFill(IPattern::CreateRadialGradient(50, 50, 40, {{kRed, 0.5f}, {kBlue, 1.f}}));
    });
    EXPECT_TRUE(pixelIs(rad.g, 50, 50, kRed, 6));
    EXPECT_TRUE(pixelIs(rad.g, 65, 50, kRed, 6));
    EXPECT_TRUE(pixelIs(rad.g, 50, 95, kBlue, 6));
    EXPECT_TRUE(pixelIs(rad.g, 50 + 30, 50, IColor(255, 128, 0, 128), 8));
}

TEST(GraphicsDrawing, ClipRegionAndClipBack) {
    Canvas c(40, 40, [](IGraphics& g) {
        g.PathClipRegion(IRECT(10, 10, 20, 20));
        g.FillRect(kRed, IRECT(0, 0, 40, 40));
        g.PathClipRegion(IRECT(50, 50, 60, 60)); // outside: nothing may be drawn
        g.FillRect(kGreen, IRECT(0, 0, 40, 40));
        // PathClipRegion with no argument removes the clip, so the blue fill can land anywhere.
        g.PathClipRegion();
        g.FillRect(kBlue, IRECT(30, 30, 40, 40));
    });
    EXPECT_TRUE(pixelIs(c.g, 15, 15, kRed));
    EXPECT_TRUE(pixelIs(c.g, 5, 5, COLOR_BLACK));
    EXPECT_TRUE(pixelIs(c.g, 25, 25, COLOR_BLACK));
    EXPECT_TRUE(pixelIs(c.g, 35, 35, kBlue));
}

TEST(GraphicsDrawing, ControlsAreClippedToTheirRectangles) {
    RecordingDelegate dlg;
    IGraphicsOffscreen g(dlg, 40, 40);
    g.AttachControl(
        new DrawControl(IRECT(0, 0, 20, 40), [](IGraphics& gr) { gr.FillRect(kRed, gr.GetBounds()); }));
    g.Tick();
    EXPECT_TRUE(pixelIs(g, 10, 10, kRed));
    EXPECT_TRUE(pixelIs(g, 30, 10, COLOR_BLACK));
}

TEST(GraphicsDrawing, TransformsMoveAndScaleThePath) {
    Canvas c(40, 40, [](IGraphics& g) {
        g.PathTransformSave();
        // Translate and then scale map the rectangle 0..5 onto 20..30; restoring returns to the
        // identity, so the blue rectangle stays at 0..5.
        g.PathTransformTranslate(20, 20);
        g.PathTransformScale(2.f);
        g.FillRect(kRed, IRECT(0, 0, 5, 5));
        g.PathTransformRestore();
        g.FillRect(kBlue, IRECT(0, 0, 5, 5));
    });
    EXPECT_TRUE(pixelIs(c.g, 29, 29, kRed));
    EXPECT_TRUE(pixelIs(c.g, 31, 31, COLOR_BLACK));
    EXPECT_TRUE(pixelIs(c.g, 2, 2, kBlue));
}

// A control that keeps a layer, fading what it held by f each frame with destination-out.
class FadingLayer : public IControl {
public:
    explicit FadingLayer(const IRECT& r) : IControl(r) {}
    bool drawDot = true;
    float fade = 0.5f;
    ILayerPtr layer;
    void Draw(IGraphics& g) override {
        // A layer kept from the last frame is resumed so its contents persist; otherwise a new
        // layer starts over the control's rectangle.
        if (g.CheckLayer(layer))
            g.ResumeLayer(layer);
        else
            g.StartLayer(this, GetRECT());
        const IBlend out(EBlend::DstOut, 1.f);
        // Destination-out removes the fill's alpha from what the layer holds: fade 0.5 gives alpha
        // int(127.5 + 0.5) = 128, which halves it.
        g.FillRect(IColor(int(255 * fade + 0.5f), 0, 0, 0), GetRECT(), &out);
        if (drawDot) g.FillRect(kRed, IRECT(12, 12, 16, 16));
        layer = g.EndLayer();
        g.DrawLayer(layer);
        // Marking itself dirty makes every tick draw the control again, so it fades once more each
        // time.
        SetDirty(false);
    }
};

TEST(GraphicsDrawing, LayerFadesWithDestinationOut) {
    for (float scale : {1.f, 1.25f}) {
        RecordingDelegate dlg;
        IGraphicsOffscreen g(dlg, 40, 40, scale);
        auto* c = g.AttachControl(new FadingLayer(IRECT(10, 10, 30, 30)));
        auto* f = static_cast<FadingLayer*>(c);
        g.Tick();
        // At scale 1.25 the checked pixel is int(14 × 1.25) = 17.
        const int px = int(14 * scale);
        EXPECT_TRUE(pixelIs(g, px, px, kRed)) << scale;
        f->drawDot = false;
        g.Tick(); // the dot keeps half its opacity, over the black background
        EXPECT_TRUE(pixelIs(g, px, px, IColor(255, 128, 0, 0), 3)) << scale;
        g.Tick();
        // Each tick halves the dot again, from 128 to 64.
        EXPECT_TRUE(pixelIs(g, px, px, IColor(255, 64, 0, 0), 3)) << scale;
        f->fade = 1.f;
        g.Tick();
        // Fade 1 removes everything the layer held.
        EXPECT_TRUE(pixelIs(g, px, px, COLOR_BLACK)) << scale;
        // A resize leaves the layer invalid; the control then starts a fresh one.
        EXPECT_TRUE(g.CheckLayer(f->layer));
        g.Resize(40, 40, 2.f);
        EXPECT_FALSE(g.CheckLayer(f->layer));
    }
}

TEST(GraphicsDrawing, LayerIsClippedToItsRectangleAndUsesEditorCoordinates) {
    Canvas c(40, 40, [](IGraphics& g) {
        // The layer is tied to no control; it clips the full-canvas fill to 10..20 and is placed
        // in editor coordinates.
        g.StartLayer(nullptr, IRECT(10, 10, 20, 20));
        g.FillRect(kRed, IRECT(0, 0, 40, 40));
        ILayerPtr l = g.EndLayer();
        g.DrawLayer(l);
    });
    EXPECT_TRUE(pixelIs(c.g, 15, 15, kRed));
    EXPECT_TRUE(pixelIs(c.g, 25, 25, COLOR_BLACK));
    EXPECT_TRUE(pixelIs(c.g, 5, 5, COLOR_BLACK));
}

// The box gradient as the vector library defines it.
static float boxFactor(float px, float py, float x, float y, float w, float h, float r, float f) {
    // A feather below 1 is raised to 1, so the 0.2 case behaves as 1.
    f = std::max(1.f, f);
    const float cx = x + w / 2, cy = y + h / 2;
    // dx and dy measure how far the point lies beyond the inner rectangle shrunk by r, so dist is
    // a signed distance to the rounded box, negative inside it.
    const float dx = std::fabs(px - cx) - (w / 2 - r), dy = std::fabs(py - cy) - (h / 2 - r);
    const float dist = std::min(std::max(dx, dy), 0.f) + std::hypot(std::max(dx, 0.f), std::max(dy, 0.f)) - r;
    // Trace for the first case's centre (40, 35): dx = -14 and dy = -9, so dist = -9 - 6 = -15,
    // and the factor (-15 + 5)/10 clamps to 0. Full alpha 0.8 then gives grey 204.
    return std::clamp((dist + f / 2) / f, 0.f, 1.f);
}

TEST(GraphicsDrawing, BoxGradientFollowsItsFormula) {
    struct Case {
        float x, y, w, h, r, f, scale;
    };
    // The three cases are a wide feather, a feather below 1, and scale 2.
    for (const Case& k : {Case{20, 20, 40, 30, 6, 10, 1.f}, Case{20, 20, 40, 30, 6, 0.2f, 1.f},
                          Case{10, 15, 50, 40, 12, 16, 2.f}}) {
        const float alpha = 0.8f;
        Canvas c(
            80, 80,
            [&](IGraphics& g) {
                NVGcontext* vg = g.GetDrawContext();
                nvgBeginPath(vg);
                // The filled rectangle reaches f/2 beyond the box on each side, so the whole
                // feather lies inside the fill.
                nvgRect(vg, k.x - k.f / 2, k.y - k.f / 2, k.w + k.f, k.h + k.f);
                nvgFillPaint(vg, nvgBoxGradient(vg, k.x, k.y, k.w, k.h, k.r, k.f, nvgRGBAf(1, 1, 1, alpha),
                                                nvgRGBAf(1, 1, 1, 0)));
                nvgGlobalCompositeOperation(vg, NVG_SOURCE_OVER);
                nvgFill(vg);
                nvgBeginPath(vg);
            },
            k.scale);
        const std::vector<std::pair<float, float>> points = {
            {k.x + k.w / 2, k.y + k.h / 2}, {k.x + 1, k.y + 1},         {k.x + 0.5f, k.y + k.h / 2},
            {k.x - 2, k.y + k.h / 2},       {k.x + k.w + 1, k.y + k.h}, {k.x + 3, k.y - 1}};
        for (auto [lx, ly] : points) {
            // Each point is read at the device pixel that holds it, and the factor is computed at
            // that pixel's centre mapped back to editor coordinates, so the formula and the
            // rasteriser sample the same place.
            const int dx = int(lx * k.scale), dy = int(ly * k.scale);
            const float d =
                boxFactor((dx + 0.5f) / k.scale, (dy + 0.5f) / k.scale, k.x, k.y, k.w, k.h, k.r, k.f);
            // Transparency grows with d, so the grey is 255 × 0.8 × (1 - d), rounded.
            const int v = int(std::lround(255 * alpha * (1 - d)));
            // White of alpha a over black is grey a.
            EXPECT_TRUE(pixelIs(c.g, dx, dy, IColor(255, v, v, v), 2)) << lx << "," << ly << " f " << k.f;
        }
    }
}

TEST(GraphicsDrawing, RgbaImageIsStretchedOverItsRectangle) {
    const unsigned char rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    Canvas c(40, 40, [&](IGraphics& g) {
        NVGcontext* vg = g.GetDrawContext();
        // A 2 x 2 image is stretched over the whole canvas, and each corner shows one of its
        // texels.
        const int img = nvgCreateImageRGBA(vg, 2, 2, 0, nullptr);
        nvgUpdateImage(vg, img, rgba);
        nvgBeginPath(vg);
        nvgRect(vg, 0, 0, 40, 40);
        nvgFillPaint(vg, nvgImagePattern(vg, 0, 0, 40, 40, 0.f, img, 1.f));
        nvgFill(vg);
    });
    EXPECT_TRUE(pixelIs(c.g, 3, 3, kRed, 3));
    EXPECT_TRUE(pixelIs(c.g, 36, 3, kGreen, 3));
    EXPECT_TRUE(pixelIs(c.g, 3, 36, kBlue, 3));
    EXPECT_TRUE(pixelIs(c.g, 36, 36, IColor(255, 128, 128, 128), 3)); // half-transparent white over black
    const Rgba mid = pixel(c.g, 20, 3);                               // filtered between red and green
    EXPECT_GT(mid.r, 60);
    EXPECT_GT(mid.g, 60);
}

TEST(GraphicsDrawing, PanelOfPrimitivesIsWrittenAsPng) {
    Canvas c(
        160, 100,
        [](IGraphics& g) {
            // A flat fill is drawn first, then a gradient over it, round rectangles, an arc with a
            // dot, a line, a path stroke, a radial fill and an additive circle, all at scale 2.
            g.FillRect(IColor(255, 40, 44, 52), g.GetBounds());
            g.PathRect(IRECT(0, 0, 160, 100));
            g.PathFill(IPattern::CreateLinearGradient(
                0, 0, 0, 100, {{IColor(255, 60, 70, 90), 0.f}, {IColor(255, 20, 22, 28), 1.f}}));
            g.FillRoundRect(IColor(255, 217, 134, 120), IRECT(10, 10, 70, 45), 6.f);
            g.DrawRoundRect(COLOR_WHITE, IRECT(10, 10, 70, 45), 6.f, nullptr, 1.5f);
            g.DrawArc(IColor(255, 120, 200, 255), 110, 30, 18, -135, 135, nullptr, 4.f);
            g.FillCircle(IColor(255, 255, 210, 80), 110, 30, 6);
            g.DrawLine(IColor(255, 120, 255, 160), 10, 60, 150, 60, nullptr, 2.f);
            g.PathClear();
            g.PathMoveTo(10, 90);
            g.PathLineTo(40, 70);
            g.PathLineTo(70, 90);
            g.PathStroke(IColor(255, 255, 255, 255), 2.f);
            g.PathCircle(120, 80, 14);
            g.PathFill(IPattern::CreateRadialGradient(
                120, 80, 14, {{COLOR_WHITE, 0.1f}, {IColor(255, 40, 90, 200), 1.f}}));
            const IBlend add(EBlend::Add);
            g.FillCircle(IColor(255, 90, 0, 0), 95, 80, 10, &add);
        },
        2.f);
    TempFolder folder;
    const std::string path = folder / "graphics_panel.png";
    ASSERT_TRUE(c.g.WritePNG(path.c_str()));
    // The file is read back, and only its first 24 bytes are kept.
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The signature, then the header chunk with the size in device pixels (scale 2).
    unsigned char head[24] = {};
    EXPECT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    std::fclose(f);
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(std::memcmp(head, signature, 8), 0);
    EXPECT_EQ(std::memcmp(head + 12, "IHDR", 4), 0);
    // Reads four bytes as a big-endian integer, the byte order PNG uses for sizes.
    auto bigEndian = [&](int at) {
        return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3];
    };
    // 160 × 100 at scale 2 gives 320 × 200.
    EXPECT_EQ(bigEndian(16), 320);
    EXPECT_EQ(bigEndian(20), 200);
}

// Two small changes far apart are repainted as two areas, not as everything between them, and the
// picture is the one a full repaint of the same state gives.
TEST(GraphicsDrawing, FarApartChangesRepaintOnlyTheirOwnAreas) {
    for (const float scale : {1.f, 2.f}) {
        // A scene has a flat background, two round corner controls drawn in the corner colour, and
        // a middle control that counts its draws.
        struct Scene {
            RecordingDelegate dlg;
            IGraphicsOffscreen g;
            IColor corner = kRed;
            int middleDraws = 0;
            IControl* a = nullptr;
            IControl* b = nullptr;
            explicit Scene(float scale) : g(dlg, 100, 100, scale) {
                g.AttachControl(new DrawControl(g.GetBounds(), [](IGraphics& gr) {
                    gr.FillRect(IColor(255, 40, 40, 40), gr.GetBounds());
                }));
                // Round shapes, so that edge pixels are blended with what lies below.
                a = g.AttachControl(new DrawControl(
                    IRECT(2, 2, 14, 14), [this](IGraphics& gr) { gr.FillCircle(corner, 8, 8, 5.5f); }));
                b = g.AttachControl(new DrawControl(
                    IRECT(85, 85, 99, 99), [this](IGraphics& gr) { gr.FillCircle(corner, 92, 92, 6.3f); }));
                g.AttachControl(new DrawControl(IRECT(40, 40, 60, 60), [this](IGraphics& gr) {
                    ++middleDraws;
                    gr.FillRect(kBlue, IRECT(40, 40, 60, 60));
                }));
            }
        };
        Scene partial(scale);
        partial.g.Tick();
        ASSERT_EQ(partial.middleDraws, 1);
        partial.corner = kBlue;
        partial.a->SetDirty(false);
        partial.b->SetDirty(false);
        // Marking both corners dirty repaints their two rectangles, scaled to device pixels,
        // rather than one box that spans the middle control.
        partial.g.Tick();

        std::vector<IRECT> areas = partial.g.FrameAreas();
        ASSERT_EQ(areas.size(), 2u) << scale;
        // Sorting by left edge decides which area belongs to the top-left corner.
        std::sort(areas.begin(), areas.end(), [](const IRECT& x, const IRECT& y) { return x.L < y.L; });
        EXPECT_EQ(areas[0], IRECT(2, 2, 14, 14).GetScaled(scale));
        EXPECT_EQ(areas[1], IRECT(85, 85, 99, 99).GetScaled(scale));
        EXPECT_EQ(partial.middleDraws, 1) << "the control between them was painted again";

        // A fresh scene drawn with blue corners from the start is the reference.
        Scene full(scale);
        full.corner = kBlue;
        full.g.Tick();
        int differing = 0;
        // Every device pixel must match, including the blended edges of the round shapes.
        for (int y = 0; y < partial.g.ImageHeight(); ++y)
            for (int x = 0; x < partial.g.ImageWidth(); ++x)
                differing += partial.g.GetPixel(x, y) != full.g.GetPixel(x, y);
        EXPECT_EQ(differing, 0) << scale;
    }
}

TEST(GraphicsDrawing, NeighbouringChangesAreRepaintedAsOneArea) {
    RecordingDelegate dlg;
    IGraphicsOffscreen g(dlg, 100, 100);
    // The draws are empty, because only the repaint areas are examined.
    IControl* left = g.AttachControl(new DrawControl(IRECT(10, 10, 20, 20), [](IGraphics&) {}));
    IControl* right = g.AttachControl(new DrawControl(IRECT(22, 10, 32, 20), [](IGraphics&) {}));
    g.Tick();
    left->SetDirty(false);
    right->SetDirty(false);
    // Rectangles 2 pixels apart are merged into their union, which Tick returns.
    EXPECT_EQ(g.Tick(), IRECT(10, 10, 32, 20));
    ASSERT_EQ(g.FrameAreas().size(), 1u);
    EXPECT_EQ(g.FrameAreas()[0], IRECT(10, 10, 32, 20));
    // Nothing changed: nothing is repainted.
    EXPECT_TRUE(g.Tick().Empty());
    EXPECT_TRUE(g.FrameAreas().empty());
}

// A thick arc covers what stroking the arc with butt ends covers: the same ring sector, whichever
// way round its angles are given, at both scales.
TEST(GraphicsDrawing, ThickArcsCoverWhatTheirStrokeCovers) {
    const struct {
        float r, a1, a2, thickness;
    } arcs[] = {{20, -135, 135, 6}, {20, 100, -100, 4}, {12, 0, 359, 3}, {25, -30, 400, 8}, {20, 86, 94, 5}};
    for (const float scale : {1.f, 2.f})
        for (const auto& a : arcs) {
            Canvas drawn(
                60, 60, [&](IGraphics& g) { g.DrawArc(kRed, 30, 30, a.r, a.a1, a.a2, nullptr, a.thickness); },
                scale);
            Canvas stroked(
                60, 60,
                [&](IGraphics& g) {
                    g.PathClear();
                    g.PathArc(30, 30, a.r, a.a1, a.a2);
                    g.PathStroke(kRed, a.thickness);
                },
                scale);
            int inked = 0, worst = 0;
            long total = 0, difference = 0;
            for (int y = 0; y < drawn.g.ImageHeight(); ++y)
                for (int x = 0; x < drawn.g.ImageWidth(); ++x) {
                    // Only red is compared; inked counts the pixels the stroke covers past half,
                    // and total sums the stroke's ink.
                    const int r1 = pixel(drawn.g, x, y).r, r2 = pixel(stroked.g, x, y).r;
                    inked += r2 > 128;
                    total += r2;
                    difference += std::abs(r1 - r2);
                    worst = std::max(worst, std::abs(r1 - r2));
                }
            // An empty stroke would make the sums meaningless.
            ASSERT_GT(inked, 0);
            // Edge pixels may differ by the rasterisers' rounding (an eighth of full at most), the ink
            // as a whole by a few per cent.
            EXPECT_LE(worst, 32) << "arc r " << a.r << " from " << a.a1 << " to " << a.a2 << " at " << scale;
            EXPECT_LT(double(difference), 0.03 * double(total)) << "arc r " << a.r << " at " << scale;
        }
}

// Still looks (a panel, a knob's unlit ring) are painted once and copied while a moving part is
// redrawn over them again and again; the picture stays the one a fresh context draws of the same
// state, also where a still look lies over the moving one, after the still part changed and after
// a resize.
TEST(GraphicsDrawing, StillLooksArePaintedOnceAndCopiedUnderWhatMoves) {
    struct Knob : IControl {
        explicit Knob(const IRECT& r) : IControl(r) {}
        IColor ring = kGreen.WithAlpha(140);
        float dotX = 30.f;
        int ringDraws = 0, dotDraws = 0;
        // Counts ring paints; with a backdrop role, this runs only when the backdrop is repainted.
        void DrawBackdrop(IGraphics& g) override {
            ++ringDraws;
            g.DrawCircle(ring, 30.f, 30.f, 12.3f, nullptr, 3.f);
        }
        void Draw(IGraphics& g) override {
            if (GetBackdrop() == EBackdrop::None) DrawBackdrop(g); // the reference draws it all
            ++dotDraws;
            g.FillCircle(kRed.WithAlpha(170), dotX, 41.f, 4.4f);
        }
    };
    struct Scene {
        RecordingDelegate dlg;
        IGraphicsOffscreen g;
        // Counts how often the still panel is actually painted.
        int panelDraws = 0;
        Knob* knob = nullptr;
        // still: the panel, the ring and the label kept in the backdrop; without, a plain context
        // draws every look in order, as the reference.
        Scene(float scale, float dotX, IColor ring, bool still, bool label = true) : g(dlg, 60, 60, scale) {
            // Maps each role to None for the reference scene.
            const auto role = [still](IControl::EBackdrop r) {
                return still ? r : IControl::EBackdrop::None;
            };
            IControl* panel = g.AttachControl(new DrawControl(g.GetBounds(), [this](IGraphics& gr) {
                ++panelDraws;
                // Flat: a gradient's rounding hangs on where the repainted area starts.
                gr.FillRect(IColor(255, 40, 40, 40), gr.GetBounds());
            }));
            panel->SetBackdrop(role(IControl::EBackdrop::Whole));
            // The knob keeps its ring in the backdrop as a Part role, while its dot is drawn on
            // every frame.
            knob = static_cast<Knob*>(g.AttachControl(new Knob(IRECT(10, 10, 50, 50))));
            knob->SetBackdrop(role(IControl::EBackdrop::Part));
            knob->ring = ring;
            knob->dotX = dotX;
            // A label attached after the knob, over the dot's path: it stays on top.
            if (!label) {
                g.Tick();
                return;
            }
            IControl* labelControl =
                g.AttachControl(new DrawControl(IRECT(8, 38.5f, 52, 44.5f), [](IGraphics& gr) {
                    gr.FillRect(kBlue.WithAlpha(90), IRECT(8, 38.5f, 52, 44.5f));
                }));
            labelControl->SetBackdrop(role(IControl::EBackdrop::Whole));
            g.Tick();
        }
    };
    auto differing = [](const IGraphics& a, const IGraphics& b) {
        int n = 0;
        for (int y = 0; y < a.ImageHeight(); ++y)
            for (int x = 0; x < a.ImageWidth(); ++x) n += a.GetPixel(x, y) != b.GetPixel(x, y);
        return n;
    };
    for (const float scale : {1.f, 2.f}) {
        Scene moving(scale, 20.f, kGreen.WithAlpha(140), true);
        // Each move redraws the dot and must match a fresh reference with the dot in the same
        // place.
        for (const float x : {23.5f, 27.25f, 33.f}) {
            moving.knob->dotX = x;
            moving.knob->SetDirty(false);
            moving.g.Tick();
            Scene fresh(scale, x, kGreen.WithAlpha(140), false);
            EXPECT_EQ(differing(moving.g, fresh.g), 0) << scale << " dot at " << x;
        }
        const IColor dimmer = kGreen.WithAlpha(60);
        moving.knob->ring = dimmer;
        // Changing the ring needs SetBackdropDirty so that the cached backdrop is painted again.
        moving.knob->SetBackdropDirty();
        moving.g.Tick();
        EXPECT_EQ(differing(moving.g, Scene(scale, 33.f, dimmer, false).g), 0)
            << scale << " after the ring changed";

        // Doubling the scale rebuilds the picture at the new size, and the reference uses the
        // doubled scale too.
        moving.g.Resize(60, 60, 2.f * scale, false);
        moving.g.Tick();
        EXPECT_EQ(differing(moving.g, Scene(2.f * scale, 33.f, dimmer, false).g), 0)
            << scale << " after a resize";

        // Without the label, the moving dot alone is drawn again.
        Scene alone(scale, 20.f, kGreen.WithAlpha(140), true, false);
        for (const float x : {23.5f, 27.25f, 33.f}) {
            alone.knob->dotX = x;
            alone.knob->SetDirty(false);
            alone.g.Tick();
        }
        // Trace: the first tick plus three moves give 4 dot draws, while the panel and the ring
        // are painted once; SetBackdropDirty then repaints both the ring and the dot.
        EXPECT_EQ(alone.panelDraws, 1) << scale;
        EXPECT_EQ(alone.knob->ringDraws, 1) << scale;
        EXPECT_EQ(alone.knob->dotDraws, 4) << scale;
        alone.knob->SetBackdropDirty();
        alone.g.Tick();
        EXPECT_EQ(alone.knob->ringDraws, 2) << scale;
        EXPECT_EQ(alone.knob->dotDraws, 5) << scale;
    }
}

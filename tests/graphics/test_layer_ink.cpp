// A layer that fades every frame is faded and drawn only where it can hold visible pixels. What a
// frame shows must not depend on that: the same drawing into a layer first covered by a
// transparent fill (visible everywhere, so faded and drawn whole) gives the same bytes.
#include "GraphicsTestUtil.h"
#include "Resources.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Draws into a kept layer: a fade, then frame number n's shapes, which reach with their
// antialiased edges, miter joins, caps and the font's overhang as far as they go.
class InkLayer : public IControl {
public:
    InkLayer(const IRECT& r, bool coverFirst) : IControl(r), coverFirst(coverFirst) {}
    int frame = 0;
    int fadeAlpha = 28;
    ILayerPtr layer;
    void Draw(IGraphics& g) override {
        const IRECT r = GetRECT();
        if (g.CheckLayer(layer)) {
            g.ResumeLayer(layer);
        } else {
            g.StartLayer(this, r);
            if (coverFirst) g.FillRect(IColor(0, 0, 0, 0), r);
        }
        const IBlend out(EBlend::DstOut, 1.f);
        g.FillRect(IColor(fadeAlpha, 0, 0, 0), r, &out);
        const IColor ink(200, 240, 230, 220);
        // Later frames light one dot while the shapes fade out, down to the faint pixels that stay.
        switch (frame < 12 ? frame % 6 : 6) {
        case 0: { // a sharp miter reaching far past its points
            IStrokeOptions o;
            o.mJoinOption = ELineJoin::Miter;
            o.mMiterLimit = 10.f;
            g.PathClear();
            g.PathMoveTo(r.L + 20, r.T + 40);
            g.PathLineTo(r.L + 30, r.T + 12);
            g.PathLineTo(r.L + 40, r.T + 40);
            g.PathStroke(ink, 5.f, o);
            break;
        }
        case 1: // square caps
        {
            IStrokeOptions o;
            o.mCapOption = ELineCap::Square;
            g.PathClear();
            g.PathMoveTo(r.R - 30, r.B - 10);
            g.PathLineTo(r.R - 12, r.B - 28);
            g.PathStroke(ink, 7.f, o);
            break;
        }
        case 2:
            g.DrawText(IText(19, ink, "mainFont", EAlign::Near), "fjord Wq",
                       IRECT(r.L + 3, r.MH(), r.R, r.B));
            break;
        case 3:
            g.FillCircle(ink, r.MW() + 0.3f, r.T + 9.7f, 6.6f);
            g.DrawArc(ink, r.L + 50, r.MH(), 12.f, 30.f, 250.f, nullptr, 3.f);
            break;
        case 4: { // a layer drawn into this one
            g.StartLayer(nullptr, IRECT(r.L + 60, r.T + 5, r.L + 90, r.T + 30));
            g.FillRoundRect(ink, IRECT(r.L + 61.5f, r.T + 6.5f, r.L + 89.5f, r.T + 28.5f), 4.f);
            ILayerPtr inner = g.EndLayer();
            g.DrawLayer(inner);
            break;
        }
        case 5:
            break; // a frame of fade alone
        default:
            g.FillRect(ink, IRECT(r.R - 6, r.B - 6, r.R - 3, r.B - 3));
            break;
        }
        layer = g.EndLayer();
        g.DrawLayer(layer);
        SetDirty(false);
    }

private:
    bool coverFirst;
};

struct InkRun {
    RecordingDelegate dlg;
    IGraphicsOffscreen g;
    InkLayer* control;
    InkRun(float scale, bool coverFirst) : g(dlg, 160, 90, scale) {
        const ResourceEntry* f = findResource("Jost-Regular.ttf");
        if (f != nullptr) g.LoadFont("mainFont", f->data, f->size);
        control = static_cast<InkLayer*>(
            g.AttachControl(new InkLayer(IRECT(9.5f, 8.25f, 150.75f, 80.5f), coverFirst)));
    }
    std::vector<uint32_t> image() const {
        const size_t n = size_t(g.ImageStride() / 4) * size_t(g.ImageHeight());
        return std::vector<uint32_t>(g.ImageData(), g.ImageData() + n);
    }
};

TEST(GraphicsLayerInk, AFadedLayerShowsTheSameBytesAsOneFadedAndDrawnWhole) {
    ASSERT_NE(findResource("Jost-Regular.ttf"), nullptr);
    // Slow frames fade hard, fast ones hardly at all; small alphas leave faint pixels standing.
    const int fades[] = {28, 28, 3, 90, 28, 31, 0, 28, 12, 28, 200, 28, 32};
    for (float scale : {1.f, 1.25f, 1.5f, 2.f}) {
        InkRun tracked(scale, false), whole(scale, true);
        for (int frame = 0; frame < 120; ++frame) {
            for (InkRun* r : {&tracked, &whole}) {
                r->control->frame = frame;
                r->control->fadeAlpha = frame == 5                      ? 255
                                        : frame < 12 || frame % 13 == 0 ? fades[frame % 13]
                                                                        : 28;
                r->g.Tick();
            }
            ASSERT_EQ(tracked.image(), whole.image()) << "scale " << scale << ", frame " << frame;
        }
    }
}

} // namespace

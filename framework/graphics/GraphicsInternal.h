#pragma once
// Shared by the layer's own sources only: the cairo state behind an IGraphics and the base of
// the dialogs it draws over the controls.
#include "IGraphics.h"
#include <atomic>
#include <cairo.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct FontLibrary;
struct NVGcontext;

struct LoadedFont {
    cairo_font_face_t* face = nullptr; // one reference held here
    float emPerSize = 1.f;             // em in pixels for a size of 1
    float ascent = 0.8f;               // ascender per unit of size
    bool hasReplacement = false;       // a glyph for U+FFFD
};

struct GraphicsDrawState {
    cairo_surface_t* surface = nullptr; // the editor's image, device pixels
    cairo_t* cr = nullptr;              // current target: the image or the innermost layer
    cairo_t* imageCr = nullptr;
    // What lies under every moving control (IControl::EBackdrop), kept from frame to frame.
    cairo_surface_t* backdrop = nullptr;
    cairo_t* backdropCr = nullptr;
    cairo_t* base = nullptr; // the picture being drawn: the image or the backdrop
    IRECT clipBase;          // logical area the current drawing may touch
    IRECT areaPx;            // device pixels of the frame's area being painted; empty outside a frame
    // clipBase and the current clip as a repaint of the whole picture has them: without the area.
    IRECT wholeBase, wholeClip;
    std::vector<IRECT> wholeClipsSaved; // by PathTransformSave
    struct LayerFrame {
        ILayerPtr layer;
        cairo_t* cr;
        IRECT outerClip, outerWholeBase, outerWholeClip;
    };
    std::vector<LayerFrame> layers;
    std::shared_ptr<FontLibrary> fontLibrary;
    std::map<std::string, LoadedFont> fonts;
    std::string firstFont;
    std::map<std::string, ISVG> svgs;
    std::unique_ptr<NVGcontext, void (*)(NVGcontext*)> nvg{nullptr, nullptr};
    bool failureReported = false;

    ~GraphicsDrawState();
};

// The matrix that maps logical pixels onto a picture whose device pixel (devX, devY) is its origin.
void setBaseMatrix(cairo_t* cr, float scale, int devX, int devY);

// Makes a box in the user space of cr the box in device space it covers.
void userToDeviceBox(cairo_t* cr, double& x0, double& y0, double& x1, double& y1);

// Whether cr is in cairo's error state, where every later call on it does nothing. The first
// failure of a graphics context is reported; a context that keeps failing says so only once.
bool drawingFailed(GraphicsDrawState& d, cairo_t* cr);

// What the next drawing into the innermost layer may touch, as a box in the user space of d.cr;
// without a box, the whole clip. Nothing when no layer is being drawn.
void noteLayerInk(GraphicsDrawState& d, double x0, double y0, double x1, double y1);
void noteLayerInk(GraphicsDrawState& d);

NVGcontext* nvgCreateForGraphics(IGraphics* g, GraphicsDrawState* draw);
void nvgDeleteForGraphics(NVGcontext* ctx);

// Lines of str wrapped at spaces to maxW (words wider than that are cut), '\n' breaking lines.
std::vector<std::string> wrapTextLines(const GraphicsDrawState& d, const IText& text, const char* str,
                                       float maxW);

// Device colour of an IColor with every channel clamped, alpha multiplied by weight.
void setSourceColor(cairo_t* cr, const IColor& c, float weight = 1.f);
void applyBlend(cairo_t* cr, const IBlend* blend);
inline float blendWeight(const IBlend* blend) {
    return blend ? blend->mWeight : 1.f;
}
inline double channel(int v) {
    return (v < 0 ? 0 : v > 255 ? 255 : v) / 255.0;
}

// A dialog drawn over the controls. Events reach the topmost one before any control.
class GraphicsOverlay {
public:
    explicit GraphicsOverlay(IGraphics& g) : mGraphics(g), mSerial(++sLastSerial) {}
    virtual ~GraphicsOverlay() = default;
    // Never 0 and never given twice: tells a dialog apart from one opened after it closed.
    unsigned Serial() const { return mSerial; }
    virtual void Draw(IGraphics& g) = 0;
    virtual IRECT Bounds() const = 0;
    // What opening or closing it changes: a shade over the editor reaches past its box.
    virtual IRECT Reach() const { return Bounds(); }
    // Whether the press was inside; a press outside may close the dialog.
    virtual bool OnMouseDown(float x, float y, const IMouseMod& mod) = 0;
    virtual void OnMouseUp(float, float, const IMouseMod&) {}
    virtual void OnMouseMove(float, float, const IMouseMod&) {}
    virtual void OnMouseWheel(float, float, float) {}
    // Whether the key was taken; dialogs take every key while open.
    virtual bool OnKey(const IKeyPress& key) = 0;
    void Invalidate() {
        mBoxChanged = true;
        mGraphics.Invalidate(Bounds().GetPadded(2.f));
    }
    void InvalidateReach() {
        mBoxChanged = true;
        mGraphics.Invalidate(Reach().GetPadded(2.f));
    }

protected:
    // Draws the dialog's box through a picture kept until the dialog changes: a frame that repaints
    // a part of it (where the OS screen beneath changes) only copies that part.
    void DrawKeptBox(IGraphics& g, const IRECT& box, const std::function<void()>& draw);

    IGraphics& mGraphics;

private:
    ILayerPtr mBox;
    bool mBoxChanged = true;
    const unsigned mSerial;
    static inline std::atomic<unsigned> sLastSerial{0};
};

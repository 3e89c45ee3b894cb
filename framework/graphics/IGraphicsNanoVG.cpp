/*
 * Implements a NanoVG-style drawing API on Cairo, drawing into the cairo_t of the graphics
 * context's current draw state. Path calls go straight to that cairo_t, fill calls store a paint
 * in the context, and nvgFill draws the current path with that paint and keeps the path. Images
 * are ARGB32 Cairo surfaces kept under integer ids from 1 upward, so 0 can signal failure; the
 * context owns them and destroys them with itself. Box gradients are computed in software at every
 * device pixel. draw->cr must be valid whenever a drawing call runs.
 */
#include "IGraphicsNanoVG.h"
#include "GraphicsInternal.h"
#include <algorithm>
#include <cmath>
#include <map>

struct NVGcontext {
    IGraphics* graphics = nullptr;
    GraphicsDrawState* draw = nullptr;
    NVGpaint fill;
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    std::map<int, cairo_surface_t*> images;
    int nextImage = 1;
    cairo_t* cr() const { return draw->cr; }
};

// The context does not own g or draw; nvgDeleteForGraphics frees only the context and its images.
NVGcontext* nvgCreateForGraphics(IGraphics* g, GraphicsDrawState* draw) {
    auto* ctx = new NVGcontext();
    ctx->graphics = g;
    ctx->draw = draw;
    return ctx;
}

void nvgDeleteForGraphics(NVGcontext* ctx) {
    if (!ctx) return;
    for (auto& i : ctx->images) cairo_surface_destroy(i.second);
    delete ctx;
}

// Bytes become 0..1 floats, e.g. 128 gives about 0.502.
NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    return {r / 255.f, g / 255.f, b / 255.f, a / 255.f};
}
NVGcolor nvgRGBAf(float r, float g, float b, float a) {
    return {r, g, b, a};
}

void nvgBeginPath(NVGcontext* ctx) {
    cairo_new_path(ctx->cr());
}
void nvgRect(NVGcontext* ctx, float x, float y, float w, float h) {
    cairo_rectangle(ctx->cr(), x, y, w, h);
}
void nvgRoundedRect(NVGcontext* ctx, float x, float y, float w, float h, float r) {
    // The rounded rectangle is added by the graphics context's PathRoundRect, not by a Cairo call
    // here.
    ctx->graphics->PathRoundRect(IRECT::MakeXYWH(x, y, w, h), r);
}

void nvgFillColor(NVGcontext* ctx, NVGcolor color) {
    // A fresh paint clears any box or image settings; nvgFill's plain-colour branch reads
    // innerColor.
    ctx->fill = NVGpaint();
    ctx->fill.innerColor = ctx->fill.outerColor = color;
}
void nvgFillPaint(NVGcontext* ctx, NVGpaint paint) {
    ctx->fill = paint;
}

void nvgGlobalCompositeOperation(NVGcontext* ctx, int op) {
    static const cairo_operator_t ops[] = {
        CAIRO_OPERATOR_OVER,      CAIRO_OPERATOR_IN,      CAIRO_OPERATOR_OUT,      CAIRO_OPERATOR_ATOP,
        CAIRO_OPERATOR_DEST_OVER, CAIRO_OPERATOR_DEST_IN, CAIRO_OPERATOR_DEST_OUT, CAIRO_OPERATOR_DEST_ATOP,
        CAIRO_OPERATOR_ADD,       CAIRO_OPERATOR_SOURCE,  CAIRO_OPERATOR_XOR};
    // op indexes the table, e.g. 9 selects SOURCE; anything below 0 or past NVG_XOR falls back to
    // OVER.
    ctx->op = op >= 0 && op <= NVG_XOR ? ops[op] : CAIRO_OPERATOR_OVER;
}

NVGpaint nvgBoxGradient(NVGcontext*, float x, float y, float w, float h, float r, float f, NVGcolor icol,
                        NVGcolor ocol) {
    NVGpaint p;
    p.kind = NVG_PAINT_BOX;
    p.x = x, p.y = y, p.w = w, p.h = h;
    p.radius = r;
    // The feather is at least 1 because fillBox divides by it; the radius is stored unclamped.
    p.feather = std::max(1.f, f);
    p.innerColor = icol, p.outerColor = ocol;
    return p;
}

namespace {

// Signed distance from pt to a rounded box of half-extents (ex, ey) and corner radius rad.
float roundedBoxDistance(float px, float py, float ex, float ey, float rad) {
    // Example: half-extents 10×5, rad 2, point (12,0): dx=4, dy=-3, so 0+4-2=2, two units outside.
    // At the centre, dx=-8 and dy=-3, giving -3-2=-5, the depth to the nearest edge.
    const float dx = std::fabs(px) - (ex - rad), dy = std::fabs(py) - (ey - rad);
    const float ox = std::max(dx, 0.f), oy = std::max(dy, 0.f);
    return std::min(std::max(dx, dy), 0.f) + std::sqrt(ox * ox + oy * oy) - rad;
}

float clamp01(float v) {
    return std::clamp(v, 0.f, 1.f);
}

// Premultiplied ARGB32 pixel of a straight colour.
uint32_t packPremultiplied(float r, float g, float b, float a) {
    a = clamp01(a);
    // Alpha is clamped before the channels are multiplied by it, e.g. r=1, a=0.5 gives
    // lround(127.5)=128.
    auto q = [](float v) { return uint32_t(std::lround(clamp01(v) * 255.f)); };
    return (q(a) << 24) | (q(r * a) << 16) | (q(g * a) << 8) | q(b * a);
}

// Fills the current path (kept) with a box gradient computed at every device pixel it covers.
void fillBox(NVGcontext* ctx, const NVGpaint& p) {
    cairo_t* cr = ctx->cr();
    double ux0, uy0, ux1, uy1;
    cairo_fill_extents(cr, &ux0, &uy0, &ux1, &uy1);
    if (ux1 <= ux0 || uy1 <= uy0) return;
    // All four corners go through the device transform, so the box still covers the path under
    // rotation or skew.
    double xs[4] = {ux0, ux1, ux0, ux1}, ys[4] = {uy0, uy0, uy1, uy1};
    double dx0 = 1e30, dy0 = 1e30, dx1 = -1e30, dy1 = -1e30;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        dx0 = std::min(dx0, xs[i]), dx1 = std::max(dx1, xs[i]);
        dy0 = std::min(dy0, ys[i]), dy1 = std::max(dy1, ys[i]);
    }
    const int x0 = int(std::floor(dx0)), y0 = int(std::floor(dy0));
    const int w = int(std::ceil(dx1)) - x0, h = int(std::ceil(dy1)) - y0;
    // An empty area or one over 16384 pixels per side draws nothing rather than allocating a huge
    // surface.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return;
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    uint32_t* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(img));
    // The stride comes in bytes; dividing by 4 lets rows be indexed as 32-bit pixels.
    const int stride = cairo_image_surface_get_stride(img) / 4;
    const float cx = p.x + 0.5f * p.w, cy = p.y + 0.5f * p.h;
    // Colours mix premultiplied, as the vector library's shader does.
    const NVGcolor& ic = p.innerColor;
    const NVGcolor& oc = p.outerColor;
    cairo_matrix_t toUser;
    cairo_get_matrix(cr, &toUser);
    // A singular matrix, such as a zero scale, has no inverse, so nothing is drawn.
    if (cairo_matrix_invert(&toUser) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        return;
    }
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            // Each pixel centre is mapped back to user space, where the gradient's box is defined.
            double ux = x0 + i + 0.5, uy = y0 + j + 0.5;
            cairo_matrix_transform_point(&toUser, &ux, &uy);
            // d is 0 at least feather/2 inside the box and 1 at least feather/2 outside it; on the
            // edge with feather 4 it is (0+2)/4=0.5.
            const float d = clamp01(
                (roundedBoxDistance(float(ux) - cx, float(uy) - cy, 0.5f * p.w, 0.5f * p.h, p.radius) +
                 0.5f * p.feather) /
                p.feather);
            const float a = ic.a + (oc.a - ic.a) * d;
            const float r = ic.r * ic.a + (oc.r * oc.a - ic.r * ic.a) * d;
            const float g = ic.g * ic.a + (oc.g * oc.a - ic.g * ic.a) * d;
            const float b = ic.b * ic.a + (oc.b * oc.a - ic.b * ic.a) * d;
            // Dividing by a undoes the premultiplied mix because packPremultiplied multiplies
            // again; a pixel with zero alpha stays transparent.
            px[j * stride + i] = a > 0.f ? packPremultiplied(r / a, g / a, b / a, a) : 0u;
        }
    }
    cairo_surface_mark_dirty(img);
    cairo_save(cr);
    // With the identity matrix, the surface placed at (x0, y0) lines up with the device pixels it
    // was computed for; the path is already held in device space.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, img, x0, y0);
    cairo_set_operator(cr, ctx->op);
    noteLayerInk(*ctx->draw);
    // The path is kept for later calls; restore brings back the caller's matrix, source and
    // operator.
    cairo_fill_preserve(cr);
    cairo_restore(cr);
    cairo_surface_destroy(img);
}

} // namespace

void nvgFill(NVGcontext* ctx) {
    cairo_t* cr = ctx->cr();
    const NVGpaint& p = ctx->fill;
    // Every fill uses the nonzero winding rule.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    if (p.kind == NVG_PAINT_BOX) {
        fillBox(ctx, p);
        return;
    }
    cairo_save(cr);
    cairo_set_operator(cr, ctx->op);
    noteLayerInk(*ctx->draw);
    if (p.kind == NVG_PAINT_IMAGE) {
        auto it = ctx->images.find(p.image);
        // An unknown image or a zero extent, which would divide by zero in the scale below, draws
        // nothing.
        if (it == ctx->images.end() || p.w == 0.f || p.h == 0.f) {
            cairo_restore(cr);
            return;
        }
        cairo_surface_t* img = it->second;
        cairo_pattern_t* pat = cairo_pattern_create_for_surface(img);
        cairo_matrix_t m;
        // The pattern maps user to image space: move to the origin, rotate by -angle, then scale,
        // e.g. a 100-pixel image with extent 50 covers 2 image pixels per unit.
        cairo_matrix_init_scale(&m, cairo_image_surface_get_width(img) / p.w,
                                cairo_image_surface_get_height(img) / p.h);
        cairo_matrix_rotate(&m, -p.angle);
        cairo_matrix_translate(&m, -p.x, -p.y);
        cairo_pattern_set_matrix(pat, &m);
        cairo_pattern_set_filter(pat, CAIRO_FILTER_BILINEAR);
        cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, pat);
        // cr keeps its own reference to the source, so the pattern can be released here.
        cairo_pattern_destroy(pat);
        // Clipping to the path and then painting is how the paint's alpha is applied; restore
        // removes the clip.
        cairo_clip_preserve(cr);
        cairo_paint_with_alpha(cr, clamp01(p.alpha));
    } else {
        const NVGcolor& c = p.innerColor;
        cairo_set_source_rgba(cr, clamp01(c.r), clamp01(c.g), clamp01(c.b), clamp01(c.a));
        cairo_fill_preserve(cr);
    }
    cairo_restore(cr);
}

namespace {
// Converts tightly packed straight RGBA rows of width×4 bytes into premultiplied native ARGB;
// flush comes before the write and mark_dirty after it.
void copyRGBA(cairo_surface_t* img, const unsigned char* data) {
    cairo_surface_flush(img);
    const int w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
    const int stride = cairo_image_surface_get_stride(img) / 4;
    uint32_t* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(img));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const unsigned char* s = data + 4 * (size_t(j) * w + i);
            const uint32_t a = s[3];
            // An opaque pixel (a map's whole terrain) needs no premultiplying.
            if (a == 255) {
                px[j * stride + i] = 0xff000000u | (uint32_t(s[0]) << 16) | (uint32_t(s[1]) << 8) | s[2];
                continue;
            }
            // Rounded to nearest, e.g. v=200, a=128: (25600+127)/255 gives 100.
            auto pm = [a](uint32_t v) { return (v * a + 127) / 255; };
            px[j * stride + i] = (a << 24) | (pm(s[0]) << 16) | (pm(s[1]) << 8) | pm(s[2]);
        }
    cairo_surface_mark_dirty(img);
}
} // namespace

// The flags argument is ignored; 0 means no image was made.
int nvgCreateImageRGBA(NVGcontext* ctx, int w, int h, int, const unsigned char* data) {
    if (w <= 0 || h <= 0) return 0;
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        return 0;
    }
    if (data) copyRGBA(img, data);
    const int id = ctx->nextImage++;
    ctx->images[id] = img;
    return id;
}

void nvgUpdateImage(NVGcontext* ctx, int image, const unsigned char* data) {
    auto it = ctx->images.find(image);
    // An unknown id or null data changes nothing; data must cover the image's full size.
    if (it != ctx->images.end() && data) copyRGBA(it->second, data);
}

void nvgImageSize(NVGcontext* ctx, int image, int* w, int* h) {
    auto it = ctx->images.find(image);
    *w = it == ctx->images.end() ? 0 : cairo_image_surface_get_width(it->second);
    *h = it == ctx->images.end() ? 0 : cairo_image_surface_get_height(it->second);
}

void nvgDeleteImage(NVGcontext* ctx, int image) {
    auto it = ctx->images.find(image);
    if (it == ctx->images.end()) return;
    cairo_surface_destroy(it->second);
    ctx->images.erase(it);
}

NVGpaint nvgImagePattern(NVGcontext*, float ox, float oy, float ex, float ey, float angle, int image,
                         float alpha) {
    NVGpaint p;
    p.kind = NVG_PAINT_IMAGE;
    // ex and ey are the extents the whole image is stretched over; nvgFill refuses zero extents.
    p.x = ox, p.y = oy, p.w = ex, p.h = ey;
    p.angle = angle;
    p.image = image;
    p.alpha = alpha;
    return p;
}

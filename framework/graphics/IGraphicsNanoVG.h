#pragma once
// The vector-library calls the editor makes directly on IGraphics::GetDrawContext, with the
// meaning that library gives them, drawn with cairo on the same image. Paths are the graphics
// context's current path; colours are floats 0..1 with straight alpha.
struct NVGcontext;
class IGraphics;

struct NVGcolor {
    float r = 0.f, g = 0.f, b = 0.f, a = 0.f;
};

enum NVGcompositeOperation {
    NVG_SOURCE_OVER,
    NVG_SOURCE_IN,
    NVG_SOURCE_OUT,
    NVG_ATOP,
    NVG_DESTINATION_OVER,
    NVG_DESTINATION_IN,
    NVG_DESTINATION_OUT,
    NVG_DESTINATION_ATOP,
    NVG_LIGHTER,
    NVG_COPY,
    NVG_XOR,
};

enum NVGpaintKind { NVG_PAINT_COLOR, NVG_PAINT_BOX, NVG_PAINT_IMAGE };

struct NVGpaint {
    NVGpaintKind kind = NVG_PAINT_COLOR;
    float x = 0.f, y = 0.f, w = 0.f, h = 0.f; // box: the rectangle; image: origin and extent
    float radius = 0.f, feather = 1.f, angle = 0.f, alpha = 1.f;
    NVGcolor innerColor, outerColor;
    int image = 0;
};

NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
NVGcolor nvgRGBAf(float r, float g, float b, float a);

void nvgBeginPath(NVGcontext* ctx);
void nvgRect(NVGcontext* ctx, float x, float y, float w, float h);
void nvgRoundedRect(NVGcontext* ctx, float x, float y, float w, float h, float r);
void nvgFillColor(NVGcontext* ctx, NVGcolor color);
void nvgFillPaint(NVGcontext* ctx, NVGpaint paint);
// Fills the current path with the fill paint; the path stays until nvgBeginPath.
void nvgFill(NVGcontext* ctx);
void nvgGlobalCompositeOperation(NVGcontext* ctx, int op);

// A rounded box whose edge is blurred over feather pixels (at least 1): inner colour inside,
// outer colour outside, mixed by the distance to the box's rounded outline.
NVGpaint nvgBoxGradient(NVGcontext* ctx, float x, float y, float w, float h, float r, float f, NVGcolor icol,
                        NVGcolor ocol);

// An RGBA image (straight alpha, rows top to bottom), owned by the context.
int nvgCreateImageRGBA(NVGcontext* ctx, int w, int h, int imageFlags, const unsigned char* data);
void nvgUpdateImage(NVGcontext* ctx, int image, const unsigned char* data);
void nvgImageSize(NVGcontext* ctx, int image, int* w, int* h);
void nvgDeleteImage(NVGcontext* ctx, int image);
// The image stretched over (ox, oy, ex, ey), rotated by angle (radians), with bilinear filtering.
NVGpaint nvgImagePattern(NVGcontext* ctx, float ox, float oy, float ex, float ey, float angle, int image,
                         float alpha);

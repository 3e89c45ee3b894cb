#include "WindowShot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

cairo_surface_t* windowShot(unsigned long window, int w, int h) {
    cairo_surface_t* shot = cairo_image_surface_create(CAIRO_FORMAT_RGB24, -1, -1); // an error state
    Display* d = window && w > 0 && h > 0 ? XOpenDisplay(nullptr) : nullptr;
    if (!d) return shot;
    if (XImage* image = XGetImage(d, window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap)) {
        cairo_surface_destroy(shot);
        shot = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(shot));
        const int stride = cairo_image_surface_get_stride(shot) / 4;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px[y * stride + x] = uint32_t(XGetPixel(image, x, y)) & 0xffffffu;
        cairo_surface_mark_dirty(shot);
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return shot;
}

/*
 * Copies a window's pixels into a cairo RGB24 surface on an X connection opened and closed on each
 * call, with X errors silenced meanwhile. windowPixel is a 1 x 1 windowShot.
 */
#include "WindowShot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

int ignoreError(Display*, XErrorEvent*) {
    return 0; // a window gone between two polls: no failure of the test's connection
}

} // namespace

cairo_surface_t* windowShot(unsigned long window, int w, int h, int x, int y) {
    // Negative sizes give cairo's error surface. It is returned unchanged when nothing can be
    // read, and it is still the caller's to destroy.
    cairo_surface_t* shot = cairo_image_surface_create(CAIRO_FORMAT_RGB24, -1, -1); // an error state
    // Window 0 or a non-positive size opens no connection.
    Display* d = window && w > 0 && h > 0 ? XOpenDisplay(nullptr) : nullptr;
    if (!d) return shot;
    XErrorHandler old = XSetErrorHandler(ignoreError);
    if (XImage* image = XGetImage(d, window, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap)) {
        cairo_surface_destroy(shot);
        shot = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(shot));
        const int stride = cairo_image_surface_get_stride(shot) / 4;
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                px[row * stride + col] = uint32_t(XGetPixel(image, col, row)) & 0xffffffu;
        cairo_surface_mark_dirty(shot);
        XDestroyImage(image);
    }
    // Lets an error of the read arrive while errors are still ignored.
    XSync(d, False);
    XSetErrorHandler(old);
    XCloseDisplay(d);
    return shot;
}

bool windowPixel(unsigned long window, int x, int y, uint32_t& rgb) {
    cairo_surface_t* shot = windowShot(window, 1, 1, x, y);
    const bool ok = cairo_surface_status(shot) == CAIRO_STATUS_SUCCESS;
    if (ok) rgb = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shot)) & 0xffffffu;
    cairo_surface_destroy(shot);
    return ok;
}

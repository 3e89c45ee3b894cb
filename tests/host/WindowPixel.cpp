/*
 * Reads one pixel of a window on a short-lived X connection, with X errors silenced while it
 * reads.
 */
#include "WindowPixel.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

int ignoreError(Display*, XErrorEvent*) {
    return 0; // a window gone between two polls
}

} // namespace

bool windowPixel(unsigned long window, int x, int y, uint32_t& rgb) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XErrorHandler old = XSetErrorHandler(ignoreError);
    XImage* image = XGetImage(d, window, x, y, 1, 1, AllPlanes, ZPixmap);
    bool ok = false;
    if (image) {
        rgb = uint32_t(XGetPixel(image, 0, 0)) & 0xffffffu;
        XDestroyImage(image);
        ok = true;
    }
    // Lets any error of the read arrive before the old handler is restored.
    XSync(d, False);
    XSetErrorHandler(old);
    XCloseDisplay(d);
    return ok;
}

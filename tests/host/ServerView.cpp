/*
 * Keeps one X connection open for the object's life and answers the test's questions on it. Shoot
 * copies a window's pixels into a cairo image and writes it as a PNG. WatchKeys must come before
 * the presses that Presses is to count, since only events selected by then reach this connection.
 */
#include "ServerView.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
Display* dpyOf(void* d) {
    return static_cast<Display*>(d);
}
} // namespace

ServerView::ServerView() : mDisplay(XOpenDisplay(nullptr)) {}

ServerView::~ServerView() {
    if (mDisplay) XCloseDisplay(dpyOf(mDisplay));
}

unsigned long ServerView::Focus() {
    if (!mDisplay) return 0;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpyOf(mDisplay), &focus, &revert);
    return focus;
}

bool ServerView::Shoot(unsigned long window, int w, int h, const std::string& png) {
    if (!mDisplay || !window) return false;
    Display* d = dpyOf(mDisplay);
    // The window may be gone by now: its error is no failure of the test's connection.
    XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XImage* shot = XGetImage(d, window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    // Waits for any error of the request while the silent handler is still installed.
    XSync(d, False);
    XSetErrorHandler(old);
    if (!shot) return false;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
    // Cairo's stride is in bytes and may exceed 4 * w, so rows are indexed by stride / 4 pixels.
    const int stride = cairo_image_surface_get_stride(s) / 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[y * stride + x] = uint32_t(XGetPixel(shot, x, y)) & 0xffffff;
    XDestroyImage(shot);
    cairo_surface_mark_dirty(s);
    const bool ok = cairo_surface_write_to_png(s, png.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

void ServerView::WatchKeys(unsigned long window) {
    if (!mDisplay) return;
    XSelectInput(dpyOf(mDisplay), window, KeyPressMask);
    XSync(dpyOf(mDisplay), False);
    // Presses counts only the codes stored after this call.
    mPressed.clear();
}

int ServerView::Presses(const std::string& keysym) {
    if (!mDisplay) return 0;
    Display* d = dpyOf(mDisplay);
    XSync(d, False);
    // Drains every queued event, keeping only key presses, each as its key code.
    while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == KeyPress) mPressed.push_back(ev.xkey.keycode);
    }
    // The name is mapped on each call. A name with no key gives code 0, which no press carries, so
    // the count is 0.
    const unsigned code = XKeysymToKeycode(d, XStringToKeysym(keysym.c_str()));
    return int(std::count(mPressed.begin(), mPressed.end(), code));
}

// Calls done at least once, even with seconds 0, then polls every 20 ms. One second gives about
// fifty polls.
bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

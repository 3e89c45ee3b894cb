/*
 * Starts a private X server and maps one 2000 by 1200 window on it, built once on hostScreen's
 * first call. If the server or the display fails, the returned description keeps running false.
 */
#include "HostScreen.h"
#include "XvfbServer.h"

#include <X11/Xlib.h>

namespace {

struct OwnScreen {
    XvfbServer server;
    Display* dpy = nullptr;
    HostScreen shown;
    OwnScreen() {
        if (!server.Running()) return;
        dpy = XOpenDisplay(nullptr);
        if (!dpy) return;
        const Window parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 2000, 1200, 0, 0, 0);
        XMapWindow(dpy, parent);
        XSync(dpy, False);
        shown = {true, parent, server.Pid()};
    }
    ~OwnScreen() {
        if (dpy) XCloseDisplay(dpy);
    }
};

} // namespace

const HostScreen& hostScreen() {
    static OwnScreen s;
    return s.shown;
}

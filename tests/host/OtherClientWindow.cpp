/*
 * Opens its own X connection, creates a 200 x 100 top-level window at (1200, 700), maps it and
 * syncs, keeping both until destruction.
 */
#include "OtherClientWindow.h"

#include <X11/Xlib.h>

OtherClientWindow::OtherClientWindow() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    mDisplay = d;
    mWindow = XCreateSimpleWindow(d, DefaultRootWindow(d), 1200, 700, 200, 100, 0, 0, 0);
    XMapWindow(d, mWindow);
    XSync(d, False);
}

OtherClientWindow::~OtherClientWindow() {
    if (mDisplay) XCloseDisplay(static_cast<Display*>(mDisplay));
}

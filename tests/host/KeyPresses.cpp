/*
 * Reads the X keyboard focus, and counts one key's presses at a window on a connection of its own,
 * which must be made before the presses are sent.
 */
#include "KeyPresses.h"

#include <X11/Xlib.h>

unsigned long keyboardFocus() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    XCloseDisplay(d);
    return focus;
}

KeyPresses::KeyPresses(unsigned long window, const char* keysymName) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    mDisplay = d;
    mKeycode = XKeysymToKeycode(d, XStringToKeysym(keysymName));
    // XSync puts the selection in force before the constructor returns.
    XSelectInput(d, window, KeyPressMask);
    XSync(d, False);
}

KeyPresses::~KeyPresses() {
    if (mDisplay) XCloseDisplay(static_cast<Display*>(mDisplay));
}

int KeyPresses::Count() {
    auto* d = static_cast<Display*>(mDisplay);
    if (!d) return 0;
    XSync(d, False); // every press the server sent by now, read
    XEvent e;
    // Queued presses of other keys are dropped, and the total accumulates over calls.
    while (XCheckTypedEvent(d, KeyPress, &e))
        if (e.xkey.keycode == mKeycode) ++mCount;
    return mCount;
}

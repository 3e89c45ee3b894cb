#pragma once
// A private X server with one top-level window to host an editor in, kept for the program's life.
// Apart from the editor's code, whose names would clash with Xlib's.
#include <sys/types.h>

struct HostScreen {
    bool running = false;
    unsigned long parent = 0; // the window to embed into
    pid_t serverPid = -1;
};
const HostScreen& hostScreen();

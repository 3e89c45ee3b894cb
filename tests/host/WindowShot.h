#pragma once
// A window's picture as the X server on $DISPLAY shows it (its children's included), read by a
// connection of its own: what a person at the screen sees, while the program that draws it runs.
#include <cairo.h>

// w x h pixels from the window's top left, as an RGB24 image the caller destroys; a surface in an
// error state when the window or the display cannot be read.
cairo_surface_t* windowShot(unsigned long window, int w, int h);

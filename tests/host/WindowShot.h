#pragma once
// A window's picture as the X server on $DISPLAY shows it (its children's included), read by a
// connection of its own: what a person at the screen sees, while the program that draws it runs.
// In its own file: Xlib's names clash with the editor's.
#include <cairo.h>

#include <cstdint>

// w x h pixels from (x, y) of the window, as an RGB24 image the caller destroys; a surface in an
// error state when the window (gone, say) or the display cannot be read.
cairo_surface_t* windowShot(unsigned long window, int w, int h, int x = 0, int y = 0);

// The 0xRRGGBB of one pixel of the window; false when it cannot be read.
bool windowPixel(unsigned long window, int x, int y, uint32_t& rgb);

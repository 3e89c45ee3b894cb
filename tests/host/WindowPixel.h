#pragma once
// One pixel of a window as the X server on $DISPLAY shows it: what a test polls to see that the
// program acted. In its own file: Xlib's names clash with the editor's.
#include <cstdint>

// The pixel's 0xRRGGBB; false when the display or the window cannot be read.
bool windowPixel(unsigned long window, int x, int y, uint32_t& rgb);

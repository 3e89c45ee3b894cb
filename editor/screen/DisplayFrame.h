#pragma once
// What one frame of the OS screen draws with: its inner rectangle, its colours and the text style
// that each page changes and leaves to the next.
#include "Display.h"

struct Display::Frame {
    IRECT inner; // the control's rectangle shrunk by 4
    float fade;  // how much of the old image this frame replaces, 0..1
    IColor text; // screen text, faded in with this frame
    IColor plot; // plot fills
    IColor back; // screen background, also inverse text and box icons
    IColor box;  // close and enlarge boxes
    IText style;
};

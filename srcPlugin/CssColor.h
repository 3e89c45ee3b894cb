#pragma once
// Colour texts of CSS Color Module Level 4 (named colours, hexadecimal forms and the functions
// rgb(), rgba(), hsl(), hsla(), hwb(), lab(), lch(), oklab(), oklch()), converted to 8-bit sRGB.
#include <cstddef>

// Channels 0..255, in the order of the framework's colour.
struct Rgba8 {
    int A = 255, R = 0, G = 0, B = 0;
    bool operator==(const Rgba8&) const = default;
};

// Reads text[0, length) as exactly one colour, blanks around it allowed. Out-of-gamut colours are
// clamped per channel. False, with out unchanged, when the text is not a colour.
bool parseCssColor(const char* text, size_t length, Rgba8& out);

/*
 * Converts a null-terminated UTF-16 string to UTF-8, and a null pointer gives an empty string.
 */
#pragma once
// VST 3 strings are UTF-16; the host prints UTF-8.
#include <string>

#include <pluginterfaces/base/ftypes.h>

inline std::string utf8Of(const Steinberg::char16* text) {
    std::string out;
    for (; text && *text; ++text) {
        char32_t c = (char32_t)*text;
        // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x1F600,
        // written as four bytes. An unpaired surrogate is written as three bytes of its own value.
        if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + ((char32_t)*++text - 0xDC00);
        if (c < 0x80) {
            out.push_back((char)c);
        } else if (c < 0x800) {
            out.push_back((char)(0xC0 | (c >> 6)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back((char)(0xE0 | (c >> 12)));
            out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        } else {
            out.push_back((char)(0xF0 | (c >> 18)));
            out.push_back((char)(0x80 | ((c >> 12) & 0x3F)));
            out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

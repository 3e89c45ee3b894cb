#pragma once
// Text helpers with no locale and no file system: matching, splitting, ASCII case and UTF-8.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// mode 0 prefix, 1 suffix, anything else contains; an empty pattern matches every text.
bool matchText(const std::string& text, const std::string& pattern, int mode, bool ignoreCase);
std::vector<std::string> splitByString(const std::string& text, const std::string& delimiter);
// Empty pieces are dropped.
std::vector<std::string> splitByChar(const std::string& text, char ch);
inline char toLowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char toUpperChar(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string toLower(std::string text);
std::string toUpper(std::string text);

// UTF-8 as read by a decoder that never loses its place: text is a run of units, each either one
// well-formed character or one maximal piece of an ill-formed one (a lone or stray byte, a cut
// sequence, an overlong form, a surrogate, a code point above U+10FFFF), which stands for one
// U+FFFD. Names from a disk may hold any bytes; only drawing needs them well formed.
struct Utf8Unit {
    size_t size = 0; // bytes, 1 to 4; 0 at the end of the text
    bool valid = false;
    // One of Unicode's 66 noncharacters (U+FDD0 to U+FDEF, the last two code points of every
    // plane): well formed, yet text drawing refuses the whole text that holds one.
    bool noncharacter = false;
};
Utf8Unit utf8UnitAt(std::string_view text, size_t at);
// Text as drawing takes it: every ill-formed piece and every noncharacter replaced by U+FFFD.
bool isDrawableUtf8(std::string_view text);
std::string toDrawableUtf8(std::string_view text);
// Unit boundaries around a byte offset: the start of the unit before at, the end of the unit
// that starts at at. Offsets inside a unit are taken as the start of that unit.
size_t utf8PrevBoundary(std::string_view text, size_t at);
size_t utf8NextBoundary(std::string_view text, size_t at);
// The longest prefix of at most maxBytes bytes that does not cut a unit.
std::string utf8Prefix(std::string_view text, size_t maxBytes);

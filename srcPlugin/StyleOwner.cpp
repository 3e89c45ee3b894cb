/*
 * Builds a theme from text lines of the form "key: value". Keys starting with color_ become
 * colours through CSS parsing, value_ keys become floats, and var_ keys become text. A later value
 * that names a var_ key is replaced by that key's text. Lookups return the caller's fallback when
 * a key is missing, is not finite, or lies outside the given range. revision counts parses, so
 * kept drawings know when to redraw.
 */
#include "StyleOwner.h"

#include "CssColor.h"
#include "FileUtils.h"
#include "IEditorDelegate.h"

#include <climits>
#include <cmath>
#include <cstring>

IColor StyleOwner::getColorOr(const std::string& key, IColor fallback) const {
    auto it = colors.find(key);
    return it == colors.end() ? fallback : it->second;
}

float StyleOwner::getValue(const std::string& key, float fallback) const {
    auto it = values.find(key);
    // Parsing stores only finite numbers, but the maps are public, so the check is made again
    // here.
    return it == values.end() || !std::isfinite(it->second) ? fallback : it->second;
}

float StyleOwner::getValue(const std::string& key, float fallback, float lo, float hi) const {
    const float v = getValue(key, fallback);
    // The fallback itself is returned without any range check.
    return v >= lo && v <= hi ? v : fallback;
}

void StyleOwner::parseTheme(const char* text, int length, bool clear) {
    // This is raised even when text is null.
    ++revision;
    if (clear) {
        colors.clear();
        values.clear();
    }
    if (text == nullptr) return;
    auto endsLine = [](char c) { return c == '\n' || c == '\r' || c == 0; };
    int pos = 0;
    // A NUL byte inside length ends the parse, like the length does.
    while (pos < length && text[pos] != 0) {
        while (pos < length && (text[pos] == '\n' || text[pos] == '\r' || text[pos] == ' ')) ++pos;
        int n = 0;
        while (pos + n < length && !endsLine(text[pos + n])) ++n;
        if (n == 0) {
            ++pos;
            continue;
        }
        const std::string line(text + pos, static_cast<size_t>(n));
        if (line[0] == '#') {
            pos += n + 1;
            continue;
        }
        // Pieces after the second are ignored.
        const std::vector<std::string> pieces = splitByChar(line, ':');
        if (pieces.size() < 2) {
            pos += n + 1;
            continue;
        }
        const std::string key = trimSpaces(pieces[0]);
        std::string value = trimSpaces(pieces[1]);
        // A variable must be defined on an earlier line. An unknown name stays in as literal text.
        if (value.compare(0, 4, "var_") == 0) {
            auto it = vars.find(value);
            if (it != vars.end()) value = it->second;
        }
        // For example, "color_bg: #000" sets colors["bg"].
        if (key.compare(0, 6, "color_") == 0)
            colors[key.substr(6)] = parseThemeColor(value.c_str());
        else if (key.compare(0, 6, "value_") == 0) {
            const float v = parseThemeFloat(value.c_str(), static_cast<int>(value.size()));
            // A value that is not finite removes any earlier entry of that name, as if it had
            // never been set.
            if (std::isfinite(v))
                values[key.substr(6)] = v;
            else
                values.erase(key.substr(6));
        } else if (key.compare(0, 4, "var_") == 0)
            vars[key] = value;
        // The line's terminator is left for the next pass. That pass skips a newline, or stops the
        // loop at a NUL.
        pos += n;
    }
}

void StyleOwner::parseTheme(const std::string& text, bool clear) {
    // Only the first INT_MAX bytes of a longer text are read.
    parseTheme(text.data(), text.size() > INT_MAX ? INT_MAX : static_cast<int>(text.size()), clear);
}

StyleOwner* styleOwnerOf(IEditorDelegate* delegate) {
    return dynamic_cast<StyleOwner*>(delegate);
}

IColor parseThemeColor(const char* text) {
    Rgba8 c;
    // The arguments are ordered alpha first, so 255 makes the failure colour opaque black.
    if (text == nullptr || !parseCssColor(text, std::strlen(text), c)) return IColor(255, 0, 0, 0);
    return IColor(c.A, c.R, c.G, c.B);
}

// There is no exponent and no "+" sign, and leading tabs are not skipped. For ".66": v stays 0,
// then 6 × 0.1 and 6 × 0.01 give about 0.66. "-" alone gives -0, and "1.5.2" gives 1.5.
float parseThemeFloat(const char* text, int length) {
    if (text == nullptr) return 0.0f;
    int i = 0;
    while (i < length && text[i] == ' ') ++i;
    const bool negative = i < length && text[i] == '-';
    if (negative) ++i;
    float v = 0.0f;
    while (i < length && text[i] >= '0' && text[i] <= '9')
        v = 10.0f * v + static_cast<float>(text[i++] - '0');
    if (i < length && text[i] == '.') {
        float f = 0.1f;
        for (++i; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
            v += static_cast<float>(text[i] - '0') * f;
            f *= 0.1f;
        }
    }
    return negative ? -v : v;
}

std::string trimSpaces(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    // For example, "  a b  " gives "a b".
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

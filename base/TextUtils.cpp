#include "TextUtils.h"
#include <algorithm>

bool matchText(const std::string& text, const std::string& pattern, int mode, bool ignoreCase) {
    if (pattern.empty()) return true;
    if (text.size() < pattern.size()) return false;
    const std::string t = ignoreCase ? toLower(text) : text;
    const std::string p = ignoreCase ? toLower(pattern) : pattern;
    if (mode == 0) return t.compare(0, p.size(), p) == 0;
    if (mode == 1) return t.compare(t.size() - p.size(), p.size(), p) == 0;
    return t.find(p) != std::string::npos;
}

std::vector<std::string> splitByString(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> pieces;
    if (delimiter.empty()) return {text};
    size_t start = 0;
    for (size_t at; (at = text.find(delimiter, start)) != std::string::npos; start = at + delimiter.size())
        pieces.push_back(text.substr(start, at - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

std::vector<std::string> splitByChar(const std::string& text, char ch) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t at = text.find(ch, start);
        if (at == std::string::npos) at = text.size();
        if (at > start) pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    return pieces;
}

std::string toLower(std::string text) {
    for (char& c : text) c = toLowerChar(c);
    return text;
}

std::string toUpper(std::string text) {
    for (char& c : text) c = toUpperChar(c);
    return text;
}

Utf8Unit utf8UnitAt(std::string_view text, size_t at) {
    if (at >= text.size()) return {};
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {1, true};
    // The length a lead byte announces and the range its second byte must lie in: the narrower
    // ranges leave out overlong forms, surrogates and code points above U+10FFFF.
    size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return {1, false}; // a continuation byte, C0, C1 or F5 to FF: never part of a character
    }
    size_t n = 1;
    char32_t code = lead & (0x7F >> length);
    for (; n < length && at + n < text.size(); ++n) {
        const unsigned char c = byte(at + n);
        if (n == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
        code = code << 6 | (c & 0x3F);
    }
    if (n != length) return {n, false};
    return {n, true, (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE};
}

bool isDrawableUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const Utf8Unit u = utf8UnitAt(text, at);
        if (!u.valid || u.noncharacter) return false;
        at += u.size;
    }
    return true;
}

std::string toDrawableUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const Utf8Unit u = utf8UnitAt(text, at);
        if (u.valid && !u.noncharacter)
            out.append(text.substr(at, u.size));
        else
            out += "\xEF\xBF\xBD";
        at += u.size;
    }
    return out;
}

size_t utf8NextBoundary(std::string_view text, size_t at) {
    if (at >= text.size()) return text.size();
    size_t start = utf8PrevBoundary(text, at + 1); // the unit holding at
    return start + utf8UnitAt(text, start).size;
}

size_t utf8PrevBoundary(std::string_view text, size_t at) {
    // Units can only be found reading forwards; a unit is at most 4 bytes, and no unit other than
    // a lone byte starts with a continuation byte, so reading from a byte that is not one is safe.
    at = std::min(at, text.size());
    if (at == 0) return 0;
    size_t from = at - 1;
    while (from > 0 && at - from < 4 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) --from;
    size_t start = from;
    for (size_t i = from; i < at;) {
        start = i;
        i += utf8UnitAt(text, i).size;
    }
    return start;
}

std::string utf8Prefix(std::string_view text, size_t maxBytes) {
    if (maxBytes >= text.size()) return std::string(text);
    return std::string(text.substr(0, utf8PrevBoundary(text, maxBytes + 1)));
}

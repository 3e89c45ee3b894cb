/*
 * Formats and parses numbers with one process-wide "C" locale object, created on first use. Around
 * snprintf, only the calling thread is switched to that locale and then restored, so other threads
 * keep their own.
 */
#include "TextFormat.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {
locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}
} // namespace

int formatNumberC(char* buffer, int size, const char* format, double x) {
    if (buffer == nullptr || size <= 0) return 0;
    locale_t loc = cLocale();
    // If newlocale failed and returned null, the thread's locale is left as it was.
    locale_t previous = loc ? uselocale(loc) : static_cast<locale_t>(0);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::snprintf(buffer, static_cast<size_t>(size), format, x);
#pragma GCC diagnostic pop
    if (loc) uselocale(previous);
    buffer[size - 1] = 0;
    // On a negative return the buffer is emptied, so it never holds partial output.
    if (n < 0) buffer[0] = 0;
    return n;
}

bool parseNumberC(const char* text, float& out) {
    if (text == nullptr) return false;
    locale_t loc = cLocale();
    char* end = nullptr;
    const float x = loc ? strtof_l(text, &end, loc) : std::strtof(text, &end);
    if (end == text || !std::isfinite(x)) return false;
    out = x;
    return true;
}

/*
 * Packs integers as little-endian byte runs and strings as NUL-terminated runs into a buffer of
 * size bytes, and each call reads and moves one shared position. fitsIn guards every access.
 * advance saturates at INT32_MAX, so a position pushed past size keeps failing later checks
 * instead of wrapping back into range.
 */
#include "StateBytes.h"

#include <cstdint>

namespace {
// Position arithmetic saturates instead of overflowing when a reader runs far past the end.
void advance(int* pos, int n) {
    long long next = static_cast<long long>(*pos) + n;
    *pos = next > INT32_MAX ? INT32_MAX : static_cast<int>(next);
}
} // namespace

bool putInt(char* buffer, int* pos, int size, int value, int nBytes) {
    bool fits = buffer != nullptr && nBytes >= 0 && fitsIn(*pos, nBytes, size);
    if (fits) {
        auto bits = static_cast<uint32_t>(value);
        // Lowest byte first: value 0x1234 with nBytes 2 writes 0x34 and then 0x12.
        for (int i = 0; i < nBytes; ++i) buffer[*pos + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
    advance(pos, nBytes);
    return fits;
}

int getInt(const char* data, int* pos, int size, int nBytes, int isSigned) {
    int result = 0;
    if (data != nullptr && nBytes > 0 && nBytes <= 4 && fitsIn(*pos, nBytes, size)) {
        uint32_t bits = 0;
        for (int i = 0; i < nBytes; ++i)
            bits |= static_cast<uint32_t>(static_cast<unsigned char>(data[*pos + i])) << (8 * i);
        // Four bytes fill the whole int, so the cast reinterprets them directly and isSigned makes
        // no difference.
        if (nBytes == 4) {
            result = static_cast<int32_t>(bits);
        } else {
            long long v = bits;
            // Sign extension: a signed 2-byte read of 0xFFFE is at least 0x8000, so 0x10000 is
            // subtracted, giving -2.
            if (isSigned == 1 && v >= (1LL << (8 * nBytes - 1))) v -= (1LL << (8 * nBytes));
            result = static_cast<int>(v);
        }
    }
    advance(pos, nBytes);
    return result;
}

bool putString(char* buffer, int* pos, int size, const char* text, int maxLength) {
    int n = text ? boundedLength(text, maxLength) : 0;
    // Both the text and its terminator at pos + n must fit.
    bool fits = buffer != nullptr && fitsIn(*pos, n, size) && fitsIn(*pos + n, 1, size);
    if (fits) {
        for (int i = 0; i < n; ++i) buffer[*pos + i] = text[i];
        buffer[*pos + n] = 0;
    }
    advance(pos, n);
    advance(pos, 1);
    return fits;
}

std::string getString(const char* data, int* pos, int size) {
    if (data == nullptr || *pos < 0 || *pos >= size) return {};
    // The length is capped at the bytes left, so an unterminated tail is read up to size and pos
    // ends one past it.
    int n = boundedLength(data + *pos, size - *pos);
    std::string text(data + *pos, static_cast<size_t>(n));
    advance(pos, n);
    advance(pos, 1);
    return text;
}

bool matchString(const char* data, int pos, int size, const char* expected, int expectedMax) {
    if (data == nullptr || expected == nullptr || pos < 0 || pos > size) return false;
    int n = boundedLength(data + pos, size - pos);
    int m = boundedLength(expected, expectedMax);
    if (n != m) return false;
    for (int i = 0; i < n; ++i)
        if (data[pos + i] != expected[i]) return false;
    return true;
}

int boundedLength(const char* text, int limit) {
    if (text == nullptr || limit <= 0) return 0;
    int n = 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
}

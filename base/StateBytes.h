#pragma once
// Bounded byte writers and readers shared by every state format. A put writes only when the
// value fits; a get yields 0 or "" when the data runs out; both advance the position regardless,
// so a run with a null buffer measures the size and a short buffer is never overrun.
#include <string>

bool putInt(char* buffer, int* pos, int size, int value, int nBytes);
int getInt(const char* data, int* pos, int size, int nBytes, int isSigned);
bool putString(char* buffer, int* pos, int size, const char* text, int maxLength);
std::string getString(const char* data, int* pos, int size);
bool matchString(const char* data, int pos, int size, const char* expected, int expectedMax);
int boundedLength(const char* text, int limit);

inline float clampf(float x, float lo, float hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}
inline int clampi(int x, int lo, int hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}

// True when [pos, pos + n) lies inside [0, size); immune to int overflow.
inline bool fitsIn(int pos, int n, int size) {
    return pos >= 0 && n >= 0 && size >= 0 && pos <= size && n <= size - pos;
}

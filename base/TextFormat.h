#pragma once
// printf-style formatting that always uses the "C" locale: a host may set LC_NUMERIC to a
// locale with a decimal comma, and our texts and files must not change with it.

// Formats one floating-point argument with a printf format; at most size bytes, always terminated
// when size > 0. Returns what snprintf returns.
int formatNumberC(char* buffer, int size, const char* format, double x);

// Reads the longest leading number of text the way strtof does, in the "C" locale (white space
// skipped, anything after the number ignored). False, leaving out unchanged, when text does not
// begin with a number or the number is not a finite float (nan, inf, beyond the float range).
bool parseNumberC(const char* text, float& out);

#pragma once
// printf-style formatting that always uses the "C" locale: a host may set LC_NUMERIC to a
// locale with a decimal comma, and our texts and files must not change with it.

// Formats one floating-point argument with a printf format; at most size bytes, always terminated
// when size > 0. Returns what snprintf returns.
int formatNumberC(char* buffer, int size, const char* format, double x);

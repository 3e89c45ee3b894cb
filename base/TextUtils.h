#pragma once
// Text helpers with no locale and no file system: matching, splitting and ASCII case.
#include <string>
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

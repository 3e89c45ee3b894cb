#include "TextUtils.h"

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

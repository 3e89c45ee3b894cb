#include "HelpStrings.h"

#include "Resources.h"

// Defined before the parse below: both initialise in this order when the library loads.
std::map<std::string, std::string> helpStrings;

int parseHelpText(std::string_view text, std::map<std::string, std::string>& table) {
    int pieces = 0;
    size_t pos = 0;
    while (true) {
        const size_t end = text.find('\n', pos);
        const std::string_view line = text.substr(pos, end == std::string_view::npos ? text.npos : end - pos);
        ++pieces;
        const size_t bar = line.find('|');
        if (bar != std::string_view::npos) {
            const std::string_view rest = line.substr(bar + 1);
            table[std::string(line.substr(0, bar))] = std::string(rest.substr(0, rest.find('|')));
        }
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return pieces;
}

int parseHelpStrings() {
    const ResourceEntry* entry = findResource("helpStrings.txt");
    return entry ? parseHelpText(resourceText(*entry), helpStrings) : 0;
}

namespace {
[[maybe_unused]] const int helpLinesAtLoad = parseHelpStrings();
}

std::string helpTextFor(const std::string& key) {
    if (key.empty()) return {};
    const auto found = helpStrings.find(key);
    return found != helpStrings.end() ? found->second : key + ": (empty)";
}

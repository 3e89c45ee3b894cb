/*
 * Parses the embedded help text into the global table while the library loads and answers lookups
 * from that table. The table is defined above the constant that triggers the parse, so it is built
 * before the parse writes into it.
 */
#include "HelpStrings.h"

#include "Resources.h"
#include "TextUtils.h"

// Defined before the parse below: both initialise in this order when the library loads.
std::map<std::string, std::string> helpStrings;

int parseHelpText(std::string_view text, std::map<std::string, std::string>& table) {
    const std::vector<std::string> lines = splitByString(std::string(text), "\n");
    for (const std::string& line : lines) {
        const std::vector<std::string> parts = splitByString(line, "|");
        if (parts.size() >= 2) table[parts[0]] = parts[1];
    }
    // Counts every piece the split gave, whether it was kept or skipped.
    return static_cast<int>(lines.size());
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

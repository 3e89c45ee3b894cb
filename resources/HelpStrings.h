#pragma once
// Hover help: control names to one-sentence descriptions, parsed from the embedded help text when
// the library loads and only read afterwards.
#include <map>
#include <string>
#include <string_view>

extern std::map<std::string, std::string> helpStrings;

// Reads "key|text" lines separated by line feeds into table; a later line wins over an earlier one
// with the same key and lines without a bar are skipped. Returns the number of pieces read.
int parseHelpText(std::string_view text, std::map<std::string, std::string>& table);

// Fills helpStrings from the embedded "helpStrings.txt".
int parseHelpStrings();

// What the hover help shows for key: nothing for an empty key, the key and ": (empty)" when the
// table has no entry.
std::string helpTextFor(const std::string& key);

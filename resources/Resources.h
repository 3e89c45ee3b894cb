#pragma once
// Files the editor needs, built into the module so it works without any installed data.
#include <cstdint>
#include <string_view>

struct ResourceEntry {
    int32_t size;
    const char* name;          // file name; also the id under which the graphics layer caches an SVG
    const unsigned char* data; // text files carry no terminating NUL within size
};

// In build order: the five fonts, helpStrings.txt, quillo_logo.svg, settings.svg, theme_default.txt.
extern const ResourceEntry resourceEntries[];
extern const int resourceCount;

// The record whose name matches exactly, or null.
const ResourceEntry* findResource(std::string_view name);

inline std::string_view resourceText(const ResourceEntry& entry) {
    return {reinterpret_cast<const char*>(entry.data), static_cast<size_t>(entry.size)};
}

#pragma once
// Reads a bundle's module directly, as a DAW's plug-in scanner does: entry points, factory and
// class information.
#include <cstdio>
#include <string>

// The module inside a bundle: <bundle>/Contents/x86_64-linux/<bundle name without .vst3>.so
std::string moduleFileOf(const std::string& bundle);

// Prints "factory" and "class" lines; false with a message when the module cannot be used.
bool printModuleInfo(const std::string& bundle, std::FILE* out, std::string& error);

#pragma once
// A preset library of the size FM players keep: random patches saved below the presets folder,
// named in the order the map lists them.
#include "DataFolders.h"
#include "PluginFM.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// count random patches (seeds firstSeed, firstSeed + 1, ...) as folder + "P00000.quillo" and on;
// folder is empty or ends in "/". The bytes are the plug-in's saved state, as saving a preset
// writes them, without waiting on the disk for each of thousands of files. The plug-in's engine
// holds the last patch afterwards. False when a file could not be written.
inline bool saveRandomPresets(PluginFM& plug, const std::string& folder, int count, int firstSeed) {
    std::filesystem::create_directories(presetsDir() + folder);
    for (int i = 0; i < count; ++i) {
        plug.engine.randomizeParams(firstSeed + i, true);
        char name[32];
        std::snprintf(name, sizeof name, "P%05d.quillo", i);
        iplug::IByteChunk chunk;
        if (!plug.SerializeState(chunk)) return false;
        std::ofstream file(presetsDir() + folder + name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(chunk.GetData()), chunk.Size());
        if (!file.good()) return false;
    }
    return true;
}

#pragma once
// A preset map being built across the editor's frames: the folder listed, its preset files read a
// few at a time, then the layout, the geometry (triangulation, index, terrain grid) in steps.
// Nothing of it reaches the map or the morph tables until it is whole, so dropping it half way
// leaves the map as it was.
#include "FileUtils.h"
#include "MapLayout.h"
#include "NodeCanvas.h"
#include "PatchMapEntry.h"
#include "SynthEngine.h"

#include <memory>
#include <string>
#include <vector>

struct MapBuild {
    std::string folder;
    std::unique_ptr<FileListing> listing; // until the folder is listed
    std::vector<std::string> files;
    size_t nextFile = 0;
    std::unique_ptr<SynthEngine> scratch; // used only for reading; never rendered
    std::vector<float> current;           // the sound when the map was asked for
    std::vector<PatchMapEntry> entries;
    std::vector<std::vector<float>> vectors;
    std::vector<std::string> names;
    int match = -1;
    bool spansCalls = false; // not whole within the call that asked for it
    std::unique_ptr<MapLayoutRun> layout;
    std::unique_ptr<MapGeometryRun> geometryRun; // reads entries
    std::unique_ptr<MapGeometry> geometry;
};

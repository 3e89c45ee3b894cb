#pragma once
// The preset map fed the way the editor feeds it: real preset files written by the plug-in object
// from random patches, read back into a scratch engine in byte order, with the map's own entries
// and the loader's vectors kept index by index.
#include "../editor/EditorTestSupport.h"
#include "DataFolderScope.h"
#include "FileUtils.h"
#include "IGraphicsOffscreen.h"
#include "IPlugModule.h"
#include "NodeCanvas.h"
#include "PluginFM.h"
#include "Resources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct LoadedFolder {
    std::vector<PatchMapEntry> entries;
    std::vector<std::vector<float>> vectors; // the loader's copy, aligned with entries
    int match = -1;
};

// Every file of folder that opens becomes an entry; one that does not is left out, so entries and
// vectors stay aligned. The last preset within 0.001 of the current sound is the match, else an
// "init" entry with the current sound is appended.
inline LoadedFolder loadFolder(PluginFM& plugin, const std::string& folder) {
    LoadedFolder out;
    ScanOptions options;
    options.matchMode = 1;
    options.pattern = ".quillo";
    options.typeMask = 1;
    const std::vector<float> current = normalisedValues(plugin.engine);
    SynthEngine scratch;
    for (const std::string& file : listFiles(folder, options)) {
        if (!plugin.openPreset(folder + file, &scratch, false)) continue;
        const std::vector<float> values = normalisedValues(scratch);
        float largest = 0.f;
        for (int i = 0; i < kParamCount; ++i) largest = std::max(largest, std::fabs(values[i] - current[i]));
        if (largest < 0.001f) out.match = static_cast<int>(out.entries.size());
        out.entries.push_back({removeExtension(fileNameOf(file)), values});
        out.vectors.push_back(values);
    }
    if (out.match < 0) {
        out.match = static_cast<int>(out.entries.size());
        out.entries.push_back({"init", current});
    }
    return out;
}

// A real plug-in object with the default theme over a temporary data folder.
class MapFixture : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = static_cast<PluginFM*>(iplug::GetModuleInfo().create(nullptr));
        ASSERT_NE(plugin, nullptr);
        useDefaultTheme(*plugin);
        plugin->onSampleRate(48000.f);
        folder = data.folder / "presets/";
    }
    void TearDown() override {
        g.reset();
        plugin->release();
    }

    // count random patches as preset files "Patch 000.quillo" and up; the current sound is left as
    // it was.
    void writeRandomPresets(int count, int firstSeed = 1) {
        const std::vector<float> keep = normalisedValues(plugin->engine);
        for (int i = 0; i < count; ++i) {
            plugin->engine.randomizeParams(firstSeed + i, true);
            char name[32];
            std::snprintf(name, sizeof name, "Patch %03d.quillo", i);
            ASSERT_TRUE(plugin->savePreset(folder + name, false));
        }
        for (int i = 0; i < kParamCount; ++i) plugin->engine.param(i)->setNormalized(keep[i]);
    }

    // An editor-sized offscreen context with the embedded fonts and the map attached over it.
    NodeCanvas* openMap(float scale = 1.f, IRECT bounds = IRECT(0, 0, 908, 480)) {
        g = std::make_unique<IGraphicsOffscreen>(*plugin, 908, 480, scale);
        loadEmbeddedFonts(*g);
        g->SetTime(10.0);
        map = new NodeCanvas(bounds);
        map->labelFont = "DisplayFont";
        g->AttachControl(map);
        g->SetDisplayTickFunc([this] { map->tick(); });
        return map;
    }

    // The loader's steps: data, scale, style, then the current preset with recentring.
    LoadedFolder loadIntoMap() {
        LoadedFolder loaded = loadFolder(*plugin, folder);
        map->setPresetData(loaded.entries);
        map->mapScale = std::max(908.f, 400.f + 120.f * std::sqrt(static_cast<float>(loaded.entries.size())));
        map->setStyleId("patchMap");
        map->selectPreset(loaded.match, true);
        return loaded;
    }

    DataFolderScope data;
    PluginFM* plugin = nullptr;
    std::string folder;
    std::unique_ptr<IGraphicsOffscreen> g;
    NodeCanvas* map = nullptr;
};

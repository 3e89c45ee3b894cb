// The editor root's two loaders: the theme file and the preset map's list of presets.
#include "GuiBase.h"

#include "DataFolders.h"
#include "FileUtils.h"
#include "NodeCanvas.h"
#include "PatchMapEntry.h"
#include "PluginFM.h"
#include "Resources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

std::string GuiBase::readThemeText(const std::string& fileName) {
    // Only a plain name inside the theme folder is read; anything else counts as unreadable.
    return isPlainFileName(fileName) ? readTextFile(themeDir() + fileName) : std::string();
}

void GuiBase::loadThemeFile(std::string fileName) {
    const std::string path = themeDir() + fileName;
    const std::string text = readThemeText(fileName);
    if (!text.empty()) {
        plugin->parseTheme(text, true);
        plugin->setSetting("ui_theme", fileName);
    } else {
        std::fprintf(stderr, "Quillo ERROR: failed to load theme data from path=%s, using defaults\n",
                     path.c_str());
        if (const ResourceEntry* theme = findResource("theme_default.txt"))
            plugin->parseTheme(reinterpret_cast<const char*>(theme->data), theme->size, true);
    }
    // Every look changes, the kept ones too.
    if (IGraphics* graphics = GetUI()) graphics->SetAllControlsDirty();
    plugin->notifyPresetChanged(false);
}

void GuiBase::loadPatchMap(std::string folder) {
    ScanOptions options;
    options.matchMode = 1;
    options.pattern = ".quillo";
    options.typeMask = 1;
    options.depth = 999;
    const std::string presets = presetsDir();
    const std::vector<std::string> files = listFiles(presets + folder, options);

    // Used only for reading; never rendered.
    auto scratch = std::make_unique<SynthEngine>();
    const int count = scratch->numParams();
    std::vector<float> current(static_cast<size_t>(count));
    for (int j = 0; j < count; ++j)
        current[static_cast<size_t>(j)] = plugin->engine.param(j)->getNormalized();

    std::vector<PatchMapEntry> entries;
    patchMapVectors.clear();
    patchMapNames.clear();
    int match = -1;
    for (const std::string& file : files) {
        const std::string rel = folder + file;
        // A file that does not open is left out: nodes, vectors and names stay aligned.
        if (!plugin->openPreset(presets + rel, scratch.get(), true)) continue;
        PatchMapEntry entry;
        entry.name = removeExtension(fileNameOf(rel));
        entry.values.resize(static_cast<size_t>(count));
        float distance = 0.f;
        for (int j = 0; j < count; ++j) {
            const float v = scratch->param(j)->getNormalized();
            entry.values[static_cast<size_t>(j)] = v;
            distance = std::max(distance, std::fabs(v - current[static_cast<size_t>(j)]));
        }
        if (distance < 0.001f) match = int(entries.size());
        patchMapVectors.push_back(entry.values);
        patchMapNames.push_back(rel);
        entries.push_back(std::move(entry));
    }
    if (match < 0) {
        match = int(entries.size());
        entries.push_back({"init", current});
        patchMapVectors.push_back(current);
    }
    if (nodeCanvas == nullptr) return;
    // The scale first: selecting the current preset then lands the cursor on its node.
    nodeCanvas->mapScale = std::max(908.f, 400.f + 120.f * std::sqrt(float(entries.size())));
    nodeCanvas->setStyleId("patchMap");
    nodeCanvas->setPresetData(entries);
    nodeCanvas->selectPreset(match, true);
}

// The editor root's two loaders: the theme file and the preset map's list of presets.
#include "GuiBase.h"

#include "DataFolders.h"
#include "Display.h"
#include "FileUtils.h"
#include "MapBuild.h"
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
    return isPlainFileName(fileName) ? readTextFile(themeDir() + fileName, kMaxThemeFileBytes)
                                     : std::string();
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

namespace {

// Time the editor's thread gives the map build in one call: the host's UI stays responsive, at a
// lower frame rate, while a large library is laid out.
constexpr double kMapBuildSlice = 0.04;

} // namespace

void GuiBase::loadPatchMap(std::string folder) {
    ScanOptions options;
    options.matchMode = 1;
    options.pattern = ".quillo";
    options.typeMask = 1;
    options.depth = 999;
    // A build still running is for another request: it is dropped.
    mapBuild = std::make_unique<MapBuild>();
    MapBuild& b = *mapBuild;
    b.folder = std::move(folder);
    b.files = listFiles(presetsDir() + b.folder, options);
    b.scratch = std::make_unique<SynthEngine>();
    const int count = b.scratch->numParams();
    b.current.resize(static_cast<size_t>(count));
    for (int j = 0; j < count; ++j)
        b.current[static_cast<size_t>(j)] = plugin->engine.param(j)->getNormalized();
    continueMapBuild();
    if (display != nullptr) display->mapBuilding = mapBuild != nullptr;
}

void GuiBase::tickMapBuild() {
    if (!mapBuild) return;
    // Leaving the map page drops the build; the map stays as it was.
    if (display != nullptr && display->mode != Display::patchMap)
        mapBuild.reset();
    else
        continueMapBuild();
    if (display != nullptr) display->mapBuilding = mapBuild != nullptr;
}

void GuiBase::continueMapBuild() {
    // Pieces while the call's time lasts: a small folder's map is whole within the call that asked
    // for it; a large one's triangulation and hand-over (with the terrain's grid) get a call each.
    const double deadline = nowSeconds() + kMapBuildSlice;
    while (mapBuild && advanceMapBuild(deadline) && nowSeconds() < deadline) {
    }
}

bool GuiBase::advanceMapBuild(double deadline) {
    MapBuild& b = *mapBuild;
    if (b.geometry) {
        patchMapVectors = std::move(b.vectors);
        patchMapNames = std::move(b.names);
        if (nodeCanvas != nullptr) {
            // The scale first: selecting the current preset then lands the cursor on its node.
            nodeCanvas->mapScale = std::max(908.f, 400.f + 120.f * std::sqrt(float(b.entries.size())));
            nodeCanvas->setStyleId("patchMap");
            nodeCanvas->setPresetData(b.entries, std::move(*b.geometry));
            nodeCanvas->selectPreset(b.match, true);
        }
        mapBuild.reset();
        return false;
    }
    if (b.layout && b.layout->done()) {
        b.geometry = std::make_unique<MapGeometry>(
            NodeCanvas::geometryOf(static_cast<int>(b.entries.size()), b.layout->result()));
        b.layout.reset();
    } else if (b.layout) {
        b.layout->step(deadline);
    } else if (b.nextFile < b.files.size()) {
        readMapFiles(b, deadline);
    } else {
        if (b.match < 0) {
            b.match = int(b.entries.size());
            b.entries.push_back({"init", b.current});
            b.vectors.push_back(b.current);
        }
        b.scratch.reset();
        // The descent's budget runs on the editor's clock, like the map's animation.
        b.layout = std::make_unique<MapLayoutRun>(NodeCanvas::featuresOf(b.entries), 500, 0.25f, [this] {
            const IGraphics* ui = GetUI();
            return ui != nullptr ? ui->Platform().Now() : nowSeconds();
        });
    }
    return true;
}

void GuiBase::readMapFiles(MapBuild& b, double deadline) {
    const std::string presets = presetsDir();
    const int count = b.scratch->numParams();
    while (b.nextFile < b.files.size()) {
        const std::string rel = b.folder + b.files[b.nextFile++];
        // A file that does not open is left out: nodes, vectors and names stay aligned.
        if (plugin->openPreset(presets + rel, b.scratch.get(), true)) {
            PatchMapEntry entry;
            entry.name = removeExtension(fileNameOf(rel));
            entry.values.resize(static_cast<size_t>(count));
            float distance = 0.f;
            for (int j = 0; j < count; ++j) {
                const float v = b.scratch->param(j)->getNormalized();
                entry.values[static_cast<size_t>(j)] = v;
                distance = std::max(distance, std::fabs(v - b.current[static_cast<size_t>(j)]));
            }
            if (distance < 0.001f) b.match = int(b.entries.size());
            b.vectors.push_back(entry.values);
            b.names.push_back(rel);
            b.entries.push_back(std::move(entry));
        }
        if (nowSeconds() >= deadline) return;
    }
}

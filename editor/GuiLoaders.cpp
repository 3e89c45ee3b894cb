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
#include "Widget.h"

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

// Time on the editor's clock that one call gives the map build: the host's UI stays responsive, at
// a lower frame rate, while a large library is laid out.
constexpr double kMapBuildSlice = 0.02;
// Work units of the build's pieces: reading a preset file, setting up the layout or the geometry
// (per preset), handing the map over (per preset: its name, the morph table, the old map's
// release), and making the terrain's picture.
constexpr int64_t kReadUnits = 25;
constexpr int64_t kPresetsPerSetUpUnit = 20;
constexpr int64_t kPresetsPerHandOverUnit = 4;
constexpr int64_t kTerrainImageUnits = 2000;
// The map's style in the theme.
constexpr const char* kMapStyle = "patchMap";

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
    b.listing = std::make_unique<FileListing>(presetsDir() + b.folder, options);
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
    // Pieces while the call's budget lasts: a small folder's map is whole within the call that
    // asked for it; a large one's is built on in the calls that follow, a piece that cannot be
    // divided (a set-up) waits for a call of its own when it would overrun it, and the hand-over
    // (after the terrain's painting) gets a call of its own.
    WorkBudget budget(mapBuildUnits, editorNow(GetUI()) + kMapBuildSlice,
                      [this] { return editorNow(GetUI()); });
    while (mapBuild && !budget.spent() && advanceMapBuild(budget)) {
    }
    mapBuildUnitsUsed = budget.used();
    if (mapBuild) mapBuild->spansCalls = true;
}

bool GuiBase::advanceMapBuild(WorkBudget& budget) {
    MapBuild& b = *mapBuild;
    const int64_t presets = static_cast<int64_t>(b.entries.size());
    if (b.geometry) {
        // A first map's terrain picture is made in a call of its own, before the hand-over.
        IGraphics* ui = GetUI();
        if (b.geometry->terrain && nodeCanvas != nullptr && ui != nullptr &&
            !nodeCanvas->hasTerrainImage(*ui)) {
            if (budget.used() > 0) return false;
            budget.spend(kTerrainImageUnits);
            nodeCanvas->makeTerrainImage(*ui, b.geometry->terrain->pixels);
            return false;
        }
        // A large map's hand-over starts a call of its own: that frame also first shows the map.
        if (b.spansCalls && budget.used() > 0) return false;
        if (!budget.take(1 + presets / kPresetsPerHandOverUnit)) return false;
        patchMapVectors = std::move(b.vectors);
        patchMapNames = std::move(b.names);
        if (nodeCanvas != nullptr) {
            // The scale first: selecting the current preset then lands the cursor on its node.
            nodeCanvas->mapScale = std::max(908.f, 400.f + 120.f * std::sqrt(float(b.entries.size())));
            nodeCanvas->setStyleId(kMapStyle);
            nodeCanvas->setPresetData(b.entries, std::move(*b.geometry));
            nodeCanvas->selectPreset(b.match, true);
        }
        mapBuild.reset();
        return false;
    }
    if (b.geometryRun) {
        if (b.geometryRun->step(budget)) {
            b.geometry = std::make_unique<MapGeometry>(b.geometryRun->take());
            b.geometryRun.reset();
        }
    } else if (b.layout && b.layout->done()) {
        if (!budget.take(1 + presets / kPresetsPerSetUpUnit)) return false;
        b.vectors = b.layout->takeFeatures();
        b.geometryRun = std::make_unique<MapGeometryRun>(b.entries, b.layout->result());
        // A large map's terrain is painted in the build's steps too, so the frame that first shows
        // the map only puts it on the screen.
        if (b.spansCalls && GetUI() != nullptr)
            b.geometryRun->paintTerrain(NodeCanvas::terrainStyleOf(*GetUI(), kMapStyle));
        b.layout.reset();
    } else if (b.layout) {
        b.layout->step(budget);
    } else if (b.listing) {
        if (b.listing->step(budget)) {
            b.files = std::move(b.listing->files());
            b.listing.reset();
            // Room for every preset and the init node at once: the lists never move while read (a
            // move would copy them whole and touch as much new memory in one call).
            b.entries.reserve(b.files.size() + 1);
            b.vectors.reserve(b.files.size() + 1);
            b.names.reserve(b.files.size());
        }
    } else if (b.nextFile < b.files.size()) {
        readMapFiles(b, budget);
    } else {
        if (!budget.take(1 + presets / kPresetsPerSetUpUnit)) return false;
        if (b.match < 0) {
            b.match = int(b.entries.size());
            b.entries.push_back({"init", b.current});
            b.vectors.push_back(b.current);
        }
        b.scratch.reset();
        // The features are the read vectors (every one as long as the engine's parameter list), lent
        // to the layout and taken back once it is done. The descent's budget runs on the editor's
        // clock, like the map's animation.
        b.layout = std::make_unique<MapLayoutRun>(std::move(b.vectors), 500, 0.25f,
                                                  [this] { return editorNow(GetUI()); });
    }
    return true;
}

void GuiBase::readMapFiles(MapBuild& b, WorkBudget& budget) {
    const std::string presets = presetsDir();
    const int count = b.scratch->numParams();
    while (b.nextFile < b.files.size() && !budget.spent()) {
        const std::string rel = b.folder + b.files[b.nextFile++];
        budget.spend(kReadUnits);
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
    }
}

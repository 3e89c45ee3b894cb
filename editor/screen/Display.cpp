// The OS screen's menu tree, modes, keys, mouse and per-frame tick.
#include "Display.h"

#include "IGraphicsPlatform.h"
#include "NodeCanvas.h"

#include <cmath>

namespace {

// Whether ancestor lies strictly above entry.
bool isBelow(const DirEntry* entry, const DirEntry* ancestor) {
    for (const DirEntry* e = entry ? entry->parent : nullptr; e != nullptr; e = e->parent)
        if (e == ancestor) return true;
    return false;
}

} // namespace

Display::Display(const IRECT& bounds, PluginFM* plugin, const char* fontId, const char* presetsFolder,
                 const char* extension)
    : Widget(bounds), plugin(plugin), fontId(fontId), presetsFolder(presetsFolder ? presetsFolder : ""),
      extension(extension ? extension : "") {
    styleId = "screen";
    SetBackdrop(EBackdrop::Part);
    root.set("", DirEntry::Folder);
    // Room for every child up front: appending never moves them, so the three pointers stay valid.
    root.children.reserve(10);
    root.addChild(DirEntry("Presets", DirEntry::Folder));
    root.addChild(DirEntry("Patch Map", kPatchMapKind));
    root.addChild(DirEntry("Random", DirEntry::Folder));
    presetsNode = &root.children[0];
    patchMapNode = &root.children[1];
    randomNode = &root.children[2];
    cursor = presetsNode;
    reloadPresets();
    regenerateRandom(1);
}

double Display::clockNow() const {
    return GetUI() != nullptr ? GetUI()->Platform().Now() : nowSeconds();
}

void Display::reloadPresets() {
    // The rescan replaces every entry below "Presets": a cursor among them is found again by its
    // path, or falls back to "Presets" when its entry has gone.
    const bool cursorInTree = isBelow(cursor, presetsNode);
    const std::string cursorPath = cursorInTree ? cursor->path(presetsNode) : std::string();

    ScanOptions options;
    options.matchMode = 1;
    options.typeMask = 1;
    options.pattern = extension;
    scanDirectoryTree(presetsFolder, *presetsNode, options);
    presetList = listFiles(presetsFolder, options);
    for (std::string& p : presetList) stripExtensionInPlace(p);

    if (cursorInTree) {
        DirEntry* found = presetsNode->findByPath(cursorPath);
        cursor = found != nullptr ? found : presetsNode;
    }
}

void Display::showPreset(std::string relPath, bool reload, bool toPresetsNode) {
    refusedFiles.erase(relPath);
    if (reload) reloadPresets();
    if (toPresetsNode) {
        cursor = presetsNode;
    } else if (!relPath.empty()) {
        // A preset from outside the folder (a restored state, a file from elsewhere) has no entry:
        // the menu shows nothing and the arrows wait until a preset of the folder places it again.
        cursor = presetsNode->findByPath(relPath);
    }
}

void Display::refuseSelection(const std::string& selection, const std::string& loadedPreset) {
    refusedFiles.insert(selection);
    reloadPresets();
    if (DirEntry* loaded = loadedPreset.empty() ? nullptr : presetsNode->findByPath(loadedPreset))
        cursor = loaded;
    else if (cursor != nullptr && cursor->kind == DirEntry::File && cursor->path(presetsNode) == selection)
        cursor = cursor->parent;
    if (mode != search) return;
    selectedHit = -1;
    for (size_t i = 0; i < hits.size(); ++i)
        if (hits[i] + extension == loadedPreset) selectedHit = int32_t(i);
}

bool Display::isRefused(const DirEntry* entry) const {
    return !refusedFiles.empty() && entry->kind == DirEntry::File && isBelow(entry, presetsNode) &&
           refusedFiles.count(entry->path(presetsNode)) > 0;
}

DirEntry* Display::stepOver(DirEntry* from, int v) const {
    DirEntry* s = from->siblingOf(v, true);
    const size_t n = from->parent != nullptr ? from->parent->children.size() : 0;
    for (size_t i = 0; s != nullptr && s != from && isRefused(s) && i < n; ++i) s = s->siblingOf(v, true);
    return s;
}

const char* Display::buttonLabel(int i) {
    static const char* const labels[3] = {"search", "save", "map"};
    return i >= 0 && i < 3 ? labels[i] : "";
}

void Display::hitBottomButtons(float x, float y) {
    actionCode = openPresetMenu;
    for (int i = 0; i < 3; ++i) {
        if (buttonRects[i].Contains(x, y)) {
            actionCode = i;
            SetDirty(false);
            break;
        }
    }
}

bool Display::onKey(const IKeyPress& key, bool isUp) {
    const int k = key.VK;
    const int v = (k == kVK_DOWN) - (k == kVK_UP);
    const int h = (k == kVK_RIGHT || k == kVK_RETURN) - (k == kVK_LEFT);
    if (mode == patchMap && (v != 0 || h != 0) && k != kVK_RETURN) {
        if (h != 0) panVelocity.x = isUp ? 0.f : float(h);
        if (v != 0) panVelocity.y = isUp ? 0.f : float(v);
        return true;
    }
    if (isUp) return false;
    // A held Escape or Return leaves or opens a page once, with its press; its repeats do nothing.
    if (k == kVK_ESCAPE) {
        if (key.repeat) return true;
        mode = browse;
        dropPanOutsideMap();
        return true;
    }
    if (mode == patchMap && k == kVK_RETURN) {
        if (mapBuilding || key.repeat) return true;
        actionCode = showMapFullSize;
        fireAction();
        return true;
    }
    switch (mode) {
    case browse:
        return menuStep(v, h);
    case search:
        return searchKey(k, key.repeat);
    default:
        return false;
    }
}

bool Display::menuStep(int v, int h) {
    DirEntry* r = cursor;
    if (v != 0 && cursor != nullptr) {
        if (DirEntry* s = stepOver(cursor, v)) r = s;
    }
    if (h == -1 && cursor != nullptr && cursor->parent != nullptr && cursor->parent != &root)
        r = cursor->parent;
    if (h == 1 && cursor != nullptr) {
        if (cursor == patchMapNode) {
            patchMapNode->children.clear();
            std::vector<DirEntry> entries{DirEntry("All", kPatchMapKind)};
            for (const DirEntry& child : presetsNode->children)
                if (child.childCount() > 0) entries.emplace_back(child.name, kPatchMapKind);
            for (DirEntry& e : entries) patchMapNode->addChild(std::move(e));
            cursor = &patchMapNode->children.front();
            return true;
        }
        if (cursor->parent == patchMapNode) {
            mapFolder = cursor->name == "All" && cursor == &patchMapNode->children.front()
                            ? std::string()
                            : cursor->name + "/";
            actionCode = loadPatchMapFolder;
            fireAction();
            mode = patchMap;
            return true;
        }
        if (!cursor->children.empty() || cursor == randomNode) {
            if (cursor == randomNode) regenerateRandom(25);
            if (!cursor->children.empty()) {
                DirEntry* first = &cursor->children.front();
                if (isRefused(first)) first = stepOver(first, 1);
                if (!isRefused(first)) r = first;
            }
        }
    }
    if (r != nullptr && r != cursor) {
        if (r->kind == DirEntry::File) {
            pendingSelection = r->path(presetsNode);
            pendingIsRandom = false;
        } else if (r->parent == randomNode) {
            pendingSelection = r->name;
            pendingIsRandom = true;
        }
    }
    cursor = r;
    return false;
}

void Display::OnMouseDown(float x, float y, const IMouseMod& mod) {
    if (backBox.Contains(x, y)) {
        mode = browse;
        dropPanOutsideMap();
        return;
    }
    if (enlargeBox.Contains(x, y)) {
        actionCode = showMapFullSize;
        fireAction();
        return;
    }
    if (mode == patchMap) {
        mapPressed = true;
        if (nodeCanvas != nullptr && !mapBuilding) nodeCanvas->OnMouseDown(x, y, mod);
        return;
    }
    // The search page has no buttons and no menu behind it.
    if (mode == search) return;
    if (buttonsShown && GetMouseIsOver())
        hitBottomButtons(x, y);
    else
        actionCode = openPresetMenu;
    if (actionCode == enteredSearch) mode = search;
    if (actionCode == loadPatchMap) mode = patchMap;
    fireAction();
}

void Display::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) {
    if (mode == patchMap && nodeCanvas != nullptr && !mapBuilding) nodeCanvas->OnMouseDrag(x, y, dX, dY, mod);
}

void Display::OnMouseUp(float x, float y, const IMouseMod& mod) {
    if (mode == patchMap) {
        mapPressed = false;
        if (nodeCanvas != nullptr && !mapBuilding) nodeCanvas->OnMouseUp(x, y, mod);
        return;
    }
    actionCode = openPresetMenu;
}

void Display::OnMouseOver(float x, float y, const IMouseMod& mod) {
    IControl::OnMouseOver(x, y, mod);
    hitBottomButtons(x, y);
}

void Display::dropPanOutsideMap() {
    // An arrow released after the screen left map mode never reaches the pan: a pan left standing
    // would move the map, and the sound, by itself once the map page is back.
    if (mode != patchMap) panVelocity = IVec2();
}

void Display::tick() {
    // The editor tick changes the mode too (a press on a control while the map shows).
    dropPanOutsideMap();
    // Typed letters belong to an open search wherever the pointer goes; closed, the host's again.
    if (IGraphics* ui = GetUI()) ui->RequestKeyboardFocus(mode == search);
    if (mode == patchMap && nodeCanvas != nullptr && !mapBuilding) {
        if (std::fabs(panVelocity.x) + std::fabs(panVelocity.y) > 0.001f)
            nodeCanvas->moveCursorBy(panVelocity);
        nodeCanvas->tick();
    }
    // The fading image needs every frame; the frame around it stands still.
    SetDirtyArea(GetRECT().GetPadded(-4.f));
}

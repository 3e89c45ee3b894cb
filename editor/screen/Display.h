#pragma once
// The OS screen: a small display that browses the preset folder as a menu tree, searches preset
// names, hosts the preset map, and shows the hovered control's value with a plot of what it does.
// It keeps its image in an offscreen layer that fades a little each frame, like a phosphor screen.
#include "FileUtils.h"
#include "IGraphics.h"
#include "StyledDrawing.h"
#include "Widget.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class PluginFM;
class NodeCanvas;

class Display : public Widget {
public:
    enum Mode : int32_t {
        browse = 0,
        search = 1,
        patchMap = 2,
        knobInfo = 3,
        paramInfo = 4,
        scaleInfo = 5,
        envelopePlot = 6,
        filterPlot = 7,
        wavePlot = 8,
    };

    // What the owner's action function is asked to do.
    enum ActionCode : int32_t {
        openPresetMenu = -1,
        enteredSearch = 0,
        savePreset = 1,
        loadPatchMap = 2,
        loadPatchMapFolder = 4,
        showMapFullSize = 5,
    };

    // Menu entry kinds beyond the listing's file (0) and folder (1).
    static constexpr int32_t kPatchMapKind = 2;
    static constexpr int32_t kRandomKind = 3;

    Display(const IRECT& bounds, PluginFM* plugin, const char* fontId, const char* presetsFolder,
            const char* extension);

    void Draw(IGraphics& g) override;
    // The screen's panel and inset frame under its image; they change only with the theme.
    void DrawBackdrop(IGraphics& g) override;
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void tick() override;

    void reloadPresets();
    void showPreset(std::string relPath, bool reload, bool toPresetsNode);
    // The selection (a path below the preset folder, with extension) did not load: rescans and puts
    // the cursor, and the search's selection, back on the loaded preset, or on the refused file's
    // folder when the loaded sound has no entry. Steps pass over the refused file from then on.
    void refuseSelection(const std::string& selection, const std::string& loadedPreset);
    bool onKey(const IKeyPress& key, bool isUp);
    void hitBottomButtons(float x, float y);
    static const char* buttonLabel(int i);
    // Replaces the "Random" entries with count names drawn from a seed taken from the clock.
    void regenerateRandom(int count);
    void regenerateRandom(int count, int32_t seed);

    // ---- state the editor root reads and writes ----
    PluginFM* plugin;
    const char* fontId;
    std::string infoRows[3];
    std::string helpText;
    int32_t dimmedRow = -1;
    ILayerPtr layer;
    // The screen's frame under and over its image; they change only with the theme.
    CachedPicture underlay, bezel;
    int32_t mode = browse;
    int32_t shownInstance = 0;
    double lastDrawTime = -100.0;
    IRECT buttonRects[3];
    int32_t actionCode = openPresetMenu;
    std::string mapFolder;
    std::string pendingSelection;
    bool pendingIsRandom = false;
    bool editedMarker = false;
    NodeCanvas* nodeCanvas = nullptr;
    // The map asked for is still being built (written every frame): the page says so, and the map
    // behind it takes no input until the new one replaces it.
    bool mapBuilding = false;
    IVec2 panVelocity;
    IRECT queryRect;
    IRECT backBox;
    IRECT enlargeBox;
    bool mapPressed = false;
    float caretPhase = 0.f;
    std::string query;
    std::vector<std::string> hits;
    int32_t selectedHit = -1;
    std::vector<std::string> presetList;
    // Files below the preset folder that failed to load since the editor opened, by relative path
    // with extension; a later load or save of one takes it off.
    std::set<std::string> refusedFiles;
    DirEntry root;
    DirEntry* presetsNode = nullptr;
    DirEntry* randomNode = nullptr;
    DirEntry* patchMapNode = nullptr;
    DirEntry* cursor = nullptr;
    std::string presetsFolder;
    std::string extension;
    float lastMarkerX = 0.f;
    // Whether the last frame drew the bottom buttons: hidden buttons take no clicks.
    bool buttonsShown = false;

private:
    bool menuStep(int v, int h);
    bool isRefused(const DirEntry* entry) const;
    // The sibling v places on (wrapping), passing over refused files; from itself when every other
    // sibling is one.
    DirEntry* stepOver(DirEntry* from, int v) const;
    // Ends an arrow-key pan unless the screen is in map mode.
    void dropPanOutsideMap();
    bool searchKey(int k, bool repeat);
    void updateHits();
    // The editor's clock: the graphics context's, so that a driven context drives the fade too.
    double clockNow() const;

    // Drawing, by page; the frame's colours and text style carry from one to the next.
    struct Frame;
    // Fades the kept image by the time since it last moved on and draws this frame's page into it.
    void advanceImage(IGraphics& g, const StyleOwner* store);
    uint64_t drawnFrame = 0; // the graphics context's frame the image last moved on in
    void drawMenuPage(IGraphics& g, Frame& fr);
    void drawSearchPage(IGraphics& g, Frame& fr, float dt);
    void drawInfoRows(IGraphics& g, Frame& fr);
    void drawBoxes(IGraphics& g, Frame& fr);
    void drawBottomButtons(IGraphics& g, Frame& fr);
    void drawEnvelopePlot(IGraphics& g, const Frame& fr);
    void drawFilterPlot(IGraphics& g, const Frame& fr);
    void drawWavePlot(IGraphics& g, const Frame& fr);
};

// One invented two-word name; a null state draws from a state seeded by the clock.
std::string randomPatchName(uint32_t* state);

// The seed that a random name's whole menu label stands for.
int32_t randomNameSeed(const std::string& label);

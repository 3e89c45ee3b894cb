#pragma once
// The editor's root control: made each time the editor opens, it builds and holds every widget,
// draws the panel's background, runs the per-frame tick, routes keys, owns the menus, dialogs and
// widget actions, and loads the theme and the preset map. Every member is used on the editor's
// thread only; the plug-in reaches it from other threads solely through its own atomic notes.
#include "IControl.h"
#include "IGraphics.h"
#include "PianoClav.h"
#include "StyledDrawing.h"
#include "WorkBudget.h"

#include <cstdint>
#include <string>
#include <vector>

class PluginFM;
class Param;
class StyleOwner;
class Widget;
class StyledLabel;
class DoubleKnob;
struct ResourceEntry;
class SvgButton;
class FluxKnob;
class LedKnob;
class LedWidget;
class DirDropDown;
class PianoClav;
class DPad;
class NodeCanvas;
struct MapBuild;
class BendWheel;
class Display;
class ModMatrix;
namespace iplug {
struct IMidiMsg;
}

class GuiBase : public IContainerBase {
public:
    static constexpr float kWidth = 908.f;
    static constexpr float kHeight = 480.f;
    // Where "Open Manual" leads; fixed at build time, never read from a file.
    static constexpr const char* kManualUrl = "https://vantrel31.example/quillo/manual";
    // The preset menu's fixed entries above the preset files, in their order.
    static constexpr const char* kPresetMenuEntries[] = {"Save Preset", "Show Folder", "Reset All Controls",
                                                         "Save as Default"};

    GuiBase(PluginFM* plugin, IGraphics& graphics);
    ~GuiBase() override;

    void OnAttached() override;
    void Draw(IGraphics& graphics) override;
    // Redraws every control that shows values; the background and the still panels and labels
    // under them keep their kept picture.
    void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx) override;

    bool onKey(const IKeyPress& key, bool isUp);
    void onPresetChanged(bool reloadList, bool toPresetsNode);
    void onParamChangeUI(int hostParamIndex);
    void onTick();

    // --- menus, dialogs and widget actions -------------------------------------------------------
    void onDisplayAction(IControl* screen);
    void onDPad(IControl* pad);
    void onPresetMenu(IControl* dropDown);
    void onWheel(IControl* wheel, int index);
    void onPianoKey(IControl* keyboard);
    void onSettingsIcon(IControl*) {}
    void onSettingsMenu(IControl* dropDown);
    void fillSettingsMenu(DirDropDown* dropDown);
    void openSavePresetDialog();
    void onSavePresetChosen(const std::string& file, const std::string& folder);

    // --- theme and preset map ------------------------------------------------------------------
    void loadThemeFile(std::string fileName);
    // Themes are a few kilobytes; a file larger than this is no theme, and is refused unread so
    // that a stray big file in the theme folder cannot stall the menu that lists the themes.
    static constexpr size_t kMaxThemeFileBytes = 1 << 20;
    // The text of a theme file named inside the theme folder; empty when it cannot be loaded.
    static std::string readThemeText(const std::string& fileName);
    // Whether the settings menu lists a file (path below the data root): only themes that load.
    static bool isThemeMenuFile(const std::string& relPath);
    // Starts building the map of the presets below folder; a small folder's map is ready when
    // this returns, a large one's is built on in the frames that follow while the OS screen shows
    // the map page (leaving the page or asking for another map drops it).
    void loadPatchMap(std::string folder);
    bool isBuildingMap() const { return mapBuild != nullptr; }
    // Work units (about a microsecond each) that one call may give the map build; it also stops
    // when its time on the editor's clock has passed. A test whose clock stands still within a
    // call says here how much each call may do.
    static constexpr int64_t kMapBuildUnits = 20000;
    void setMapBuildUnits(int64_t units) { mapBuildUnits = units; }
    // The work units the last call gave the map build.
    int64_t getMapBuildUnitsUsed() const { return mapBuildUnitsUsed; }

    PluginFM* getPlugin() const { return plugin; }
    const std::vector<std::vector<float>>& getPatchMapVectors() const { return patchMapVectors; }
    const std::vector<std::string>& getPatchMapNames() const { return patchMapNames; }
    int getHelpShownFor() const { return helpShownFor; }
    int getSoundingNote() const { return clavNotes.sounding(); }
    NodeCanvas* getNodeCanvas() const { return nodeCanvas; }
    Display* getDisplay() const { return display; }
    DirDropDown* getPresetMenu() const { return presetMenu; }

private:
    // Layout helpers: parameters by (group, instance, item), their " Mod" companions, upper-cased
    // names, and the labels and double knobs that most of the panel is made of.
    Param* groupParam(int group, int instance, int item) const;
    Param* companionOf(const Param* p) const;
    std::string upperName(int group, int instance, int item) const;
    StyledLabel* addLabel(const IRECT& r, const std::string& text, const char* styleId, float size, int h,
                          int v, float inset, const char* fontId);
    DoubleKnob* addDoubleKnob(const IRECT& r, Param* p, const char* styleId);

    void drawBackground(IGraphics& g, const StyleOwner& theme);
    void sendMidi(const iplug::IMidiMsg& msg);
    void tickOverloadLed(float dt);
    void tickKeyboardLights();
    void tickPointer(float dt, int& idx, bool& down, Widget*& hovered);
    void tickScreenRows(bool down, Widget* hovered);
    void tickPendingSelection();
    void tickMorph();
    void tickMapBuild();
    // Pieces of the map build while one call's budget lasts; the last hands the map over.
    void continueMapBuild();
    // One piece; false once the map was handed over, or when the next piece waits for a call of
    // its own.
    bool advanceMapBuild(WorkBudget& budget);
    // Reads the build's preset files while the budget lasts or until none is left.
    void readMapFiles(MapBuild& build, WorkBudget& budget);
    void tickHoverHelp(int idx, Widget* hovered);
    void tickFluxPulse(float dt);
    void tickChildren();

    PluginFM* plugin = nullptr;
    double lastTickTime = -100.0;
    double shownAlertTime = 0.0;
    SvgButton* settingsButton = nullptr;
    FluxKnob* fluxAmountKnob = nullptr;
    FluxKnob* glideKnob = nullptr;
    std::vector<LedKnob*> fluxRowLeds;
    LedWidget* overloadLed = nullptr;
    float fluxPhase = 0.f;
    DirDropDown* presetMenu = nullptr;
    DirDropDown* settingsMenu = nullptr;
    PianoClav* keyboard = nullptr;
    DPad* dpad = nullptr;
    NodeCanvas* nodeCanvas = nullptr;
    int32_t appliedMorphSerial = 0;
    std::vector<std::vector<float>> patchMapVectors;
    std::vector<std::string> patchMapNames;
    std::unique_ptr<MapBuild> mapBuild;
    int64_t mapBuildUnits = kMapBuildUnits;
    int64_t mapBuildUnitsUsed = 0;
    BendWheel* pitchWheel = nullptr;
    BendWheel* modWheel = nullptr;
    Display* display = nullptr;
    ModMatrix* matrixHeader = nullptr;
    // The note the on-screen keyboard sounds (soundingNote), started and ended in MIDI's range.
    ClavNotes clavNotes;
    float hoverTime = 0.f;
    float idleTime = 0.f;
    int32_t helpShownFor = -1;
    int32_t lastHoverIndex = -1;
    // Redrawn under every control that changes; it changes only with the theme.
    CachedPicture background;
    struct TickEntry {
        IControl* control;
        Widget* widget;
        DoubleKnob* doubleKnob;
    };
    std::vector<TickEntry> tickList;
    std::vector<float> litKeys;
};

// Loads the embedded font file under fontId.
bool loadEmbeddedFont(IGraphics& graphics, const char* fontId, const ResourceEntry& entry);
// The embedded SVG, in pixels at 72 dpi, cached under the file's name.
ISVG loadEmbeddedSvg(IGraphics& graphics, const ResourceEntry& entry);
// Shows a folder in the desktop's file browser (without a trailing slash); the result is only
// informative.
bool revealPath(IGraphics& graphics, std::string path);

// The editor root's menus, dialogs and widget actions. Menu entries are told apart by their tags
// (the position of a fixed entry), never by their text: a file may carry a command's name.
#include "GuiBase.h"

#include "BendWheel.h"
#include "DataFolders.h"
#include "DirDropDown.h"
#include "Display.h"
#include "FileUtils.h"
#include "IMidiMsg.h"
#include "NodeCanvas.h"
#include "PianoClav.h"
#include "PluginFM.h"

#include <cstdlib>
#include <iterator>

namespace {

// Positions of the preset menu's fixed entries (GuiBase::kPresetMenuEntries).
enum PresetEntry { kSavePreset, kShowFolder, kResetAllControls, kSaveAsDefault };

// The settings menu's fixed entries, in their order, followed by the sizes.
enum SettingsEntry { kOpenManual, kShowProductInfo, kShowThemeFolder, kAllNotesOff, kFirstSize };
constexpr const char* kSettingsEntries[] = {"Open Manual", "Show Product Info", "Show Theme Folder",
                                            "All Notes Off"};
constexpr int kSizes[] = {100, 125, 150, 175, 200};

constexpr const char* kThemeFolderPrefix = "Theme/";

} // namespace

void GuiBase::sendMidi(const iplug::IMidiMsg& msg) {
    plugin->SendMidiMsgFromUI(msg);
}

void GuiBase::onDisplayAction(IControl* control) {
    auto* screen = static_cast<Display*>(control);
    switch (screen->actionCode) {
    case Display::savePreset:
        openSavePresetDialog();
        break;
    case Display::loadPatchMap:
    case Display::loadPatchMapFolder:
        loadPatchMap(screen->mapFolder);
        break;
    case Display::showMapFullSize:
        if (nodeCanvas) {
            nodeCanvas->setBounds(GetRECT());
            nodeCanvas->showCloseButton = true;
            nodeCanvas->Hide(false);
        }
        SetDirty(false);
        break;
    default:
        if (screen->actionCode < 0 && presetMenu) presetMenu->openMenu();
        break;
    }
    screen->actionCode = -1;
}

void GuiBase::onDPad(IControl* control) {
    auto* pad = static_cast<DPad*>(control);
    for (int i = 0; i < 4; ++i) {
        int& state = pad->states[static_cast<size_t>(i)];
        if (std::abs(state) <= 1) continue;
        if (display) display->onKey(IKeyPress("", DPad::kButtonKeys[i]), state < 0);
        state = state > 0 ? 1 : 0;
    }
}

void GuiBase::onPianoKey(IControl* control) {
    clavNotes.onReport(*static_cast<PianoClav*>(control), [this](bool noteOn, int note, int velocity) {
        iplug::IMidiMsg msg;
        if (noteOn)
            msg.MakeNoteOnMsg(note, velocity, 0);
        else
            msg.MakeNoteOffMsg(note, 0);
        sendMidi(msg);
    });
}

void GuiBase::onPresetMenu(IControl* control) {
    auto* dropDown = static_cast<DirDropDown*>(control);
    IGraphics* graphics = GetUI();
    switch (dropDown->chosenExtraIndex()) {
    case kSavePreset:
        openSavePresetDialog();
        return;
    case kShowFolder:
        if (graphics) revealPath(*graphics, dropDown->folder);
        return;
    case kResetAllControls:
        plugin->engine.resetParamsToDefault();
        plugin->setCurrentPresetName("");
        // Every parameter moved; the host re-reads them all.
        plugin->syncParamsFromEngine();
        onPresetChanged(false, true);
        return;
    case kSaveAsDefault:
        plugin->savePreset(initPresetPath(), false);
        return;
    default:
        break;
    }
    if (dropDown->folder.empty() || dropDown->selectedFile.empty()) return;
    // The menu, like the screen, stays on the preset that is loaded when the file is refused.
    if (!plugin->openPreset(dropDown->folder + dropDown->selectedFile, nullptr, true))
        dropDown->showChoiceOf(plugin->getCurrentPresetName());
    if (graphics) graphics->SetAllControlsDirty();
}

void GuiBase::onWheel(IControl* wheel, int index) {
    // The wheel keeps its position in its own value; the framework's control value stays unused.
    const double v = static_cast<BendWheel*>(wheel)->value;
    iplug::IMidiMsg msg;
    if (index == 0)
        msg.MakePitchWheelMsg(2.0 * v - 1.0);
    else
        msg.MakeControlChangeMsg(1, v);
    sendMidi(msg);
}

void GuiBase::onSettingsMenu(IControl* control) {
    auto* dropDown = static_cast<DirDropDown*>(control);
    IGraphics* graphics = GetUI();
    const int entry = dropDown->chosenExtraIndex();
    switch (entry) {
    case kShowThemeFolder:
        // The menu's own folder, the data root: it holds the theme folder when there is one (a
        // first run lays it out, but the user may have removed it), and revealing makes none.
        if (graphics) revealPath(*graphics, dropDown->folder);
        return;
    case kOpenManual:
        if (graphics) graphics->OpenURL(kManualUrl);
        return;
    case kAllNotesOff: {
        iplug::IMidiMsg msg;
        msg.MakeControlChangeMsg(123, 0.0);
        sendMidi(msg);
        return;
    }
    case kShowProductInfo:
        if (graphics)
            graphics->ShowMessageBox(plugin->productInfoText().c_str(), "Product Info", EMsgBoxType::OK);
        return;
    default:
        break;
    }
    if (entry >= kFirstSize && entry < kFirstSize + int(std::size(kSizes))) {
        const int percent = kSizes[entry - kFirstSize];
        // A size the host's window refused is not remembered for the next opening.
        if (graphics && !graphics->Resize(int(kWidth), int(kHeight), float(percent) / 100.f, true)) return;
        plugin->setSetting("ui_size_percent", std::to_string(percent));
        return;
    }
    if (entry >= 0 || dropDown->folder.empty()) return;
    // Only a file inside the theme folder is a theme; its name there is what the setting keeps.
    const std::string& file = dropDown->selectedFile;
    if (!matchText(file, kThemeFolderPrefix, 0, false)) return;
    loadThemeFile(file.substr(std::string(kThemeFolderPrefix).size()));
}

bool GuiBase::isThemeMenuFile(const std::string& relPath) {
    // Listed is what choosing loads: a name the theme folder cannot hold (a subfolder's file, "..", a
    // backslash or a control character) or a file that reads as empty would give the default look.
    return matchText(relPath, kThemeFolderPrefix, 0, false) &&
           !readThemeText(relPath.substr(std::string(kThemeFolderPrefix).size())).empty();
}

void GuiBase::fillSettingsMenu(DirDropDown* dropDown) {
    dropDown->extraItems.assign(std::begin(kSettingsEntries), std::end(kSettingsEntries));
    const IGraphics* graphics = GetUI();
    const int current = graphics ? int(100.f * graphics->GetDrawScale()) : 0;
    for (int size : kSizes) {
        std::string item = "Resize UI|" + std::to_string(size) + "%";
        if (size == current) item += " (current)";
        dropDown->extraItems.push_back(item);
    }
}

void GuiBase::openSavePresetDialog() {
    IGraphics* graphics = GetUI();
    if (graphics == nullptr) return;
    graphics->PromptForFile(
        "", getUserPresetsPath(presetsDir()), EFileAction::Save, "quillo",
        [this](const std::string& file, const std::string& folder) { onSavePresetChosen(file, folder); });
}

void GuiBase::onSavePresetChosen(const std::string& file, const std::string&) {
    if (file.empty()) return;
    plugin->savePreset(file, true);
    onPresetChanged(true, false);
}

bool revealPath(IGraphics& graphics, std::string path) {
    if (!path.empty() && path.back() == '/') path.pop_back();
    return graphics.RevealPathInExplorerOrFinder(path.c_str(), false);
}

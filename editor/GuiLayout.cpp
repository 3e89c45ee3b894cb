// The editor panel: every widget of the 908 x 480 panel in attach order, which is also the drawing,
// tick and mouse order (a control attached later lies on top).
#include "GuiBase.h"

#include "DataFolders.h"
#include "DirDropDown.h"
#include "PluginFM.h"
#include "StyledDrawing.h"

#include <iterator>

namespace {

IRECT box(float l, float t, float r, float b) {
    return makeRect(l, t, r - l, b - t, 1.f);
}

} // namespace

void GuiBase::OnAttached() {
    const std::string presetsFolder = presetsDir();

    presetMenu = new DirDropDown(box(634, 246, 904, 338), "preset", [this](IControl* c) { onPresetMenu(c); });
    AddChildControl(presetMenu);
    presetMenu->setHelpName("Preset Selector");
    presetMenu->setFolder(presetsFolder, ".quillo");
    presetMenu->extraItems.assign(std::begin(kPresetMenuEntries), std::end(kPresetMenuEntries));
    presetMenu->Hide(true);

    settingsMenu = new DirDropDown(box(4, 4, 28, 28), "", [this](IControl* c) { onSettingsMenu(c); });
    AddChildControl(settingsMenu);
    settingsMenu->setFolder(getRootPath(), ".txt");
    settingsMenu->nameFilter = "Theme/";
    settingsMenu->onOpen = [this](DirDropDown* d) { fillSettingsMenu(d); };
    settingsMenu->setHelpName("Settings Icon");

    loadThemeFile(plugin->getSetting("ui_theme"));
}

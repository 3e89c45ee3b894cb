#pragma once
// The dialogs a musician may leave open over an idle editor, opened the way the plug-in opens them:
// the alert a fresh install greets with, and the prompt of "Save Preset".
#include "DataFolders.h"
#include "GuiBase.h"
#include "IGraphics.h"
#include "PluginFM.h"

#include <string>

namespace benchdialog {

enum Dialog { None = 0, Alert = 1, SavePrompt = 2 };

// Asks for the dialog; the alert shows at the editor's next frame.
inline void open(PluginFM& plug, int dialog) {
    if (dialog == Alert) plug.showAlert("couldn't open preset: " + initPresetPath());
    if (dialog == SavePrompt) plug.getGui()->openSavePresetDialog();
}

// Whether what is open is the dialog asked for, and nothing else.
inline bool shown(const IGraphics& g, int dialog) {
    return g.IsMessageBoxOpen() == (dialog == Alert) && g.IsSavePromptOpen() == (dialog == SavePrompt) &&
           !g.IsPopupMenuOpen() && !g.IsTextEntryOpen();
}

} // namespace benchdialog

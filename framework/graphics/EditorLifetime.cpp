#include "IEditorDelegate.h"
#include "IGraphics.h"

IGraphics* OpenEditor(IEditorDelegate& dlg) {
    CloseEditor(dlg);
    return OpenEditor(dlg, dlg.CreateGraphics());
}

IGraphics* OpenEditor(IEditorDelegate& dlg, IGraphics* graphics) {
    if (graphics == dlg.mUI) return graphics;
    CloseEditor(dlg);
    if (graphics == nullptr) return nullptr;
    // Recorded first, so that controls built by the layout already find their editor.
    dlg.mUI = graphics;
    dlg.LayoutUI(graphics);
    return graphics;
}

void CloseEditor(IEditorDelegate& dlg) {
    IGraphics* graphics = dlg.mUI;
    // What a held press began (a note, a bend, a host edit) ends while the editor is still whole.
    if (graphics) graphics->EndPress();
    // Forgotten before it goes, so nothing reached while the controls are deleted finds it.
    dlg.mUI = nullptr;
    delete graphics;
}

// The plug-in's side of the editor: the graphics context, the root control and the calls the
// plug-in makes into an open editor.
#include "GuiBase.h"
#include "IGraphics.h"
#include "PluginFM.h"

IGraphics* PluginFM::CreateGraphics() {
    return MakeGraphics(*this, kEditorWidth, kEditorHeight, kEditorFps, editorScale());
}

void PluginFM::LayoutUI(IGraphics* graphics) {
    if (graphics == nullptr) return;
    graphics->AttachControl(new GuiBase(this, *graphics), 0, "");
}

GuiBase* PluginFM::getGui() const {
    const IGraphics* graphics = GetUI();
    return graphics == nullptr ? nullptr : dynamic_cast<GuiBase*>(graphics->GetControlWithTag(0));
}

void PluginFM::OnParamChangeUI(int paramIdx, iplug::EParamSource /*source*/) {
    if (GuiBase* gui = getGui()) gui->onParamChangeUI(paramIdx);
}

std::string PluginFM::editorInfoLines() const {
    const IGraphics* graphics = GetUI();
    if (graphics == nullptr) return {};
    const auto percent = [](float scale) { return std::to_string(static_cast<int>(scale * 100.f)); };
    return "Gui Scale: " + percent(graphics->GetDrawScale()) +
           "%\r\nScreen Scale: " + percent(graphics->GetScreenScale()) + "%\r\n";
}

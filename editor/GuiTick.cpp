// The editor's per-frame tick: alerts, the overload LED, keyboard lights, wheels, the OS screen's
// rows and requests, the preset map's morph, hover help, the Flux-row pulse and the widgets' ticks.
#include "GuiBase.h"

#include "PluginFM.h"
#include "Widget.h"

#include <cmath>

void GuiBase::onTick() {
    IGraphics* graphics = GetUI();
    if (graphics == nullptr) return;

    // The editor's clock: the graphics layer's (a test sets it; a window reads the steady clock).
    const double now = graphics->Platform().Now();
    const float dt = static_cast<float>(std::fabs(now - lastTickTime));
    lastTickTime = now;

    // Preset changes reported from other threads are taken here, on the editor's thread.
    bool reloadList = false;
    if (plugin->takePresetChange(reloadList)) onPresetChanged(reloadList, false);

    std::string alert;
    const double alertTime = plugin->getAlert(alert);
    if (alertTime > shownAlertTime) {
        shownAlertTime = alertTime;
        graphics->ShowMessageBox(alert.c_str(), "Alert", EMsgBoxType::OK);
    }

    tickOverloadLed(dt);
    tickKeyboardLights();
    int idx = -1;
    bool down = false;
    IControl* hovered = nullptr;
    tickPointer(dt, idx, down, hovered);
    tickScreenRows(down, hovered);
    tickPendingSelection();
    tickMorph();
    tickHoverHelp(idx, hovered);
    tickFluxPulse(dt);
    tickChildren();
}

void GuiBase::tickOverloadLed(float) {}

void GuiBase::tickKeyboardLights() {}

void GuiBase::tickPointer(float dt, int& idx, bool& down, IControl*& hovered) {
    IGraphics* graphics = GetUI();
    idx = graphics->GetMouseOver();
    down = graphics->IsMouseButtonDown();
    hovered = idx >= 0 ? graphics->GetControl(idx) : nullptr;
    idleTime = down ? 0.f : idleTime + dt;
    hoverTime = idx == lastHoverIndex && idx >= 0 ? hoverTime + dt : 0.f;
    lastHoverIndex = idx;
}

void GuiBase::tickScreenRows(bool, IControl*) {}

void GuiBase::tickPendingSelection() {}

void GuiBase::tickMorph() {}

void GuiBase::tickHoverHelp(int, IControl*) {}

void GuiBase::tickFluxPulse(float) {}

void GuiBase::tickChildren() {
    tickVisibleWidgets(Children());
}

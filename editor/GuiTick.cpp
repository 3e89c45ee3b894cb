// The editor's per-frame tick: alerts, the overload LED, keyboard lights, wheels, the OS screen's
// rows and requests, the preset map's morph, hover help, the Flux-row pulse and the widgets' ticks.
#include "GuiBase.h"

#include "BendWheel.h"
#include "Display.h"
#include "DoubleKnob.h"
#include "DragLabel.h"
#include "FluxKnob.h"
#include "HelpStrings.h"
#include "LedKnob.h"
#include "MapBuild.h"
#include "NodeCanvas.h"
#include "PianoClav.h"
#include "PluginFM.h"
#include "TextFormat.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The group and instance a parameter belongs to; group stays -1 for a companion.
void locateParam(const ParamSchema& schema, int index, int& group, int& instance) {
    // Scans every group and every instance in order and stops at the first block that holds the
    // index. A block starts at groupParamIndex(g, i, 0) and covers groupStride(g) indices, so a
    // block starting at 40 with stride 8 holds 40 to 47. When no block matches, group and instance
    // keep the values the caller passed in.
    for (int g = 0; g < ParamGroup::Count; ++g)
        for (int i = 0; i < schema.groupInstances(g); ++i) {
            const int first = schema.groupParamIndex(g, i, 0);
            if (index >= first && index < first + schema.groupStride(g)) {
                group = g;
                instance = i;
                return;
            }
        }
}

} // namespace

// Runs once per frame. tickPointer fills idx, down and hovered before anything else reads them, so
// the screen rows and hover help must come after it. Without a graphics context nothing is done.
void GuiBase::onTick() {
    IGraphics* graphics = GetUI();
    if (graphics == nullptr) return;

    // The editor's clock: the graphics layer's (a test sets it; a window reads the steady clock).
    const double now = graphics->Platform().Now();
    // The absolute value keeps the step nonnegative if the clock is set back, as a test may do.
    const float dt = static_cast<float>(std::fabs(now - lastTickTime));
    lastTickTime = now;

    // Preset changes reported from other threads are taken here, on the editor's thread.
    bool reloadList = false;
    // A pending change is taken once, and its reload flag is handed to onPresetChanged.
    if (plugin->takePresetChange(reloadList)) onPresetChanged(reloadList, false);

    std::string alert;
    const double alertTime = plugin->getAlert(alert);
    // getAlert is polled every frame, but a box opens only for an alert time newer than the last
    // one shown, so each alert is shown once.
    if (alertTime > shownAlertTime) {
        shownAlertTime = alertTime;
        graphics->ShowMessageBox(alert.c_str(), "Alert", EMsgBoxType::OK);
    }

    tickOverloadLed(dt);
    tickKeyboardLights();
    // 0.5 + 0.5 × bend maps a bend of -1, 0 and 1 to 0, 0.5 and 1.
    if (pitchWheel) pitchWheel->follow(0.5f + 0.5f * plugin->engine.bend.load());
    if (modWheel) modWheel->follow(plugin->engine.wheel.load());
    // tickPointer always overwrites these three; the initial values are never read.
    int idx = -1;
    bool down = false;
    Widget* hovered = nullptr;
    tickPointer(dt, idx, down, hovered);
    tickScreenRows(down, hovered);
    tickPendingSelection();
    tickMapBuild();
    tickMorph();
    tickHoverHelp(idx, hovered);
    tickFluxPulse(dt);
    tickChildren();
}

void GuiBase::tickOverloadLed(float dt) {
    if (overloadLed == nullptr) return;
    const SynthEngine& engine = plugin->engine;
    // Only voices up to the high-water mark are read, and the clamp keeps the loop inside the
    // voice array whatever the loaded value is.
    const int voices = std::clamp(engine.voiceHighWater.load(), 0, SynthEngine::kNumVoices);
    float target = 0.f;
    for (int i = 0; i < voices; ++i) {
        const Voice& voice = engine.voices[i];
        const float a = voice.isActive() ? std::fabs(voice.loudness.load()) : 0.f;
        // The weight a / (0.01 + a) is 0 for a silent or inactive voice, 0.5 at loudness 0.01 and
        // near 1 for loud voices. A quiet voice's stored peak therefore barely moves the LED.
        const float w = a / (0.01f + a);
        const float peak = voice.peak.load();
        // sqrt(peak² + 0.01) − 0.1 is 0 at peak 0 and close to peak − 0.1 for large peaks; peak 1
        // gives about 0.905. The LED follows the loudest voice, capped at 2 below.
        target = std::max(target, w * (std::sqrt(peak * peak + 0.1f * 0.1f) - 0.1f));
    }
    target = std::min(2.f, target);
    const float c = overloadLed->getValue();
    // This is one-pole smoothing with a time constant of 0.1 s rising and 0.5 s falling, so it
    // does not depend on frame rate. At dt ≈ 1/60 s it closes about 15% of the gap per frame when
    // rising and about 3.3% when falling.
    const float tau = target > c ? 0.1f : 0.5f;
    overloadLed->setValue(c + (1.f - std::exp(-dt / tau)) * (target - c));
}

void GuiBase::tickKeyboardLights() {
    if (keyboard == nullptr) return;
    const SynthEngine& engine = plugin->engine;
    const int voices = std::clamp(engine.voiceHighWater.load(), 0, SynthEngine::kNumVoices);
    // The member vector is reused so its storage survives between frames; assign resets every key
    // to unlit each frame.
    std::vector<float>& lit = litKeys;
    lit.assign(static_cast<size_t>(keyboard->keyCount), 0.f);
    for (int i = 0; i < voices; ++i) {
        const Voice& voice = engine.voices[i];
        const int k = voice.key.load() - keyboard->baseNote;
        // A key outside the keyboard's range is skipped. A key lights only while its voice is
        // active and the voice's second envelope position is under 3.
        if (k >= 0 && k < keyboard->keyCount && voice.isActive() && voice.envelopePosition[1].load() < 3.f)
            lit[static_cast<size_t>(k)] = 1.f;
    }
    keyboard->setLitKeys(lit);
}

void GuiBase::tickPointer(float dt, int& idx, bool& down, Widget*& hovered) {
    IGraphics* graphics = GetUI();
    idx = graphics->GetMouseOver();
    down = graphics->IsMouseButtonDown();
    // hovered is null when nothing is under the pointer or the control under it is not a Widget.
    hovered = idx >= 0 ? dynamic_cast<Widget*>(graphics->GetControl(idx)) : nullptr;
    // idleTime counts seconds since the mouse button was last down.
    idleTime = down ? 0.f : idleTime + dt;
    // hoverTime counts seconds on the same control and drops to 0 when the pointer moves to
    // another control or off every control.
    hoverTime = idx == lastHoverIndex && idx >= 0 ? hoverTime + dt : 0.f;
    lastHoverIndex = idx;
}

void GuiBase::tickScreenRows(bool down, Widget* hovered) {
    if (display == nullptr) return;
    // The rows are rebuilt from scratch each frame from whatever is hovered.
    for (std::string& row : display->infoRows) row.clear();
    display->dimmedRow = -1;
    display->editedMarker = plugin->getEditCount() >= 1;
    const bool keep = display->mode == Display::search || display->mode == Display::patchMap;
    if (!keep) display->mode = Display::browse;
    // Search and patch-map pages keep their mode. Unless a button is held, they also return here
    // with empty rows, so hovering does not replace them.
    if (keep && !down) return;
    if (auto* knob = dynamic_cast<DoubleKnob*>(hovered)) {
        const Param* p = knob->param(0);
        const Param* m = knob->param(1);
        display->infoRows[0] = p->getFullName();
        display->infoRows[1] = p->displayText();
        display->infoRows[2] = m->displayText();
        // Row 1 shows param(0) and row 2 shows param(1); active part 0 dims row 2 and active part
        // 1 dims row 1.
        display->dimmedRow = 2 - knob->getActivePart();
        int group = -1, instance = 0;
        // A parameter found in no group leaves group at -1 and falls to the paramInfo case.
        locateParam(plugin->engine.getSchema(), p->getIndex(), group, instance);
        switch (group) {
        case ParamGroup::Envelope:
            display->mode = Display::envelopePlot;
            display->shownInstance = instance;
            break;
        case ParamGroup::Filter:
            display->mode = Display::filterPlot;
            break;
        case ParamGroup::Operator:
            display->mode = Display::wavePlot;
            display->shownInstance = instance;
            break;
        case ParamGroup::Mixer:
        case ParamGroup::Resolution:
            display->mode = Display::wavePlot;
            // Mixer and Resolution share the wave plot with no single instance, marked -1.
            display->shownInstance = -1;
            break;
        default:
            display->mode = Display::paramInfo;
            break;
        }
    } else if (auto* knob = dynamic_cast<KnobWidget*>(hovered)) {
        const Param* p = knob->param();
        display->infoRows[0] = p->getFullName();
        display->infoRows[1] = p->displayText();
        display->mode = Display::knobInfo;
    } else if (auto* label = dynamic_cast<DragLabel*>(hovered)) {
        display->mode = Display::scaleInfo;
        display->infoRows[0] = label->displayTitle();
        char text[16];
        // %.0f rounds the percentage, so a scale of 0.5 shows "50%".
        formatNumberC(text, sizeof text, "%.0f%%", 100.0 * label->getScale());
        display->infoRows[1] = text;
    }
}

void GuiBase::tickPendingSelection() {
    if (display == nullptr || display->pendingSelection.empty()) return;
    // The request is copied, then cleared, so it is acted on once; the next frame finds it empty.
    const std::string selection = display->pendingSelection;
    display->pendingSelection.clear();
    if (display->pendingIsRandom) {
        int32_t seed = 0;
        // The hash runs seed × 12345 + signed byte in unsigned arithmetic, so overflow wraps. "A"
        // gives 65 and "AB" gives 802425 + 66 = 802491. The same name always yields the same
        // random patch.
        for (char c : selection)
            seed = static_cast<int32_t>(static_cast<uint32_t>(seed) * 12345u +
                                        static_cast<uint32_t>(static_cast<int8_t>(c)));
        plugin->engine.randomizeParams(seed, true);
        plugin->syncParamsFromEngine();
        // A random patch has no file, so it gets an empty name and a zero edit count.
        // SetDirty(false) redraws without firing the action.
        plugin->setCurrentPresetName("");
        plugin->setEditCount(0);
        onPresetChanged(false, false);
        SetDirty(false);
        return;
    }
    // On success the menu cursor moves to the opened preset. On failure the file is marked refused
    // and the cursor returns to the preset still loaded.
    if (plugin->openPreset(presetsDir() + selection, nullptr, true))
        display->showPreset(selection, false, false);
    else
        display->refuseSelection(selection, plugin->getCurrentPresetName());
}

void GuiBase::tickMorph() {
    // The serial is recorded before blending, so a blend that writes nothing is not retried for
    // the same serial.
    if (nodeCanvas == nullptr || nodeCanvas->morphSerial == appliedMorphSerial) return;
    appliedMorphSerial = nodeCanvas->morphSerial;
    SynthEngine& engine = plugin->engine;
    const int count = engine.numParams();
    std::vector<float> blend(static_cast<size_t>(count));
    // Only the corner points under the cursor: nothing to write.
    if (!blendPresetVectors(patchMapVectors, nodeCanvas->morphNodes, nodeCanvas->morphWeights, blend.data(),
                            blend.size()))
        return;
    // Every parameter is set from the blend, in normalized units.
    for (int j = 0; j < count; ++j) engine.param(j)->setNormalized(blend[static_cast<size_t>(j)]);
    const int chosen = morphNodeAtCursor(nodeCanvas->morphNodes, nodeCanvas->morphWeights);
    const std::string name =
        chosen >= 0 && chosen < int(patchMapNames.size()) ? patchMapNames[chosen] : std::string();
    if (display) display->showPreset(name, false, chosen < 0);
    plugin->setCurrentPresetName(name);
    // The morph result counts as unedited, and the host-side parameters are refreshed from the
    // engine afterwards.
    plugin->setEditCount(0);
    plugin->syncParamsFromEngine();
    SetDirty(false);
}

void GuiBase::tickHoverHelp(int idx, Widget* hovered) {
    if (display == nullptr) return;
    // Help is cleared whenever the pointer reaches a new control or the button is down this frame.
    if (hoverTime == 0.f || idleTime == 0.f) {
        display->helpText.clear();
        helpShownFor = -1;
    }
    // Help appears after more than 1 s on one control, only if the button has not been pressed
    // since the pointer arrived (idleTime > hoverTime). helpShownFor keeps it from being set again
    // every frame.
    if (hovered == nullptr || hoverTime <= 1.f || idleTime <= hoverTime || helpShownFor == idx) return;
    helpShownFor = idx;
    display->helpText = helpTextFor(hovered->helpName());
}

void GuiBase::tickFluxPulse(float dt) {
    if (fluxAmountKnob == nullptr) return;
    const float f = fluxAmountKnob->param()->getNormalized();
    // The phase is wrapped to its fractional part, then advanced 0.5 per second: one cycle every 2
    // s.
    fluxPhase = (fluxPhase - std::floor(fluxPhase)) + 0.5f * dt;
    const float count = float(fluxRowLeds.size());
    for (size_t n = 0; n < fluxRowLeds.size(); ++n) {
        // Each LED lags by 0.7 × n / count of a cycle, so the wave travels along the row.
        const float wave = std::sin(2.f * std::numbers::pi_v<float> * (fluxPhase - 0.7f * float(n) / count));
        // The same level draws the same picture: with Flux Amount at 0 the row stays still.
        const float level = f * (2.f + 0.5f * wave);
        // An LED whose level has not changed is not redrawn.
        if (level == fluxRowLeds[n]->getLedLevel()) continue;
        fluxRowLeds[n]->setLedLevel(level);
        fluxRowLeds[n]->SetDirty(false);
    }
}

void GuiBase::tickChildren() {
    // The children's kinds are looked up once, not every frame.
    if (tickList.size() != Children().size()) {
        tickList.clear();
        for (IControl* child : Children())
            tickList.push_back({child, dynamic_cast<Widget*>(child), dynamic_cast<DoubleKnob*>(child)});
    }
    for (const TickEntry& entry : tickList) {
        if (entry.control->IsHidden()) continue;
        // Voice marks are gathered before the widget's own tick in the same frame.
        if (entry.doubleKnob) entry.doubleKnob->collectVoiceMarks(plugin->engine);
        if (entry.widget) entry.widget->tick();
    }
}

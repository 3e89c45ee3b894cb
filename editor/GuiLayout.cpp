// The editor panel: every widget of the 908 x 480 panel in attach order, which is also the drawing,
// tick and mouse order (a control attached later lies on top).
#include "GuiBase.h"

#include "BendWheel.h"
#include "DataFolders.h"
#include "DirDropDown.h"
#include "Display.h"
#include "DoubleKnob.h"
#include "DragLabel.h"
#include "FileUtils.h"
#include "FluxKnob.h"
#include "LedKnob.h"
#include "NodeCanvas.h"
#include "PianoClav.h"
#include "PluginFM.h"
#include "Resources.h"
#include "RoutingViz.h"
#include "StyledDrawing.h"
#include "StyledRect.h"
#include "SvgButton.h"
#include "ToggleParamButton.h"

#include <iterator>

namespace {

// Turns edge coordinates into the left, top, width, height form that makeRect takes; for example,
// box(634, 246, 904, 338) gives a rect at 634, 246 that is 270 wide and 92 tall.
IRECT box(float l, float t, float r, float b) {
    return makeRect(l, t, r - l, b - t, 1.f);
}

} // namespace

Param* GuiBase::groupParam(int group, int instance, int item) const {
    return plugin->engine.groupParam(group, instance, item);
}

// Looks up the modulation parameter by p's index in the engine, so p must not be null.
Param* GuiBase::companionOf(const Param* p) const {
    return plugin->engine.modParam(p->getIndex());
}

// Dereferences the looked-up parameter, so the group, instance and item must name an existing one.
std::string GuiBase::upperName(int group, int instance, int item) const {
    return toUpper(groupParam(group, instance, item)->getName());
}

StyledLabel* GuiBase::addLabel(const IRECT& r, const std::string& text, const char* styleId, float size,
                               int h, int v, float inset, const char* fontId) {
    auto* label = new StyledLabel(r, text, styleId, size, h, v, inset, fontId);
    AddChildControl(label);
    return label;
}

// Pairs p with its companion modulation parameter in one knob, then attaches it and returns it so
// callers can also hand it to a DragLabel.
DoubleKnob* GuiBase::addDoubleKnob(const IRECT& r, Param* p, const char* styleId) {
    auto* knob = new DoubleKnob(p, companionOf(p), r, styleId);
    AddChildControl(knob);
    return knob;
}

void GuiBase::OnAttached() {
    namespace G = ParamGroup;
    // Read once, so the screen and the preset menu browse the same folder.
    const std::string presetsFolder = presetsDir();

    // 1-3: the OS screen, its D-pad and the hidden preset menu over the screen.
    display = new Display(box(634, 246, 904, 338), plugin, "DisplayFont", presetsFolder.c_str(), ".quillo");
    AddChildControl(display);
    display->SetActionFunction([this](IControl* c) { onDisplayAction(c); });
    display->showPreset(plugin->getCurrentPresetName(), false, false);

    dpad = new DPad(box(550, 256, 622, 332), [this](IControl* c) { onDPad(c); });
    AddChildControl(dpad);

    // Shares the screen's rect and starts hidden; onDisplayAction opens it when the screen reports
    // a negative action code.
    presetMenu = new DirDropDown(box(634, 246, 904, 338), "preset", [this](IControl* c) { onPresetMenu(c); });
    AddChildControl(presetMenu);
    presetMenu->setHelpName("Preset Selector");
    presetMenu->setFolder(presetsFolder, ".quillo");
    // The fixed entries come before the files, and onPresetMenu tells them apart only by their
    // position.
    presetMenu->extraItems.assign(std::begin(kPresetMenuEntries), std::end(kPresetMenuEntries));
    presetMenu->Hide(true);

    // 4-8: the modulation matrix with its row labels, Flux Amount and the section title.
    matrixHeader = new ModMatrix(box(12, 18, 152, 62), groupParam(G::ModMatrix, 0, 0));
    AddChildControl(matrixHeader);
    // Each cell is 26 px square and row r starts at y = 62 + 26r; for r = 2, c = 3 that is box(90,
    // 114, 116, 140).
    for (int r = 0; r < ModSource::Count; ++r) {
        for (int c = 0; c < 4; ++c) {
            auto* cell = new LedKnob(box(12 + 26 * c, 62 + 26 * r, 38 + 26 * c, 88 + 26 * r),
                                     groupParam(G::ModMatrix, r, c), KnobWidget::kRotary, "matrix", nullptr);
            AddChildControl(cell);
            // Only the flux row's cells are kept, in column order.
            if (r == ModSource::Flux) fluxRowLeds.push_back(cell);
        }
        // The row label starts at x = 118, just right of the fourth cell, which ends at 38 + 78 =
        // 116.
        addLabel(box(118, 62 + 26 * r, 154, 88 + 26 * r), toUpper(kModSourceWords[r]), "label", 14, 0, 1, 0,
                 "boldFont");
    }
    // Performance item 3; the poly button and glide knob below use items 0 and 2.
    fluxAmountKnob = new FluxKnob(box(118, 184, 158, 224), groupParam(G::Performance, 0, 3),
                                  KnobWidget::kRotary, "fluxKnob", nullptr);
    fluxAmountKnob->labelSize = 0;
    fluxAmountKnob->radius = 12;
    AddChildControl(fluxAmountKnob);
    addLabel(box(12, 204, 152, 244), "CONTROL", "label", 26, 1, 1, 0, "mainFont");

    // 9-13: the FM section: routing graph, operator columns, resolution boxes.
    AddChildControl(new RoutingViz(box(372, 32, 396, 212), 54, 60));
    for (int k = 0; k < 3; ++k) {
        // The columns sit at x = 176, 240 and 304, each 60 wide with a 4 px gap between them.
        const float x = 176 + 64 * k;
        // The column's caption is the name of instance 0's item k, while the knobs below run over
        // instances 0 to 2.
        auto* column = new DragLabel(box(x, 12, x + 60, 24), groupParam(G::Operator, 0, k)->getName(),
                                     "fmLabel", "FmFont", 11, -1);
        // Only the middle column is put in spread mode.
        column->setSpreadMode(k == 1);
        AddChildControl(column);
        // The rows cover y = 24..84, 84..144 and 144..204, and each knob is attached before the
        // DragLabel takes it.
        for (int r = 0; r < 3; ++r)
            column->addKnob(addDoubleKnob(box(x, 24 + 60 * r, x + 60, 84 + 60 * r),
                                          groupParam(G::Operator, r, k), "fmKnob"));
    }
    for (int k = 0; k < 3; ++k) {
        const float x = 176 + 64 * k;
        addLabel(box(x, 202, x + 60, 214), upperName(G::Resolution, 0, k), "fmLabel", 9, 1, 1, 0, "FmFont");
        Param* p = groupParam(G::Resolution, 0, k);
        AddChildControl(
            new DoubleRect(p, companionOf(p), box(x, 216, x + 60, 240), "fmSetting", "BoldFmFont", 11));
    }

    // 14-21: the reverb panel with the logo.
    AddChildControl(new StyledRect(box(4, 252, 484, 332), "reverb", 0, 0));
    AddChildControl(new StyledRect(box(164, 252, 165, 332), "panelDivider", 0, 0));
    AddChildControl(new StyledRect(box(400, 252, 401, 332), "panelDivider", 0, 0));
    // An empty label stays even when the SVG resource is missing, and the SVG view is then
    // skipped.
    addLabel(box(15, 268, 153, 316), "", "logo", -1, 1, 1, 4, "");
    if (const ResourceEntry* logo = findResource("quillo_logo.svg"))
        AddChildControl(
            new SvgView(box(15, 268, 153, 316), loadEmbeddedSvg(*GetUI(), *logo), "logo_text", 1));
    addLabel(box(176, 312, 396, 332), "TQ-5 REVERB", "reverb_label", 14, 1, 1, 0, "boldFont");
    for (int k = 0; k < 4; ++k) {
        // The four reverb columns are 52 wide, from x = 182 to 390.
        const float x = 182 + 52 * k;
        addLabel(box(x, 256, x + 52, 268), upperName(G::Reverb, 0, k), "reverb_label", 14, 1, 1, 0,
                 "boldFont");
        addDoubleKnob(box(x, 268, x + 52, 320), groupParam(G::Reverb, 0, k), "reverbKnob");
    }

    // 22-26: the mixer.
    auto* volumes = new DragLabel(box(412, 12, 472, 24), groupParam(G::Mixer, 0, 0)->getName(), "label",
                                  "boldFont", 14, 0);
    AddChildControl(volumes);
    for (int r = 0; r < 3; ++r)
        volumes->addKnob(
            addDoubleKnob(box(412, 24 + 60 * r, 472, 84 + 60 * r), groupParam(G::Mixer, 0, r), "knob"));
    addLabel(box(412, 204, 472, 244), "MIXER", "label", 26, 1, 1, 0, "mainFont");
    addLabel(box(412, 256, 472, 268), upperName(G::Mixer, 0, 3), "reverb_label", 14, 1, 1, 0, "boldFont");
    addDoubleKnob(box(416, 268, 468, 320), groupParam(G::Mixer, 0, 3), "reverbKnob");

    // 27-34: the modifiers: filter with its overload LED, LFO.
    addLabel(box(496, 20, 624, 40), "FILTER", "label", 21, 1, 1, 0, "boldFont");
    // Lies inside the FILTER label's box, and because it is attached later it is drawn on top of
    // it.
    overloadLed = new LedWidget(box(518, 22, 534, 38), "matrix", 3.5f);
    overloadLed->setColorKey("main_bg");
    overloadLed->setHelpName("Filter Overload LED");
    AddChildControl(overloadLed);
    for (int k = 0; k < 2; ++k) {
        // Each label is 4 px wider on both sides than the knob under it.
        addLabel(box(492 + 64 * k, 40, 560 + 64 * k, 52), upperName(G::Filter, 0, k), "label", 14, 1, 1, 0,
                 "boldFont");
        addDoubleKnob(box(496 + 64 * k, 52, 556 + 64 * k, 112), groupParam(G::Filter, 0, k), "knob");
    }
    addLabel(box(496, 112, 624, 132), "LFO", "label", 21, 1, 1, 0, "boldFont");
    for (int k = 0; k < 2; ++k) {
        addLabel(box(492 + 64 * k, 132, 560 + 64 * k, 144), upperName(G::Lfo, 0, k), "label", 14, 1, 1, 0,
                 "boldFont");
        addDoubleKnob(box(496 + 64 * k, 144, 556 + 64 * k, 204), groupParam(G::Lfo, 0, k), "knob");
    }
    addLabel(box(496, 204, 620, 244), "MODIFIERS", "label", 26, 1, 1, 0, "mainFont");

    // 35-38: the contours.
    for (int e = 0; e < 2; ++e) {
        // The second contour sits 92 px lower, so MODULATION spans y = 20..40 and LOUDNESS spans y
        // = 112..132.
        const float d = 92 * e;
        addLabel(box(644, 20 + d, 900, 40 + d), e == 0 ? "MODULATION" : "LOUDNESS", "label", 21, 1, 1, 0,
                 "boldFont");
        for (int k = 0; k < 4; ++k) {
            addLabel(box(644 + 64 * k, 40 + d, 704 + 64 * k, 52 + d), upperName(G::Envelope, e, k), "label",
                     14, 1, 1, 0, "boldFont");
            addDoubleKnob(box(644 + 64 * k, 52 + d, 704 + 64 * k, 112 + d), groupParam(G::Envelope, e, k),
                          "knob");
        }
    }
    addLabel(box(644, 204, 896, 244), "CONTOURS", "label", 26, 1, 1, 0, "mainFont");

    // 39-43: performance controls, wheels and keyboard.
    auto* poly = new ToggleParamButton(box(8, 352, 58, 376), groupParam(G::Performance, 0, 0),
                                       KnobWidget::kToggleButton, "toggleButton", nullptr);
    poly->labelText = "POLY";
    AddChildControl(poly);
    glideKnob = new FluxKnob(box(68, 352, 124, 388), groupParam(G::Performance, 0, 2), KnobWidget::kRotary,
                             "fluxKnob", nullptr);
    glideKnob->labelSize = 14;
    glideKnob->radius = 12;
    glideKnob->labelText = "GLIDE";
    glideKnob->lineAlpha = 0;
    AddChildControl(glideKnob);
    // Index 0 is the pitch wheel, and onWheel maps its value v to a bend of 2v - 1; index 1 sends
    // controller 1.
    for (int i = 0; i < 2; ++i) {
        auto* wheel = new BendWheel(box(30 + 48 * i, 392, 54 + 48 * i, 448), i == 0, "wheel");
        AddChildControl(wheel);
        wheel->SetActionFunction([this, i](IControl* c) { onWheel(c, i); });
        (i == 0 ? pitchWheel : modWheel) = wheel;
        addLabel(box(18 + 48 * i, 456, 66 + 48 * i, 468), i == 0 ? "PITCH" : "MOD", "label", 14, 1, 1, 0,
                 "boldFont");
    }
    keyboard = new PianoClav(box(128, 344, 896, 472), 36, 16);
    AddChildControl(keyboard);
    keyboard->SetActionFunction([this](IControl* c) { onPianoKey(c); });

    // 44-46: the gear with the settings menu over it, and the preset map over everything.
    if (const ResourceEntry* gear = findResource("settings.svg")) {
        settingsButton = new SvgButton(box(4, 4, 28, 28), loadEmbeddedSvg(*GetUI(), *gear), "settings",
                                       [this](IControl* c) { onSettingsIcon(c); });
        AddChildControl(settingsButton);
        settingsButton->setIconScale(1);
    }
    // Attached after the gear, so it lies on top of it.
    settingsMenu = new DirDropDown(box(4, 4, 28, 28), "", [this](IControl* c) { onSettingsMenu(c); });
    AddChildControl(settingsMenu);
    settingsMenu->setFolder(getRootPath(), ".txt");
    settingsMenu->nameFilter = "Theme/";
    // The filter reads each listed file, so only files that would load as a non-empty theme
    // appear.
    settingsMenu->fileFilter = isThemeMenuFile;
    // Rebuilds the fixed entries and sizes on each opening, so the "(current)" mark follows the
    // present draw scale.
    settingsMenu->onOpen = [this](DirDropDown* d) { fillSettingsMenu(d); };
    settingsMenu->setHelpName("Settings Icon");

    // Covers the whole panel and is attached last so it lies over everything; it stays hidden
    // until the screen asks for the full-size map.
    nodeCanvas = new NodeCanvas(box(0, 0, kWidth, kHeight));
    nodeCanvas->labelFont = "DisplayFont";
    AddChildControl(nodeCanvas);
    nodeCanvas->Hide(true);
    // Handed to the screen only after it is attached.
    display->nodeCanvas = nodeCanvas;

    // Runs last, when every control exists: loading marks all of them dirty, and a missing or
    // empty file falls back to the embedded default theme.
    loadThemeFile(plugin->getSetting("ui_theme"));
}

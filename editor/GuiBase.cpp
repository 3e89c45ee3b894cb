/*
 * Sets up and tears down the editor root's fixed parts and serves its drawing, key and parameter
 * calls. The constructor loads the embedded fonts, points the graphics context's tick and key
 * functions at this object and sets the engine's editorOpen flag, and the destructor clears all
 * three. Draw passes drawBackground to the kept background picture as its painter, and SetDirty
 * redraws only the children that are not part of that backdrop. Keys go first to a shown preset
 * map, then to the D-pad, then to the OS screen.
 */
#include "GuiBase.h"

#include "BendWheel.h"
#include "Display.h"
#include "DoubleKnob.h"
#include "KnobWidget.h"
#include "MapBuild.h"
#include "NodeCanvas.h"
#include "PluginFM.h"
#include "Resources.h"
#include "StyleOwnerOf.h"
#include "StyledDrawing.h"

namespace {

// The strip's bottom edge; the strip fill, the FM section fill, the algorithm lines and the
// dividers all end at this y.
constexpr float kTopStripBottom = 244.f;
// The room from a section divider to the section it precedes.
constexpr float kDividerGap = 12.f;

struct FontFile {
    const char* id;
    const char* file;
};
// Two pairs of ids share one file (boldFont and bigFont, FmFont and BoldFmFont); an id whose file
// is not among the resources is skipped and stays unloaded.
constexpr FontFile kFonts[] = {
    {"mainFont", "Jost-Regular.ttf"},        {"boldFont", "Jost-Medium.ttf"},
    {"bigFont", "Jost-Medium.ttf"},          {"DisplayFont", "JetBrainsMono-Medium.ttf"},
    {"ScriptFont", "Courgette-Regular.ttf"}, {"FmFont", "Oxanium-Medium.ttf"},
    {"BoldFmFont", "Oxanium-Medium.ttf"},
};

} // namespace

bool loadEmbeddedFont(IGraphics& graphics, const char* fontId, const ResourceEntry& entry) {
    return graphics.LoadFont(fontId, entry.data, entry.size);
}

ISVG loadEmbeddedSvg(IGraphics& graphics, const ResourceEntry& entry) {
    return graphics.LoadSVG(entry.name, entry.data, entry.size, "px", 72.f);
}

GuiBase::GuiBase(PluginFM* owner, IGraphics& graphics)
    : IContainerBase(IRECT(0.f, 0.f, kWidth, kHeight), kNoParameter, nullptr), plugin(owner) {
    for (const FontFile& font : kFonts)
        if (const ResourceEntry* entry = findResource(font.file)) loadEmbeddedFont(graphics, font.id, *entry);
    // The panel's background changes only with the theme and the size.
    SetBackdrop(EBackdrop::Whole);
    graphics.EnableMouseOver(true);
    graphics.SetDisplayTickFunc([this] { onTick(); });
    graphics.SetKeyHandlerFunc([this](const IKeyPress& key, bool isUp) { return onKey(key, isUp); });
    plugin->engine.editorOpen.store(true);
}

GuiBase::~GuiBase() {
    // Cleared first, so the engine stops seeing an open editor before the graphics hooks go.
    plugin->engine.editorOpen.store(false);
    // The context outlives its controls: leave it no function that reaches this object.
    if (IGraphics* graphics = GetUI()) {
        graphics->SetDisplayTickFunc(nullptr);
        graphics->SetKeyHandlerFunc(nullptr);
    }
}

void GuiBase::Draw(IGraphics& g) {
    const StyleOwner* theme = styleOwnerOf(&g);
    if (theme == nullptr) return;
    background.draw(g, theme, GetRECT(), [&] { drawBackground(g, *theme); });
}

// Both arguments are ignored and the root itself is not marked, so the kept background is not
// repainted; children drawn as the whole backdrop keep their picture too.
void GuiBase::SetDirty(bool, int) {
    for (IControl* child : Children())
        if (child->GetBackdrop() != EBackdrop::Whole) child->SetDirty(false);
}

void GuiBase::drawBackground(IGraphics& g, const StyleOwner& style) {
    const StyleOwner* theme = &style;
    const IRECT r = GetRECT();

    const IColor panelTop = theme->getColor("panel_bg_top");
    // A fully transparent panel_bg_top skips the panel gradient, which runs from y 244 to 352,
    // just below the strip.
    if (panelTop.A > 0) {
        const IColor panelBottom = theme->getColorOr("panel_bg_bottom", panelTop);
        g.PathClear();
        g.PathRect(r);
        g.PathFill(
            IPattern::CreateLinearGradient(0.f, 244.f, 0.f, 352.f, {{panelTop, 0.f}, {panelBottom, 1.f}}));
    }

    const IRECT strip(r.L, 0.f, r.R, kTopStripBottom);
    const IColor mainBg = theme->getColor("main_bg");
    const float shine = theme->getValue("main_shine", 0.f, 0.f, 1.f);
    // The radial centre sits at strip.B - strip.W(), 244 - 908 = -664 at full width, with a radius
    // of 908, so the brightest tone falls only near the strip's bottom; for example, shine 0.5
    // offsets main_bg by 127 there.
    if (shine > 0.f) {
        g.PathClear();
        g.PathRect(strip);
        g.PathFill(
            IPattern::CreateRadialGradient(strip.MW(), strip.B - strip.W(), strip.W(),
                                           {{offsetRGB(mainBg, int(255.f * shine)), 0.f}, {mainBg, 1.f}}));
    } else {
        g.FillRect(mainBg, strip);
    }

    g.FillRect(theme->getColor("fmSection_bg"), IRECT(164.f, 0.f, 400.f, kTopStripBottom));
    const IColor algo = theme->getColor("fmAlgo_bg");
    const IColor algoThin = withAlphaScaled(algo, 0.6f);
    // For the strip's 244, (242 / 6) + 0.9 gives 41 rows, at y 2, 8 and so on up to 242.
    const int rows = int((kTopStripBottom - 2.f) / 6.f + 0.9f);
    for (int i = 0; i < rows; ++i) {
        const float y = 2.f + 6.f * float(i);
        g.DrawLine(algo, 164.f, y, 172.f, y, nullptr, 4.f);
        g.DrawLine(algoThin, 172.f, y, 368.f, y, nullptr, 1.f);
        g.DrawLine(algo, 368.f, y, 400.f, y, nullptr, 4.f);
    }

    const IColor divider = theme->getColor("divider_line");
    // Defaults to 1 and is held between 0 and the divider gap, so a wide theme value cannot reach
    // the next section.
    const float dividerWidth = theme->getValue("divider_width", 1.f, 0.f, kDividerGap);
    for (float x : {164.f, 400.f, 484.f, 632.f})
        g.DrawLine(divider, x, 0.f, x, kTopStripBottom, nullptr, dividerWidth);
    g.FillRect(divider, makeRect(0.f, 0.f, kWidth, 1.f, 1.f));
    g.FillRect(divider, makeRect(0.f, kTopStripBottom, kWidth, -1.f, 1.f));

    const IRECT keys(r.L + 4.f, 340.f, r.R - 4.f, 476.f);
    g.FillRoundRect(theme->getColor("clav_bg"), keys, 2.f);
    const IColor keysBorder = theme->getColorOr("clav_border", IColor(0, 0, 0, 0));
    // Drawn only when the theme gives an opaque enough border; inset by half a pixel so a 1-pixel
    // line covers whole pixels.
    if (keysBorder.A > 0) g.DrawRect(keysBorder, keys.GetPadded(-0.5f), nullptr, 1.f);
}

bool GuiBase::onKey(const IKeyPress& key, bool isUp) {
    constexpr int kVkEscape = 27;
    if (nodeCanvas && !nodeCanvas->IsHidden() && key.VK == kVkEscape) {
        // A held Escape is still consumed but hides the map only once.
        if (!key.repeat) nodeCanvas->Hide(true);
        return true;
    }
    if (dpad && !dpad->IsHidden() && dpad->onKey(key, isUp)) return true;
    return display && !display->IsHidden() && display->onKey(key, isUp);
}

void GuiBase::onPresetChanged(bool reloadList, bool toPresetsNode) {
    if (display) display->showPreset(plugin->getCurrentPresetName(), reloadList, toPresetsNode);
    SetDirty(false);
}

void GuiBase::onParamChangeUI(int hostParamIndex) {
    // A negative index names no host parameter, so nothing is marked.
    if (hostParamIndex < 0) return;
    for (IControl* child : Children()) {
        if (auto* knob = dynamic_cast<KnobWidget*>(child)) {
            if (knob->param() && knob->param()->getHostIndex() == hostParamIndex) knob->markExternalChange();
        } else if (auto* dual = dynamic_cast<DoubleKnob*>(child)) {
            // Either half of a double knob can carry the changed parameter; a match redraws the
            // whole knob.
            for (int part = 0; part < 2; ++part)
                if (dual->param(part) && dual->param(part)->getHostIndex() == hostParamIndex)
                    dual->SetDirty(false);
        }
    }
}

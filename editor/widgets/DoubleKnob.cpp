/*
 * Shows and edits two parameters as one control: a main value and a modulation amount, the part
 * under the mouse being the active one (the inner disc or the ring on the knob, the left or right
 * half on DoubleRect). A press picks the part and opens a host edit, drags move that part's
 * normalized value, the release closes the edit, and a double click resets to defaults.
 * collectVoiceMarks gathers each active voice's value of the main parameter; tick compares those,
 * and the parameter values, with the snapshot takeShown took at the last draw, and redraws only
 * when the difference would show. Draw stores centre and innerRadius, which partAt then hit-tests
 * against.
 */
#include "DoubleKnob.h"

#include "IGraphics.h"
#include "Param.h"
#include "StateBytes.h"
#include "StyleOwnerOf.h"
#include "StyledDrawing.h"
#include "SynthEngine.h"
#include "TextFormat.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kTwoPi = 2.f * std::numbers::pi_v<float>;

// A point at radius r and angle a, in turns from 12 o'clock, clockwise.
IVec2 polar(float cx, float cy, float r, float a) {
    // Angle 0 points straight up and 0.25 to the right, since sin gives x and y grows downward.
    return {cx + r * std::sin(kTwoPi * a), cy - r * std::cos(kTwoPi * a)};
}

void fillShadedCircle(IGraphics& g, float cx, float cy, float r, float top, float bottom, IColor fill,
                      float shine) {
    g.PathClear();
    g.PathCircle(cx, cy, r);
    // A vertical gradient from the fill lightened by 50 * shine at the top to darkened by the same
    // at the bottom.
    g.PathFill(IPattern::CreateLinearGradient(
        cx, top, cx, bottom,
        {{offsetRGB(fill, int(50.f * shine)), 0.f}, {offsetRGB(fill, int(-50.f * shine)), 1.f}}));
}

} // namespace

DoubleKnob::DoubleKnob(Param* main, Param* mod, const IRECT& bounds, std::string styleId)
    : Widget(bounds), params{main, mod} {
    this->styleId = std::move(styleId);
    const std::string& s = this->styleId;
    // The brace list fills keys in order, so it must follow the order of the key fields.
    keys = {s + "_mod",          s + "_track_on", s + "_track_off", s + "_outline", s + "_notch",
            s + "_fill",         s + "_edge",     s + "_text",      s + "_focus",   s + "_notchLength",
            s + "_outlineWidth", s + "_shine",    s + "_shadow"};
    // Room for every voice, so the copies made in collectVoiceMarks and takeShown never allocate.
    voiceMarks.reserve(SynthEngine::kNumVoices);
    collectedBefore.reserve(SynthEngine::kNumVoices);
    drawnMarks.reserve(SynthEngine::kNumVoices);
    SetBackdrop(EBackdrop::Part);
}

int DoubleKnob::partAt(IVec2 p) const {
    const float dx = centre.x - p.x, dy = centre.y - p.y;
    // The squared distance is truncated to a whole number before the test: with innerRadius 10, a
    // point 10.5 away gives 110 > 100 and picks the ring (part 1).
    const auto squared = static_cast<long long>(dx * dx + dy * dy);
    return float(squared) > innerRadius * innerRadius ? 1 : 0;
}

void DoubleKnob::resetToDefault() {
    // With the amount active only the amount resets; with the main part active, or no part, both
    // reset.
    for (int part = activePart == 1 ? 1 : 0; part < 2; ++part)
        if (params[part]) params[part]->setValue(params[part]->getDefault());
    SetDirty(false);
}

void DoubleKnob::collectVoiceMarks(const SynthEngine& engine) {
    collectedBefore = voiceMarks; // within the reserved room: no allocation
    voiceMarks.clear();
    const Param* p = params[0];
    marksStand = false;
    if (!p) return;
    const int index = p->getIndex();
    // Only voices below the high-water mark are scanned, clamped to the voice array.
    const int count =
        std::clamp(engine.voiceHighWater.load(std::memory_order_relaxed), 0, SynthEngine::kNumVoices);
    for (int i = 0; i < count; ++i) {
        const Voice& voice = engine.voices[i];
        if (!voice.isActive()) continue;
        // Each mark is the voice's snapshot of the main parameter, normalized, with its activity
        // level.
        voiceMarks.push_back({p->toNormalized(voice.paramSnapshot[index].load()), voice.activityLevel()});
    }
    // marksStand is true when nothing changed since the previous collection; marksMoved then
    // demands an exact match.
    marksStand = voiceMarks == collectedBefore;
}

std::string DoubleKnob::helpName() const {
    if (!helpKey.empty()) return helpKey;
    return params[0] ? params[0]->getFullName() : std::string();
}

void DoubleKnob::setActivePart(int part) {
    if (part == activePart) return;
    activePart = part;
    // The backdrop dims the part that is not active, so it must be repainted.
    SetBackdropDirty();
}

void DoubleKnob::OnMouseDown(float x, float y, const IMouseMod&) {
    setActivePart(partAt({x, y}));
    dragging = true;
    if (GetUI()) GetUI()->HideMouseCursor(true, true);
    const Param* p = params[activePart];
    // A host edit opens only for a parameter the host knows (host index 0 or more); editHostIndex
    // remembers it for the drag and the release.
    if (p && p->getHostIndex() >= 0 && GetDelegate()) {
        editHostIndex = p->getHostIndex();
        GetDelegate()->BeginInformHostOfParamChangeFromUI(editHostIndex);
    }
    gearing.restart(now());
}

void DoubleKnob::OnMouseDrag(float, float, float dX, float dY, const IMouseMod&) {
    // Only a drag that a press started: the press of a double click begins no edit.
    if (activePart < 0 || !dragging) return;
    Param* p = params[activePart];
    if (!p) return;
    const float v = p->getNormalized();
    // Up and to the right raise the value; vertical movement counts four times.
    const float step = gearing.scale(0.25f * dX - dY, now());
    p->setNormalized(clampf(v + step, 0.f, 1.f));
    // The host receives the value after clamping, read back from the parameter.
    if (editHostIndex >= 0) GetDelegate()->SendParameterValueFromUI(editHostIndex, p->getNormalized());
    SetDirty(false);
}

void DoubleKnob::OnMouseUp(float, float, const IMouseMod&) {
    dragging = false;
    if (GetUI()) GetUI()->HideMouseCursor(false, true);
    // Ends exactly the edit the press began, so the release of a double click ends nothing.
    if (editHostIndex >= 0 && GetDelegate()) GetDelegate()->EndInformHostOfParamChangeFromUI(editHostIndex);
    editHostIndex = -1;
}

void DoubleKnob::OnMouseDblClick(float, float, const IMouseMod&) {
    resetToDefault();
    // The reset is not reported value by value: the host re-reads them.
    if (GetDelegate()) GetDelegate()->InformHostOfParamValuesChangedFromUI();
}

void DoubleKnob::OnMouseOver(float x, float y, const IMouseMod& mod) {
    // A move reported outside the control's rectangle is handled as leaving it.
    const bool inside = GetRECT().Contains(x, y);
    if (inside)
        Widget::OnMouseOver(x, y, mod);
    else
        Widget::OnMouseOut();
    hoverTarget = inside ? 1.f : 0.f;
}

void DoubleKnob::OnMouseOut() {
    Widget::OnMouseOut();
    hoverTarget = 0.f;
}

void DoubleKnob::tick() {
    // Redrawn while the voices' marks move, once more when the last one has gone, and when the
    // engine's value moved away from the one shown: the host's automation reaches the engine in an
    // audio block, before or after the editor hears of it.
    bool moved = marksMoved();
    for (int part = 0; part < 2; ++part)
        moved = moved || (shownKept && params[part] && params[part]->getValue() != shownValues[part]);
    if (moved) SetDirty(false);
    // While hovering without dragging, the active part follows the cursor.
    if (GetMouseIsOver() && !dragging && GetUI()) {
        float x = 0.f, y = 0.f;
        GetUI()->GetMouseLocation(x, y);
        setActivePart(partAt({x, y}));
    }
    // hover eases toward its target and the backdrop depends on it, so each step repaints the
    // backdrop.
    if (easeHover(hover, hoverTarget, lastTickTime, now())) SetBackdropDirty();
}

float DoubleKnob::markPlace(float value) const {
    // The knob's arc has no room outside 0..1; DoubleRect overrides this without clamping.
    return clampf(value, 0.f, 1.f);
}

bool DoubleKnob::marksMoved() const {
    if (voiceMarks.size() != drawnMarks.size()) return true;
    // A mark may lag behind its voice by less than a device pixel while it moves, not once it stands.
    if (marksStand) return voiceMarks != drawnMarks;
    for (size_t i = 0; i < voiceMarks.size(); ++i) {
        const VoiceMark &mark = voiceMarks[i], &was = drawnMarks[i];
        const float shift = std::fabs(markPlace(mark.value) - markPlace(was.value));
        // drawnTravel is the arc's length in device pixels: with 150, a shift of 0.004 moves the
        // mark 0.6 pixels and triggers nothing.
        if (shift * drawnTravel >= 1.f) return true;
        // A change of level counts only when it changes the mark's 8-bit alpha.
        if (withAlphaScaled(drawnMod, mark.level).A != withAlphaScaled(drawnMod, was.level).A) return true;
    }
    return false;
}

void DoubleKnob::takeShown(const IGraphics& g, IColor mod, float travel) {
    // After the first draw, only a draw covering the whole control refreshes the snapshot, so tick
    // keeps comparing against what is wholly on screen.
    if (shownKept && !g.DrawsWhole(GetRECT())) return;
    shownKept = true;
    for (int part = 0; part < 2; ++part) shownValues[part] = params[part]->getValue();
    drawnMarks = voiceMarks; // within the reserved room: no allocation
    drawnMod = mod;
    drawnTravel = travel;
}

DoubleKnob::Rings DoubleKnob::rings(const StyleOwner& store) const {
    Rings k;
    const IRECT& rect = GetRECT();
    k.cx = rect.MW();
    // The centre sits 60% down the height, or half the width down when that is higher, so the
    // circle fits both ways.
    k.cy = std::min(rect.T + 0.6f * rect.H(), rect.T + rect.W() / 2.f);
    const float reach = std::min(rect.W() / 2.f, k.cy - rect.T) - 1.f;
    // An outline wider than the knob would leave it a negative radius: that counts as missing.
    k.ow = store.getColorOr(keys.outline, COLOR_TRANSPARENT).A > 0
               ? store.getValue(keys.outlineWidth, 1.f, 0.f, std::max(0.f, reach))
               : 0.f;
    k.r0 = reach - k.ow;
    k.innerR = k.r0 * lerp(0.66f, 0.6f, hover);
    // With reach 20 and an outline of 1: r0 is 19; at hover 0 the ring spans 12.54 to 15.54, at
    // full hover 11.4 to 19.
    k.outerR = lerp(k.innerR + 3.f, k.r0, hover);
    k.bodyR = 0.9f * k.innerR - 0.5f;
    k.ringR = (k.innerR + k.outerR) / 2.f;
    k.ringW = k.outerR - k.innerR;
    return k;
}

void DoubleKnob::DrawBackdrop(IGraphics& g) {
    const StyleOwner* store = styleOwnerOf(&g);
    if (!store || !params[0] || !params[1]) return;
    const Rings k = rings(*store);
    const IColor outline = store->getColorOr(keys.outline, COLOR_TRANSPARENT);
    // At full hover over the main part, the amount's empty track shows at half strength.
    const float modDim = lerp(1.f, activePart != 1 ? 0.5f : 1.f, hover);
    // Kept as a picture too: hovering back and forth between the parts repaints nothing new.
    under.draw(
        g, store, GetRECT(),
        [&] {
            if (outline.A > 0 && k.ow > 0.f) {
                // The outline's width as a fraction of a turn at the outer radius (6.28 standing
                // in for two pi), added at each end so the outline also wraps the track's ends.
                const float gap = k.ow / (6.28f * k.outerR);
                g.DrawArc(outline, k.cx, k.cy, (k.outerR + k.ow + k.bodyR) / 2.f, 360.f * (-0.375f - gap),
                          360.f * (0.375f + gap), nullptr, k.outerR + k.ow - k.bodyR);
            }
            g.DrawArc(withAlphaScaled(store->getColorOr(keys.trackOff, COLOR_TRANSPARENT), modDim), k.cx,
                      k.cy, k.ringR, -135.f, 135.f, nullptr, k.ringW);
        },
        hover + 10.f * float(activePart + 1));
}

void DoubleKnob::Draw(IGraphics& g) {
    const StyleOwner* store = styleOwnerOf(&g);
    if (!store || !params[0] || !params[1]) return;
    auto color = [&](const std::string& key) { return store->getColorOr(key, COLOR_TRANSPARENT); };
    const IColor trackOn = color(keys.trackOn), notch = color(keys.notch), fill = color(keys.fill),
                 edge = color(keys.edge), mod = color(keys.mod);
    // A shadow above 1 is taken as a channel value.
    const float shine = store->getValue(keys.shine, 0.f, 0.f, 1.f),
                shadow = store->getValue(keys.shadow, 0.f, 0.f, 255.f);

    const IRECT& rect = GetRECT();
    const Rings k = rings(*store);
    const float cx = k.cx, cy = k.cy, innerR = k.innerR, outerR = k.outerR, bodyR = k.bodyR;
    const float ringR = k.ringR, ringW = k.ringW;
    // Travel is the 270-degree arc at the outer radius, in device pixels, for marksMoved's
    // one-pixel test.
    takeShown(g, mod, 0.75f * kTwoPi * outerR * g.GetTotalScale());

    // The amount is taken over 100 although it reaches only 99.
    const float v = params[0]->toNormalized(shownValues[0]);
    const float m = shownValues[1] / 100.f;
    const float aMain = -0.375f + 0.75f * clampf(v, 0.f, 1.f);
    // Angles are in turns, spanning -0.375 to 0.375 (plus or minus 135 degrees); main plus amount
    // is clamped to the same span.
    const float aMod = -0.375f + 0.75f * clampf(v + m, 0.f, 1.f);
    const float mainDim = lerp(1.f, activePart != 0 ? 0.5f : 1.f, hover);
    if (trackOn.A > 0) {
        // A zero amount still shows a short mark at the value.
        const float mid = (aMain + aMod) / 2.f;
        // Widening around the midpoint keeps the arc at least 0.02 turns (7.2 degrees) long.
        g.DrawArc(trackOn, cx, cy, ringR, 360.f * std::min({aMain, aMod, mid - 0.01f}),
                  360.f * std::max({aMain, aMod, mid + 0.01f}), nullptr, ringW);
    }
    // The body's gradients are the costliest part, and a knob is redrawn while the voices' marks
    // move: the body is kept, repainted only when the hover resizes it, and copied over no more
    // than its shadow's reach.
    const IRECT bodyArea =
        IRECT(cx - 1.12f * bodyR - 1.f, cy - bodyR - 1.f, cx + 1.12f * bodyR + 1.f, cy + 1.42f * bodyR + 1.f)
            .Intersect(rect);
    body.draw(
        g, store, bodyArea,
        [&] {
            if (shadow > 0.f) {
                // A shadow of 0.5 means alpha 127.5; one of 200 is taken as it stands.
                const float a = shadow <= 1.f ? shadow * 255.f : shadow;
                const float sy = cy + 0.3f * bodyR, rs = 1.12f * bodyR;
                g.PathClear();
                g.PathCircle(cx, sy, rs);
                g.PathFill(IPattern::CreateRadialGradient(
                    cx, sy, rs, {{COLOR_BLACK.WithAlpha(alphaChannel(a)), 0.5f}, {COLOR_TRANSPARENT, 1.f}}));
            }
            if (fill.A > 0) fillShadedCircle(g, cx, cy, bodyR - 0.5f, cy - bodyR, cy + bodyR, fill, shine);
            g.PathClear();
            g.PathCircle(cx, cy, bodyR);
            g.PathStroke(
                IPattern::CreateLinearGradient(cx, cy - bodyR, cx, cy - 0.5f * bodyR,
                                               {{offsetRGB(edge, int(255.f * shine)), 0.f}, {edge, 1.f}}),
                1.f);
        },
        bodyR);

    // The thin tick on the ring marks main plus amount; the body's notch marks the main value and
    // dims when the ring is the active part.
    const IVec2 tickIn = polar(cx, cy, innerR, aMod), tickOut = polar(cx, cy, outerR, aMod);
    g.DrawLine(notch, tickIn.x, tickIn.y, tickOut.x, tickOut.y, nullptr, 1.f);
    const float notchLength = store->getValue(keys.notchLength, 1.f, 0.f, 1.f);
    const IVec2 notchIn = polar(cx, cy, (1.f - notchLength) * bodyR, aMain),
                notchOut = polar(cx, cy, bodyR, aMain);
    g.DrawLine(withAlphaScaled(notch, mainDim), notchIn.x, notchIn.y, notchOut.x, notchOut.y, nullptr, 1.f);

    if (mod.A > 0)
        for (const VoiceMark& mark : drawnMarks) {
            const float a = 360.f * (-0.375f + 0.75f * markPlace(mark.value));
            g.DrawArc(withAlphaScaled(mod, mark.level), cx, cy, ringR, a - 4.f, a + 4.f, nullptr, ringW);
        }
    // Kept for partAt's hit tests until the next draw.
    centre = {cx, cy};
    innerRadius = innerR;
}

DoubleRect::DoubleRect(Param* main, Param* mod, const IRECT& bounds, std::string styleId, const char* fontId,
                       float fontSize)
    : DoubleKnob(main, mod, bounds, std::move(styleId)), fontId(fontId), fontSize(fontSize) {
    // The rectangle draws everything in Draw and keeps no backdrop.
    SetBackdrop(EBackdrop::None);
}

float DoubleRect::markPlace(float value) const {
    // Unclamped: the dial's marks may go past its ends.
    return value;
}

int DoubleRect::partAt(IVec2 p) const {
    // The right half edits the amount, the left half the main value.
    return p.x > GetRECT().MW() ? 1 : 0;
}

void DoubleRect::Draw(IGraphics& g) {
    const StyleOwner* store = styleOwnerOf(&g);
    if (!store || !params[0] || !params[1]) return;
    const IColor fill = store->getColor(keys.fill), text = store->getColor(keys.text);
    const IColor mod = store->getColor(keys.mod);
    const IRECT& rect = GetRECT();
    g.FillRect(fill, rect);
    const IRECT inner = rect.GetPadded(-4.f);
    const float r = inner.H() / 2.f, dx = inner.R - r - 2.f, dy = inner.T + r;
    takeShown(g, mod, 0.75f * kTwoPi * r * g.GetTotalScale());

    // The focus band shows only while the mouse is over the control.
    const int focus = GetMouseIsOver() ? activePart : -1;
    if (focus >= 0) {
        const IRECT band = rect.GetPadded(-2.f);
        const IRECT half = focus == 0 ? IRECT(band.L, band.T, inner.MW(), band.B)
                                      : IRECT(inner.MW(), band.T, band.R, band.B);
        g.FillRect(store->getColorOr(keys.focus, COLOR_TRANSPARENT), half);
    }

    char value[32];
    formatNumberC(value, sizeof value, "%.0f", shownValues[0]);
    const IText style(fontSize > 0.f ? fontSize : 0.66f * rect.H(),
                      withAlphaScaled(text, focus == 0 ? 1.f : 0.5f), fontId, EAlign::Near, EVAlign::Middle);
    g.DrawText(style, value, inner);

    const IColor c = lerpColor(text, fill, focus == 1 ? 0.2f : 0.7f);
    // The dial's amount is taken over 99 and kept within the dial.
    const float v = params[0]->toNormalized(shownValues[0]);
    // The amount is clamped so main plus amount stays in 0..1: at v = 0.8, an amount of 50 gives
    // 0.505, cut to 0.2.
    const float m = clampf(shownValues[1] / 99.f, -v, 1.f - v);
    const float lo = std::min(v, v + m), hi = std::max(v, v + m);
    // The needle's angle, in radians from +x on a y-down screen: v = 0 gives 135 degrees
    // (down-left), v = 1 gives 405, i.e. 45 degrees (down-right), sweeping 270 degrees over the
    // top.
    const float t = kTwoPi * (6.f * v + 3.f) / 8.f;
    g.DrawLine(c, dx, dy, dx + r * std::cos(t), dy + r * std::sin(t), nullptr, 1.f);
    g.DrawArc(c, dx, dy, 0.8f * r, -135.f + 270.f * lo, -135.f + 270.f * hi, nullptr, 0.4f * r);
    // Thin outer arcs run from the dial's ends to within 0.05 of the amount's band, and are left
    // out when the band reaches that close to an end.
    if (lo > 0.05f) g.DrawArc(c, dx, dy, r, -135.f, -135.f + 270.f * (lo - 0.05f), nullptr, 1.f);
    if (hi < 0.95f) g.DrawArc(c, dx, dy, r, -135.f + 270.f * (hi + 0.05f), 135.f, nullptr, 1.f);

    // Each voice's mark is a 16-degree slice of the band's ring, its alpha scaled by the voice's
    // level.
    for (const VoiceMark& mark : drawnMarks) {
        const float a = -135.f + 270.f * markPlace(mark.value);
        g.DrawArc(withAlphaScaled(mod, mark.level), dx, dy, 0.8f * r, a - 8.f, a + 8.f, nullptr, 0.4f * r);
    }
}

/*
 * Draws a keyboard of keyCount keys from twelve per-octave key shapes, and turns presses and drags
 * into reports. For each report the action fires with currentKey and pressed set, and
 * ClavNotes::onReport reads those two fields to send at most one note-off and one note-on.
 * currentKey counts from the first drawn key, and baseNote is added only in ClavNotes. setLitKeys
 * only recolours keys.
 */
#include "PianoClav.h"

#include "IGraphics.h"
#include "StyledDrawing.h"
#include "ThemeOf.h"

#include <algorithm>
#include <cmath>

// Example: with k = 10, white keys 1, 3 and 7 start at 16.7, 50 and 120, the last being the next
// octave's C.
float PianoClav::whiteKeyX(int i, float k) {
    // C, D and E share 5 key widths, F to B share 7.
    return i <= 2 ? k * (5.f / 3.f) * float(i) : k * (5.f + 7.f * float(i - 3) / 4.f);
}

PianoClav::PianoClav(const IRECT& bounds, int base, float keyWidth)
    : Widget(bounds), keyCount(int(bounds.W() / keyWidth)), baseNote(base), litKeys(size_t(keyCount), 0.f),
      octaveWidth(12.f * keyWidth) {
    styleId = "clav";
    SetDblAsSingleClick(true);
    const float k = keyWidth, h = bounds.H(), b = 0.64f * h;
    int white = 0;
    for (int s = 0; s < 12; ++s) {
        const bool black = isBlack(s);
        keyRects[s][0] = makeRect(k * float(s) + 1.f, 0.f, k - 2.f, black ? b - 2.f : b, 0.f);
        if (black) {
            // Black keys get an empty lower part, which Draw skips by its area.
            keyRects[s][1] = makeRect(whiteKeyX(white, k), b, 0.f, 0.f, 0.f);
        } else {
            const float x0 = whiteKeyX(white, k), x1 = whiteKeyX(white + 1, k);
            keyRects[s][1] = makeRect(x0 + 1.f, b, x1 - x0 - 2.f, h - b, 0.f);
            ++white;
        }
    }
}

void PianoClav::noteAt(float x, float y, bool force) {
    const IRECT& r = GetRECT();
    // A captured pointer can be anywhere; far beyond MIDI's range every octave plays nothing anyway.
    const int octave = int(std::clamp(std::floor((x - r.L) / octaveWidth), -1000.f, 1000.f));
    // Folds the point into one octave, so the twelve shapes serve all octaves.
    const float px = x - r.L - float(octave) * octaveWidth, py = y - r.T;
    for (int s = 0; s < 12; ++s) {
        for (const IRECT& part : keyRects[s]) {
            const int key = s + 12 * octave;
            // A point in a gap between keys matches nothing and leaves currentKey unchanged.
            if (part.Contains(px, py) && (force || key != currentKey)) {
                currentKey = key;
                fireAction();
            }
        }
    }
}

int PianoClav::setLitKeys(const std::vector<float>& lit) {
    int changed = 0;
    for (size_t k = 0; k < litKeys.size(); ++k) {
        const float v = k < lit.size() ? lit[k] : 0.f;
        if (litKeys[k] != v) ++changed;
        litKeys[k] = v;
    }
    // false: the redraw does not fire the action, so a change of lighting never starts a note.
    if (changed > 0) SetDirty(false);
    return changed;
}

void PianoClav::OnMouseDown(float x, float y, const IMouseMod&) {
    // Set before noteAt so its report reads as a press; force re-reports the same key, which
    // restarts its note.
    pressed = 1;
    noteAt(x, y, true);
}

void PianoClav::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
    noteAt(x, y, false);
}

void PianoClav::OnMouseUp(float, float, const IMouseMod&) {
    // Cleared first, so ClavNotes only ends the sounding note.
    pressed = 0;
    fireAction();
}

void PianoClav::Draw(IGraphics& g) {
    const StyleOwner& theme = themeOf(g);
    const IColor white = theme.getColor("clav_white");
    const IColor black = theme.getColor("clav_black");
    const IColor whiteDown = theme.getColor("clav_white_down");
    const IColor blackDown = theme.getColor("clav_black_down");
    const IColor border = theme.getColorOr("clav_blackBorder", COLOR_TRANSPARENT);

    const IRECT& r = GetRECT();
    const float scale = g.GetTotalScale();
    // The seam between a white key's two parts falls on a device pixel edge.
    const float cutY = std::round((r.T + keyRects[0][0].B) * scale) / scale;
    for (int n = 0; n < keyCount; ++n) {
        const int octave = n / 12, s = n % 12;
        const bool isBlackKey = isBlack(s);
        const float lit = n < int(litKeys.size()) ? litKeys[size_t(n)] : 0.f;
        const IColor colour =
            isBlackKey ? lerpColor(black, blackDown, lit) : lerpColor(white, whiteDown, lit);
        for (int part = 0; part < 2; ++part) {
            if (keyRects[s][part].Area() < 1.f) continue;
            IRECT p = keyRects[s][part].GetTranslated(r.L + float(octave) * octaveWidth, r.T);
            // Both white parts share the rounded seam. Example: top 10.2, seam 32, scale 1.5 give
            // 63.3, which rounds to 63, so cutY is 42.
            if (!isBlackKey) (part == 0 ? p.B : p.T) = cutY;
            g.FillRect(colour, p);
            if (isBlackKey && border.A > 0) g.DrawRect(border, p.GetPadded(-0.5f), nullptr, 1.f);
        }
    }
}

void ClavNotes::onReport(const PianoClav& clav, const Send& send) {
    // Every report ends the note sounding from the keyboard: a release, or a new key reached.
    if (soundingNote >= 0) {
        send(false, soundingNote, 0);
        soundingNote = -1;
    }
    // Example: baseNote 48 and currentKey 12 give note 60.
    const int note = clav.baseNote + clav.currentKey;
    // A drag past either end of the keyboard may reach notes MIDI cannot carry: silence there.
    if (clav.pressed == 1 && note >= 0 && note <= 127) {
        send(true, note, kVelocity);
        soundingNote = note;
    }
}

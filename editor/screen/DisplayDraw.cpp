// The OS screen's drawing: panel, fading layer, pages, boxes, buttons and bezel.
#include "DisplayFrame.h"

#include "NodeCanvas.h"
#include "StyleOwnerOf.h"
#include "StyledDrawing.h"

#include <algorithm>
#include <cmath>

namespace {

// With no style owner every theme colour falls back to an opaque mid-grey, so the screen still
// draws without a theme.
IColor themeColor(const StyleOwner* store, const char* key) {
    return store != nullptr ? store->getColor(key) : IColor(255, 150, 150, 150);
}

// The trail fades completely in this many seconds.
constexpr double kFadeSeconds = 0.15;

} // namespace

// The panel and frame sit on the rectangle 4 inside the control, the same rectangle advanceImage
// keeps its layer over, so the fading image lies exactly on them.
void Display::DrawBackdrop(IGraphics& g) {
    const StyleOwner* store = styleOwnerOf(&g);
    const IRECT R = GetRECT();
    const IRECT I = R.GetPadded(-4.f);
    underlay.draw(g, store, R, [&] {
        drawStyledPanel(store, g, "screen", I, 0.f, 0.00001f, -1.f);
        drawStyledFrame(store, g, "screen_bg", I, 4.f, kCornersAll);
    });
}

void Display::Draw(IGraphics& g) {
    const StyleOwner* store = styleOwnerOf(&g);
    const IRECT R = GetRECT();
    // Each area of a frame that reaches the screen draws it: the image moves on in the first, the
    // others show it as it stands. Drawn again, it would fade nothing and lay its full-strength
    // parts over themselves.
    if (!g.CheckLayer(layer) || drawnFrame != g.FrameSerial()) {
        advanceImage(g, store);
        drawnFrame = g.FrameSerial();
    }
    g.DrawLayer(layer);

    // The bezel reaches into the image only at its rounded corners: copied along the edges alone.
    const float bezelCorner =
        store != nullptr ? store->getValue("screen_bezelCorner", 0.f, 0.f, std::min(R.W(), R.H()) / 2.f)
                         : 0.f;
    // The strips must cover the 4 px padding plus the rounded corner's reach into the image, with
    // 1 px to spare: a corner of 6.3 gives 4 + 7 + 1 = 12 px strips.
    const float reach = 4.f + std::ceil(std::max(0.f, bezelCorner)) + 1.f;
    // Top and bottom strips run the full width; the side strips stop at them, so no pixel is
    // covered by two strips.
    const IRECT edges[] = {IRECT(R.L, R.T, R.R, R.T + reach), IRECT(R.L, R.B - reach, R.R, R.B),
                           IRECT(R.L, R.T + reach, R.L + reach, R.B - reach),
                           IRECT(R.R - reach, R.T + reach, R.R, R.B - reach)};
    for (const IRECT& edge : edges) {
        g.PathClipRegion(edge);
        // The bezel is drawn once per strip, each time clipped to that strip.
        bezel.draw(g, store, R, [&] {
            // A 4 px stroke centred 2 inside R covers exactly the 4 px band between R and the
            // image rectangle.
            g.DrawRoundRect(themeColor(store, "screen_bezel"), R.GetPadded(-2.f), bezelCorner, nullptr, 4.f);
        });
    }
    // Clears the last strip's clip so later drawing in this frame is not confined to it.
    g.PathClipRegion();
}

void Display::advanceImage(IGraphics& g, const StyleOwner* store) {
    Frame fr;
    fr.inner = GetRECT().GetPadded(-4.f);
    const IRECT& I = fr.inner;

    const double now = clockNow();
    // lastDrawTime starts at -100, so the first image gets a large dt, a fade of 1 and a full
    // erase; a clock that steps back gives dt 0.
    const float dt = float(std::max(0.0, now - lastDrawTime));
    lastDrawTime = now;
    // At 60 frames a second dt is about 0.0167, giving a fade of about 0.111: each frame erases
    // about 11% of what the layer holds.
    fr.fade = std::min(1.f, float(dt / kFadeSeconds));

    // Resuming keeps the old image to fade it; only without a layer does a fresh one start over
    // the inner rectangle.
    if (g.CheckLayer(layer))
        g.ResumeLayer(layer);
    else
        g.StartLayer(this, I);
    const IBlend erase(EBlend::DstOut, 1.f);
    // With DstOut the black fill removes the destination in proportion to its own alpha, 255 ×
    // fade rounded, and leaves colour untouched.
    g.FillRect(IColor(int(255.f * fr.fade + 0.5f), 0, 0, 0), I, &erase);

    const IColor screenText = themeColor(store, "screen_text");
    fr.back = themeColor(store, "screen_bg");
    // New text is drawn at fade^0.9 of the theme alpha (0.138 for a fade of 0.111), so the image
    // builds to strength over several frames.
    fr.text = withAlphaScaled(screenText, std::pow(fr.fade, 0.9f));
    // Plot fills are halved under help text so the text stays readable over them.
    fr.plot = withAlphaScaled(fr.text, helpText.empty() ? 0.2f : 0.1f);
    // Boxes use a colour 30% of the way from the text colour toward the background.
    fr.box = lerpColor(screenText, fr.back, 0.3f);
    fr.style = IText(18.f, fr.text, fontId, EAlign::Center, EVAlign::Middle);

    // The plots are drawn before any page so text and boxes lie over them.
    if (mode == envelopePlot) drawEnvelopePlot(g, fr);
    if (mode == filterPlot) drawFilterPlot(g, fr);
    if (mode == wavePlot) drawWavePlot(g, fr);

    // Any help text overrides every page: control falls to drawInfoRows, which then shows only row
    // 0, with the help below it.
    if (mode == browse && helpText.empty()) {
        drawMenuPage(g, fr);
    } else if (mode == search && helpText.empty()) {
        drawSearchPage(g, fr, dt);
    } else if (mode == patchMap && mapBuilding && helpText.empty()) {
        g.DrawText(fr.style, "building map...", I);
    } else if (mode == patchMap && nodeCanvas != nullptr && nodeCanvas->IsHidden() && helpText.empty()) {
        nodeCanvas->setBounds(I);
        nodeCanvas->showCloseButton = false;
        nodeCanvas->Draw(g);
    } else {
        drawInfoRows(g, fr);
    }

    // Help text starts 32 below the top, under the single info row drawn above.
    if (!helpText.empty()) {
        fr.style =
            fr.style.WithFGColor(fr.text).WithSize(15.f).WithAlign(EAlign::Near).WithVAlign(EVAlign::Top);
        g.DrawMultiLineText(fr.style, helpText.c_str(), IRECT(I.L + 8, I.T + 32, I.R - 8, I.B));
    }

    // Boxes and buttons go last so they lie over every page; they also set the rectangles that
    // clicks are tested against.
    drawBoxes(g, fr);
    drawBottomButtons(g, fr);

    // The finished layer is kept for the next frame's fade and for Draw to show.
    layer = g.EndLayer();
}

void Display::drawMenuPage(IGraphics& g, Frame& fr) {
    if (cursor == nullptr) return;
    const IRECT& I = fr.inner;
    const DirEntry* P = cursor->parent;
    fr.style.mAlign = EAlign::Near;
    // At the top level the previous sibling shows above the cursor, and the next one below it only
    // while the mouse is away; deeper, only the cursor row shows.
    const bool atTop = P == &root;
    const int first = atTop ? -1 : 0;
    const int last = atTop && !GetMouseIsOver() ? 1 : 0;
    for (int o = first; o <= last; ++o) {
        const DirEntry* e = cursor->siblingOf(o, false);
        if (e == nullptr) continue;
        std::string label = removeExtension(e->name);
        // While editedMarker is set, every file row drawn gets a trailing "*", folders none.
        if (editedMarker && e->kind == DirEntry::File) label += "*";
        // Row o spans MH + 20(o − 0.5) to 20 lower, so the cursor row is centred on the middle
        // line.
        const float y = I.MH() + 20.f * (float(o) - 0.5f);
        const IRECT row(I.L + 48, y, I.R, y + 20);
        // The cursor row is full strength; its neighbours are scaled to 0.35.
        fr.style.mFGColor = withAlphaScaled(fr.text, 1.f - 0.65f * std::fabs(float(o)));
        g.DrawText(fr.style, label.c_str(), row);
        // The ">" marks an entry that opens further, a folder with children or the map entry,
        // placed 8 px past its measured text.
        if (o == 0 && (!e->children.empty() || e->kind == kPatchMapKind)) {
            IRECT measured = row;
            g.MeasureText(fr.style, label.c_str(), measured);
            g.DrawText(fr.style, ">", IRECT(measured.R + 8, row.T, measured.R + 28, row.B));
        }
    }
    fr.style.mFGColor = fr.text;
    // The parent's name sits above the rows in 15 pt, joined by an L-shaped line that ends at 44,
    // just before the rows begin at 48.
    if (P != nullptr && !P->name.empty()) {
        fr.style.mSize = 15.f;
        g.DrawText(fr.style, P->name.c_str(), IRECT(I.L + 8, I.MH() - 24, I.R, I.MH() - 8));
        g.DrawLine(fr.text, I.L + 24, I.MH() - 8, I.L + 24, I.MH(), nullptr, 1.f);
        g.DrawLine(fr.text, I.L + 24, I.MH(), I.L + 44, I.MH(), nullptr, 1.f);
    }
}

void Display::drawSearchPage(IGraphics& g, Frame& fr, float dt) {
    const IRECT& I = fr.inner;
    constexpr float kRow = 18.f;
    fr.style.mAlign = EAlign::Near;
    // The close box of this mode stands at the top right, 2 inside the screen and 20 wide.
    queryRect = IRECT(I.L + 8, I.T + 4, I.R - 2 - 20 - 4, I.T + 22);
    g.DrawText(fr.style, query.c_str(), queryRect);

    caretPhase += dt;
    // caretPhase wraps into 0..1 seconds; the caret shows for the first half of each second.
    caretPhase -= std::floor(caretPhase);
    if (caretPhase < 0.5f) {
        IRECT measured = queryRect;
        float x = queryRect.L, top = queryRect.T, bottom = queryRect.B;
        // With an empty query the caret sits at the field's left edge, not at a zero-width
        // measurement.
        if (!query.empty()) {
            g.MeasureText(fr.style, query.c_str(), measured);
            x = measured.R, top = measured.T, bottom = measured.B;
        }
        g.FillRect(fr.text, IRECT(x + 2, top, x + 12, bottom));
    }
    g.DrawLine(fr.text, queryRect.L, queryRect.B, queryRect.R, queryRect.B, nullptr, 1.f);

    const int n = int(hits.size());
    const int shown = std::min(n, 3);
    // Up to three hits show, keeping the selection one row from the top when the list allows: with
    // 10 hits, selection 5 shows 4–6, selection 9 shows 7–9, and no selection (-1) shows 0–2.
    const int first = std::max(0, std::min(selectedHit - 1, n - shown));
    for (int j = 0; j < shown; ++j) {
        const IRECT row(I.L + 8, I.T + 24 + kRow * float(j), queryRect.R, I.T + 24 + kRow * float(j + 1));
        const std::string name = fileNameOf(hits[size_t(first + j)]);
        // The selected hit is inverted: a filled bar with background-coloured text.
        if (first + j == selectedHit) {
            g.FillRect(fr.text, row);
            g.DrawText(fr.style.WithFGColor(fr.back), name.c_str(), row);
        } else {
            g.DrawText(fr.style, name.c_str(), row);
        }
    }
    if (n > shown) {
        const float track = kRow * float(shown);
        const float top = I.T + 24;
        g.DrawLine(fr.text, I.L + 4, top, I.L + 4, top + track, nullptr, 1.f);
        // The scroll thumb covers first/n to (first + shown)/n of the track: 10 hits from 4 fill
        // 0.4 to 0.7 of 54 px.
        g.FillRect(fr.text, IRECT(I.L + 2, top + track * float(first) / float(n), I.L + 6,
                                  top + track * float(first + shown) / float(n)));
    }
}

void Display::drawInfoRows(IGraphics& g, Frame& fr) {
    const IRECT& I = fr.inner;
    // With help text only row 0 is drawn, so the help has the space below it.
    const int rows = helpText.empty() ? 3 : 1;
    for (int i = 0; i < rows; ++i) {
        const std::string& text = infoRows[i];
        if (text.empty()) continue;
        const float inset = i == 0 ? 40.f : 44.f;
        const IRECT r =
            makeRect(I.L + inset, I.T + 8 + 24.f * float(std::min(1, i)), I.W() - 2 * inset, 24.f, 1.f);
        fr.style.mAlign = i == 2 ? EAlign::Far : EAlign::Near;
        // Row 0 and the dimmed row are plain text, the dimmed one at half alpha; other rows are
        // inverted on a box padded 4 around their measured text.
        if (i == 0 || i == dimmedRow) {
            fr.style.mFGColor = withAlphaScaled(fr.text, i == dimmedRow ? 0.5f : 1.f);
            g.DrawText(fr.style, text.c_str(), r);
        } else {
            IRECT measured = r;
            g.MeasureText(fr.style, text.c_str(), measured);
            g.FillRect(withAlphaScaled(fr.text, 0.85f), measured.GetPadded(4.f));
            fr.style.mFGColor = fr.back;
            g.DrawText(fr.style, text.c_str(), r);
        }
        // A non-empty row 2 adds a right-aligned "Mod" on row 0, dimmed along with row 2.
        if (i == 0 && !infoRows[2].empty()) {
            fr.style.mAlign = EAlign::Far;
            fr.style.mFGColor = withAlphaScaled(fr.text, dimmedRow == 2 ? 0.5f : 1.f);
            g.DrawText(fr.style, "Mod", r);
        }
    }
    // The style carries into the next drawing, so its colour is put back to the frame's text
    // colour.
    fr.style.mFGColor = fr.text;
}

void Display::drawBoxes(IGraphics& g, Frame& fr) {
    const IRECT& I = fr.inner;
    // Both boxes are emptied each frame, so a box not drawn this frame has an empty rectangle.
    backBox = IRECT();
    enlargeBox = IRECT();
    // On the map the boxes show only while the mouse is over the screen and no press on the map is
    // held.
    const bool showEnlarge = mode == patchMap && !mapPressed && GetMouseIsOver();
    if (mode == search || showEnlarge) {
        // The negative width places the box leftward from 2 inside the right edge, into the space
        // queryRect leaves free.
        backBox = makeRect(I.R - 2, I.T + 2, -20, 20, 1.f);
        g.FillRect(fr.box, backBox);
        const IRECT c = backBox.GetPadded(-4.f);
        g.DrawLine(fr.back, c.L, c.T, c.R, c.B, nullptr, 2.f);
        g.DrawLine(fr.back, c.R, c.T, c.L, c.B, nullptr, 2.f);
    }
    // While the map is building the enlarge box is left out.
    if (showEnlarge && !mapBuilding) {
        enlargeBox = makeRect(I.L + 2, I.T + 2, 20, 20, 1.f);
        g.FillRect(fr.box, enlargeBox);
        const IRECT r = enlargeBox.GetPadded(-4.f);
        // The enlarge glyph is a corner bracket whose arms run 60% of the box's inner width from
        // its top-left.
        const float w = 0.6f * r.W();
        g.PathClear();
        g.PathMoveTo(r.L, r.T + w);
        g.PathLineTo(r.L, r.T);
        g.PathLineTo(r.L + w, r.T);
        g.PathStroke(IPattern(fr.back), 2.f);
    }
}

void Display::drawBottomButtons(IGraphics& g, Frame& fr) {
    // buttonsShown is kept so that clicks on hidden buttons are ignored.
    buttonsShown = GetMouseIsOver() && mode != search && mode != patchMap;
    if (!buttonsShown) return;
    const IRECT& I = fr.inner;
    fr.style.mAlign = EAlign::Center;
    fr.style.mVAlign = EVAlign::Middle;
    for (int i = 0; i < 3; ++i) {
        // Three 60 px buttons 4 apart span 188 px, from MW − 94 to MW + 94, rising 20 px from 4
        // above the bottom.
        buttonRects[i] = makeRect(I.MW() - 94 + 64.f * float(i), I.B - 4, 60, -20, 1.f);
        // The button whose index equals actionCode is full strength; codes outside 0..2 leave all
        // three at half.
        g.FillRect(withAlphaScaled(fr.text, actionCode == i ? 1.f : 0.5f), buttonRects[i]);
        g.DrawText(fr.style.WithFGColor(fr.back), buttonLabel(i), buttonRects[i]);
    }
}

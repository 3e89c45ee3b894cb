/*
 * Draws two display-only figures from fixed geometry and theme colours. The modulation matrix's
 * headers are five slanted rules with four rotated labels between them. The operator routing is
 * three numbered boxes centred at firstBoxY plus multiples of boxSpacing, joined top to bottom,
 * with a loop from below box 1 back into its top.
 */
#include "RoutingViz.h"

#include "FileUtils.h"
#include "IGraphics.h"
#include "StyledDrawing.h"
#include "ThemeOf.h"

ModMatrix::ModMatrix(const IRECT& bounds, Param* first) : Widget(bounds), firstCell(first) {
    SetBackdrop(EBackdrop::Whole);
}

void ModMatrix::Draw(IGraphics& g) {
    const IColor colour = themeOf(g).getColor("main_text");
    const IText style(14.f, colour, "boldFont", EAlign::Near, EVAlign::Bottom, -45.f);
    const IRECT& r = GetRECT();
    // Rules rise at 45 degrees by d, matching the labels' -45 degree angle; a height of 40 gives
    // rules from (x, B) to (x + 36, B - 36).
    const float d = r.H() - 4.f;
    for (int i = 0; i <= 4; ++i) {
        const float x = r.L + kColumnWidth * float(i);
        g.DrawLine(colour, x, r.B, x + d, r.B - d, nullptr, 0.75f);
        // Each label starts half a column (13 px) past its rule.
        if (i < 4) g.DrawText(style, toUpper(kDestinations[i]).c_str(), IRECT(x + 13.f, r.T, r.R, r.B));
    }
}

RoutingViz::RoutingViz(const IRECT& bounds, float boxY, float spacing)
    : Widget(bounds), firstBoxY(boxY), boxSpacing(spacing) {
    setHelpName("FM Algo Graph");
    SetBackdrop(EBackdrop::Whole);
}

void RoutingViz::Draw(IGraphics& g) {
    const StyleOwner& theme = themeOf(g);
    const IColor fill = theme.getColor("fmAlgo_fill");
    const IColor line = theme.getColor("fmAlgo_line");
    const IColor text = theme.getColor("fmAlgo_text");
    const IColor border = theme.getColor("fmAlgo_border");
    const IRECT& r = GetRECT();
    const float corner = theme.getValue("fmAlgo_corner", 0.f, 0.f, kBoxSize);
    const float lineWidth = theme.getValue("fmAlgo_line", 1.f, 0.f, r.W());
    const float borderWidth = theme.getValue("fmAlgo_border", 1.f, 0.f, kBoxSize / 2.f);
    const IText style(kBoxSize, text, "boldFont", EAlign::Center, EVAlign::Middle);

    IRECT boxes[3];
    for (int i = 0; i < 3; ++i) {
        // Example: firstBoxY 20 and spacing 30 put the box centres at 20, 50 and 80, and their
        // tops at 12, 42 and 72.
        boxes[i] = makeRect(r.L, firstBoxY - kBoxSize / 2.f + boxSpacing * float(i), kBoxSize, kBoxSize, 1.f);
        g.FillRoundRect(fill, boxes[i], corner);
        // Inset by half the border width, so the stroke stays inside the box.
        g.DrawRoundRect(border, boxes[i].GetPadded(-borderWidth / 2.f), corner, nullptr, borderWidth);
        const char digit[2] = {char('1' + i), 0};
        g.DrawText(style, digit, boxes[i]);
    }
    const float cx = boxes[0].MW();
    for (int i = 0; i < 2; ++i) g.DrawLine(line, cx, boxes[i].B, cx, boxes[i + 1].T, nullptr, lineWidth);

    // Operator 1 feeds back into itself: out below its box, up the right edge, in from above.
    const float yTop = r.T + lineWidth / 2.f;
    // Mirrors the top leg about box 1's centre: r.T 0 and line width 1 give yTop 0.5, and with
    // firstBoxY 20, yLoop 39.5. The half-width insets keep the stroke inside the bounds.
    const float yLoop = 2.f * firstBoxY - yTop;
    const float xRight = r.R - lineWidth / 2.f;
    g.PathClear();
    g.PathMoveTo(cx, yLoop);
    g.PathLineTo(xRight, yLoop);
    g.PathLineTo(xRight, yTop);
    g.PathLineTo(cx, yTop);
    g.PathLineTo(cx, boxes[0].T);
    g.PathStroke(line, lineWidth);
}

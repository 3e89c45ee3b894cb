/*
 * Tests text and SVG drawing on an offscreen graphics context. Each canvas loads three fonts from
 * embedded resources, attaches one control that runs a drawing function, and draws a single frame;
 * the tests then read the pixels back. Text tests compare the box of non-black pixels with sizes
 * taken from the font's own metrics through FreeType, with the aligned boxes that MeasureText
 * returns, and with line counts found by scanning rows. SVG tests load an inline document and
 * embedded icons from memory, then check the fitted placement and the colour replacement pixel by
 * pixel.
 */
#include "GraphicsTestUtil.h"
#include "Resources.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

namespace {

const ResourceEntry& font(const char* name) {
    const ResourceEntry* e = findResource(name);
    EXPECT_NE(e, nullptr) << name;
    return *e;
}

// Registers the three font IDs the tests draw with; a failed ASSERT_TRUE returns from this helper
// only, not from the calling test.
void loadFonts(IGraphics& g) {
    const ResourceEntry& regular = font("Jost-Regular.ttf");
    const ResourceEntry& medium = font("Jost-Medium.ttf");
    const ResourceEntry& mono = font("JetBrainsMono-Medium.ttf");
    ASSERT_TRUE(g.LoadFont("mainFont", regular.data, regular.size));
    ASSERT_TRUE(g.LoadFont("boldFont", medium.data, medium.size));
    ASSERT_TRUE(g.LoadFont("DisplayFont", mono.data, mono.size));
}

// Device-pixel box of every pixel that differs from black, or an empty rect.
IRECT inkBox(const IGraphics& g) {
    // The box starts inverted, so the first ink pixel sets all four edges; when no pixel differs
    // from opaque black 0xFF000000, L stays above R and an empty IRECT is returned.
    IRECT r(1e9f, 1e9f, -1e9f, -1e9f);
    for (int y = 0; y < g.ImageHeight(); ++y)
        for (int x = 0; x < g.ImageWidth(); ++x)
            if (g.GetPixel(x, y) != 0xFF000000u) {
                // Right and bottom are exclusive, so a single ink pixel at (5, 7) gives the box 5,
                // 7 to 6, 8.
                r.L = std::min(r.L, float(x)), r.T = std::min(r.T, float(y));
                r.R = std::max(r.R, float(x + 1)), r.B = std::max(r.B, float(y + 1));
            }
    return r.L > r.R ? IRECT() : r;
}

struct TextCanvas {
    RecordingDelegate dlg;
    IGraphicsOffscreen g;
    // Draws exactly one frame in the constructor, so the pixels are ready once construction
    // returns; scale multiplies logical coordinates into device pixels.
    TextCanvas(int w, int h, std::function<void(IGraphics&)> fn, float scale = 1.f) : g(dlg, w, h, scale) {
        loadFonts(g);
        g.AttachControl(new DrawControl(g.GetBounds(), std::move(fn)));
        g.Tick();
    }
};

} // namespace

// The 64 junk bytes are 1, 2, 3 followed by zeros; loading them must fail and leave no font under
// that name.
TEST(GraphicsText, FontsLoadFromMemoryOnly) {
    RecordingDelegate d;
    IGraphicsOffscreen g(d, 10, 10);
    const unsigned char junk[64] = {1, 2, 3};
    EXPECT_FALSE(g.LoadFont("junk", junk, sizeof(junk)));
    EXPECT_FALSE(g.HasFont("junk"));
    loadFonts(g);
    EXPECT_TRUE(g.HasFont("boldFont"));
    EXPECT_EQ(g.DialogFontID(), "mainFont");
}

TEST(GraphicsText, SizeIsTheSpanFromAscenderToDescender) {
    // The capital H's ink, measured in pixels, against the font's own units.
    const ResourceEntry& e = font("Jost-Regular.ttf");
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(lib, e.data, e.size, 0, &face), 0);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    ASSERT_NE(os2, nullptr);
    // Both fractions are taken against the full ascender-to-descender span, with the descender
    // negative so the subtraction adds. For ascender 800 and descender -200 the span is 1000
    // units, so at size 100 the baseline lies 80 px below the top.
    const float capPerSize = float(os2->sCapHeight) / float(face->ascender - face->descender);
    const float ascentPerSize = float(face->ascender) / float(face->ascender - face->descender);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    const float size = 100.f;
    TextCanvas c(200, 200, [&](IGraphics& g) {
        g.DrawText(IText(size, COLOR_WHITE, "mainFont", EAlign::Near, EVAlign::Top), "H",
                   IRECT(10, 20, 190, 180));
    });
    const IRECT ink = inkBox(c.g);
    // The 1.5 px tolerance allows for antialiased rows at the top and bottom of the glyph.
    EXPECT_NEAR(ink.H(), size * capPerSize, 1.5f);
    EXPECT_NEAR(ink.B, 20 + size * ascentPerSize, 1.5f); // the baseline sits one ascent below the top
}

TEST(GraphicsText, TwelvePixelLabelHoldsSizeFourteenUpperCaseText) {
    for (const char* word : {"EMPHASIS", "RELEASE", "PITCH", "TQ-5 REVERB"}) {
        for (float scale : {1.f, 2.f}) {
            TextCanvas c(
                120, 40,
                [&](IGraphics& g) {
                    g.DrawText(IText(14, COLOR_WHITE, "boldFont", EAlign::Center, EVAlign::Middle), word,
                               IRECT(0, 14, 120, 26));
                },
                scale);
            const IRECT ink = inkBox(c.g);
            // All ink must stay inside the rows 14 to 26 of the label, compared in device pixels,
            // so at scale 2 the bounds are 28 and 52.
            EXPECT_GE(ink.T, 14 * scale) << word << " " << scale;
            EXPECT_LE(ink.B, 26 * scale) << word << " " << scale;
        }
    }
}

TEST(GraphicsText, MeasureGivesTheAlignedBoxAtEveryScale) {
    RecordingDelegate d;
    IGraphicsOffscreen g1(d, 100, 100, 1.f), g2(d, 100, 100, 2.f);
    loadFonts(g1);
    loadFonts(g2);
    const IText t(20, COLOR_WHITE, "mainFont");
    IRECT r1(10, 10, 90, 50), r2 = r1;
    const float w1 = g1.MeasureText(t, "Volume", r1);
    // Widths are in logical units, so the two scales must agree to 0.01.
    EXPECT_NEAR(g2.MeasureText(t, "Volume", r2), w1, 0.01f);
    EXPECT_GT(w1, 30.f);
    EXPECT_LT(w1, 80.f);
    struct Case {
        EAlign h;
        EVAlign v;
        IRECT expected;
    };
    // Alignment moves the box inside r. The box is always 20 tall, matching the text size; in r,
    // which is 80 by 40, Center/Middle gives rows 20 to 40, centred on x 50.
    for (const Case& k : {Case{EAlign::Near, EVAlign::Top, IRECT(10, 10, 10 + w1, 30)},
                          Case{EAlign::Center, EVAlign::Middle, IRECT(50 - w1 / 2, 20, 50 + w1 / 2, 40)},
                          Case{EAlign::Far, EVAlign::Bottom, IRECT(90 - w1, 30, 90, 50)}}) {
        IRECT r(10, 10, 90, 50);
        g1.MeasureText(t.WithAlign(k.h).WithVAlign(k.v), "Volume", r);
        EXPECT_NEAR(r.L, k.expected.L, 0.01f);
        EXPECT_NEAR(r.T, k.expected.T, 0.01f);
        EXPECT_NEAR(r.R, k.expected.R, 0.01f);
        EXPECT_NEAR(r.B, k.expected.B, 0.01f);
    }
    IRECT empty(0, 0, 10, 10);
    // Empty text measures zero width.
    EXPECT_EQ(g1.MeasureText(t, "", empty), 0.f);
}

TEST(GraphicsText, DrawnTextFollowsTheAlignment) {
    const IRECT box(20, 20, 180, 60);
    for (EAlign a : {EAlign::Near, EAlign::Far}) {
        TextCanvas c(200, 80,
                     [&](IGraphics& g) { g.DrawText(IText(20, COLOR_WHITE, "mainFont", a), "Mod", box); });
        const IRECT ink = inkBox(c.g);
        // The 3 px tolerance covers the side bearings of the first and last glyph.
        if (a == EAlign::Near)
            EXPECT_NEAR(ink.L, 20, 3);
        else
            EXPECT_NEAR(ink.R, 180, 3);
    }
}

TEST(GraphicsText, RotatedTextRisesToTheRightInsideItsCorner) {
    const IRECT box(30, 10, 150, 110);
    TextCanvas c(160, 120, [&](IGraphics& g) {
        // At -45 degrees with Near/Bottom, the text is anchored at the bottom-left corner of the
        // box (30, 110) and runs up to the right.
        g.DrawText(IText(14, COLOR_WHITE, "boldFont", EAlign::Near, EVAlign::Bottom, -45.f), "DETUNE", box);
    });
    const IRECT ink = inkBox(c.g);
    // The ink may stray 1 px outside the box on the left and at the bottom.
    EXPECT_GE(ink.L, 29);
    EXPECT_LE(ink.B, 111);
    EXPECT_LT(ink.L, 36); // placed at the left and bottom of the box
    EXPECT_GT(ink.B, 100);
    EXPECT_GT(ink.H(), 25); // diagonal, not flat
    // The lowest ink lies left of the highest ink.
    int lowX = -1, highX = -1;
    // lowX is the first inked column in the lowest ink row and highX is the last inked column in
    // the highest, so lowX < highX means the text rises to the right.
    for (int x = 0; x < c.g.ImageWidth(); ++x) {
        if (c.g.GetPixel(x, int(ink.B) - 1) != 0xFF000000u && lowX < 0) lowX = x;
        if (c.g.GetPixel(x, int(ink.T)) != 0xFF000000u) highX = x;
    }
    EXPECT_LT(lowX, highX);
}

TEST(GraphicsText, MultiLineTextWrapsWordsAndKeepsLineBreaks) {
    // Counts runs of rows that hold any non-black pixel; two lines count separately only if a
    // fully black row lies between them.
    auto lineCount = [](const IGraphics& g) {
        int lines = 0;
        bool inLine = false;
        for (int y = 0; y < g.ImageHeight(); ++y) {
            bool any = false;
            for (int x = 0; x < g.ImageWidth() && !any; ++x) any = g.GetPixel(x, y) != 0xFF000000u;
            if (any && !inLine) ++lines;
            inLine = any;
        }
        return lines;
    };
    // The longest hover help at size 15 in the screen's help area (about 270 px wide) takes 3 lines.
    const char* help =
        "Sets the frequency multiple of Operator 3, the ratio of its frequency to the note's pitch";
    TextCanvas wrapped(300, 100, [&](IGraphics& g) {
        g.DrawMultiLineText(IText(15, COLOR_WHITE, "DisplayFont", EAlign::Near, EVAlign::Top), help,
                            IRECT(8, 0, 280, 100));
    });
    EXPECT_EQ(lineCount(wrapped.g), 3);
    const IRECT ink = inkBox(wrapped.g);
    EXPECT_LE(ink.R, 280);
    // Three lines at size 15 end by row 45, with one extra row allowed for antialiasing.
    EXPECT_LE(ink.B, 45 + 1);

    TextCanvas breaks(300, 100, [&](IGraphics& g) {
        g.DrawMultiLineText(IText(15, COLOR_WHITE, "mainFont", EAlign::Near, EVAlign::Top),
                            "one\r\ntwo\nthree", IRECT(0, 0, 300, 100));
    });
    // "\r\n" and "\n" each break the line once, so the CR adds no empty line and the three words
    // give three lines.
    EXPECT_EQ(lineCount(breaks.g), 3);
}

namespace {
// A 10 by 20 document: a red filled square on top, and below it a green outline 2 units wide
// around a 6 by 6 square whose inside is left unfilled.
const char* kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20" viewBox="0 0 10 20">
<rect x="0" y="0" width="10" height="10" fill="#ff0000"/>
<rect x="2" y="12" width="6" height="6" fill="none" stroke="#00ff00" stroke-width="2"/>
</svg>)";

struct SvgCanvas {
    RecordingDelegate dlg;
    IGraphicsOffscreen g{dlg, 40, 40};
    ISVG svg;
    // Null pointers keep the document's own colours. The pointers are read when the control draws,
    // and that happens during the Tick at the end of this constructor.
    explicit SvgCanvas(const IColor* stroke, const IColor* fill) {
        svg = g.LoadSVG("test.svg", kSvg, int(std::strlen(kSvg)));
        g.AttachControl(new DrawControl(g.GetBounds(), [this, stroke, fill](IGraphics& gr) {
            gr.DrawSVG(svg, IRECT(0, 0, 40, 40), nullptr, stroke, fill);
        }));
        g.Tick();
    }
};
} // namespace

TEST(GraphicsSvg, LoadsFromMemoryFitsAndKeepsItsColours) {
    SvgCanvas c(nullptr, nullptr);
    ASSERT_TRUE(c.svg.IsValid());
    EXPECT_EQ(c.svg.W(), 10.f);
    EXPECT_EQ(c.svg.H(), 20.f);
    // 10 x 20 fitted into 40 x 40: scale 2 from the top-left.
    EXPECT_TRUE(pixelIs(c.g, 10, 10, kRed));
    EXPECT_TRUE(pixelIs(c.g, 30, 10, COLOR_BLACK));
    EXPECT_TRUE(pixelIs(c.g, 4, 30, kGreen));
    EXPECT_TRUE(pixelIs(c.g, 10, 30, COLOR_BLACK)); // unfilled inside the outline
    // A second load under the same name with no data yields the document already loaded, while
    // malformed markup yields an invalid ISVG.
    EXPECT_EQ(c.g.LoadSVG("test.svg", nullptr, 0).mDoc, c.svg.mDoc);
    EXPECT_FALSE(c.g.LoadSVG("bad.svg", "<nope", 5).IsValid());
}

TEST(GraphicsSvg, GivenColoursReplaceFillAndStroke) {
    const IColor tint(255, 0x88, 0x88, 0x88);
    SvgCanvas c(&tint, &tint);
    // With the tint given for both fill and stroke it paints the square and the outline, while
    // fill="none" stays unpainted.
    EXPECT_TRUE(pixelIs(c.g, 10, 10, tint));
    EXPECT_TRUE(pixelIs(c.g, 4, 30, tint));
    EXPECT_TRUE(pixelIs(c.g, 10, 30, COLOR_BLACK)); // "none" stays none
    const IColor blue = kBlue;
    SvgCanvas fillOnly(nullptr, &blue);
    EXPECT_TRUE(pixelIs(fillOnly.g, 10, 10, kBlue));
    // With only a fill given, the stroke keeps its own green.
    EXPECT_TRUE(pixelIs(fillOnly.g, 4, 30, kGreen));
}

TEST(GraphicsSvg, EmbeddedIconsDrawInTheirTint) {
    for (const char* name : {"settings.svg", "quillo_logo.svg"}) {
        const ResourceEntry* e = findResource(name);
        ASSERT_NE(e, nullptr);
        RecordingDelegate d;
        IGraphicsOffscreen g(d, 160, 60);
        // The icons are loaded with "px" units at 72 dpi.
        const ISVG svg = g.LoadSVG(name, e->data, e->size, "px", 72.f);
        ASSERT_TRUE(svg.IsValid()) << name;
        const IColor tint(255, 217, 134, 120);
        g.AttachControl(new DrawControl(g.GetBounds(), [&](IGraphics& gr) {
            gr.DrawSVG(svg, IRECT(0, 0, 160, 60), nullptr, &tint, &tint);
        }));
        g.Tick();
        int tinted = 0, other = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 160; ++x) {
                const Rgba p = pixel(g, x, y);
                if (p.r == 217 && p.g == 134 && p.b == 120)
                    ++tinted;
                else if (p.r || p.g || p.b) {
                    // Antialiased edges are the tint over black.
                    if (std::abs(p.r * 134 - p.g * 217) > 217 * 3) ++other;
                }
            }
        EXPECT_GT(tinted, 50) << name;
        EXPECT_EQ(other, 0) << name;
    }
}

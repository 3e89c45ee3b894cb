// Text whose bytes are not valid UTF-8 or that holds noncharacters (file names from a disk) and
// drawing that fails: the picture keeps being drawn either way.
#include "GraphicsTestUtil.h"
#include "Resources.h"

#include <cstring>
#include <memory>

namespace {

const std::string R = "\xEF\xBF\xBD"; // U+FFFD

void loadFont(IGraphics& g) {
    const ResourceEntry* f = findResource("Jost-Regular.ttf");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(g.LoadFont("mainFont", f->data, f->size));
}

// The text drawn on a small canvas, with a green square drawn after it.
struct TextPicture {
    RecordingDelegate dlg;
    IGraphicsOffscreen g{dlg, 160, 40};
    float measured = 0.f;
    explicit TextPicture(const std::string& s) {
        loadFont(g);
        g.AttachControl(new DrawControl(g.GetBounds(), [this, s](IGraphics& gr) {
            IRECT box(4, 4, 150, 24);
            measured = gr.MeasureText(IText(16, COLOR_WHITE, "mainFont", EAlign::Near), s.c_str(), box);
            gr.DrawText(IText(16, COLOR_WHITE, "mainFont", EAlign::Near), s.c_str(), IRECT(4, 4, 150, 24));
            gr.DrawMultiLineText(IText(10, COLOR_WHITE, "mainFont", EAlign::Near), s.c_str(),
                                 IRECT(4, 26, 30, 40));
            gr.FillRect(kGreen, IRECT(150, 30, 160, 40));
        }));
        g.Tick();
    }
    std::vector<uint32_t> pixels() const {
        std::vector<uint32_t> p;
        for (int y = 0; y < g.ImageHeight(); ++y)
            for (int x = 0; x < g.ImageWidth(); ++x) p.push_back(g.GetPixel(x, y));
        return p;
    }
};

int inkIn(const IGraphics& g, const IRECT& r) {
    int n = 0;
    for (int y = int(r.T); y < int(r.B); ++y)
        for (int x = int(r.L); x < int(r.R); ++x) n += pixel(g, x, y).r > 40;
    return n;
}

} // namespace

TEST(GraphicsTextBytes, IllFormedTextIsDrawnAndMeasuredWithReplacementCharacters) {
    struct Case {
        const char* what;
        std::string raw, shown; // shown: worked out by hand
    };
    const std::vector<Case> cases = {
        {"Latin-1", "Caf\xE9", "Caf" + R},
        {"lone continuation byte", "Pad \x80 two", "Pad " + R + " two"},
        {"truncated four-byte sequence", "Keys \xF0\x9F\x8E", "Keys " + R},
        {"overlong forms",
         "A\xC0\xAF"
         "B\xE0\x80\xAF",
         "A" + R + R + "B" + R + R + R},
        {"surrogate", "x\xED\xA0\x80y", "x" + R + R + R + "y"},
        // Well formed, but refused by cairo.
        {"noncharacters U+FDD0, U+FFFE and U+10FFFF", "x\xEF\xB7\x90 \xEF\xBF\xBE \xF4\x8F\xBF\xBFy",
         "x" + R + " " + R + " " + R + "y"},
    };
    for (const Case& c : cases) {
        const TextPicture raw(c.raw), shown(c.shown);
        EXPECT_GT(inkIn(raw.g, IRECT(4, 4, 150, 24)), 20) << c.what;
        EXPECT_TRUE(pixelIs(raw.g, 155, 35, kGreen)) << c.what << ": drawing after the text still works";
        EXPECT_EQ(raw.measured, shown.measured) << c.what;
        EXPECT_TRUE(raw.pixels() == shown.pixels()) << c.what;
    }
}

// A control that puts the drawing context into an error state (a transform that scales to
// nothing) while broken.
struct BreakingControl : IControl {
    bool broken = true;
    bool inLayer = false;
    IColor color = kBlue;
    ILayerPtr layer;
    explicit BreakingControl(const IRECT& r) : IControl(r) {}
    void Draw(IGraphics& g) override {
        if (inLayer) {
            if (!g.CheckLayer(layer)) {
                g.StartLayer(this, GetRECT());
                g.FillRect(color, GetRECT());
                if (broken) g.PathTransformScale(0.f);
                layer = g.EndLayer();
            }
            g.DrawLayer(layer);
            return;
        }
        g.FillRect(color, GetRECT());
        if (broken) g.PathTransformScale(0.f);
    }
};

TEST(GraphicsFrames, AFailedDrawingContextDrawsAgainAndSaysSoOnce) {
    for (const bool inLayer : {false, true}) {
        RecordingDelegate dlg;
        IGraphicsOffscreen g(dlg, 100, 40);
        auto* breaker =
            static_cast<BreakingControl*>(g.AttachControl(new BreakingControl(IRECT(0, 0, 50, 40))));
        breaker->inLayer = inLayer;
        g.AttachControl(new DrawControl(IRECT(50, 0, 100, 40),
                                        [](IGraphics& gr) { gr.FillRect(kGreen, IRECT(50, 0, 100, 40)); }));
        ::testing::internal::CaptureStderr();
        g.Tick();
        // Controls drawn after the failure in the same frame still draw.
        EXPECT_TRUE(pixelIs(g, 75, 20, kGreen)) << inLayer;
        for (int i = 0; i < 5; ++i) g.Tick();
        breaker->broken = false;
        breaker->color = kRed;
        for (int i = 0; i < 2; ++i) g.Tick();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(pixelIs(g, 25, 20, kRed)) << inLayer << ": the failed area is drawn again";
        g.AttachControl(new DrawControl(IRECT(0, 0, 10, 10),
                                        [](IGraphics& gr) { gr.FillRect(kBlue, IRECT(0, 0, 10, 10)); }));
        g.Tick();
        EXPECT_TRUE(pixelIs(g, 5, 5, kBlue)) << inLayer << ": later frames draw";
        size_t reports = 0;
        for (size_t at = log.find("drawing failed"); at != std::string::npos;
             at = log.find("drawing failed", at + 1))
            ++reports;
        EXPECT_EQ(reports, 1u) << inLayer << ": " << log;
    }
}

TEST(GraphicsTextBytes, AReplacementIsVisibleInAFontWithoutTheCharacter) {
    // The font has no glyph for U+FFFD and an empty one for what it lacks: a question mark shows.
    const TextPicture stray("\x80"), mark("?");
    EXPECT_GT(inkIn(stray.g, IRECT(4, 4, 150, 24)), 10);
    EXPECT_TRUE(stray.pixels() == mark.pixels());
}

TEST(GraphicsTextBytes, TheLineEditCutsLongTextBetweenCharacters) {
    RecordingDelegate dlg;
    IGraphicsOffscreen g(dlg, 300, 100);
    loadFont(g);
    auto* target = g.AttachControl(new DrawControl(g.GetBounds(), [](IGraphics&) {}));
    std::string e200;
    for (int i = 0; i < 200; ++i) e200 += "\xC3\xA9";
    std::string e127;
    for (int i = 0; i < 127; ++i) e127 += "\xC3\xA9";
    // 256 bytes would end inside the 128th "é".
    g.CreateTextEntry(*target, IText(14, COLOR_BLACK, "mainFont"), IRECT(10, 10, 290, 30),
                      ("a" + e200).c_str());
    EXPECT_EQ(g.TextEntryText(), "a" + e127);
    g.Tick();
    g.RemoveTextEntryControl();

    // Backspace takes one drawn character: a stray byte is one, as its replacement is.
    g.CreateTextEntry(*target, IText(14, COLOR_BLACK, "mainFont"), IRECT(10, 10, 290, 30), "a\x80\x80");
    g.PressKey(kVK_END);
    g.PressKey(kVK_BACK);
    EXPECT_EQ(g.TextEntryText(), "a\x80");
    g.PressKey(kVK_LEFT);
    g.PressKey(kVK_BACK);
    EXPECT_EQ(g.TextEntryText(), "\x80");
}

TEST(GraphicsTextBytes, TypingTextThatEndsInsideASequenceReadsNoFurther) {
    RecordingDelegate dlg;
    IGraphicsOffscreen g(dlg, 300, 100);
    loadFont(g);
    auto* target = g.AttachControl(new DrawControl(g.GetBounds(), [](IGraphics&) {}));
    g.CreateTextEntry(*target, IText(14, COLOR_BLACK, "mainFont"), IRECT(10, 10, 290, 30), "");
    // Exactly as long as the text, so that a read past its end leaves the allocation.
    const char given[] = "ab\xF0\x9F\x98";
    auto text = std::make_unique<char[]>(sizeof given);
    std::memcpy(text.get(), given, sizeof given);
    g.TypeText(text.get());
    EXPECT_EQ(g.TextEntryText(), std::string(given));
    g.Tick();
}

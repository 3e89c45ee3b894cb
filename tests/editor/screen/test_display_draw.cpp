#include "DisplayFixture.h"

#include <filesystem>

namespace {

// Pages are written beside the test program, in the build tree.
std::string pngPath(const std::string& name) {
    std::filesystem::create_directories("display_pages");
    return "display_pages/" + name + ".png";
}

class DisplayDrawTest : public DisplayTest {
protected:
    // One whole frame (the trail fully faded) of the screen alone, cut out of the editor.
    void frame() { g->Tick(1.0); }
    IColor at(float x, float y) const {
        const float s = g->GetDrawScale();
        return pixelAt(*g, int(x * s), int(y * s));
    }
    bool sameArea(const std::vector<IColor>& a, const std::vector<IColor>& b) const { return a == b; }
    std::vector<IColor> area(const IRECT& r) const {
        std::vector<IColor> px;
        for (float y = r.T; y < r.B; y += 1.f)
            for (float x = r.L; x < r.R; x += 1.f) px.push_back(at(x, y));
        return px;
    }
    void writeScreen(const std::string& name) {
        // The whole editor image is written; the screen sits at its right.
        g->WritePNG(pngPath(name + "_" + std::to_string(int(g->GetDrawScale() * 100))).c_str());
    }
};

// Every page at 100 % and 200 %, for a person to look at.
TEST_F(DisplayDrawTest, EveryPageAtBothScales) {
    writeStandardFolder();
    for (int i = 0; i < 7; ++i) writePreset("Factory/Bass " + std::to_string(i + 1) + ".quillo");
    plugin->engine.param(ParamIndex::Cutoff)->setValue(1800.f);
    plugin->engine.param(ParamIndex::Emphasis)->setValue(70.f);
    plugin->engine.param(ParamIndex::Op1Fm + 3)->setValue(2.5f);
    for (float scale : {1.f, 2.f}) {
        SCOPED_TRACE(scale);
        open(scale);
        frame();
        writeScreen("browse_top");

        g->MouseMove(kScreenRect.MW(), kScreenRect.MH());
        frame();
        g->MouseMove(display->buttonRects[1].MW(), display->buttonRects[1].MH());
        frame();
        writeScreen("browse_hover_save");
        g->MouseMove(10, 10);

        display->showPreset("Factory/Deep Bass.quillo", false, false);
        display->editedMarker = true;
        frame();
        writeScreen("browse_folder_edited");
        display->editedMarker = false;

        display->mode = Display::search;
        for (const char* k : {"B", "A", "S", "S"}) display->onKey(IKeyPress("", k[0]), false);
        for (int i = 0; i < 5; ++i) display->onKey(IKeyPress("", kVK_DOWN), false);
        frame();
        writeScreen("search");
        display->mode = Display::browse;

        display->mode = Display::paramInfo;
        display->infoRows[0] = "Op2 FM";
        display->infoRows[1] = "2.50";
        display->infoRows[2] = "+12";
        display->dimmedRow = 2;
        frame();
        writeScreen("param_info");

        display->mode = Display::knobInfo;
        display->infoRows[2].clear();
        display->dimmedRow = -1;
        display->helpText = "How strongly operator 2 is modulated by operator 1, in radians of phase.";
        frame();
        writeScreen("hover_help");
        display->helpText.clear();

        display->infoRows[0] = "Loudness Attack";
        display->infoRows[1] = "100.0 ms";
        display->infoRows[2] = "+0";
        display->dimmedRow = 2;
        display->mode = Display::envelopePlot;
        display->shownInstance = 1;
        frame();
        writeScreen("envelope_plot");
        // A note sounding in the loudness decay: the marker glows under the curve where it stands.
        plugin->engine.lastVoice.store(0);
        plugin->engine.voices[0].envelopePosition[0].store(2.f);
        plugin->engine.voices[0].envelopePosition[1].store(1.4f);
        frame();
        frame(); // the marker's streak has caught up with it
        writeScreen("envelope_plot_marker");
        plugin->engine.lastVoice.store(-1);

        display->infoRows[0] = "Cutoff";
        display->infoRows[1] = "1800 Hz";
        display->mode = Display::filterPlot;
        frame();
        writeScreen("filter_plot");

        display->infoRows[0] = "Op2 FM";
        display->infoRows[1] = "2.50";
        display->mode = Display::wavePlot;
        display->shownInstance = 1;
        frame();
        writeScreen("wave_plot");
        display->shownInstance = -1;
        frame();
        writeScreen("wave_plot_mix");

        display->mode = Display::scaleInfo;
        display->infoRows[0] = "Op2 Scale";
        display->infoRows[1] = "120%";
        display->infoRows[2].clear();
        frame();
        writeScreen("scale_info");
        g.reset();
    }
}

TEST_F(DisplayDrawTest, ButtonsShowOnlyUnderThePointerWithTheHoveredOneStrong) {
    open();
    frame();
    const IRECT search(675, 310, 735, 330), save(739, 310, 799, 330);
    // A spot inside each button clear of its label.
    const IColor bare = at(search.L + 2, search.T + 2);
    g->MouseMove(kScreenRect.MW(), kScreenRect.T + 10);
    frame();
    g->MouseMove(save.MW(), save.MH());
    frame();
    EXPECT_EQ(display->actionCode, 1);
    const IColor strong = at(save.R - 3, save.T + 2), weak = at(search.L + 2, search.T + 2);
    EXPECT_NE(weak, bare);
    // Full text colour over the screen, and half of it.
    EXPECT_TRUE(pixelIs(*g, int(save.R - 3), int(save.T + 2), IColor(255, 0x24, 0x1b, 0x18), 2));
    EXPECT_NEAR(weak.R, (0x24 + bare.R) / 2, 3);
    EXPECT_LT(strong.R, weak.R);
    // Search mode shows no buttons, only the close box.
    display->mode = Display::search;
    frame();
    EXPECT_EQ(at(save.R - 3, save.T + 2), bare);
    EXPECT_FALSE(display->backBox.Empty());
    EXPECT_TRUE(display->enlargeBox.Empty());
    // Pointer gone: no buttons, the rectangles stay.
    display->mode = Display::browse;
    g->MouseMove(10, 10);
    frame();
    EXPECT_EQ(at(save.R - 3, save.T + 2), bare);
    EXPECT_EQ(display->buttonRects[1], save);
}

TEST_F(DisplayDrawTest, EditedMarkerOnlyOnFiles) {
    writeStandardFolder();
    open();
    const IRECT row(kScreenRect.L + 4 + 48, kScreenRect.MH() - 10, kScreenRect.R - 4, kScreenRect.MH() + 10);
    for (const char* path : {"Factory/Bass.quillo", "Factory"}) {
        SCOPED_TRACE(path);
        display->showPreset(path, false, false);
        display->editedMarker = false;
        frame();
        const std::vector<IColor> plain = area(row);
        display->editedMarker = true;
        frame();
        EXPECT_EQ(area(row) != plain, std::string(path) != "Factory");
    }
}

TEST_F(DisplayDrawTest, HoverHelpReplacesTheMenu) {
    writeStandardFolder();
    open();
    display->showPreset("Factory/Bass.quillo", false, false);
    const IRECT rows(kScreenRect.L + 4, kScreenRect.T + 4, kScreenRect.R - 4, kScreenRect.B - 4);
    display->helpText = " ";
    frame();
    const std::vector<IColor> blank = area(rows);
    display->helpText.clear();
    frame();
    EXPECT_NE(area(rows), blank) << "the menu shows";
    display->helpText = " ";
    frame();
    EXPECT_EQ(area(rows), blank) << "a help text replaces it";
}

// The part being edited shows in inverse video: the value on the left, the modulation amount on
// the right; the dimmed one is plain text.
TEST_F(DisplayDrawTest, EditedPartOfADoubleKnobInInverseVideo) {
    open();
    display->mode = Display::paramInfo;
    frame();
    const IRECT I = kScreenRect.GetPadded(-4.f);
    // Inside the highlight boxes' margins, clear of the glyphs: left of the value, right of the amount.
    const float y = I.T + 8 + 24 + 12;
    const std::vector<IColor> bare{at(I.L + 41, y), at(I.R - 42, y)};
    display->infoRows[0] = "Op2 FM";
    display->infoRows[1] = "2.50";
    display->infoRows[2] = "+12";
    // dimmedRow, then whether the value and the amount are highlighted.
    const struct {
        int dimmed;
        bool value, amount;
    } cases[] = {{2, true, false}, {1, false, true}, {3, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dimmed);
        display->dimmedRow = c.dimmed;
        frame();
        const IColor value = at(I.L + 41, y), amount = at(I.R - 42, y);
        EXPECT_EQ(value.R < bare[0].R - 100, c.value);
        EXPECT_EQ(value == bare[0], !c.value);
        EXPECT_EQ(amount.R < bare[1].R - 100, c.amount);
        EXPECT_EQ(amount == bare[1], !c.amount);
    }
}

TEST_F(DisplayDrawTest, ImageFadesOverAFewFrames) {
    writeStandardFolder();
    open();
    display->showPreset("Factory/Bass.quillo", false, false);
    frame();
    const IRECT row(kScreenRect.L + 52, kScreenRect.MH() - 10, kScreenRect.R - 4, kScreenRect.MH() + 10);
    const std::vector<IColor> shown = area(row);
    display->cursor = nullptr; // nothing to draw
    frame();
    const std::vector<IColor> bare = area(row);
    ASSERT_NE(shown, bare);
    display->showPreset("Factory/Bass.quillo", false, false);
    frame();
    display->cursor = nullptr;
    g->Tick(1.0 / 60.0);
    EXPECT_NE(area(row), bare) << "a frame later the old text still glows";
    g->Tick(0.15);
    EXPECT_EQ(area(row), bare) << "after 0.15 s it has gone";
}

} // namespace

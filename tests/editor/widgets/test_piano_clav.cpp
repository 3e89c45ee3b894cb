#include "PianoClav.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr float kL = 128.f, kT = 344.f;
const IColor kWhite{255, 0xdd, 0xdd, 0xdd}, kWhiteDown{255, 0xb8, 0xb2, 0xad};
const IColor kBlack{255, 0x11, 0x11, 0x11}, kBlackDown{255, 0x3c, 0x35, 0x32};

std::string on(int n) {
    return "on " + std::to_string(n);
}
std::string off(int n) {
    return "off " + std::to_string(n);
}

// The keyboard where the editor puts it, its reports turned into note messages as the editor root
// sends them.
class Keyboard : public ::testing::TestWithParam<float> {
protected:
    Keyboard() {
        clav = bench.attach(new PianoClav(IRECT(kL, kT, 896, 472), 36, 16.f));
        clav->SetActionFunction([this](IControl*) {
            notes.onReport(*clav, [this](bool noteOn, int note, int velocity) {
                EXPECT_EQ(velocity, noteOn ? 100 : 0);
                sent.push_back(noteOn ? on(note) : off(note));
            });
        });
        bench.g->Tick();
    }
    // Every message carries a MIDI note, and every note-off ends a note-on sent before it.
    void expectBalanced() const {
        std::vector<int> held;
        for (const std::string& m : sent) {
            const int note = std::stoi(m.substr(m.find(' ') + 1));
            EXPECT_GE(note, 0) << m;
            EXPECT_LE(note, 127) << m;
            if (m.rfind("on", 0) == 0) {
                held.push_back(note);
            } else {
                auto it = std::find(held.begin(), held.end(), note);
                ASSERT_NE(it, held.end()) << "note-off for a note not started: " << m;
                held.erase(it);
            }
        }
        EXPECT_TRUE(held.empty());
    }

    WidgetBench bench{GetParam()};
    PianoClav* clav;
    ClavNotes notes;
    std::vector<std::string> sent;
};

TEST_P(Keyboard, ClicksPlayTheKeyUnderThePointer) {
    EXPECT_EQ(clav->keyCount, 48);
    struct Case {
        float dx, dy;
        int note;
    };
    for (const Case& c : {Case{10, 100, 36}, Case{20, 10, 37}, Case{40, 10, 38}, Case{40, 100, 38},
                          Case{12 * 16 * 2 + 30 * 16 / 12.f, 100, 60 + 2}, Case{760, 100, 83}}) {
        sent.clear();
        bench.g->Click(kL + c.dx, kT + c.dy);
        EXPECT_EQ(sent, (std::vector<std::string>{on(c.note), off(c.note)})) << c.dx << "," << c.dy;
    }
}

TEST_P(Keyboard, DragAlongTheUpperPartPlaysEverySemitone) {
    bench.g->MouseDown(kL + 8, kT + 10);
    for (float x = kL + 9; x <= kL + 72; x += 3) bench.g->MouseDrag(x, kT + 10);
    bench.g->MouseUp(kL + 72, kT + 10);
    EXPECT_EQ(sent, (std::vector<std::string>{on(36), off(36), on(37), off(37), on(38), off(38), on(39),
                                              off(39), on(40), off(40)}));
}

TEST_P(Keyboard, DragAlongTheLowerPartPlaysOnlyWhiteKeys) {
    bench.g->MouseDown(kL + 8, kT + 110);
    for (float x = kL + 9; x <= kL + 78; x += 3) bench.g->MouseDrag(x, kT + 110);
    bench.g->MouseUp(kL + 78, kT + 110);
    EXPECT_EQ(sent, (std::vector<std::string>{on(36), off(36), on(38), off(38), on(40), off(40)}));
}

TEST_P(Keyboard, SameKeyTwiceAndDoubleClickPlayTwice) {
    bench.g->Click(kL + 10, kT + 100);
    bench.g->Click(kL + 10, kT + 100); // at the same moment: a double click
    EXPECT_EQ(sent, (std::vector<std::string>{on(36), off(36), on(36), off(36)}));
    sent.clear();
    bench.g->DoubleClick(kL + 40, kT + 10);
    EXPECT_EQ(sent, (std::vector<std::string>{on(38), off(38), on(38), off(38)}));
}

// The pointer stays captured while the button is held, wherever it goes.
TEST_P(Keyboard, DragFarOutsideTheEditorNeverLeavesTheMidiRange) {
    bench.g->MouseDown(kL + 10, kT + 100); // C2, note 36
    bench.g->MouseDrag(kL - 2000, kT + 100);
    bench.g->MouseDrag(kL - 100000, kT + 10);
    bench.g->MouseDrag(-3e9f, kT + 10);
    bench.g->MouseDrag(3e9f, kT + 100);
    bench.g->MouseDrag(kL + 16 * 24 + 8, kT + 10); // back on note 60
    bench.g->MouseDrag(kL + 5000, kT + 100);
    bench.g->MouseDrag(kL + 16 * 91 + 8, kT + 10); // note 127: the last one MIDI has
    bench.g->MouseDrag(kL + 16 * 92 + 8, kT + 10); // note 128
    bench.g->MouseUp(kL + 16 * 92 + 8, kT + 10);
    EXPECT_EQ(sent, (std::vector<std::string>{on(36), off(36), on(60), off(60), on(127), off(127)}));
    expectBalanced();
    EXPECT_EQ(notes.sounding(), -1);
}

TEST_P(Keyboard, ReleaseEndsOnlyANoteTheKeyboardStarted) {
    // A press in the gap between two key columns reaches no key; its release sends nothing.
    bench.g->MouseDown(kL + 15.5f, kT + 10);
    bench.g->MouseUp(kL + 15.5f, kT + 10);
    // A press above the keys and a release after dragging onto a key: played, then ended.
    bench.g->MouseDown(kL + 40, kT + 10);
    bench.g->MouseDrag(kL + 40, kT - 50); // above: nothing new
    bench.g->MouseUp(kL + 40, kT - 50);
    EXPECT_EQ(sent, (std::vector<std::string>{on(38), off(38)}));
    // A release after a press in a gap, the last key being 38: no second note-off.
    bench.g->MouseDown(kL + 31.5f, kT + 10);
    bench.g->MouseUp(kL + 31.5f, kT + 10);
    EXPECT_EQ(sent.size(), 2u);
    expectBalanced();
}

TEST_P(Keyboard, KeysLightForHeldNotes) {
    const float lowerY = kT + 110, upperY = kT + 20;
    auto whiteAt = [&](int key) { return kL + 12 * 16 * (key / 12) + 8 + PianoClav::whiteKeyX(0, 16); };
    // As the editor's tick does when voices hold notes 60 (C4) and 61 (C#4).
    std::vector<float> lit(48, 0.f);
    lit[24] = lit[25] = 1.f;
    EXPECT_EQ(clav->setLitKeys(lit), 2);
    EXPECT_TRUE(clav->IsDirty());
    bench.g->Tick();
    EXPECT_EQ(clav->setLitKeys(lit), 0);
    EXPECT_FALSE(clav->IsDirty()) << "unchanged lighting does not redraw";
    bench.png("keyboard_lit");
    EXPECT_TRUE(near(bench.at(whiteAt(24), lowerY), kWhiteDown, 2));
    EXPECT_TRUE(near(bench.at(whiteAt(24), upperY), kWhiteDown, 2));
    EXPECT_TRUE(near(bench.at(kL + 25 * 16 + 8, upperY), kBlackDown, 2));
    EXPECT_TRUE(near(bench.at(whiteAt(12), lowerY), kWhite, 2));
    EXPECT_TRUE(near(bench.at(kL + 13 * 16 + 8, upperY), kBlack, 2));
    // Between two white keys a gap; white keys meet seamlessly at the cut.
    EXPECT_TRUE(near(bench.at(kL + 5 * 16.f / 3.f, lowerY), COLOR_BLACK, 0));
    const float cut = kT + 0.64f * 128.f;
    for (float y = cut - 1.f; y <= cut + 1.f; y += 0.5f)
        EXPECT_TRUE(near(bench.at(kL + 8, y), kWhite, 2)) << y;
    // Playing with the mouse lights nothing by itself.
    EXPECT_EQ(clav->setLitKeys(std::vector<float>(48, 0.f)), 2);
    bench.g->MouseDown(whiteAt(24), lowerY);
    bench.g->Tick();
    EXPECT_TRUE(near(bench.at(whiteAt(24), lowerY), kWhite, 2));
    bench.g->MouseUp(whiteAt(24), lowerY);
}

INSTANTIATE_TEST_SUITE_P(Scales, Keyboard, ::testing::Values(1.f, 2.f));

TEST(PianoClav, LayoutOfOneOctave) {
    PianoClav clav(IRECT(0, 0, 192, 100), 48, 16.f);
    EXPECT_EQ(clav.keyCount, 12);
    EXPECT_FLOAT_EQ(PianoClav::whiteKeyX(3, 16), 80.f);
    EXPECT_FLOAT_EQ(PianoClav::whiteKeyX(7, 16), 192.f);
    // C: column 1..15 down to the black keys' length; lower part across the whole white key.
    EXPECT_EQ(clav.keyRects[0][0], IRECT(1, 0, 15, 64));
    EXPECT_EQ(clav.keyRects[1][0], IRECT(17, 0, 31, 62));
    EXPECT_EQ(clav.keyRects[1][1].Area(), 0.f);
    EXPECT_NEAR(clav.keyRects[2][1].L, 16.f * 5.f / 3.f + 1.f, 1e-4);
    EXPECT_FLOAT_EQ(clav.keyRects[11][1].R, 191.f);
    for (int s = 0; s < 12; ++s)
        EXPECT_EQ(PianoClav::isBlack(s), s == 1 || s == 3 || s == 6 || s == 8 || s == 10);
}

// Black keys carry a frame line of the border colour just inside their edge; without that colour
// they have none.
TEST(PianoClav, BlackKeysFramedInTheBorderColour) {
    for (bool framed : {true, false}) {
        WidgetBench bench(2.f, 200, 100);
        if (!framed) bench.plugin.colors.erase("clav_blackBorder");
        bench.attach(new PianoClav(IRECT(0, 0, 192, 100), 48, 16.f));
        bench.g->Tick();
        // C sharp's column: 17..31 wide, 62 high.
        const IColor edge = bench.at(17.5f, 30.f), inner = bench.at(24.f, 30.f);
        EXPECT_TRUE(near(inner, kBlack, 2));
        EXPECT_TRUE(near(edge, framed ? IColor(255, 0x66, 0x66, 0x66) : kBlack, 2)) << framed;
        EXPECT_TRUE(near(bench.at(30.5f, 61.5f), framed ? IColor(255, 0x66, 0x66, 0x66) : kBlack, 2));
    }
}

} // namespace

#include "../root/WiredPlugin.h"
#include "PianoClav.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The editor's own keyboard in the real plug-in, processing at 48 kHz. After every mouse event one
// audio block runs, and the keys the engine started and ended in it are noted as "on" and "off"
// messages (ends first: a slide ends the old key before it starts the new one).
class Keyboard : public ::testing::TestWithParam<float> {
protected:
    Keyboard()
        : w(SettingsMap{{"ui_size_percent", std::to_string(int(GetParam() * 100.f + 0.5f))}}), g(*w.g) {}
    void SetUp() override {
        for (IControl* c : w.s.gui().Children())
            if (auto* k = dynamic_cast<PianoClav*>(c)) clav = k;
        ASSERT_NE(clav, nullptr);
        ASSERT_EQ(clav->GetRECT(), IRECT(kL, kT, 896, 472));
        ASSERT_FLOAT_EQ(g.GetDrawScale(), GetParam());
        ASSERT_EQ(w.midi(), Midi{});
    }
    template <class Event> void played(Event&& event) {
        event();
        w.render();
        const std::vector<int> now = w.midi().held; // struck at velocity 100, checked there
        for (int k : held)
            if (std::find(now.begin(), now.end(), k) == now.end()) sent.push_back(off(k));
        for (int k : now)
            if (std::find(held.begin(), held.end(), k) == held.end()) sent.push_back(on(k));
        held = now;
    }
    void down(float x, float y) {
        played([&] { g.MouseDown(x, y); });
    }
    void drag(float x, float y) {
        played([&] { g.MouseDrag(x, y); });
    }
    void up(float x, float y) {
        played([&] { g.MouseUp(x, y); });
    }
    void click(float x, float y) {
        down(x, y);
        up(x, y);
    }
    // Two clicks at the same moment: the editor's clock moves only with its frames.
    void doubleClick(float x, float y) {
        click(x, y);
        click(x, y);
    }
    // Every message carries a MIDI note, and every note-off ends a note-on sent before it.
    void expectBalanced() const {
        std::vector<int> started;
        for (const std::string& m : sent) {
            const int note = std::stoi(m.substr(m.find(' ') + 1));
            EXPECT_GE(note, 0) << m;
            EXPECT_LE(note, 127) << m;
            if (m.rfind("on", 0) == 0) {
                started.push_back(note);
            } else {
                auto it = std::find(started.begin(), started.end(), note);
                ASSERT_NE(it, started.end()) << "note-off for a note not started: " << m;
                started.erase(it);
            }
        }
        EXPECT_TRUE(started.empty());
    }
    IColor at(float x, float y) const {
        const float s = g.GetTotalScale();
        return pixelAt(g, int(x * s), int(y * s));
    }

    WiredPlugin w;
    IGraphicsOffscreen& g;
    PianoClav* clav = nullptr;
    std::vector<int> held; // the engine's held keys after the last block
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
        click(kL + c.dx, kT + c.dy);
        EXPECT_EQ(sent, (std::vector<std::string>{on(c.note), off(c.note)})) << c.dx << "," << c.dy;
    }
}

TEST_P(Keyboard, DragAlongTheUpperPartPlaysEverySemitone) {
    down(kL + 8, kT + 10);
    for (float x = kL + 9; x <= kL + 72; x += 3) drag(x, kT + 10);
    up(kL + 72, kT + 10);
    EXPECT_EQ(sent, (std::vector<std::string>{on(36), off(36), on(37), off(37), on(38), off(38), on(39),
                                              off(39), on(40), off(40)}));
}

TEST_P(Keyboard, DragAlongTheLowerPartPlaysOnlyWhiteKeys) {
    down(kL + 8, kT + 110);
    for (float x = kL + 9; x <= kL + 78; x += 3) drag(x, kT + 110);
    up(kL + 78, kT + 110);
    EXPECT_EQ(sent, (std::vector<std::string>{on(36), off(36), on(38), off(38), on(40), off(40)}));
}

TEST_P(Keyboard, SameKeyTwiceAndDoubleClickPlayTwice) {
    click(kL + 10, kT + 100);
    click(kL + 10, kT + 100); // at the same moment: a double click
    EXPECT_EQ(sent, (std::vector<std::string>{on(36), off(36), on(36), off(36)}));
    sent.clear();
    doubleClick(kL + 40, kT + 10);
    EXPECT_EQ(sent, (std::vector<std::string>{on(38), off(38), on(38), off(38)}));
}

// The pointer stays captured while the button is held, wherever it goes.
TEST_P(Keyboard, DragFarOutsideTheEditorNeverLeavesTheMidiRange) {
    down(kL + 10, kT + 100); // C2, note 36
    drag(kL - 2000, kT + 100);
    drag(kL - 100000, kT + 10);
    drag(-3e9f, kT + 10);
    drag(3e9f, kT + 100);
    drag(kL + 16 * 24 + 8, kT + 10); // back on note 60
    drag(kL + 5000, kT + 100);
    drag(kL + 16 * 91 + 8, kT + 10); // note 127: the last one MIDI has
    drag(kL + 16 * 92 + 8, kT + 10); // note 128
    up(kL + 16 * 92 + 8, kT + 10);
    EXPECT_EQ(sent, (std::vector<std::string>{on(36), off(36), on(60), off(60), on(127), off(127)}));
    expectBalanced();
    EXPECT_EQ(w.s.gui().getSoundingNote(), -1);
    EXPECT_EQ(w.midi().held, std::vector<int>{});
}

TEST_P(Keyboard, ReleaseEndsOnlyANoteTheKeyboardStarted) {
    // A press in the gap between two key columns reaches no key; its release sends nothing.
    down(kL + 15.5f, kT + 10);
    up(kL + 15.5f, kT + 10);
    // A press above the keys and a release after dragging onto a key: played, then ended.
    down(kL + 40, kT + 10);
    drag(kL + 40, kT - 50); // above: nothing new
    up(kL + 40, kT - 50);
    EXPECT_EQ(sent, (std::vector<std::string>{on(38), off(38)}));
    // A release after a press in a gap, the last key being 38: no second note-off.
    down(kL + 31.5f, kT + 10);
    up(kL + 31.5f, kT + 10);
    EXPECT_EQ(sent.size(), 2u);
    expectBalanced();
}

float whiteAt(int key) {
    return kL + 12 * 16 * (key / 12) + 8 + PianoClav::whiteKeyX(0, 16);
}

TEST_P(Keyboard, KeysLightForHeldNotes) {
    const float lowerY = kT + 110, upperY = kT + 20;
    // The host holds notes 60 (C4) and 61 (C#4); the next frame lights their keys.
    w.block.events.noteOn(0, 0, 60, 100.f / 127.f);
    w.block.events.noteOn(0, 0, 61, 100.f / 127.f);
    w.render();
    ASSERT_EQ(w.midi(), (Midi{8192, 0, {60, 61}}));
    g.Tick();
    std::vector<float> lit(48, 0.f);
    lit[24] = lit[25] = 1.f;
    EXPECT_EQ(clav->setLitKeys(lit), 0) << "lit by the frame";
    EXPECT_FALSE(clav->IsDirty()) << "unchanged lighting does not redraw";
    const std::string name = "keyboard_lit_" + std::to_string(int(GetParam() * 100.f + 0.5f)) + ".png";
    EXPECT_TRUE(g.WritePNG(name.c_str()));
    EXPECT_TRUE(near(at(whiteAt(24), lowerY), kWhiteDown, 2));
    EXPECT_TRUE(near(at(whiteAt(24), upperY), kWhiteDown, 2));
    EXPECT_TRUE(near(at(kL + 25 * 16 + 8, upperY), kBlackDown, 2));
    EXPECT_TRUE(near(at(whiteAt(12), lowerY), kWhite, 2));
    EXPECT_TRUE(near(at(kL + 13 * 16 + 8, upperY), kBlack, 2));
    // Released by the host: dark again.
    w.block.events.noteOff(0, 0, 60);
    w.block.events.noteOff(0, 0, 61);
    w.render();
    ASSERT_EQ(w.midi(), (Midi{8192, 0, {}, {60, 61}}));
    g.Tick();
    EXPECT_TRUE(near(at(whiteAt(24), lowerY), kWhite, 2));
    // Playing with the mouse lights nothing by itself: the key lights once the engine holds the note.
    g.MouseDown(whiteAt(24), lowerY);
    g.Tick();
    EXPECT_TRUE(near(at(whiteAt(24), lowerY), kWhite, 2));
    w.render();
    EXPECT_EQ(w.midi().held, std::vector<int>{60});
    g.Tick();
    EXPECT_TRUE(near(at(whiteAt(24), lowerY), kWhiteDown, 2));
    g.MouseUp(whiteAt(24), lowerY);
    w.render();
    EXPECT_EQ(w.midi().held, std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(Scales, Keyboard, ::testing::Values(1.f, 2.f));

// Between two white keys a gap; white keys meet seamlessly at the cut. A keyboard of its own over
// black.
TEST(PianoClav, WhiteKeysMeetAtTheCutWithGapsBetweenThem) {
    for (float scale : {1.f, 2.f}) {
        WidgetBench bench(scale);
        bench.attach(new PianoClav(IRECT(kL, kT, 896, 472), 36, 16.f));
        bench.g->Tick();
        const float lowerY = kT + 110;
        EXPECT_TRUE(near(bench.at(kL + 5 * 16.f / 3.f, lowerY), COLOR_BLACK, 0)) << scale;
        const float cut = kT + 0.64f * 128.f;
        for (float y = cut - 1.f; y <= cut + 1.f; y += 0.5f)
            EXPECT_TRUE(near(bench.at(kL + 8, y), kWhite, 2)) << y << " " << scale;
    }
}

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

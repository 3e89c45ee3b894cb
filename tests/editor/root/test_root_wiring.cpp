// Every kind of control on the panel, as the editor root wires it, moved with the mouse through the
// real plug-in object set up like a host would: what reaches the engine (the MIDI it played, the
// parameters) and what reaches the host (edit brackets, values, requests to re-read them all).
#include "PianoClav.h"
#include "WiredPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---- the table ----------------------------------------------------------------------------------

struct Step {
    enum Kind { Down, Drag, Up, Click, DoubleClick, Scroll, Key, Choose, Wait, Type, HostNote };
    Kind kind;
    float x, y;       // the point; seconds for Wait; the key for Key and HostNote
    std::string text; // menu path or typed text
    Midi after;       // what the engine holds once the step was processed
};

Step down(float x, float y, Midi m = {}) {
    return {Step::Down, x, y, "", m};
}
Step drag(float x, float y, Midi m = {}) {
    return {Step::Drag, x, y, "", m};
}
Step up(float x, float y, Midi m = {}) {
    return {Step::Up, x, y, "", m};
}
Step click(float x, float y, Midi m = {}) {
    return {Step::Click, x, y, "", m};
}
Step doubleClick(float x, float y) {
    return {Step::DoubleClick, x, y, "", {}};
}
Step scroll(float x, float y) {
    return {Step::Scroll, x, y, "", {}};
}
Step key(int vk) {
    return {Step::Key, float(vk), 0.f, "", {}};
}
Step choose(const std::string& path, Midi m = {}) {
    return {Step::Choose, 0.f, 0.f, path, m};
}
Step wait(float seconds) {
    return {Step::Wait, seconds, 0.f, "", {}};
}
Step type(const std::string& text) {
    return {Step::Type, 0.f, 0.f, text, {}};
}
Step hostNote(int key, Midi m) {
    return {Step::HostNote, float(key), 0.f, "", m};
}

// How the host hears of the change: not at all, through begin / perform / end brackets ending on
// the new values, or by being asked, last, to re-read every value.
enum class Report { None, Edit, Reread };

struct Row {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<int, float>> params; // normalised values afterwards; the others keep theirs
    Report report;
};

// Runs one step, then one audio block and one frame, as a host and the display would.
void perform(WiredPlugin& w, const Step& s) {
    IGraphicsOffscreen& g = *w.g;
    switch (s.kind) {
    case Step::Down:
        g.MouseDown(s.x, s.y);
        break;
    case Step::Drag:
        g.MouseDrag(s.x, s.y);
        break;
    case Step::Up:
        g.MouseUp(s.x, s.y);
        break;
    case Step::Click:
        g.Click(s.x, s.y);
        break;
    case Step::DoubleClick:
        g.DoubleClick(s.x, s.y);
        break;
    case Step::Scroll:
        g.Wheel(s.x, s.y, 3.f);
        break;
    case Step::Key:
        g.PressKey(int(s.x));
        break;
    case Step::Choose:
        EXPECT_TRUE(g.ChoosePopupItem(s.text)) << s.text;
        break;
    case Step::Wait:
        g.Tick(s.x);
        break;
    case Step::Type:
        EXPECT_TRUE(g.AnswerTextEntry(s.text.c_str())) << s.text;
        break;
    case Step::HostNote:
        w.block.events.noteOn(0, 0, int(s.x), 100.f / 127.f);
        break;
    }
    w.render();
    g.Tick();
}

// Begin and end come in pairs around the performs of one parameter; returns the last value
// performed per parameter and counts the requests to re-read.
std::map<int, double> lastPerformed(const std::vector<HostCall>& calls, int& restarts) {
    std::map<int, double> last;
    int open = -1;
    restarts = 0;
    for (const HostCall& c : calls) {
        switch (c.kind) {
        case HostCall::Begin:
            EXPECT_EQ(open, -1) << "begin " << c.id << " inside the edit of " << open;
            open = c.id;
            break;
        case HostCall::Perform:
            EXPECT_EQ(open, c.id) << "perform outside its bracket";
            last[c.id] = c.value;
            break;
        case HostCall::End:
            EXPECT_EQ(open, c.id) << "end without its begin";
            open = -1;
            break;
        case HostCall::Restart:
            EXPECT_TRUE(int(c.value) & Steinberg::Vst::kParamValuesChanged);
            ++restarts;
            break;
        }
    }
    EXPECT_EQ(open, -1) << "an edit left open";
    return last;
}

std::vector<float> engineValues(const WiredPlugin& w) {
    const SynthEngine& e = w.plug().engine;
    std::vector<float> values(size_t(e.numParams()));
    for (int i = 0; i < e.numParams(); ++i) values[size_t(i)] = e.param(i)->getNormalized();
    return values;
}

// The row's parameters moved from before and the others kept, in the engine and at the host, and
// the host heard of it the row's way.
void expectOutcome(const WiredPlugin& w, const std::vector<float>& before, const Row& row) {
    PluginFM& plug = w.plug();
    std::vector<float> expected = before;
    for (const auto& [index, value] : row.params) expected[size_t(index)] = value;
    for (int i = 0; i < plug.engine.numParams(); ++i) {
        EXPECT_NEAR(plug.engine.param(i)->getNormalized(), expected[size_t(i)], 1e-4) << "parameter " << i;
        // Whatever moved, the host knows the engine's value.
        EXPECT_NEAR(plug.getParamNormalized(Steinberg::Vst::ParamID(i)),
                    plug.engine.param(i)->getNormalized(), 1e-4)
            << "host parameter " << i;
    }

    int restarts = 0;
    const std::map<int, double> performed = lastPerformed(w.host.calls, restarts);
    switch (row.report) {
    case Report::None:
        EXPECT_TRUE(w.host.calls.empty()) << w.host.calls.size() << " calls";
        break;
    case Report::Edit:
        EXPECT_EQ(restarts, 0);
        EXPECT_EQ(performed.size(), row.params.size());
        for (const auto& [index, value] : row.params) {
            const auto it = performed.find(index);
            if (it == performed.end())
                ADD_FAILURE() << "parameter " << index << " never performed";
            else
                EXPECT_NEAR(it->second, value, 1e-4) << "parameter " << index;
        }
        break;
    case Report::Reread:
        // Asked last, so the host reads the final values.
        EXPECT_TRUE(!w.host.calls.empty() && w.host.calls.back().kind == HostCall::Restart)
            << "no request to re-read after the last edit";
        break;
    }
}

// Screen points of the controls, from the panel layout.
constexpr float kPitchX = 42.f, kModX = 90.f, kWheelY = 420.f;      // wheels (30..54, 78..102) x (392..448)
constexpr float kKeysL = 128.f, kKeysT = 344.f;                     // keyboard's top left corner
constexpr float kPadDownX = 586.f, kPadDownY = 316.f;               // the D-pad's down button
constexpr float kScreenX = 700.f, kScreenY = 270.f;                 // the OS screen, off its buttons
constexpr float kLedX = 25.f, kLedY = 75.f;                         // matrix cell Key > Multiple
constexpr float kFluxX = 138.f, kFluxY = 204.f;                     // Flux Amount knob
constexpr float kGlideX = 96.f, kGlideY = 370.f;                    // Glide knob
constexpr float kPolyX = 33.f, kPolyY = 364.f;                      // POLY button
constexpr float kOp1MultX = 206.f, kOp1MultY = 54.f;                // Op1 Multiple knob's centre
constexpr float kBitsL = 190.f, kBitsR = 225.f, kBitsY = 228.f;     // Bit Depth value box halves
constexpr float kVolumeX = 420.f, kDetuneX = 250.f, kLabelY = 18.f; // left halves of two drag labels

// Parameter indices and their normalised defaults.
constexpr int kOp1Multiple = 0, kOp1Detune = 1, kOp2Detune = 4, kOp3Detune = 7, kOp1Volume = 9,
              kOp2Volume = 10, kOp3Volume = 11, kBitDepth = 15, kPoly = 28, kGlide = 30, kFluxAmount = 31,
              kKeyMultiple = 36, kOp1MultipleMod = 56, kBitDepthMod = 71;
const float kMultipleDefault = std::log(1.f / 0.25f) / std::log(32.f / 0.25f); // 2/7
const float kVolumeDefault = 50.f / 99.f;

// A drag of 7 pixels one frame (1/60 s) after the press moves at 420 pixels per second: the knobs'
// gearing gives 7 / 70 x 420 / (50 + 420).
const float kStep7 = 7.f / 70.f * 420.f / 470.f;

// Knob drags still held, the left button down, as tests that end them otherwise begin.
const Row kLedKnobDragged{"LED knob dragged",
                          {down(kLedX, kLedY), drag(kLedX, kLedY - 7)},
                          {{kKeyMultiple, 0.5f + kStep7}},
                          Report::Edit};
const Row kDoubleKnobDragged{"double knob's centre dragged",
                             {down(kOp1MultX, kOp1MultY), drag(kOp1MultX, kOp1MultY - 7)},
                             {{kOp1Multiple, kMultipleDefault + kStep7}},
                             Report::Edit};

// The editor, closed, opened again shows no key held.
void expectReopenedWithNoKeyHeld(WiredPlugin& w) {
    w.g = &w.s.open();
    w.render();
    w.g->Tick();
    for (IControl* c : w.s.gui().Children()) {
        if (auto* keys = dynamic_cast<PianoClav*>(c)) {
            EXPECT_EQ(std::count(keys->litKeys.begin(), keys->litKeys.end(), 0.f), keys->keyCount)
                << "a key shows held";
        }
    }
}

} // namespace

TEST(RootWiring, EveryKindOfControlReachesTheEngineAndTheHost) {
    const Midi rest;
    const std::vector<Row> rows = {
        // Wheels: 100 pixels span the range; the pitch wheel sends 2v - 1 and springs back to the
        // middle, the modulation wheel sends v and springs back to 0.
        {"pitch wheel raised 30 px, then let go",
         {down(kPitchX, kWheelY), drag(kPitchX, kWheelY - 30, {13107}), up(kPitchX, kWheelY - 30, rest)},
         {},
         Report::None}, // v = 0.8: 8192 + 0.6 x 8192 = 13107.2
        {"pitch wheel pulled 100 px down stops at the bottom",
         {down(kPitchX, kWheelY), drag(kPitchX, kWheelY + 100, {0}), up(kPitchX, kWheelY + 100, rest)},
         {},
         Report::None},
        {"mod wheel raised 50 px, then let go",
         {down(kModX, kWheelY), drag(kModX, kWheelY - 50, {8192, 64}), up(kModX, kWheelY - 50, rest)},
         {},
         Report::None}, // v = 0.5: 63.5 rounds to 64
        {"mod wheel pushed past its top sends the maximum",
         {down(kModX, kWheelY), drag(kModX, kWheelY - 150, {8192, 127}), up(kModX, kWheelY - 150)},
         {},
         Report::None},
        {"scrolling over the wheels and a knob does nothing",
         {scroll(kPitchX, kWheelY), scroll(kModX, kWheelY), scroll(kOp1MultX, kOp1MultY)},
         {},
         Report::None},
        // Keyboard from note 36, keys 16 wide: the upper columns hold every semitone, the lower part
        // the white keys.
        {"a key below the black keys plays C, velocity 100",
         {down(kKeysL + 10, kKeysT + 100, {8192, 0, {36}}),
          up(kKeysL + 10, kKeysT + 100, {8192, 0, {}, {36}})},
         {},
         Report::None},
        {"sliding along the upper columns from C sharp to D",
         {down(kKeysL + 20, kKeysT + 10, {8192, 0, {37}}),
          drag(kKeysL + 40, kKeysT + 10, {8192, 0, {38}, {37}}),
          up(kKeysL + 40, kKeysT + 10, {8192, 0, {}, {37, 38}})},
         {},
         Report::None},
        // D-pad: the down arrow steps the screen's cursor from "a" onto "b", which loads next frame.
        {"D-pad down steps onto the next preset",
         {click(kPadDownX, kPadDownY)},
         {{WiredPlugin::kCutoff, 0.6f}},
         Report::Reread},
        {"the down-arrow key does the same through the D-pad",
         {key(40)},
         {{WiredPlugin::kCutoff, 0.6f}},
         Report::Reread},
        // Knobs bound to host parameters: the framework brackets the press, every value is performed.
        {"LED knob dragged 7 px up",
         {down(kLedX, kLedY), drag(kLedX, kLedY - 7), up(kLedX, kLedY - 7)},
         {{kKeyMultiple, 0.5f + kStep7}},
         Report::Edit},
        {"LED knob dragged, then double-clicked back to its default",
         {down(kLedX, kLedY), drag(kLedX, kLedY - 7), up(kLedX, kLedY - 7), wait(0.5f),
          doubleClick(kLedX, kLedY)},
         {{kKeyMultiple, 0.5f}},
         Report::Edit},
        {"Flux Amount dragged 14 px up",
         {down(kFluxX, kFluxY), drag(kFluxX, kFluxY - 14), up(kFluxX, kFluxY - 14)},
         {{kFluxAmount, 14.f / 70.f * 840.f / 890.f}},
         Report::Edit},
        {"Glide clicked, '12 ms' typed into its box",
         {click(kGlideX, kGlideY), wait(0.35f), type("12 ms")},
         {{kGlide, std::sqrt(12.f / 999.f)}},
         Report::Edit},
        {"POLY clicked turns mono", {click(kPolyX, kPolyY)}, {{kPoly, 0.f}}, Report::Edit},
        {"POLY double-clicked flips twice", {doubleClick(kPolyX, kPolyY)}, {{kPoly, 1.f}}, Report::Edit},
        // Double knobs and value boxes report their own brackets: the centre or left half edits the
        // base value, the ring or right half its " Mod" companion (at rest 0, normalised 0.5).
        {"double knob's centre dragged 7 px up",
         {down(kOp1MultX, kOp1MultY), drag(kOp1MultX, kOp1MultY - 7), up(kOp1MultX, kOp1MultY - 7)},
         {{kOp1Multiple, kMultipleDefault + kStep7}},
         Report::Edit},
        {"double knob's ring dragged 7 px up",
         {down(kOp1MultX, kOp1MultY - 20), drag(kOp1MultX, kOp1MultY - 27), up(kOp1MultX, kOp1MultY - 27)},
         {{kOp1MultipleMod, 0.5f + kStep7}},
         Report::Edit},
        {"double knob dragged, then double-clicked back to its defaults",
         {down(kOp1MultX, kOp1MultY), drag(kOp1MultX, kOp1MultY - 7), up(kOp1MultX, kOp1MultY - 7),
          wait(0.5f), doubleClick(kOp1MultX, kOp1MultY)},
         {{kOp1Multiple, kMultipleDefault}},
         Report::Reread},
        {"value box's left half dragged 7 px down",
         {down(kBitsL, kBitsY), drag(kBitsL, kBitsY + 7), up(kBitsL, kBitsY + 7)},
         {{kBitDepth, 1.f - kStep7}},
         Report::Edit},
        {"value box's right half dragged 7 px up",
         {down(kBitsR, kBitsY), drag(kBitsR, kBitsY - 7), up(kBitsR, kBitsY - 7)},
         {{kBitDepthMod, 0.5f + kStep7}},
         Report::Edit},
        // Drag labels scale their knobs about a centre: 20 px up is a scale of 1.2.
        {"Volume label dragged 20 px up scales the volumes about 0",
         {down(kVolumeX, kLabelY), drag(kVolumeX, kLabelY - 20), up(kVolumeX, kLabelY - 20)},
         {{kOp1Volume, 1.2f * kVolumeDefault},
          {kOp2Volume, 1.2f * kVolumeDefault},
          {kOp3Volume, 1.2f * kVolumeDefault}},
         Report::Reread},
        {"Detune label dragged 100 px up spreads the detunes by 0.1",
         {down(kDetuneX, kLabelY), drag(kDetuneX, kLabelY - 100), up(kDetuneX, kLabelY - 100)},
         {{kOp1Detune, 0.4f}, {kOp2Detune, 0.5f}, {kOp3Detune, 0.6f}},
         Report::Reread},
        {"Volume label dragged, then double-clicked back to the defaults",
         {down(kVolumeX, kLabelY), drag(kVolumeX, kLabelY - 20), up(kVolumeX, kLabelY - 20), wait(0.5f),
          doubleClick(kVolumeX, kLabelY)},
         {{kOp1Volume, kVolumeDefault}, {kOp2Volume, kVolumeDefault}, {kOp3Volume, kVolumeDefault}},
         Report::Reread},
        // The preset menu opens from the OS screen; the settings menu from the gear.
        {"preset menu: choosing \"b\" loads it",
         {click(kScreenX, kScreenY), choose("b")},
         {{WiredPlugin::kCutoff, 0.6f}},
         Report::Reread},
        {"preset menu: Reset All Controls",
         {click(kScreenX, kScreenY), choose("Reset All Controls")},
         {{WiredPlugin::kCutoff, 1.f}}, // 30000 Hz, the top of the range
         Report::Reread},
        {"settings menu: All Notes Off releases a held note",
         {hostNote(60, {8192, 0, {60}}), click(16, 16, {8192, 0, {60}}),
          choose("All Notes Off", {8192, 0, {}, {60}})},
         {},
         Report::None},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WiredPlugin w;
        const std::vector<float> before = engineValues(w);
        for (size_t k = 0; k < row.steps.size(); ++k) {
            perform(w, row.steps[k]);
            EXPECT_EQ(w.midi(), row.steps[k].after) << "after step " << k;
        }
        expectOutcome(w, before, row);
    }
}

// A gesture still held when the host closes the editor ends as its release would have: the note
// goes into its release, the wheels are back at rest, the host's edit is ended. The editor opened
// again shows no key held.
TEST(RootWiring, ClosingTheEditorEndsWhatAHeldGestureBegan) {
    struct Held {
        Row row;     // steps up to the moment the editor closes, then the outcome
        Midi closed; // what the engine holds once the editor closed
    };
    const std::vector<Held> cases = {
        {{"a key held", {down(kKeysL + 10, kKeysT + 100, {8192, 0, {36}})}, {}, Report::None},
         {8192, 0, {}, {36}}},
        {{"a key slid onto the next",
          {down(kKeysL + 20, kKeysT + 10, {8192, 0, {37}}),
           drag(kKeysL + 40, kKeysT + 10, {8192, 0, {38}, {37}})},
          {},
          Report::None},
         {8192, 0, {}, {37, 38}}},
        {{"pitch wheel raised",
          {down(kPitchX, kWheelY), drag(kPitchX, kWheelY - 30, {13107})},
          {},
          Report::None},
         {}},
        {{"pitch wheel pulled down",
          {down(kPitchX, kWheelY), drag(kPitchX, kWheelY + 100, {0})},
          {},
          Report::None},
         {}},
        {{"mod wheel raised",
          {down(kModX, kWheelY), drag(kModX, kWheelY - 50, {8192, 64})},
          {},
          Report::None},
         {}},
        {kLedKnobDragged, {}},
        {kDoubleKnobDragged, {}},
        {{"value box's right half dragged",
          {down(kBitsR, kBitsY), drag(kBitsR, kBitsY - 7)},
          {{kBitDepthMod, 0.5f + kStep7}},
          Report::Edit},
         {}},
        {{"Volume label dragged",
          {down(kVolumeX, kLabelY), drag(kVolumeX, kLabelY - 20)},
          {{kOp1Volume, 1.2f * kVolumeDefault},
           {kOp2Volume, 1.2f * kVolumeDefault},
           {kOp3Volume, 1.2f * kVolumeDefault}},
          Report::Reread},
         {}},
    };

    for (const Held& held : cases) {
        const Row& row = held.row;
        SCOPED_TRACE(row.name);
        WiredPlugin w;
        const std::vector<float> before = engineValues(w);
        for (size_t k = 0; k < row.steps.size(); ++k) {
            perform(w, row.steps[k]);
            EXPECT_EQ(w.midi(), row.steps[k].after) << "after step " << k;
        }
        w.s.close();
        w.render();
        EXPECT_EQ(w.midi(), held.closed) << "once the editor closed";
        expectOutcome(w, before, row);
        expectReopenedWithNoKeyHeld(w);
    }
}

TEST(RootWiring, WheelsShowTheHostsBendAndADragGoesOnFromThere) {
    WiredPlugin w;
    IGraphicsOffscreen& g = *w.g;
    const auto frame = [&] {
        w.render();
        g.Tick();
    };
    w.hostController(Steinberg::Vst::kPitchBend, 12288.0 / 16383.0);
    w.hostController(1, 100.0 / 127.0);
    frame();
    ASSERT_EQ(w.midi(), (Midi{12288, 100}));

    // The pitch wheel now shows 0.5 + 0.5 x 0.5 = 0.75; 10 px down gives 0.65 and a bend of 0.3:
    // 8192 + 2457.6 = 10649.6.
    g.MouseDown(kPitchX, kWheelY);
    g.MouseDrag(kPitchX, kWheelY + 10);
    frame();
    EXPECT_EQ(w.midi(), (Midi{10650, 100}));
    g.MouseUp(kPitchX, kWheelY + 10);
    frame();
    EXPECT_EQ(w.midi(), (Midi{8192, 100}));

    // The mod wheel shows 100 / 127; 10 px down sends 100 - 12.7 = 87.3.
    g.MouseDown(kModX, kWheelY);
    g.MouseDrag(kModX, kWheelY + 10);
    frame();
    EXPECT_EQ(w.midi(), (Midi{8192, 87}));
    g.MouseUp(kModX, kWheelY + 10);
    frame();
    EXPECT_EQ(w.midi(), (Midi{8192, 0}));
    EXPECT_TRUE(w.host.calls.empty());
}

// A second button pressed while a gesture is held, then both let go in either order: the second
// button starts nothing and its release ends nothing; the gesture ends with its own button's
// release as it would alone (the note goes into its release, the wheel springs back, each begun
// edit is ended, the pointer shows again), and the editor closed and opened again holds nothing.
TEST(RootWiring, ASecondButtonWhileOneIsHeldStrandsNothing) {
    struct Gesture {
        Row row;       // steps while the left button is held, then the outcome once it is let go
        Midi released; // what the engine holds once the left button is up
    };
    const std::vector<Gesture> gestures = {
        {{"a key held, slid off the keyboard",
          {down(kKeysL + 10, kKeysT + 100, {8192, 0, {36}}),
           drag(kBackgroundX, kBackgroundY, {8192, 0, {36}})},
          {},
          Report::None},
         {8192, 0, {}, {36}}},
        {{"pitch wheel raised to its top",
          {down(kPitchX, kWheelY), drag(kPitchX, kWheelY - 100, {16383})},
          {},
          Report::None},
         {}},
        {kDoubleKnobDragged, {}},
        {kLedKnobDragged, {}},
    };
    const struct {
        const char* name;
        bool onKnob; // on the Op1 Multiple knob, or where the pointer is (a locked one: its knob)
    } places[] = {{"right press where the pointer is", false}, {"right press on a knob", true}};
    const IMouseMod right(false, true);

    for (const Gesture& gesture : gestures) {
        for (const auto& place : places) {
            for (const bool rightFirst : {true, false}) {
                const Row& row = gesture.row;
                SCOPED_TRACE(std::string(row.name) + ", " + place.name +
                             (rightFirst ? ", right let go first" : ", left let go first"));
                WiredPlugin w;
                IGraphicsOffscreen& g = *w.g;
                const std::vector<float> before = engineValues(w);
                for (const Step& step : row.steps) perform(w, step);
                const Midi held = row.steps.back().after;
                const Step& last = row.steps.back();
                const float x = place.onKnob ? kOp1MultX : last.x, y = place.onKnob ? kOp1MultY : last.y;
                g.MouseDown(x, y, right);
                w.render();
                g.Tick();
                EXPECT_EQ(w.midi(), held) << "after the right press";
                if (rightFirst) {
                    g.MouseUp(x, y, right);
                    w.render();
                    g.Tick();
                    EXPECT_EQ(w.midi(), held) << "the right button's release ends nothing";
                }
                g.MouseUp(x, y);
                w.render();
                g.Tick();
                EXPECT_EQ(w.midi(), gesture.released) << "once the left button is up";
                if (!rightFirst) {
                    g.MouseUp(x, y, right);
                    w.render();
                    g.Tick();
                }
                EXPECT_EQ(w.midi(), gesture.released) << "once both are up";
                EXPECT_FALSE(g.IsCursorHidden()) << "the pointer left hidden";
                expectOutcome(w, before, row);

                w.s.close();
                w.render();
                EXPECT_EQ(w.midi(), gesture.released) << "once the editor closed";
                expectReopenedWithNoKeyHeld(w);
                expectOutcome(w, before, row);
            }
        }
    }
}

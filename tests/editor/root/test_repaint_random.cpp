// Seeded random sessions of a musician at the real plug-in object with its editor open: every kind
// of control, both menus with their submenus, the value box, the OS screen's pages and the full-size
// map, host automation in both orders, notes, sizes and themes; and the changes that come from
// outside the panel: the host restoring a state it kept, closing the editor and opening it again,
// theme files edited and chosen again, and preset files written, replaced and removed behind the
// editor's back. Whenever the session comes to rest, the picture the editor built up frame by frame
// must be the one a repaint of everything draws.
#include "BendWheel.h"
#include "DirDropDown.h"
#include "Display.h"
#include "DoubleKnob.h"
#include "DragLabel.h"
#include "FileUtils.h"
#include "GraphicsDialogs.h"
#include "KnobWidget.h"
#include "LedKnob.h"
#include "NodeCanvas.h"
#include "PianoClav.h"
#include "RepaintCheck.h"
#include "Resources.h"
#include "WiredPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultSeeds = 8;
constexpr int kRestsPerSeed = 10;
const char* const kThemeFolder = "xdg/Vantrel31/Quillo/Theme/";
// The preset files a session starts with, beside "a" and "b".
const std::vector<std::string> kMorePresets = {"Sub/c", "Sub/d", "Sub/Deep/e"};
// Theme files a session edits and chooses again; "Dusk" and "Paper" are there from the start.
const std::vector<std::string> kThemeFiles = {"Dusk.txt", "Paper.txt", "Edited.txt"};

// The default theme with its variables and the map's colours replaced.
std::string themeVariant(const std::vector<std::pair<std::string, std::string>>& lines) {
    const ResourceEntry* theme = findResource("theme_default.txt");
    std::string text = theme ? std::string(resourceText(*theme)) : std::string();
    for (const auto& [key, value] : lines) {
        const size_t at = text.find("\n" + key + ":");
        if (at == std::string::npos) continue;
        const size_t end = text.find('\n', at + 1);
        text.replace(at + 1, end - at - 1, key + ": " + value);
    }
    return text;
}

// The controls of the panel by kind, found through the editor root.
struct Panel {
    std::vector<DoubleKnob*> doubleKnobs; // value boxes too
    std::vector<KnobWidget*> knobs;       // LED knobs, round knobs, toggles
    std::vector<DragLabel*> labels;
    std::vector<BendWheel*> wheels;
    PianoClav* keyboard = nullptr;
    DPad* pad = nullptr;
    Display* screen = nullptr;
    NodeCanvas* map = nullptr;
    IRECT gear;

    explicit Panel(const GuiBase& root) {
        for (IControl* c : root.Children()) {
            if (auto* k = dynamic_cast<DoubleKnob*>(c)) doubleKnobs.push_back(k);
            if (auto* k = dynamic_cast<KnobWidget*>(c)) knobs.push_back(k);
            if (auto* l = dynamic_cast<DragLabel*>(c)) labels.push_back(l);
            if (auto* b = dynamic_cast<BendWheel*>(c)) wheels.push_back(b);
            if (auto* d = dynamic_cast<DirDropDown*>(c); d && !d->IsHidden()) gear = d->GetRECT();
            if (auto* k = dynamic_cast<PianoClav*>(c)) keyboard = k;
            if (auto* p = dynamic_cast<DPad*>(c)) pad = p;
            if (auto* s = dynamic_cast<Display*>(c)) screen = s;
            if (auto* m = dynamic_cast<NodeCanvas*>(c)) map = m;
        }
    }
};

std::string keyName(int vk) {
    switch (vk) {
    case kVK_LEFT:
        return "left";
    case kVK_RIGHT:
        return "right";
    case kVK_UP:
        return "up";
    case kVK_DOWN:
        return "down";
    case kVK_RETURN:
        return "return";
    case kVK_ESCAPE:
        return "escape";
    default:
        return vk >= 'A' && vk <= 'Z' ? std::string(1, char(vk)) : "key " + std::to_string(vk);
    }
}

std::string at(float x, float y) {
    std::ostringstream os;
    os << "(" << x << ", " << y << ")";
    return os.str();
}

class Musician {
public:
    // states: what the host has kept of the plug-in so far, preset files' bytes to begin with.
    Musician(WiredPlugin& w, unsigned seed, std::vector<std::vector<char>> states)
        : w(w), ui(w.g), panel(w.s.gui()), rng(seed), states(std::move(states)) {}

    // One gesture, or the handling of the dialog that is open, with the frames it takes.
    void act();
    // Ends what is going on and lets everything that moves come to rest.
    void rest();
    int gesturesBeforeRest() { return 1 + pick(6); }

    std::vector<std::string> log;

private:
    // Drawn the same way by every standard library, so a seed replays anywhere.
    int pick(int n) { return n > 0 ? int(rng() % uint32_t(n)) : 0; }
    float uniform(float a, float b) { return a + (b - a) * float(rng() >> 8) / float(1u << 24); }
    bool chance(float p) { return uniform(0.f, 1.f) < p; }
    template <class T> const T& oneOf(const std::vector<T>& v) { return v[size_t(pick(int(v.size())))]; }
    void say(const std::string& line) { log.push_back(line); }

    // One audio block and one frame, as a host and the display run them. What the host and the
    // files do comes at any moment, in the middle of a gesture too.
    void frame() {
        if (!outsideChange && chance(0.02f)) {
            outsideChange = true;
            say("  meanwhile:");
            static constexpr void (Musician::*changes[])() = {&Musician::hostState, &Musician::hostAutomation,
                                                              &Musician::presetFileChange};
            (this->*changes[pick(3)])();
            outsideChange = false;
        }
        w.render();
        ui->Tick();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void waitSeconds(float s) { frames(std::max(1, int(s * 60.f))); }

    IVec2 pointIn(const IRECT& r, float margin = 2.f) {
        const float m = std::min(margin, std::min(r.W(), r.H()) / 2.f - 0.5f);
        return {uniform(r.L + m, r.R - m), uniform(r.T + m, r.B - m)};
    }
    // The knobs by kind first: the few round knobs are met as often as the many matrix cells.
    KnobWidget* someKnob() {
        std::vector<KnobWidget*> kind;
        const int want = pick(3);
        for (KnobWidget* k : panel.knobs)
            if ((want == 0) == k->param()->isToggle() &&
                (want == 0 || (want == 1) == (dynamic_cast<LedKnob*>(k) != nullptr)))
                kind.push_back(k);
        return kind.empty() ? oneOf(panel.knobs) : oneOf(kind);
    }
    bool menuOpen() const { return ui->OpenPopupMenu() != nullptr; }
    bool anyDialog() const {
        return menuOpen() || ui->IsTextEntryOpen() || ui->IsMessageBoxOpen() || ui->IsSavePromptOpen();
    }

    // A press, a few steps of dragging with frames between, and the release.
    void dragFrom(IVec2 p, int steps, float spread) {
        ui->MouseMove(p.x, p.y);
        ui->MouseDown(p.x, p.y);
        frame();
        std::ostringstream os;
        for (int i = 0; i < steps; ++i) {
            p = {p.x + uniform(-spread, spread) * 0.3f, p.y + uniform(-spread, spread)};
            ui->MouseDrag(p.x, p.y);
            os << " " << at(p.x, p.y);
            if (chance(0.8f)) frame();
        }
        ui->MouseUp(p.x, p.y);
        frame();
        say("  dragged through" + os.str());
    }
    void clickAt(IVec2 p) {
        ui->MouseMove(p.x, p.y);
        ui->Click(p.x, p.y);
        frame();
    }

    void knobDrag();
    void knobClick();
    void knobDoubleClick();
    void labelGesture();
    void wheelDrag();
    void keyboardPlay();
    void padPress();
    void arrowKeys();
    void screenButtons();
    void screenPage();
    void fullMap();
    void openPresetMenu();
    void openSettingsMenu();
    void menuWalk();
    void handleDialog();
    void hostAutomation();
    void hostController();
    void hostNote();
    void hover();
    void scrollOrRightClick();
    void hostState();
    void themeEdit();
    void presetFileChange();
    void reopenEditor();
    void wait() {
        say("wait");
        waitSeconds(uniform(0.f, 1.f));
    }

    WiredPlugin& w;
    IGraphicsOffscreen* ui; // the open editor's: a new one after the host opens it again
    Panel panel;
    std::mt19937 rng;
    std::vector<int> heldNotes;
    std::vector<std::vector<char>> states;
    int filesWritten = 0;
    bool outsideChange = false; // one is under way: none comes in its own frames
};

void Musician::knobDrag() {
    if (chance(0.5f)) {
        DoubleKnob* k = oneOf(panel.doubleKnobs);
        const int part = pick(2);
        IVec2 p = pointIn(k->GetRECT());
        for (int i = 0; i < 40 && k->partAt(p) != part; ++i) p = pointIn(k->GetRECT());
        say("drag " + k->param(0)->getFullName() + (part ? " ring" : " centre") + " from " + at(p.x, p.y));
        dragFrom(p, 1 + pick(6), 20.f);
    } else {
        KnobWidget* k = someKnob();
        const IVec2 p = pointIn(k->GetRECT());
        say("drag " + k->param()->getFullName() + " from " + at(p.x, p.y));
        dragFrom(p, 1 + pick(6), 20.f);
    }
}

void Musician::knobClick() {
    // A click on a round knob opens its value box a moment after the release.
    KnobWidget* k = someKnob();
    const IVec2 p = pointIn(k->GetRECT());
    say("click " + k->param()->getFullName() + " at " + at(p.x, p.y));
    clickAt(p);
    waitSeconds(uniform(0.1f, 0.5f));
}

void Musician::knobDoubleClick() {
    const int kind = pick(3);
    IControl* c = kind == 0   ? static_cast<IControl*>(oneOf(panel.doubleKnobs))
                  : kind == 1 ? static_cast<IControl*>(oneOf(panel.knobs))
                              : static_cast<IControl*>(oneOf(panel.labels));
    const IVec2 p = pointIn(c->GetRECT());
    say("double click at " + at(p.x, p.y));
    ui->MouseMove(p.x, p.y);
    ui->DoubleClick(p.x, p.y);
    frame();
}

void Musician::labelGesture() {
    DragLabel* l = oneOf(panel.labels);
    const IVec2 p = pointIn(l->GetRECT(), 1.f);
    say("drag label " + l->displayTitle() + " from " + at(p.x, p.y));
    dragFrom(p, 1 + pick(6), 30.f);
}

void Musician::wheelDrag() {
    BendWheel* b = oneOf(panel.wheels);
    const IVec2 p = pointIn(b->GetRECT());
    say(std::string("drag ") + (b->centred ? "pitch" : "mod") + " wheel from " + at(p.x, p.y));
    dragFrom(p, 1 + pick(6), 40.f);
}

void Musician::keyboardPlay() {
    const IVec2 p = pointIn(panel.keyboard->GetRECT());
    say("play the keyboard from " + at(p.x, p.y));
    ui->MouseMove(p.x, p.y);
    ui->MouseDown(p.x, p.y);
    frames(1 + pick(10));
    IVec2 q = p;
    std::ostringstream os;
    for (int i = pick(4); i > 0; --i) {
        q = {q.x + uniform(-60.f, 60.f), q.y + uniform(-30.f, 30.f)};
        ui->MouseDrag(q.x, q.y);
        os << " " << at(q.x, q.y);
        frames(1 + pick(8));
    }
    ui->MouseUp(q.x, q.y);
    frame();
    if (!os.str().empty()) say("  slid through" + os.str());
}

void Musician::padPress() {
    const int b = pick(4);
    const IRECT& r = panel.pad->buttonRects[size_t(b)];
    const IVec2 p = {r.MW(), r.MH()};
    say("press D-pad button " + std::to_string(b) + " at " + at(p.x, p.y));
    ui->MouseMove(p.x, p.y);
    ui->MouseDown(p.x, p.y);
    frames(1 + pick(20));
    ui->MouseUp(p.x, p.y);
    frame();
}

void Musician::arrowKeys() {
    static const std::vector<int> keys = {kVK_LEFT, kVK_RIGHT, kVK_UP, kVK_DOWN, kVK_RETURN, kVK_ESCAPE};
    const int vk = oneOf(keys);
    const int held = pick(20);
    say("press " + keyName(vk) + ", held " + std::to_string(held) + " frames");
    ui->KeyDown(IKeyPress("", vk));
    for (int i = 0; i < held; ++i) {
        frame();
        // A held arrow repeats.
        if (i % 8 == 7 && vk >= kVK_LEFT && vk <= kVK_DOWN) ui->KeyDown(IKeyPress("", vk));
    }
    ui->KeyUp(IKeyPress("", vk));
    frame();
}

void Musician::screenButtons() {
    // The buttons show while the pointer is over the screen.
    Display& s = *panel.screen;
    const IVec2 over = pointIn(s.GetRECT(), 10.f);
    ui->MouseMove(over.x, over.y);
    frame();
    const int b = pick(4);
    if (b < 3 && s.buttonsShown && !s.buttonRects[b].Empty()) {
        const IRECT& r = s.buttonRects[b];
        say(std::string("click the screen's \"") + Display::buttonLabel(b) + "\" button");
        clickAt({r.MW(), r.MH()});
    } else {
        say("click the screen at " + at(over.x, over.y));
        clickAt(over);
    }
}

void Musician::screenPage() {
    Display& s = *panel.screen;
    if (s.mode == Display::search) {
        static const std::vector<std::string> texts = {"a", "b", "s", "e", "x", "ab", "su"};
        switch (pick(4)) {
        case 0: {
            const std::string t = oneOf(texts);
            say("type \"" + t + "\" into the search");
            ui->TypeText(t.c_str());
            break;
        }
        case 1:
            say("backspace in the search");
            ui->PressKey(kVK_BACK);
            break;
        case 2:
            say("arrow through the hits");
            ui->PressKey(chance(0.5f) ? kVK_DOWN : kVK_UP);
            break;
        default:
            say("return in the search");
            ui->PressKey(kVK_RETURN);
            break;
        }
        frames(1 + pick(5));
        return;
    }
    if (s.mode == Display::patchMap) {
        if (chance(0.3f) && !s.enlargeBox.Empty()) {
            say("click the map's enlarge box");
            clickAt({s.enlargeBox.MW(), s.enlargeBox.MH()});
        } else if (chance(0.3f) && !s.backBox.Empty()) {
            say("click the map's close box");
            clickAt({s.backBox.MW(), s.backBox.MH()});
        } else {
            const IVec2 p = pointIn(s.GetRECT().GetPadded(-6.f));
            say("drag on the screen's map from " + at(p.x, p.y));
            dragFrom(p, 1 + pick(10), 15.f);
        }
        return;
    }
    screenButtons();
}

void Musician::fullMap() {
    NodeCanvas& m = *panel.map;
    switch (pick(4)) {
    case 0: {
        const IVec2 p = pointIn(m.GetRECT(), 30.f);
        say("drag on the full-size map from " + at(p.x, p.y));
        dragFrom(p, 1 + pick(12), 40.f);
        break;
    }
    case 1: {
        const IVec2 p = pointIn(m.GetRECT(), 30.f);
        const float d = chance(0.5f) ? 100.f : -30.f;
        say("scroll " + std::to_string(int(d)) + " on the full-size map at " + at(p.x, p.y));
        ui->MouseMove(p.x, p.y);
        ui->Wheel(p.x, p.y, d);
        frames(1 + pick(20));
        break;
    }
    case 2:
        if (!m.closeRect.Empty()) {
            say("click the full-size map's close button");
            clickAt({m.closeRect.MW(), m.closeRect.MH()});
            break;
        }
        [[fallthrough]];
    default:
        say("escape from the full-size map");
        ui->PressKey(kVK_ESCAPE);
        frame();
        break;
    }
}

void Musician::openPresetMenu() {
    Display& s = *panel.screen;
    if (s.mode != Display::browse) return screenPage();
    // Away from the buttons: the bottom edge holds them.
    const IRECT r = s.GetRECT();
    const IVec2 p = {uniform(r.L + 10, r.R - 30), uniform(r.T + 10, r.MH())};
    say("click the screen at " + at(p.x, p.y) + " for the preset menu");
    clickAt(p);
    if (menuOpen()) menuWalk();
}

void Musician::openSettingsMenu() {
    const IVec2 p = pointIn(panel.gear);
    say("click the gear at " + at(p.x, p.y));
    clickAt(p);
    if (menuOpen()) menuWalk();
}

void Musician::menuWalk() {
    // Items as drawn: below a 2-pixel inset, separators thinner than items.
    auto itemCentre = [&](int level, int idx) {
        const IRECT r = ui->PopupMenuBounds(level);
        const std::vector<std::string> texts = ui->PopupItemTexts(level);
        float y = r.T + 2.f;
        for (int i = 0; i < idx; ++i)
            y += texts[size_t(i)].empty() ? PopupMenuOverlay::kSeparatorH : PopupMenuOverlay::kItemH;
        return IVec2(uniform(r.L + 10.f, r.R - 10.f), y + PopupMenuOverlay::kItemH / 2.f);
    };
    auto levels = [&] {
        int n = 0;
        while (!ui->PopupItemTexts(n).empty()) ++n;
        return n;
    };
    auto someItem = [&](int level) {
        const std::vector<std::string> texts = ui->PopupItemTexts(level);
        std::vector<int> items;
        for (int i = 0; i < int(texts.size()); ++i)
            if (!texts[size_t(i)].empty()) items.push_back(i);
        return items.empty() ? -1 : oneOf(items);
    };
    for (int step = pick(6); step > 0 && menuOpen(); --step) {
        const int level = pick(levels());
        if (chance(0.7f)) {
            const int idx = someItem(level);
            if (idx < 0) continue;
            const IVec2 p = itemCentre(level, idx);
            say("  hover \"" + ui->PopupItemTexts(level)[size_t(idx)] + "\" at " + at(p.x, p.y));
            ui->MouseMove(p.x, p.y);
        } else {
            // Arrows, or a letter that jumps to an item starting with it.
            static const std::vector<int> keys = {kVK_DOWN, kVK_UP, kVK_RIGHT, kVK_LEFT, 'S', 'R', 'T', 'B'};
            const int vk = oneOf(keys);
            say("  press " + keyName(vk));
            const char letter[2] = {char(vk), 0};
            ui->PressKey(vk, vk >= 'A' ? letter : "");
        }
        frames(1 + pick(3));
    }
    if (!menuOpen()) return;
    const int end = pick(10);
    if (end < 5) {
        // Clicks down the levels until an entry is chosen.
        for (int tries = 0; tries < 4 && menuOpen(); ++tries) {
            const int level = levels() - 1;
            const int idx = someItem(level);
            if (idx < 0) break;
            const IVec2 p = itemCentre(level, idx);
            say("  click \"" + ui->PopupItemTexts(level)[size_t(idx)] + "\"");
            ui->MouseMove(p.x, p.y);
            frame();
            ui->Click(p.x, p.y);
            frame();
        }
    } else if (end < 7) {
        for (int i = 1 + pick(3); i > 0 && menuOpen(); --i) {
            say("  escape");
            ui->PressKey(kVK_ESCAPE);
            frame();
        }
    } else if (end < 9) {
        const IVec2 p = {kBackgroundX, kBackgroundY + uniform(-30.f, 30.f)};
        say("  click outside the menu at " + at(p.x, p.y));
        clickAt(p);
    } else {
        say("  leave the menu open");
    }
}

void Musician::handleDialog() {
    if (menuOpen()) return menuWalk();
    if (ui->IsTextEntryOpen()) {
        static const std::vector<std::string> typed = {"0",   "1",    "50",  "12 ms", "0.5",
                                                       "-20", "1000", "abc", "",      "3e2"};
        switch (pick(5)) {
        case 0:
        case 1: {
            const std::string t = oneOf(typed);
            say("type \"" + t + "\" into the value box and press return");
            ui->PressKey(kVK_BACK);
            ui->TypeText(t.c_str());
            ui->PressKey(kVK_RETURN);
            break;
        }
        case 2:
            say("escape from the value box");
            ui->PressKey(kVK_ESCAPE);
            break;
        default:
            // Something else while the box is open: the next gesture meets it.
            say("leave the value box open");
            return act();
        }
        frame();
        return;
    }
    if (ui->IsSavePromptOpen()) {
        static const std::vector<std::string> names = {"s1", "s2", "a"};
        if (chance(0.6f)) {
            const std::string n = oneOf(names);
            say("type \"" + n + "\" into the save prompt and press return");
            ui->TypeText(n.c_str());
            ui->PressKey(kVK_RETURN);
        } else {
            say("escape from the save prompt");
            ui->PressKey(kVK_ESCAPE);
        }
        frame();
        return;
    }
    if (ui->IsMessageBoxOpen()) {
        say("return on the message box");
        ui->PressKey(kVK_RETURN);
        frame();
    }
}

void Musician::hostAutomation() {
    // The host moves a parameter: its controller hears of it on the editor's thread, the audio block
    // applies it; either may come first.
    const int count = 1 + pick(3);
    const bool controllerFirst = chance(0.5f);
    std::vector<std::pair<int, double>> moves;
    const int hostParams = int(w.plug().engine.schema.hostParams.size());
    for (int i = 0; i < count; ++i) moves.emplace_back(pick(hostParams), uniform(0.f, 1.f));
    const bool frameBetween = chance(0.5f);
    std::ostringstream os;
    for (const auto& [id, v] : moves) os << " " << id << "=" << v;
    say(std::string("host automation, ") + (controllerFirst ? "controller" : "audio block") + " first" +
        (frameBetween ? ", a frame between:" : ":") + os.str());
    auto controller = [&] {
        for (const auto& [id, v] : moves) w.plug().setParamNormalized(Steinberg::Vst::ParamID(id), v);
    };
    auto block = [&] {
        for (const auto& [id, v] : moves) w.block.params.add(Steinberg::Vst::ParamID(id), pick(kBlock), v);
        w.render();
    };
    if (controllerFirst) {
        controller();
        if (frameBetween) ui->Tick();
        block();
    } else {
        block();
        if (frameBetween) ui->Tick();
        controller();
    }
    ui->Tick();
}

void Musician::hostController() {
    const bool bend = chance(0.5f);
    const double v = uniform(0.f, 1.f);
    say(std::string("host ") + (bend ? "pitch bend " : "mod wheel ") + std::to_string(v));
    w.hostController(bend ? Steinberg::Vst::kPitchBend : 1, v);
    frame();
}

void Musician::hostNote() {
    if (!heldNotes.empty() && chance(0.5f)) {
        const size_t i = size_t(pick(int(heldNotes.size())));
        say("host note off " + std::to_string(heldNotes[i]));
        w.block.events.noteOff(pick(kBlock), 0, heldNotes[i]);
        heldNotes.erase(heldNotes.begin() + std::ptrdiff_t(i));
    } else {
        const int key = 30 + pick(70);
        say("host note on " + std::to_string(key));
        w.block.events.noteOn(pick(kBlock), 0, key, 100.f / 127.f);
        heldNotes.push_back(key);
    }
    frames(1 + pick(10));
}

void Musician::hover() {
    const IVec2 p = {uniform(0.f, GuiBase::kWidth), uniform(0.f, GuiBase::kHeight)};
    const float s = uniform(0.f, 1.5f);
    say("hover at " + at(p.x, p.y) + " for " + std::to_string(s) + " s");
    ui->MouseMove(p.x, p.y);
    waitSeconds(s);
}

void Musician::scrollOrRightClick() {
    const IVec2 p = {uniform(0.f, GuiBase::kWidth), uniform(0.f, GuiBase::kHeight)};
    ui->MouseMove(p.x, p.y);
    if (chance(0.5f)) {
        const float d = uniform(-100.f, 100.f);
        say("scroll " + std::to_string(d) + " at " + at(p.x, p.y));
        ui->Wheel(p.x, p.y, d);
    } else {
        say("right click at " + at(p.x, p.y));
        const IMouseMod right(false, true);
        ui->Click(p.x, p.y, right);
    }
    frame();
}

void Musician::hostState() {
    // The host keeps the state with its project now and then, and gives back one it kept: on
    // loading the project, undoing, or comparing versions. The audio block after it may come first.
    if (chance(0.25f)) {
        MemoryStream kept;
        ASSERT_EQ(w.plug().getState(&kept), Steinberg::kResultOk);
        states.push_back(kept.bytes);
        say("host keeps the state as number " + std::to_string(states.size() - 1));
        return;
    }
    const int i = pick(int(states.size()));
    const bool frameFirst = chance(0.3f);
    say("host restores state " + std::to_string(i) + (frameFirst ? ", a frame first" : ""));
    if (frameFirst) ui->Tick();
    MemoryStream stream(states[size_t(i)]);
    w.plug().setState(&stream);
    frames(1 + pick(4));
}

void Musician::themeEdit() {
    // A theme file edited (by the musician, or another instance's folder sync) and chosen again in
    // the settings menu, or only edited: the next choice of it reads what is there then.
    static const std::vector<std::string> colours = {
        "knob_fill",     "knob_notch",      "knob_track_on",  "knob_track_off", "knob_outline",
        "knob_mod",      "fmKnob_notch",    "fmKnob_fill",    "fmKnob_outline", "reverbKnob_notch",
        "matrix_led_on", "matrix_track_on", "fluxKnob_notch", "main_bg",        "panel_bg_top",
        "screen_text",   "fmSetting_fill",  "label_text"};
    static const std::vector<std::pair<std::string, float>> values = {{"knob_outlineWidth", 4.f},
                                                                      {"knob_notchLength", 1.f},
                                                                      {"knob_shine", 1.f},
                                                                      {"knob_shadow", 1.f},
                                                                      {"fmKnob_outlineWidth", 4.f},
                                                                      {"fmKnob_notchLength", 1.f},
                                                                      {"reverbKnob_outlineWidth", 4.f},
                                                                      {"matrix_led_scale", 8.f},
                                                                      {"fluxKnob_shine", 1.f},
                                                                      {"divider_width", 3.f},
                                                                      {"screen_bezelCorner", 12.f},
                                                                      {"toggleButton_corner", 6.f}};
    const std::string file = oneOf(kThemeFiles);
    std::vector<std::pair<std::string, std::string>> lines;
    std::ostringstream os;
    for (int n = 1 + pick(5); n > 0; --n) {
        if (chance(0.5f)) {
            static const char* const hex = "0123456789abcdef";
            std::string c = "#";
            for (int d = chance(0.3f) ? 4 : 3; d > 0; --d) c += hex[pick(16)];
            lines.emplace_back("color_" + oneOf(colours), c);
        } else {
            const auto& [key, top] = oneOf(values);
            std::ostringstream v;
            v << std::setprecision(3) << uniform(0.f, top);
            lines.emplace_back("value_" + key, v.str());
        }
        os << " " << lines.back().first << "=" << lines.back().second;
    }
    w.s.data.folder.makeFile(kThemeFolder + file, themeVariant(lines));
    const bool choose = chance(0.8f);
    say("edit theme " + file + ":" + os.str() + (choose ? ", then choose it" : ""));
    if (!choose) return;
    clickAt(pointIn(panel.gear));
    if (!menuOpen()) return;
    const std::string item = "Theme/" + file.substr(0, file.size() - 4);
    if (!ui->ChoosePopupItem(item) && !ui->ChoosePopupItem("Theme/" + file)) {
        say("  (no item " + item + ")");
        ui->PressKey(kVK_ESCAPE);
    }
    frame();
}

void Musician::presetFileChange() {
    // Preset files written, replaced or removed behind the editor's back: by the host's other
    // instances, a file manager or a sync. The editor meets them when it next reads the folder.
    const std::string dir = presetsDir();
    std::vector<std::string> names = {"a", "b"};
    names.insert(names.end(), kMorePresets.begin(), kMorePresets.end());
    for (int i = 0; i < filesWritten; ++i) names.push_back("Sub/new " + std::to_string(i));
    const std::string name = oneOf(names);
    switch (pick(4)) {
    case 0:
    case 1: {
        const int i = pick(int(states.size()));
        say("preset file " + name + " written with state " + std::to_string(i));
        const std::vector<char>& bytes = states[size_t(i)];
        ASSERT_TRUE(writeFile(bytes.data(), bytes.size(), dir + name + ".quillo", true));
        break;
    }
    case 2: {
        const std::string made = "Sub/new " + std::to_string(filesWritten++);
        const int i = pick(int(states.size()));
        say("preset file " + made + " made with state " + std::to_string(i));
        const std::vector<char>& bytes = states[size_t(i)];
        ASSERT_TRUE(writeFile(bytes.data(), bytes.size(), dir + made + ".quillo", true));
        break;
    }
    default:
        say("preset file " + name + " removed");
        std::filesystem::remove(dir + name + ".quillo");
        break;
    }
    frame();
}

void Musician::reopenEditor() {
    // The host closes the editor and opens it again (a window shown again, a project reloaded),
    // giving back a state it kept in between now and then. A gesture of its own: what a gesture holds
    // of the editor it began on goes with it.
    const bool restore = chance(0.5f);
    const int i = pick(int(states.size()));
    say("host closes the editor" + (restore ? ", restores state " + std::to_string(i) : std::string()) +
        " and opens it again");
    w.s.close();
    if (restore) {
        MemoryStream stream(states[size_t(i)]);
        w.plug().setState(&stream);
    }
    w.render();
    w.g = &w.s.open();
    ui = w.g;
    panel = Panel(w.s.gui());
    frames(1 + pick(4));
}

void Musician::act() {
    if (anyDialog() && chance(0.6f)) return handleDialog();
    if (!panel.map->IsHidden() && chance(0.6f)) return fullMap();
    const Display& s = *panel.screen;
    if ((s.mode == Display::search || s.mode == Display::patchMap) && chance(0.5f)) return screenPage();
    // How often each gesture comes, against the others.
    static constexpr struct {
        int weight;
        void (Musician::*gesture)();
    } kinds[] = {
        {12, &Musician::knobDrag},      {8, &Musician::knobClick},          {4, &Musician::knobDoubleClick},
        {8, &Musician::labelGesture},   {3, &Musician::wheelDrag},          {4, &Musician::keyboardPlay},
        {3, &Musician::padPress},       {4, &Musician::arrowKeys},          {6, &Musician::screenPage},
        {5, &Musician::openPresetMenu}, {6, &Musician::openSettingsMenu},   {7, &Musician::hostAutomation},
        {2, &Musician::hostController}, {4, &Musician::hostNote},           {5, &Musician::hover},
        {3, &Musician::wait},           {2, &Musician::scrollOrRightClick}, {6, &Musician::hostState},
        {4, &Musician::themeEdit},      {4, &Musician::presetFileChange},   {2, &Musician::reopenEditor}};
    int total = 0;
    for (const auto& k : kinds) total += k.weight;
    int r = pick(total);
    for (const auto& k : kinds) {
        if (r < k.weight) return (this->*k.gesture)();
        r -= k.weight;
    }
}

void Musician::rest() {
    // Notes let go, the pointer off every control, every voice to its end. Now and then the host's
    // notes sound on, the voices' marks sweeping with what the host gave back: the picture is then
    // compared a frame after the audio stops, when the marks stand.
    const bool keepSounding = !heldNotes.empty() && chance(0.5f);
    if (keepSounding) {
        say("rest with the host's notes sounding");
    } else {
        for (int key : heldNotes) w.block.events.noteOff(0, 0, key);
        heldNotes.clear();
    }
    // Off the editor, or onto the panel's background when the full-size map does not cover it.
    const bool leave = chance(0.3f);
    auto awayFromControls = [&] {
        if (leave || !panel.map->IsHidden())
            ui->MouseLeave();
        else
            ui->MouseMove(kBackgroundX, kBackgroundY);
    };
    awayFromControls();
    auto sounding = [&] {
        for (const Voice& v : w.plug().engine.voices)
            if (v.isActive()) return true;
        return false;
    };
    for (int i = 0; i < 60 * 30 && !keepSounding && sounding(); ++i) frame();
    // A value box a click scheduled has opened by now; then every dialog closes.
    waitSeconds(0.4f);
    for (int i = 0; i < 8 && anyDialog(); ++i) {
        ui->PressKey(kVK_ESCAPE);
        frame();
    }
    awayFromControls();
    // The screen's trail, the hover rings, the map's glide and the overload lamp come to rest.
    ui->Tick(3.0);
    frames(2);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "\n    " + l;
    return s;
}

// Seeds 1..kDefaultSeeds; QUILLO_REPAINT_SEEDS=N runs 1..N, QUILLO_REPAINT_SEED=k only k.
std::pair<int, int> seedRange() {
    if (const char* one = std::getenv("QUILLO_REPAINT_SEED"); one && std::atoi(one) > 0)
        return {std::atoi(one), std::atoi(one)};
    if (const char* many = std::getenv("QUILLO_REPAINT_SEEDS"); many && std::atoi(many) > 0)
        return {1, std::atoi(many)};
    return {1, kDefaultSeeds};
}

} // namespace

// At rest, what the editor shows is what a repaint of everything shows. The tolerance is the
// comparison's own: a text edge cut by a clip is antialiased against what lay under it. Nothing is
// left out: what moves by design (the screen's fading trail, hover rings, the map's glide, voice
// marks, the overload lamp) is at rest by then. Marks the host's sounding notes sweep are redrawn
// only once they have moved a device pixel; they are compared a frame after the audio stops.
TEST(RepaintTruth, RandomGesturesLeaveNoStalePicture) {
    const auto [first, last] = seedRange();
    for (int seed = first; seed <= last; ++seed) {
        // Every size in turn.
        static const char* const sizes[] = {"100", "200", "150", "125", "175"};
        WiredPlugin w(SettingsMap{{"ui_size_percent", sizes[seed % 5]}}, kMorePresets);
        // Presets that sound different, so the map spreads them; then "a" again, as it was.
        PluginFM& plug = w.plug();
        std::vector<std::vector<char>> states;
        for (int i = 0; const char* name : {"b", "Sub/c", "Sub/d", "Sub/Deep/e"}) {
            plug.engine.randomizeParams(seed * 100 + ++i, true);
            ASSERT_TRUE(plug.savePreset(presetsDir() + name + ".quillo", false));
            states.push_back(readFile(presetsDir() + name + ".quillo"));
        }
        ASSERT_TRUE(plug.openPreset(presetsDir() + "a.quillo", nullptr, true));
        states.push_back(readFile(presetsDir() + "a.quillo"));
        w.s.data.folder.makeFile(std::string(kThemeFolder) + "Dusk.txt",
                                 themeVariant({{"var_main_bg_color", "#2a2030"},
                                               {"var_text_color", "#fe8"},
                                               {"var_screen_bg", "#203028"},
                                               {"var_screen_text", "#9fc"},
                                               {"color_patchMap_contour", "#f0f6"},
                                               {"value_patchMap_numContours", "7"}}));
        w.s.data.folder.makeFile(std::string(kThemeFolder) + "Paper.txt",
                                 themeVariant({{"var_main_bg_color", "#c8c0b8"},
                                               {"var_text_color", "#222"},
                                               {"var_modulationColor", "#3070d0b8"},
                                               {"color_knob_fill", "#ddd"},
                                               {"color_patchMap_land", "#30a04040"}}));

        Musician m(w, unsigned(seed), states);
        for (int r = 0; r < kRestsPerSeed; ++r) {
            m.log.clear();
            for (int i = m.gesturesBeforeRest(); i > 0; --i) m.act();
            m.rest();
            const std::string name = "random-" + std::to_string(seed) + "-" + std::to_string(r);
            const RepaintDifference d = compareWithFullRepaint(*w.g, 24, {}, name);
            if (d) {
                ADD_FAILURE() << "seed " << seed << ", rest " << r << ": " << d.pixels << " px differ, worst "
                              << d.worst << ", in device box (" << d.box.L << ", " << d.box.T << ", "
                              << d.box.R << ", " << d.box.B << ") at scale " << w.g->GetTotalScale()
                              << (d.pngs.empty() ? "" : ", pictures " + d.pngs)
                              << "\n  gestures since the last rest:" << joined(m.log);
                break;
            }
        }
    }
}

// What the editor shows after gestures, menus, host automation and notes is what a repaint of
// everything shows: the picture built up frame by frame against one drawn from scratch.
#include "../EditorTestSupport.h"
#include "RepaintCheck.h"
#include "WiredPlugin.h"

#include "Display.h"
#include "DoubleKnob.h"
#include "DragLabel.h"
#include "GraphicsDialogs.h"
#include "KnobWidget.h"
#include "ParamSchema.h"
#include "Resources.h"
#include "StyleOwner.h"
#include "StyleOwnerOf.h"
#include "StyledRect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

TEST(RepaintTruth, AFreshEditorIsItsOwnFullRepaint) {
    WiredPlugin w;
    w.g->Tick();
    const RepaintDifference d = compareWithFullRepaint(*w.g, 24, {}, "fresh");
    EXPECT_FALSE(d) << d.pixels << " px differ, worst " << d.worst;
}

// A picture kept from frame to frame and never drawn again is what the check is for: a theme colour
// changed behind the kept pictures' back (the theme's revision left as it was) shows in a repaint
// of everything and not in the kept pictures, and only where they lie. Raising the revision, as
// every theme load does, has them drawn again, and the difference goes.
TEST(RepaintTruth, AKeptPictureNeverDrawnAgainIsSeen) {
    const struct {
        const char* name;
        const char* colour; // a theme colour drawn only into kept pictures
        const char* style;  // the style of the controls keeping them; none: the panel's background
    } rows[] = {{"knob-bodies", "knob_fill", "knob"}, {"panel-background", "panel_bg_top", nullptr}};
    for (const char* percent : {"100", "200"})
        for (const auto& row : rows) {
            const std::string name = std::string("stale-") + row.name + "-" + percent;
            SCOPED_TRACE(name);
            WiredPlugin w(SettingsMap{{"ui_size_percent", percent}});
            IGraphicsOffscreen& g = *w.g;
            StyleOwner& theme = *styleOwnerOf(&g);
            IRECT keptIn = row.style ? IRECT() : g.GetBounds();
            for (int i = 0; i < g.NControls(); ++i)
                if (auto* knob = dynamic_cast<DoubleKnob*>(g.GetControl(i));
                    row.style && knob && knob->getStyleId() == row.style)
                    keptIn = keptIn.Union(knob->GetRECT());
            ASSERT_FALSE(keptIn.Empty());

            theme.colors[row.colour] = IColor(255, 240, 40, 200);
            g.SetAllControlsDirty();
            g.Tick();
            const RepaintDifference stale = compareWithFullRepaint(g, 24, {}, name);
            EXPECT_GT(stale.pixels, 100) << "the stale pictures were seen";
            EXPECT_TRUE(keptIn.GetScaled(g.GetTotalScale()).Contains(stale.box))
                << "device box " << stale.box.L << "," << stale.box.T << " to " << stale.box.R << ","
                << stale.box.B;

            theme.colors[row.colour] = IColor(255, 40, 200, 240);
            ++theme.revision;
            g.SetAllControlsDirty();
            g.Tick();
            const RepaintDifference redrawn = compareWithFullRepaint(g, 24, {}, name + "-redrawn");
            EXPECT_FALSE(redrawn) << redrawn.pixels << " px differ, worst " << redrawn.worst;
        }
}

// ---- menu levels and drag labels -----------------------------------------------------------------

namespace {

constexpr float kScreenX = 700.f, kScreenY = 270.f; // the OS screen, off its buttons: the preset menu
constexpr float kGearX = 16.f, kGearY = 16.f;       // the settings menu

// Where to point at the item showing `text` on a level of the open menu: its centre.
std::pair<float, float> menuItem(const IGraphicsOffscreen& g, int level, const std::string& text) {
    const IRECT r = g.PopupMenuBounds(level);
    float y = r.T + 2.f; // the items start below the level's top padding
    for (const std::string& shown : g.PopupItemTexts(level)) {
        const float h = shown.empty() ? PopupMenuOverlay::kSeparatorH : PopupMenuOverlay::kItemH;
        if (shown == text) return {r.MW(), y + h / 2.f};
        y += h;
    }
    ADD_FAILURE() << "no item \"" << text << "\" on level " << level;
    return {r.MW(), r.MH()};
}

// A quiet moment where the pointer is: the OS screen's trail (and any hover help it shows on the way)
// and the hover rings come to rest. The pointer stays, so no control it leaves repaints what the
// closing left behind.
void settle(IGraphicsOffscreen& g) {
    g.Tick(3.0);
    g.Tick(3.0);
    g.Tick();
    g.Tick();
}

void pointAt(IGraphicsOffscreen& g, int level, const std::string& text) {
    const auto [x, y] = menuItem(g, level, text);
    g.MouseMove(x, y);
    g.Tick();
}

void clickAt(IGraphicsOffscreen& g, int level, const std::string& text) {
    const auto [x, y] = menuItem(g, level, text);
    g.Click(x, y);
    g.Tick();
}

} // namespace

// Every area a menu level covered is repainted when the level closes, whatever closes it. (Closing
// the editor deletes its picture with it.)
TEST(RepaintTruth, ASubmenuLeavesNoGhost) {
    struct Menu {
        const char* name;
        float x, y;           // where a click opens it
        const char* sub;      // an item with a submenu
        const char* other;    // an item with none
        const char* harmless; // an item whose choice changes nothing on the panel
    };
    const Menu menus[] = {{"preset", kScreenX, kScreenY, "Pads", "Save Preset", "Show Folder"},
                          {"settings", kGearX, kGearY, "Resize UI", "All Notes Off", "All Notes Off"}};
    constexpr float kOutsideX = 470.f, kOutsideY = 470.f; // the keyboard, under no menu
    struct Way {
        const char* name;
        void (*close)(IGraphicsOffscreen&, const Menu&);
        bool topStaysOpen;
    };
    const Way ways[] = {
        {"another-item-hovered", [](IGraphicsOffscreen& g, const Menu& m) { pointAt(g, 0, m.other); }, true},
        {"the-Left-key", [](IGraphicsOffscreen& g, const Menu&) { g.PressKey(kVK_LEFT); }, true},
        {"Escape",
         [](IGraphicsOffscreen& g, const Menu& m) {
             pointAt(g, 0, m.other);
             g.PressKey(kVK_ESCAPE);
         },
         false},
        {"a-choice", [](IGraphicsOffscreen& g, const Menu& m) { clickAt(g, 0, m.harmless); }, false},
        {"a-click-outside",
         [](IGraphicsOffscreen& g, const Menu& m) {
             pointAt(g, 0, m.other);
             g.Click(kOutsideX, kOutsideY);
         },
         false},
    };
    for (const char* percent : {"100", "150"})
        for (const Menu& m : menus)
            for (const Way& way : ways) {
                const std::string name = std::string("submenu-") + m.name + "-" + way.name + "-" + percent;
                SCOPED_TRACE(name);
                WiredPlugin w({{"ui_size_percent", percent}}, {"Pads/Warm Pad"});
                IGraphicsOffscreen& g = *w.g;
                g.Click(m.x, m.y);
                g.Tick();
                ASSERT_TRUE(g.IsPopupMenuOpen());
                pointAt(g, 0, m.sub);
                ASSERT_FALSE(g.PopupMenuBounds(1).Empty()) << "the submenu opened";
                ASSERT_FALSE(g.PopupMenuBounds(0).Contains(kOutsideX, kOutsideY));
                way.close(g, m);
                g.Tick();
                settle(g);
                ASSERT_EQ(g.PopupMenuBounds(1), IRECT()) << "the submenu closed";
                ASSERT_EQ(g.IsPopupMenuOpen(), way.topStaysOpen);
                // A top level still open counts too: the OS screen's repaint each frame reaches into
                // it, and its text must not lose what an edge cut.
                const RepaintDifference d = compareWithFullRepaint(g, 24, {}, name);
                EXPECT_FALSE(d) << d.pixels << " px differ, worst " << d.worst << ", device box " << d.box.L
                                << "," << d.box.T << " to " << d.box.R << "," << d.box.B;
            }
}

namespace {

constexpr float kGlideX = 96.f, kGlideY = 370.f; // the Glide knob
constexpr float kFmX = 320.f, kFmY = 18.f;       // the left half of the matrix's FM column label

DragLabel* dragLabelAt(const IGraphics& g, float x, float y) {
    for (int i = 0; i < g.NControls(); ++i)
        if (auto* label = dynamic_cast<DragLabel*>(g.GetControl(i)); label && label->GetRECT().Contains(x, y))
            return label;
    return nullptr;
}

} // namespace

// The value box is open when the FM label is pressed: the pointer's moves went to the box, so the
// label was never hovered. Its pressed look shows while it is held, and its release leaves it at rest.
TEST(RepaintTruth, ADragLabelReleasedUnderTheValueBoxRests) {
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "released" : "held");
        WiredPlugin w;
        IGraphicsOffscreen& g = *w.g;
        auto step = [&] {
            w.render();
            g.Tick();
        };
        DragLabel* label = dragLabelAt(g, kFmX, kFmY);
        ASSERT_NE(label, nullptr);
        ASSERT_EQ(label->displayTitle(), "Scale FMs");
        g.Click(kGlideX, kGlideY);
        g.Tick(2 * KnobWidget::kEntryDelay);
        step();
        ASSERT_TRUE(g.IsTextEntryOpen());
        g.MouseDown(kFmX, kFmY);
        step();
        for (float dy = 4.f; dy <= 32.f; dy += 4.f) {
            g.MouseDrag(kFmX, kFmY - dy);
            step();
        }
        if (released) {
            g.MouseUp(kFmX, kFmY - 32.f);
            step();
            g.MouseMove(kBackgroundX, kBackgroundY);
            step();
            EXPECT_EQ(label->getSide(), -1) << "at rest";
        }
        settle(g);
        const std::string name = std::string("draglabel-") + (released ? "released" : "held");
        const RepaintDifference d = compareWithFullRepaint(g, 24, {}, name);
        EXPECT_FALSE(d) << d.pixels << " px differ, worst " << d.worst << ", device box " << d.box.L << ","
                        << d.box.T << " to " << d.box.R << "," << d.box.B;
        if (!released) continue;

        // Drawn again whole at another size, it shows what a fresh editor of that size shows there.
        g.Click(kGearX, kGearY);
        ASSERT_TRUE(g.ChoosePopupItem("Resize UI/125%"));
        step();
        ASSERT_FLOAT_EQ(g.GetDrawScale(), 1.25f);
        label = dragLabelAt(g, kFmX, kFmY);
        ASSERT_NE(label, nullptr);
        const IRECT area = label->GetRECT();
        WiredPlugin fresh(SettingsMap{{"ui_size_percent", "125"}});
        const std::vector<uint32_t> shown = pixelsIn(g, area), rest = pixelsIn(*fresh.g, area);
        ASSERT_EQ(shown.size(), rest.size());
        int differing = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            differing += repaint_check::channelDifference(shown[i], rest[i]) > 24;
        EXPECT_EQ(differing, 0) << "pixels of the label away from its rest look at 125 %";
        if (const char* folder = std::getenv("QUILLO_REPAINT_PNG"))
            g.WritePNG((std::string(folder) + "/draglabel-125.png").c_str());
    }
}

// --- Engine values that change without the editor's hand: host automation, voices, the theme ---

namespace {

// The OS screen's "map" button, which shows while the pointer is over the screen.
void openScreenMapPage(IGraphicsOffscreen& g, Display& screen) {
    const IRECT r = screen.GetRECT();
    g.MouseMove(r.MW(), r.MH());
    g.Tick(0.5);
    const IRECT button = screen.buttonRects[2];
    ASSERT_FALSE(button.Empty());
    g.MouseMove(button.MW(), button.MH());
    g.Click(button.MW(), button.MH());
    ASSERT_EQ(screen.mode, Display::patchMap);
}

// A host automates a parameter. Told to the controller first (setParamNormalized) the editor
// redraws before the next audio block gives the engine the value; told to the processor first the
// engine has it when the editor hears of it. Either way, what the panel ends with is what a repaint
// of everything shows.
TEST(RepaintTruth, HostAutomationIsShownInEitherOrderOnEveryKindOfControl) {
    namespace P = ParamIndex;
    struct Control {
        const char* name;
        int index;    // the engine's parameter
        bool amount;  // its " Mod" companion instead
        double value; // normalised; below 0: the other end (a toggle flips)
    };
    const Control controls[] = {
        {"knob (Cutoff)", P::Cutoff, false, 0.95},
        {"knob's amount (Cutoff Mod)", P::Cutoff, true, 0.9},
        {"value box (Bit Depth)", P::BitDepth, false, 0.3},
        {"matrix cell (KEY x MULTIPLE)", P::MatrixFirst + 4 * ModSource::Key + ModDestination::Multiple,
         false, 0.95},
        {"Flux row cell (FLUX x FM)", P::MatrixFirst + 4 * ModSource::Flux + ModDestination::Fm, false, 0.9},
        {"flux knob (Flux Amount)", P::FluxAmount, false, 0.7},
        {"labelled flux knob (Glide)", P::Glide, false, 0.6},
        {"toggle (Poly)", P::PolyphonicMode, false, -1.0},
    };
    int n = 0;
    for (const bool controllerFirst : {true, false})
        for (const Control& control : controls) {
            SCOPED_TRACE(std::string(control.name) +
                         (controllerFirst ? ", controller first" : ", audio block first"));
            WiredPlugin w;
            SynthEngine& engine = w.plug().engine;
            const Param* p = control.amount ? engine.modParam(control.index) : engine.param(control.index);
            const auto id = Steinberg::Vst::ParamID(p->getHostIndex());
            const double value = control.value >= 0.0 ? control.value : p->getNormalized() < 0.5f ? 1.0 : 0.0;
            const std::function<void()> controller = [&] {
                EXPECT_EQ(w.plug().setParamNormalized(id, value), Steinberg::kResultOk);
            };
            const std::function<void()> audio = [&] {
                w.block.params.add(id, 0, value);
                w.render();
            };
            (controllerFirst ? controller : audio)();
            w.g->Tick();
            (controllerFirst ? audio : controller)();
            w.g->Tick();
            ASSERT_NEAR(p->getNormalized(), value, 1e-6) << "the engine holds the new value";
            const RepaintDifference d =
                compareWithFullRepaint(*w.g, 24, {}, "automation-" + std::to_string(++n));
            EXPECT_FALSE(d) << d.pixels << " px differ, worst " << d.worst << " in (" << d.box.L << ", "
                            << d.box.T << ", " << d.box.R << ", " << d.box.B << ") " << d.pngs;
        }
}

// Voices sweep the marks of every knob while the editor is drawn at sizes where neighbours share a
// device column. A mark that moves is redrawn once it has moved a device pixel, so while the voices
// sweep it may stand a fraction of one from where a repaint draws it; once the audio stops, a frame
// later every mark stands where its voice is. The sweep comes from values the editor opened on, or
// from a state the host gives back while the editor is open.
TEST(RepaintTruth, VoiceMarksStandWhereTheVoicesAreAFrameAfterTheyStop) {
    for (const char* percent : {"125", "150", "175", "200"})
        for (const bool restored : {false, true}) {
            SCOPED_TRACE(std::string(percent) + " %" + (restored ? ", restored by the host" : ""));
            WiredPlugin w(SettingsMap{{"ui_size_percent", percent}});
            SynthEngine& engine = w.plug().engine;
            // The LFO sweeps every mark: every other knob's by the full amount, so that it is redrawn
            // every frame and reaches into its neighbours, whose marks creep along by a fraction of that.
            for (int k = 0; k < kModSlotCount; ++k)
                engine.param(ParamIndex::FirstCompanion + k)->setValue(k % 2 == 1 ? 99.f : 4.f);
            engine.param(ParamIndex::LfoRate)->setValue(2.f);
            engine.param(ParamIndex::LfoModAmount)->setValue(100.f);
            MemoryStream kept;
            ASSERT_EQ(w.plug().getState(&kept), Steinberg::kResultOk);
            if (restored) {
                // The editor shows other values until the host gives the kept state back.
                engine.param(ParamIndex::LfoModAmount)->setValue(0.f);
                for (int k = 0; k < kModSlotCount; ++k)
                    engine.param(ParamIndex::FirstCompanion + k)->setValue(0.f);
            }
            // An editor opened on the values the engine holds now.
            w.s.close();
            w.g = &w.s.open();
            for (int key : {48, 55, 60, 64, 67}) w.block.events.noteOn(0, 0, key, 100.f / 127.f);
            for (int frame = 0; frame < 90; ++frame) {
                if (restored && frame == 30) {
                    MemoryStream stream(kept.bytes);
                    ASSERT_EQ(w.plug().setState(&stream), Steinberg::kResultOk);
                }
                w.render();
                w.g->Tick();
            }
            ASSERT_EQ(w.midi().held.size(), 5u);
            ASSERT_EQ(engine.param(ParamIndex::LfoModAmount)->getValue(), 100.f);
            w.g->Tick(); // the audio stopped: the whole knob could be drawn
            const RepaintDifference d = compareWithFullRepaint(
                *w.g, 24, {}, std::string("marks-") + percent + (restored ? "-restored" : ""));
            EXPECT_FALSE(d) << d.pixels << " px differ, worst " << d.worst << " in (" << d.box.L << ", "
                            << d.box.T << ", " << d.box.R << ", " << d.box.B << ") " << d.pngs;
        }
}

// The map page, its terrain painted; a theme that differs from the one shown only in the number of
// contours, chosen in the settings menu, shows the map as it is painted when loaded under it.
TEST(RepaintTruth, AThemeOfAnotherContourCountRedrawsTheMap) {
    WiredPlugin w;
    const ResourceEntry* theme = findResource("theme_default.txt");
    ASSERT_NE(theme, nullptr);
    std::string text(reinterpret_cast<const char*>(theme->data), theme->size);
    const std::string contours = "value_patchMap_numContours: 12";
    const size_t at = text.find(contours);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, contours.size(), "value_patchMap_numContours: 4");
    w.s.data.folder.makeFile("xdg/Vantrel31/Quillo/Theme/Fewer.txt", text);

    IGraphicsOffscreen& g = *w.g;
    Display& screen = *w.s.gui().getDisplay();
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) g.Tick();
    };
    auto openMapPage = [&] {
        ASSERT_NO_FATAL_FAILURE(openScreenMapPage(g, screen));
        g.MouseMove(kBackgroundX, kBackgroundY);
        frames(30);
    };
    openMapPage();
    g.Click(16, 16);
    ASSERT_TRUE(g.ChoosePopupItem("Theme/Fewer"));
    ASSERT_EQ(w.plug().getSetting("ui_theme"), "Fewer.txt");
    g.MouseMove(kBackgroundX, kBackgroundY);
    frames(30);
    const std::vector<uint32_t> shown = repaint_check::copyImage(g);
    const char* pngs = std::getenv("QUILLO_REPAINT_PNG");
    if (pngs) g.WritePNG((std::string(pngs) + "/map-theme-built.png").c_str());

    // Loaded again under this theme: the terrain is painted anew.
    g.PressKey(kVK_ESCAPE);
    frames(2);
    ASSERT_EQ(screen.mode, Display::browse);
    openMapPage();
    if (pngs) g.WritePNG((std::string(pngs) + "/map-theme-reloaded.png").c_str());
    const std::vector<uint32_t> reloaded = repaint_check::copyImage(g);
    ASSERT_EQ(shown.size(), reloaded.size());
    int differing = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        if (repaint_check::channelDifference(shown[i], reloaded[i]) > 24) ++differing;
    EXPECT_EQ(differing, 0) << "device pixels differ";
}

} // namespace

// ---- text a repaint area's edge cuts ----------------------------------------------------------

namespace {

StyledLabel* labelShowing(const IGraphics& g, const std::string& text) {
    for (int i = 0; i < g.NControls(); ++i)
        if (auto* label = dynamic_cast<StyledLabel*>(g.GetControl(i)); label && label->text == text)
            return label;
    return nullptr;
}

} // namespace

// Wherever the edge of a repainted area falls across a label, on every device row and column, the
// label comes out as a repaint of everything draws it, at total scales (the size times the host's
// content scale) where hinting moves a glyph's ink past its outline's box.
TEST(RepaintTruth, TextAnAreaCutsIsDrawnAsWhole) {
    struct Case {
        const char* text;
        const char* percent;
        const char* contentScale;
    };
    const Case cases[] = {{"FLUX", "125", "2"}, {"WHEEL", "200", "1.25"}, {"CONTROL", "150", "2"}};
    const char* pngs = std::getenv("QUILLO_REPAINT_PNG");
    for (const Case& c : cases) {
        const std::string name = std::string("textcut-") + c.text + "-" + c.percent + "x" + c.contentScale;
        SCOPED_TRACE(name);
        WiredPlugin w(SettingsMap{{"ui_size_percent", c.percent}});
        IGraphicsOffscreen& g = *w.g;
        g.SetScreenScale(std::stof(c.contentScale));
        g.Tick(0.0);
        if (pngs) g.WritePNG((std::string(pngs) + "/" + name + "-whole.png").c_str());
        const StyledLabel* label = labelShowing(g, c.text);
        ASSERT_NE(label, nullptr);
        const IRECT r = label->GetRECT();
        const std::vector<uint32_t> whole = pixelsIn(g, r);
        const float s = g.GetTotalScale();
        const int L = int(std::floor(r.L * s)), T = int(std::floor(r.T * s)), R = int(std::ceil(r.R * s)),
                  B = int(std::ceil(r.B * s));
        // An area that rounds to these device pixels.
        auto area = [s](int l, int t, int r, int b) {
            return IRECT((float(l) + 0.25f) / s, (float(t) + 0.25f) / s, (float(r) - 0.25f) / s,
                         (float(b) - 0.25f) / s);
        };
        int edges = 0, wrong = 0, worstPixels = 0;
        auto repaint = [&](const IRECT& a) {
            g.Invalidate(r.GetPadded(4.f)); // the label whole again first
            g.Tick(0.0);
            g.Invalidate(a);
            g.Tick(0.0);
            const std::vector<uint32_t> shown = pixelsIn(g, r);
            int differing = 0;
            for (size_t i = 0; i < shown.size(); ++i)
                differing += repaint_check::channelDifference(shown[i], whole[i]) > 24;
            ++edges;
            if (differing == 0) return;
            if (pngs && wrong == 0) g.WritePNG((std::string(pngs) + "/" + name + "-cut.png").c_str());
            ++wrong, worstPixels = std::max(worstPixels, differing);
        };
        for (int y = T + 1; y < B; ++y) repaint(area(L, y, R, B)), repaint(area(L, T, R, y));
        for (int x = L + 1; x < R; ++x) repaint(area(x, T, R, B)), repaint(area(L, T, x, B));
        EXPECT_EQ(wrong, 0) << wrong << " of " << edges << " edge positions draw the label otherwise, up to "
                            << worstPixels << " px";
    }
}

// The preset menu open over the OS screen with the pointer moving between its items: each frame
// redraws the menu's items and the screen's fading image, two areas that both reach the screen.
// The screen moves on once a frame all the same: beside the menu it shows, frame for frame, what it
// shows with the pointer resting on an item.
TEST(RepaintTruth, TheScreenBesideAMenuIsTheSameWhetherThePointerMovesOverTheMenuOrNot) {
    struct Beside {
        IRECT px; // device pixels of the screen right of the menu, clear of its shadow
        std::vector<std::vector<uint32_t>> frames;
    };
    const auto run = [](const std::string& percent, bool moving) {
        WiredPlugin w(SettingsMap{{"ui_size_percent", percent}});
        IGraphicsOffscreen& g = *w.g;
        g.MouseMove(kScreenX, kScreenY);
        settle(g);
        g.Click(kScreenX, kScreenY);
        g.Tick();
        Beside beside;
        const IRECT menu = g.PopupMenuBounds(0);
        EXPECT_FALSE(menu.Empty()) << "the preset menu did not open";
        const auto [x0, y0] = menuItem(g, 0, "a");
        const auto [x1, y1] = menuItem(g, 0, "b");
        g.MouseMove(x0, y0);
        g.Tick();
        const Display* screen = w.plug().getGui()->getDisplay();
        const IRECT area(menu.R + 5.f, screen->GetRECT().T, screen->GetRECT().R, screen->GetRECT().B);
        const float scale = g.GetTotalScale();
        beside.px = IRECT(std::ceil(area.L * scale), std::floor(area.T * scale), std::floor(area.R * scale),
                          std::floor(area.B * scale));
        for (int i = 0; i < 30; ++i) {
            if (moving) g.MouseMove(i % 2 ? x0 : x1, i % 2 ? y0 : y1);
            g.Tick();
            std::vector<uint32_t> px;
            for (int y = int(beside.px.T); y < int(beside.px.B); ++y)
                for (int x = int(beside.px.L); x < int(beside.px.R); ++x) px.push_back(g.GetPixel(x, y));
            beside.frames.push_back(std::move(px));
        }
        return beside;
    };
    for (const std::string percent : {"100", "200"}) {
        SCOPED_TRACE(percent + " %");
        const Beside still = run(percent, false), moving = run(percent, true);
        ASSERT_GT(still.px.W() * still.px.H(), 0.f) << "the menu covers the screen to its right edge";
        ASSERT_EQ(still.px, moving.px);
        int framesOff = 0, most = 0;
        for (size_t f = 0; f < still.frames.size(); ++f) {
            int off = 0;
            for (size_t i = 0; i < still.frames[f].size(); ++i)
                off += repaint_check::channelDifference(still.frames[f][i], moving.frames[f][i]) > 8;
            framesOff += off > 0;
            most = std::max(most, off);
        }
        EXPECT_EQ(framesOff, 0) << "of " << still.frames.size() << " frames, up to " << most
                                << " device pixels more than 8 levels off";
    }
}

// ---- the OS screen's edge pixels -----------------------------------------------------------------

// At sizes where the screen's image ends part way across a device pixel, that pixel is drawn into
// again every frame the phosphor moves on. Faded only as far as the image covers it, what every
// frame left there piles up, and the screen's rounded corners, where the bezel does not cover it,
// show a brighter pixel than one drawing of the page. A wide corner shows more of those pixels.
TEST(RepaintTruth, TheScreensEdgePixelsShowOneDrawingAfterManyFrames) {
    for (const char* percent : {"125", "175"})
        for (const float corner : {7.f, 12.f}) {
            const std::string name =
                std::string("screen-edges-") + percent + "-" + std::to_string(int(corner));
            SCOPED_TRACE(name);
            WiredPlugin w(SettingsMap{{"ui_size_percent", percent}});
            IGraphicsOffscreen& g = *w.g;
            StyleOwner& theme = *styleOwnerOf(&g);
            theme.values["screen_bezelCorner"] = corner;
            ++theme.revision;
            g.SetAllControlsDirty();
            Display& screen = *w.s.gui().getDisplay();
            ASSERT_NO_FATAL_FAILURE(openScreenMapPage(g, screen));
            const IRECT r = screen.GetRECT();
            // The map is dragged about, so every frame draws the page.
            g.MouseMove(r.MW(), r.MH());
            g.MouseDown(r.MW(), r.MH());
            for (int i = 0; i < 60; ++i) {
                g.MouseDrag(r.MW() + float(i % 7) * 3.f, r.MH() - float(i % 5) * 2.f);
                g.Tick();
            }
            g.MouseUp(r.MW(), r.MH());
            g.MouseMove(kBackgroundX, kBackgroundY);
            for (int i = 0; i < 60; ++i) g.Tick();
            const RepaintDifference d = compareWithFullRepaint(g, 24, {}, name);
            EXPECT_FALSE(d) << d.pixels << " px differ, worst " << d.worst << ", in device box (" << d.box.L
                            << ", " << d.box.T << ", " << d.box.R << ", " << d.box.B << ")";
        }
}

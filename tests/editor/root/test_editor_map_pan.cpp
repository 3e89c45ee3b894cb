// The preset map never moves, nor changes the sound, without the musician's input: an arrow-key pan
// ends when the OS screen leaves its map page or when its key goes up while a dialog is open, a key
// that a dialog took never reaches the page behind it, and a press on the map starts from rest
// whatever an earlier drag left behind. Through the real plug-in object and editor root.
#include "../EditorTestSupport.h"
#include "BendWheel.h"
#include "Display.h"
#include "EditorSession.h"
#include "NodeCanvas.h"
#include "Triangulator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr double kFrame = 1.0 / 60.0;

class MapPan : public ::testing::Test {
protected:
    void SetUp() override {
        // Six presets that differ in every parameter, so the map spreads them and a morph is heard.
        const char* names[] = {"Bass", "Lead", "Pad", "Keys", "Pluck", "Brass"};
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < kParamCount; ++j)
                s.plug->engine.param(j)->setNormalized(float((i * 7 + j * 3) % 11) / 10.f);
            ASSERT_TRUE(s.plug->savePreset(presetsDir() + names[i] + ".quillo", false));
        }
        s.plug->engine.resetParamsToDefault();
        g = &s.open();
        screen = s.gui().getDisplay();
        map = s.gui().getNodeCanvas();
        for (IControl* c : s.gui().Children())
            if (auto* p = dynamic_cast<DPad*>(c)) pad = p;
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(map, nullptr);
        ASSERT_NE(pad, nullptr);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) g->Tick(kFrame);
    }
    // Pointer onto the screen, a pause (no double click with an earlier click) in which its buttons
    // show, a click on "map"; the pointer leaves.
    void clickMapButton() {
        s.clickScreenButton(2, 0.5);
        ASSERT_EQ(screen->mode, Display::patchMap);
        g->MouseMove(kBackgroundX, kBackgroundY);
    }

    struct Snapshot {
        IVec2 pointer, cursor, view;
        int serial;
        std::vector<float> sound;
    };
    Snapshot snapshot() const {
        return {map->pointerScreen, map->cursorMap, map->viewOffset, map->morphSerial,
                normalisedValues(s.plug->engine)};
    }

    EditorSession s;
    IGraphicsOffscreen* g = nullptr;
    Display* screen = nullptr;
    NodeCanvas* map = nullptr;
    DPad* pad = nullptr;
};

// The gear's menu, and the box its "Show Product Info" opens.
void openSettingsMenu(IGraphicsOffscreen& g) {
    g.Click(16, 16);
    ASSERT_TRUE(g.IsPopupMenuOpen());
}
void openProductInfo(IGraphicsOffscreen& g) {
    openSettingsMenu(g);
    ASSERT_TRUE(g.ChoosePopupItem("Show Product Info"));
    ASSERT_TRUE(g.IsMessageBoxOpen());
}

// Hold the right arrow on the map page, leave the page, release the arrow elsewhere, open the map
// page again: with no key held, a second of frames moves nothing and morphs nothing.
TEST_F(MapPan, AnArrowReleasedAfterLeavingTheMapPageLeavesNoPan) {
    const struct {
        const char* name;
        std::function<void()> leave, afterRelease;
    } ways[] = {
        {"Escape",
         [&] {
             g->KeyDown(IKeyPress("", kVK_ESCAPE));
             g->KeyUp(IKeyPress("", kVK_ESCAPE));
         },
         [] {}},
        {"the close box",
         [&] {
             g->MouseMove(kScreenRect.MW(), kScreenRect.MH());
             frames(1);
             ASSERT_FALSE(screen->backBox.Empty());
             g->Click(screen->backBox.MW(), screen->backBox.MH());
             g->MouseMove(kBackgroundX, kBackgroundY);
         },
         [] {}},
        {"a press on a knob",
         [&] {
             g->MouseMove(206, 54); // the first operator's FM knob
             g->MouseDown(206, 54);
             frames(1);
         },
         [&] {
             g->MouseUp(206, 54);
             g->MouseMove(kBackgroundX, kBackgroundY);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        clickMapButton();
        frames(2);
        const IVec2 before = map->pointerScreen;
        ASSERT_TRUE(g->KeyDown(IKeyPress("", kVK_RIGHT)));
        frames(10);
        ASSERT_FLOAT_EQ(map->pointerScreen.x, before.x + 10.f) << "the held arrow pans one pixel a frame";

        way.leave();
        EXPECT_NE(screen->mode, Display::patchMap);
        g->KeyUp(IKeyPress("", kVK_RIGHT));
        way.afterRelease();
        frames(3);
        EXPECT_EQ(screen->mode, Display::browse);

        clickMapButton();
        const Snapshot opened = snapshot();
        frames(60);
        const Snapshot later = snapshot();
        EXPECT_EQ(later.pointer, opened.pointer);
        EXPECT_EQ(later.cursor, opened.cursor);
        EXPECT_EQ(later.view, opened.view);
        EXPECT_EQ(later.serial, opened.serial) << "no morph";
        EXPECT_EQ(later.sound, opened.sound) << "the sound stays";
        g->PressKey(kVK_ESCAPE);
        frames(1);
    }
}

// On the map page hold the left arrow, open a dialog, let the key repeat once more and go up while
// the dialog is open, close it with Escape. The pad's button is let go, and once the cursor has
// come to rest a second of frames moves nothing and morphs nothing.
TEST_F(MapPan, AnArrowReleasedWhileADialogIsOpenEndsItsPan) {
    const struct {
        const char* name;
        void (*open)(IGraphicsOffscreen&);
    } dialogs[] = {{"the settings menu", openSettingsMenu}, {"the product info box", openProductInfo}};
    const IKeyPress left("", kVK_LEFT);
    clickMapButton();
    for (const auto& dialog : dialogs) {
        SCOPED_TRACE(dialog.name);
        frames(2);
        const IVec2 before = map->pointerScreen;
        ASSERT_TRUE(g->KeyDown(left));
        frames(10);
        ASSERT_FLOAT_EQ(map->pointerScreen.x, before.x - 10.f) << "the held arrow pans one pixel a frame";

        dialog.open(*g);
        g->KeyDown(left); // the key repeats
        g->KeyUp(left);
        g->PressKey(kVK_ESCAPE);
        ASSERT_FALSE(g->IsPopupMenuOpen() || g->IsMessageBoxOpen());
        ASSERT_EQ(screen->mode, Display::patchMap);

        frames(40); // the cursor glides on for half a second after the last input
        const Snapshot rested = snapshot();
        frames(60);
        const Snapshot later = snapshot();
        EXPECT_EQ(later.pointer, rested.pointer);
        EXPECT_EQ(later.cursor, rested.cursor);
        EXPECT_EQ(later.serial, rested.serial) << "no morph";
        EXPECT_EQ(later.sound, rested.sound) << "the sound stays";
        EXPECT_EQ(pad->states, (std::array<int, 4>{})) << "no button looks held";
    }
}

// A key whose press closed a dialog, held until it repeats, stays the dialog's, however long the
// first repeat takes (a long desktop repeat delay, a stalled host): Escape does not leave the map
// page, Enter does not show the map over the editor. Once the keyboard has gone elsewhere, whose
// release the editor never hears, the key holds nothing: pressed again it is a new press, and Enter
// shows the map.
TEST_F(MapPan, AKeyThatClosesADialogNeverReachesThePageBehindIt) {
    const struct {
        const char* name;
        void (*open)(IGraphicsOffscreen&);
        int key;
    } ways[] = {{"Escape closing the settings menu", openSettingsMenu, kVK_ESCAPE},
                {"Enter closing the product info box", openProductInfo, kVK_RETURN}};
    clickMapButton();
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        way.open(*g);
        const IKeyPress key("", way.key);
        EXPECT_TRUE(g->KeyDown(key));
        ASSERT_FALSE(g->IsPopupMenuOpen() || g->IsMessageBoxOpen());
        g->Tick(1.5); // the first repeat comes late
        EXPECT_TRUE(g->KeyDown(key)) << "the repeats are taken, not left to the host";
        EXPECT_TRUE(g->KeyDown(key));
        EXPECT_TRUE(g->KeyUp(key));
        frames(30); // the next click on the gear is no double click
        EXPECT_EQ(screen->mode, Display::patchMap);
        EXPECT_TRUE(map->IsHidden()) << "no map over the editor";
    }

    openProductInfo(*g);
    EXPECT_TRUE(g->KeyDown(IKeyPress("", kVK_RETURN)));
    ASSERT_FALSE(g->IsMessageBoxOpen());
    g->OnKeyboardLost();
    frames(120);
    EXPECT_TRUE(g->PressKey(kVK_RETURN));
    EXPECT_FALSE(map->IsHidden()) << "the map over the editor";
}

// Drag toward the map's top edge so the view pans, let go and wait until the map rests, then press
// still within 10 pixels of a node: the view stays where it is, the node is caught, and the cursor
// reaches it, which makes that preset the sound.
TEST_F(MapPan, APressAfterADragStartsFromRest) {
    clickMapButton();
    ASSERT_TRUE(g->PressKey(kVK_RETURN)) << "Enter on the map page shows the map over the editor";
    ASSERT_FALSE(map->IsHidden());
    ASSERT_EQ(map->GetRECT(), IRECT(0, 0, 908, 480));
    frames(2);
    g->Wheel(454, 240, 100.f); // zoom in twice: room to pan both ways
    ASSERT_FLOAT_EQ(map->mapScale, 2.f * 908.f);
    frames(40);

    // The drag: from the middle up to the top edge, 12 pixels a frame.
    float y = 240.f;
    g->MouseDown(454, y);
    frames(1);
    while (y > 12.f) {
        y -= 12.f;
        g->MouseDrag(454, y);
        frames(1);
    }
    g->MouseUp(454, y);
    ASSERT_GT(std::fabs(map->panVelocity.y), 0.f) << "the drag panned the view";
    frames(60); // more than half a second: the map rests
    const IVec2 view = map->viewOffset;

    // The preset node nearest the cursor, well inside the view.
    const int presets = int(map->names.size());
    int aimed = -1;
    float best = 1e9f;
    for (int i = 0; i < presets; ++i) {
        const IVec2 p = map->mapToScreen(map->nodes[size_t(i)]);
        if (p.x < 60 || p.x > 848 || p.y < 60 || p.y > 420) continue;
        const float d = std::sqrt(lengthSquared(map->nodes[size_t(i)] - map->cursorMap));
        if (d < best) best = d, aimed = i;
    }
    ASSERT_GE(aimed, 0) << "a node in view";
    const IVec2 target = map->mapToScreen(map->nodes[size_t(aimed)]) + IVec2(4.f, -3.f); // 5 px off

    // Still presses of half a second each, until the cursor has glided onto the node.
    for (int press = 0; press < 4 && !(map->cursorMap == map->nodes[size_t(aimed)]); ++press) {
        g->MouseDown(target.x, target.y);
        frames(30);
        EXPECT_EQ(map->viewOffset, view) << "a still press does not move the view";
        EXPECT_EQ(map->hoverNode, aimed) << "the node within 10 pixels is caught";
        g->MouseUp(target.x, target.y);
    }
    EXPECT_EQ(map->cursorMap, map->nodes[size_t(aimed)]);
    frames(1);
    EXPECT_EQ(s.plug->getCurrentPresetName(), s.gui().getPatchMapNames()[size_t(aimed)]);
    const std::vector<float> sound = normalisedValues(s.plug->engine);
    const std::vector<float>& preset = s.gui().getPatchMapVectors()[size_t(aimed)];
    ASSERT_EQ(sound.size(), preset.size());
    for (size_t j = 0; j < sound.size(); ++j) EXPECT_NEAR(sound[j], preset[j], 1e-5) << j;
}

// One notch of the mouse wheel (the window counts a notch as 1) over the map shown over the editor
// makes it a tenth larger, or a tenth smaller: the distance between two presets on the screen.
TEST_F(MapPan, OneWheelNotchZoomsTheMapByATenth) {
    clickMapButton();
    ASSERT_TRUE(g->PressKey(kVK_RETURN)) << "Enter on the map page shows the map over the editor";
    ASSERT_FALSE(map->IsHidden());
    ASSERT_GE(map->nodes.size(), 2u);
    frames(2);
    const auto spread = [&] {
        const IVec2 d = map->mapToScreen(map->nodes[0]) - map->mapToScreen(map->nodes[1]);
        return std::sqrt(lengthSquared(d));
    };
    // In before out: the map never gets smaller than the view, which it may fill when shown.
    for (const float notch : {1.f, 1.f, 1.f, -1.f, -1.f}) {
        SCOPED_TRACE(notch);
        const float before = spread();
        g->Wheel(454, 240, notch);
        frames(1);
        EXPECT_NEAR(spread() / before, notch > 0.f ? 1.1f : 0.9f, 1e-4);
    }
}

// Hold an arrow, or the D-pad's button, on the map until the cursor stands at the map's edge and
// seconds on past it, then the opposite one: the cursor moves back within the first frames on the
// editor's clock, however long the first was held. Turned back before the edge, each held frame
// steps the pointer one pixel, as ever.
struct PastEdgeWay {
    const char* name;
    bool fullSize, pad;
    int there, back;
    double held; // seconds past the edge
};
void PrintTo(const PastEdgeWay& way, std::ostream* os) {
    *os << way.name;
}
class MapPanPastTheEdge : public MapPan, public ::testing::WithParamInterface<PastEdgeWay> {
protected:
    void hold(int key, bool down) {
        if (!GetParam().pad) {
            if (down)
                ASSERT_TRUE(g->KeyDown(IKeyPress("", key)));
            else
                g->KeyUp(IKeyPress("", key));
            return;
        }
        IRECT b;
        for (int i = 0; i < 4; ++i)
            if (DPad::kButtonKeys[i] == key) b = pad->buttonRects[size_t(i)];
        g->MouseMove(b.MW(), b.MH());
        if (down)
            g->MouseDown(b.MW(), b.MH());
        else
            g->MouseUp(b.MW(), b.MH());
    }
    // How far v goes the way the first arrow points.
    float along(IVec2 v) const {
        const int k = GetParam().there;
        const float sign = k == kVK_LEFT || k == kVK_UP ? -1.f : 1.f;
        return sign * (k == kVK_LEFT || k == kVK_RIGHT ? v.x : v.y);
    }
};

TEST_P(MapPanPastTheEdge, TheOppositeDirectionMovesAtOnce) {
    const PastEdgeWay& way = GetParam();
    clickMapButton();
    if (way.fullSize) {
        ASSERT_TRUE(g->PressKey(kVK_RETURN)) << "Enter on the map page shows the map over the editor";
        ASSERT_FALSE(map->IsHidden());
        g->Wheel(454, 240, 1.f); // room to pan both ways
    }
    frames(40);

    const IVec2 start = map->pointerScreen;
    hold(way.there, true);
    frames(20);
    hold(way.there, false);
    EXPECT_FLOAT_EQ(along(map->pointerScreen - start), 20.f) << "in range: a pixel a frame";
    hold(way.back, true);
    frames(20);
    hold(way.back, false);
    EXPECT_FLOAT_EQ(along(map->pointerScreen - start), 0.f) << "and back the same";
    frames(40);

    // Held until the cursor stands at the edge, then on past it.
    hold(way.there, true);
    IVec2 edge = map->cursorMap;
    for (int i = 0; i < int(60.0 / kFrame); i += 30) {
        frames(30);
        if (map->cursorMap == edge) break;
        edge = map->cursorMap;
    }
    ASSERT_GT(along(edge - IVec2(0.5f, 0.5f)), 0.49f) << "the cursor at the edge the arrow points to";
    frames(int(way.held / kFrame));
    ASSERT_EQ(map->cursorMap, edge) << "the cursor stands at the edge";
    const IVec2 held = map->pointerScreen;
    frames(30);
    EXPECT_EQ(map->pointerScreen, held) << "steps past the edge pile up";
    hold(way.there, false);
    hold(way.back, true);
    int waited = 0;
    while (along(map->cursorMap - edge) >= 0.f && waited < int(20.0 / kFrame)) frames(1), ++waited;
    hold(way.back, false);
    EXPECT_LE(waited, 2) << "the cursor moved back after " << waited * kFrame << " s";
}

const PastEdgeWay kPastEdgeWays[] = {{"RightThenLeftOnTheMapPage", false, false, kVK_RIGHT, kVK_LEFT, 6.0},
                                     {"DownThenUpOnTheMapPage", false, false, kVK_DOWN, kVK_UP, 3.0},
                                     {"DPadRightThenLeft", false, true, kVK_RIGHT, kVK_LEFT, 6.0},
                                     {"LeftThenRightOverTheEditor", true, false, kVK_LEFT, kVK_RIGHT, 3.0},
                                     {"UpThenDownOverTheEditor", true, false, kVK_UP, kVK_DOWN, 3.0}};
INSTANTIATE_TEST_SUITE_P(Ways, MapPanPastTheEdge, ::testing::ValuesIn(kPastEdgeWays),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

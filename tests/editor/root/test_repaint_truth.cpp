// What the editor shows after gestures, menus, host automation and notes is what a repaint of
// everything shows: the picture built up frame by frame against one drawn from scratch.
#include "RepaintCheck.h"
#include "WiredPlugin.h"

#include "GraphicsDialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

TEST(RepaintTruth, AFreshEditorIsItsOwnFullRepaint) {
    WiredPlugin w;
    w.g->Tick();
    const RepaintDifference d = compareWithFullRepaint(*w.g, 24, {}, "fresh");
    EXPECT_FALSE(d) << d.pixels << " px differ, worst " << d.worst;
}

// ---- menu levels ---------------------------------------------------------------------------------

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
                ASSERT_EQ(g.PopupMenuBounds(1), IRECT()) << "the submenu closed";
                ASSERT_EQ(g.IsPopupMenuOpen(), way.topStaysOpen);
                // The top level still open is not in question here; where the screen's own repaint
                // each frame cuts through its text, the text can lose a faint pixel row.
                std::vector<IRECT> skip;
                if (way.topStaysOpen) skip.push_back(g.PopupMenuBounds(0));
                const RepaintDifference d = compareWithFullRepaint(g, 24, skip, name);
                EXPECT_FALSE(d) << d.pixels << " px differ, worst " << d.worst << ", device box " << d.box.L
                                << "," << d.box.T << " to " << d.box.R << "," << d.box.B;
            }
}

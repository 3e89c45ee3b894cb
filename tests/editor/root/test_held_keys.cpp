// Keys held and rolled as people type, through the real plug-in object and editor root, told as a
// window tells them: a held key's repeats are presses with no release between, and each key carries
// the key code of the key on the keyboard.
#include "Display.h"
#include "EditorSession.h"
#include "FileUtils.h"
#include "KnobWidget.h"
#include "NodeCanvas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Key codes of a US keyboard, as an X server numbers them.
constexpr unsigned kCodeOne = 10, kCodeTwo = 11, kCodeFive = 14, kCodeNine = 18, kCodeA = 38,
                   kCodePeriod = 60, kCodeReturn = 36, kCodeEscape = 9, kCodeBack = 22, kCodeShift = 50;

class HeldKeys : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(presets + "User");
        g = &s.open();
        screen = s.gui().getDisplay();
        ASSERT_NE(screen, nullptr);
    }
    void clickScreenButton(int i) {
        s.clickScreenButton(i);
        g->Tick();
    }
    // A click on the Glide knob, and the frames until its value box opens.
    void openGlideBox() {
        for (IControl* c : s.gui().Children())
            if (auto* knob = dynamic_cast<KnobWidget*>(c);
                knob && knob->param() && knob->param()->getHostIndex() == ParamIndex::Glide)
                g->Click(knob->GetRECT().MW(), knob->GetRECT().MH());
        for (int i = 0; i < 60 && !g->IsTextEntryOpen(); ++i) g->Tick();
        ASSERT_TRUE(g->IsTextEntryOpen());
    }
    static IKeyPress key(const char* utf8, int vk, unsigned code, bool shift = false) {
        return IKeyPress(utf8, vk, shift, false, false, code);
    }
    void down(const IKeyPress& k) { g->KeyDown(k); }
    void up(const IKeyPress& k) { g->KeyUp(k); }
    void press(const IKeyPress& k) { down(k), up(k); }
    std::vector<std::string> userFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(presets + "User"))
            names.push_back(e.path().filename());
        return names;
    }

    EditorSession s;
    const std::string presets = presetsDir();
    IGraphicsOffscreen* g = nullptr;
    Display* screen = nullptr;
};

// What a press asked, its repeats never answer: not the save prompt's "Replace?", not by leaving the
// prompt or the search. Only a new press does.
TEST_F(HeldKeys, ARepeatNeverAnswersWhatItsPressAsked) {
    const IKeyPress ret = key("", kVK_RETURN, kCodeReturn), esc = key("", kVK_ESCAPE, kCodeEscape),
                    back = key("", kVK_BACK, kCodeBack);
    s.plug->engine.param(ParamIndex::Cutoff)->setNormalized(0.2f);
    ASSERT_TRUE(s.plug->savePreset(presets + "User/Keep.quillo", false));
    const std::vector<char> kept = readFile(presets + "User/Keep.quillo");
    s.plug->engine.param(ParamIndex::Cutoff)->setNormalized(0.9f);
    clickScreenButton(1);
    ASSERT_TRUE(g->IsSavePromptOpen());
    g->TypeText("Keep");

    // Return held on the name of a preset there: asked once, then its repeats.
    down(ret);
    ASSERT_TRUE(g->SavePromptAsksToReplace());
    for (int i = 0; i < 3; ++i) down(ret);
    EXPECT_TRUE(g->SavePromptAsksToReplace()) << "a repeat answered the question";
    EXPECT_EQ(readFile(presets + "User/Keep.quillo"), kept);
    up(ret);

    // Escape held on the question: its press goes back to the name, its repeats never cancel.
    down(esc);
    EXPECT_FALSE(g->SavePromptAsksToReplace());
    for (int i = 0; i < 3; ++i) down(esc);
    EXPECT_TRUE(g->IsSavePromptOpen()) << "a repeat cancelled the prompt";
    up(esc);

    // A new press answers: asked again, and replaced by the next press.
    press(ret);
    ASSERT_TRUE(g->SavePromptAsksToReplace());
    press(ret);
    EXPECT_FALSE(g->IsSavePromptOpen());
    EXPECT_NE(readFile(presets + "User/Keep.quillo"), kept);
    g->Tick();

    // Backspace held in the search: its repeats empty the query, and the search stays open until a
    // new press of it.
    clickScreenButton(0);
    ASSERT_EQ(screen->mode, Display::search);
    g->TypeText("ab");
    down(back);
    for (int i = 0; i < 4; ++i) down(back);
    EXPECT_EQ(screen->query, "");
    EXPECT_EQ(screen->mode, Display::search) << "a repeat closed the search";
    up(back);
    press(back);
    EXPECT_EQ(screen->mode, Display::browse);

    // Escape held on the full-size map, opened by Return on the map page: its press closes the map,
    // its repeats never leave the map page; nor does a held Return open the map again.
    clickScreenButton(2);
    ASSERT_EQ(screen->mode, Display::patchMap);
    for (int i = 0; i < 600 && screen->mapBuilding; ++i) g->Tick();
    ASSERT_FALSE(screen->mapBuilding);
    NodeCanvas& map = *s.gui().getNodeCanvas();
    down(ret);
    ASSERT_FALSE(map.IsHidden());
    press(esc);
    ASSERT_TRUE(map.IsHidden());
    for (int i = 0; i < 3; ++i) down(ret);
    EXPECT_TRUE(map.IsHidden()) << "a repeat opened the map again";
    up(ret);
    press(ret);
    ASSERT_FALSE(map.IsHidden());
    down(esc);
    EXPECT_TRUE(map.IsHidden());
    for (int i = 0; i < 3; ++i) down(esc);
    EXPECT_EQ(screen->mode, Display::patchMap) << "a repeat left the map page";
    up(esc);
}

// A key rolled with Shift comes up as another character than it went down as; it is let go all the
// same, and its next press types. Told with key codes (the window), and without them (a host passing
// keys on), where keys that type different characters are different keys.
TEST_F(HeldKeys, AKeyIsLetGoByItsReleaseWhateverItTypesByThen) {
    const IKeyPress shift = key("", kVK_SHIFT, kCodeShift, true);
    for (const bool codes : {true, false}) {
        SCOPED_TRACE(codes ? "key codes" : "no key codes");
        auto k = [&](const char* utf8, int vk, unsigned code, bool shifted = false) {
            return key(utf8, vk, codes ? code : 0, shifted);
        };
        // In the editor: 1 down, Shift down, 1 up as "!", Shift up; then "a11" named. Only the key
        // code tells that "!" came up where "1" went down.
        if (codes) {
            down(k("1", '1', kCodeOne));
            down(shift);
            up(k("!", kVK_NONE, kCodeOne, true));
            up(shift);
            clickScreenButton(1);
            ASSERT_TRUE(g->IsSavePromptOpen());
            for (const IKeyPress& t : {k("a", 'A', kCodeA), k("1", '1', kCodeOne), k("1", '1', kCodeOne),
                                       k("", kVK_RETURN, kCodeReturn)})
                press(t);
            EXPECT_EQ(userFiles(), std::vector<std::string>{"a11.quillo"});
            g->Tick();
        }

        // In Glide's box: Shift down, "(" down, Shift up, "9" up; then "12.5" typed into the next box.
        openGlideBox();
        down(shift);
        down(k("(", kVK_NONE, kCodeNine, true));
        up(shift);
        if (codes) up(k("9", '9', kCodeNine)); // a host passing keys on tells it as "(" again, or not
        press(k("", kVK_ESCAPE, kCodeEscape));
        ASSERT_FALSE(g->IsTextEntryOpen());
        g->Tick(1.0);
        openGlideBox();
        for (const IKeyPress& t :
             {k("1", '1', kCodeOne), k("2", '2', kCodeTwo), k(".", kVK_NONE, kCodePeriod),
              k("5", '5', kCodeFive), k("", kVK_RETURN, kCodeReturn)})
            press(t);
        EXPECT_NEAR(s.plug->engine.param(ParamIndex::Glide)->getValue(), 12.5f, 1e-3);
        g->Tick(1.0);
        if (!codes) up(k("(", kVK_NONE, kCodeNine, true));
    }
}

} // namespace

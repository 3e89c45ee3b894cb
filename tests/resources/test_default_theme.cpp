/*
 * Checks the bundled default theme text. The first test checks its opening line. The second parses
 * the text into a StyleOwner and requires exactly the colours and numbers in kColors and kValues,
 * plus eight variables. The third requires the keys in the same order as the tables. fromHex reads
 * the expected colours without the theme parser, so both readings must agree.
 */
#include "Resources.h"
#include "StyleOwner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The colours and numbers the default theme must give, its variables already substituted.
const struct {
    // The key without its "color_" prefix, as StyleOwner stores it.
    const char* key;
    // Three, four, six or eight hex digits after '#'; a fourth or eighth-position pair is alpha.
    const char* hex;
} kColors[] = {
    {"main_bg", "#1a1a1a"},
    {"main_text", "#ddd"},
    {"panel_bg_top", "#232022"},
    {"panel_bg_bottom", "#191719"},
    {"divider_line", "#66514e"},
    {"fmSection_bg", "#111"},
    {"logo_text", "#d98678"},
    {"label_text", "#ddd"},
    {"label_inverse", "#111"},
    {"screen_bezel", "#66504c"},
    {"screen_bg", "#eee5e1"},
    {"screen_text", "#241b18"},
    {"dpad_button", "#222"},
    {"dpad_buttonDown", "#333"},
    {"dpad_icon", "#d98678"},
    {"dpad_border", "#63423f"},
    {"settings_icon_off", "#888"},
    {"settings_bg_off", "#1230"},
    {"knob_fill", "#222"},
    {"knob_edge", "#222"},
    {"knob_notch", "#d98678"},
    {"knob_track_on", "#80544f"},
    {"knob_track_off", "#3c2c2b"},
    {"knob_mod", "#d98678b8"},
    {"knob_outline", "#1114"},
    {"fmKnob_fill", "#111"},
    {"fmKnob_edge", "#5ab"},
    {"fmKnob_notch", "#5ab"},
    {"fmKnob_track_on", "#aff3"},
    {"fmKnob_track_off", "#133"},
    {"fmKnob_mod", "#d98678b8"},
    {"fmKnob_outline", "#1119"},
    {"fmLabel_text", "#5ab"},
    {"fmLabel_inverse", "#111"},
    {"fmSetting_fill", "#5ab"},
    {"fmSetting_focus", "#bee5"},
    {"fmSetting_text", "#000"},
    {"fmSetting_mod", "#d98678b8"},
    {"fmAlgo_bg", "#136"},
    {"fmAlgo_line", "#111"},
    {"fmAlgo_fill", "#111"},
    {"fmAlgo_border", "#111"},
    {"fmAlgo_text", "#5ab"},
    {"matrix_led_off", "#000"},
    {"matrix_led_on", "#f63"},
    {"matrix_track_on", "#a75"},
    {"matrix_track_off", "#3c2c2b"},
    {"fluxKnob_line", "#ddd"},
    {"fluxKnob_fill", "#222"},
    {"fluxKnob_edge", "#222"},
    {"fluxKnob_notch", "#d98678"},
    {"toggleButton_bg", "#2a2a2a"},
    {"toggleButton_text", "#ddd"},
    {"toggleButton_ledOn", "#d98678"},
    {"toggleButton_ledOff", "#000"},
    {"reverb_bg", "#1a1a1a"},
    {"reverb_label_text", "#d98678"},
    {"reverb_border", "#63423f"},
    {"panelDivider_bg", "#3f302e"},
    {"reverbKnob_fill", "#222"},
    {"reverbKnob_edge", "#222"},
    {"reverbKnob_notch", "#d98678"},
    {"reverbKnob_track_on", "#80544f"},
    {"reverbKnob_track_off", "#3c2c2b"},
    {"reverbKnob_mod", "#d98678b8"},
    {"reverbKnob_outline", "#1114"},
    {"clav_bg", "#1a1a1a"},
    {"clav_border", "#d9867833"},
    {"clav_white", "#ddd"},
    {"clav_black", "#111"},
    {"clav_blackBorder", "#666"},
    {"clav_white_down", "#b8b2ad"},
    {"clav_black_down", "#3c3532"},
    {"wheel_top", "#56504e"},
    {"wheel_bottom", "#393331"},
    {"wheel_mark", "#d98678"},
    {"patchMap_bg", "#eee5e1"},
    {"patchMap_grid", "#281d2822"},
    {"patchMap_land", "#d9867826"},
    {"patchMap_contour", "#d9867840"},
    {"patchMap_node", "#241b18"},
    {"patchMap_text", "#241b18"},
    {"patchMap_marker", "#d98678aa"},
    {"patchMap_connector", "#d9867877"},
};

const struct {
    const char* key;
    // Expected as parsed; compared with EXPECT_FLOAT_EQ, so the text must give these floats to
    // within a few ulps.
    float value;
} kValues[] = {
    {"main_shine", 0.08f},
    {"divider_width", 1.5f},
    {"screen_corner", 5.0f},
    {"screen_bezelCorner", 7.0f},
    {"screen_bg_shine", 0.15f},
    {"screen_bg_shadow", 0.15f},
    {"screen_bg_corner", 4.0f},
    {"dpad_lineWidth", 2.0f},
    {"dpad_borderWidth", 1.5f},
    {"dpad_corner", 4.0f},
    {"dpad_shine", 0.3f},
    {"dpad_shadow", 0.08f},
    {"knob_notchLength", 0.66f},
    {"knob_outlineWidth", 1.5f},
    {"knob_shine", 0.2f},
    {"knob_shadow", 0.5f},
    {"knob_fade", 0.03f},
    {"fmKnob_outlineWidth", 1.5f},
    {"fmKnob_notchLength", 0.66f},
    {"fmKnob_shine", 0.3f},
    {"fmKnob_shadow", 0.7f},
    {"fmKnob_fade", 0.03f},
    {"fmAlgo_corner", 2.0f},
    {"fmAlgo_line", 3.0f},
    {"fmAlgo_border", 0.0f},
    {"fmAlgo_bg_lineThick", 2.0f},
    {"fmAlgo_bg_lineSpace", 4.0f},
    {"matrix_led_scale", 4.0f},
    {"fluxKnob_shine", 0.2f},
    {"fluxKnob_shadow", 0.5f},
    {"toggleButton_shine", 0.15f},
    {"toggleButton_shadow", 0.15f},
    {"toggleButton_corner", 3.0f},
    {"reverb_border", 1.0f},
    {"reverb_corner", 4.0f},
    {"reverbKnob_notchLength", 0.66f},
    {"reverbKnob_outlineWidth", 1.5f},
    {"reverbKnob_shine", 0.2f},
    {"reverbKnob_shadow", 0.5f},
    {"reverbKnob_fade", 0.03f},
    {"wheel_width", 12.0f},
    {"wheel_corner", 1.0f},
    {"patchMap_numContours", 12.0f},
};

// Independent reading of #RGB, #RGBA, #RRGGBB and #RRGGBBAA.
IColor fromHex(const std::string& hex) {
    // Up to four digits is the short form, where each digit stands for a doubled pair.
    const std::string digits = hex.substr(1);
    const bool shortForm = digits.size() <= 4;
    auto channel = [&](int i) -> int {
        // A missing alpha channel reads as 255, so "#ddd" and six-digit colours are opaque.
        if (i * (shortForm ? 1 : 2) >= int(digits.size())) return 255;
        const std::string d = shortForm ? std::string(2, digits[i]) : digits.substr(2 * i, 2);
        return std::stoi(d, nullptr, 16);
    };
    // IColor takes alpha first. Tracing "#aff3": short form, channels "aa", "ff", "ff", "33",
    // giving IColor(0x33, 0xaa, 0xff, 0xff), the spot check below.
    return IColor(channel(3), channel(0), channel(1), channel(2));
}

std::string defaultThemeText() {
    const ResourceEntry* entry = findResource("theme_default.txt");
    // A missing resource gives an empty string, so the tests fail on content instead of
    // dereferencing null.
    return entry ? std::string(resourceText(*entry)) : std::string();
}

TEST(DefaultTheme, StartsWithTheFormatComment) {
    const std::string text = defaultThemeText();
    EXPECT_EQ(text.substr(0, text.find('\n')), "#### accepted color formats: RGB, RGBA, RRGGBB, RRGGBBAA");
}

TEST(DefaultTheme, ParsesIntoTheTableValues) {
    StyleOwner store;
    // The second argument is passed as true here; its meaning is not checked by this test.
    store.parseTheme(defaultThemeText(), true);
    // Equal sizes mean the parse left no keys beyond the tables.
    EXPECT_EQ(store.colors.size(), std::size(kColors));
    EXPECT_EQ(store.values.size(), std::size(kValues));
    EXPECT_EQ(store.vars.size(), 8u);
    // A sentinel unlike any table colour, so a missing key shows up as a mismatch.
    const IColor missing(1, 2, 3, 4);
    for (const auto& c : kColors) {
        const IColor got = store.getColorOr(c.key, missing);
        const IColor want = fromHex(c.hex);
        EXPECT_EQ(got, want) << c.key << " got (" << got.A << ", " << got.R << ", " << got.G << ", " << got.B
                             << ")";
    }
    // NAN as the fallback can never equal a table value, so a missing key fails.
    for (const auto& v : kValues) EXPECT_FLOAT_EQ(store.getValue(v.key, NAN), v.value) << v.key;
    // Spot checks in the channel order alpha, red, green, blue.
    EXPECT_EQ(store.getColor("fmKnob_track_on"), IColor(0x33, 0xaa, 0xff, 0xff));
    EXPECT_EQ(store.getColor("knob_mod"), IColor(0xb8, 0xd9, 0x86, 0x78));
    // The last digit of "#1230" is the short-form alpha, read as 0x00.
    EXPECT_EQ(store.getColor("settings_bg_off").A, 0);
    EXPECT_EQ(store.vars.at("var_logo_color"), "#d98678");
}

// Colours, and numbers, appear in the file in the order of the table.
TEST(DefaultTheme, KeysInTableOrder) {
    const std::string text = defaultThemeText();
    size_t pos = 0;
    for (const auto& c : kColors) {
        // The leading line feed makes the key start a line; searching from pos enforces table
        // order. "reverb_border" is in both tables, and the prefixes keep the two apart.
        const size_t at = text.find("\ncolor_" + std::string(c.key) + ":", pos);
        ASSERT_NE(at, std::string::npos) << c.key;
        // Starting just past the match lets the next key's line feed be found.
        pos = at + 1;
    }
    pos = 0;
    for (const auto& v : kValues) {
        const size_t at = text.find("\nvalue_" + std::string(v.key) + ":", pos);
        ASSERT_NE(at, std::string::npos) << v.key;
        pos = at + 1;
    }
}

} // namespace

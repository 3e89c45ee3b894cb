/*
 * These tests cover the theme reader of StyleOwner. It turns lines of the form "key: value" into
 * three stores. Lines starting with color_ fill colors and lines starting with value_ fill values,
 * with the prefix stripped in both. Lines starting with var_ fill vars under their full key, and
 * their values can stand in for later colours, numbers and variables. The tests pin down line
 * endings, comments, malformed lines, substitution order, clearing between parses, number limits
 * and the rule that nothing past the given length or a zero byte is read. The last tests check
 * every line of the default theme file and the lookup of the store through an editor delegate.
 */
#include "CssColor.h"
#include "FileUtils.h"
#include "IEditorDelegate.h"
#include "StyleOwner.h"

#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

// Parses from a buffer holding exactly the text's bytes, with no terminator after them.
void parseExact(StyleOwner& style, const std::string& text, bool clear = true) {
    // std::string keeps a zero byte after its last character, which could hide a read past the
    // length; the vector copy has no such byte.
    std::vector<char> bytes(text.begin(), text.end());
    style.parseTheme(bytes.data(), static_cast<int>(bytes.size()), clear);
}

// The three overrides are empty so the delegate interface can be instantiated in tests.
class Delegate : public IEditorDelegate {
public:
    void SendParameterValueFromUI(int, double) override {}
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void EndInformHostOfParamChangeFromUI(int) override {}
};
// Inheriting from both lets styleOwnerOf reach the StyleOwner part from an IEditorDelegate
// pointer.
class ThemedDelegate : public Delegate, public StyleOwner {};

// IColor takes alpha first, then red, green and blue. Opaque black is what an unparsable colour
// yields.
const IColor kBlack(255, 0, 0, 0);
const IColor kWhite(255, 255, 255, 255);
const IColor kRed(255, 255, 0, 0);

} // namespace

TEST(ThemeParser, ColoursNumbersAndLookups) {
    StyleOwner style;
    parseExact(style, "color_x: #ff000080\n"
                      "color_y: #f00\n"
                      "color_z: nonsense\n"
                      "value_w: -2.25\n"
                      "value_v: 3\n"
                      "value_u: .66\n"
                      "color_a:: #fff\n"
                      "color_last: rgb(0 0 255)");
    // The fourth byte of #ff000080, 0x80 = 128, is the alpha, the first IColor argument.
    EXPECT_EQ(style.getColor("x"), IColor(128, 255, 0, 0));
    EXPECT_EQ(style.getColor("y"), kRed);
    // A colour that fails to parse is still stored, as opaque black. It is therefore counted among
    // the five colours below.
    EXPECT_EQ(style.getColor("z"), kBlack);
    // The doubled colon still yields white, so the empty piece between the colons does not become
    // the value.
    EXPECT_EQ(style.getColor("a"), kWhite);
    EXPECT_EQ(style.getColor("last"), IColor(255, 0, 0, 255));
    // A key that is absent gives grey 150,150,150, which is distinct from the black of a bad
    // colour. getColorOr lets the caller pick the fallback instead.
    EXPECT_EQ(style.getColor("missing"), IColor(255, 150, 150, 150));
    EXPECT_EQ(style.getColorOr("missing", IColor(0, 0, 0, 0)), IColor(0, 0, 0, 0));
    EXPECT_EQ(style.getColorOr("y", IColor(0, 0, 0, 0)), kRed);
    EXPECT_FLOAT_EQ(style.getValue("w", 0), -2.25f);
    EXPECT_FLOAT_EQ(style.getValue("v", 0), 3.0f);
    EXPECT_FLOAT_EQ(style.getValue("u", 0), 0.66f);
    EXPECT_FLOAT_EQ(style.getValue("missing", 7.5f), 7.5f);
    // The five colours are x, y, z, a and last; the three numbers are w, v and u.
    EXPECT_EQ(style.colors.size(), 5u);
    EXPECT_EQ(style.values.size(), 3u);
}

TEST(ThemeParser, LineEndsCommentsBlanksAndMalformedLines) {
    StyleOwner style;
    parseExact(style, "# --- global stuff ----\r\n"
                      "\r\n"
                      "   # indented comment: color_c1: red\n"
                      "color_crlf: red\r\n"
                      "\n\n\n"
                      "    color_indented   :   #00f   \r"
                      "color_cr: #0f0\r"
                      "key_without_value:\n"
                      "color_nocolon #fff\n"
                      "color_k:\n"
                      ":color_leading: red\n"
                      "Color_upper: red\n"
                      "colour_x: red\n"
                      "other_key: red\n"
                      "color_extra: #fff: #000\n"
                      "value_extra: 1:5\n"
                      "\tcolor_tabbed: red\n"
                      "color_tabvalue: \t#fff\t\n"
                      "color_twice: red\n"
                      "color_twice: #fff\n");
    // A line ending in CR LF, in LF alone or in a lone CR ends the same way, as the crlf, indented
    // and cr keys show.
    EXPECT_EQ(style.getColor("crlf"), kRed);
    EXPECT_EQ(style.getColor("indented"), IColor(255, 0, 0, 255));
    EXPECT_EQ(style.getColor("cr"), IColor(255, 0, 255, 0));
    EXPECT_EQ(style.getColor("leading"), kRed); // the empty first piece is dropped
    // Only the piece after the first colon is used, so "#fff: #000" gives white and "1:5" gives 1.
    EXPECT_EQ(style.getColor("extra"), kWhite);
    EXPECT_FLOAT_EQ(style.getValue("extra", 0), 1.0f);
    EXPECT_EQ(style.getColor("tabvalue"), kWhite);
    // For a repeated key, the later line wins.
    EXPECT_EQ(style.getColor("twice"), kWhite);
    // Absent keys cover comments, a missing colon, an empty value, the case-sensitive prefix, a
    // misspelled prefix and a key preceded by a tab, which trimming keeps.
    for (const char* absent : {"c1", "nocolon #fff", "nocolon", "k", "upper", "x", "tabbed"})
        EXPECT_EQ(style.colors.count(absent), 0u) << absent;
    // The seven colours are crlf, indented, cr, leading, extra, tabvalue and twice.
    EXPECT_EQ(style.colors.size(), 7u);
    EXPECT_TRUE(style.vars.empty());
}

TEST(ThemeParser, VariablesAreSubstitutedOnceAndSurviveClearing) {
    StyleOwner style;
    parseExact(style, "var_a: #123\n"
                      "color_b: var_a\n"
                      "color_c: var_missing\n"
                      "color_early: var_late\n"
                      "var_late: red\n"
                      "var_chain: var_a\n"
                      "color_d: var_chain\n"
                      "var_width: 2.5\n"
                      "value_w: var_width\n"
                      "var_text_color: #ddd\n"
                      "color_main_text: var_text_color\n");
    // The short form #123 expands each digit, giving 0x11, 0x22 and 0x33.
    EXPECT_EQ(style.getColor("b"), IColor(255, 0x11, 0x22, 0x33));
    EXPECT_EQ(style.getColor("c"), kBlack);
    // Only variables defined above a line are substituted. var_late comes later, so "early" stays
    // unresolved and is stored as black.
    EXPECT_EQ(style.getColor("early"), kBlack);
    EXPECT_EQ(style.getColor("d"), IColor(255, 0x11, 0x22, 0x33));
    EXPECT_FLOAT_EQ(style.getValue("w", 0), 2.5f);
    EXPECT_EQ(style.getColor("main_text"), IColor(255, 0xdd, 0xdd, 0xdd));
    // var_chain is stored already resolved to "#123", which is why color_d needs only one
    // substitution step.
    EXPECT_EQ(style.vars.at("var_chain"), "#123");
    EXPECT_EQ(style.vars.at("var_late"), "red");

    // A new theme replaces colours and numbers but sees the old variables.
    style.parseTheme(std::string("color_n: var_late\n"), true);
    EXPECT_EQ(style.colors.size(), 1u);
    EXPECT_EQ(style.getColor("n"), kRed);
    EXPECT_TRUE(style.values.empty());
    // The five variables are var_a, var_late, var_chain, var_width and var_text_color.
    EXPECT_EQ(style.vars.size(), 5u);

    // Without clearing, earlier entries stay.
    style.parseTheme(std::string("value_q: 1\n"), false);
    // With clearing off, colour n from the previous parse remains beside the new number.
    EXPECT_EQ(style.colors.size(), 1u);
    EXPECT_EQ(style.values.size(), 1u);
}

TEST(ThemeParser, ReadsNoFurtherThanTheGivenLength) {
    const std::string text = "color_a: #fff\ncolor_b: #000";
    StyleOwner style;
    // The length ends the text just after "#f". Colour a gets only that unparsable value, becomes
    // black, and line b is never reached.
    style.parseTheme(text.data(), static_cast<int>(text.find("fff") + 1), true);
    EXPECT_EQ(style.getColor("a"), kBlack); // only "#f" was given
    EXPECT_EQ(style.colors.count("b"), 0u);

    // A zero length, a negative length and a null pointer all leave the cleared stores empty.
    style.parseTheme(text.data(), 0, true);
    EXPECT_TRUE(style.colors.empty());
    style.parseTheme(text.data(), -5, true);
    EXPECT_TRUE(style.colors.empty());
    style.parseTheme(nullptr, 10, true);
    EXPECT_TRUE(style.colors.empty());

    // A zero byte where a line would continue ends the text.
    style.parseTheme(std::string("color_a: red\0color_b: red\n", 26), true);
    EXPECT_EQ(style.colors.size(), 1u);

    // Each truncated fragment must parse without failing and produce at most one entry.
    for (const std::string t :
         {"\n", " ", "\r\n   ", "#", "color_", "color_a", "color_a:", ":", "::", "value_v:-"}) {
        StyleOwner s;
        parseExact(s, t);
        EXPECT_LE(s.colors.size() + s.values.size(), 1u) << t;
    }
}

TEST(ThemeParser, Numbers) {
    struct Case {
        const char* text;
        float expected;
    } cases[] = {
        {"3", 3.0f},       {"-2.25", -2.25f}, {".66", 0.66f},  {"  7", 7.0f},           {"12.", 12.0f},
        {"0.125", 0.125f}, {"-0", 0.0f},      {"1.5px", 1.5f}, {"abc", 0.0f},           {"+3", 0.0f},
        {"", 0.0f},        {"-", 0.0f},       {"1e3", 1.0f},   {"100.0001", 100.0001f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(parseThemeFloat(c.text, static_cast<int>(std::string(c.text).size())), c.expected)
            << c.text;
    // Only the first three characters are read, so the result is 123.
    EXPECT_FLOAT_EQ(parseThemeFloat("123456", 3), 123.0f);
    EXPECT_FLOAT_EQ(parseThemeFloat("9", 0), 0.0f);
    EXPECT_FLOAT_EQ(parseThemeFloat(nullptr, 4), 0.0f);
    // A very long digit run saturates to infinity instead of misbehaving.
    EXPECT_TRUE(std::isinf(parseThemeFloat(std::string(60, '9').c_str(), 60)));
}

// A number past what a float holds counts as a line that is not there, and replaces an earlier one
// of the same key so; a ranged read gives the fallback for a number outside its range, as for a
// missing key.
TEST(ThemeParser, NumbersPastAFloatAndOutsideARangeCountAsMissing) {
    // A run of 40 nines is about 1e40, which exceeds the largest float (about 3.4e38). The
    // 22-digit value 1e21 fits.
    const std::string nines(40, '9');
    StyleOwner style;
    parseExact(style, "value_big: " + nines + "\nvalue_neg: -" + nines +
                          "\nvalue_long: " + std::string(400, '9') + ".5\nvalue_w: 3\nvalue_w: " + nines +
                          "\nvalue_ok: 1000000000000000000000\nvalue_edge: 2\n");
    // Key w first got 3, then an overflowing line, and that line removed it.
    for (const char* key : {"big", "neg", "long", "w"}) {
        EXPECT_EQ(style.values.count(key), 0u) << key;
        EXPECT_FLOAT_EQ(style.getValue(key, 7.5f), 7.5f) << key;
    }
    EXPECT_FLOAT_EQ(style.getValue("ok", 0.f), 1e21f);
    // A number put into the store by other means is not trusted either.
    style.values["nan"] = std::nanf("");
    EXPECT_FLOAT_EQ(style.getValue("nan", 7.5f), 7.5f);

    // Both range bounds are inclusive. So 2 passes [0, 2] and [2, 4] but falls below 2.5, and 1e21
    // exceeds 16; each out-of-range value gives the fallback.
    EXPECT_FLOAT_EQ(style.getValue("ok", 7.5f, 0.f, 16.f), 7.5f);
    EXPECT_FLOAT_EQ(style.getValue("edge", 7.5f, 0.f, 2.f), 2.f);
    EXPECT_FLOAT_EQ(style.getValue("edge", 7.5f, 2.f, 4.f), 2.f);
    EXPECT_FLOAT_EQ(style.getValue("edge", 7.5f, 2.5f, 4.f), 7.5f);
    EXPECT_FLOAT_EQ(style.getValue("missing", 7.5f, 0.f, 1.f), 7.5f);
    EXPECT_FLOAT_EQ(style.getValue("nan", 7.5f, 0.f, 1.f), 7.5f);
}

TEST(ThemeParser, TrimSpacesAndColourFallback) {
    // Only spaces are trimmed; tabs at either end are kept.
    EXPECT_EQ(trimSpaces("  a b  "), "a b");
    EXPECT_EQ(trimSpaces("\ta\t "), "\ta\t");
    EXPECT_EQ(trimSpaces("   "), "");
    EXPECT_EQ(trimSpaces(""), "");
    // An alpha of 0.5 becomes 128, from 0.5 × 255 = 127.5 rounded up.
    EXPECT_EQ(parseThemeColor("hsl(120 100% 50% / 0.5)"), IColor(128, 0, 255, 0));
    EXPECT_EQ(parseThemeColor("transparent"), IColor(0, 0, 0, 0));
    // An incomplete function, an empty string and a null pointer all give opaque black.
    EXPECT_EQ(parseThemeColor("rgb(1 2)"), kBlack);
    EXPECT_EQ(parseThemeColor(""), kBlack);
    EXPECT_EQ(parseThemeColor(nullptr), kBlack);
}

// Every colour of the shipped default theme must be one the parser accepts.
TEST(ThemeParser, DefaultThemeColoursAllParse) {
    const std::string text = readTextFile(QUILLO_SOURCE_DIR "/resources/files/theme_default.txt");
    ASSERT_FALSE(text.empty()) << "the default theme is missing from the tree";
    StyleOwner style;
    style.parseTheme(text, true);
    // Every colour and number line of the file reaches the store under its key, with its value.
    std::set<std::string> colourKeys, valueKeys;
    // The check re-splits each line at every colon and takes the trimmed first and second pieces,
    // following the reader's own rules.
    for (const std::string& line : splitByChar(text, '\n')) {
        std::vector<std::string> pieces = splitByChar(line, ':');
        if (pieces.size() < 2) continue;
        const std::string key = trimSpaces(pieces[0]);
        std::string value = trimSpaces(pieces[1]);
        if (key.compare(0, 6, "value_") == 0) {
            valueKeys.insert(key.substr(6));
            ASSERT_TRUE(style.values.count(key.substr(6))) << line;
            // The stored number must equal std::stof of the same text.
            EXPECT_FLOAT_EQ(style.values.at(key.substr(6)), std::stof(value)) << line;
        }
        if (key.compare(0, 6, "color_") != 0) continue;
        // One level of variable is resolved here, as the reader does for a colour line.
        if (style.vars.count(value) != 0) value = style.vars.at(value);
        Rgba8 c;
        EXPECT_TRUE(parseCssColor(value.data(), value.size(), c)) << line;
        colourKeys.insert(key.substr(6));
        ASSERT_TRUE(style.colors.count(key.substr(6))) << line;
        // Rgba8 channels are mapped into IColor in alpha, red, green, blue order.
        EXPECT_EQ(style.colors.at(key.substr(6)), IColor(c.A, c.R, c.G, c.B)) << line;
    }
    // Requiring more than 20 colours stops an empty or truncated file from passing trivially.
    EXPECT_GT(colourKeys.size(), 20u);
    // Equal sizes mean the stores hold no keys besides those found in the file's lines.
    EXPECT_EQ(style.colors.size(), colourKeys.size());
    EXPECT_EQ(style.values.size(), valueKeys.size());
}

TEST(ThemeStore, FoundThroughTheEditorDelegate) {
    ThemedDelegate themed;
    Delegate plain;
    // For a combined object, styleOwnerOf returns the address of its StyleOwner part. For a plain
    // delegate or a null pointer, it returns null.
    EXPECT_EQ(styleOwnerOf(static_cast<IEditorDelegate*>(&themed)), static_cast<StyleOwner*>(&themed));
    EXPECT_EQ(styleOwnerOf(static_cast<IEditorDelegate*>(&plain)), nullptr);
    EXPECT_EQ(styleOwnerOf(static_cast<IEditorDelegate*>(nullptr)), nullptr);
}

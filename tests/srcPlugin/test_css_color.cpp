/*
 * Checks parseCssColor, which reads a counted byte range of CSS color text into an Rgba8 and
 * returns whether it succeeded. Cases go through parseExact, so the parser only ever sees a heap
 * copy of the text with no terminator after it. expectColors pre-fills the result with a sentinel,
 * so a channel the parser never writes shows up as a wrong byte. The tests cover named and hex
 * colors and the rgb, hsl, hwb, lab, lch, oklab and oklch functions. They also check that angle
 * units agree, that refused inputs leave the result alone, that only the given length is read and
 * that numbers do not depend on the C locale.
 */
#include "CommaLocale.h"
#include "CssColor.h"

#include <clocale>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One table row: an input text and the exact bytes it must give.
struct Case {
    const char* text;
    // Brace initializers in the tables follow this order, so {170, 255, 0, 0} means alpha 170 over
    // pure red.
    Rgba8 expected; // A, R, G, B
};

// Parses from a buffer holding exactly the text's bytes, so a read past the end is caught by the
// address sanitizer.
bool parseExact(const std::string& text, Rgba8& out) {
    // The copy holds no terminator, so data() + size() is the first byte the parser must not
    // touch. For an empty text the vector is empty, and the parser must refuse a zero length.
    std::vector<char> bytes(text.begin(), text.end());
    return parseCssColor(bytes.data(), bytes.size(), out);
}

void expectColors(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // The sentinel 1,2,3,4 equals none of the expected colors, so a parse that reports success
        // without writing all four channels still fails the comparison.
        Rgba8 got{1, 2, 3, 4};
        // An ASSERT failure returns from expectColors, so later rows in the same table are not
        // checked after the first refused text.
        ASSERT_TRUE(parseExact(c.text, got)) << c.text;
        EXPECT_EQ(got, c.expected) << c.text << " gave " << got.A << "," << got.R << "," << got.G << ","
                                   << got.B;
    }
}

} // namespace

TEST(CssColor, NamedAndHexadecimal) {
    // Short hex forms double each digit: "#F00A" gives A = 0xAA = 170, and "#123" gives 0x11,
    // 0x22, 0x33. In the long forms the last pair is alpha, so 0x80 gives 128. Names match
    // whatever their case, and surrounding whitespace is skipped.
    expectColors({
        {"red", {255, 255, 0, 0}},
        {"RebeccaPurple", {255, 102, 51, 153}},
        {"lightgoldenrodyellow", {255, 250, 250, 210}},
        {"grey", {255, 128, 128, 128}},
        {"darkslategray", {255, 47, 79, 79}},
        {"yellowgreen", {255, 154, 205, 50}},
        {"aliceblue", {255, 240, 248, 255}},
        {" \tCyAn\n", {255, 0, 255, 255}},
        {"transparent", {0, 0, 0, 0}},
        {"TRANSPARENT", {0, 0, 0, 0}},
        {"#f00", {255, 255, 0, 0}},
        {"#F00A", {170, 255, 0, 0}},
        {"#123", {255, 17, 34, 51}},
        {"#ff000080", {128, 255, 0, 0}},
        {"#11223344", {68, 17, 34, 51}},
        {"#aBcDeF", {255, 171, 205, 239}},
        {"#ddd", {255, 221, 221, 221}},
    });
}

TEST(CssColor, RgbFunction) {
    // Percentages scale to 255 and round half up: 50% is 127.5, which gives 128, and 127.49 gives
    // 127. Negative channels clamp to 0 and 257 clamps to 255. none counts as 0. Alpha 2 clamps to
    // 255 and -1 to 0. Comma and slash syntax are both accepted.
    expectColors({
        {"rgb(255, 0, 0)", {255, 255, 0, 0}},
        {"rgb(100%, 50%, 0%)", {255, 255, 128, 0}},
        {"rgba(0,0,255,0.5)", {128, 0, 0, 255}},
        {"rgb(1, 2, 3, 50%)", {128, 1, 2, 3}},
        {"rgb(0 128 255 / 25%)", {64, 0, 128, 255}},
        {"rgb(-20% 20% 40%)", {255, 0, 51, 102}},
        {"rgb(257 30 40)", {255, 255, 30, 40}},
        {"rgba(250% 20% 40% / .5)", {128, 255, 51, 102}},
        {"rgb(none none none / none)", {0, 0, 0, 0}},
        {"rgb(20% none 255)", {255, 51, 0, 255}},
        {"RGB( 1e2 +.5e1 -3 )", {255, 100, 5, 0}},
        {"rgb(127.5 127.49 0.5)", {255, 128, 127, 1}},
        {"rgb(0 0 0 / 2)", {255, 0, 0, 0}},
        {"rgba(0, 0, 0, -1)", {0, 0, 0, 0}},
        {"rgb(10 20 30/0.2)", {51, 10, 20, 30}},
    });
}

// Expected bytes computed with the CSS Color 4 conversion formulas in double precision by
// css_expected.py, independently of this parser; the lab() and lch() cases include published
// pairs (#68a639, #7d2329, #c65d06, purple) and the oklab()/oklch() ones the coordinates of red.
TEST(CssColor, HueAndPerceptualFunctions) {
    // Values outside the gamut clamp per channel, so lab(120% 0 0) is white. A negative chroma
    // acts as 0 and gives a grey. Hues wrap by 360, so -300 and 780 both act as 60. hwb with white
    // plus black above 100% gives the grey 128.
    expectColors({
        {"lab(50% 0 0)", {255, 119, 119, 119}},
        {"lab(50 0 0)", {255, 119, 119, 119}},
        {"lab(54.29 80.82 69.88)", {255, 255, 0, 0}},
        {"lab(62.2345% -34.9638 47.7721)", {255, 104, 166, 57}},
        {"lab(29.2345% 39.3825 20.0664)", {255, 125, 35, 41}},
        {"lab(40% 50% -100%)", {255, 0, 57, 255}},
        {"lab(120% 0 0)", {255, 255, 255, 255}},
        {"lab(-10 20 30)", {255, 42, 0, 0}},
        {"lab(none 20 none / 0.5)", {128, 33, 0, 1}},
        {"lch(52.2345% 72.2 56.2)", {255, 198, 93, 6}},
        {"lch(60 50% 0.25turn)", {255, 167, 143, 0}},
        {"lch(70 -30 200)", {255, 171, 171, 171}},
        {"lch(29.6916% 66.8302 327.109deg / 40%)", {102, 128, 0, 128}},
        {"oklab(62.8% 0.225 0.126)", {255, 255, 0, 0}},
        {"oklab(0.5 -0.1 0.1)", {255, 60, 116, 10}},
        {"oklab(40% 50% -25%)", {255, 132, 0, 120}},
        {"oklab(1.5 0 0)", {255, 255, 255, 255}},
        {"oklch(62.8% 0.2577 29.23)", {255, 255, 0, 0}},
        {"oklch(0.7 0.1 200)", {255, 64, 177, 183}},
        {"oklch(70% 50% 3.14159rad)", {255, 0, 196, 163}},
        {"oklch(0.6 0.15 100grad / .25)", {64, 163, 122, 0}},
        {"oklch(0.5 -0.2 40)", {255, 99, 99, 99}},
        {"hsl(120 30% 50%)", {255, 89, 166, 89}},
        {"hsl(10 100% 50%)", {255, 255, 43, 0}},
        {"hsl(60, 100%, 37.5%)", {255, 191, 191, 0}},
        {"hsl(-300, 100%, 37.5%)", {255, 191, 191, 0}},
        {"hsl(780 100% 37.5%)", {255, 191, 191, 0}},
        {"hsl(0.5turn 60 40 / 25%)", {64, 41, 163, 163}},
        {"hsl(200grad 60% 40%)", {255, 41, 163, 163}},
        {"hsl(30 -50% 60)", {255, 153, 153, 153}},
        {"hsla(210deg, 40%, 70%, 0.8)", {204, 148, 179, 209}},
        {"hwb(120 30% 50%)", {255, 77, 128, 77}},
        {"hwb(90deg 25 25)", {255, 128, 191, 64}},
        {"hwb(200 60% 60%)", {255, 128, 128, 128}},
        {"hwb(1rad 10% 20% / 0.5)", {128, 204, 196, 26}},
    });
}

TEST(CssColor, AnglesAreEquivalentInEveryUnit) {
    // Reference bytes for a 90 degree hue: 100grad, 0.25turn, pi/2 rad, 450 and -270 must all
    // produce exactly these bytes. Unit names match whatever their case.
    Rgba8 degrees, other;
    ASSERT_TRUE(parseExact("hsl(90deg 50% 50%)", degrees));
    for (const char* text :
         {"hsl(90 50% 50%)", "hsl(100grad 50% 50%)", "hsl(0.25TURN 50% 50%)",
          "hsl(1.5707963267948966rad 50% 50%)", "hsl(450 50% 50%)", "hsla(-270deg, 50%, 50%)"}) {
        ASSERT_TRUE(parseExact(text, other)) << text;
        EXPECT_EQ(other, degrees) << text;
    }
}

TEST(CssColor, InvalidTextsAreRefusedAndLeaveTheResultAlone) {
    // Refusals cover unknown words, trailing text, a space before the parenthesis, mixed comma and
    // space separators, percentages mixed with plain numbers in comma rgb, none in comma syntax,
    // units where none are allowed, nested functions, control bytes and non-ASCII bytes.
    const char* invalid[] = {
        "",
        "   ",
        "nonsense",
        "var_missing",
        "currentcolor",
        "red blue",
        "#",
        "#12",
        "#12345",
        "#123456789",
        "#ggg",
        "# fff",
        "#fff;",
        "rgb",
        "rgb(",
        "rgb()",
        "rgb(1)",
        "rgb(1 2)",
        "rgb(1 2 3",
        "rgb(1,2,3,4,5)",
        "rgb(10%, 20, 30%)",
        "rgb(1 2 3, 0.5)",
        "rgb(1, 2 3)",
        "rgb(none, 0, 0)",
        "rgb(1 2 3 4)",
        "rgb(1 2 3 / )",
        "rgb(1 2 3 / 0.5 0.6)",
        "rgb(1 2 3))",
        "rgb(1 2 3) x",
        "rgb (1 2 3)",
        "rgb(1 2 3)/",
        "rgb(+-1 2 3)",
        "rgb(1..2 3 4)",
        "rgb(. 2 3)",
        "rgb(.5e 2 3)",
        "rgb(1px 2 3)",
        "rgb(0x10 0 0)",
        "rgb(nan 0 0)",
        "rgb(inf 0 0)",
        "rgb(calc(1) 2 3)",
        "rgb(1 / 2 3)",
        "rgb(,1,2,3)",
        "rgb(1,2,3,)",
        "rgb(1 2 3 / 50deg)",
        "hsl(120, 30, 50)",
        "hsl(120% 30% 50%)",
        "hsl(120deg 30deg 50%)",
        "hsl(1x 30% 50%)",
        "hsl(none, 30%, 50%)",
        "hwb(120, 30%, 50%)",
        "hwba(120 30% 50%)",
        "lab(0% 0 0deg)",
        "lab(0% 0 0 1)",
        "lab(1, 2, 3)",
        "lch(20% 10 10deg 10)",
        "lch(20% 10deg 10)",
        "oklch(0.5 0.1 10%)",
        "oklab(0.5 0.1 0.1deg)",
        "color(srgb 1 0 0)",
        "rgb(1 2 3)\x01",
        "\xC3\xA9",
        "rgb(1\0 2 3)",
    };
    for (const char* text : invalid) {
        Rgba8 got{1, 2, 3, 4};
        EXPECT_FALSE(parseExact(text, got)) << text;
        // Each refusal leaves the sentinel intact, so the parser writes the result only after the
        // whole text is accepted.
        EXPECT_EQ(got, (Rgba8{1, 2, 3, 4})) << text;
    }
    Rgba8 got;
    // A null pointer with a nonzero length is refused rather than read.
    EXPECT_FALSE(parseCssColor(nullptr, 5, got));
    // A NUL byte inside the counted length is refused, so the length, not a terminator, marks the
    // end of the text.
    EXPECT_FALSE(parseExact(std::string("red\0", 4), got));
}

TEST(CssColor, OnlyTheGivenLengthIsRead) {
    Rgba8 got;
    // Only "#ff0" is read, which expands to R 255, G 255, B 0 with alpha 255.
    ASSERT_TRUE(parseCssColor("#ff00007f", 4, got));
    EXPECT_EQ(got, (Rgba8{255, 255, 255, 0}));
    // Nine bytes stop just before the closing parenthesis, so the function is unterminated and
    // refused.
    EXPECT_FALSE(parseCssColor("rgb(1 2 3)", 9, got));
    ASSERT_TRUE(parseCssColor("redder", 3, got));
    EXPECT_EQ(got, (Rgba8{255, 255, 0, 0}));
}

TEST(CssColor, NumbersIgnoreTheProcessLocale) {
    Rgba8 got;
    bool ok = false;
    {
        // The parse runs while the comma locale is in force. Its result is stored in ok and
        // checked after the block, so the locale's scope ends before any assertion on it.
        ScopedCommaLocale comma;
        ASSERT_TRUE(comma.isActive()) << ScopedCommaLocale::kMissing;
        ok = parseExact("rgb(50.5% 0.5 10 / 0.5)", got);
    }
    ASSERT_TRUE(ok);
    // With the dot read as a decimal point, 50.5% of 255 is 128.775, which gives 129. 0.5 rounds
    // up to 1, and alpha 0.5 is 127.5, which gives 128.
    EXPECT_EQ(got, (Rgba8{128, 129, 1, 10}));
}

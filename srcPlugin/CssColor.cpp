/*
 * Parses one CSS colour text into 8-bit ARGB by looking at its first character and word: '#' goes
 * to the hexadecimal decoder, a bare word to the sorted named-colour table, and a word followed by
 * '(' to a function parser. Function arguments become at most seven tokens (numbers, percentages,
 * dimensions, none, commas, slashes). These are then split into three channels and an optional
 * alpha in either the comma or the space syntax. evaluate converts the channels through the
 * matching colour model to gamma-encoded sRGB in 0..1, and toByte rounds and clamps each channel.
 * The output is written only once the whole parse succeeds.
 */
#include "CssColor.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// A lower-case name and its colour packed as red, green and blue bytes from high to low.
struct NamedColor {
    const char* name;
    uint32_t rgb;
};

// Sorted by name for a binary search.
constexpr NamedColor kNamedColors[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

// Turns rad units into degrees and polar hues into radians.
constexpr double kPi = 3.14159265358979323846;

// The CSS blank characters; anything else, vertical tab included, is not skipped.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// ASCII letters only, so a unit or keyword ends at any other character.
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Lowers ASCII only, whatever the process locale is.
char lowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive match; expected must already be lower case because only word is lowered, e.g.
// "RGBA" matches "rgba".
bool sameWord(std::string_view word, const char* expected) {
    const size_t n = std::strlen(expected);
    if (word.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (lowerChar(word[i]) != expected[i]) return false;
    return true;
}

// The value 0..15 of a hexadecimal digit in either case, or -1.
int hexDigit(char c) {
    if (isDigit(c)) return c - '0';
    c = lowerChar(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Nearest integer, limited to 0..255; anything not a number gives 0. Halves round up, also when
// the arithmetic left them a hair below (hwb(120 30% 50%) has a green of exactly 127.5).
int toByte(double v) {
    // The negated test also catches NaN, which fails every comparison.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    // The 1e-6 nudge makes 127.4999999 land on 128 like 127.5; values away from a half are not
    // moved at this scale.
    return static_cast<int>(std::floor(v + 0.5 + 1e-6));
}

// NaN passes through unchanged because both comparisons fail; toByte later maps it to 0.
double clampTo(double v, double lo, double hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Hex digits after '#': 3 or 4 digits give one digit per channel, 6 or 8 give two, and a fourth
// channel is alpha. E.g. "f80" gives 15*17 = 255, 8*17 = 136 and 0, with A = 255.
bool parseHex(std::string_view digits, Rgba8& out) {
    const size_t n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return false;
    int v[8] = {};
    for (size_t i = 0; i < n; ++i)
        if ((v[i] = hexDigit(digits[i])) < 0) return false;
    const bool shortForm = n <= 4;
    auto channel = [&](size_t i) { return shortForm ? v[i] * 17 : v[2 * i] * 16 + v[2 * i + 1]; };
    out.R = channel(0);
    out.G = channel(1);
    out.B = channel(2);
    out.A = (n == 4 || n == 8) ? channel(3) : 255;
    return true;
}

// Case-insensitive lookup of a named colour; "transparent" is handled apart because it is not in
// the table and has zero alpha.
bool parseNamed(std::string_view word, Rgba8& out) {
    if (sameWord(word, "transparent")) {
        out = {0, 0, 0, 0};
        return true;
    }
    // No table name reaches this length; longer words could not match and would not fit key with
    // its terminator.
    if (word.size() > 32) return false;
    char key[33];
    for (size_t i = 0; i < word.size(); ++i) key[i] = lowerChar(word[i]);
    key[word.size()] = 0;
    // Binary search over the sorted table: a negative strcmp means the probed name sorts before
    // key, so the search moves right.
    size_t lo = 0, hi = std::size(kNamedColors);
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const int c = std::strcmp(kNamedColors[mid].name, key);
        if (c == 0) {
            const uint32_t rgb = kNamedColors[mid].rgb;
            // Unpacks 0xRRGGBB into R, G and B with full alpha, in Rgba8's A, R, G, B order.
            out = {255, static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF),
                   static_cast<int>(rgb & 0xFF)};
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

// One argument token. value is set for Number, Percentage and Dimension; unit is set only for
// Dimension and points into the parsed text.
struct Token {
    enum Kind { Number, Percentage, Dimension, None, Comma, Slash } kind = Number;
    double value = 0.0;
    std::string_view unit;
};

// A CSS <number> at p, parsed in the "C" locale whatever the process set. Returns the characters
// it spans, or 0 when there is none.
size_t scanNumber(const char* p, const char* end, double& value) {
    const char* q = p;
    // An optional sign, then digits, an optional fraction and an optional exponent; there must be
    // at least one digit before or after the point.
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const char* digits = q;
    while (q < end && isDigit(*q)) ++q;
    bool any = q > digits;
    // A point counts only when a digit follows it, so "1." spans just "1" and the point becomes
    // the next character scanned.
    if (q + 1 < end && *q == '.' && isDigit(q[1])) {
        ++q;
        while (q < end && isDigit(*q)) ++q;
        any = true;
    }
    if (!any) return 0;
    // An exponent is taken only with digits after it; in "2em" no digit follows the e, so the
    // number spans "2" and "em" becomes the unit.
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* r = q + 1;
        if (r < end && (*r == '+' || *r == '-')) ++r;
        if (r < end && isDigit(*r)) {
            while (r < end && isDigit(*r)) ++r;
            q = r;
        }
    }
    // from_chars does not accept a leading '+', so it is skipped; a leading '-' is read by
    // from_chars itself.
    const char* first = *p == '+' ? p + 1 : p;
    const auto [stop, ec] = std::from_chars(first, q, value);
    // An overflow such as 1e999 reports an error, and a partial conversion would leave stop short
    // of q; either one rejects the token.
    if (ec != std::errc() || stop != q || !std::isfinite(value)) return 0;
    return static_cast<size_t>(q - p);
}

constexpr int kMaxTokens = 7; // "a, b, c, d" is the longest argument list

// The arguments of a colour function up to its closing parenthesis; p ends just after it.
bool scanArguments(const char*& p, const char* end, Token* tokens, int& count) {
    count = 0;
    for (;;) {
        while (p < end && isSpace(*p)) ++p;
        if (p == end) return false;
        if (*p == ')') {
            ++p;
            return true;
        }
        // Seven tokens are already taken and no ')' has come, so the list is longer than any form
        // splitArguments accepts.
        if (count == kMaxTokens) return false;
        Token& t = tokens[count++];
        // Separators are kept as tokens so that splitArguments can check where they stand.
        if (*p == ',' || *p == '/') {
            t.kind = *p == ',' ? Token::Comma : Token::Slash;
            ++p;
            continue;
        }
        if (const size_t n = scanNumber(p, end, t.value)) {
            p += n;
            t.kind = Token::Number;
            // A suffix directly after the number, with no blank in between, decides the kind: %
            // gives a percentage, letters give a dimension such as 90deg.
            if (p < end && *p == '%') {
                t.kind = Token::Percentage;
                ++p;
            } else if (p < end && isLetter(*p)) {
                const char* unit = p;
                while (p < end && isLetter(*p)) ++p;
                t.kind = Token::Dimension;
                t.unit = std::string_view(unit, static_cast<size_t>(p - unit));
            }
            continue;
        }
        // Anything that is neither a separator nor a number must be the keyword none; an empty
        // word, as at a stray '(' or '#', fails the match.
        const char* word = p;
        while (p < end && isLetter(*p)) ++p;
        if (!sameWord(std::string_view(word, static_cast<size_t>(p - word)), "none")) return false;
        t.kind = Token::None;
    }
}

// True for any token that can fill a channel or alpha slot.
bool isValue(const Token& t) {
    return t.kind != Token::Comma && t.kind != Token::Slash;
}

// Pointers into the token array. alpha stays null when no alpha was given, and legacy marks the
// comma syntax for evaluate's extra checks.
struct Arguments {
    const Token* channel[3] = {};
    const Token* alpha = nullptr;
    bool legacy = false;
};

// Either the comma-separated form "a, b, c[, alpha]" (no none) or the space-separated form
// "a b c[ / alpha]".
bool splitArguments(const Token* t, int n, Arguments& args) {
    // A single comma anywhere selects the comma syntax, which then has to hold for the whole list.
    bool commas = false;
    for (int i = 0; i < n; ++i) commas = commas || t[i].kind == Token::Comma;
    if (commas) {
        // Five tokens are three values and two commas; seven add a comma and an alpha.
        if (n != 5 && n != 7) return false;
        for (int i = 0; i < n; ++i) {
            const bool wantComma = i % 2 == 1;
            // Even positions must hold values other than none, and odd positions must hold commas;
            // e.g. "1, 2, 3 / 4" has seven tokens but fails at the slash in position 5.
            if ((t[i].kind == Token::Comma) != wantComma) return false;
            if (!wantComma && (!isValue(t[i]) || t[i].kind == Token::None)) return false;
        }
        args.legacy = true;
        for (int i = 0; i < 3; ++i) args.channel[i] = &t[2 * i];
        args.alpha = n == 7 ? &t[6] : nullptr;
        return true;
    }
    // Space syntax: three values, or three values followed by a slash at position 3 and an alpha,
    // as in "10 20 30 / 50%".
    if (n != 3 && !(n == 5 && t[3].kind == Token::Slash)) return false;
    for (int i : {0, 1, 2}) {
        if (!isValue(t[i])) return false;
        args.channel[i] = &t[i];
    }
    if (n == 5) {
        if (!isValue(t[4])) return false;
        args.alpha = &t[4];
    }
    return true;
}

// A number, or a percentage of full; none counts as 0.
bool numberOrPercent(const Token& t, double full, double& out) {
    switch (t.kind) {
    case Token::Number:
        out = t.value;
        return true;
    case Token::Percentage:
        // E.g. 50% with full 255 gives 127.5 for rgb(), and 100% with full 125 gives 125 for
        // lab()'s a axis.
        out = t.value / 100.0 * full;
        return true;
    case Token::None:
        out = 0.0;
        return true;
    default:
        return false;
    }
}

// A bare number is degrees and none is 0; a percentage or an unknown unit fails. E.g. 100grad
// gives 90 and 0.5turn gives 180.
bool hueDegrees(const Token& t, double& degrees) {
    if (t.kind == Token::Number || t.kind == Token::None) {
        degrees = t.kind == Token::None ? 0.0 : t.value;
        return true;
    }
    if (t.kind != Token::Dimension) return false;
    if (sameWord(t.unit, "deg"))
        degrees = t.value;
    else if (sameWord(t.unit, "grad"))
        degrees = t.value * 0.9;
    else if (sameWord(t.unit, "rad"))
        degrees = t.value * 180.0 / kPi;
    else if (sameWord(t.unit, "turn"))
        degrees = t.value * 360.0;
    else
        return false;
    return true;
}

// A missing alpha means opaque. A given alpha is a number or a fraction of 1, clamped to 0..1, so
// 150% gives 1 and -0.2 gives 0.
bool alphaValue(const Token* t, double& alpha) {
    if (t == nullptr) {
        alpha = 1.0;
        return true;
    }
    if (!numberOrPercent(*t, 1.0, alpha)) return false;
    alpha = clampTo(alpha, 0.0, 1.0);
    return true;
}

struct Rgb {
    double r, g, b;
};

Rgb hslToRgb(double hue, double saturation, double lightness) {
    // fmod keeps the sign of its argument, so a negative hue needs the added 360; -30 becomes 330.
    hue = std::fmod(hue, 360.0);
    if (hue < 0) hue += 360.0;
    // E.g. hue 0, saturation 1, lightness 0.5: a = 0.5, f(0) has k = 0 and the clamp gives -1, so
    // 0.5 + 0.5 = 1, while f(8) and f(4) clamp to 1 and give 0, which is pure red.
    auto f = [&](double n) {
        const double k = std::fmod(n + hue / 30.0, 12.0);
        const double a = saturation * std::fmin(lightness, 1.0 - lightness);
        return lightness - a * std::fmax(-1.0, std::fmin(std::fmin(k - 3.0, 9.0 - k), 1.0));
    };
    return {f(0), f(8), f(4)};
}

// HWB to sRGB: the pure hue at full saturation and half lightness is scaled by what white and
// black leave, then lifted by white. When white and black reach 1 together, the result is a grey
// of white's share, e.g. 60% and 60% give 0.5 on each channel.
Rgb hwbToRgb(double hue, double white, double black) {
    if (white + black >= 1.0) {
        const double grey = white / (white + black);
        return {grey, grey, grey};
    }
    const Rgb pure = hslToRgb(hue, 1.0, 0.5);
    const double scale = 1.0 - white - black;
    return {pure.r * scale + white, pure.g * scale + white, pure.b * scale + white};
}

// Row-major matrix times a column vector; r, g and b stand for the three components whatever space
// they are in.
Rgb multiply(const double m[3][3], const Rgb& v) {
    return {m[0][0] * v.r + m[0][1] * v.g + m[0][2] * v.b, m[1][0] * v.r + m[1][1] * v.g + m[1][2] * v.b,
            m[2][0] * v.r + m[2][1] * v.g + m[2][2] * v.b};
}

// The sRGB transfer curve is applied to the magnitude and the sign is put back, so negative
// out-of-gamut values stay negative until toByte clamps them to 0.
double encodeSrgb(double linear) {
    const double magnitude = std::fabs(linear);
    if (magnitude <= 0.0031308) return 12.92 * linear;
    return std::copysign(1.055 * std::pow(magnitude, 1.0 / 2.4) - 0.055, linear);
}

// CIE XYZ relative to D65 to gamma-encoded sRGB.
Rgb xyzD65ToSrgb(const Rgb& xyz) {
    static const double toLinear[3][3] = {
        {12831.0 / 3959.0, -329.0 / 214.0, -1974.0 / 3959.0},
        {-851781.0 / 878810.0, 1648619.0 / 878810.0, 36519.0 / 878810.0},
        {705.0 / 12673.0, -2585.0 / 12673.0, 705.0 / 667.0},
    };
    // Linear-light sRGB, which can fall outside 0..1 for colours outside the sRGB gamut; it is
    // clamped only in toByte.
    const Rgb linear = multiply(toLinear, xyz);
    return {encodeSrgb(linear.r), encodeSrgb(linear.g), encodeSrgb(linear.b)};
}

// CIE Lab (D50 white) through XYZ and a Bradford adaptation to D65.
Rgb labToSrgb(double lightness, double a, double b) {
    constexpr double kappa = 24389.0 / 27.0;
    constexpr double epsilon = 216.0 / 24389.0;
    // Undoes the Lab companding: fy comes from lightness, and fx and fz are offset from it by a
    // and b.
    const double fy = (lightness + 16.0) / 116.0;
    const double fx = a / 500.0 + fy;
    const double fz = fy - b / 200.0;
    // Cubes f above the threshold and uses the linear segment below it, matching the two branches
    // of the forward conversion.
    auto inverse = [&](double f) { return f * f * f > epsilon ? f * f * f : (116.0 * f - 16.0) / kappa; };
    // X and Z are scaled by the white point's X/Y and Z/Y ratios; Y is taken from lightness with
    // its own threshold.
    const Rgb xyzD50 = {
        inverse(fx) * (0.3457 / 0.3585),
        lightness > kappa * epsilon ? fy * fy * fy : lightness / kappa,
        inverse(fz) * ((1.0 - 0.3457 - 0.3585) / 0.3585),
    };
    static const double bradford[3][3] = {
        {0.955473421488075, -0.02309845494876471, 0.06325924320057072},
        {-0.0283697093338637, 1.0099953980813041, 0.021041441191917323},
        {0.012314014864481998, -0.020507649298898964, 1.330365926242124},
    };
    // The adapted XYZ then takes the same path to sRGB as the other models.
    return xyzD65ToSrgb(multiply(bradford, xyzD50));
}

// Oklab to sRGB: the first matrix takes L, a and b to the cube roots of the LMS values, cubing
// undoes the root, and the second matrix gives XYZ relative to D65 for xyzD65ToSrgb.
Rgb oklabToSrgb(double lightness, double a, double b) {
    static const double toLms[3][3] = {
        {1.0, 0.3963377773761749, 0.2158037573099136},
        {1.0, -0.1055613458156586, -0.0638541728258133},
        {1.0, -0.0894841775298119, -1.2914855480194092},
    };
    static const double lmsToXyz[3][3] = {
        {1.2268798758459243, -0.5578149944602171, 0.2813910456659647},
        {-0.0405757452148008, 1.1122868032803170, -0.0717110580655164},
        {-0.0763729366746601, -0.4214933324022432, 1.5869240198367816},
    };
    Rgb lms = multiply(toLms, {lightness, a, b});
    lms = {lms.r * lms.r * lms.r, lms.g * lms.g * lms.g, lms.b * lms.b * lms.b};
    return xyzD65ToSrgb(multiply(lmsToXyz, lms));
}

// Chroma and hue angle to the a and b axes; e.g. chroma 10 at 90 degrees gives a near 0 and b =
// 10.
void polarToCartesian(double chroma, double hueDeg, double& a, double& b) {
    const double radians = hueDeg * kPi / 180.0;
    a = chroma * std::cos(radians);
    b = chroma * std::sin(radians);
}

enum class Function { Rgb, Hsl, Hwb, Lab, Lch, Oklab, Oklch };

// Case-insensitive lookup of the function name; the names ending in a take the same arguments as
// the ones without.
bool functionNamed(std::string_view name, Function& f) {
    static const struct {
        const char* name;
        Function f;
    } kFunctions[] = {{"rgb", Function::Rgb},  {"rgba", Function::Rgb},    {"hsl", Function::Hsl},
                      {"hsla", Function::Hsl}, {"hwb", Function::Hwb},     {"lab", Function::Lab},
                      {"lch", Function::Lch},  {"oklab", Function::Oklab}, {"oklch", Function::Oklch}};
    for (const auto& entry : kFunctions)
        if (sameWord(name, entry.name)) {
            f = entry.f;
            return true;
        }
    return false;
}

// Checks the channel kinds for the function, converts them to sRGB in 0..1 and packs the bytes;
// out is written only on success.
bool evaluate(Function f, const Arguments& args, Rgba8& out) {
    const Token& c0 = *args.channel[0];
    const Token& c1 = *args.channel[1];
    const Token& c2 = *args.channel[2];
    double alpha;
    if (!alphaValue(args.alpha, alpha)) return false;
    if (args.legacy) {
        // The comma form exists only for rgb() (all numbers or all percentages) and hsl() (a hue
        // and two percentages).
        if (f == Function::Rgb && !(c0.kind == c1.kind && c1.kind == c2.kind)) return false;
        if (f == Function::Hsl && (c1.kind != Token::Percentage || c2.kind != Token::Percentage))
            return false;
        if (f != Function::Rgb && f != Function::Hsl) return false;
    }
    Rgb rgb{};
    double x, y, z;
    switch (f) {
    case Function::Rgb:
        // Percentages are of 255, so 100% and 255 give the same channel before both are scaled
        // back to 0..1.
        if (!numberOrPercent(c0, 255.0, x) || !numberOrPercent(c1, 255.0, y) ||
            !numberOrPercent(c2, 255.0, z))
            return false;
        rgb = {x / 255.0, y / 255.0, z / 255.0};
        break;
    case Function::Hsl:
        if (!hueDegrees(c0, x) || !numberOrPercent(c1, 100.0, y) || !numberOrPercent(c2, 100.0, z))
            return false;
        // Negative saturation is raised to 0; lightness is not clamped here, and any excess ends
        // in toByte's clamp.
        rgb = hslToRgb(x, std::fmax(y, 0.0) / 100.0, z / 100.0);
        break;
    case Function::Hwb:
        if (!hueDegrees(c0, x) || !numberOrPercent(c1, 100.0, y) || !numberOrPercent(c2, 100.0, z))
            return false;
        rgb = hwbToRgb(x, y / 100.0, z / 100.0);
        break;
    case Function::Lab:
        if (!numberOrPercent(c0, 100.0, x) || !numberOrPercent(c1, 125.0, y) ||
            !numberOrPercent(c2, 125.0, z))
            return false;
        // Lightness is clamped to 0..100 while a and b may take any value; 100% on a or b means
        // 125.
        rgb = labToSrgb(clampTo(x, 0.0, 100.0), y, z);
        break;
    case Function::Lch: {
        double hue;
        if (!numberOrPercent(c0, 100.0, x) || !numberOrPercent(c1, 150.0, y) || !hueDegrees(c2, hue))
            return false;
        // Negative chroma counts as 0; the polar pair then overwrites y and z with a and b.
        polarToCartesian(std::fmax(y, 0.0), hue, y, z);
        rgb = labToSrgb(clampTo(x, 0.0, 100.0), y, z);
        break;
    }
    case Function::Oklab:
        if (!numberOrPercent(c0, 1.0, x) || !numberOrPercent(c1, 0.4, y) || !numberOrPercent(c2, 0.4, z))
            return false;
        // Oklab lightness is clamped to 0..1, and a and b take 0.4 as 100%.
        rgb = oklabToSrgb(clampTo(x, 0.0, 1.0), y, z);
        break;
    case Function::Oklch: {
        double hue;
        if (!numberOrPercent(c0, 1.0, x) || !numberOrPercent(c1, 0.4, y) || !hueDegrees(c2, hue))
            return false;
        polarToCartesian(std::fmax(y, 0.0), hue, y, z);
        rgb = oklabToSrgb(clampTo(x, 0.0, 1.0), y, z);
        break;
    }
    }
    // Alpha goes first to match Rgba8's field order; e.g. alpha 0.5 gives toByte(127.5) = 128.
    out = {toByte(alpha * 255.0), toByte(rgb.r * 255.0), toByte(rgb.g * 255.0), toByte(rgb.b * 255.0)};
    return true;
}

} // namespace

bool parseCssColor(const char* text, size_t length, Rgba8& out) {
    // A null text fails at once, leaving out unchanged.
    if (text == nullptr) return false;
    const char* p = text;
    const char* end = text + length;
    while (p < end && isSpace(*p)) ++p;
    while (end > p && isSpace(end[-1])) --end;
    // Nothing left after trimming means there is no colour.
    if (p == end) return false;

    // Everything after '#' must be hex digits, so "# fff" and "#fff;" both fail.
    if (*p == '#') return parseHex(std::string_view(p + 1, static_cast<size_t>(end - p - 1)), out);

    const char* word = p;
    while (p < end && (isLetter(*p) || isDigit(*p) || *p == '-' || *p == '_')) ++p;
    const std::string_view name(word, static_cast<size_t>(p - word));
    // A word that spans the whole text is a colour name; one followed by a blank, as in "red
    // blue", goes on to the next test and fails there.
    if (p == end) return parseNamed(name, out);

    Function f;
    if (*p != '(' || !functionNamed(name, f)) return false;
    ++p;
    Token tokens[kMaxTokens];
    int count = 0;
    Arguments args;
    // The closing parenthesis must end the trimmed text, so "rgb(1 2 3) x" fails on p != end.
    if (!scanArguments(p, end, tokens, count) || p != end || !splitArguments(tokens, count, args))
        return false;
    // Evaluating into a copy keeps out untouched when the conversion fails.
    Rgba8 result;
    if (!evaluate(f, args, result)) return false;
    out = result;
    return true;
}

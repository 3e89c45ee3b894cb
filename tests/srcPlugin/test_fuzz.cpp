// Random inputs for the readers of outside text: theme texts, colour texts and the settings file.
// Bounded and seeded, so every run is the same; the sanitizer build turns any out-of-bounds read
// or undefined arithmetic into a failure.
#include "CssColor.h"
#include "DataFolders.h"
#include "FileUtils.h"
#include "StyleOwner.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// Mostly fragments that the parsers react to, mixed with arbitrary bytes.
std::string randomText(std::mt19937& rng, size_t maxLength) {
    // Besides ASCII fragments, the table holds an embedded zero byte, high bytes and numbers of
    // extreme size, so the parsers meet terminators, non-ASCII bytes and overflow inside the given
    // length.
    static const std::string pieces[] = {
        "color_",
        "value_",
        "var_",
        "var_a",
        "var_b",
        ":",
        " ",
        "  ",
        "\n",
        "\r",
        "\r\n",
        "#",
        std::string(1, '\0'),
        "rgb(",
        "rgba(",
        "hsl(",
        "hsla(",
        "hwb(",
        "lab(",
        "lch(",
        "oklab(",
        "oklch(",
        ")",
        "none",
        "/",
        ",",
        "%",
        "deg",
        "turn",
        "rad",
        "grad",
        "-",
        "+",
        ".",
        "e",
        "E",
        "0",
        "1",
        "9",
        "255",
        "1e308",
        "1e-320",
        "ff",
        "#fff",
        "#12345678",
        "transparent",
        "red",
        "\t",
        "\xff",
        "\x80",
        "99999999999999999999",
    };
    // Both bounds are inclusive, so an empty text is one of the possible results.
    std::uniform_int_distribution<size_t> length(0, maxLength);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    // Each step appends a whole fragment with probability 0.7; otherwise it appends one uniformly
    // random byte.
    std::bernoulli_distribution usePiece(0.7);
    const size_t n = length(rng);
    std::string text;
    while (text.size() < n) {
        if (usePiece(rng))
            text += pieces[pick(rng)];
        else
            text += static_cast<char>(byte(rng));
    }
    // The last fragment can overshoot the drawn length. For example, with n = 3 and "rgba("
    // appended to "ab", the text is cut to "abr". Texts can therefore end in the middle of a
    // fragment.
    text.resize(n);
    return text;
}

// Each channel is read into an int, so a channel is accepted only if it lies in 0..255 inclusive.
bool inRange(const IColor& c) {
    for (int v : {c.A, c.R, c.G, c.B})
        if (v < 0 || v > 255) return false;
    return true;
}

} // namespace

TEST(Fuzz, ThemeParserStaysInsideItsTextAndYieldsValidColours) {
    // A fixed seed replays the same 20000 texts on every run, so the case index in a failure
    // message identifies the input.
    std::mt19937 rng(20261214);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = randomText(rng, 300);
        // A vector holds no terminator after its bytes, so a read past the given length runs off
        // the allocation, where the sanitizer catches it.
        std::vector<char> exact(text.begin(), text.end());
        StyleOwner a;
        // Presetting var_a lets the "var_a" fragments in random texts resolve through the variable
        // store.
        a.vars["var_a"] = "#123";
        a.parseTheme(exact.data(), static_cast<int>(exact.size()), true);
        for (const auto& [key, colour] : a.colors) ASSERT_TRUE(inRange(colour)) << "case " << i;

        // Bytes after the given length must make no difference.
        std::vector<char> padded = exact;
        // The padding is a complete colour line. A parser that read past the given length would
        // pick up colour z, and the maps would then differ.
        padded.insert(padded.end(), {'x', ':', 'c', 'o', 'l', 'o', 'r', '_', 'z', '\n'});
        StyleOwner b;
        b.vars["var_a"] = "#123";
        b.parseTheme(padded.data(), static_cast<int>(exact.size()), true);
        ASSERT_EQ(a.colors, b.colors) << "case " << i;
        ASSERT_EQ(a.vars, b.vars) << "case " << i;
        // Numbers are compared by count only, so two different numbers under the same key would
        // pass this check.
        ASSERT_EQ(a.values.size(), b.values.size()) << "case " << i;
    }
}

TEST(Fuzz, ColourParserAndNumbers) {
    std::mt19937 rng(77);
    for (int i = 0; i < 50000; ++i) {
        const std::string text = randomText(rng, 48);
        std::vector<char> exact(text.begin(), text.end());
        Rgba8 c;
        // The channels are checked only when the parse reports success; what c holds after a
        // failure is not inspected.
        if (parseCssColor(exact.data(), exact.size(), c)) {
            for (int v : {c.A, c.R, c.G, c.B}) ASSERT_TRUE(v >= 0 && v <= 255) << text;
        }
        // The result is discarded. The call is there so the sanitizer can flag an out-of-bounds
        // read or undefined arithmetic in the number parser.
        parseThemeFloat(exact.data(), static_cast<int>(exact.size()));
    }
}

TEST(Fuzz, SettingsReaderKeepsTheFormatsRules) {
    TempFolder t;
    const std::string path = t / "userSettings.dat";
    std::mt19937 rng(4242);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = randomText(rng, 200);
        SettingsMap settings;
        readKeyValueText(text, settings);
        for (const auto& [key, value] : settings) {
            ASSERT_TRUE(isValidSettingText(key)) << "case " << i;
            ASSERT_TRUE(isValidSettingText(value)) << "case " << i;
        }
        // Only cases 0, 1000, …, 19000 go through the file, so twenty round trips run.
        if (i % 1000 == 0) {
            // Through the file: the same map, and what was read writes back and reads unchanged.
            ASSERT_TRUE(writeTextFile(text, path));
            SettingsMap fromFile;
            ASSERT_TRUE(readKeyValueFile(path, fromFile));
            // Reading the file must give exactly the map that reading the text gave, so the file
            // layer changes nothing.
            ASSERT_EQ(fromFile, settings) << "case " << i;
            // Writing the parsed map and reading it back must reproduce it, so the writer emits
            // only what the reader accepts.
            ASSERT_TRUE(writeKeyValueFile(path, settings));
            SettingsMap again;
            readKeyValueFile(path, again);
            ASSERT_EQ(again, settings) << "case " << i;
        }
    }
}

/*
 * Checks the embedded resources and the help text built from them. The resource table must hold
 * nine named entries in a fixed order, found only by exact name. The font entries must carry a
 * table directory that lies within their bytes, and the icons must be path-only SVG. The help text
 * file must have one ASCII line per key in kHelpKeys order. The parsed helpStrings table,
 * helpTextFor's lookups and fallbacks, and parseHelpText's splitting rules are tested last.
 */
#include "HelpStrings.h"
#include "Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns an empty string for a missing name, so text checks fail without dereferencing null.
std::string textOf(const char* name) {
    const ResourceEntry* entry = findResource(name);
    return entry ? std::string(resourceText(*entry)) : std::string();
}

// The keys in the order their lines appear in helpStrings.txt; this is not sorted.
const char* const kHelpKeys[60] = {
    "Flux > Detune",
    "Flux > Filter",
    "Flux > FM",
    "Flux > Multiple",
    "Flux Amount",
    "Glide",
    "Key > Detune",
    "Key > Filter",
    "Key > FM",
    "Key > Multiple",
    "LFO > Detune",
    "LFO > Filter",
    "LFO > FM",
    "LFO > Multiple",
    "Polyphonic Mode",
    "Velo > Detune",
    "Velo > Filter",
    "Velo > FM",
    "Velo > Multiple",
    "Wheel > Detune",
    "Wheel > Filter",
    "Wheel > FM",
    "Wheel > Multiple",
    "Anti-Alias",
    "Bit Depth",
    "Filter Cutoff",
    "Filter Emphasis",
    "LFO Mod Amount",
    "LFO Rate",
    "Loudness Attack",
    "Loudness Decay",
    "Loudness Release",
    "Loudness Sustain",
    "Modulation Attack",
    "Modulation Decay",
    "Modulation Release",
    "Modulation Sustain",
    "Op1 Detune",
    "Op1 FM",
    "Op1 Multiple",
    "Op1 Volume",
    "Op2 Detune",
    "Op2 FM",
    "Op2 Multiple",
    "Op2 Volume",
    "Op3 Detune",
    "Op3 FM",
    "Op3 Multiple",
    "Op3 Volume",
    "Preset Selector",
    "Reverb Decay",
    "Reverb Density",
    "Reverb Mix",
    "Reverb Size",
    "Samplerate",
    "Settings Icon",
    "Stereo",
    "Filter Overload LED",
    "FM Algo Graph",
    "D-Pad",
};

TEST(Resources, NineRecordsInLoadOrder) {
    // The names run in byte order, capitals before lower case, matching the order of
    // resourceEntries.
    const char* const names[] = {
        "Courgette-Regular.ttf", "JetBrainsMono-Medium.ttf", "Jost-Medium.ttf", "Jost-Regular.ttf",
        "Oxanium-Medium.ttf",    "helpStrings.txt",          "quillo_logo.svg", "settings.svg",
        "theme_default.txt"};
    ASSERT_EQ(resourceCount, 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_STREQ(resourceEntries[i].name, names[i]);
        EXPECT_GT(resourceEntries[i].size, 0) << names[i];
        // findResource must return the table's own entry, not a copy.
        EXPECT_EQ(findResource(names[i]), &resourceEntries[i]);
    }
    EXPECT_EQ(findResource("missing.svg"), nullptr);
    // A bare stem without its extension does not match, so lookup uses whole names.
    EXPECT_EQ(findResource("settings"), nullptr);
}

TEST(Resources, FontsArePlainTrueType) {
    // Every font, Courgette included (published as WOFF), must reach the layer as an sfnt with
    // TrueType outlines, and be whole: its table directory must lie inside the bytes.
    for (int i = 0; i < 5; ++i) {
        const ResourceEntry& font = resourceEntries[i];
        // The 12-byte header must be present before bytes 4 and 5 are read.
        ASSERT_GT(font.size, 12) << font.name;
        const unsigned char* d = font.data;
        EXPECT_EQ(std::memcmp(d, "\x00\x01\x00\x00", 4), 0) << font.name;
        // The table count is big-endian in bytes 4 and 5; each table record that follows is 16
        // bytes.
        const int numTables = (d[4] << 8) | d[5];
        EXPECT_GT(numTables, 0) << font.name;
        EXPECT_LE(12 + 16 * numTables, font.size) << font.name;
        for (int t = 0; t < numTables; ++t) {
            const unsigned char* rec = d + 12 + 16 * t;
            // Offset and length are big-endian at bytes 8 to 11 and 12 to 15 of a record. The high
            // byte is widened to long before shifting so values with it set stay positive.
            const long offset = (long(rec[8]) << 24) | (rec[9] << 16) | (rec[10] << 8) | rec[11];
            const long length = (long(rec[12]) << 24) | (rec[13] << 16) | (rec[14] << 8) | rec[15];
            EXPECT_LE(offset + length, font.size) << font.name << " table " << t;
        }
    }
}

TEST(Resources, IconsAreSvgWithTheirViewBoxes) {
    const struct {
        const char* name;
        const char* viewBox;
    } icons[] = {{"quillo_logo.svg", "viewBox=\"0 0 1146 296\""}, {"settings.svg", "viewBox=\"0 0 24 24\""}};
    for (const auto& icon : icons) {
        const std::string svg = textOf(icon.name);
        // rfind at position 0 checks that the text starts with "<svg".
        EXPECT_EQ(svg.rfind("<svg", 0), 0u) << icon.name;
        EXPECT_NE(svg.find(icon.viewBox), std::string::npos) << icon.name;
        // Paths only: text would need system fonts, and anything else defeats the tinting.
        for (const char* banned : {"<text", "<image", "Gradient", "opacity", "stroke="})
            EXPECT_EQ(svg.find(banned), std::string::npos) << icon.name << " has " << banned;
    }
}

TEST(HelpText, FileIsSixtyAsciiLinesWithoutFinalLineFeed) {
    const std::string text = textOf("helpStrings.txt");
    ASSERT_FALSE(text.empty());
    // 59 line feeds and none at the end make exactly 60 lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 59);
    EXPECT_NE(text.back(), '\n');
    EXPECT_TRUE(
        std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 ? c < 0x7f : c == '\n'; }));
    // Keys appear in the file in the order of the list.
    size_t pos = 0;
    for (const char* key : kHelpKeys) {
        // Only the first key may appear without a preceding line feed; every later key must begin
        // its line, followed by the '|' separator.
        const std::string line = std::string(pos == 0 ? "" : "\n") + key + "|";
        const size_t at = text.find(line, pos);
        ASSERT_NE(at, std::string::npos) << key;
        pos = at + 1;
    }
}

TEST(HelpText, TableHoldsExactlyTheSixtyKeys) {
    std::vector<std::string> expected(std::begin(kHelpKeys), std::end(kHelpKeys));
    // The sorted copy is compared with the table's iteration, so helpStrings must yield its keys
    // in ascending order with none missing or extra.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> actual;
    for (const auto& [key, text] : helpStrings) {
        actual.push_back(key);
        EXPECT_FALSE(text.empty()) << key;
    }
    EXPECT_EQ(actual, expected);
}

TEST(HelpText, Texts) {
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"Filter Cutoff", "Sets the cutoff frequency of the low-pass filter"},
        {"Wheel > Multiple", "Controls how much the mod wheel affects all oscillators' multiples"},
        {"Key > FM", "Controls how much note pitch affects all FM amounts"},
        {"Modulation Sustain", "Sets the sustain level of the modulation envelope"},
        {"Loudness Release", "Sets the release time of the amplifier envelope"},
        {"Op3 Volume", "Sets the level of Operator 3 in the filter mix"},
        {"Op2 Multiple", "Sets the frequency multiple of Operator 2"},
        {"Flux Amount", "Sets the global 'flux' amount - a slow per-voice random drift on all controls"},
        {"D-Pad", "Use these buttons or the arrow keys to navigate the Quillo OS"},
        // Unknown keys, including near misses, show the key itself; an empty key shows nothing.
        {"Filter cutoff", "Filter cutoff: (empty)"},
        {"Op4 Volume", "Op4 Volume: (empty)"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(helpTextFor(c.key), c.text) << c.key;
    // Only a fragment is checked, since this text has no fixed wording here.
    EXPECT_NE(helpTextFor("FM Algo Graph").find("graph"), std::string::npos);
}

// Every fixed text, built from the phrase patterns and the list of the other texts.
TEST(HelpText, EveryFixedTextExactly) {
    std::map<std::string, std::string> expected;
    const std::pair<const char*, const char*> sources[] = {
        {"Key", "note pitch"}, {"Velo", "velocity"}, {"Wheel", "the mod wheel"}, {"LFO", "the LFO"}};
    const std::pair<const char*, const char*> destinations[] = {{"Detune", "detune spread"},
                                                                {"Filter", "filter cutoff"},
                                                                {"FM", "all FM amounts"},
                                                                {"Multiple", "all oscillators' multiples"}};
    for (const auto& [source, sourcePhrase] : sources)
        for (const auto& [destination, destinationPhrase] : destinations)
            expected[std::string(source) + " > " + destination] =
                std::string("Controls how much ") + sourcePhrase + " affects " + destinationPhrase;
    for (const auto& [envelope, phrase] :
         {std::pair<std::string, std::string>{"Loudness", "amplifier envelope"},
          {"Modulation", "modulation envelope"}}) {
        for (const auto& [stage, word] : {std::pair<std::string, std::string>{"Attack", "attack"},
                                          {"Decay", "decay"},
                                          {"Release", "release"}})
            expected[envelope + " " + stage] = "Sets the " + word + " time of the " + phrase;
        // Each envelope gives three time stages plus sustain, 8 keys in all.
        expected[envelope + " Sustain"] = "Sets the sustain level of the " + phrase;
    }
    // Three operators with three texts each give 9 keys.
    for (const std::string op : {"1", "2", "3"}) {
        expected["Op" + op + " Detune"] = "Sets the detune of Operator " + op;
        expected["Op" + op + " Multiple"] = "Sets the frequency multiple of Operator " + op;
        expected["Op" + op + " Volume"] = "Sets the level of Operator " + op + " in the filter mix";
    }
    const std::pair<const char*, const char*> others[] = {
        {"Flux > Detune", "Scale the amount of flux on oscillators' detune"},
        {"Flux > Filter", "Scale the amount of flux on the filter"},
        {"Flux > FM", "Scale the amount of flux on oscillator FM amounts"},
        {"Flux > Multiple", "Scale the amount of flux on all oscillators' frequency multiple"},
        {"Flux Amount", "Sets the global 'flux' amount - a slow per-voice random drift on all controls"},
        {"Glide", "Sets note glide time (portamento)"},
        {"Polyphonic Mode", "Toggles between monophonic and 16-voice polyphony"},
        {"Anti-Alias", "Controls anti-aliasing in the FM algorithm"},
        {"Bit Depth", "Sets the bit depth of the FM algorithm"},
        {"Filter Cutoff", "Sets the cutoff frequency of the low-pass filter"},
        {"Filter Emphasis", "Sets filter resonance. Self-oscillation begins at 100"},
        {"LFO Mod Amount", "Sets how much LFO is added to the modulation envelope"},
        {"LFO Rate", "Sets the LFO rate"},
        {"Op1 FM", "Sets feedback FM for Operator 1"},
        {"Op2 FM", "Sets frequency modulation from Operator 1 to Operator 2"},
        {"Op3 FM", "Sets frequency modulation from Operator 2 to Operator 3"},
        {"Preset Selector", "Selects a preset"},
        {"Reverb Decay", "Sets the decay time of the reverb"},
        {"Reverb Density",
         "Sets the reverb density, from pure delay to a dense reverb tail. High values use more CPU"},
        {"Reverb Mix", "Sets the per-voice wet/dry mix of the reverb"},
        {"Reverb Size", "Sets the simulated room size. Modulation can create a Doppler effect"},
        {"Samplerate", "Sets the internal sample rate of the FM algorithm"},
        {"Settings Icon", "Opens settings"},
        {"Stereo", "Sets stereo width in the operator mixer"},
        {"Filter Overload LED",
         "Shows the amount of filter overload, which adds saturation and reduces resonance"},
        {"D-Pad", "Use these buttons or the arrow keys to navigate the Quillo OS"},
    };
    for (const auto& [key, text] : others) expected[key] = text;
    // 16 + 8 + 9 + 26 others make 59; because the map merges equal keys, the count also shows no
    // key is built twice.
    ASSERT_EQ(expected.size(), 59u); // all but the free wording of "FM Algo Graph"
    for (const auto& [key, text] : expected) EXPECT_EQ(helpTextFor(key), text) << key;
}

TEST(HelpText, ParserRules) {
    std::map<std::string, std::string> table;
    // A trailing line feed leaves an empty last piece; lines without a bar are skipped; a later
    // line with the same key wins.
    EXPECT_EQ(parseHelpText("A|first\nno bar here\nB|b\nA|second\n", table), 5);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table["A"], "second");
    EXPECT_EQ(table["B"], "b");

    table.clear();
    // Empty text is still one piece, and it stores nothing.
    EXPECT_EQ(parseHelpText("", table), 1);
    EXPECT_TRUE(table.empty());
    // A bar with nothing after it stores the key with empty text.
    EXPECT_EQ(parseHelpText("K|", table), 1);
    EXPECT_EQ(table.count("K"), 1u);
    EXPECT_EQ(table["K"], "");
}

} // namespace

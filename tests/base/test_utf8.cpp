// UTF-8 read the way drawing needs it: ill-formed bytes and noncharacters become U+FFFD, one per
// maximal piece or character, and cuts fall between characters.
#include "TextUtils.h"
#include "Utf8Of.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

const std::string R = "\xEF\xBF\xBD"; // U+FFFD

struct Case {
    const char* what;
    std::string in, out;
};

} // namespace

TEST(Utf8, IllFormedPiecesBecomeOneReplacementEach) {
    const std::vector<Case> cases = {
        {"Latin-1 at the end", "Caf\xE9", "Caf" + R},
        {"Latin-1 before a space", "Caf\xE9 au lait", "Caf" + R + " au lait"},
        {"lone continuation byte", "\x80", R},
        {"two stray continuation bytes", "a\x80\xBF", "a" + R + R},
        {"truncated four-byte sequence", "ab\xF0\x9F\x98", "ab" + R},
        {"truncated sequence before ASCII", "\xF0\x9F\x98x", R + "x"},
        {"truncated three-byte sequence", "\xE2\x82", R},
        {"overlong slash in two bytes", "\xC0\xAF", R + R},
        {"overlong two-byte lead C1", "\xC1\xBF", R + R},
        {"overlong slash in three bytes", "\xE0\x80\xAF", R + R + R},
        {"overlong slash in four bytes", "\xF0\x80\x80\xAF", R + R + R + R},
        {"surrogate", "\xED\xA0\x80", R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"lead byte F5", "\xF5\x80\x80\x80", R + R + R + R},
        {"bytes FE FF", "\xFE\xFF", R + R},
        {"the standard's own example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + R + R + R + "b" + R + "c" + R + R + "d"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toDrawableUtf8(c.in), c.out) << c.what;
        EXPECT_FALSE(isDrawableUtf8(c.in)) << c.what;
        EXPECT_TRUE(isDrawableUtf8(c.out)) << c.what;
    }
}

TEST(Utf8, NoncharactersAreDrawnAsOneReplacementEachAndEveryOtherCharacterAsItself) {
    // Unicode's noncharacters: U+FDD0 to U+FDEF and the last two code points of each of the 17 planes.
    std::set<char32_t> noncharacters;
    for (char32_t c = 0xFDD0; c <= 0xFDEF; ++c) noncharacters.insert(c);
    for (char32_t plane = 0; plane <= 16; ++plane)
        noncharacters.insert({plane << 16 | 0xFFFE, plane << 16 | 0xFFFF});
    ASSERT_EQ(noncharacters.size(), 66u);
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c == 0xD800) c = 0xE000; // surrogates are ill formed, above
        const std::string s = std::string("a") + utf8Of(c) + "b";
        const bool noncharacter = noncharacters.count(c) > 0;
        ASSERT_EQ(isDrawableUtf8(s), !noncharacter) << std::hex << uint32_t(c);
        ASSERT_EQ(toDrawableUtf8(s), noncharacter ? "a" + R + "b" : s) << std::hex << uint32_t(c);
    }
    // Each is one character: the text is cut before or after it, never inside.
    const std::string two = utf8Of(0xFFFE) + utf8Of(0x10FFFF);
    EXPECT_EQ(utf8Prefix(two, 6), utf8Of(0xFFFE));
    EXPECT_EQ(utf8NextBoundary(two, 4), two.size());
}

TEST(Utf8, WellFormedTextStaysAsItIs) {
    for (const std::string& s :
         {std::string(), std::string("Bright"), std::string("B\xC3\xA4ss \xC3\x9C \xC3\xB1"),
          std::string("\xC2\x80"), std::string("\xE0\xA0\x80"), std::string("\xED\x9F\xBF"),
          std::string("\xEE\x80\x80"), R, std::string("\xF0\x9F\x8E\xB9"), std::string("\xF4\x8F\xBF\xBD")}) {
        EXPECT_TRUE(isDrawableUtf8(s)) << s;
        EXPECT_EQ(toDrawableUtf8(s), s);
    }
}

TEST(Utf8, CutsFallBetweenUnits) {
    EXPECT_EQ(utf8Prefix("a\xC3\xA9\xC3\xA9\xC3\xA9", 4), "a\xC3\xA9");
    EXPECT_EQ(utf8Prefix("a\xC3\xA9\xC3\xA9\xC3\xA9", 5), "a\xC3\xA9\xC3\xA9");
    EXPECT_EQ(utf8Prefix("\xF0\x9F\x8E\xB9x", 3), "");
    EXPECT_EQ(utf8Prefix("Caf\xE9", 3), "Caf");
    EXPECT_EQ(utf8Prefix("Caf\xE9", 4), "Caf\xE9");
    EXPECT_EQ(utf8Prefix("\x80\x80\x80", 2), "\x80\x80"); // each stray byte is a unit of its own
    EXPECT_EQ(utf8Prefix("ab\xF0\x9F\x98", 4), "ab");     // the cut sequence is one unit
    EXPECT_EQ(utf8Prefix("abc", 10), "abc");
}

TEST(Utf8, BoundariesStepOverWholeUnits) {
    // Units: "a", "é", a stray byte, a cut four-byte sequence.
    const std::string s = "a\xC3\xA9\x80\xF0\x9F\x98";
    const std::vector<size_t> next = {1, 3, 3, 4, 7, 7, 7, 7};
    const std::vector<size_t> prev = {0, 0, 1, 1, 3, 4, 4, 4};
    for (size_t i = 0; i <= s.size(); ++i) {
        EXPECT_EQ(utf8NextBoundary(s, i), next[i]) << i;
        EXPECT_EQ(utf8PrevBoundary(s, i), prev[i]) << i;
    }
    // A stray byte right after a whole four-byte character.
    const std::string t = "\xF0\x9F\x8E\xB9\x80";
    EXPECT_EQ(utf8PrevBoundary(t, 5), 4u);
    EXPECT_EQ(utf8PrevBoundary(t, 4), 0u);
    EXPECT_EQ(utf8NextBoundary(t, 2), 4u);
    EXPECT_EQ(utf8PrevBoundary("\x80\x80\x80\x80\x80", 5), 4u);
}

/*
 * Tests the StateBytes helpers. Puts write integers little-endian. With a null buffer they only
 * measure. When they do not fit, they advance the position but write nothing. getInt sign-extends
 * from the width it is given. Reads past the end, or at odd positions, give zero or empty and
 * never overflow the position. Strings are cut to a maximum length. The clamps are inclusive.
 */
#include "StateBytes.h"

#include <climits>
#include <gtest/gtest.h>
#include <vector>

TEST(StateBytes, PutIntWritesLittleEndianAndMeasuresWithoutBuffer) {
    char buf[8] = {};
    int pos = 0;
    // 65539 is 0x00010003, so the bytes are 3, 0, 1, 0.
    EXPECT_TRUE(putInt(buf, &pos, 8, 65539, 4));
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 4), (std::vector<unsigned char>{3, 0, 1, 0}));

    int measured = 0;
    // Each call returns false, yet the position still advances: 4 bytes for the integer plus 4 for
    // "abc" and its NUL, 8 in all.
    EXPECT_FALSE(putInt(nullptr, &measured, 0, 7, 4));
    EXPECT_FALSE(putString(nullptr, &measured, 0, "abc", 32));
    EXPECT_EQ(measured, 8);
}

TEST(StateBytes, PutThatDoesNotFitWritesNothingButAdvances) {
    char buf[6] = {9, 9, 9, 9, 9, 9};
    int pos = 3;
    // 3 + 4 = 7 is past the size of 6, so nothing is written.
    EXPECT_FALSE(putInt(buf, &pos, 6, -1, 4));
    EXPECT_EQ(pos, 7);
    for (char c : buf) EXPECT_EQ(c, 9);

    pos = 2;
    EXPECT_FALSE(putString(buf, &pos, 6, "abcd", 32)); // needs 5 bytes, 4 left
    EXPECT_EQ(pos, 7);
    for (char c : buf) EXPECT_EQ(c, 9);
}

TEST(StateBytes, GetIntSignedAndUnsigned) {
    // The width is the byte count. With isSigned, the top bit of that width extends the sign, so
    // 0x80 gives -128 signed and 128 unsigned. Four 0xFF bytes give -1 either way, since the
    // result is an int.
    struct Case {
        std::vector<unsigned char> bytes;
        int isSigned;
        int expected;
    } cases[] = {
        {{0x7F}, 1, 127},          {{0x80}, 1, -128},       {{0x80}, 0, 128},        {{0xFF}, 1, -1},
        {{0xFF, 0xFF}, 1, -1},     {{0x00, 0x80}, 0, 32768}, {{0xFF, 0xFF, 0xFF}, 0, 0xFFFFFF},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0, -1}, {{0x03, 0x00, 0x01, 0x00}, 1, 65539},
    };
    for (const auto& c : cases) {
        int pos = 0;
        int n = static_cast<int>(c.bytes.size());
        EXPECT_EQ(getInt(reinterpret_cast<const char*>(c.bytes.data()), &pos, n, n, c.isSigned), c.expected);
        EXPECT_EQ(pos, n);
    }
}

TEST(StateBytes, ReadersNeverLeaveTheBuffer) {
    // An exact-size heap buffer lets the address sanitizer catch any read past the end.
    auto* data = new char[2]{'a', 'b'};
    int pos = 0;
    EXPECT_EQ(getString(data, &pos, 2), "ab");
    EXPECT_EQ(pos, 3); // one past the size: no terminator was found
    // The position is already past the size, so the read gives an empty string and leaves the
    // position at 3.
    EXPECT_EQ(getString(data, &pos, 2), "");
    EXPECT_EQ(pos, 3);

    pos = 1;
    // Bytes 1 to 5 do not fit in 2, so the read gives 0 but still moves the position to 5.
    EXPECT_EQ(getInt(data, &pos, 2, 4, 0), 0);
    EXPECT_EQ(pos, 5);
    pos = INT_MAX - 2;
    EXPECT_EQ(getInt(data, &pos, 2, 4, 0), 0);
    EXPECT_EQ(getInt(data, &pos, INT_MAX, 4, 0), 0); // position saturates instead of wrapping
    pos = -5;
    // A negative position reads as 0.
    EXPECT_EQ(getInt(data, &pos, 2, 1, 0), 0);
    EXPECT_TRUE(matchString(data, 0, 2, "ab", 32));
    EXPECT_FALSE(matchString(data, 0, 2, "abc", 32));
    // The match compares at most the limit, so "abc" with a limit of 2 matches "ab".
    EXPECT_TRUE(matchString(data, 0, 2, "abc", 2));
    // An offset past the size fails, even for an empty string.
    EXPECT_FALSE(matchString(data, 5, 2, "", 32));
    delete[] data;

    char buf[4];
    pos = INT_MAX - 1;
    // The end position would pass INT_MAX, so the put fails rather than wrapping.
    EXPECT_FALSE(putInt(buf, &pos, INT_MAX, 1, 4));
    pos = 2;
    // "xy" needs 3 bytes from position 2, and only 2 remain.
    EXPECT_FALSE(putString(buf, &pos, 4, "xy", 32));
}

TEST(StateBytes, StringsRoundTripAndCut) {
    char buf[16];
    int pos = 0;
    EXPECT_TRUE(putString(buf, &pos, 16, "", 32));
    EXPECT_EQ(pos, 1);
    // The string is cut to 5 characters plus a NUL, so the position moves from 1 to 7.
    EXPECT_TRUE(putString(buf, &pos, 16, "TrundaState", 5));
    EXPECT_EQ(pos, 7);
    int rd = 0;
    EXPECT_EQ(getString(buf, &rd, pos), "");
    EXPECT_EQ(getString(buf, &rd, pos), "Trund");
    EXPECT_EQ(rd, 7);
    EXPECT_EQ(boundedLength("abc", 2), 2);
    EXPECT_EQ(boundedLength("abc", 10), 3);
}

TEST(StateBytes, Clamps) {
    EXPECT_EQ(clampf(-1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(clampf(2.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(clampf(0.25f, 0.0f, 1.0f), 0.25f);
    EXPECT_EQ(clampi(-3, 0, 5), 0);
    EXPECT_EQ(clampi(9, 0, 5), 5);
    EXPECT_EQ(clampi(4, 0, 5), 4);
}

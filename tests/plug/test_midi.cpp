/*
 * Checks a growable byte buffer, the clamping of MIDI message makers, and a MIDI queue ordered by
 * sample offset. The chunk tests trace sizes through grow, shrink and append. The message tests
 * feed values out of range, infinite or NaN and expect clamped data bytes. The queue tests add
 * notes whose key is their arrival index, so the removal order shows how offsets and ties were
 * sorted.
 */
#include "IByteChunk.h"
#include "IMidiMsg.h"
#include "IMidiQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using iplug::IByteChunk;
using iplug::IMidiMsg;
using iplug::IMidiQueue;

TEST(ByteChunk, GrowsShrinksAndAppends) {
    IByteChunk chunk;
    EXPECT_EQ(chunk.Size(), 0);
    EXPECT_EQ(chunk.Resize(16), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(chunk.GetData()[i], 0);
    chunk.GetData()[3] = 7;
    EXPECT_EQ(chunk.Resize(4), 4);
    EXPECT_EQ(chunk.GetData()[3], 7);
    const char tail[] = {'a', 'b'};
    // PutBytes appends after the 4 kept bytes and returns the size after, 4 + 2 = 6.
    EXPECT_EQ(chunk.PutBytes(tail, 2), 6);
    EXPECT_EQ(chunk.GetData()[5], 'b');
    // A negative size empties the chunk, and a null source then leaves its size at 0.
    EXPECT_EQ(chunk.Resize(-3), 0);
    EXPECT_EQ(chunk.PutBytes(nullptr, 5), 0);
}

TEST(MidiMsg, MakersKeepBytesInRange) {
    IMidiMsg m;
    m.MakeNoteOnMsg(60, 100, 12, 3);
    EXPECT_EQ(m.StatusMsg(), IMidiMsg::kNoteOn);
    EXPECT_EQ(m.Channel(), 3);
    EXPECT_EQ(m.mData1, 60);
    EXPECT_EQ(m.mData2, 100);
    EXPECT_EQ(m.mOffset, 12);
    // Clamped values: 300 becomes 127 and -5 becomes 0, while channel 17 keeps only its low four
    // bits, giving 1.
    m.MakeNoteOnMsg(300, -5, 0, 17);
    EXPECT_EQ(m.mData1, 127);
    EXPECT_EQ(m.mData2, 0);
    EXPECT_EQ(m.Channel(), 1); // channel bits only

    struct Case {
        double value;
        int d1, d2;
    };
    // The 14-bit value is split into the low seven bits in mData1 and the high seven in mData2:
    // 0.0 gives 8192, so (0, 64); 2.0 clamps to 127, 127; NaN goes to the centre.
    const Case bends[] = {
        {0.0, 0, 64}, {-1.0, 0, 0}, {1.0, 127, 127}, {2.0, 127, 127}, {std::nan(""), 0, 64}};
    for (const Case& c : bends) {
        m.MakePitchWheelMsg(c.value);
        EXPECT_EQ(m.StatusMsg(), IMidiMsg::kPitchWheel);
        EXPECT_EQ(m.mData1, c.d1) << c.value;
        EXPECT_EQ(m.mData2, c.d2) << c.value;
    }
    const Case ccs[] = {{0.0, 1, 0}, {1.0, 1, 127}, {0.5, 1, 64}, {-1.0, 1, 0}, {std::nan(""), 1, 0}};
    for (const Case& c : ccs) {
        m.MakeControlChangeMsg(1, c.value);
        EXPECT_EQ(m.StatusMsg(), IMidiMsg::kControlChange);
        EXPECT_EQ(m.mData2, c.d2) << c.value;
    }
    EXPECT_EQ(IMidiMsg::To14Bit(0.5), 8192);
    EXPECT_EQ(IMidiMsg::To14Bit(std::numeric_limits<double>::infinity()), 16383);
}

namespace {
IMidiMsg note(int offset, int key) {
    IMidiMsg m;
    m.MakeNoteOnMsg(key, 100, offset);
    return m;
}
} // namespace

TEST(MidiQueue, KeepsOffsetOrderAndArrivalOrderForTies) {
    IMidiQueue q(8);
    // Sorting by offset gives 0, 0, 3, 5, 5, with ties kept in arrival order, so the keys come out
    // 1, 4, 3, 0, 2.
    const int offsets[] = {5, 0, 5, 3, 0};
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(q.Add(note(offsets[i], i)));
    const int expectedKeys[] = {1, 4, 3, 0, 2};
    for (int key : expectedKeys) {
        ASSERT_FALSE(q.Empty());
        EXPECT_EQ(q.Peek().mData1, key);
        q.Remove();
    }
    EXPECT_TRUE(q.Empty());
}

TEST(MidiQueue, FlushAgesRemainingMessages) {
    IMidiQueue q(4);
    q.Add(note(100, 1));
    q.Add(note(700, 2));
    // Flush subtracts 512 from each waiting offset: 100 becomes -412 and 700 becomes 188.
    q.Flush(512);
    EXPECT_EQ(q.Peek().mOffset, -412);
    q.Remove();
    EXPECT_EQ(q.Peek().mOffset, 188);
}

TEST(MidiQueue, DropsWhenFullWithoutGrowingAndReusesRoom) {
    IMidiQueue q(3);
    EXPECT_TRUE(q.Add(note(0, 1)));
    EXPECT_TRUE(q.Add(note(1, 2)));
    EXPECT_TRUE(q.Add(note(2, 3)));
    EXPECT_FALSE(q.Add(note(3, 4)));
    EXPECT_EQ(q.GetSize(), 3);
    EXPECT_EQ(q.ToDo(), 3);
    // Room freed at the front is used again for new messages (compaction, no allocation).
    q.Remove();
    q.Remove();
    // Offset 1 sorts ahead of key 3's offset 2, giving keys 5, 3, 6.
    EXPECT_TRUE(q.Add(note(1, 5)));
    EXPECT_TRUE(q.Add(note(9, 6)));
    EXPECT_FALSE(q.Add(note(9, 7)));
    const int expectedKeys[] = {5, 3, 6};
    for (int key : expectedKeys) {
        EXPECT_EQ(q.Peek().mData1, key);
        q.Remove();
    }
    // Resize grows the room and keeps waiting messages.
    q.Add(note(4, 8));
    q.Resize(10);
    EXPECT_EQ(q.GetSize(), 10);
    EXPECT_EQ(q.Peek().mData1, 8);
}

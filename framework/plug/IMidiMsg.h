#pragma once
// One MIDI message with its sample offset inside the current block.
#include <cstdint>

namespace iplug {

struct IMidiMsg {
    enum EStatusMsg : int {
        kNone = 0,
        kNoteOff = 8,
        kNoteOn = 9,
        kPolyAftertouch = 10,
        kControlChange = 11,
        kProgramChange = 12,
        kChannelAftertouch = 13,
        kPitchWheel = 14,
    };

    int32_t mOffset = 0;
    uint8_t mStatus = 0;
    uint8_t mData1 = 0;
    uint8_t mData2 = 0;

    IMidiMsg() = default;
    IMidiMsg(int offset, uint8_t status, uint8_t d1, uint8_t d2)
        : mOffset(offset), mStatus(status), mData1(d1), mData2(d2) {}

    EStatusMsg StatusMsg() const { return static_cast<EStatusMsg>(mStatus >> 4); }
    int Channel() const { return mStatus & 0x0F; }

    // Every maker keeps the data bytes in 0..127 and the channel in 0..15, whatever it is given.
    void MakeNoteOnMsg(int noteNumber, int velocity, int offset, int channel = 0);
    void MakeNoteOffMsg(int noteNumber, int offset, int channel = 0);
    void MakePolyATMsg(int noteNumber, int pressure, int offset, int channel = 0);
    // value 0..1
    void MakeControlChangeMsg(int idx, double value, int channel = 0, int offset = 0);
    // value 0..1
    void MakeChannelATMsg(double value, int offset, int channel = 0);
    // value -1..1; 0 is the centre (8192)
    void MakePitchWheelMsg(double value, int channel = 0, int offset = 0);

    // Rounds a 0..1 value to 0..127; out-of-range and non-finite values are held at the ends.
    static int To7Bit(double value);
    // Rounds a 0..1 value to 0..16383.
    static int To14Bit(double value);
};

} // namespace iplug

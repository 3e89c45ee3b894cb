/*
 * Builds channel messages in place. Each maker puts the status kind in the high nibble and the
 * channel in the low nibble, clamps the data bytes to 0..127 and overwrites the whole message,
 * offset included. Continuous 0..1 values go through To7Bit, and the pitch wheel uses a 14-bit
 * value split across both data bytes.
 */
#include "IMidiMsg.h"

#include <cmath>

namespace iplug {

namespace {
uint8_t dataByte(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 127 ? 127 : v));
}
uint8_t statusByte(int status, int channel) {
    // The channel is masked rather than clamped, so channel 17 becomes 1.
    return static_cast<uint8_t>((status << 4) | (channel & 0x0F));
}
} // namespace

int IMidiMsg::To7Bit(double value) {
    // The negated test also sends NaN to 0. For example, 0.5 gives lround(63.5) = 64.
    if (!(value > 0.0)) return 0;
    if (value >= 1.0) return 127;
    return static_cast<int>(std::lround(value * 127.0));
}

int IMidiMsg::To14Bit(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 1.0) return 16383;
    return static_cast<int>(std::lround(value * 16383.0));
}

void IMidiMsg::MakeNoteOnMsg(int noteNumber, int velocity, int offset, int channel) {
    *this = IMidiMsg(offset, statusByte(kNoteOn, channel), dataByte(noteNumber), dataByte(velocity));
}

void IMidiMsg::MakeNoteOffMsg(int noteNumber, int offset, int channel) {
    *this = IMidiMsg(offset, statusByte(kNoteOff, channel), dataByte(noteNumber), 0);
}

void IMidiMsg::MakePolyATMsg(int noteNumber, int pressure, int offset, int channel) {
    *this = IMidiMsg(offset, statusByte(kPolyAftertouch, channel), dataByte(noteNumber), dataByte(pressure));
}

void IMidiMsg::MakeControlChangeMsg(int idx, double value, int channel, int offset) {
    *this = IMidiMsg(offset, statusByte(kControlChange, channel), dataByte(idx), dataByte(To7Bit(value)));
}

void IMidiMsg::MakeChannelATMsg(double value, int offset, int channel) {
    *this = IMidiMsg(offset, statusByte(kChannelAftertouch, channel), dataByte(To7Bit(value)), 0);
}

void IMidiMsg::MakePitchWheelMsg(double value, int channel, int offset) {
    int bits = 8192;
    if (std::isfinite(value)) {
        // Example: 0.5 gives 4096 + 8192 = 12288, sent as low seven bits 0 and high seven bits 96.
        // An input of 1.0 gives 16384, which is held at 16383. A non-finite value stays at the
        // centre.
        long scaled = std::lround(value * 8192.0) + 8192;
        bits = static_cast<int>(scaled < 0 ? 0 : (scaled > 16383 ? 16383 : scaled));
    }
    *this = IMidiMsg(offset, statusByte(kPitchWheel, channel), static_cast<uint8_t>(bits & 0x7F),
                     static_cast<uint8_t>(bits >> 7));
}

} // namespace iplug

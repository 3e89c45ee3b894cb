/*
 * Writes and reads WAV files of 32-bit float samples (format tag 3), with channels interleaved
 * frame by frame and header fields little-endian through put and get. Reading walks the RIFF
 * chunks, takes the channel count and rate from "fmt ", and returns at the first "data" chunk
 * after it.
 */
#include "WavFile.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

void put(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back((char)((v >> (8 * i)) & 0xff));
}

uint32_t get(const std::string& in, size_t pos, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= (uint32_t)(uint8_t)in[pos + i] << (8 * i);
    return v;
}

constexpr int kFloatFormat = 3;

} // namespace

bool writeWavFile(const std::string& path, const Audio& audio) {
    const uint32_t nch = (uint32_t)audio.channels.size();
    const uint32_t dataBytes = (uint32_t)(audio.frames() * nch * 4);
    std::string out;
    out += "RIFF";
    // The RIFF size counts everything after itself. That is 36 header bytes ("WAVE", the fmt
    // chunk's 8-byte header and 16-byte body, the data chunk's 8-byte header) plus the samples.
    put(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    put(out, 16, 4);
    put(out, kFloatFormat, 2);
    put(out, nch, 2);
    put(out, (uint32_t)audio.sampleRate, 4);
    // Byte rate and block align: two channels at 48000 give 384000 and 8.
    put(out, (uint32_t)audio.sampleRate * nch * 4, 4);
    put(out, nch * 4, 2);
    put(out, 32, 2);
    out += "data";
    put(out, dataBytes, 4);
    for (size_t i = 0; i < audio.frames(); ++i)
        for (const auto& ch : audio.channels) {
            uint32_t bits;
            // Each float's bits are copied into an integer so put writes them low byte first.
            std::memcpy(&bits, &ch[i], 4);
            put(out, bits, 4);
        }
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), (std::streamsize)out.size());
    return file.good();
}

bool readWavFile(const std::string& path, Audio& audio) {
    std::ifstream file(path, std::ios::binary);
    std::string in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (in.size() < 12 || in.compare(0, 4, "RIFF") != 0 || in.compare(8, 4, "WAVE") != 0) return false;
    int nch = 0;
    for (size_t pos = 12; pos + 8 <= in.size();) {
        const uint32_t size = get(in, pos + 4, 4);
        const size_t body = pos + 8;
        // A chunk claiming more bytes than remain fails the read. A data chunk before fmt is
        // passed over because nch is still 0.
        if (size > in.size() - body) return false;
        if (in.compare(pos, 4, "fmt ") == 0 && size >= 16) {
            if (get(in, body, 2) != kFloatFormat || get(in, body + 14, 2) != 32) return false;
            nch = (int)get(in, body + 2, 2);
            audio.sampleRate = (int)get(in, body + 4, 4);
        } else if (in.compare(pos, 4, "data") == 0 && nch > 0) {
            // Any trailing partial frame is dropped.
            const size_t frames = size / (4 * (size_t)nch);
            audio.channels.assign((size_t)nch, std::vector<float>(frames));
            for (size_t i = 0; i < frames; ++i)
                for (int c = 0; c < nch; ++c)
                    std::memcpy(&audio.channels[(size_t)c][i], in.data() + body + (i * nch + c) * 4, 4);
            return true;
        }
        // A chunk of odd size is followed by one pad byte.
        pos = body + size + (size & 1);
    }
    return false;
}

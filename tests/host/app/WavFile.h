#pragma once
// 32-bit float WAV files: written by the test host, read back by the tests.
#include <string>
#include <vector>

struct Audio {
    int sampleRate = 0;
    std::vector<std::vector<float>> channels; // equal lengths

    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

bool writeWavFile(const std::string& path, const Audio& audio);
bool readWavFile(const std::string& path, Audio& audio);

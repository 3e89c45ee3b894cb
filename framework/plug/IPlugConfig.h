#pragma once
// The record through which a plug-in tells the framework its layout, MIDI use, editor size and
// identity.

namespace iplug {

enum EParamSource {
    kReset = 0, // the framework resetting values: plug-ins ignore it
    kHost = 1,  // host automation, on the audio thread
    kPresetRecall = 2,
    kUI = 3, // an edit in the editor, on the editor's thread
    kDelegate = 4,
    kRecompile = 5,
    kUnknown = 6,
};

enum ERoute { kInput = 0, kOutput = 1 };

enum EIPlugPluginType { kEffect = 0, kInstrument = 1, kMIDIEffect = 2 };

struct Config {
    int nParams = 0;
    int nPresets = 0;
    const char* channelIOStr = "0-2";
    const char* pluginName = "";
    const char* productName = "";
    const char* mfrName = "";
    int vendorVersion = 0;
    int uniqueID = 0;
    int mfrID = 0;
    int latency = 0;
    bool plugDoesMidiIn = false;
    bool plugDoesMidiOut = false;
    bool plugDoesMPE = false;
    bool plugDoesChunks = false;
    int plugType = kEffect;
    bool plugHasUI = false;
    int plugWidth = 0;
    int plugHeight = 0;
    bool plugHostResize = false;
    int plugMinWidth = 1;
    int plugMaxWidth = 1;
    int plugMinHeight = 1;
    int plugMaxHeight = 1;
    const char* bundleID = "";
    const char* appGroupID = "";
};

// A four-character code read as a big-endian 32-bit number ("7Jq2" -> 0x374A7132).
constexpr int FourCC(const char (&code)[5]) {
    return static_cast<int>((static_cast<unsigned>(static_cast<unsigned char>(code[0])) << 24) |
                            (static_cast<unsigned>(static_cast<unsigned char>(code[1])) << 16) |
                            (static_cast<unsigned>(static_cast<unsigned char>(code[2])) << 8) |
                            static_cast<unsigned>(static_cast<unsigned char>(code[3])));
}

} // namespace iplug

// The module's identity and the configuration every instance is built with.
#include "IPlugModule.h"
#include "PluginFM.h"

#ifndef QUILLO_VENDOR_URL
#define QUILLO_VENDOR_URL "https://vantrel31.example/quillo"
#endif
#ifndef QUILLO_VENDOR_EMAIL
#define QUILLO_VENDOR_EMAIL "support@vantrel31.example"
#endif

namespace {

// The host knows the instrument by these two codes: in the configuration and in the class ID.
constexpr int kUniqueId = iplug::FourCC("Kwp7");
constexpr int kMfrId = iplug::FourCC("7Jq2");

iplug::Config quilloConfig() {
    iplug::Config c;
    c.nParams = 0;
    c.nPresets = 0;
    c.channelIOStr = "0-2";
    c.pluginName = "Quillo";
    c.productName = "Quillo";
    c.mfrName = "Vantrel31";
    c.vendorVersion = 0x10003;
    c.uniqueID = kUniqueId;
    c.mfrID = kMfrId;
    c.latency = 0;
    c.plugDoesMidiIn = true;
    c.plugDoesMidiOut = false;
    c.plugDoesMPE = false;
    c.plugDoesChunks = false;
    c.plugType = iplug::kInstrument;
    c.plugHasUI = true;
    c.plugWidth = 908;
    c.plugHeight = 480;
    c.plugHostResize = false;
    c.plugMinWidth = 1;
    c.plugMinHeight = 1;
    c.plugMaxWidth = 2000;
    c.plugMaxHeight = 2000;
    c.bundleID = "";
    c.appGroupID = "";
    return c;
}

iplug::IPlugVST3* createPluginFM(void* /*context*/) {
    return new PluginFM(quilloConfig());
}

} // namespace

const iplug::ModuleInfo& iplug::GetModuleInfo() {
    static const ModuleInfo info = {
        "Vantrel31",
        QUILLO_VENDOR_URL,
        QUILLO_VENDOR_EMAIL,
        16, // strings are Unicode
        {0xF2AEE70D, 0x00DE4F4E, static_cast<uint32_t>(kMfrId), static_cast<uint32_t>(kUniqueId)},
        0x7FFFFFFF,
        "Audio Module Class",
        "Quillo",
        2, // simple mode: processor and controller are one object
        "Instrument|Synth",
        "",
        "1.0.3",
        "VST 3.7.12",
        createPluginFM,
    };
    return info;
}

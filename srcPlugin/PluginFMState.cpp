// The state chunk shared by the host's state and the preset files, and the current preset.
#include "PluginFM.h"

#include "FileUtils.h"

#include <cstring>

namespace {
constexpr char kTag[] = "TrundaState";
constexpr int kTagLength = sizeof kTag - 1;
// The tag's terminating zero, then the version word.
constexpr int kVersionPos = kTagLength + 1;
constexpr int kHeaderBytes = kVersionPos + 4;
// A preset file must reach past the engine block's version byte to its first value: one that ends
// sooner would set every parameter newer than version 0 to its default.
constexpr int kFirstValueEnd = kHeaderBytes + 1 + 4;
} // namespace

int PluginFM::writePresetData(char* data, int size) const {
    int pos = 0;
    putString(data, &pos, size, kTag, kMaxPresetNameBytes);
    putInt(data, &pos, size, kChunkVersion, 4);
    if (pos > size) return pos + engine.serializeParams(nullptr, 0);
    return pos + engine.serializeParams(data + pos, size - pos);
}

bool PluginFM::isAcceptedChunk(const char* data, int size) {
    // The byte after the tag is not examined.
    if (data == nullptr || size < kTagLength || std::memcmp(data, kTag, kTagLength) != 0) return false;
    int pos = kVersionPos;
    const int version = getInt(data, &pos, size, 4, 1);
    return version >= kOldestChunkVersion && version <= kChunkVersion;
}

int PluginFM::readPresetData(const char* data, int size, SynthEngine* target) {
    if (!isAcceptedChunk(data, size)) return 0;
    int pos = kHeaderBytes;
    SynthEngine& into = target ? *target : engine;
    pos += into.unserializeParams(data + pos, size - pos);
    if (target == nullptr) syncParamsFromEngine();
    return pos;
}

bool PluginFM::SerializeState(iplug::IByteChunk& chunk) const {
    chunk.Resize(65536);
    char* data = reinterpret_cast<char*>(chunk.GetData());
    int pos = writePresetData(data, chunk.Size());
    putString(data, &pos, chunk.Size(), getCurrentPresetName().c_str(), kMaxPresetNameBytes);
    putInt(data, &pos, chunk.Size(), getEditCount(), 4);
    chunk.Resize(pos);
    return true;
}

int PluginFM::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
    if (startPos < 0 || startPos > chunk.Size()) return 0;
    const char* data = reinterpret_cast<const char*>(chunk.GetData()) + startPos;
    const int size = chunk.Size() - startPos;
    // A refused chunk changes nothing at all: not the parameters, the name, the counter or
    // whether the initial preset is still to come.
    if (!isAcceptedChunk(data, size)) return 0;
    stateLoadCount.fetch_add(1);
    int pos = readPresetData(data, size, nullptr);
    const std::string name = getString(data, &pos, size);
    // Outside 0..999 the counter would hide the edited marker: hold it in range.
    const int count = getInt(data, &pos, size, 4, 1);
    setCurrentPresetName(name);
    setEditCount(count);
    notifyPresetChanged(false);
    return pos;
}

bool PluginFM::savePreset(const std::string& path, bool makeCurrent) {
    iplug::IByteChunk chunk;
    SerializeState(chunk);
    if (!writeFile(chunk.GetData(), static_cast<size_t>(chunk.Size()), path, true)) {
        showAlert("couldn't save preset: " + path);
        return false;
    }
    if (makeCurrent) {
        setCurrentPreset(path, true);
        setEditCount(0);
    }
    return true;
}

bool PluginFM::openPreset(const std::string& path, SynthEngine* target, bool makeCurrent) {
    const std::vector<char> bytes = readFile(path, kMaxPresetFileBytes);
    const int size = static_cast<int>(std::min<size_t>(bytes.size(), 0x7FFFFFFF));
    const int pos = size < kFirstValueEnd ? 0 : readPresetData(bytes.data(), size, target);
    if (pos == 0) {
        // Whatever the reason, the user hears nothing change and is told so.
        if (target == nullptr) showAlert("couldn't open preset: " + path);
        return false;
    }
    // A refused file is not made current: the sound did not change.
    if (makeCurrent && target == nullptr) {
        setCurrentPreset(path, false);
        setEditCount(0);
    }
    return true;
}

void PluginFM::setCurrentPreset(const std::string& path, bool reloadList) {
    const std::string slashed = toForwardSlashes(path);
    const std::string marker = "/Presets/";
    const size_t found = slashed.rfind(marker);
    setCurrentPresetName(found == std::string::npos ? slashed : slashed.substr(found + marker.size()));
    notifyPresetChanged(reloadList);
}

void PluginFM::notifyPresetChanged(bool reloadList) {
    // Any thread may get here (state restores come on the host's thread); the editor takes the
    // note on its own thread.
    if (reloadList) presetListReloadPending.store(true);
    presetChangePending.store(true);
}

bool PluginFM::takePresetChange(bool& reloadList) {
    if (!presetChangePending.exchange(false)) return false;
    reloadList = presetListReloadPending.exchange(false);
    return true;
}

std::string PluginFM::getCurrentPresetName() const {
    std::lock_guard<std::mutex> lock(presetNameMutex);
    return currentPresetName;
}

void PluginFM::setCurrentPresetName(const std::string& name) {
    std::lock_guard<std::mutex> lock(presetNameMutex);
    currentPresetName = name;
}

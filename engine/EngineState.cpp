#include "SynthEngine.h"

#include "StateBytes.h"

namespace {
constexpr int kBlockVersion = 1;
} // namespace

int SynthEngine::serializeParams(char* data, int size) const {
    int pos = 0;
    putInt(data, &pos, size, kBlockVersion, 1);
    for (int i = 0; i < numParams(); ++i) param(i)->serialize(data, &pos, size);
    return pos;
}

int SynthEngine::unserializeParams(const char* data, int size) {
    if (data == nullptr) size = 0;
    int pos = 0;
    const int version = getInt(data, &pos, size, 1, 1);
    for (int i = 0; i < numParams(); ++i) param(i)->unserialize(data, &pos, size, version);
    // Blocks from before glide worked in poly mode had glide settings that never sounded there.
    if (version <= 0 && param(ParamIndex::PolyphonicMode)->getValue() > 0.5f)
        param(ParamIndex::Glide)->setValue(0.0f);
    return pos;
}

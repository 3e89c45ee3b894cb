/*
 * Wraps a synth engine as a VST3 instrument. The constructor mirrors the engine's host parameters
 * as host parameters of matching shape and listens to every engine parameter. On a first run it
 * lays out the data folder, using its own serialized state as the initial preset. Host changes
 * reach the engine through OnParamChange, and syncParamsFromEngine pushes engine values back. MIDI
 * is queued in ProcessMidiMsg and dispatched in ProcessBlock at sub-block starts. OnReset sets the
 * sample rate, which loads the initial preset the first time no state has been loaded.
 */
#include "PluginFM.h"

#include "FileUtils.h"
#include "FlushToZero.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

double signedPow(double x, double e) {
    return x < 0.0 ? -std::pow(-x, e) : std::pow(x, e);
}

} // namespace

// Maps x onto [-1, 1], applies the signed power, then maps back onto the range. Example: exponent
// 2, x 0.75 gives 0.5, then 0.25, then 0.625 of the span; x 0.5 always gives the midpoint.
double ShapeSignedPowCurve::NormalizedToValue(double x, const iplug::IParam& param) const {
    const double lo = param.GetMin(), hi = param.GetMax();
    return lo + (0.5 + 0.5 * signedPow(2.0 * x - 1.0, exponent)) * (hi - lo);
}

// Takes v/hi as the signed position, so this inverts NormalizedToValue when min is -max. Example:
// range -10..10, exponent 2, v 2.5 gives 0.25, then 0.5, then 0.75. A zero max maps to the middle.
double ShapeSignedPowCurve::ValueToNormalized(double v, const iplug::IParam& param) const {
    const double hi = param.GetMax();
    return hi != 0.0 ? 0.5 + 0.5 * signedPow(v / hi, 1.0 / exponent) : 0.5;
}

PluginFM::PluginFM(const iplug::Config& config) : iplug::IPlugVST3(config) {
    SetTailSize(-1);
    SetMaxStateSize(kMaxChunkBytes + 4);

    // Host parameters are added in hostParams order, so host index i stands for hostParams[i];
    // OnParamChange relies on that.
    for (int paramIdx : engine.schema.hostParams) {
        const Param* p = engine.param(paramIdx);
        const std::string title = utf8Prefix(p->getFullName(), 99);
        const double curve = static_cast<double>(p->curve);
        iplug::IParam* hostParam = AddParam();
        // The range comes from the parameter's own mapping at 0 and 1, with a step of 0.001; any
        // unlisted shape type falls back to linear.
        auto init = [&](const iplug::IParam::Shape& shape) {
            hostParam->InitDouble(title.c_str(), p->getValue(), p->fromNormalized(0.0f),
                                  p->fromNormalized(1.0f), 0.001, "", 0, p->getGroupLabel(), shape,
                                  iplug::IParam::kUnitCustom, nullptr);
        };
        switch (p->shapeType) {
        case Param::PowCurve:
            init(iplug::IParam::ShapePowCurve(curve));
            break;
        case Param::SignedPowCurve:
            init(ShapeSignedPowCurve(curve));
            break;
        case Param::Exponential:
            init(iplug::IParam::ShapeExp());
            break;
        default:
            init(iplug::IParam::ShapeLinear());
            break;
        }
    }
    // Every engine parameter is listened to, not only host ones, so every edit is counted.
    for (int i = 0; i < engine.numParams(); ++i) engine.param(i)->setListener(this);

    // The initial preset a first run lays out is this fresh instance's sound, in the very bytes
    // "Save as Default" would write for it.
    if (bootstrapSettings(userSettings)) {
        iplug::IByteChunk chunk;
        SerializeState(chunk);
        layOutDataFolder(chunk.GetData(), static_cast<size_t>(chunk.Size()));
    }
}

PluginFM::~PluginFM() {
    // Unregisters so that no parameter calls back into an object being destroyed.
    for (int i = 0; i < engine.numParams(); ++i) engine.param(i)->setListener(nullptr);
}

void PluginFM::onValueChanged(Param* /*changed*/) {
    // Any thread may set a parameter: count without a lock, and stop at the top.
    int32_t count = editCount.load(std::memory_order_relaxed);
    // A weak exchange may fail spuriously; it reloads count and retries. The cap keeps the counter
    // from overflowing.
    while (count < kMaxEditCount &&
           !editCount.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) {
    }
}

void PluginFM::OnParamChange(int paramIdx, iplug::EParamSource source, int /*sampleOffset*/) {
    // Reset notifications and indexes outside the host list are ignored.
    if (source == iplug::kReset || paramIdx < 0 ||
        paramIdx >= static_cast<int>(engine.schema.hostParams.size()))
        return;
    engine.param(engine.schema.hostParams[static_cast<size_t>(paramIdx)])
        ->setValue(static_cast<float>(GetParam(paramIdx)->Value()));
}

void PluginFM::syncParamsFromEngine() {
    for (int paramIdx : engine.schema.hostParams) {
        const Param* p = engine.param(paramIdx);
        if (iplug::IParam* hostParam = GetParam(p->getHostIndex())) hostParam->Set(p->getValue());
    }
    SendParamValuesToController();
    InformHostOfParamValuesChanged();
}

// --- audio ----------------------------------------------------------------------------------------

void PluginFM::GetBusName(iplug::ERoute direction, int busIdx, int /*nBuses*/, std::string& name) const {
    if (direction == iplug::kInput) {
        name.clear();
        return;
    }
    name = busIdx == 0 ? "Main" : "Bus " + std::to_string(busIdx);
}

void PluginFM::ProcessMidiMsg(const iplug::IMidiMsg& msg) {
    const int status = msg.StatusMsg();
    // System messages are dropped; a full queue drops the rest of the block rather than allocate.
    if (status >= iplug::IMidiMsg::kNoteOff && status <= iplug::IMidiMsg::kPitchWheel) midiQueue.Add(msg);
}

namespace {

void dispatch(SynthEngine& engine, const iplug::IMidiMsg& msg) {
    const int channel = msg.Channel();
    const int d1 = msg.mData1, d2 = msg.mData2;
    // Data bytes above 127 are rejected.
    if (d1 > 127 || d2 > 127) return; // not MIDI: keys and values are 7-bit
    switch (msg.StatusMsg()) {
    case iplug::IMidiMsg::kNoteOff:
        engine.noteOnOff(d1, 0.0f, channel);
        break;
    case iplug::IMidiMsg::kNoteOn:
        engine.noteOnOff(d1, static_cast<float>(d2) / 127.0f, channel);
        break;
    case iplug::IMidiMsg::kPolyAftertouch:
        engine.setPolyAftertouch(static_cast<float>(d2), d1, channel);
        break;
    case iplug::IMidiMsg::kControlChange:
        engine.setController(ControllerId::ControlChange + d1, static_cast<float>(d2) / 127.0f, channel);
        break;
    case iplug::IMidiMsg::kChannelAftertouch:
        engine.setController(ControllerId::ChannelPressure, static_cast<float>(d1) / 127.0f, channel);
        break;
    case iplug::IMidiMsg::kPitchWheel:
        // Joins the 14-bit bend and centres it: d1 0, d2 64 gives 0; 127,127 gives 8191/8192; 0,0
        // gives -1.
        engine.setController(ControllerId::PitchBend, static_cast<float>(d2 * 128 + d1 - 8192) / 8192.0f,
                             channel);
        break;
    default: // program change and the rest: no effect
        break;
    }
}

} // namespace

void PluginFM::ProcessBlock(float** /*inputs*/, float** outputs, int nFrames) {
    ScopedFlushToZero denormals;
    if (nFrames != blockSize.load(std::memory_order_relaxed))
        blockSize.store(nFrames, std::memory_order_relaxed);
    const int channels = MaxNChannels(iplug::kOutput);
    outputChannels.store(channels, std::memory_order_relaxed);
    // The negated test also catches a NaN rate.
    if (!(engine.sampleRate() > 0.0f)) {
        // No set-up yet: nothing can be rendered, and notes sent now must not all sound at once later.
        for (int c = 0; c < channels; ++c) std::fill(outputs[c], outputs[c] + nFrames, 0.0f);
        midiQueue.Clear();
        return;
    }
    for (int pos = 0; pos < nFrames; pos += kSubBlockFrames) {
        const int n = std::min(kSubBlockFrames, nFrames - pos);
        // An event is dispatched before the first sub-block whose start is at or past its offset,
        // so timing snaps to kSubBlockFrames steps.
        while (!midiQueue.Empty() && midiQueue.Peek().mOffset <= pos) {
            dispatch(engine, midiQueue.Peek());
            midiQueue.Remove();
        }
        float* sub[2] = {outputs[0] + pos, outputs[1] + pos};
        engine.process(nullptr, sub, channels, n);
    }
    // Events left after the last sub-block are moved on by nFrames into the next block.
    if (!midiQueue.Empty()) midiQueue.Flush(nFrames);
}

void PluginFM::OnReset() {
    // Runs while no block is processed; notes still waiting belong to the stream that stopped.
    midiQueue.Clear();
    onSampleRate(static_cast<float>(GetSampleRate()));
}

void PluginFM::onSampleRate(float rate) {
    // Non-finite or non-positive rates are ignored.
    if (!std::isfinite(rate) || !(rate > 0.0f)) return;
    // At an unchanged rate the engine is only reset.
    if (rate == sampleRate.load()) {
        engine.reset();
        return;
    }
    sampleRate.store(rate);
    engine.setSampleRate(rate);
    // The initial preset is loaded only while no state has been loaded; the counter then keeps
    // this from repeating.
    if (stateLoadCount.load() == 0) {
        openPreset(initPresetPath(), nullptr, false);
        stateLoadCount.fetch_add(1);
    }
}

// --- settings ---------------------------------------------------------------------------------------

std::string PluginFM::getSetting(const std::string& key) const {
    auto found = userSettings.find(key);
    // A missing key reads as empty.
    return found == userSettings.end() ? std::string() : found->second;
}

float PluginFM::editorScale() const {
    const std::string text = getSetting("ui_size_percent");
    long percent = 0;
    // Saturates instead of overflowing on a long run of digits.
    for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9' && percent <= 1000; ++i)
        percent = percent * 10 + (text[i] - '0');
    // Digits are read up to the first other character. "125%" gives 1.25; "5", "abc" and "1200"
    // all fall back to 100, which gives 1.0.
    if (percent < 10 || percent > 1000) percent = 100;
    return static_cast<float>(percent) / 100.0f;
}

void PluginFM::setSetting(const std::string& key, const std::string& value) {
    // A refused key or value leaves both the map and the file unchanged, and the outcome is not
    // passed on.
    storeSetting(userSettings, key, value);
}

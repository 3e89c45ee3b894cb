/*
 * Implements one object that is at once the VST 3 component, audio processor, edit controller,
 * unit info and MIDI mapping. Parameters live twice: mParams holds the processor's values, set by
 * automation in process and by editor edits, while mControllerValues mirrors them normalized for
 * the host's controller calls and is refilled from mParams after initialize and setState. With
 * MIDI mapping on, hidden parameters from kMidiMappingFirstId carry controllers, pressure and
 * pitch bend, which process turns into MIDI. Editor MIDI passes through a single-producer ring
 * that process drains before the host's events.
 */
#include "IPlugVST3.h"
#include "IPlugVST3View.h"

#include "StateBytes.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace iplug {

namespace {

// UTF-8 into a NUL-terminated UTF-16 field of `capacity` units; cut to fit.
void toString128(const char* text, char16* out, int capacity = 128) {
    // Decodes one UTF-8 sequence per output unit: the lead byte fixes the continuation count and
    // its payload bits are masked, so "é" as C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9. A
    // sequence cut short, or one above 16 bits such as any four-byte character, becomes '?', and a
    // non-continuation byte that cut it is read again as the next character. Output stops at
    // capacity - 1 units.
    int n = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*s && n < capacity - 1) {
        unsigned c = *s++;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra > 0) c &= 0x3Fu >> extra;
        for (; extra > 0 && (*s & 0xC0) == 0x80; --extra) c = (c << 6) | (*s++ & 0x3F);
        if (extra > 0 || c > 0xFFFF) c = '?'; // cut sequences and characters beyond 16 bits
        out[n++] = static_cast<char16>(c);
    }
    out[n] = 0;
}

// UTF-16 text to ASCII: numbers are all a parser needs to see.
std::string asciiOf(const char16* text, int capacity = 128) {
    // Non-ASCII units become '?', so a number parser stops there instead of misreading a wide
    // character; at most capacity units are read even without a terminator.
    std::string s;
    for (int i = 0; text && i < capacity && text[i]; ++i)
        s += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return s;
}

// Event fields are plain integers, so channels and keys are checked against the MIDI ranges before
// they are narrowed into a message.
bool validChannel(int channel) {
    return channel >= 0 && channel <= 15;
}
bool validKey(int key) {
    return key >= 0 && key <= 127;
}

} // namespace

IPlugVST3::IPlugVST3(const Config& config) : mConfig(config) {
    int ins = 0, outs = 2;
    // Parses "ins-outs": "1-2" gives one input and two output channels, "0-2" no input bus;
    // negative counts become 0, and text that does not yield two numbers leaves both channel
    // counts unchanged.
    if (config.channelIOStr && std::sscanf(config.channelIOStr, "%d-%d", &ins, &outs) == 2) {
        mInputChannels = std::max(0, ins);
        mOutputChannels = std::max(0, outs);
    }
}

IPlugVST3::~IPlugVST3() {
    std::lock_guard<std::mutex> lock(mHandlerMutex);
    // Drops the host handler reference that setComponentHandler added.
    if (mComponentHandler) mComponentHandler->release();
    mComponentHandler = nullptr;
}

IParam* IPlugVST3::AddParam() {
    mParams.emplace_back();
    // Each parameter gets its controller mirror at the same index, holding 0.0 until
    // SendParamValuesToController runs.
    mControllerValues.emplace_back(0.0);
    // Clearing the flag makes the next Units or UnitOfParam call regroup, so the new parameter's
    // group is included.
    mUnitsBuilt = false;
    return &mParams.back();
}

// --- units ------------------------------------------------------------------------------------------

void IPlugVST3::BuildUnits() {
    // Group units take their position in mUnits as id, after Root: groups "", "Osc", "Filter",
    // "Osc" give Root, Osc 1 and Filter 2, and mParamUnits root, 1, 2, 1.
    mUnits.clear();
    mParamUnits.assign(mParams.size(), kRootUnitId);
    mUnits.push_back({kRootUnitId, kNoParentUnitId, "Root"});
    for (size_t i = 0; i < mParams.size(); ++i) {
        const std::string group = mParams[i].GetGroup();
        if (group.empty()) continue;
        // Only units under Root are matched, so a group named "Root" gets a unit of its own
        // instead of joining the root, whose parent is kNoParentUnitId.
        auto found = std::find_if(mUnits.begin(), mUnits.end(), [&](const Unit& u) {
            return u.parentId == kRootUnitId && u.name == group;
        });
        if (found == mUnits.end()) {
            mUnits.push_back({static_cast<int>(mUnits.size()), kRootUnitId, group});
            found = mUnits.end() - 1;
        }
        mParamUnits[i] = found->id;
    }
    // The mapping parameters go into a "CH1" unit nested under "MIDI CCs", added last so
    // UnitOfParam finds it as mUnits.back().
    if (HasMidiMapping()) {
        const int midiUnit = static_cast<int>(mUnits.size());
        mUnits.push_back({midiUnit, kRootUnitId, "MIDI CCs"});
        char name[16];
        std::snprintf(name, sizeof name, "CH%i", 1);
        mUnits.push_back({midiUnit + 1, midiUnit, name});
    }
    mUnitsBuilt = true;
}

const std::vector<IPlugVST3::Unit>& IPlugVST3::Units() {
    if (!mUnitsBuilt) BuildUnits();
    return mUnits;
}

int IPlugVST3::UnitOfParam(int paramIdx) {
    if (!mUnitsBuilt) BuildUnits();
    if (ValidParamIdx(paramIdx)) return mParamUnits[static_cast<size_t>(paramIdx)];
    // Indices after the plug-in's parameters are mapping parameters, in the same order as
    // getParameterInfo lists them; anything else falls back to Root.
    if (HasMidiMapping() && paramIdx >= NParams() && paramIdx < NParams() + kMidiMappingCount)
        return mUnits.back().id;
    return kRootUnitId;
}

int IPlugVST3::MidiMappingIndex(ParamID id) const {
    // The lower-bound check comes first so the unsigned subtraction cannot wrap:
    // kMidiMappingFirstId + 7 gives 7, and ids at or past first + count give -1.
    if (!HasMidiMapping() || id < static_cast<ParamID>(kMidiMappingFirstId)) return -1;
    const ParamID k = id - static_cast<ParamID>(kMidiMappingFirstId);
    return k < static_cast<ParamID>(kMidiMappingCount) ? static_cast<int>(k) : -1;
}

// --- host notification ---------------------------------------------------------------------------

IComponentHandler* IPlugVST3::AcquireHandler() {
    // The reference is added under the lock, so a concurrent setComponentHandler that swaps and
    // releases the old handler cannot destroy it while the caller uses it; every caller releases
    // it afterwards.
    std::lock_guard<std::mutex> lock(mHandlerMutex);
    if (mComponentHandler) mComponentHandler->addRef();
    return mComponentHandler;
}

void IPlugVST3::SendParamValuesToController() {
    for (size_t i = 0; i < mParams.size(); ++i)
        mControllerValues[i].store(mParams[i].GetNormalized(), std::memory_order_relaxed);
}

void IPlugVST3::InformHostOfParamValuesChanged() {
    if (IComponentHandler* handler = AcquireHandler()) {
        // Asks the host to reread every parameter value through the controller calls.
        handler->restartComponent(kParamValuesChanged);
        handler->release();
    }
}

void IPlugVST3::BeginInformHostOfParamChangeFromUI(int paramIdx) {
    if (!ValidParamIdx(paramIdx)) return;
    if (IComponentHandler* handler = AcquireHandler()) {
        // Opens the host's edit gesture; the performEdit calls of SendParameterValueFromUI for
        // this index belong between it and the endEdit of EndInformHostOfParamChangeFromUI.
        handler->beginEdit(static_cast<ParamID>(paramIdx));
        handler->release();
    }
}

void IPlugVST3::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
    if (!ValidParamIdx(paramIdx) || !std::isfinite(normalizedValue)) return;
    IParam& param = mParams[static_cast<size_t>(paramIdx)];
    // SetNormalized clamps, so the value read back is what the parameter holds: 1.3 becomes 1.0,
    // and both the mirror and the host receive 1.0, not the raw input.
    param.SetNormalized(normalizedValue);
    const double normalized = param.GetNormalized();
    mControllerValues[static_cast<size_t>(paramIdx)].store(normalized, std::memory_order_relaxed);
    // Offset -1 marks a change with no sample position in a block.
    OnParamChange(paramIdx, kUI, -1);
    if (IComponentHandler* handler = AcquireHandler()) {
        handler->performEdit(static_cast<ParamID>(paramIdx), normalized);
        handler->release();
    }
}

void IPlugVST3::EndInformHostOfParamChangeFromUI(int paramIdx) {
    if (!ValidParamIdx(paramIdx)) return;
    if (IComponentHandler* handler = AcquireHandler()) {
        handler->endEdit(static_cast<ParamID>(paramIdx));
        handler->release();
    }
}

bool IPlugVST3::SendMidiMsgFromUI(const IMidiMsg& msg) {
    // Producer side of a single-producer, single-consumer ring with free-running unsigned indices:
    // write - read counts the queued messages even after the counters wrap, so write 5 and read 2
    // hold 3. When the ring is full the message is dropped and false returned; the release store
    // publishes the slot before ProcessEditorMidi can see the new index.
    const unsigned write = mEditorMidiWrite.load(std::memory_order_relaxed);
    const unsigned read = mEditorMidiRead.load(std::memory_order_acquire);
    if (write - read >= kEditorMidiQueueSize) return false;
    mEditorMidi[write % kEditorMidiQueueSize] = msg;
    mEditorMidiWrite.store(write + 1, std::memory_order_release);
    return true;
}

void IPlugVST3::GetBusName(ERoute /*direction*/, int /*busIdx*/, int /*nBuses*/, std::string& name) const {
    name.clear(); // the plug-in names its buses
}

// --- FUnknown ---------------------------------------------------------------------------------------

tresult PLUGIN_API IPlugVST3::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return kInvalidArgument;
    void* found = nullptr;
    // FUnknown and IPluginBase resolve through IComponent, so each identity query yields one
    // pointer; IMidiMapping is offered only while mapping is enabled.
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginBase::iid) ||
        FUnknownPrivate::iidEqual(iid, IComponent::iid))
        found = static_cast<IComponent*>(this);
    else if (FUnknownPrivate::iidEqual(iid, IAudioProcessor::iid))
        found = static_cast<IAudioProcessor*>(this);
    else if (FUnknownPrivate::iidEqual(iid, IEditController::iid))
        found = static_cast<IEditController*>(this);
    else if (FUnknownPrivate::iidEqual(iid, IUnitInfo::iid))
        found = static_cast<IUnitInfo*>(this);
    else if (FUnknownPrivate::iidEqual(iid, IMidiMapping::iid) && HasMidiMapping())
        found = static_cast<IMidiMapping*>(this);
    else if (FUnknownPrivate::iidEqual(iid, IProcessContextRequirements::iid))
        found = static_cast<IProcessContextRequirements*>(this);
    *obj = found;
    if (found == nullptr) return kNoInterface;
    // Every successful query hands the caller a new reference.
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API IPlugVST3::addRef() {
    return ++mRefCount;
}

uint32 PLUGIN_API IPlugVST3::release() {
    const uint32 left = --mRefCount;
    // The object deletes itself when the last reference goes, including the one createInstance
    // handed to the host.
    if (left == 0) delete this;
    return left;
}

// --- IPluginBase ------------------------------------------------------------------------------------

tresult PLUGIN_API IPlugVST3::initialize(FUnknown* /*context*/) {
    // Builds the unit list and fills the controller mirror from the parameters' starting values
    // before the host asks for either.
    if (!mUnitsBuilt) BuildUnits();
    SendParamValuesToController();
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::terminate() {
    // Drops the host handler reference, so no edit or restart request follows termination.
    setComponentHandler(nullptr);
    return kResultOk;
}

// --- IComponent -------------------------------------------------------------------------------------

tresult PLUGIN_API IPlugVST3::getControllerClassId(TUID /*classId*/) {
    // There is no separate controller class: IEditController is reached through queryInterface on
    // this object.
    return kNotImplemented; // the controller is this object
}

tresult PLUGIN_API IPlugVST3::setIoMode(IoMode /*mode*/) {
    return kResultOk;
}

int32 PLUGIN_API IPlugVST3::getBusCount(MediaType type, BusDirection dir) {
    // At most one audio bus each way, present only when its channel count is positive, and one
    // event input bus when the config asks for MIDI in; there is never an event output bus.
    if (type == kAudio) return dir == kOutput ? (mOutputChannels > 0 ? 1 : 0) : (mInputChannels > 0 ? 1 : 0);
    if (type == kEvent) return dir == kInput ? (mConfig.plugDoesMidiIn ? 1 : 0) : 0;
    return 0;
}

tresult PLUGIN_API IPlugVST3::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    // Bounds come from getBusCount, so a bus the object does not have is refused.
    if (index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
    bus = BusInfo{};
    bus.mediaType = type;
    bus.direction = dir;
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    std::string name;
    if (type == kAudio) {
        bus.channelCount = dir == kOutput ? mOutputChannels : mInputChannels;
        // The plug-in may override GetBusName; the base one leaves the name empty.
        GetBusName(dir == kOutput ? kOutput : kInput, index, 1, name);
    } else {
        // The event bus reports one channel.
        bus.channelCount = 1;
        name = "MIDI Input";
    }
    toString128(name.c_str(), bus.name);
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) {
    // One bus each way: whatever comes in (notes or audio) ends on the one output bus.
    const bool known = inInfo.busIndex == 0 && getBusCount(inInfo.mediaType, kInput) > 0 &&
                       inInfo.channel >= -1 && getBusCount(kAudio, kOutput) > 0;
    // Known only for bus 0 of an input type that exists, a channel from -1 up, and an existing
    // audio output; the answer is always the whole output bus 0.
    if (!known) return kResultFalse;
    outInfo.mediaType = kAudio;
    outInfo.busIndex = 0;
    outInfo.channel = -1;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool /*state*/) {
    // The requested state is ignored: any existing bus accepts the call.
    return index >= 0 && index < getBusCount(type, dir) ? kResultTrue : kInvalidArgument;
}

tresult PLUGIN_API IPlugVST3::setActive(TBool /*state*/) {
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getState(IBStream* state) {
    if (state == nullptr) return kInvalidArgument;
    IByteChunk chunk;
    // Plug-in state first, then a 4-byte word of 0; setState leaves that trailing word unread.
    if (!SerializeState(chunk)) return kResultFalse;
    char bypass[4] = {};
    int pos = 0;
    putInt(bypass, &pos, 4, 0, 4); // no bypass parameter: never bypassed
    chunk.PutBytes(bypass, 4);
    int32 written = 0;
    // A short write fails the call rather than leave the host a cut state.
    if (state->write(chunk.GetData(), chunk.Size(), &written) != kResultOk || written != chunk.Size())
        return kResultFalse;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setState(IBStream* state) {
    if (state == nullptr) return kInvalidArgument;
    // Read in small pieces, but never past what a valid state can hold: a longer stream is refused
    // before it is in memory, and nothing has changed.
    IByteChunk chunk;
    // Reserves at most 64 KiB up front even when mMaxStateSize is larger; bigger states grow the
    // buffer as they arrive.
    chunk.Reserve(std::min(mMaxStateSize, 1 << 16));
    char piece[128];
    for (;;) {
        int32 got = 0;
        const tresult read = state->read(piece, sizeof piece, &got);
        // A stream that fails part way would hand over a cut state as if it were whole. kResultFalse
        // is no failure: some hosts answer it at the end.
        if (read != kResultOk && read != kResultFalse) return kResultFalse;
        if (read != kResultOk || got <= 0) break;
        // A stream that reports more bytes than were asked for is held to the 128 the piece buffer
        // has.
        chunk.PutBytes(piece, std::min<int32>(got, sizeof piece));
        // Checked after each piece, so the buffer holds at most mMaxStateSize + 128 bytes before
        // refusal: with a limit of 1000, the eighth piece brings it to 1024 and the call fails.
        if (chunk.Size() > mMaxStateSize) return kResultFalse;
    }
    // The bypass word after the chunk is not read: there is no bypass parameter for it to reach.
    if (UnserializeState(chunk, 0) <= 0) return kResultFalse;
    SendParamValuesToController();
    OnRestoreState();
    return kResultOk;
}

// --- IAudioProcessor ----------------------------------------------------------------------------------

namespace {
// The one layout a bus of this many channels takes: two channels are left and right, never another pair.
SpeakerArrangement arrangementOf(int channels) {
    // Any other count, such as six channels, reports kEmpty.
    return channels == 1 ? SpeakerArr::kMono : channels == 2 ? SpeakerArr::kStereo : SpeakerArr::kEmpty;
}
} // namespace

tresult PLUGIN_API IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                 SpeakerArrangement* outputs, int32 numOuts) {
    // The host must propose exactly the layout getBusArrangement reports: no input when there are
    // no input channels, otherwise one, and always one output; with "1-2" only mono in and stereo
    // out is accepted.
    const int32 wantedIns = mInputChannels > 0 ? 1 : 0;
    if (numIns != wantedIns || numOuts != 1 || outputs == nullptr) return kResultFalse;
    if (wantedIns == 1 && (inputs == nullptr || inputs[0] != arrangementOf(mInputChannels)))
        return kResultFalse;
    return outputs[0] == arrangementOf(mOutputChannels) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API IPlugVST3::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    // Only index 0 exists, and only in a direction that has an audio bus.
    if (index != 0 || getBusCount(kAudio, dir) == 0) return kInvalidArgument;
    arr = arrangementOf(dir == kOutput ? mOutputChannels : mInputChannels);
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API IPlugVST3::getLatencySamples() {
    // A negative configured latency is reported as 0.
    return static_cast<uint32>(std::max(0, mConfig.latency));
}

uint32 PLUGIN_API IPlugVST3::getTailSamples() {
    // A negative tail size stands for an endless tail.
    return mTailSize < 0 ? kInfiniteTail : static_cast<uint32>(mTailSize);
}

uint32 PLUGIN_API IPlugVST3::getProcessContextRequirements() {
    // Nothing here or in the plug-in reads the host's process context: no tempo, transport or time.
    return 0;
}

tresult PLUGIN_API IPlugVST3::setupProcessing(ProcessSetup& setup) {
    if (setup.symbolicSampleSize != kSample32) return kResultFalse;
    // A rate that is not a positive finite number would stall the engine: keep the old set-up.
    if (!std::isfinite(setup.sampleRate) || !(setup.sampleRate > 0.0)) return kResultFalse;
    // Rate and block size are stored before OnReset, so the plug-in reads the new values there; a
    // negative maximum block becomes 0.
    mSampleRate.store(setup.sampleRate, std::memory_order_relaxed);
    mMaxBlockSize.store(std::max<int32>(0, setup.maxSamplesPerBlock), std::memory_order_relaxed);
    OnReset();
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setProcessing(TBool state) {
    // Stopping resets the plug-in, but only once a positive rate is known, so OnReset never runs
    // without one.
    if (!state && GetSampleRate() > 0.0) OnReset();
    return kResultOk;
}

void IPlugVST3::ProcessParameterChanges(IParameterChanges* changes) {
    if (changes == nullptr) return;
    const int32 nQueues = changes->getParameterCount();
    for (int32 q = 0; q < nQueues; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (queue == nullptr) continue;
        const int32 nPoints = queue->getPointCount();
        if (nPoints <= 0) continue;
        const ParamID id = queue->getParameterId();
        // Plug-in parameter ids are their indices, so ids below NParams address mParams directly.
        if (id < static_cast<ParamID>(NParams())) {
            // The last point of the block is the value; NaN or infinite automation is ignored.
            int32 offset = 0;
            ParamValue value = 0.0;
            // Only the last point is applied, at its offset: points at 0, 64 and 200 set the value
            // once, from the point at 200. The controller mirror is left as it is.
            if (queue->getPoint(nPoints - 1, offset, value) != kResultOk || !std::isfinite(value)) continue;
            const int idx = static_cast<int>(id);
            mParams[static_cast<size_t>(idx)].SetNormalized(value);
            OnParamChange(idx, kHost, offset);
            continue;
        }
        // Other ids are mapping parameters or unknown; unknown ones are skipped.
        const int k = MidiMappingIndex(id);
        if (k < 0) continue;
        // Unlike plug-in parameters, every point of a mapping queue becomes its own MIDI message
        // on channel 0, in queue order.
        for (int32 p = 0; p < nPoints; ++p) {
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(p, offset, value) != kResultOk || !std::isfinite(value)) continue;
            IMidiMsg msg;
            if (k < 128)
                msg.MakeControlChangeMsg(k, value, 0, offset);
            else if (k == kAfterTouch)
                msg.MakeChannelATMsg(value, offset, 0);
            else {
                // The 14-bit value is split into two 7-bit data bytes, low first: 8192 gives 0x00
                // and 0x40.
                const int bits = IMidiMsg::To14Bit(value);
                msg = IMidiMsg(offset, 0xE0, static_cast<uint8_t>(bits & 0x7F),
                               static_cast<uint8_t>(bits >> 7));
            }
            ProcessMidiMsg(msg);
        }
    }
}

void IPlugVST3::ProcessEvents(IEventList* events) {
    if (events == nullptr) return;
    const int32 n = events->getEventCount();
    for (int32 i = 0; i < n; ++i) {
        Event e{};
        // Only bus 0 exists, so a failed read or any other bus skips the event.
        if (events->getEvent(i, e) != kResultOk || e.busIndex != 0) continue;
        // Negative offsets become 0, placing the message at the start of the block.
        const int offset = std::max<int32>(0, e.sampleOffset);
        IMidiMsg msg;
        switch (e.type) {
        case Event::kNoteOnEvent: {
            if (!validChannel(e.noteOn.channel) || !validKey(e.noteOn.pitch)) continue;
            int velocity = IMidiMsg::To7Bit(e.noteOn.velocity);
            // A soft but real note-on must not turn into a note-off by rounding.
            if (velocity == 0 && e.noteOn.velocity > 0.0f) velocity = 1;
            msg.MakeNoteOnMsg(e.noteOn.pitch, velocity, offset, e.noteOn.channel);
            break;
        }
        case Event::kNoteOffEvent:
            if (!validChannel(e.noteOff.channel) || !validKey(e.noteOff.pitch)) continue;
            msg.MakeNoteOffMsg(e.noteOff.pitch, offset, e.noteOff.channel);
            break;
        case Event::kPolyPressureEvent:
            if (!validChannel(e.polyPressure.channel) || !validKey(e.polyPressure.pitch)) continue;
            msg.MakePolyATMsg(e.polyPressure.pitch, IMidiMsg::To7Bit(e.polyPressure.pressure), offset,
                              e.polyPressure.channel);
            break;
        case Event::kLegacyMIDICCOutEvent: {
            const LegacyMIDICCOutEvent& cc = e.midiCCOut;
            // Negative values are refused; the rest are cut to 7 bits below.
            if (!validChannel(cc.channel) || cc.value < 0 || cc.value2 < 0) continue;
            const auto channel = static_cast<uint8_t>(cc.channel);
            // Numbers 0..127 are controller changes; kAfterTouch becomes channel pressure and
            // kPitchBend pitch bend, with value2 as its high byte; any other number is skipped.
            if (cc.controlNumber <= 127)
                msg = IMidiMsg(offset, static_cast<uint8_t>(0xB0 | channel), cc.controlNumber,
                               static_cast<uint8_t>(cc.value & 0x7F));
            else if (cc.controlNumber == kAfterTouch)
                msg = IMidiMsg(offset, static_cast<uint8_t>(0xD0 | channel),
                               static_cast<uint8_t>(cc.value & 0x7F), 0);
            else if (cc.controlNumber == kPitchBend)
                msg = IMidiMsg(offset, static_cast<uint8_t>(0xE0 | channel),
                               static_cast<uint8_t>(cc.value & 0x7F), static_cast<uint8_t>(cc.value2 & 0x7F));
            else
                continue;
            break;
        }
        default:
            // Other event types are not passed on.
            continue;
        }
        ProcessMidiMsg(msg);
    }
}

void IPlugVST3::ProcessEditorMidi() {
    // Consumer side of the editor ring: the acquire load pairs with the release in
    // SendMidiMsgFromUI, so every slot before write is complete, and storing read afterwards frees
    // those slots for the producer.
    const unsigned write = mEditorMidiWrite.load(std::memory_order_acquire);
    unsigned read = mEditorMidiRead.load(std::memory_order_relaxed);
    for (; read != write; ++read) ProcessMidiMsg(mEditorMidi[read % kEditorMidiQueueSize]);
    mEditorMidiRead.store(read, std::memory_order_release);
}

tresult PLUGIN_API IPlugVST3::process(ProcessData& data) {
    if (data.symbolicSampleSize != kSample32) return kResultFalse;
    // Host parameter changes come first, then editor MIDI, then the host's events, so editor
    // messages reach ProcessMidiMsg ahead of the block's event list.
    ProcessParameterChanges(data.inputParameterChanges);
    ProcessEditorMidi();
    ProcessEvents(data.inputEvents);

    const int32 nFrames = std::max<int32>(0, data.numSamples);
    // Two null channel pointers serve where the host sent no buffers: ProcessBlock gets them with
    // 0 frames, or as its inputs when there is no input bus.
    float* silent[2] = {nullptr, nullptr};
    if (nFrames == 0) {
        // Hosts flush parameters with empty blocks that may carry no buffers at all.
        ProcessBlock(silent, silent, 0);
        return kResultOk;
    }
    const bool haveOutputs = data.numOutputs >= 1 && data.outputs != nullptr &&
                             data.outputs[0].numChannels >= mOutputChannels &&
                             data.outputs[0].channelBuffers32 != nullptr;
    // An output bus with fewer channels than configured, or with no buffer array, skips the block
    // without calling ProcessBlock and still reports success.
    if (!haveOutputs) return kResultOk;
    float** outputs = data.outputs[0].channelBuffers32;
    // Each configured output channel must have a buffer; one null pointer skips the whole block.
    for (int c = 0; c < mOutputChannels; ++c)
        if (outputs[c] == nullptr) return kResultOk;
    float** inputs = silent;
    if (data.numInputs >= 1 && data.inputs != nullptr && data.inputs[0].channelBuffers32 != nullptr)
        inputs = data.inputs[0].channelBuffers32;
    ProcessBlock(inputs, outputs, nFrames);
    // Clearing the flags tells the host no output channel is silent.
    data.outputs[0].silenceFlags = 0;
    return kResultOk;
}

// --- IEditController ----------------------------------------------------------------------------------

tresult PLUGIN_API IPlugVST3::setComponentState(IBStream* /*state*/) {
    // Component and controller are one object: setState has already brought both up to date.
    return kResultOk;
}

int32 PLUGIN_API IPlugVST3::getParameterCount() {
    // Mapping parameters follow the plug-in's own, so the count grows by kMidiMappingCount only
    // when mapping is on.
    return NParams() + (HasMidiMapping() ? kMidiMappingCount : 0);
}

tresult PLUGIN_API IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    if (paramIndex < 0 || paramIndex >= getParameterCount()) return kInvalidArgument;
    info = ParameterInfo{};
    info.unitId = UnitOfParam(paramIndex);
    if (paramIndex < NParams()) {
        const IParam& param = mParams[static_cast<size_t>(paramIndex)];
        info.id = static_cast<ParamID>(paramIndex);
        toString128(param.GetName(), info.title);
        toString128(param.GetName(), info.shortTitle);
        toString128(param.GetLabel(), info.units);
        // A step count of 0 marks the parameter continuous for the host.
        info.stepCount = 0;
        info.defaultNormalizedValue = param.GetDefault(true);
        info.flags = param.GetCanAutomate() ? ParameterInfo::kCanAutomate : ParameterInfo::kNoFlags;
        return kResultOk;
    }
    const int k = paramIndex - NParams();
    // Mapping parameter k gets id kMidiMappingFirstId + k and a title such as "CC 7" for k = 7.
    info.id = static_cast<ParamID>(kMidiMappingFirstId + k);
    char title[32];
    if (k < 128)
        std::snprintf(title, sizeof title, "CC %d", k);
    else
        std::snprintf(title, sizeof title, "%s", k == kAfterTouch ? "Channel Pressure" : "Pitch Bend");
    toString128(title, info.title);
    toString128(title, info.shortTitle);
    // Pitch bend has 16383 steps and rests at the centre 0.5; the others rest at 0.
    info.stepCount = k == kPitchBend ? 16383 : 127;
    info.defaultNormalizedValue = k == kPitchBend ? 0.5 : 0.0;
    // Driven by the host's MIDI only: kept out of automation lists.
    info.flags = ParameterInfo::kIsHidden;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                    String128 string) {
    if (string == nullptr || !std::isfinite(valueNormalized)) return kInvalidArgument;
    std::string text;
    if (id < static_cast<ParamID>(NParams())) {
        // Formatted from the normalized value through the parameter's shape and display function.
        mParams[id].GetDisplay(valueNormalized, true, text);
    } else if (const int k = MidiMappingIndex(id); k >= 0) {
        // Mapping values show as MIDI integers: 14-bit for pitch bend, 7-bit otherwise.
        text = std::to_string(k == kPitchBend ? IMidiMsg::To14Bit(valueNormalized)
                                              : IMidiMsg::To7Bit(valueNormalized));
    } else {
        return kInvalidArgument;
    }
    toString128(text.c_str(), string);
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    if (string == nullptr) return kInvalidArgument;
    const std::string text = asciiOf(string);
    if (id < static_cast<ParamID>(NParams())) {
        const IParam& param = mParams[id];
        double plain = 0.0;
        // Text with no number gives kResultFalse and leaves valueNormalized unchanged.
        if (!param.StringToValue(text.c_str(), plain)) return kResultFalse;
        valueNormalized = param.ToNormalized(plain);
        return kResultOk;
    }
    const int k = MidiMappingIndex(id);
    if (k < 0) return kInvalidArgument;
    // A throwaway parameter spanning 0..top with step 1 lets the same number reader parse mapping
    // text: "64" for a controller gives 64 / 127, about 0.504.
    IParam scale;
    const double top = k == kPitchBend ? 16383.0 : 127.0;
    scale.InitDouble("", 0.0, 0.0, top, 1.0);
    double plain = 0.0;
    if (!scale.StringToValue(text.c_str(), plain)) return kResultFalse;
    valueNormalized = plain / top;
    return kResultOk;
}

ParamValue PLUGIN_API IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    if (id < static_cast<ParamID>(NParams())) return mParams[id].FromNormalized(valueNormalized);
    // Mapping and unknown ids have no plain scale, so the value passes through unchanged.
    return valueNormalized;
}

ParamValue PLUGIN_API IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    if (id < static_cast<ParamID>(NParams())) return mParams[id].ToNormalized(plainValue);
    return plainValue;
}

ParamValue PLUGIN_API IPlugVST3::getParamNormalized(ParamID id) {
    // Reads the controller mirror, not mParams: it holds the last value the host set, the editor
    // sent or a restore copied.
    if (id < static_cast<ParamID>(NParams())) return mControllerValues[id].load(std::memory_order_relaxed);
    const int k = MidiMappingIndex(id);
    // Unknown ids read as 0.
    return k >= 0 ? mMidiMappingValues[static_cast<size_t>(k)].load(std::memory_order_relaxed) : 0.0;
}

tresult PLUGIN_API IPlugVST3::setParamNormalized(ParamID id, ParamValue value) {
    if (!std::isfinite(value)) return kResultFalse;
    // Non-finite values are refused above; the rest are clamped, so 1.2 stores 1.0.
    value = std::clamp(value, 0.0, 1.0);
    if (id < static_cast<ParamID>(NParams())) {
        // Only the controller side changes here; the processor value arrives through process as
        // automation, while OnParamChangeUI with kHost lets the editor follow.
        mControllerValues[id].store(value, std::memory_order_relaxed);
        OnParamChangeUI(static_cast<int>(id), kHost);
        return kResultOk;
    }
    const int k = MidiMappingIndex(id);
    if (k < 0) return kInvalidArgument;
    // Mapping values are kept only so getParamNormalized can return them.
    mMidiMappingValues[static_cast<size_t>(k)].store(value, std::memory_order_relaxed);
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setComponentHandler(IComponentHandler* handler) {
    IComponentHandler* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(mHandlerMutex);
        // Setting the same handler again changes no reference count.
        if (handler == mComponentHandler) return kResultOk;
        // The new handler gains its reference before the swap, and the old one is released outside
        // the lock, so its release never runs while mHandlerMutex is held.
        if (handler) handler->addRef();
        old = mComponentHandler;
        mComponentHandler = handler;
    }
    if (old) old->release();
    return kResultOk;
}

IPlugView* PLUGIN_API IPlugVST3::createView(FIDString name) {
    // Only the editor view type is offered, and only when the config declares a UI.
    if (!mConfig.plugHasUI || name == nullptr || std::strcmp(name, ViewType::kEditor) != 0) return nullptr;
    return CreateEditorView();
}

IPlugView* IPlugVST3::CreateEditorView() {
    IGraphics* graphics = CreateGraphics();
    // With no graphics there is no view, and the host receives null.
    return graphics ? new IPlugVST3View(*this, graphics) : nullptr;
}

// --- IUnitInfo ------------------------------------------------------------------------------------------

int32 PLUGIN_API IPlugVST3::getUnitCount() {
    // Units are built on first use when initialize has not run yet or a parameter was added since.
    return static_cast<int32>(Units().size());
}

tresult PLUGIN_API IPlugVST3::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    const auto& units = Units();
    if (unitIndex < 0 || unitIndex >= static_cast<int32>(units.size())) return kInvalidArgument;
    const Unit& unit = units[static_cast<size_t>(unitIndex)];
    info = UnitInfo{};
    info.id = unit.id;
    info.parentUnitId = unit.parentId;
    toString128(unit.name.c_str(), info.name);
    info.programListId = kNoProgramListId;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::selectUnit(UnitID unitId) {
    const auto& units = Units();
    // Only an id that appears in the unit list is accepted and stored.
    if (std::none_of(units.begin(), units.end(), [&](const Unit& u) { return u.id == unitId; }))
        return kResultFalse;
    mSelectedUnit.store(unitId);
    return kResultOk;
}

// --- IMidiMapping -----------------------------------------------------------------------------------------

tresult PLUGIN_API IPlugVST3::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                          CtrlNumber midiControllerNumber, ParamID& id) {
    // Only channel 0 of bus 0 is mapped, matching the channel 0 on which process sends mapping
    // messages.
    if (!HasMidiMapping() || busIndex != 0 || channel != 0) return kResultFalse;
    if (midiControllerNumber < 0 || midiControllerNumber >= kMidiMappingCount) return kResultFalse;
    // Controller numbers map straight to mapping index k, so kPitchBend maps to
    // kMidiMappingFirstId + kPitchBend.
    id = static_cast<ParamID>(kMidiMappingFirstId + midiControllerNumber);
    return kResultTrue;
}

} // namespace iplug

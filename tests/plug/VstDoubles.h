/*
 * Each class keeps its data in public vectors and counters that a test fills or reads directly,
 * and none counts references. MemoryStream holds bytes with one position shared by read, write and
 * seek, and can be set to fail. EventList and ParamChanges supply a process call's inputs, and
 * CountingHandler records edits and restarts. HostBlock ties two output channels, an EventList and
 * a ParamChanges into one ProcessData.
 */
#pragma once
// Minimal host-side objects for driving a plug-in without a host: a memory stream, an event list,
// parameter changes and a component handler that counts what it is told.
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Objects live on the stack of a test: reference counting is not needed.
#define QUILLO_TEST_NO_REFCOUNT                                                                              \
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {               \
        *obj = nullptr;                                                                                      \
        return Steinberg::kNoInterface;                                                                      \
    }                                                                                                        \
    Steinberg::uint32 PLUGIN_API addRef() override {                                                         \
        return 1;                                                                                            \
    }                                                                                                        \
    Steinberg::uint32 PLUGIN_API release() override {                                                        \
        return 1;                                                                                            \
    }

class MemoryStream : public Steinberg::IBStream {
public:
    MemoryStream() = default;
    // Reading starts at position 0 of the given bytes.
    explicit MemoryStream(std::vector<char> data) : bytes(std::move(data)) {}
    QUILLO_TEST_NO_REFCOUNT
    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override {
        // Once the position has reached failReadsFrom, every read fails until a seek or rewind
        // moves it back.
        if (failReadsFrom >= 0 && pos >= failReadsFrom) return Steinberg::kInternalError;
        // A read that would cross failReadsFrom stops there. For example, with 100 bytes,
        // failReadsFrom 60, position 50 and 20 bytes asked, 10 are read and the next read fails.
        const Steinberg::int64 end =
            failReadsFrom >= 0 ? std::min<Steinberg::int64>(failReadsFrom, Steinberg::int64(bytes.size()))
                               : Steinberg::int64(bytes.size());
        // A position past the end gives 0 bytes with kResultOk.
        const auto n = std::max<Steinberg::int64>(0, std::min<Steinberg::int64>(numBytes, end - pos));
        if (n > 0) std::memcpy(buffer, bytes.data() + pos, size_t(n));
        pos += n;
        // totalRead sums the bytes delivered by all reads; rewind and seek leave it unchanged.
        totalRead += n;
        if (numBytesRead) *numBytesRead = Steinberg::int32(n);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override {
        if (failWrites) return Steinberg::kInternalError;
        // With writeRoom 100 at position 90, a write of 20 stores 10 bytes and reports 10. At or
        // past position 100 it stores nothing.
        if (writeRoom >= 0)
            numBytes = std::min<Steinberg::int32>(
                numBytes, Steinberg::int32(std::max<Steinberg::int64>(0, writeRoom - pos)));
        // Writing past the end grows the buffer, and a gap left by a seek beyond the end is filled
        // with zeros.
        if (size_t(pos) + size_t(numBytes) > bytes.size()) bytes.resize(size_t(pos) + size_t(numBytes));
        if (numBytes > 0) std::memcpy(bytes.data() + pos, buffer, size_t(numBytes));
        pos += numBytes;
        if (numBytesWritten) *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 to, Steinberg::int32 mode,
                                       Steinberg::int64* result) override {
        // Any mode other than set or current counts from the end. The new position is not limited
        // to the buffer.
        pos = mode == kIBSeekSet ? to : mode == kIBSeekCur ? pos + to : Steinberg::int64(bytes.size()) + to;
        if (result) *result = pos;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* p) override {
        if (p) *p = pos;
        return Steinberg::kResultOk;
    }
    // Only the position goes back; bytes and totalRead stay.
    void rewind() { pos = 0; }

    std::vector<char> bytes;
    Steinberg::int64 pos = 0;
    Steinberg::int64 totalRead = 0;
    // Failures a host's stream can have: reads fail once at this position (a cut file or a broken
    // connection), writes fail, or writes stop at this position and report fewer bytes (a full disk).
    Steinberg::int64 failReadsFrom = -1;
    bool failWrites = false;
    Steinberg::int64 writeRoom = -1;
};

class EventList : public Steinberg::Vst::IEventList {
public:
    QUILLO_TEST_NO_REFCOUNT
    Steinberg::int32 PLUGIN_API getEventCount() override { return Steinberg::int32(events.size()); }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, Steinberg::Vst::Event& e) override {
        // An out-of-range index gives kResultFalse and leaves e as it was.
        if (index < 0 || index >= getEventCount()) return Steinberg::kResultFalse;
        e = events[size_t(index)];
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addEvent(Steinberg::Vst::Event& e) override {
        events.push_back(e);
        return Steinberg::kResultOk;
    }
    void noteOn(int offset, int channel, int pitch, float velocity) {
        // Fields not set here, such as the bus index and flags, stay zero.
        Steinberg::Vst::Event e{};
        e.type = Steinberg::Vst::Event::kNoteOnEvent;
        e.sampleOffset = offset;
        e.noteOn.channel = Steinberg::int16(channel);
        e.noteOn.pitch = Steinberg::int16(pitch);
        e.noteOn.velocity = velocity;
        events.push_back(e);
    }
    void noteOff(int offset, int channel, int pitch) {
        Steinberg::Vst::Event e{};
        e.type = Steinberg::Vst::Event::kNoteOffEvent;
        e.sampleOffset = offset;
        e.noteOff.channel = Steinberg::int16(channel);
        e.noteOff.pitch = Steinberg::int16(pitch);
        events.push_back(e);
    }
    std::vector<Steinberg::Vst::Event> events;
};

class ParamQueue : public Steinberg::Vst::IParamValueQueue {
public:
    explicit ParamQueue(Steinberg::Vst::ParamID paramId) : id(paramId) {}
    QUILLO_TEST_NO_REFCOUNT
    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return Steinberg::int32(points.size()); }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                           Steinberg::Vst::ParamValue& value) override {
        if (index < 0 || index >= getPointCount()) return Steinberg::kResultFalse;
        offset = points[size_t(index)].first;
        value = points[size_t(index)].second;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 offset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override {
        // Points keep the order they were added in; nothing sorts them by offset.
        index = getPointCount();
        points.emplace_back(offset, value);
        return Steinberg::kResultOk;
    }
    Steinberg::Vst::ParamID id;
    std::vector<std::pair<Steinberg::int32, double>> points;
};

class ParamChanges : public Steinberg::Vst::IParameterChanges {
public:
    QUILLO_TEST_NO_REFCOUNT
    Steinberg::int32 PLUGIN_API getParameterCount() override { return Steinberg::int32(queues.size()); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override {
        // The pointer is into the vector, so it stays valid only until another queue is added.
        return index >= 0 && index < getParameterCount() ? &queues[size_t(index)] : nullptr;
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override {
        // This always appends a queue, even for an ID that already has one, unlike add.
        index = getParameterCount();
        queues.emplace_back(id);
        return &queues.back();
    }
    void add(Steinberg::Vst::ParamID id, int offset, double value) {
        // add keeps one queue per parameter and appends the point to the existing queue for id.
        auto it = std::find_if(queues.begin(), queues.end(), [&](ParamQueue& q) { return q.id == id; });
        if (it == queues.end()) {
            queues.emplace_back(id);
            it = queues.end() - 1;
        }
        it->points.emplace_back(offset, value);
    }
    std::vector<ParamQueue> queues;
};

class CountingHandler : public Steinberg::Vst::IComponentHandler {
public:
    QUILLO_TEST_NO_REFCOUNT
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID) override {
        ++begins;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override {
        ++performs;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID) override {
        ++ends;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override {
        // Only the latest flags are kept, while restarts counts every call.
        lastRestartFlags = flags;
        ++restarts;
        return Steinberg::kResultOk;
    }
    int begins = 0, performs = 0, ends = 0, restarts = 0, lastRestartFlags = 0;
};

// Renders blocks through the host-facing process call.
struct HostBlock {
    // Each buffer holds frames samples, all zero. data points at this object's own members, so a
    // copy would still point at the original and a HostBlock must stay where it was made.
    explicit HostBlock(int frames) : left(size_t(frames)), right(size_t(frames)) {
        channels[0] = left.data();
        channels[1] = right.data();
        out.numChannels = 2;
        out.channelBuffers32 = channels;
        data.numSamples = frames;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        // One output bus of two channels and no input bus.
        data.numOutputs = 1;
        data.outputs = &out;
        data.inputEvents = &events;
        data.inputParameterChanges = &params;
    }
    std::vector<float> left, right;
    float* channels[2];
    Steinberg::Vst::AudioBusBuffers out{};
    Steinberg::Vst::ProcessData data{};
    EventList events;
    ParamChanges params;
};

// A UTF-16 text of ASCII characters as a std::string.
inline std::string narrow(const Steinberg::char16* s) {
    std::string out;
    // Keeps the low byte of each UTF-16 unit up to the terminating zero, which s must have.
    for (; *s; ++s) out += char(*s);
    return out;
}

/*
 * Loads the bundle, makes an instance of the first factory class in the audio effect category, and
 * drives it through its VST 3 interfaces, printing one tab-separated record per probe.
 * printConformance runs the record writers in order: interface queries, initialize, process
 * context flags, routing, bus arrangements, sample sizes and latency. It then makes a fixed run of
 * process, setActive and setProcessing calls, ending in terminate and a last release whose
 * remaining count is printed. OneNote and Block supply the event list and buffers that each
 * process call gets.
 */
#include "Conformance.h"

#include "ModuleInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vstspeaker.h>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Short names for the tresult codes the records show; any other code prints as other.
const char* resultName(tresult r) {
    switch (r) {
    case kResultOk:
        return "ok";
    case kResultFalse:
        return "false";
    case kNoInterface:
        return "nointerface";
    case kInvalidArgument:
        return "invalid";
    case kNotImplemented:
        return "notimplemented";
    default:
        return "other";
    }
}

// The identity of any interface of an object: what it answers for FUnknown.
FUnknown* identityOf(FUnknown* object) {
    FUnknown* identity = nullptr;
    // An object that does not answer FUnknown has no identity here, so the result is nullptr.
    if (object->queryInterface(FUnknown::iid, (void**)&identity) != kResultOk) return nullptr;
    // The reference the query added is dropped at once, because the pointer is only compared and
    // never used to make a call.
    identity->release();
    return identity;
}

// One note-on at the start of a block.
class OneNote : public IEventList {
public:
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    // Lives on the caller's stack, so reference counts are not kept.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    int32 PLUGIN_API getEventCount() override { return 1; }
    // Only index 0 exists. Event{} leaves sampleOffset 0, the block's first frame. The note is
    // pitch 69 at full velocity, with noteId -1 for no note id.
    tresult PLUGIN_API getEvent(int32 index, Event& e) override {
        if (index != 0) return kInvalidArgument;
        e = Event{};
        e.type = Event::kNoteOnEvent;
        e.noteOn.pitch = 69;
        e.noteOn.velocity = 1.0f;
        e.noteOn.noteId = -1;
        return kResultOk;
    }
    tresult PLUGIN_API addEvent(Event&) override { return kResultFalse; }
};

// A block of `frames` stereo frames; no buffers at all when `buffers` is false.
struct Block {
    // Both vectors hold frames zeroed samples even without buffers. channels points into them, so
    // they must not be resized. With buffers false the processor sees numOutputs 0 and null
    // outputs.
    Block(int frames, bool buffers) : left((size_t)frames), right((size_t)frames) {
        channels[0] = left.data();
        channels[1] = right.data();
        bus.numChannels = 2;
        bus.channelBuffers32 = channels;
        data.numSamples = frames;
        data.symbolicSampleSize = kSample32;
        data.numOutputs = buffers ? 1 : 0;
        data.outputs = buffers ? &bus : nullptr;
    }
    // True for an empty block; false on any NaN or infinity.
    bool finite() const {
        auto ok = [](float v) { return std::isfinite(v); };
        return std::all_of(left.begin(), left.end(), ok) && std::all_of(right.begin(), right.end(), ok);
    }
    // The largest absolute sample of both channels, 0 when empty. A NaN leaves the value
    // unchanged, because std::max keeps the first argument when the comparison is false, so finite
    // is what reports NaN.
    float peak() const {
        float p = 0.0f;
        for (float v : left) p = std::max(p, std::fabs(v));
        for (float v : right) p = std::max(p, std::fabs(v));
        return p;
    }

    std::vector<float> left, right;
    float* channels[2] = {};
    AudioBusBuffers bus{};
    ProcessData data;
};

struct Probe {
    const char* name;
    const TUID& iid;
};

// Asks for each of ten interfaces through the component itself and through its IAudioProcessor and
// IEditController, thirty records in all. A path the component does not answer prints unreachable
// for every probe.
void printInterfaces(IComponent* component, std::FILE* out) {
    const Probe probes[] = {{"FUnknown", FUnknown::iid},
                            {"IPluginBase", IPluginBase::iid},
                            {"IComponent", IComponent::iid},
                            {"IAudioProcessor", IAudioProcessor::iid},
                            {"IProcessContextRequirements", IProcessContextRequirements::iid},
                            {"IEditController", IEditController::iid},
                            {"IUnitInfo", IUnitInfo::iid},
                            {"IMidiMapping", IMidiMapping::iid},
                            {"IConnectionPoint", IConnectionPoint::iid},
                            {"IComponentHandler", IComponentHandler::iid}};
    FUnknown* identity = identityOf(component);
    FUnknownPtr<IEditController> controller(component);
    FUnknownPtr<IAudioProcessor> processor(component);
    const std::pair<const char*, FUnknown*> paths[] = {
        {"component", component}, {"processor", processor.get()}, {"controller", controller.get()}};
    for (auto [via, from] : paths)
        for (const Probe& p : probes) {
            if (from == nullptr) {
                std::fprintf(out, "iface\tname=%s\tvia=%s\tresult=unreachable\n", p.name, via);
                continue;
            }
            // A non-null start value shows whether a failing query cleared the out pointer:
            // cleared=1 only when the result is not ok and obj became nullptr.
            void* obj = reinterpret_cast<void*>(1);
            const tresult r = from->queryInterface(p.iid, &obj);
            // same is 1 when the answering object has the component's FUnknown identity.
            const bool same = r == kResultOk && obj && identityOf((FUnknown*)obj) == identity;
            std::fprintf(out, "iface\tname=%s\tvia=%s\tresult=%s\tsame=%d\tcleared=%d\n", p.name, via,
                         resultName(r), same ? 1 : 0, r != kResultOk && obj == nullptr ? 1 : 0);
            // Drops the reference that each successful query added.
            if (r == kResultOk && obj) ((FUnknown*)obj)->release();
        }
}

// Asks four routing questions. outInfo starts at -1, -1, -2, so the record shows what the plug-in
// wrote. Any media type other than audio prints as ?.
void printRouting(IComponent* component, std::FILE* out) {
    struct Case {
        MediaType media;
        int32 bus, channel;
    };
    const Case cases[] = {{kEvent, 0, -1}, {kEvent, 0, 3}, {kEvent, 1, -1}, {kAudio, 0, -1}};
    for (const Case& c : cases) {
        RoutingInfo in{c.media, c.bus, c.channel}, outInfo{-1, -1, -2};
        const tresult r = component->getRoutingInfo(in, outInfo);
        std::fprintf(out, "routing\tin=%s:%d:%d\tresult=%s\tout=%s:%d:%d\n",
                     c.media == kAudio ? "audio" : "event", c.bus, c.channel, resultName(r),
                     outInfo.mediaType == kAudio ? "audio" : "?", outInfo.busIndex, outInfo.channel);
    }
}

// Makes nine layout requests; each record gives the result and whether output bus 0 reads stereo
// afterwards.
void printArrangements(IAudioProcessor* processor, std::FILE* out) {
    struct Case {
        const char* name;
        std::vector<SpeakerArrangement> ins, outs;
        bool nullOutputs;
    };
    const Case cases[] = {{"stereo", {}, {SpeakerArr::kStereo}, false},
                          {"mono", {}, {SpeakerArr::kMono}, false},
                          {"stereo-surround", {}, {SpeakerArr::kStereoSurround}, false},
                          {"5.1", {}, {SpeakerArr::k51}, false},
                          {"empty", {}, {SpeakerArr::kEmpty}, false},
                          {"stereo-in", {SpeakerArr::kStereo}, {SpeakerArr::kStereo}, false},
                          {"two-outs", {}, {SpeakerArr::kStereo, SpeakerArr::kStereo}, false},
                          {"no-outs", {}, {}, false},
                          {"null-outs", {}, {SpeakerArr::kStereo}, true}};
    for (const Case& c : cases) {
        // The arrangements are copied because setBusArrangements takes non-const arrays. Empty
        // inputs are passed as nullptr with count 0, and null-outs passes nullptr with a count of
        // 1.
        std::vector<SpeakerArrangement> ins = c.ins, outs = c.outs;
        const tresult r =
            processor->setBusArrangements(ins.empty() ? nullptr : ins.data(), (int32)ins.size(),
                                          c.nullOutputs ? nullptr : outs.data(), (int32)outs.size());
        // The getter's own result is ignored: when it writes nothing, after stays -1 and prints as
        // other.
        SpeakerArrangement after = -1;
        processor->getBusArrangement(kOutput, 0, after);
        std::fprintf(out, "arrangement\tcase=%s\tresult=%s\tafter=%s\n", c.name, resultName(r),
                     after == SpeakerArr::kStereo ? "stereo" : "other");
    }
}

} // namespace

bool printConformance(const std::string& bundle, std::FILE* out, std::string& error) {
    LoadedModule module;
    if (!module.open(bundle, error)) return false;
    IPluginFactory* factory = module.factory();
    PClassInfo info{};
    int classIndex = -1;
    // Stops at the first audio effect class, so info still holds that class's entry when one is
    // found.
    for (int i = 0; i < factory->countClasses() && classIndex < 0; ++i)
        if (factory->getClassInfo(i, &info) == kResultOk &&
            std::strcmp(info.category, kVstAudioEffectClass) == 0)
            classIndex = i;
    IComponent* component = nullptr;
    if (classIndex < 0 ||
        factory->createInstance(info.cid, IComponent::iid, (void**)&component) != kResultOk || !component) {
        error = "the factory makes no audio component";
        return false;
    }
    FUnknownPtr<IAudioProcessor> processor(component);
    FUnknownPtr<IProcessContextRequirements> context(component);
    // Both smart pointers query the component and are null when it lacks the interface. Without a
    // processor, the component is released before returning.
    if (!processor) {
        component->release();
        error = "the component is no audio processor";
        return false;
    }

    // The calls a host makes before initialize must not need it.
    printInterfaces(component, out);
    // Initialized with no host context object.
    std::fprintf(out, "step\tcall=initialize\tresult=%s\n", resultName(component->initialize(nullptr)));
    if (context) std::fprintf(out, "context\tflags=%u\n", context->getProcessContextRequirements());
    printRouting(component, out);
    printArrangements(processor, out);
    // A 64-bit setup at 512 samples and 48 kHz, tried before the 32-bit setup that the run below
    // uses.
    ProcessSetup doubles{kRealtime, kSample64, 512, 48000.0};
    std::fprintf(out, "samplesize\tbits=32\tcan=%s\n",
                 resultName(processor->canProcessSampleSize(kSample32)));
    std::fprintf(out, "samplesize\tbits=64\tcan=%s\tsetup=%s\n",
                 resultName(processor->canProcessSampleSize(kSample64)),
                 resultName(processor->setupProcessing(doubles)));
    std::fprintf(out, "latency\tsamples=%u\n", processor->getLatencySamples());

    // Activation and processing in the orders hosts are known to use, then a note that must sound.
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    OneNote note;
    // Each call builds a fresh zeroed Block, so peak reflects only what that call wrote. The note
    // is attached only when asked for.
    auto process = [&](const char* name, int frames, bool buffers, bool withNote) {
        Block block(frames, buffers);
        if (withNote) block.data.inputEvents = &note;
        const tresult r = processor->process(block.data);
        std::fprintf(out, "step\tcall=%s\tresult=%s\tfinite=%d\tpeak=%.6g\n", name, resultName(r),
                     block.finite() ? 1 : 0, (double)block.peak());
    };
    auto call = [&](const char* name, tresult r) {
        std::fprintf(out, "step\tcall=%s\tresult=%s\n", name, resultName(r));
    };
    // Process calls before any setup or activation: an empty one, one with a note but no buffers,
    // and one with buffers while unset.
    process("process-empty-inactive", 0, false, false);
    process("process-nobuffers-inactive", 64, false, true);
    process("process-unset", 64, true, true);
    // Turns off what was never on and toggles processing while inactive, before the regular setup
    // and activation.
    call("setProcessing-off-first", processor->setProcessing(false));
    call("setActive-off-first", component->setActive(false));
    call("setProcessing-on-inactive", processor->setProcessing(true));
    call("setProcessing-off-inactive", processor->setProcessing(false));
    call("setupProcessing", processor->setupProcessing(setup));
    call("setActive-on", component->setActive(true));
    // Each transition is also repeated once, to record what a second identical call returns.
    call("setActive-on-again", component->setActive(true));
    call("setProcessing-on", processor->setProcessing(true));
    call("setProcessing-on-again", processor->setProcessing(true));
    process("process-empty", 0, false, false);
    process("process-note", 512, true, true);
    call("setProcessing-off", processor->setProcessing(false));
    call("setProcessing-off-again", processor->setProcessing(false));
    call("setActive-off", component->setActive(false));
    call("setActive-off-again", component->setActive(false));
    // An empty process after deactivation, then a restart with the note again.
    process("process-empty-stopped", 0, false, false);
    call("setActive-on-restart", component->setActive(true));
    call("setProcessing-on-restart", processor->setProcessing(true));
    process("process-note-restart", 512, true, true);
    // Terminated while still active and processing, as a host closing in a hurry does.
    call("terminate", component->terminate());
    // Dropping the smart pointers' references first means the printed count is what remains after
    // the host's last reference goes: 0 when nothing else holds the component.
    processor = nullptr;
    context = nullptr;
    std::fprintf(out, "released\trefs=%u\n", component->release());
    return true;
}

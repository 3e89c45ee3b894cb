/*
 * Hosts one VST 3 plug-in through JUCE and drives it as a DAW would. load creates the instance
 * from the bundle's first class, finds its IComponent and indexes its parameters by integer id.
 * start must run before render. render plays an EventScript in blocks of at most the block size,
 * turning events into MIDI at sample offsets or parameter changes, and cutting blocks at resets.
 * printInfo writes JUCE's description, then the component's buses, processor, parameters, units
 * and MIDI mapping.
 */
#include "PluginSession.h"

#include "VstText.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <public.sdk/source/common/memorystream.h>

namespace Vst = Steinberg::Vst;

namespace {

// getExtensions calls visitVST3Client only for a VST 3 instance, so component stays null
// otherwise. The pointer is borrowed from the instance and not released here.
struct ComponentFinder : juce::ExtensionsVisitor {
    Vst::IComponent* component = nullptr;
    void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
};

// Joins the names of set flag bits with '|' in table order, so kCanAutomate plus kIsBypass gives
// "automate|bypass".
std::string flagNames(Steinberg::int32 flags) {
    static const std::pair<Steinberg::int32, const char*> names[] = {
        {Vst::ParameterInfo::kCanAutomate, "automate"}, {Vst::ParameterInfo::kIsReadOnly, "readonly"},
        {Vst::ParameterInfo::kIsWrapAround, "wrap"},    {Vst::ParameterInfo::kIsList, "list"},
        {Vst::ParameterInfo::kIsHidden, "hidden"},      {Vst::ParameterInfo::kIsProgramChange, "program"},
        {Vst::ParameterInfo::kIsBypass, "bypass"}};
    std::string out;
    for (auto [bit, name] : names)
        if (flags & bit) {
            if (!out.empty()) out += '|';
            out += name;
        }
    return out;
}

const char* mediaName(Vst::MediaType type) {
    return type == Vst::kAudio ? "audio" : "event";
}
const char* directionName(Vst::BusDirection dir) {
    return dir == Vst::kInput ? "in" : "out";
}

// Walks all four media and direction pairs, printing each pair's count line before its buses.
// BusInfo starts zeroed, so a failed getBusInfo prints empty fields.
void printBuses(Vst::IComponent* component, std::FILE* out) {
    for (Vst::MediaType type : {Vst::kAudio, Vst::kEvent})
        for (Vst::BusDirection dir : {Vst::kInput, Vst::kOutput}) {
            const int count = component->getBusCount(type, dir);
            std::fprintf(out, "buses\tmedia=%s\tdirection=%s\tcount=%d\n", mediaName(type),
                         directionName(dir), count);
            for (int i = 0; i < count; ++i) {
                Vst::BusInfo bus{};
                component->getBusInfo(type, dir, i, bus);
                std::fprintf(
                    out, "bus\tmedia=%s\tdirection=%s\tindex=%d\tname=%s\tchannels=%d\ttype=%s\tflags=%u\n",
                    mediaName(type), directionName(dir), i, utf8Of(bus.name).c_str(), bus.channelCount,
                    bus.busType == Vst::kMain ? "main" : "aux", bus.flags);
            }
        }
}

void printProcessor(Vst::IComponent* component, std::FILE* out) {
    Steinberg::FUnknownPtr<Vst::IAudioProcessor> processor(component);
    if (!processor) {
        std::fprintf(out, "processor\tavailable=0\n");
        return;
    }
    const Steinberg::uint32 tail = processor->getTailSamples();
    std::fprintf(out, "processor\tlatency=%u\ttail=%s\tfloat32=%d\tfloat64=%d\n",
                 processor->getLatencySamples(),
                 tail == Vst::kInfiniteTail ? "infinite" : std::to_string(tail).c_str(),
                 processor->canProcessSampleSize(Vst::kSample32) == Steinberg::kResultTrue ? 1 : 0,
                 processor->canProcessSampleSize(Vst::kSample64) == Steinberg::kResultTrue ? 1 : 0);
}

// min, max and default are plain values converted from normalised 0, 1 and the default. text is
// the display string of the default, and value is the current normalised value converted to plain.
// A failed getParameterInfo still counts in the total.
void printParameters(Vst::IEditController* controller, std::FILE* out) {
    const int count = controller->getParameterCount();
    int automatable = 0;
    for (int i = 0; i < count; ++i) {
        Vst::ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != Steinberg::kResultOk) {
            std::fprintf(out, "param\tindex=%d\terror=getParameterInfo failed\n", i);
            continue;
        }
        if (info.flags & Vst::ParameterInfo::kCanAutomate) ++automatable;
        Vst::String128 text{};
        controller->getParamStringByValue(info.id, info.defaultNormalizedValue, text);
        std::fprintf(out,
                     "param\tindex=%d\tid=%u\ttitle=%s\tshortTitle=%s\tunits=%s\tunit=%d\tsteps=%d\tflags=%s"
                     "\tmin=%.9g\tmax=%.9g\tdefault=%.9g\tdefaultNormalized=%.9g\ttext=%s\tvalue=%.9g\n",
                     i, info.id, utf8Of(info.title).c_str(), utf8Of(info.shortTitle).c_str(),
                     utf8Of(info.units).c_str(), info.unitId, info.stepCount, flagNames(info.flags).c_str(),
                     controller->normalizedParamToPlain(info.id, 0.0),
                     controller->normalizedParamToPlain(info.id, 1.0),
                     controller->normalizedParamToPlain(info.id, info.defaultNormalizedValue),
                     info.defaultNormalizedValue, utf8Of(text).c_str(),
                     controller->normalizedParamToPlain(info.id, controller->getParamNormalized(info.id)));
    }
    std::fprintf(out, "params\tcount=%d\tautomatable=%d\n", count, automatable);
}

void printUnits(Vst::IComponent* component, std::FILE* out) {
    Steinberg::FUnknownPtr<Vst::IUnitInfo> units(component);
    if (!units) {
        std::fprintf(out, "units\tavailable=0\n");
        return;
    }
    const int count = units->getUnitCount();
    std::fprintf(out, "units\tcount=%d\tprogramLists=%d\n", count, units->getProgramListCount());
    for (int i = 0; i < count; ++i) {
        Vst::UnitInfo unit{};
        units->getUnitInfo(i, unit);
        std::fprintf(out, "unit\tindex=%d\tid=%d\tparent=%d\tname=%s\tprogramList=%d\n", i, unit.id,
                     unit.parentUnitId, utf8Of(unit.name).c_str(), unit.programListId);
    }
}

void printMidiMapping(Vst::IComponent* component, std::FILE* out) {
    Steinberg::FUnknownPtr<Vst::IMidiMapping> mapping(component);
    if (!mapping) {
        std::fprintf(out, "midimapping\tavailable=0\n");
        return;
    }
    // Asks for every controller number on the 16 channels of event bus 0 and counts only
    // kResultTrue. Channels print as 1..16, and the SDK's aftertouch and pitch-bend
    // pseudo-controllers are named "pressure" and "bend".
    int mapped = 0;
    for (int channel = 0; channel < 16; ++channel)
        for (int cc = 0; cc < Vst::kCountCtrlNumber; ++cc) {
            Vst::ParamID id = 0;
            if (mapping->getMidiControllerAssignment(0, (Steinberg::int16)channel, (Vst::CtrlNumber)cc, id) !=
                Steinberg::kResultTrue)
                continue;
            ++mapped;
            const std::string name = cc == Vst::kAfterTouch  ? "pressure"
                                     : cc == Vst::kPitchBend ? "bend"
                                                             : "cc" + std::to_string(cc);
            std::fprintf(out, "midimap\tchannel=%d\tcontroller=%d\tname=%s\tid=%u\n", channel + 1, cc,
                         name.c_str(), id);
        }
    std::fprintf(out, "midimapping\tavailable=1\tmapped=%d\n", mapped);
}

// Builds the JUCE MIDI message for a script event, whose channels are already 1..16 as JUCE
// expects. Param, reset and end have no MIDI form and give nullopt.
std::optional<juce::MidiMessage> midiMessageOf(const ScriptEvent& ev) {
    using K = ScriptEvent::Kind;
    switch (ev.kind) {
    case K::NoteOn:
        return juce::MidiMessage::noteOn(ev.channel, ev.a, (juce::uint8)ev.b);
    case K::NoteOff:
        return juce::MidiMessage::noteOff(ev.channel, ev.a);
    case K::Control:
        return juce::MidiMessage::controllerEvent(ev.channel, ev.a, ev.b);
    case K::Pressure:
        return juce::MidiMessage::channelPressureChange(ev.channel, ev.a);
    case K::PolyPressure:
        return juce::MidiMessage::aftertouchChange(ev.channel, ev.a, ev.b);
    case K::Bend:
        return juce::MidiMessage::pitchWheel(ev.channel, ev.a);
    case K::Program:
        return juce::MidiMessage::programChange(ev.channel, ev.a);
    default:
        return std::nullopt;
    }
}

} // namespace

bool PluginSession::load(const std::string& bundle, double sampleRate, int blockSize, std::string& error) {
    rate = sampleRate;
    block = blockSize;
    juce::OwnedArray<juce::PluginDescription> types;
    // juce::File expects an absolute path, so a relative bundle argument is made absolute first.
    // Only types[0] is instantiated, at the session's rate and block size.
    format.findAllTypesForFile(types,
                               juce::File(std::filesystem::absolute(bundle).string()).getFullPathName());
    if (types.isEmpty()) {
        error = "no VST 3 class found in " + bundle;
        return false;
    }
    juce::String message;
    instance = format.createInstanceFromDescription(*types[0], rate, block, message);
    if (!instance) {
        error = "cannot create " + types[0]->name.toStdString() + ": " + message.toStdString();
        return false;
    }
    ComponentFinder finder;
    instance->getExtensions(finder);
    component = finder.component;
    // Only hosted parameters enter the map, keyed by their id string read as an int. Script param
    // lines and parameterValues use these keys.
    for (auto* p : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            parametersById[hosted->getParameterID().getIntValue()] = p;
    instance->setNonRealtime(true);
    if (!component) error = "the instance has no VST 3 component";
    return component != nullptr;
}

void PluginSession::start() {
    instance->enableAllBuses();
    instance->prepareToPlay(rate, block);
}

// Resources are released before preparing again. A rate of 0 or below keeps the current one.
void PluginSession::reset(double newRate) {
    instance->releaseResources();
    if (newRate > 0) rate = newRate;
    start();
}

bool PluginSession::render(const EventScript& script, int64_t frames, Audio& audio, std::string& error) {
    const int outputs = instance->getTotalNumOutputChannels();
    // JUCE processes in place, so the buffer needs the larger of the input and output channel
    // counts. Only the first `outputs` channels are copied out.
    juce::AudioBuffer<float> buffer(std::max(outputs, instance->getTotalNumInputChannels()), block);
    juce::MidiBuffer midi;
    audio.sampleRate = (int)std::lround(rate);
    audio.channels.resize((size_t)outputs);
    const auto& events = script.events;
    size_t next = 0;
    for (int64_t pos = 0; pos < frames;) {
        // Resets due at or before pos run before the block, but only while they lead the pending
        // events.
        while (next < events.size() && events[next].frame <= pos &&
               events[next].kind == ScriptEvent::Kind::Reset)
            reset(events[next++].value);
        // A block stops at the next reset inside it. With block 512 and a reset at frame 100, the
        // first block covers frames 0..99 and the reset runs before the block at 100. A reset at
        // pos behind other events of that frame gives a one-frame block, since end is at least pos
        // + 1, which keeps pos advancing.
        int64_t end = std::min(frames, pos + block);
        for (size_t i = next; i < events.size() && events[i].frame < end; ++i)
            if (events[i].kind == ScriptEvent::Kind::Reset) end = std::max(pos + 1, events[i].frame);
        midi.clear();
        for (; next < events.size() && events[next].frame < end &&
               events[next].kind != ScriptEvent::Kind::Reset;
             ++next) {
            const ScriptEvent& ev = events[next];
            const int offset = (int)(std::max(ev.frame, pos) - pos);
            // Parameter values are set before processBlock, so they apply from the block's start
            // rather than at offset.
            if (ev.kind == ScriptEvent::Kind::Param) {
                auto it = parametersById.find(ev.a);
                // An unknown id ends the render with an error, leaving in audio only the blocks
                // rendered so far.
                if (it == parametersById.end()) {
                    error = "the plug-in has no parameter with id " + std::to_string(ev.a);
                    return false;
                }
                it->second->setValue((float)ev.value);
            } else if (auto message = midiMessageOf(ev)) {
                midi.addEvent(*message, offset);
            }
        }
        const int n = (int)(end - pos);
        // With avoidReallocating, the storage is kept when a short last or reset-cut block shrinks
        // the buffer. Clearing gives the plug-in silent input each block.
        buffer.setSize(buffer.getNumChannels(), n, false, false, true);
        buffer.clear();
        instance->processBlock(buffer, midi);
        // Each output channel gets the block's n samples appended, so all channels grow in step,
        // one sample per rendered frame.
        for (int c = 0; c < outputs; ++c)
            audio.channels[(size_t)c].insert(audio.channels[(size_t)c].end(), buffer.getReadPointer(c),
                                             buffer.getReadPointer(c) + n);
        pos = end;
    }
    return true;
}

bool PluginSession::componentState(std::string& bytes) {
    Steinberg::MemoryStream stream;
    if (component->getState(&stream) != Steinberg::kResultOk) return false;
    bytes.assign(stream.getData(), (size_t)stream.getSize());
    return true;
}

bool PluginSession::setComponentState(const std::string& bytes) {
    // MemoryStream wraps a writable buffer, so the const input is copied into one that lives until
    // setState returns.
    std::string copy = bytes;
    Steinberg::MemoryStream stream(copy.data(), (Steinberg::TSize)copy.size());
    return component->setState(&stream) == Steinberg::kResultOk;
}

juce::MemoryBlock PluginSession::projectState() {
    juce::MemoryBlock state;
    instance->getStateInformation(state);
    return state;
}

void PluginSession::restoreProjectState(const juce::MemoryBlock& state) {
    instance->setStateInformation(state.getData(), (int)state.getSize());
}

std::map<int, float> PluginSession::parameterValues() const {
    std::map<int, float> values;
    for (const auto& [id, p] : parametersById) values[id] = p->getValue();
    return values;
}

void PluginSession::printInfo(std::FILE* out) {
    const juce::PluginDescription d = instance->getPluginDescription();
    std::fprintf(
        out,
        "juce\tname=%s\tmanufacturer=%s\tversion=%s\tcategory=%s\tinstrument=%d\tinputs=%d\toutputs=%d"
        "\tparameters=%d\tacceptsMidi=%d\tproducesMidi=%d\n",
        d.name.toRawUTF8(), d.manufacturerName.toRawUTF8(), d.version.toRawUTF8(), d.category.toRawUTF8(),
        d.isInstrument ? 1 : 0, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels(),
        instance->getParameters().size(), instance->acceptsMidi() ? 1 : 0, instance->producesMidi() ? 1 : 0);
    printBuses(component, out);
    printProcessor(component, out);
    // The controller is queried on the component object itself. A plug-in with a separate
    // controller gets the "controller=separate" line instead of parameter lines.
    Steinberg::FUnknownPtr<Vst::IEditController> controller(component);
    if (controller)
        printParameters(controller, out);
    else
        std::fprintf(out, "params\tcontroller=separate\n");
    printUnits(component, out);
    printMidiMapping(component, out);
}

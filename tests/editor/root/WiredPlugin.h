#pragma once
// The real plug-in object set up as a host would (processing at 48 kHz, a recording component
// handler, presets on disk) with its editor open, and the MIDI state its engine holds: what a
// gesture on the panel is checked against.
#include "../../plug/VstDoubles.h"
#include "EditorSession.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

inline constexpr int kBlock = 512;

// The MIDI state the engine holds on channel 0.
struct Midi {
    Midi(int bend = 8192, int cc1 = 0, std::vector<int> held = {}, std::vector<int> released = {})
        : bend(bend), cc1(cc1), held(std::move(held)), released(std::move(released)) {}
    bool operator==(const Midi&) const = default;

    int bend;                  // 14-bit pitch-bend value
    int cc1;                   // 7-bit modulation wheel
    std::vector<int> held;     // keys of voices not yet in their release
    std::vector<int> released; // keys of voices sounding in their release
};

inline std::ostream& operator<<(std::ostream& os, const Midi& m) {
    os << "bend " << m.bend << ", cc1 " << m.cc1 << ", held {";
    for (int k : m.held) os << ' ' << k;
    os << " }, released {";
    for (int k : m.released) os << ' ' << k;
    return os << " }";
}

struct HostCall {
    enum Kind { Begin, Perform, End, Restart } kind;
    int id;
    double value;
};

class RecordingHandler : public CountingHandler {
public:
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override {
        calls.push_back({HostCall::Begin, int(id), 0.0});
        return CountingHandler::beginEdit(id);
    }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue v) override {
        calls.push_back({HostCall::Perform, int(id), v});
        return CountingHandler::performEdit(id, v);
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override {
        calls.push_back({HostCall::End, int(id), 0.0});
        return CountingHandler::endEdit(id);
    }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override {
        calls.push_back({HostCall::Restart, -1, double(flags)});
        return CountingHandler::restartComponent(flags);
    }
    std::vector<HostCall> calls;
};

// The plug-in initialised, processing at 48 kHz and connected to a recording host, with its initial
// preset and two more on disk ("a": Cutoff at 0.2, the current one; "b": Cutoff at 0.6; and any
// further names asked for, as "b"), and its editor open; settings as the plug-in reads them when it
// is made.
class WiredPlugin {
public:
    static constexpr int kCutoff = 13;

    explicit WiredPlugin(const SettingsMap& settings = {}, const std::vector<std::string>& morePresets = {})
        : s(settings) {
        PluginFM& p = *s.plug;
        // An initial preset to load at the set-up: without one the editor opens on an alert.
        EXPECT_TRUE(p.savePreset(initPresetPath(), false));
        EXPECT_EQ(p.initialize(nullptr), Steinberg::kResultOk);
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, kBlock,
                                           48000.0};
        EXPECT_EQ(p.setupProcessing(setup), Steinberg::kResultOk);
        p.setActive(true);
        p.setProcessing(true);
        p.setComponentHandler(&host);
        p.engine.param(kCutoff)->setNormalized(0.2f);
        EXPECT_TRUE(p.savePreset(presetsDir() + "a.quillo", false));
        p.engine.param(kCutoff)->setNormalized(0.6f);
        EXPECT_TRUE(p.savePreset(presetsDir() + "b.quillo", false));
        for (const std::string& name : morePresets)
            EXPECT_TRUE(p.savePreset(presetsDir() + name + ".quillo", false)) << name;
        EXPECT_TRUE(p.openPreset(presetsDir() + "a.quillo", nullptr, true));
        g = &s.open();
        render();
        g->Tick();
        host.calls.clear();
    }
    ~WiredPlugin() {
        s.close();
        s.plug->setProcessing(false);
        s.plug->setActive(false);
        s.plug->terminate();
    }
    WiredPlugin(const WiredPlugin&) = delete;
    WiredPlugin& operator=(const WiredPlugin&) = delete;

    void render() {
        plug().process(block.data);
        block.events.events.clear();
        block.params.queues.clear();
    }
    PluginFM& plug() const { return *s.plug; }

    Midi midi() const {
        const SynthEngine& e = s.plug->engine;
        Midi m;
        m.bend = int(std::lround(e.channelStates[0].bend * 8192.f + 8192.f));
        m.cc1 = int(std::lround(e.channelStates[0].wheel * 127.f));
        for (const Voice& v : e.voices) {
            if (!v.isActive()) continue;
            // Released once the loudness envelope has entered its release stage (3).
            if (v.envelopePosition[1].load() < 3.f) {
                m.held.push_back(v.key.load());
                // Every note here is struck at velocity 100.
                EXPECT_EQ(std::lround(v.velocity * 127.f), 100) << v.key.load();
            } else {
                m.released.push_back(v.key.load());
            }
        }
        std::sort(m.held.begin(), m.held.end());
        std::sort(m.released.begin(), m.released.end());
        return m;
    }

    // A host's MIDI-controller assignment (0..127 control changes, 129 pitch bend), sent as the
    // parameter the plug-in maps it to.
    void hostController(int controller, double value) {
        Steinberg::Vst::ParamID id = 0;
        ASSERT_EQ(plug().getMidiControllerAssignment(0, 0, Steinberg::Vst::CtrlNumber(controller), id),
                  Steinberg::kResultTrue);
        block.params.add(id, 0, value);
    }

    EditorSession s;
    RecordingHandler host;
    HostBlock block{kBlock};
    IGraphicsOffscreen* g = nullptr;
};

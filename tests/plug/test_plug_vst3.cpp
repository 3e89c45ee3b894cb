/*
 * Drives IPlugVST3 through the VST3 host interfaces using TestPlug, an instrument with no audio
 * input, one stereo output, MIDI in and three parameters. PlugTest builds, initializes and sets up
 * a fresh plug at 48 kHz with 32-bit samples before each test, then terminates it and checks that
 * its final release frees it. Host-side input comes from HostBlock, MemoryStream and
 * CountingHandler. The tests cover interface answers, buses, the parameter and unit layout
 * including 130 hidden MIDI-controller parameters, the conversion of events and automation into
 * MIDI messages and parameter changes, editor edits, and state save and restore with a trailing
 * bypass word.
 */
#include "IPlugVST3.h"
#include "VstDoubles.h"

#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// "0-2" means no inputs and two outputs, which shows up as zero audio input buses and one stereo
// output bus.
iplug::Config testConfig() {
    iplug::Config c;
    c.channelIOStr = "0-2";
    c.plugDoesMidiIn = true;
    c.plugType = iplug::kInstrument;
    c.plugHasUI = true;
    return c;
}

// Three parameters in two groups; the state is one byte per parameter after a 2-byte tag.
class TestPlug : public iplug::IPlugVST3 {
public:
    TestPlug() : IPlugVST3(testConfig()) {
        // The group labels "A" and "B" become units 1 and 2; a parameter with an empty group stays
        // in the root unit.
        AddParam()->InitDouble("A Gain", 50, 0, 100, 0.001, "", 0, "A");
        // Exponential shape over 0.25..32: a ratio of 128, so the default 1 (four times the
        // minimum) sits at normalized log(4)/log(128), and normalized 0.5 gives 0.25·√128.
        AddParam()->InitDouble("Free", 1, 0.25, 32, 0.001, "", 0, "", iplug::IParam::ShapeExp());
        // Power curve with exponent 2 over 0..4: normalized 0.5 gives 0.5² · 4 = 1, and plain 1
        // maps back to 0.5.
        AddParam()->InitDouble("B Curve", 0, 0, 4, 0.001, "", 0, "B", iplug::IParam::ShapePowCurve(2));
        // A tail of -1 is reported to the host as kInfiniteTail.
        SetTailSize(-1);
        // Two tag bytes, three parameter bytes and a four-byte bypass word make 9 bytes, the
        // longest state setState accepts; a 10-byte stream is refused.
        SetMaxStateSize(2 + 3 + 4);
    }
    // Records each change with its source so tests can tell host automation (kHost) from editor
    // edits (kUI).
    void OnParamChange(int idx, iplug::EParamSource source, int) override {
        changes.push_back({idx, source});
    }
    void ProcessMidiMsg(const iplug::IMidiMsg& msg) override { midi.push_back(msg); }
    // Fills both outputs with 0.5 so a test can see the whole block was rendered; also counts
    // blocks and keeps the last frame count.
    void ProcessBlock(float**, float** outputs, int nFrames) override {
        ++blocks;
        lastFrames = nFrames;
        for (int i = 0; i < nFrames; ++i) outputs[0][i] = outputs[1][i] = 0.5f;
    }
    void OnReset() override { ++resets; }
    void GetBusName(iplug::ERoute, int, int, std::string& name) const override { name = "Main"; }
    // Five bytes: the 'Q','T' tag, the first parameter's value truncated to a byte, then two
    // zeros; 42 is saved as the byte 42.
    bool SerializeState(iplug::IByteChunk& chunk) const override {
        const uint8_t bytes[] = {'Q', 'T', uint8_t(GetParam(0)->Value()), 0, 0};
        chunk.PutBytes(bytes, 5);
        return true;
    }
    // Counts every call, including refused ones. It returns 0, refusing the state, unless at least
    // two bytes remain and they are 'Q','T'. Otherwise it sets parameter 0 from the third byte
    // when one is present and returns 5, the length SerializeState writes.
    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override {
        ++restores;
        const uint8_t* d = chunk.GetData() + startPos;
        if (chunk.Size() - startPos < 2 || d[0] != 'Q' || d[1] != 'T') return 0;
        if (chunk.Size() - startPos >= 3) GetParam(0)->Set(d[2]);
        return 5;
    }

    struct Change {
        int idx;
        iplug::EParamSource source;
    };
    std::vector<Change> changes;
    std::vector<iplug::IMidiMsg> midi;
    int blocks = 0, lastFrames = -1, resets = 0, restores = 0;
};

class PlugTest : public ::testing::Test {
protected:
    // ASSERT stops the test when initialize or setupProcessing fails; this first setupProcessing
    // also makes the first OnReset, so resets is 1 when each test begins.
    void SetUp() override {
        plug = new TestPlug;
        ASSERT_EQ(plug->initialize(nullptr), kResultOk);
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        ASSERT_EQ(plug->setupProcessing(setup), kResultOk);
    }
    void TearDown() override {
        plug->terminate();
        // Zero shows the fixture held the only reference to the plug.
        EXPECT_EQ(plug->release(), 0u);
    }
    TestPlug* plug = nullptr;
};

} // namespace

// Each successful query adds a reference, which the loop drops again so TearDown still sees the
// count reach zero.
TEST_F(PlugTest, AnswersEveryInterfaceAsOneObject) {
    const TUID* iids[] = {&FUnknown::iid.toTUID(),        &IComponent::iid.toTUID(),
                          &IAudioProcessor::iid.toTUID(), &IEditController::iid.toTUID(),
                          &IUnitInfo::iid.toTUID(),       &IMidiMapping::iid.toTUID()};
    for (const TUID* iid : iids) {
        void* obj = nullptr;
        ASSERT_EQ(plug->queryInterface(*iid, &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        static_cast<FUnknown*>(obj)->release();
    }
    // Starts non-null so the check below proves a refused query writes null.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(plug->queryInterface(IComponentHandler::iid.toTUID(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(PlugTest, BusesTailAndSampleSize) {
    EXPECT_EQ(plug->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(plug->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(plug->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(plug->getBusCount(kEvent, kOutput), 0);
    BusInfo bus{};
    ASSERT_EQ(plug->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(narrow(bus.name), "Main");
    EXPECT_EQ(bus.channelCount, 2);
    ASSERT_EQ(plug->getBusInfo(kEvent, kInput, 0, bus), kResultOk);
    EXPECT_EQ(narrow(bus.name), "MIDI Input");
    EXPECT_EQ(bus.channelCount, 1);
    // Index 1 is past the single output bus, and there is no audio input bus at all.
    EXPECT_NE(plug->getBusInfo(kAudio, kOutput, 1, bus), kResultOk);
    EXPECT_NE(plug->getBusInfo(kAudio, kInput, 0, bus), kResultOk);

    SpeakerArrangement stereo = SpeakerArr::kStereo, mono = SpeakerArr::kMono;
    // Only the layout matching "0-2", no inputs and one stereo output, is accepted; a mono output
    // or an extra input is refused.
    EXPECT_EQ(plug->setBusArrangements(nullptr, 0, &stereo, 1), kResultTrue);
    EXPECT_EQ(plug->setBusArrangements(nullptr, 0, &mono, 1), kResultFalse);
    EXPECT_EQ(plug->setBusArrangements(&stereo, 1, &stereo, 1), kResultFalse);

    EXPECT_EQ(plug->getTailSamples(), kInfiniteTail);
    EXPECT_EQ(plug->getLatencySamples(), 0u);
    EXPECT_EQ(plug->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(plug->canProcessSampleSize(kSample64), kResultFalse);
    // plugHasUI is set, yet createView still returns null for the editor view type.
    EXPECT_EQ(plug->createView(ViewType::kEditor), nullptr);
}

TEST_F(PlugTest, SetupRejectsBadRatesAndResetsOnSetupAndStop) {
    // The single reset comes from SetUp's setupProcessing.
    EXPECT_EQ(plug->resets, 1);
    EXPECT_EQ(plug->GetSampleRate(), 48000.0);
    // Zero, negative, NaN and infinite rates are each refused and leave the rate at 48000 without
    // a reset.
    for (double bad : {0.0, -44100.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        ProcessSetup setup{kRealtime, kSample32, 512, bad};
        EXPECT_EQ(plug->setupProcessing(setup), kResultFalse);
    }
    ProcessSetup doubles{kRealtime, kSample64, 512, 44100.0};
    // 64-bit processing is refused, matching canProcessSampleSize, and the rate stays unchanged.
    EXPECT_EQ(plug->setupProcessing(doubles), kResultFalse);
    EXPECT_EQ(plug->GetSampleRate(), 48000.0);
    EXPECT_EQ(plug->resets, 1);
    // Stopping processing resets the plug, raising resets from 1 to 2.
    plug->setProcessing(true);
    plug->setProcessing(false);
    EXPECT_EQ(plug->resets, 2);
}

TEST_F(PlugTest, ParametersUnitsAndMidiMapping) {
    // Three own parameters plus 130 hidden parameters for the mapped MIDI controllers.
    ASSERT_EQ(plug->getParameterCount(), 3 + 130);
    ParameterInfo info{};
    ASSERT_EQ(plug->getParameterInfo(1, info), kResultOk);
    EXPECT_EQ(info.id, 1u);
    EXPECT_EQ(narrow(info.title), "Free");
    EXPECT_EQ(info.unitId, kRootUnitId);
    EXPECT_TRUE(info.flags & ParameterInfo::kCanAutomate);
    // With the exponential shape, normalized = log(1/0.25) / log(32/0.25) = log 4 / log 128.
    EXPECT_NEAR(info.defaultNormalizedValue, std::log(4.0) / std::log(128.0), 1e-12);

    // Units: Root, one per group label in parameter order, then the MIDI units.
    ASSERT_EQ(plug->getUnitCount(), 5);
    // Root has id 0; groups A and B get ids 1 and 2 in parameter order; "MIDI CCs" is id 3 under
    // Root, and "CH1" is id 4 under "MIDI CCs".
    const char* names[] = {"Root", "A", "B", "MIDI CCs", "CH1"};
    const int parents[] = {kNoParentUnitId, 0, 0, 0, 3};
    for (int i = 0; i < 5; ++i) {
        UnitInfo unit{};
        ASSERT_EQ(plug->getUnitInfo(i, unit), kResultOk);
        EXPECT_EQ(narrow(unit.name), names[i]);
        EXPECT_EQ(unit.id, i);
        EXPECT_EQ(unit.parentUnitId, parents[i]);
        EXPECT_EQ(unit.programListId, kNoProgramListId);
    }
    ASSERT_EQ(plug->getParameterInfo(2, info), kResultOk);
    EXPECT_EQ(info.unitId, 2);

    struct Mapping {
        int controller;
        ParamID id;
        const char* title;
    };
    // MIDI parameter ids are 65538 plus the controller number: CC1 gives 65539, CC64 gives 65602,
    // channel pressure (128) gives 65666 and pitch bend (129) gives 65667.
    const Mapping mappings[] = {{1, 65539, "CC 1"},
                                {64, 65602, "CC 64"},
                                {kAfterTouch, 65666, "Channel Pressure"},
                                {kPitchBend, 65667, "Pitch Bend"}};
    for (const Mapping& m : mappings) {
        ParamID id = 0;
        ASSERT_EQ(plug->getMidiControllerAssignment(0, 0, CtrlNumber(m.controller), id), kResultTrue);
        EXPECT_EQ(id, m.id);
        // Host index = 3 own parameters + (id − 65538), so CC1 (65539) is index 4.
        ASSERT_EQ(plug->getParameterInfo(int32(3 + id - 65538), info), kResultOk);
        EXPECT_EQ(info.id, id);
        EXPECT_EQ(narrow(info.title), m.title);
        EXPECT_EQ(info.unitId, 4);
        EXPECT_EQ(info.flags, ParameterInfo::kIsHidden);
    }
    ParamID id = 0;
    // Only bus 0, channel 0 is mapped, and controller 130 lies past the mapped range.
    EXPECT_EQ(plug->getMidiControllerAssignment(0, 1, 1, id), kResultFalse);
    EXPECT_EQ(plug->getMidiControllerAssignment(1, 0, 1, id), kResultFalse);
    EXPECT_EQ(plug->getMidiControllerAssignment(0, 0, 130, id), kResultFalse);
    // Index 133 is one past the last of the 133 parameters.
    EXPECT_NE(plug->getParameterInfo(133, info), kResultOk);
}

TEST_F(PlugTest, ShapesAndTextsOnTheControllerSide) {
    // Linear over 0..100: normalized 0.25 gives 25.
    EXPECT_DOUBLE_EQ(plug->normalizedParamToPlain(0, 0.25), 25.0);
    EXPECT_DOUBLE_EQ(plug->normalizedParamToPlain(1, 0.5), 0.25 * std::sqrt(128.0));
    EXPECT_DOUBLE_EQ(plug->normalizedParamToPlain(2, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(plug->plainParamToNormalized(2, 1.0), 0.5);
    EXPECT_DOUBLE_EQ(plug->normalizedParamToPlain(1, 1.0), 32.0);

    String128 text{};
    // Normalized 0.5 is plain 50, printed with three decimals.
    ASSERT_EQ(plug->getParamStringByValue(0, 0.5, text), kResultOk);
    EXPECT_EQ(narrow(text), "50.000");
    ParamValue v = -1;
    // Leading space is accepted; plain 75.5 over 0..100 gives normalized 0.755.
    char16 typed[] = {' ', '7', '5', '.', '5', 0};
    ASSERT_EQ(plug->getParamValueByString(0, typed, v), kResultOk);
    EXPECT_DOUBLE_EQ(v, 0.755);
    char16 junk[] = {'n', 'a', 'n', 0};
    EXPECT_EQ(plug->getParamValueByString(0, junk, v), kResultFalse);

    // NaN is refused, so the controller value stays as it was.
    EXPECT_EQ(plug->setParamNormalized(0, std::nan("")), kResultFalse);
    EXPECT_EQ(plug->setParamNormalized(0, 0.3), kResultOk);
    EXPECT_DOUBLE_EQ(plug->getParamNormalized(0), 0.3);
    // The controller's value is the host's business; the processor side follows automation.
    EXPECT_DOUBLE_EQ(plug->GetParam(0)->Value(), 50.0);
    // Hidden MIDI parameters keep a normalized value on the controller side too.
    EXPECT_EQ(plug->setParamNormalized(65667, 0.5), kResultOk);
    EXPECT_DOUBLE_EQ(plug->getParamNormalized(65667), 0.5);
}

TEST_F(PlugTest, ProcessTurnsHostInputIntoMidiAndParamChanges) {
    HostBlock block(64);
    block.events.noteOn(10, 0, 60, 1.0f);
    block.events.noteOn(11, 2, 61, 0.001f); // soft, but still a note-on
    block.events.noteOff(12, 0, 60);
    // MIDI channels are 0..15, so channel 16 is dropped.
    block.events.noteOn(13, 16, 60, 1.0f); // channel out of range
    block.events.noteOn(14, 0, 128, 1.0f); // key out of range
    block.events.noteOn(15, -1, -3, 1.0f); // both
    // Two points for parameter 0: only the last, 0.25 (plain 25), is applied, and only one change
    // is reported.
    block.params.add(0, 5, 0.1);
    block.params.add(0, 20, 0.25);        // the last point of the block is the value
    block.params.add(1, 3, std::nan("")); // ignored
    // An infinite value for parameter 2 produces no change either, since the only change recorded
    // is for parameter 0.
    block.params.add(2, 3, std::numeric_limits<double>::infinity());
    block.params.add(65538 + 64, 7, 1.0); // sustain pedal
    block.params.add(65538 + kPitchBend, 8, 0.5);
    block.params.add(65538 + kAfterTouch, 9, 1.0);
    // Id 99 is neither an own parameter nor a MIDI one, so it is ignored.
    block.params.add(99, 0, 0.5); // unknown id
    ASSERT_EQ(plug->process(block.data), kResultOk);

    ASSERT_EQ(plug->changes.size(), 1u);
    EXPECT_EQ(plug->changes[0].idx, 0);
    EXPECT_EQ(plug->changes[0].source, iplug::kHost);
    EXPECT_DOUBLE_EQ(plug->GetParam(0)->Value(), 25.0);
    EXPECT_DOUBLE_EQ(plug->GetParam(1)->Value(), 1.0);

    struct Expected {
        int offset, status, d1, d2;
    };
    // Messages come out ordered by offset: the mapped controllers at 7..9, then the notes. Sustain
    // 1.0 gives CC64 = 127. Bend 0.5 gives the centre 8192, split into data1 0 and data2 64.
    // Pressure 1.0 gives 127 in data1. Velocity 1.0 gives 127, and 0.001 gives 1, so the soft note
    // stays a note-on. Channel 2 gives status 0x92. Notes with a channel or key out of range are
    // dropped.
    const Expected expected[] = {{7, 0xB0, 64, 127},  {8, 0xE0, 0, 64},  {9, 0xD0, 127, 0},
                                 {10, 0x90, 60, 127}, {11, 0x92, 61, 1}, {12, 0x80, 60, 0}};
    ASSERT_EQ(plug->midi.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(plug->midi[i].mOffset, expected[i].offset) << i;
        EXPECT_EQ(plug->midi[i].mStatus, expected[i].status) << i;
        EXPECT_EQ(plug->midi[i].mData1, expected[i].d1) << i;
        EXPECT_EQ(plug->midi[i].mData2, expected[i].d2) << i;
    }
    EXPECT_EQ(plug->blocks, 1);
    // The last sample of the 64 shows the whole block was rendered.
    EXPECT_EQ(block.left[63], 0.5f);
}

TEST_F(PlugTest, ProcessCopesWithMissingBuffersAndEmptyBlocks) {
    HostBlock block(32);
    // With no output buses the block is skipped, yet process still returns kResultOk.
    block.data.numOutputs = 0;
    EXPECT_EQ(plug->process(block.data), kResultOk);
    block.data.numOutputs = 1;
    // A null channel pointer also skips rendering, so blocks stays 0.
    block.channels[1] = nullptr;
    EXPECT_EQ(plug->process(block.data), kResultOk);
    EXPECT_EQ(plug->blocks, 0);
    // A zero-frame block with no outputs still reaches ProcessBlock, with nFrames 0 (lastFrames
    // starts at -1).
    HostBlock empty(0);
    empty.data.outputs = nullptr;
    empty.data.numOutputs = 0;
    EXPECT_EQ(plug->process(empty.data), kResultOk);
    EXPECT_EQ(plug->lastFrames, 0);
}

TEST_F(PlugTest, EditorMidiReachesTheAudioThreadAndIsBoundedWhenNoBlocksRun) {
    iplug::IMidiMsg m;
    m.MakeNoteOnMsg(64, 100, 0);
    int accepted = 0;
    // The queue takes kEditorMidiQueueSize messages; the 10 extra are refused while no block
    // drains it.
    for (int i = 0; i < iplug::IPlugVST3::kEditorMidiQueueSize + 10; ++i)
        accepted += plug->SendMidiMsgFromUI(m);
    EXPECT_EQ(accepted, iplug::IPlugVST3::kEditorMidiQueueSize);
    HostBlock block(16);
    // process drains the queue into ProcessMidiMsg, which leaves room for the next message.
    plug->process(block.data);
    EXPECT_EQ(int(plug->midi.size()), iplug::IPlugVST3::kEditorMidiQueueSize);
    EXPECT_TRUE(plug->SendMidiMsgFromUI(m));
}

TEST_F(PlugTest, EditorEditsReachPluginAndHost) {
    CountingHandler handler;
    // The handler counts the begin, perform and end edits and the restart flags sent to the host.
    plug->setComponentHandler(&handler);
    plug->BeginInformHostOfParamChangeFromUI(0);
    plug->SendParameterValueFromUI(0, 0.75);
    // NaN is not forwarded: performs stays at 1, and the plug's value stays 75.
    plug->SendParameterValueFromUI(0, std::nan(""));
    plug->EndInformHostOfParamChangeFromUI(0);
    // An unknown index sends no begin, so begins stays at 1.
    plug->BeginInformHostOfParamChangeFromUI(7); // no such parameter
    EXPECT_EQ(handler.begins, 1);
    EXPECT_EQ(handler.performs, 1);
    EXPECT_EQ(handler.ends, 1);
    ASSERT_EQ(plug->changes.size(), 1u);
    EXPECT_EQ(plug->changes[0].source, iplug::kUI);
    EXPECT_DOUBLE_EQ(plug->GetParam(0)->Value(), 75.0);
    EXPECT_DOUBLE_EQ(plug->getParamNormalized(0), 0.75);
    // Sends restartComponent with kParamValuesChanged.
    plug->InformHostOfParamValuesChanged();
    EXPECT_EQ(handler.lastRestartFlags, kParamValuesChanged);
    // Detached before the local handler goes out of scope.
    plug->setComponentHandler(nullptr);
}

TEST_F(PlugTest, StateCarriesTheBypassWordAndRefusesWhatItCannotUse) {
    plug->GetParam(0)->Set(42);
    MemoryStream saved;
    ASSERT_EQ(plug->getState(&saved), kResultOk);
    // Five bytes from SerializeState followed by a zero four-byte bypass word.
    const std::vector<char> expected = {'Q', 'T', 42, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(saved.bytes, expected);

    plug->GetParam(0)->Set(7);
    // Zeroes the controller side so the 0.42 below proves setState pushes the restored value
    // there.
    plug->setParamNormalized(0, 0.0);
    saved.rewind();
    ASSERT_EQ(plug->setState(&saved), kResultOk);
    EXPECT_DOUBLE_EQ(plug->GetParam(0)->Value(), 42.0);
    // 42 over the 0..100 range is normalized 0.42.
    EXPECT_DOUBLE_EQ(plug->getParamNormalized(0), 0.42); // pushed to the controller side

    struct Case {
        const char* what;
        std::vector<char> bytes;
        tresult result;
    };
    // A stream with no bypass word is still accepted; the 'X' tag is refused by UnserializeState;
    // an empty stream and one longer than 9 bytes are refused.
    const Case cases[] = {
        {"no bypass word", {'Q', 'T', 9, 0, 0}, kResultOk},
        {"refused by the plug-in", {'X', 'T', 9, 0, 0, 0, 0, 0, 0}, kResultFalse},
        {"empty", {}, kResultFalse},
        {"longer than any state", std::vector<char>(10, 'Q'), kResultFalse},
    };
    for (const Case& c : cases) {
        MemoryStream stream(c.bytes);
        EXPECT_EQ(plug->setState(&stream), c.result) << c.what;
    }
    // Only the first case applied its value, 9.
    EXPECT_DOUBLE_EQ(plug->GetParam(0)->Value(), 9.0);

    // A huge stream is refused after reading little more than the limit.
    const int restoresBefore = plug->restores;
    // 4 MiB stream, far beyond the 9-byte maximum.
    MemoryStream huge(std::vector<char>(1 << 22, 'Q'));
    EXPECT_EQ(plug->setState(&huge), kResultFalse);
    // Reading stops soon after the maximum state size instead of taking the whole stream.
    EXPECT_LT(huge.totalRead, 1024);
    // Refused before UnserializeState is ever called.
    EXPECT_EQ(plug->restores, restoresBefore);
    // setComponentState returns kResultOk for the same stream.
    EXPECT_EQ(plug->setComponentState(&huge), kResultOk);
}

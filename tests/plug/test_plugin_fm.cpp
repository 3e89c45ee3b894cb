/*
 * Tests the FM plug-in PluginFM through the PluginTest fixture. It covers the 88 engine parameters
 * as host parameters and units, automation and mapped MIDI reaching the SynthEngine, and the
 * sub-block timing of messages. It also covers the binary state format and which chunks it
 * refuses, preset files, the data folder laid out on a first run, the settings file, the editor
 * scale and the product information text. setUp initializes the plug and sets up processing, and
 * tests that skip it check behaviour before the first set-up. State offsets follow the layout
 * pinned by DefaultStateBytes: a 17-byte header, 88 four-byte floats from byte 17, a
 * zero-terminated preset name, a four-byte edit counter and a four-byte bypass word.
 */
#include "PluginFixture.h"

#include "FileUtils.h"
#include "Resources.h"

#include "pluginterfaces/vst/ivstmidicontrollers.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <tuple>
#include <unistd.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Copies four bytes rather than casting, so an unaligned offset in the state is still read safely
// as a float.
float floatAt(const std::vector<char>& bytes, size_t offset) {
    float f;
    std::memcpy(&f, bytes.data() + offset, 4);
    return f;
}

} // namespace

TEST_F(PluginTest, HostParametersMirrorTheEngineSchema) {
    setUp();
    // 88 engine parameters, plus 130 hidden MIDI-controller parameters on the host side.
    ASSERT_EQ(plug->NParams(), 88);
    ASSERT_EQ(plug->getParameterCount(), 88 + 130);
    struct Title {
        int id;
        const char* title;
        int unit;
    };
    // Unit ids follow the group order Op1..Reverb; ungrouped and modulation-amount parameters sit
    // in the root unit 0.
    const Title titles[] = {
        {0, "Op1 Multiple", 1},      {1, "Op1 Detune", 1},       {9, "Op1 Volume", 1},
        {11, "Op3 Volume", 3},       {12, "Stereo", 0},          {13, "Filter Cutoff", 4},
        {18, "LFO Rate", 5},         {24, "Loudness Attack", 7}, {28, "Polyphonic Mode", 0},
        {32, "Reverb Decay", 8},     {36, "Key > Multiple", 0},  {55, "Flux > Filter", 0},
        {56, "Op1 Multiple Mod", 0}, {87, "Reverb Mix Mod", 0}};
    for (const Title& t : titles) {
        ParameterInfo info{};
        ASSERT_EQ(plug->getParameterInfo(t.id, info), kResultOk);
        EXPECT_EQ(info.id, ParamID(t.id));
        EXPECT_EQ(narrow(info.title), t.title);
        EXPECT_EQ(info.unitId, t.unit) << t.title;
        EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
    }
    int automatable = 0;
    for (int i = 0; i < plug->getParameterCount(); ++i) {
        ParameterInfo info{};
        plug->getParameterInfo(i, info);
        automatable += (info.flags & ParameterInfo::kCanAutomate) != 0;
    }
    // Only the 88 engine parameters can be automated; the MIDI ones are not.
    EXPECT_EQ(automatable, 88);

    const char* units[] = {"Root",       "Op1",      "Op2",    "Op3",      "Filter", "LFO",
                           "Modulation", "Loudness", "Reverb", "MIDI CCs", "CH1"};
    ASSERT_EQ(plug->getUnitCount(), 11);
    for (int i = 0; i < 11; ++i) {
        UnitInfo unit{};
        plug->getUnitInfo(i, unit);
        EXPECT_EQ(narrow(unit.name), units[i]);
    }

    const iplug::IParam* cutoff = plug->GetParam(13);
    EXPECT_FLOAT_EQ(float(cutoff->GetMin()), 10.0f);
    EXPECT_FLOAT_EQ(float(cutoff->GetMax()), 30000.0f);
    EXPECT_FLOAT_EQ(float(cutoff->GetDefault()), 30000.0f);
    EXPECT_DOUBLE_EQ(plug->GetParam(1)->GetMin(), -700.0);
    EXPECT_DOUBLE_EQ(plug->GetParam(1)->GetMax(), 700.0);
    // Detune is linear over -700..700: normalized 0.25 gives -175.
    EXPECT_NEAR(plug->normalizedParamToPlain(1, 0.25), -175.0, 1e-9);
    // Cutoff is exponential over 10..30000: the midpoint is 10·√3000, about 547.72.
    EXPECT_NEAR(plug->normalizedParamToPlain(13, 0.5), 10.0 * std::sqrt(3000.0), 1e-3);

    // Every parameter but the stepped one reads the same 0..1 position on both sides.
    for (int i = 0; i < 88; ++i) {
        // Polyphonic Mode is stepped on the engine side, so its positions do not match across the
        // two sides.
        if (i == ParamIndex::PolyphonicMode) continue;
        const Param* p = plug->engine.param(i);
        for (float n : {0.0f, 0.1f, 0.37f, 0.5f, 0.8f, 1.0f}) {
            const float plain = p->fromNormalized(n);
            EXPECT_NEAR(plug->GetParam(i)->ToNormalized(plain), n, 2e-4) << p->getFullName() << " at " << n;
        }
        EXPECT_NEAR(plug->getParamNormalized(ParamID(i)), p->getNormalized(), 1e-6) << p->getFullName();
    }
}

TEST_F(PluginTest, AutomationReachesTheEngineAndCountsEdits) {
    setUp();
    const int before = plug->getEditCount();
    HostBlock block(64);
    block.params.add(13, 0, 0.5);
    block.params.add(12, 0, std::nan(""));
    block.params.add(14, 0, -std::numeric_limits<double>::infinity());
    plug->process(block.data);
    // Normalized 0.5 on the exponential cutoff gives 10·√3000 ≈ 547.72.
    EXPECT_NEAR(plug->engine.param(13)->getValue(), 547.72f, 0.01f);
    // NaN for parameter 12 is ignored, and parameter 14 also reads 0 after the -infinity point.
    EXPECT_EQ(plug->engine.param(12)->getValue(), 0.0f);
    EXPECT_EQ(plug->engine.param(14)->getValue(), 0.0f);
    // The automation block raises the edit count by one.
    EXPECT_EQ(plug->getEditCount(), before + 1);

    plug->setEditCount(998);
    for (float v : {100.0f, 200.0f, 300.0f}) plug->engine.param(13)->setValue(v);
    // The edit counter stops at 999 however many edits follow.
    EXPECT_EQ(plug->getEditCount(), 999);
}

TEST_F(PluginTest, PolyphonicModeIsContinuousOnTheHostSide) {
    // Automation writes the plain value: no snapping to whole steps on the way in.
    setUp();
    HostBlock block(64);
    block.params.add(ParamIndex::PolyphonicMode, 0, 0.7);
    plug->process(block.data);
    EXPECT_FLOAT_EQ(plug->engine.param(ParamIndex::PolyphonicMode)->getValue(), 0.7f);
}

TEST_F(PluginTest, ControlChange123ReleasesEverySoundingNote) {
    setUp();
    HostBlock notes(64);
    notes.events.noteOn(0, 0, 60, 1.0f);
    notes.events.noteOn(0, 3, 64, 1.0f);
    plug->process(notes.data);
    // A voice still before its release stage is sounding on.
    auto held = [&] {
        int n = 0;
        for (const Voice& v : plug->engine.voices)
            n += v.isActive() && v.envelopes[0].position < float(EnvelopeStage::Release);
        return n;
    };
    ASSERT_EQ(held(), 2);
    HostBlock allOff(64);
    // Controller 123 arrives as its mapped parameter 65538 + 123.
    allOff.params.add(65538 + 123, 0, 0.0);
    plug->process(allOff.data);
    EXPECT_EQ(held(), 0);
}

TEST_F(PluginTest, MidiFromEventsAndMappedControllersReachTheEngine) {
    setUp();
    HostBlock block(64);
    block.params.add(65538 + 64, 0, 1.0);         // sustain on
    // A bend of 0.0 is the bottom of the range, -1; 0.5 is the centre, 0.
    block.params.add(65538 + kPitchBend, 0, 0.0); // bend all the way down
    block.params.add(65538 + kAfterTouch, 0, 1.0);
    block.params.add(65538 + 1, 0, 1.0); // mod wheel
    block.events.noteOn(0, 0, 60, 1.0f);
    plug->process(block.data);
    const ChannelState& ch = plug->engine.channelStates[0];
    EXPECT_TRUE(ch.sustain);
    EXPECT_FLOAT_EQ(ch.bend, -1.0f);
    EXPECT_FLOAT_EQ(plug->engine.bend.load(), -1.0f);
    EXPECT_FLOAT_EQ(ch.pressure, 1.0f);
    EXPECT_FLOAT_EQ(ch.wheel, 1.0f);
    ASSERT_TRUE(plug->engine.voices[0].isActive());
    EXPECT_EQ(plug->engine.voices[0].key.load(), 60);

    HostBlock centre(64);
    centre.params.add(65538 + kPitchBend, 0, 0.5);
    iplug::IMidiMsg poly;
    poly.MakePolyATMsg(60, 100, 0);
    // Messages handed straight to ProcessMidiMsg wait in midiQueue until the next process call,
    // which empties it.
    plug->ProcessMidiMsg(poly);
    iplug::IMidiMsg program(0, 0xC0, 5, 0);
    plug->ProcessMidiMsg(program);
    plug->process(centre.data);
    EXPECT_FLOAT_EQ(ch.bend, 0.0f);
    EXPECT_FLOAT_EQ(plug->engine.voices[0].polyPressure, 100.0f);
    EXPECT_TRUE(plug->midiQueue.Empty());

    // A note-on of velocity 0 is a note-off: started and stopped before rendering, it never sounds.
    HostBlock zero(64);
    zero.events.noteOn(0, 1, 72, 1.0f);
    plug->process(zero.data); // note sounds
    // Status 0x92 is zero-based channel 2, which is what the v.channel == 2 check below counts.
    plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x92, 40, 100));
    plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x92, 40, 0));
    HostBlock after(64);
    plug->process(after.data);
    int sounding40 = 0;
    for (const Voice& v : plug->engine.voices)
        sounding40 += v.isActive() && v.key.load() == 40 && v.channel == 2;
    EXPECT_EQ(sounding40, 0);
}

TEST_F(PluginTest, MessagesWaitForTheSubBlockAtOrAfterTheirOffset) {
    // The second argument is the maximum block size set up here, 8192 frames.
    setUp(48000.0, 8192);
    HostBlock first(512);
    first.events.noteOn(100, 0, 69, 1.0f);
    plug->process(first.data);
    // A 512-frame block is one sub-block starting at frame 0, so a message at offset 100 waits for
    // the next call.
    EXPECT_FALSE(plug->engine.voices[0].isActive()); // offset 100: waits for the next block
    for (float s : first.left) ASSERT_EQ(s, 0.0f);
    HostBlock second(512);
    plug->process(second.data);
    EXPECT_TRUE(plug->engine.voices[0].isActive());
    EXPECT_NE(second.left[0], 0.0f);

    // 5000 frames are rendered as 2048 + 2048 + 904: a note at 3000 starts at frame 4096.
    plug->setProcessing(false); // resets the engine: every voice off
    plug->setProcessing(true);
    HostBlock silence(4096);
    plug->process(silence.data); // let any tail die away
    HostBlock big(5000);
    big.events.noteOn(3000, 0, 69, 1.0f);
    plug->process(big.data);
    // Every frame before 4096 stays silent, so the note at 3000 did not start earlier.
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(big.left[size_t(i)], 0.0f) << i;
    float loudest = 0.0f;
    for (int i = 4096; i < 5000; ++i) loudest = std::max(loudest, std::fabs(big.left[size_t(i)]));
    EXPECT_GT(loudest, 0.0f);
}

TEST_F(PluginTest, DefaultStateBytes) {
    setUp();
    const std::vector<char> bytes = state();
    // 17 header bytes + 88·4 parameter bytes + 1 name terminator + 4 counter bytes + 4 bypass
    // bytes = 378.
    ASSERT_EQ(bytes.size(), 378u);
    // The header is a 12-byte tag including its terminator, a little-endian version at bytes
    // 12..15 (65539), and one more byte.
    EXPECT_EQ(std::memcmp(bytes.data(), "TrundaState\0\x03\x00\x01\x00\x01", 17), 0);
    // Parameter 13 (cutoff) sits at 17 + 4·13 = 69.
    EXPECT_EQ(floatAt(bytes, 17 + 4 * 13), 30000.0f);
    const unsigned char cutoff[] = {0x00, 0x60, 0xEA, 0x46};
    EXPECT_EQ(std::memcmp(bytes.data() + 69, cutoff, 4), 0);
    // The name terminator sits right after the last float, at 17 + 352.
    EXPECT_EQ(bytes[369], 0); // empty preset name
    const char tail[8] = {};
    EXPECT_EQ(std::memcmp(bytes.data() + 370, tail, 8), 0); // edit counter 0 and the bypass word
}

TEST_F(PluginTest, StateRoundTripBetweenInstances) {
    setUp();
    plug->engine.param(13)->setValue(1234.5f);
    plug->engine.param(1)->setValue(-300.0f);
    plug->setCurrentPresetName("User/Pad.quillo");
    plug->setEditCount(7);
    const std::vector<char> bytes = state();
    // The 15-character preset name adds 15 bytes before its terminator.
    EXPECT_EQ(bytes.size(), 378u + 15u);

    PluginFM* other = makePlugin();
    other->initialize(nullptr);
    CountingHandler handler;
    other->setComponentHandler(&handler);
    MemoryStream in(bytes);
    ASSERT_EQ(other->setState(&in), kResultOk);
    in.rewind();
    // A second restore of the same stream gives the same result as the first.
    ASSERT_EQ(other->setState(&in), kResultOk); // hosts restore twice in a row
    EXPECT_EQ(other->getCurrentPresetName(), "User/Pad.quillo");
    EXPECT_EQ(other->getEditCount(), 7);
    EXPECT_FLOAT_EQ(other->engine.param(13)->getValue(), 1234.5f);
    EXPECT_NEAR(other->getParamNormalized(13), plug->engine.param(13)->getNormalized(), 1e-6);
    EXPECT_EQ(handler.lastRestartFlags, kParamValuesChanged);
    bool reload = true;
    // One restore reports one preset change, with reload false; the second call finds none
    // pending.
    EXPECT_TRUE(other->takePresetChange(reload));
    EXPECT_FALSE(reload);
    EXPECT_FALSE(other->takePresetChange(reload));
    MemoryStream out;
    ASSERT_EQ(other->getState(&out), kResultOk);
    // The restored instance writes back exactly the bytes it was given.
    EXPECT_EQ(out.bytes, bytes);
    other->setComponentHandler(nullptr);
    other->terminate();
    other->release();
}

TEST_F(PluginTest, ChunksAreAcceptedOrRefusedAsAWhole) {
    setUp();
    std::vector<char> good = state();
    auto withVersion = [&](int v) {
        std::vector<char> b = good;
        // Overwrites bytes 12..15 with v in little-endian order; accepted versions run from 513 to
        // 65539.
        for (int i = 0; i < 4; ++i) b[size_t(12 + i)] = char((unsigned(v) >> (8 * i)) & 0xFF);
        return b;
    };
    std::vector<char> wrongTag = good;
    wrongTag[0] = 't';
    std::vector<char> oddTerminator = good;
    oddTerminator[11] = 'X';
    struct Case {
        const char* what;
        std::vector<char> bytes;
        bool accepted;
    };
    const Case cases[] = {{"version 512", withVersion(512), false},
                          {"version 513", withVersion(513), true},
                          {"version 65539", withVersion(65539), true},
                          {"version 65540", withVersion(65540), false},
                          {"negative version", withVersion(-1), false},
                          {"wrong tag", wrongTag, false},
                          {"any byte after the tag", oddTerminator, true},
                          {"tag only", std::vector<char>(good.begin(), good.begin() + 11), false},
                          {"empty", {}, false}};
    // Each case starts from a changed cutoff, name and edit count so the checks can show whether
    // the chunk was applied as a whole or not at all.
    for (const Case& c : cases) {
        plug->engine.param(13)->setValue(500.0f);
        plug->setCurrentPresetName("Keep.quillo");
        plug->setEditCount(5);
        const int loads = plug->getStateLoadCount();
        MemoryStream in(c.bytes);
        EXPECT_EQ(plug->setState(&in), c.accepted ? kResultOk : kResultFalse) << c.what;
        if (c.accepted) {
            // An accepted chunk replaces everything: cutoff back to its default 30000, an empty
            // name and an edit count of 0.
            EXPECT_EQ(plug->engine.param(13)->getValue(), 30000.0f) << c.what;
            EXPECT_EQ(plug->getCurrentPresetName(), "") << c.what;
            EXPECT_EQ(plug->getEditCount(), 0) << c.what;
            EXPECT_EQ(plug->getStateLoadCount(), loads + 1) << c.what;
        } else {
            // Refused: nothing changes.
            EXPECT_EQ(plug->engine.param(13)->getValue(), 500.0f) << c.what;
            EXPECT_EQ(plug->getCurrentPresetName(), "Keep.quillo") << c.what;
            EXPECT_EQ(plug->getEditCount(), 5) << c.what;
            EXPECT_EQ(plug->getStateLoadCount(), loads) << c.what;
        }
    }
}

TEST_F(PluginTest, ShortAndOddChunks) {
    setUp();
    // Every parameter is set to its value at normalized 0.3 before saving, then reset to defaults.
    for (int i = 0; i < 88; ++i) plug->engine.param(i)->setValue(plug->engine.param(i)->fromNormalized(0.3f));
    const std::vector<char> changed = state();
    for (int i = 0; i < 88; ++i) plug->engine.param(i)->resetToDefault();

    // Ends inside the engine block: the first 25 parameters are read, the rest keep their values.
    plug->engine.param(30)->setValue(77.0f);
    // 117 bytes: after the 17-byte header, 100 bytes hold exactly 25 floats.
    MemoryStream shortStream(std::vector<char>(changed.begin(), changed.begin() + 16 + 101));
    EXPECT_EQ(plug->setState(&shortStream), kResultOk);
    for (int i = 0; i < 25; ++i)
        EXPECT_FLOAT_EQ(plug->engine.param(i)->getValue(), plug->engine.param(i)->fromNormalized(0.3f)) << i;
    EXPECT_EQ(plug->engine.param(30)->getValue(), 77.0f);
    EXPECT_EQ(plug->getCurrentPresetName(), "");
    EXPECT_EQ(plug->getEditCount(), 0);

    // NaN values and an out-of-range counter never get in.
    std::vector<char> odd = changed;
    // All-0xFF bytes make a NaN float, so cutoff keeps its 900.
    std::memset(odd.data() + 17 + 4 * 13, 0xFF, 4);
    const int counterAt = 370;
    // 0xFFFFFFFF is out of range, so the edit count reads 0.
    odd[counterAt] = char(0xFF), odd[counterAt + 1] = char(0xFF), odd[counterAt + 2] = char(0xFF),
    odd[counterAt + 3] = char(0xFF);
    plug->engine.param(13)->setValue(900.0f);
    MemoryStream oddStream(odd);
    EXPECT_EQ(plug->setState(&oddStream), kResultOk);
    EXPECT_EQ(plug->engine.param(13)->getValue(), 900.0f);
    EXPECT_EQ(plug->getEditCount(), 0);
    // 0x00002710 is 10000, which is held at the 999 ceiling.
    odd[counterAt] = char(0x10), odd[counterAt + 1] = char(0x27), odd[counterAt + 2] = 0,
    odd[counterAt + 3] = 0;
    MemoryStream bigCounter(odd);
    plug->setState(&bigCounter);
    EXPECT_EQ(plug->getEditCount(), 999);

    // Longer than any state: refused after reading little more than the longest valid one.
    std::vector<char> huge(1 << 20, 0);
    std::copy(changed.begin(), changed.end(), huge.begin());
    MemoryStream hugeStream(huge);
    EXPECT_EQ(plug->setState(&hugeStream), kResultFalse);
    // Reading stops once the stream passes kMaxChunkBytes, with a little slack allowed for read
    // sizes.
    EXPECT_LE(hugeStream.totalRead, PluginFM::kMaxChunkBytes + 4 + 128);
    EXPECT_EQ(plug->engine.param(13)->getValue(), 900.0f);
}

TEST_F(PluginTest, InitialPresetLoadsAtTheFirstSetUpOnly) {
    {
        PluginFM* maker = makePlugin();
        maker->engine.param(13)->setValue(1000.0f);
        // Writes the initial preset with cutoff 1000 at the fixture's data root.
        ASSERT_TRUE(maker->savePreset(initPresetPath(), false));
        maker->release();
    }
    plug->initialize(nullptr);
    ProcessSetup setup{kRealtime, kSample32, 512, 44100.0};
    // This first set-up loads the initial preset and counts it as one state load.
    ASSERT_EQ(plug->setupProcessing(setup), kResultOk);
    EXPECT_EQ(plug->engine.param(13)->getValue(), 1000.0f);
    EXPECT_EQ(plug->getStateLoadCount(), 1);
    EXPECT_EQ(plug->getCurrentPresetName(), ""); // not made current
    plug->engine.param(13)->setValue(2000.0f);
    plug->setupProcessing(setup); // same rate: only a reset
    setup.sampleRate = 96000.0;
    // A new rate changes the engine's rate without loading the preset again, so cutoff stays 2000.
    plug->setupProcessing(setup); // new rate: not loaded again
    EXPECT_EQ(plug->engine.param(13)->getValue(), 2000.0f);
    EXPECT_EQ(plug->engine.sampleRate(), 96000.0f);

    // A state restored before the first set-up wins.
    PluginFM* restored = makePlugin();
    restored->initialize(nullptr);
    MemoryStream s(state());
    ASSERT_EQ(restored->setState(&s), kResultOk);
    restored->setupProcessing(setup);
    // The restored state's cutoff, 2000, survives the set-up because the initial preset is
    // skipped.
    EXPECT_EQ(restored->engine.param(13)->getValue(), 2000.0f);
    restored->release();
}

TEST_F(PluginTest, MissingInitialPresetLeavesAnAlert) {
    // After the first run, which laid it out.
    ASSERT_TRUE(std::filesystem::remove(data.root() + "Data/init.quillo"));
    plug->release();
    plug = makePlugin();
    std::string text;
    // -1e9 is what getAlert returns while no alert has been raised.
    EXPECT_EQ(plug->getAlert(text), -1e9);
    setUp();
    EXPECT_GT(plug->getAlert(text), -1e9);
    EXPECT_EQ(text, "couldn't open preset: " + data.root() + "Data/init.quillo");
    EXPECT_EQ(plug->getStateLoadCount(), 1);
    plug->showAlert(std::string(600, 'x'));
    plug->getAlert(text);
    // A 600-character alert is cut to 511 characters.
    EXPECT_EQ(text.size(), 511u);
}

// A first run (no settings file yet) lays out what an installer would, so a new user meets no
// error: the initial preset holds the default sound in the bytes the plug-in's own save writes.
TEST_F(PluginTest, AFirstRunLaysOutTheDataFolder) {
    const std::string root = data.root();
    // The initial preset written by the fixture's first run.
    const std::vector<char> laidOut = readFile(root + "Data/init.quillo");
    // A second instance is no first run; what it saves of its untouched state is the default sound.
    PluginFM* fresh = makePlugin();
    ASSERT_TRUE(fresh->savePreset(root + "saved.quillo", false));
    fresh->release();
    EXPECT_EQ(laidOut, readFile(root + "saved.quillo"));
    // 374 bytes: the 378-byte state without its bypass word.
    EXPECT_EQ(laidOut.size(), 374u);

    // It loads at the set-up, without an alert, and the sound stays the default one.
    setUp();
    std::string text;
    EXPECT_EQ(plug->getAlert(text), -1e9) << text;
    SynthEngine moved;
    for (int i = 0; i < moved.numParams(); ++i) moved.param(i)->setNormalized(0.37f);
    // Loading into a scratch engine whose parameters were all moved shows the laid-out preset
    // holds every default value.
    ASSERT_TRUE(plug->openPreset(root + "Data/init.quillo", &moved, false));
    for (int i = 0; i < moved.numParams(); ++i)
        EXPECT_EQ(moved.param(i)->getValue(), moved.param(i)->getDefault()) << i;
    // The host's copy is the same bytes and a bypass word.
    std::vector<char> hostCopy = laidOut;
    // Adds the four zero bytes of the bypass word that the host state carries.
    hostCopy.resize(laidOut.size() + 4, 0);
    EXPECT_EQ(state(), hostCopy);

    EXPECT_TRUE(std::filesystem::is_directory(root + "Presets/User"));
    // Presets/User exists while the listing of Presets is empty.
    EXPECT_TRUE(listFiles(root + "Presets").empty());
    const ResourceEntry* theme = findResource("theme_default.txt");
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(readTextFile(root + "Theme/Default.txt"), resourceText(*theme));
}

// A first run lays out only what is missing: whatever it finds in place is the user's, a link too.
TEST_F(PluginTest, AFirstRunLaysOutOnlyWhatIsMissing) {
    const ResourceEntry* theme = findResource("theme_default.txt");
    ASSERT_NE(theme, nullptr);
    const std::string defaultTheme(resourceText(*theme));
    const std::vector<char> defaultPreset = readFile(data.root() + "Data/init.quillo");
    ASSERT_EQ(defaultPreset.size(), 374u);
    std::vector<char> mine;
    {
        PluginFM* maker = makePlugin();
        maker->engine.param(ParamIndex::Cutoff)->setNormalized(0.25f);
        ASSERT_TRUE(maker->savePreset(data.root() + "mine.quillo", false));
        maker->release();
        mine = readFile(data.root() + "mine.quillo");
    }
    // Own means a user file already in place; DanglingLink means a symlink to a path that does not
    // exist.
    enum What { Missing, Own, DanglingLink };
    const struct {
        What init, theme;
        bool userFileInPlaceOfFolder;
    } cases[] = {{Own, Missing, false}, {Missing, Own, true}, {DanglingLink, DanglingLink, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.init) + " " + std::to_string(c.theme));
        DataFolderScope other;
        const std::string root = other.root();
        const std::string init = root + "Data/init.quillo", themeFile = root + "Theme/Default.txt";
        for (const auto& [what, path, own] :
             {std::tuple{c.init, init, std::string(mine.begin(), mine.end())},
              std::tuple{c.theme, themeFile, std::string("color_main_bg: #123\n")}}) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            if (what == Own) {
                ASSERT_TRUE(writeTextFile(own, path));
            } else if (what == DanglingLink) {
                ASSERT_EQ(symlink("/nonexistent/drive/x", path.c_str()), 0);
            }
        }
        // A file where the Presets/User folder would go.
        if (c.userFileInPlaceOfFolder) other.folder.makeFile("xdg/Vantrel31/Quillo/Presets/User", "mine");

        // Building an instance in an empty data folder performs the first-run layout.
        makePlugin()->release();
        // The settings file is written in every case.
        EXPECT_EQ(readTextFile(root + "Data/userSettings.dat"), "ui_theme\nDefault.txt\n");
        // A dangling link is left as it is, not replaced by the default file.
        EXPECT_EQ(std::filesystem::is_symlink(init), c.init == DanglingLink);
        EXPECT_EQ(std::filesystem::is_symlink(themeFile), c.theme == DanglingLink);
        if (c.init != DanglingLink) {
            EXPECT_EQ(readFile(init), c.init == Own ? mine : defaultPreset);
        }
        if (c.theme != DanglingLink) {
            EXPECT_EQ(readTextFile(themeFile), c.theme == Own ? "color_main_bg: #123\n" : defaultTheme);
        }
        if (c.userFileInPlaceOfFolder) {
            EXPECT_EQ(readTextFile(root + "Presets/User"), "mine");
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(root + "Presets/User"));
        }
    }
}

TEST_F(PluginTest, SettingsFileIsCreatedOnFirstInstanceOnly) {
    const std::string path = data.root() + "Data/userSettings.dat";
    // The fixture's instance wrote this settings file on its first run.
    EXPECT_EQ(readTextFile(path), "ui_theme\nDefault.txt\n");
    EXPECT_EQ(plug->getSetting("ui_theme"), "Default.txt");
    writeTextFile("ui_size_percent\n150\nui_theme\nMine.txt\n", path);
    PluginFM* second = makePlugin();
    EXPECT_EQ(second->getSetting("ui_theme"), "Mine.txt");
    EXPECT_EQ(second->getSetting("ui_size_percent"), "150");
    EXPECT_EQ(second->getSetting("missing"), "");
    second->release();
    // The second instance read the existing file and did not rewrite it.
    EXPECT_EQ(readTextFile(path), "ui_size_percent\n150\nui_theme\nMine.txt\n");
}

TEST_F(PluginTest, EditorScaleFromTheSizeSetting) {
    EXPECT_EQ(plug->editorScale(), 1.0f);
    // Percent values from 10 to 1000, with or without a trailing '%', become the scale.
    // Out-of-range, non-numeric, empty or overflowing text gives 1.0.
    const std::pair<const char*, float> cases[] = {
        {"150", 1.5f},   {"125%", 1.25f}, {"10", 0.1f},
        {"1000", 10.0f}, {"5", 1.0f},     {"2000", 1.0f},
        {"abc", 1.0f},   {"", 1.0f},      {"99999999999999999999", 1.0f}};
    for (const auto& [text, scale] : cases) {
        plug->setSetting("ui_size_percent", text);
        EXPECT_FLOAT_EQ(plug->editorScale(), scale) << text;
    }
}

TEST_F(PluginTest, PresetFilesSaveOpenAndName) {
    setUp();
    bool reload = false;
    // Clears any pending preset change so the check after the save sees only the save's own
    // change.
    plug->takePresetChange(reload);
    const std::string pad = data.root() + "Presets/User/Pad.quillo";
    plug->setEditCount(12);
    plug->engine.param(13)->setValue(321.0f);
    ASSERT_TRUE(plug->savePreset(pad, true));
    // The current name is the path relative to the Presets folder.
    EXPECT_EQ(plug->getCurrentPresetName(), "User/Pad.quillo");
    EXPECT_EQ(plug->getEditCount(), 0);
    EXPECT_TRUE(plug->takePresetChange(reload));
    EXPECT_TRUE(reload);
    const std::vector<char> file = readFile(pad);
    ASSERT_EQ(file.size(), 374u); // the name and counter from before the save
    EXPECT_EQ(file[369], 0);

    plug->engine.param(13)->setValue(50.0f);
    plug->setEditCount(3);
    // Backslashes count as separators too, so the name becomes the last part after the Presets
    // folder.
    const std::string backslashed = data.root() + "Presets\\Bass.quillo";
    writeFile(file.data(), file.size(), backslashed, true);
    ASSERT_TRUE(plug->openPreset(backslashed, nullptr, true));
    EXPECT_EQ(plug->getCurrentPresetName(), "Bass.quillo");
    EXPECT_EQ(plug->getEditCount(), 0);
    EXPECT_EQ(plug->engine.param(13)->getValue(), 321.0f);

    // Reading into a scratch engine touches neither the own engine nor the name.
    SynthEngine scratch;
    plug->engine.param(13)->setValue(60.0f);
    ASSERT_TRUE(plug->openPreset(pad, &scratch, true));
    EXPECT_EQ(scratch.param(13)->getValue(), 321.0f);
    EXPECT_EQ(plug->engine.param(13)->getValue(), 60.0f);
    EXPECT_EQ(plug->getCurrentPresetName(), "Bass.quillo");

    // A refused file is not made current; a missing one raises the alert.
    const std::string junk = data.root() + "Presets/Junk.quillo";
    writeTextFile("not a preset at all", junk);
    EXPECT_FALSE(plug->openPreset(junk, nullptr, true));
    EXPECT_EQ(plug->getCurrentPresetName(), "Bass.quillo");
    const std::string missing = data.root() + "Presets/Missing.quillo";
    EXPECT_FALSE(plug->openPreset(missing, nullptr, true));
    std::string alert;
    plug->getAlert(alert);
    EXPECT_EQ(alert, "couldn't open preset: " + missing);

    // A write that cannot happen is reported and makes nothing current.
    const std::string blocked = data.root() + "Presets/Junk.quillo/Inside.quillo";
    // The parent Junk.quillo is a file, so the write fails with an alert and the current name is
    // unchanged.
    EXPECT_FALSE(plug->savePreset(blocked, true));
    plug->getAlert(alert);
    EXPECT_EQ(alert, "couldn't save preset: " + blocked);
    EXPECT_EQ(plug->getCurrentPresetName(), "Bass.quillo");
}

TEST_F(PluginTest, ProductInformation) {
    std::string text = plug->productInfoText();
    EXPECT_EQ(
        text.rfind("(hit ctrl+c to copy this)\r\n\r\nProduct: Quillo\r\nVersion: 1.0.3\r\nFormat: VST3\r\n"
                   "Arch: x86-64\r\nHost: /",
                   0),
        0u);
    EXPECT_NE(text.find("\r\nOS: Linux "), std::string::npos);
    // Before any set-up or block, buffer size and channels read -1 and the rate reads 0.
    const std::string before = "Buffersize: -1\r\nSamplerate: 0\r\nChannels: -1\r\n";
    ASSERT_GE(text.size(), before.size());
    EXPECT_EQ(text.substr(text.size() - before.size()), before);
    setUp(44100.0);
    HostBlock block(300);
    plug->process(block.data);
    text = plug->productInfoText();
    // Buffer size is the last processed block's frame count, 300, and the rate is the set-up rate.
    const std::string after = "Buffersize: 300\r\nSamplerate: 44100\r\nChannels: 2\r\n";
    EXPECT_EQ(text.substr(text.size() - after.size()), after);
}

// The state chunk as a DAW stores and restores it.
#include "HostTool.h"

#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

using HostState = PluginTest;

// Reads the value a chunk stores for parameter id. The tests compare it with plain values such as
// 30000 or 50, not with 0..1 positions.
float plainAt(const std::string& state, int id) {
    return floatAt(state, paramOffset(id));
}

// Checks a default chunk at the fixed places of its layout: the tag, the five bytes after it,
// Cutoff's float, the preset name's first byte and the trailing bypass word. The chunk is 378
// bytes in all.
TEST_F(HostState, FreshStateLayout) {
    const std::string s = state();
    ASSERT_EQ(s.size(), 378u);
    EXPECT_EQ(s.substr(0, 12), std::string("TrundaState\0", 12));
    EXPECT_EQ(s.substr(12, 5), std::string("\x03\x00\x01\x00\x01", 5));
    EXPECT_EQ(s.substr(69, 4), std::string("\x00\x60\xEA\x46", 4)); // Cutoff 30000.0f
    EXPECT_EQ(plainAt(s, 0), 1.0f);
    EXPECT_EQ(plainAt(s, 9), 50.0f);
    EXPECT_EQ(plainAt(s, 28), 1.0f);
    EXPECT_EQ(plainAt(s, 55), 1.0f);
    EXPECT_EQ(s[369], '\0');     // no preset name
    EXPECT_EQ(intAt(s, 374), 0); // bypass word
}

// Each case sends one normalized value at frame 0 and checks the plain value the chunk then holds.
// All the cases share one script, so a single render covers them.
TEST_F(HostState, AutomationReachesTheEngine) {
    struct Case {
        int id;
        const char* value;
        float expected;
    };
    const Case cases[] = {
        {13, "0.5", 547.7226f}, // 10 * 3000^0.5
        {1, "0.25", -175.0f},   // signed power curve
        {0, "0", 0.25f},        //
        {9, "1", 99.0f},        //
        {14, "nan", 0.0f},      // not a number: ignored
    };
    std::string script;
    for (const Case& c : cases)
        script += std::string("0 param ") + std::to_string(c.id) + " " + c.value + "\n";
    const std::string s = state({"--script", file("automation.txt", script + "1000 end\n")});
    for (const Case& c : cases)
        EXPECT_NEAR(plainAt(s, c.id), c.expected, std::fabs(c.expected) * 1e-5) << c.id;
}

TEST_F(HostState, RoundTripBetweenInstancesKeepsBytesAndSound) {
    const std::string setup =
        file("setup.txt", "0 param 13 0.6\n0 param 14 0.5\n0 param 5 0.4\n0 param 4 0.7\n"
                          "0 param 35 0.4\n0 param 26 0.3\n0 param 36 0.8\n2048 end\n");
    const std::string phrase = file("phrase.txt", "0 on 60 100\n0 on 64 90\n0.25s on 67 80\n0.5s off 60\n"
                                                  "0.5s off 64\n0.75s off 67\n1.5s end\n");
    // The host's roundtrip command reports whether two instances agreed on state and on audio. It
    // leaves their chunks and a recording in the test folder.
    const HostResult r = host({"roundtrip", bundle(), setup, phrase, root});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.first("roundtrip")["sameState"], "1");
    EXPECT_EQ(r.first("roundtrip")["sameAudio"], "1");
    const std::string a = readBytes(path("a.state"));
    EXPECT_EQ(a, readBytes(path("b.state")));
    // This differs from a fresh chunk because the setup moved seven parameters, so the equal
    // chunks above can't come from two untouched instances.
    EXPECT_NE(a, state());
    // The setup's 0.8 for parameter 36 must survive the trip as the plain value 60.
    EXPECT_NEAR(plainAt(a, 36), 60.0f, 1e-3);
    Audio audio;
    ASSERT_TRUE(readWavFile(path("a.wav"), audio));
    EXPECT_GT(rms(audio, 0, audio.frames()), 0.005);
}

// Run under ThreadSanitizer (label concurrency): shows any race between the state thread and the audio thread.
using HostStateConcurrency = PluginTest;

TEST_F(HostStateConcurrency, StateRestoresWhileProcessingRuns) {
    const std::string chunk =
        state({"--script", file("chunk.txt", "0 param 13 0.5\n0 param 35 0.3\n512 end\n")});
    const std::string phrase =
        file("phrase.txt", "0 on 60 100\n0 param 13 0.2\n0.1s on 64 100\n0.2s cc 64 127\n"
                           "0.3s off 60\n0.4s bend 12000\n0.5s cc 64 0\n0.6s on 67 90\n1s end\n");
    // The race command restores the chunk while the phrase plays notes, automation, sustain and
    // bend into the same instance.
    const HostResult r = host({"race", bundle(), file("chunk.bin", chunk), phrase});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // At least one restore must have happened, and no offered chunk may have been refused.
    EXPECT_GT(std::stoi(r.first("race")["restores"]), 0);
    EXPECT_EQ(r.first("race")["refused"], "0");
}

TEST_F(HostState, RefusedChunksChangeNothing) {
    // The instance under test has its own values first, so that a change would show.
    const std::string before = file("before.txt", "0 param 13 0.25\n0 param 0 0.75\n512 end\n");
    // good differs from defaults only in Cutoff. An accepted chunk must therefore also bring
    // parameter 0 back from before's 0.75 to its default of 1.
    const std::string good = state({"--script", file("good.txt", "0 param 13 0.5\n512 end\n")});
    ASSERT_EQ(good.size(), 378u);
    auto withVersion = [&](int32_t v) {
        std::string s = good;
        // The version is the int32 at bytes 12 to 15, in host byte order.
        std::memcpy(s.data() + 12, &v, 4);
        return s;
    };
    auto withByte = [&](size_t at, char c) {
        std::string s = good;
        s[at] = c;
        return s;
    };
    struct Case {
        const char* name;
        std::string chunk;
        bool accepted;
    };
    // The version cases bracket the accepted range: 512 and 65540 are refused, while 513 and
    // 65539, the version good itself carries, are taken.
    const Case cases[] = {
        {"wrong tag", withByte(0, 'X'), false},
        {"version 512", withVersion(512), false},
        {"version 65540", withVersion(65540), false},
        {"negative version", withVersion(-1), false},
        {"empty", "", false},
        {"tag only", good.substr(0, 11), false},
        {"cut inside the version", good.substr(0, 15), false},
        {"larger than any chunk", good + std::string(1 << 20, '\0'), false},
        {"version 513", withVersion(513), true},
        {"version 65539", good, true},
        {"any byte after the tag", withByte(11, 'x'), true},
        {"no bypass word", good.substr(0, 374), true},
    };
    for (const Case& c : cases) {
        // Each case is a new host run. The before script sets the instance's values, then the
        // offered chunk is given and the resulting state is written to after.bin.
        const HostResult r = host({"setstate", bundle(), file("offered.bin", c.chunk), "--script", before,
                                   "--out", path("after.bin")});
        ASSERT_EQ(r.exitCode, 0) << c.name << r.err;
        EXPECT_EQ(r.first("setstate")["accepted"], c.accepted ? "1" : "0") << c.name;
        const std::string after = readBytes(path("after.bin"));
        if (c.accepted) {
            EXPECT_EQ(plainAt(after, 13), plainAt(good, 13)) << c.name;
            EXPECT_EQ(plainAt(after, 0), 1.0f) << c.name;
        } else {
            // For a refused chunk, the host itself reports whether the state stayed as it was.
            EXPECT_EQ(r.first("setstate")["unchanged"], "1") << c.name;
        }
    }
}

// Cutting at paramOffset(5) keeps parameters 0 to 4. The chunk is still taken: the values present
// are applied and the missing ones stay as the instance had them.
TEST_F(HostState, ChunkCutInsideTheEngineBlockKeepsTheRest) {
    // Parameters 0..4 are in the chunk; Cutoff (13) is beyond its end.
    const std::string good =
        state({"--script", file("good.txt", "0 param 0 0.5\n0 param 13 0.5\n512 end\n")});
    const std::string before = file("before.txt", "0 param 0 0.75\n0 param 13 0.25\n512 end\n");
    // reference is what before alone leaves, so Cutoff after the cut chunk must equal it.
    const std::string reference = state({"--script", before});
    const HostResult r = host({"setstate", bundle(), file("offered.bin", good.substr(0, paramOffset(5))),
                               "--script", before, "--out", path("after.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string after = readBytes(path("after.bin"));
    EXPECT_EQ(plainAt(after, 0), plainAt(good, 0));
    EXPECT_EQ(plainAt(after, 13), plainAt(reference, 13));
}

TEST_F(HostState, InitialPresetIsLoadedAtTheFirstSetUpOnly) {
    const std::string defaults = state();
    const std::string preset =
        state({"--script", file("preset.txt", "0 param 13 0.5\n0 param 9 1\n512 end\n")});
    std::filesystem::create_directories(dataFolder() + "Data");
    // The preset is written without its bypass word, a form the refused-chunks test shows is
    // accepted.
    file("data/Vantrel31/Quillo/Data/init.quillo", preset.substr(0, 374));

    const std::string fresh = state();
    EXPECT_EQ(plainAt(fresh, 13), plainAt(preset, 13));
    // Parameter 9 at normalized 1 stores 99, as in the automation test.
    EXPECT_EQ(plainAt(fresh, 9), 99.0f);

    // Later set-ups, at another rate or the same one, keep what was played since.
    const std::string later =
        state({"--script", file("later.txt", "0 param 13 0.25\n1000 reset 44100\n"
                                             "2000 reset 48000\n3000 reset\n4000 end\n")});
    // 10 * 3000^0.25 = 10 * 7.401 = 74.01. The automated value, not the preset's 547.72, survives
    // all three resets.
    EXPECT_NEAR(plainAt(later, 13), 10 * std::pow(3000.0, 0.25), 1e-2);
    EXPECT_EQ(plainAt(later, 9), 99.0f);

    // A restored project replaces the initial preset.
    const std::string restored = state({"--state", file("defaults.bin", defaults)});
    // A restored default chunk wins over the preset, bringing Cutoff back to 30000 and parameter 9
    // to 50.
    EXPECT_EQ(plainAt(restored, 13), 30000.0f);
    EXPECT_EQ(plainAt(restored, 9), 50.0f);
}

} // namespace

// Notes, controllers and their timing, played through the host as a DAW plays them.
#include "HostTool.h"

#include <cmath>

namespace {

using HostRender = PluginTest;

double keyHz(double key) {
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}
size_t at(double seconds) {
    return (size_t)(seconds * 48000);
}

TEST_F(HostRender, NoteSoundsAtItsPitchAndStopsAfterRelease) {
    for (int key : {45, 57, 69, 81}) {
        const Audio a =
            render("0 on " + std::to_string(key) + " 100\n1s off " + std::to_string(key) + "\n2s end\n");
        ASSERT_EQ(a.frames(), at(2)) << key;
        const double held = rms(a, at(0.3), at(0.9));
        EXPECT_GT(held, 0.01) << key;
        EXPECT_NEAR(pitchHz(a, at(0.3), at(0.9)), keyHz(key), keyHz(key) * 0.003) << key;
        // The loudness envelope releases in 0.2 s by default.
        EXPECT_LT(rms(a, at(1.6), at(2)), held * 1e-3) << key;
    }
}

TEST_F(HostRender, MessagesTakeEffectAtTheStartOfTheirSubBlock) {
    struct Case {
        int block, offset, expectedStart;
    };
    const Case cases[] = {
        {512, 0, 0},        // at the block's start
        {512, 100, 512},    // later offsets wait for the next block
        {512, 512, 512},    //
        {5000, 3000, 4096}, // a 5000-frame block runs as 2048 + 2048 + 904
        {5000, 2048, 2048}, //
        {5000, 4500, 5000}, // after the last sub-block's start: the next block
    };
    for (const Case& c : cases) {
        const Audio a = render(std::to_string(c.offset) + " on 69 100\n12000 end\n",
                               {"--block", std::to_string(c.block)});
        const long start = firstAudibleFrame(a);
        EXPECT_GE(start, c.expectedStart) << c.block << " " << c.offset;
        EXPECT_LT(start, c.expectedStart + 64) << c.block << " " << c.offset;
    }
}

TEST_F(HostRender, EquivalentMessagesRenderTheSameAudio) {
    struct Case {
        const char* name;
        const char* script;
        const char* same;
    };
    const Case cases[] = {
        {"velocity 0 is a note off", "0 on 69 100\n0.3s on 69 0\n1s end\n",
         "0 on 69 100\n0.3s off 69\n1s end\n"},
        {"program change does nothing", "0 on 69 100\n0.2s program 5\n0.4s off 69\n1s end\n",
         "0 on 69 100\n0.4s off 69\n1s end\n"},
    };
    for (const Case& c : cases) {
        const Audio a = render(c.script);
        const Audio b = render(c.same);
        EXPECT_GT(rms(a, 0, at(0.3)), 0.01) << c.name;
        EXPECT_EQ(a.channels, b.channels) << c.name;
    }
}

TEST_F(HostRender, ControllersArriveThroughTheMidiMapping) {
    // All notes off (CC 123) ends a held note; sustain (CC 64) holds a released one.
    const Audio held = render("0 on 69 100\n1.5s end\n");
    const Audio allOff = render("0 on 69 100\n0.5s cc 123 0\n1.5s end\n");
    const Audio sustained = render("0 on 69 100\n0.1s cc 64 127\n0.5s off 69\n1.5s cc 64 0\n2.5s end\n");
    const double level = rms(held, at(1.1), at(1.5));
    EXPECT_GT(level, 0.01);
    EXPECT_LT(rms(allOff, at(1.1), at(1.5)), level * 1e-3);
    EXPECT_GT(rms(sustained, at(1.1), at(1.5)), level * 0.5);
    EXPECT_LT(rms(sustained, at(2.1), at(2.5)), level * 1e-3);

    // Pitch bend over the default range of 2 semitones.
    struct Case {
        int bend;
        double semitones;
    };
    for (const Case& c : {Case{8192, 0}, Case{16383, 2 * 8191.0 / 8192}, Case{0, -2}}) {
        const Audio a = render("0 bend " + std::to_string(c.bend) + "\n0 on 69 100\n1s end\n");
        EXPECT_NEAR(pitchHz(a, at(0.3), at(0.9)), keyHz(69 + c.semitones), 1.0) << c.bend;
    }
}

} // namespace

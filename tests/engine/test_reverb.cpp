#include "Reverb.h"
#include "SimdPaths.h"
#include "signal_measure.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace signal_measure;

namespace {

struct Settings {
    float decay = 2.0f;
    float size = 10.0f;
    float density = 100.0f;
};

// Runs the reverb over stereo sends in engine-sized calls of `block` frames and returns the added output.
void runReverb(Reverb& reverb, const Settings& s, const std::vector<float>& sendL,
               const std::vector<float>& sendR, std::vector<float>& outL, std::vector<float>& outR,
               int block = 16) {
    const size_t frames = sendL.size();
    outL.assign(frames, 0.0f);
    outR.assign(frames, 0.0f);
    for (size_t pos = 0; pos < frames; pos += size_t(block)) {
        const int n = int(std::min<size_t>(size_t(block), frames - pos));
        reverb.decaySeconds = s.decay;
        reverb.sizeMetres = s.size;
        reverb.density = s.density;
        float* sends[2] = {const_cast<float*>(sendL.data()) + pos, const_cast<float*>(sendR.data()) + pos};
        float* outs[2] = {outL.data() + pos, outR.data() + pos};
        reverb.process(sends, outs, n);
    }
}

size_t firstAbove(const std::vector<float>& x, float threshold) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold) return i;
    return x.size();
}

} // namespace

// Longest-first decay rate of the stereo output in dB per second, fitted between `from` and `to`
// seconds after the start of the output.
double decayRate(const std::vector<float>& l, const std::vector<float>& r, float rate, double from,
                 double to) {
    const size_t window = size_t(rate * 0.02f);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (size_t p = 0; p + window <= l.size(); p += window) {
        const double t = (p + 0.5 * window) / rate;
        if (t < from || t > to) continue;
        double energy = 0;
        for (size_t i = p; i < p + window; ++i) energy += double(l[i]) * l[i] + double(r[i]) * r[i];
        const double db = 10 * std::log10(energy / window + 1e-30);
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++n;
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

TEST(Reverb, FirstOutputArrivesAfterTheShortestDelay) {
    for (float rate : {44100.0f, 48000.0f}) {
        for (float size : {3.0f, 10.0f, 30.0f}) {
            const float base = std::max(0.01f, size / 343.0f) * rate; // at least 0.01 s
            auto window = [&](float ratio) {
                const float A = base * ratio;
                return 0.019f * A / (1 + A / (0.1f * rate)) + 4; // modulation depth and kernel taps
            };
            const size_t frames = size_t(3 * base + 400);
            std::vector<float> sendL(frames, 0.0f), sendR(frames, 0.0f), outL, outR;
            for (int i = 100; i < 164; ++i) sendL[i] = 1.0f;

            // All eight stages: the left send reaches the left lines first; the shortest of them is
            // stage 7's, which being odd sounds on the right; stage 6 is the first on the left.
            Reverb dense;
            dense.setSampleRate(rate, 200);
            runReverb(dense, {2, size, 100}, sendL, sendR, outL, outR);
            const float right = 100 + base * std::exp2(-8.6f / 12);
            const float left = 100 + base * std::exp2(-6.4f / 12);
            EXPECT_NEAR(float(firstAbove(outR, 1e-7f)), right, window(std::exp2(-8.6f / 12)))
                << rate << " " << size;
            EXPECT_NEAR(float(firstAbove(outL, 1e-7f)), left, window(std::exp2(-6.4f / 12)))
                << rate << " " << size;

            // Density 0: one stage whose allpass is a plain delay, so the send travels both delays.
            Reverb sparse;
            sparse.setSampleRate(rate, 200);
            runReverb(sparse, {2, size, 0}, sendL, sendR, outL, outR);
            const float through =
                100 + std::max(34.0f, base) + std::max(34.0f, base * std::exp2(-15.0f / 12));
            EXPECT_NEAR(float(firstAbove(outL, 1e-7f)), through, 2 * window(1)) << rate << " " << size;
            EXPECT_GT(firstAbove(outR, 1e-7f), firstAbove(outL, 1e-7f) + size_t(base / 2))
                << rate << " " << size;
        }
    }
}

TEST(Reverb, DecayFollowsTheDecayTime) {
    const float rate = 48000;
    for (float decay : {0.3f, 1.0f, 3.0f}) {
        for (float density : {0.0f, 50.0f, 100.0f}) {
            Reverb reverb;
            reverb.setSampleRate(rate, 200);
            const size_t frames = size_t(rate * (1.5f * decay + 0.2f));
            std::vector<float> sendL(frames, 0.0f), sendR(frames, 0.0f), outL, outR;
            std::mt19937 rng(5);
            std::uniform_real_distribution<float> noise(-1, 1);
            for (size_t i = 0; i < 4800; ++i) sendL[i] = sendR[i] = noise(rng);
            runReverb(reverb, {decay, 20, density}, sendL, sendR, outL, outR);
            // A sample that has travelled Decay seconds of delay has lost about 30.3 dB.
            const double dbPerDecay =
                decayRate(outL, outR, rate, 0.1 + 0.25 * decay, 0.1 + 1.25 * decay) * decay;
            EXPECT_NEAR(dbPerDecay, -30.3, 3.0) << decay << " " << density;
        }
    }
}

TEST(Reverb, StageCountFollowsDensity) {
    const float rate = 48000;
    struct Case {
        float density, stages, allpass;
    };
    const Case cases[] = {{0, 1, 0},      {6.25f, 1, -0.3f}, {12.5f, 1, -0.6f},
                          {25, 2, -0.6f}, {60, 4.8f, -0.6f}, {100, 8, -0.6f}};
    for (const Case& c : cases) {
        Reverb reverb;
        reverb.setSampleRate(rate, 200);
        reverb.reset();
        EXPECT_EQ(reverb.stageCount, 0.0f);
        std::vector<float> sendL(size_t(rate / 100), 0.1f), sendR(size_t(rate / 100), -0.1f), outL, outR;
        // Stages enter at 100 per second.
        runReverb(reverb, {1, 10, c.density}, sendL, sendR, outL, outR);
        EXPECT_NEAR(reverb.stageCount, std::min(1.0f, c.stages), 1e-3f) << c.density;
        sendL.assign(size_t(rate), 0.1f);
        sendR.assign(size_t(rate), -0.1f);
        runReverb(reverb, {1, 10, c.density}, sendL, sendR, outL, outR);
        EXPECT_NEAR(reverb.stageCount, c.stages, 1e-3f) << c.density;
        const int running = int(std::ceil(c.stages));
        for (int k = 0; k < Reverb::maxStages; ++k) {
            const int lane = 2 * k + 1; // stage k's right channel
            EXPECT_EQ(reverb.allpassLines.filled[lane] > 0, k < running) << c.density << " stage " << k;
            if (k < running) {
                EXPECT_NEAR(reverb.allpassLines.allpassCoefficient[lane], c.allpass, 1e-3f)
                    << c.density << " stage " << k;
            }
        }
    }

    // A stage that leaves keeps its contents; it is cleared again when it re-enters.
    Reverb reverb;
    reverb.setSampleRate(rate, 200);
    std::vector<float> sendL(size_t(rate / 2), 0.1f), sendR(size_t(rate / 2), 0.2f), outL, outR;
    runReverb(reverb, {1, 10, 100}, sendL, sendR, outL, outR);
    runReverb(reverb, {1, 10, 0}, sendL, sendR, outL, outR);
    EXPECT_NEAR(reverb.stageCount, 1.0f, 1e-3f);
    const int& departed = reverb.mainLines.filled[2 * 5]; // stage 5's left channel
    const int kept = departed;
    EXPECT_GT(kept, 0);
    runReverb(reverb, {1, 10, 0}, sendL, sendR, outL, outR);
    EXPECT_EQ(departed, kept);
    sendL.assign(32, 0.0f);
    sendR.assign(32, 0.0f);
    runReverb(reverb, {1, 10, 100}, sendL, sendR, outL, outR, 32);
    EXPECT_EQ(reverb.mainLines.filled[2 * 1], 32);
    EXPECT_EQ(departed, kept);
}

TEST(Reverb, RateChangeKeepsTheTailAndResetSilencesIt) {
    Reverb reverb;
    reverb.setSampleRate(48000, 200);
    std::vector<float> sendL(4800), sendR(4800), outL, outR;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> noise(-1, 1);
    for (size_t i = 0; i < sendL.size(); ++i) sendL[i] = sendR[i] = noise(rng);
    runReverb(reverb, {2, 10, 100}, sendL, sendR, outL, outR);

    reverb.setSampleRate(44100, 200);
    EXPECT_EQ(reverb.ringLength(), (int(44100 * (200 / 343.0f) + 3) / 4 * 4 + 31) / 32 * 32);
    const std::vector<float> silence(4410, 0.0f);
    runReverb(reverb, {2, 10, 100}, silence, silence, outL, outR);
    EXPECT_GT(rms(outL), 1e-3);
    EXPECT_TRUE(allFinite(outL) && allFinite(outR));

    reverb.reset();
    runReverb(reverb, {2, 10, 100}, silence, silence, outL, outR);
    EXPECT_EQ(rms(outL) + rms(outR), 0.0);
}

TEST(Reverb, RecoversFromNonFiniteInputAfterReset) {
    for (float poison : {std::nanf(""), INFINITY}) {
        Reverb reverb;
        reverb.setSampleRate(48000, 200);
        std::vector<float> sendL(9600, 0.1f), sendR(9600, -0.1f), outL, outR;
        sendL[700] = poison;
        runReverb(reverb, {2, 5, 100}, sendL, sendR, outL, outR);
        EXPECT_FALSE(allFinite(outL) && allFinite(outR));
        reverb.reset();
        sendL[700] = 0.1f;
        runReverb(reverb, {2, 5, 100}, sendL, sendR, outL, outR);
        EXPECT_TRUE(allFinite(outL) && allFinite(outR));
        EXPECT_GT(rms(outL), 1e-3);
    }
}

TEST(Reverb, IgnoresBadRatesAndNeverHangs) {
    std::vector<float> sendL(100, 1.0f), sendR(100, 1.0f), outL, outR;
    // Before any valid rate: silence, and the call returns.
    Reverb reverb;
    for (float bad : {0.0f, -44100.0f, std::nanf(""), INFINITY, 1e30f}) {
        reverb.setSampleRate(bad, 200);
        EXPECT_EQ(reverb.sampleRate, 0.0f) << bad;
        runReverb(reverb, {}, sendL, sendR, outL, outR);
        EXPECT_EQ(rms(outL) + rms(outR), 0.0) << bad;
    }
    reverb.setSampleRate(48000, std::nanf(""));
    EXPECT_EQ(reverb.sampleRate, 0.0f);
    // After a valid rate a bad one changes nothing.
    reverb.setSampleRate(48000, 200);
    const int length = reverb.ringLength();
    reverb.setSampleRate(std::nanf(""), 200);
    EXPECT_EQ(reverb.sampleRate, 48000.0f);
    EXPECT_EQ(reverb.ringLength(), length);
    // Tiny rates give rings of 0 or 32 samples: silence, no endless loop.
    for (float tiny : {1.0f, 2.0f, 10.0f, 60.0f}) {
        Reverb small;
        small.setSampleRate(tiny, 200);
        runReverb(small, {}, sendL, sendR, outL, outR);
        EXPECT_TRUE(allFinite(outL) && allFinite(outR)) << tiny;
    }
}

TEST(Reverb, StaysStableAtEveryRateAndSetting) {
    // Held settings (a new random set after a reset each second), Size and Density sweeping, and every
    // setting jumping every 64 blocks. Decay jumping from its floor to long times replays what was fed in at
    // the floor's high input gain, so that case is checked only for finite output.
    enum Mode { Held, Sweeping, Jumping };
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> unit(0, 1);
    auto randomise = [&](Reverb& r) {
        r.decaySeconds = 0.005f + 12 * unit(rng) * unit(rng); // also below the 0.01 s floor
        r.sizeMetres = 0.1f + 120 * unit(rng);
        r.density = 100 * unit(rng);
    };
    for (Mode mode : {Held, Sweeping, Jumping}) {
        for (float rate : {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
            Reverb reverb;
            reverb.setSampleRate(rate, 200);
            float sendL[16], sendR[16], outL[16], outR[16];
            float* sends[2] = {sendL, sendR};
            float* outs[2] = {outL, outR};
            const int blocks = int(rate * 2 / 16);
            const int blocksPerSecond = int(rate / 16);
            float peak = 0;
            for (int b = 0; b < blocks; ++b) {
                const float t = float(b) * 16 / rate;
                if (mode == Held && b % blocksPerSecond == 0) {
                    reverb.reset();
                    randomise(reverb);
                }
                if (mode == Sweeping) {
                    reverb.decaySeconds = 3;
                    reverb.sizeMetres = 1 + 98 * (0.5f + 0.5f * std::sin(t * 2));
                    reverb.density = 50 + 50 * std::sin(t * 5);
                }
                if (mode == Jumping && b % 64 == 0) randomise(reverb);
                for (int i = 0; i < 16; ++i) {
                    sendL[i] = 2 * unit(rng) - 1;
                    sendR[i] = b % 200 < 100 ? 2 * unit(rng) - 1 : 0.0f;
                    outL[i] = outR[i] = 0;
                }
                reverb.process(sends, outs, 16);
                for (int i = 0; i < 16; ++i) {
                    ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i]))
                        << mode << " " << rate << " " << b;
                    peak = std::max({peak, std::fabs(outL[i]), std::fabs(outR[i])});
                }
            }
            if (mode != Jumping) {
                EXPECT_LT(peak, 4.0f) << mode << " " << rate;
            }
            EXPECT_GT(peak, 0.01f) << mode << " " << rate;
        }
    }
}

// Every line of every running stage is worked side by side on the vector paths; each must give what the
// plain loops give, bit for bit: stages fading in and out (odd counts too), taps placed and drifting,
// rings wrapping, delays beyond the ring (silent reads) and rings too short for the allpass.
TEST(Reverb, VectorLanesMatchThePlainLoopsBitForBit) {
    struct Case {
        float rate, maxSize;
    };
    // 60 m rooms at most: larger sizes push the longest delays past the ring. At 20 Hz the ring holds
    // 32 samples: every read is silent and every allpass is left out.
    const Case cases[] = {{48000, 60}, {8000, 200}, {96000, 30}, {20, 200}};
    for (SimdPath path : availableSimdPaths()) {
        if (path == SimdPath::Plain) continue;
        for (const Case& c : cases) {
            Reverb plain, lanes;
            plain.setSampleRate(c.rate, c.maxSize);
            lanes.setSampleRate(c.rate, c.maxSize);
            std::mt19937 rng(21);
            std::uniform_real_distribution<float> unit(0, 1);
            const int blockSizes[] = {16, 7, 32, 100, 1};
            float sendL[100], sendR[100];
            float* sends[2] = {sendL, sendR};
            for (int block = 0; block < 3000; ++block) {
                if (block % 150 == 0) {
                    const float decay = 0.05f + 5 * unit(rng), size = 0.5f + 119 * unit(rng) * unit(rng);
                    const float density = block % 450 == 0 ? 100 : 100 * unit(rng);
                    for (Reverb* r : {&plain, &lanes})
                        r->decaySeconds = decay, r->sizeMetres = size, r->density = density;
                }
                const int n = blockSizes[block % 5];
                for (int i = 0; i < n; ++i) {
                    sendL[i] = block % 300 < 60 ? 2 * unit(rng) - 1 : 0.0f;
                    sendR[i] = block % 300 < 30 ? 2 * unit(rng) - 1 : 0.0f;
                }
                float outs[2][2][100] = {};
                for (int k = 0; k < 2; ++k) {
                    ScopedSimdPath scope(k == 0 ? SimdPath::Plain : path);
                    float* outputs[2] = {outs[k][0], outs[k][1]};
                    (k == 0 ? plain : lanes).process(sends, outputs, n);
                }
                ASSERT_EQ(std::memcmp(outs[0], outs[1], sizeof outs[0]), 0)
                    << simdPathName(path) << " " << c.rate << " Hz, block " << block;
            }
            EXPECT_EQ(std::memcmp(&plain.mainLines, &lanes.mainLines, sizeof plain.mainLines), 0);
            EXPECT_EQ(std::memcmp(&plain.allpassLines, &lanes.allpassLines, sizeof plain.allpassLines), 0);
            EXPECT_EQ(std::memcmp(plain.inputGain, lanes.inputGain, sizeof plain.inputGain), 0);
        }
    }
}

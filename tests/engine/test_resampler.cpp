/*
 * Checks the voice resampler, which turns frames rendered at an internal rate (ratio times the
 * host rate) into host-rate frames, plus its four-tap interpolation kernel and shaped
 * state-variable filters. runResampler mimics the render loop: setRatio returns how many internal
 * frames a block of host frames needs, the generator fills them, write sends them through the
 * anti-alias filter into the ring, and read pulls host frames back through the reconstruction
 * filter. Tests measure tone frequency, level and suppression, the ring's lead and guard slots,
 * redesign, damping, stability under bad input, and bit-exact agreement of grouped and split
 * filter paths with the plain ones.
 */
#include "InterpolationKernel.h"
#include "VoiceResampler.h"
#include "signal_measure.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace signal_measure;

namespace {

// Default host rate in Hz; tones are given in Hz and divided by it to get cycles per host sample.
constexpr float hostRate = 48000.0f;

// Drives the resampler as the render loop does: 16-frame sub-blocks, smoothing 1 on the first block.
// The left channel carries the generator's samples, the right channel their negation.
template <typename Generator>
std::vector<float> runResampler(VoiceResampler& rs, float ratio, float antiAlias, size_t hostFrames,
                                Generator next, float hostRateHz = hostRate,
                                std::vector<float>* right = nullptr) {
    std::vector<float> out;
    out.reserve(hostFrames);
    // Internal counts are asserted to stay within these 256 frames per channel, and read later
    // reuses the same buffers for its host output.
    float bufL[256], bufR[256];
    float* bufs[2] = {bufL, bufR};
    bool first = true;
    const float internalRate = ratio * hostRateHz;
    while (out.size() < hostFrames) {
        // Host frames go in sub-blocks of 16, with the last one shorter when hostFrames is not a
        // multiple of 16; 48000 gives exactly 3000 blocks.
        const int n = int(std::min<size_t>(16, hostFrames - out.size()));
        // setRatio comes before each write and returns the internal frames to render for n host
        // frames; on the first call this is int(n * ratio + 3), 36 for 16 frames at 2.08.
        const int count = rs.setRatio(ratio, antiAlias, n);
        EXPECT_GE(count, 0);
        EXPECT_LE(count, 256);
        for (int i = 0; i < count; ++i) {
            // The right channel is the exact negation of the left, so both channels carry the same
            // signal and any channel mix-up would show.
            bufL[i] = next();
            bufR[i] = -bufL[i];
        }
        // The first block uses the full step 1, so coefficients need not glide in from their
        // initial set. Later blocks use a per-sample glide of 500 / rate, the first argument
        // scaled by the internal rate and the second by the host rate; at 48 kHz that is about
        // 0.0104.
        rs.setSmoothing(first ? 1.0f : std::min(1.0f, 500.0f / internalRate),
                        first ? 1.0f : std::min(1.0f, 500.0f / hostRateHz));
        first = false;
        // write consumes exactly the count setRatio returned, then read yields n host frames into
        // the same buffers.
        rs.write(bufs, size_t(count), 2);
        rs.read(bufs, size_t(n), 2);
        out.insert(out.end(), bufL, bufL + n);
        if (right) right->insert(right->end(), bufR, bufR + n);
    }
    return out;
}

// A sine advancing cyclesPerSample cycles per call; the phase is wrapped into [0, 1) after every
// step, so it never grows large and loses double precision over long runs.
auto sine(double cyclesPerSample, double amplitude) {
    return [phase = 0.0, cyclesPerSample, amplitude]() mutable {
        const float v = float(amplitude * std::sin(twoPi * phase));
        phase += cyclesPerSample;
        phase -= std::floor(phase);
        return v;
    };
}

// Counts internal samples from the fractional read position to the integer write position. When
// readPos is past writePos, the writer has wrapped, so one ring length is added. For example,
// writePos 2 and readPos ringLength - 2.5 give 4.5.
float leadOf(const VoiceResampler& rs) {
    float available = float(rs.writePos) - rs.readPos;
    if (rs.readPos > float(rs.writePos)) available += float(VoiceResampler::ringLength);
    return available;
}

} // namespace

// Rows 0 and 512 are pinned to four places, and every row's taps must sum to one, so a constant
// passes at unit gain.
TEST(InterpolationKernel, RowsSmoothAndSumToOne) {
    const float row0[4] = {0.2024f, 0.5952f, 0.2024f, 0.0f};
    const float row512[4] = {0.0396f, 0.4604f, 0.4604f, 0.0396f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(interpolationKernel[0][k], row0[k], 5e-5f) << k;
        EXPECT_NEAR(interpolationKernel[512][k], row512[k], 5e-5f) << k;
    }
    for (int p = 0; p < kernelRows; ++p) {
        const KernelRow& w = interpolationKernel[p];
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-6f) << p;
    }
    // A ramp shows the one-sample lag: position i + f reads back the value at i + 1 + f.
    const float ramp[4] = {1, 2, 3, 4};
    // Row 512 lands exactly halfway between 2 and 3, so it is the half-sample position.
    EXPECT_NEAR(kernelRead(ramp, 0), 2.0f, 1e-6f);
    EXPECT_NEAR(kernelRead(ramp, 512), 2.5f, 1e-6f);
}

TEST(ShapedSvf, FollowsItsPrototype) {
    // Shapes the resampler asks for: plain low-pass, resonant, levelling-off numerators, real poles.
    const SvfShape shapes[] = {
        {0.44f, 1.25f, 1, 0, 0, 0},       {0.2f, 0.7f, 1, 0.5f, 0.3f, 0},      {0.05f, 1.0f, 1, 0, 1.96f, 0},
        {0.3f, 2.5f, 1, -1.5f, 1.96f, 0}, {0.01f, 0.6f, 1, 0.95f, 0.1225f, 0}, {0.002f, 0.9f, 1, 1.3f, 0, 0},
    };
    for (const SvfShape& shape : shapes) {
        ShapedSvf design;
        design.design(shape, true);
        // f1 = cutoff / (1 + 2.01 cutoff) stays below 1 / 2.01, under half a cycle per sample for
        // any cutoff; for cutoff 0.44 it is about 0.2335.
        const double f1 = shape.cutoff / (1 + 2.01 * shape.cutoff);
        for (double x : {0.0005, f1}) {
            // Each test frequency runs on a fresh copy of the designed filter, so the two
            // measurements share no state.
            ShapedSvf filter = design;
            std::vector<float> buf(20000);
            auto next = sine(x, 1.0);
            for (float& v : buf) v = next();
            float* channel = buf.data();
            filter.process(&channel, 1, buf.size());
            // The first 10000 of 20000 samples are dropped so the filter's start-up transient does
            // not reach the measurement.
            const std::vector<float> settled(buf.begin() + 10000, buf.end());
            // Prototype power at t = (x / cutoff)^2 is u0 + u1 t + u2 t^2 over (1 - t)^2 +
            // damping^2 t. For the first shape at f1, t is about 0.282 and power about 1 / 0.956,
            // roughly 1.046. The measured amplitude must lie within 0.8 dB of its square root,
            // about 1.023.
            const double t = (x / shape.cutoff) * (x / shape.cutoff);
            const double power = (shape.u0 + t * (shape.u1 + t * shape.u2)) /
                                 ((1 - t) * (1 - t) + shape.damping * shape.damping * t);
            const double errorDb = 20 * std::log10(amplitudeAt(settled, x) / std::sqrt(power));
            EXPECT_NEAR(errorDb, 0.0, 0.8) << "cutoff " << shape.cutoff << " at " << x;
        }
    }
}

TEST(VoiceResampler, KeepsFrequencyAndLevelOfATone) {
    // Four ratios, one of them below 1, three anti-alias settings and two tones; each combination
    // must arrive at the same host frequency and level.
    for (float ratio : {1.0f, 4.0f / 3.0f, 2.08f, 0.5f}) {
        for (float antiAlias : {0.0f, 0.5f, 1.0f}) {
            for (double toneHz : {1000.0, 4000.0}) {
                VoiceResampler rs;
                const std::vector<float> out =
                    runResampler(rs, ratio, antiAlias, 48000, sine(toneHz / (ratio * hostRate), 0.5));
                // The first 4800 host frames, 0.1 s, are skipped so the filters' start-up has
                // passed.
                const std::vector<float> settled(out.begin() + 4800, out.end());
                const double levelDb = 20 * std::log10(amplitudeAt(settled, toneHz / hostRate) / 0.5);
                // Frequency must hold within 0.05 Hz, and level within 0.8 dB of the 0.5 input
                // amplitude.
                EXPECT_NEAR(zeroCrossingFrequency(settled) * hostRate, toneHz, 0.05)
                    << "ratio " << ratio << " anti-alias " << antiAlias;
                EXPECT_NEAR(levelDb, 0.0, 0.8)
                    << "ratio " << ratio << " anti-alias " << antiAlias << " tone " << toneHz;
            }
        }
    }
}

TEST(VoiceResampler, SuppressesWhatLiesAboveTheReconstructionCutoff) {
    // A tone above the reconstruction corner (0.44 x min(1, ratio) of the host rate) and where it lands:
    // itself, its alias below the host Nyquist, or the image of a low internal rate.
    struct Case {
        float ratio;
        double toneHz;
        double landsHz;
        double maxDb;
    };
    // At 4/3 the internal rate is 64 kHz and 28 kHz folds to 48 - 28 = 20 kHz. At 2.08 (99.84
    // kHz), 40 kHz folds to 8 kHz. At 0.5, the 24 kHz internal rate images 9.6 kHz to 24 - 9.6 =
    // 14.4 kHz. At 1, the 23 kHz tone stays put, above the 21.12 kHz corner.
    const Case cases[] = {
        {1.0f, 23000, 23000, -6},
        {4.0f / 3.0f, 28000, 20000, -12},
        {2.08f, 40000, 8000, -16},
        {0.5f, 9600, 14400, -24},
    };
    for (const Case& c : cases) {
        for (float antiAlias : {0.5f, 1.0f}) {
            VoiceResampler rs;
            const std::vector<float> out =
                runResampler(rs, c.ratio, antiAlias, 48000, sine(c.toneHz / (c.ratio * hostRate), 0.5));
            const std::vector<float> settled(out.begin() + 4800, out.end());
            EXPECT_LT(20 * std::log10(amplitudeAt(settled, c.landsHz / hostRate) / 0.5), c.maxDb)
                << "ratio " << c.ratio << " anti-alias " << antiAlias;
        }
    }
    // Anti-Alias reshapes the filters: at 100 % an alias is far weaker than at 0 %.
    double alias[2];
    // The same 40 kHz tone at ratio 2.08 with anti-alias 0 and 1; the 8 kHz alias at 1 must be
    // under a quarter of the one at 0, about 12 dB lower.
    for (int i = 0; i < 2; ++i) {
        VoiceResampler rs;
        const std::vector<float> out =
            runResampler(rs, 2.08f, float(i), 48000, sine(40000 / (2.08 * hostRate), 0.5));
        alias[i] = amplitudeAt(std::vector<float>(out.begin() + 4800, out.end()), 8000 / hostRate);
    }
    EXPECT_LT(alias[1], alias[0] / 4);
}

TEST(VoiceResampler, KeepsItsLeadAndMirrorsTheGuards) {
    for (float ratio : {0.0052f, 0.5f, 1.0f, 4.0f / 3.0f, 2.08f, 7.6f}) {
        VoiceResampler rs;
        // The first call's count is int(16 * ratio + 3): 36 at 2.08, 3 at 0.0052 and 124 at 7.6.
        EXPECT_EQ(rs.setRatio(ratio, 0.5f, 16), int(16 * ratio + 3)) << ratio;
        float bufL[256] = {}, bufR[256] = {};
        float* bufs[2] = {bufL, bufR};
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> noise(-1, 1);
        for (int block = 0; block < 400; ++block) {
            // Block sizes cycle from 1 to 16 host frames, so the fractional read position passes
            // through many phases.
            const int n = 1 + block % 16;
            const int count = rs.setRatio(ratio, 0.5f, n);
            ASSERT_GE(count, 0);
            for (int i = 0; i < count; ++i) bufL[i] = bufR[i] = noise(rng);
            rs.write(bufs, size_t(count), 2);
            rs.read(bufs, size_t(n), 2);
            // After every block, the reader must trail the writer by 4 to 5 internal samples,
            // whatever the ratio or block size.
            const float lead = leadOf(rs);
            ASSERT_GE(lead, 4.0f - 1e-3f) << ratio << " block " << block;
            ASSERT_LE(lead, 5.0f + 1e-3f) << ratio << " block " << block;
            // The four slots past ringLength must mirror the first four, the samples a four-tap
            // read starting near the end of the ring would run on into.
            for (size_t ch = 0; ch < 2; ++ch)
                for (uint64_t g = 0; g < 4; ++g)
                    ASSERT_EQ(rs.rings[ch][VoiceResampler::ringLength + g], rs.rings[ch][g]);
        }
    }
}

TEST(VoiceResampler, RedesignsOnlyWhenTheShapeMoves) {
    VoiceResampler rs;
    rs.setRatio(4.0f / 3.0f, 0.5f, 16);
    // The target coefficient is overwritten with a marker. A repeated setRatio with the same ratio
    // and anti-alias must leave it alone, while a changed anti-alias must redesign and replace it.
    rs.antiAlias.target.g = 123.0f;
    rs.setRatio(4.0f / 3.0f, 0.5f, 16);
    EXPECT_EQ(rs.antiAlias.target.g, 123.0f);
    rs.setRatio(4.0f / 3.0f, 0.6f, 16);
    EXPECT_NE(rs.antiAlias.target.g, 123.0f);
    // The coefficients glide: a design never jumps the current set.
    EXPECT_EQ(rs.reconstruction.current.g, 1.0f);
    EXPECT_EQ(rs.reconstruction.current.r, 0.5f);
}

TEST(VoiceResampler, DampScalesPendingSignalAndStates) {
    for (float amount : {0.0f, 0.25f, 1.0f}) {
        VoiceResampler rs;
        // 64 host frames fill the ring and filter states; then one more block is written but not
        // read, leaving pending samples between readPos and writePos.
        runResampler(rs, 1.5f, 0.5f, 64, sine(0.01, 0.8));
        float bufL[64], bufR[64];
        float* bufs[2] = {bufL, bufR};
        const int count = rs.setRatio(1.5f, 0.5f, 16);
        auto next = sine(0.013, 0.8);
        for (int i = 0; i < count; ++i) bufL[i] = bufR[i] = next();
        rs.write(bufs, size_t(count), 2);
        // A full copy of the resampler, so each damped value can be compared exactly with its
        // value before times keep.
        const VoiceResampler before = rs;
        rs.damp(amount);
        const float keep = 1 - amount;
        // Walks the pending slots from the slot holding the truncated readPos up to writePos,
        // wrapping at ringLength; each must equal exactly before times 1 - amount, a single
        // multiply.
        for (uint64_t i = uint64_t(before.readPos); i != before.writePos;
             i = (i + 1) % VoiceResampler::ringLength)
            for (size_t ch = 0; ch < 2; ++ch) EXPECT_EQ(rs.rings[ch][i], before.rings[ch][i] * keep);
        for (size_t ch = 0; ch < 2; ++ch) {
            // The low and band states of both filters on both channels scale by the same factor.
            EXPECT_EQ(rs.antiAlias.states[ch].low, before.antiAlias.states[ch].low * keep);
            EXPECT_EQ(rs.antiAlias.states[ch].band, before.antiAlias.states[ch].band * keep);
            EXPECT_EQ(rs.reconstruction.states[ch].low, before.reconstruction.states[ch].low * keep);
            EXPECT_EQ(rs.reconstruction.states[ch].band, before.reconstruction.states[ch].band * keep);
        }
        if (amount == 1.0f) {
            // The next frame reads only silenced samples through a silenced filter.
            rs.read(bufs, 1, 2);
            EXPECT_EQ(bufL[0], 0.0f);
            EXPECT_EQ(bufR[0], 0.0f);
        }
    }
}

TEST(VoiceResampler, StaysStableAtEveryHostRateAndIgnoresBadRatios) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1, 1);
    for (float host : {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        for (float internalKHz : {1.0f, 64.0f, 99.9f}) {
            // Internal rates are capped at 7.6 times the host rate. At an 8 kHz host, 99.9 kHz
            // gives ratio 7.6. At a 192 kHz host, 1 kHz gives 1/192, about 0.0052.
            const float ratio = std::min(7.6f * host, 1000 * internalKHz) / host;
            for (float antiAlias : {0.0f, 0.5f, 1.0f}) {
                VoiceResampler rs;
                std::vector<float> right;
                const std::vector<float> left = runResampler(
                    rs, ratio, antiAlias, 8000, [&] { return noise(rng); }, host, &right);
                // Noise within ±1 must come out finite on both channels, and below 4 in magnitude
                // on the left.
                ASSERT_TRUE(allFinite(left) && allFinite(right)) << host << " " << ratio;
                for (float v : left)
                    ASSERT_LT(std::fabs(v), 4.0f) << host << " " << ratio << " " << antiAlias;
            }
        }
    }
    // Ratio and Anti-Alias moving every block (modulation), plus values that must be ignored.
    VoiceResampler rs;
    float bufL[256], bufR[256];
    float* bufs[2] = {bufL, bufR};
    std::uniform_real_distribution<float> anyRatio(0.01f, 7.6f);
    // Every 50th block uses one of these in turn; setRatio must keep the previous ratio and still
    // return a count within 0 to 256.
    const float bad[] = {0.0f, -1.0f, std::nanf(""), INFINITY, 5000.0f};
    for (int block = 0; block < 3000; ++block) {
        const bool invalid = block % 50 == 0;
        const float before = rs.ratio;
        // Anti-alias is drawn from [-2, 2] each block, reaching outside its 0 to 1 span.
        const int count = rs.setRatio(invalid ? bad[block / 50 % 5] : anyRatio(rng), noise(rng) * 2, 16);
        if (invalid) {
            ASSERT_EQ(rs.ratio, before);
        }
        ASSERT_GE(count, 0);
        ASSERT_LE(count, 256);
        for (int i = 0; i < count; ++i) bufL[i] = bufR[i] = noise(rng);
        // Smoothing 0.02 makes coefficients glide between designs that change every block.
        rs.setSmoothing(0.02f, 0.02f);
        rs.write(bufs, size_t(count), 2);
        rs.read(bufs, 16, 2);
        // Output must stay finite and below 8 in magnitude throughout.
        for (int i = 0; i < 16; ++i) ASSERT_TRUE(std::isfinite(bufL[i]) && std::fabs(bufL[i]) < 8) << block;
    }
}

TEST(ShapedSvf, GroupMatchesEachFilterAloneBitForBit) {
    // Filters of different shapes and glides, each with its own frame count per call, compared
    // with the same filters run one at a time; every vector width and the plain loop, with buffers
    // the group must not touch past each count and buffers it may.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int round = 0; round < 60; ++round) {
        // Rounds cycle through 8, 4 and 1 lanes, the last being the plain loop, with groups of 1
        // to 16 filters.
        const int maxLanes = round % 3 == 0 ? 8 : (round % 3 == 1 ? 4 : 1);
        const size_t count = 1 + size_t(round % 16);
        // Capacity 0 forbids touching buffer frames past each filter's count; 128 lets the group
        // use all 128 frames.
        const int capacity = round % 4 < 2 ? 0 : 128;
        std::vector<ShapedSvf> group(count), alone(count);
        for (size_t f = 0; f < count; ++f) {
            const SvfShape shape{
                0.02f + 0.4f * u(rng), 0.2f + 2.0f * u(rng), 1.0f, 2.0f * u(rng) - 0.5f, u(rng), 0.0f};
            group[f].design(shape, round % 2 == 0);
            // Every fifth round uses smoothing 1, the others a 0.02 glide; the alone copies are
            // taken after this, so both sets start identical.
            group[f].smoothing = round % 5 == 0 ? 1.0f : 0.02f;
            alone[f] = group[f];
        }
        // Three calls per round, so coefficients and states carried over from earlier calls must
        // also match.
        for (int call = 0; call < 3; ++call) {
            std::vector<std::vector<float>> groupIo(2 * count), aloneIo(2 * count);
            std::vector<float*> pointers(2 * count);
            std::vector<float* const*> io(count);
            std::vector<int> frames(count);
            for (size_t f = 0; f < count; ++f) {
                // rng() % 129 gives 0 to 128 frames, so zero-frame filters and unequal counts
                // occur within one group; call 1 gives every filter 16.
                frames[f] = call == 1 ? 16 : int(rng() % 129);
                for (int ch = 0; ch < 2; ++ch) {
                    std::vector<float>& b = groupIo[2 * f + ch];
                    for (int i = 0; i < 128; ++i) b.push_back(2.0f * u(rng) - 1.0f);
                    aloneIo[2 * f + ch] = b;
                    pointers[2 * f + ch] = b.data();
                }
                io[f] = &pointers[2 * f];
            }
            std::vector<ShapedSvf*> filters(count);
            for (size_t f = 0; f < count; ++f) filters[f] = &group[f];
            // filters, io and frames are parallel arrays indexed by filter, and each io entry
            // points at that filter's two channel pointers.
            ShapedSvf::processStereoGroup(filters.data(), io.data(), frames.data(), count, maxLanes,
                                          capacity);
            for (size_t f = 0; f < count; ++f) {
                float* channels[2] = {aloneIo[2 * f].data(), aloneIo[2 * f + 1].data()};
                alone[f].process(channels, 2, size_t(frames[f]));
                const std::string where = "round " + std::to_string(round) + " call " + std::to_string(call) +
                                          " filter " + std::to_string(f);
                // Past its count, a buffer the group was allowed to use holds nothing to compare.
                const auto compared = [&](const std::vector<float>& v) {
                    // With capacity 0 all 128 frames are compared, so any write past a count
                    // shows; with 128, only the first frames[f] are compared.
                    return std::vector<float>(v.begin(), v.begin() + (capacity > 0 ? frames[f] : 128));
                };
                ASSERT_EQ(compared(groupIo[2 * f]), compared(aloneIo[2 * f])) << where;
                ASSERT_EQ(compared(groupIo[2 * f + 1]), compared(aloneIo[2 * f + 1])) << where;
                // Glide position and filter state are compared byte for byte, so the group must
                // leave each filter exactly as running it alone would.
                ASSERT_EQ(std::memcmp(&group[f].current, &alone[f].current, sizeof(SvfCoefficients)), 0)
                    << where;
                ASSERT_EQ(std::memcmp(group[f].states, alone[f].states, sizeof group[f].states), 0) << where;
            }
        }
    }
}

TEST(VoiceResampler, FiltersRunApartGiveWhatWriteAndReadGive) {
    // The split path (filters run by the caller around writeFiltered and readUnfiltered) against
    // write and read, across the ring's wrap.
    VoiceResampler whole, split;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int step = 0; step < 200; ++step) {
        // The ratio switches at step 100, forcing a redesign mid-run in both resamplers.
        const float ratio = step < 100 ? 1.3333f : 2.08f;
        const int count = whole.setRatio(ratio, 0.5f, 16);
        ASSERT_EQ(split.setRatio(ratio, 0.5f, 16), count);
        whole.setSmoothing(0.01f, 0.01f);
        split.setSmoothing(0.01f, 0.01f);
        float a[2][256], b[2][256];
        for (int i = 0; i < count; ++i) a[0][i] = b[0][i] = u(rng), a[1][i] = b[1][i] = u(rng);
        float* pa[2] = {a[0], a[1]};
        float* pb[2] = {b[0], b[1]};
        whole.write(pa, size_t(count), 2);
        whole.read(pa, 16, 2);
        // The split order matches write and read: anti-alias filtering comes before writeFiltered,
        // and reconstruction filtering after readUnfiltered. The 16 host frames must then match
        // byte for byte.
        split.antiAlias.process(pb, 2, size_t(count));
        split.writeFiltered(pb, size_t(count), 2);
        split.readUnfiltered(pb, 16, 2);
        split.reconstruction.process(pb, 2, 16);
        ASSERT_EQ(std::memcmp(a[0], b[0], 16 * sizeof(float)), 0) << step;
        ASSERT_EQ(std::memcmp(a[1], b[1], 16 * sizeof(float)), 0) << step;
    }
}

// Vector paths against their plain twins where the ordinary tests rarely reach them: filters whose
// coefficient glide has settled (the vector loops then stop gliding) and the resampler's stereo read.
#include "LowpassFilter.h"
#include "RandomPatch.h"
#include "SimdPaths.h"
#include "VoiceResampler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace {

float uniform(uint32_t& rng) {
    return static_cast<float>(lcgNext(rng)) * 0x1p-32f;
}

constexpr int kFrames = 16;
// 300 blocks of kFrames frames give each filter 4800 samples to settle.
constexpr int kBlocks = 300; // long enough for a glide of 0.02 per sample to stop moving

} // namespace

// Group and twin filters share one design and smoothing 0.02. Both are then fed the same random
// stereo blocks. The test compares outputs and channel state byte for byte after every block.
// After the last block it checks that the coefficients no longer move.
TEST(LaneTwins, SettledVoiceFiltersMatchThePlainFilterOnEveryPath) {
    forEachSimdPath([](SimdPath) {
        uint32_t rng = 11;
        // Counts such as 3, 7 and 12 leave part-filled groups against both 4 and 8 lanes, beside
        // counts that fill them.
        for (size_t count : {1u, 2u, 3u, 4u, 7u, 8u, 12u, 16u}) {
            std::vector<LowpassFilter> group(count), alone(count);
            for (size_t f = 0; f < count; ++f) {
                // Cutoff falls between 40 and about 20040 and emphasis between 0 and 120. Each
                // pair of twins gets the same draw, so they start identical.
                const float cutoff = 40.0f + 20000.0f * uniform(rng), emphasis = 120.0f * uniform(rng);
                for (LowpassFilter* filter : {&group[f], &alone[f]}) {
                    filter->set(48000.0f, cutoff, emphasis);
                    filter->smoothing = 0.02f;
                }
            }
            // The alone buffers are copied from the group buffers only for their shape. Both sets
            // are overwritten with the same samples every block.
            std::vector<std::vector<float>> groupIo(2 * count, std::vector<float>(kFrames)),
                aloneIo = groupIo;
            // Holds each group filter's coefficients as they were when a block began.
            std::vector<LowpassFilter::Coefficients> before(count);
            for (int block = 0; block < kBlocks; ++block) {
                std::vector<LowpassFilter*> filters;
                std::vector<float*> pointers(2 * count);
                std::vector<float* const*> io;
                for (size_t f = 0; f < count; ++f) {
                    for (size_t i = 0; i < kFrames; ++i) {
                        // Each sample goes to both buffers, so group and twin see identical input.
                        // The left channel lies in [-1, 1] and the right in [-0.5, 0.5].
                        groupIo[2 * f][i] = aloneIo[2 * f][i] = 2.0f * uniform(rng) - 1.0f;
                        groupIo[2 * f + 1][i] = aloneIo[2 * f + 1][i] = uniform(rng) - 0.5f;
                    }
                    filters.push_back(&group[f]);
                    pointers[2 * f] = groupIo[2 * f].data();
                    pointers[2 * f + 1] = groupIo[2 * f + 1].data();
                    // The snapshot is taken before processing. After the final block, equality
                    // means that block left the coefficients untouched.
                    before[f] = group[f].current;
                }
                // Each io entry points at a consecutive left/right pair in pointers. pointers is
                // sized once and never resized, so these addresses stay valid.
                for (size_t f = 0; f < count; ++f) io.push_back(&pointers[2 * f]);
                // Runs in place on groupIo under whichever path forEachSimdPath has selected.
                LowpassFilter::processStereoGroup(filters.data(), io.data(), count, kFrames);
                // The guard lives inside the block loop. It ends before the next block's group
                // call, so only the reference runs plain.
                ScopedSimdPath plain(SimdPath::Plain);
                for (size_t f = 0; f < count; ++f) {
                    float* channels[2] = {aloneIo[2 * f].data(), aloneIo[2 * f + 1].data()};
                    alone[f].process(channels, 2, kFrames);
                    const std::string where =
                        std::to_string(count) + " filters, block " + std::to_string(block);
                    ASSERT_EQ(groupIo[2 * f], aloneIo[2 * f]) << where;
                    ASSERT_EQ(groupIo[2 * f + 1], aloneIo[2 * f + 1]) << where;
                    // memcmp also catches a sign-of-zero or NaN-payload difference in the filter
                    // state that == would let pass.
                    ASSERT_EQ(std::memcmp(group[f].channels, alone[f].channels, sizeof alone[f].channels), 0)
                        << where;
                }
            }
            // The glides had stopped, so the last blocks ran the settled loops.
            for (size_t f = 0; f < count; ++f)
                EXPECT_EQ(std::memcmp(&before[f], &group[f].current, sizeof before[f]), 0) << f;
        }
    });
}

// Same check as above for ShapedSvf, with maxLanes chosen explicitly and frame counts that change
// from block to block.
TEST(LaneTwins, SettledResamplerFiltersMatchThePlainFilterOnEveryPath) {
    forEachSimdPath([](SimdPath) {
        uint32_t rng = 5;
        for (int maxLanes : {8, 4}) {
            for (size_t count : {1u, 2u, 5u, 8u, 11u, 16u}) {
                std::vector<ShapedSvf> group(count), alone(count);
                for (size_t f = 0; f < count; ++f) {
                    const SvfShape shape{0.02f + 0.4f * uniform(rng),
                                         0.2f + 2.0f * uniform(rng),
                                         1.0f,
                                         2.0f * uniform(rng) - 0.5f,
                                         uniform(rng),
                                         0.0f};
                    // The twin is copied only after design and smoothing are set, so both begin
                    // with equal coefficients and state.
                    group[f].design(shape, false);
                    group[f].smoothing = 0.02f;
                    alone[f] = group[f];
                }
                std::vector<SvfCoefficients> before(count);
                for (int block = 0; block < kBlocks; ++block) {
                    // The voices' usual counts at 64 and 48 kHz, and now and then a ragged one.
                    const int frames =
                        block % 7 == 3 ? 1 + static_cast<int>(lcgNext(rng) % 40) : (block % 2 ? 21 : 16);
                    // Buffers are rebuilt every block because their length follows frames.
                    std::vector<std::vector<float>> groupIo(2 * count), aloneIo(2 * count);
                    std::vector<float*> pointers(2 * count);
                    std::vector<float* const*> io(count);
                    // The group call takes a frame count per filter; here all filters share one.
                    std::vector<int> counts(count, frames);
                    for (size_t f = 0; f < count; ++f) {
                        for (int ch = 0; ch < 2; ++ch) {
                            std::vector<float>& b = groupIo[2 * f + ch];
                            for (int i = 0; i < frames; ++i) b.push_back(2.0f * uniform(rng) - 1.0f);
                            // The twin's copy is taken before the group filters groupIo in place.
                            aloneIo[2 * f + ch] = b;
                            pointers[2 * f + ch] = b.data();
                        }
                        io[f] = &pointers[2 * f];
                        before[f] = group[f].current;
                    }
                    std::vector<ShapedSvf*> filters(count);
                    for (size_t f = 0; f < count; ++f) filters[f] = &group[f];
                    // maxLanes caps how many filters the group call handles side by side.
                    ShapedSvf::processStereoGroup(filters.data(), io.data(), counts.data(), count, maxLanes);
                    ScopedSimdPath plain(SimdPath::Plain);
                    for (size_t f = 0; f < count; ++f) {
                        float* channels[2] = {aloneIo[2 * f].data(), aloneIo[2 * f + 1].data()};
                        alone[f].process(channels, 2, size_t(frames));
                        const std::string where = std::to_string(count) + " filters, " +
                                                  std::to_string(maxLanes) + " lanes, block " +
                                                  std::to_string(block);
                        ASSERT_EQ(groupIo[2 * f], aloneIo[2 * f]) << where;
                        ASSERT_EQ(groupIo[2 * f + 1], aloneIo[2 * f + 1]) << where;
                        ASSERT_EQ(std::memcmp(group[f].states, alone[f].states, sizeof alone[f].states), 0)
                            << where;
                    }
                }
                // Equal coefficients across the final block show the glide had stopped there.
                for (size_t f = 0; f < count; ++f)
                    EXPECT_EQ(std::memcmp(&before[f], &group[f].current, sizeof before[f]), 0) << f;
            }
        }
    });
}

// designGroup, run on the tested path, must give the same target coefficients and recorded
// lastShape as design run one filter at a time on the plain path.
TEST(LaneTwins, ResamplerFilterDesignsMatchThePlainDesignOnEveryPath) {
    forEachSimdPath([](SimdPath path) {
        uint32_t rng = 9;
        // Zero, negative, tiny, huge and NaN inputs. Because targets are compared with memcmp,
        // even NaN results must agree bit for bit.
        const float extremes[] = {0.0f, -1.0f, 2.0f, 1e-12f, 1e30f, std::numeric_limits<float>::quiet_NaN()};
        // The modulus matches the six entries of extremes.
        auto extreme = [&] { return extremes[lcgNext(rng) % 6]; };
        for (int maxLanes : {8, 4}) {
            // Counts up to 32 make several full groups of either lane width, plus remainders.
            for (size_t count : {1u, 2u, 3u, 5u, 8u, 9u, 16u, 32u}) {
                std::vector<ShapedSvf> group(count), alone(count);
                for (int round = 0; round < 20; ++round) {
                    std::vector<SvfShape> shapes(count);
                    for (size_t f = 0; f < count; ++f) {
                        // The resampler's usual shapes, real poles, shapes that have not moved and
                        // values far outside what it asks for.
                        SvfShape& s = shapes[f];
                        s = {0.001f + 0.5f * uniform(rng), 0.2f + 2.0f * uniform(rng), 1.0f,
                             3.0f * uniform(rng) - 1.5f,   2.0f * uniform(rng),        0.0f};
                        // Cases 4 and 5 fall to default, so two draws in six keep the ordinary
                        // random shape.
                        switch (lcgNext(rng) % 6) {
                        case 0:
                            // In round 0 this is a default-constructed lastShape. After that it is
                            // the shape the previous round designed, which the asserts keep equal
                            // to the twin's.
                            s = group[f].lastShape;
                            break;
                        case 1:
                            // Damping of 2 to 4 gives the real poles the comment above names.
                            s.damping = 2.0f + 2.0f * uniform(rng);
                            break;
                        case 2:
                            s.cutoff = extreme(), s.damping = extreme();
                            break;
                        case 3:
                            s.u0 = 2.0f * uniform(rng), s.u1 = extreme();
                            break;
                        default:
                            break;
                        }
                    }
                    std::vector<ShapedSvf*> filters(count);
                    std::vector<const SvfShape*> shapePointers(count);
                    for (size_t f = 0; f < count; ++f) filters[f] = &group[f], shapePointers[f] = &shapes[f];
                    ShapedSvf::designGroup(filters.data(), shapePointers.data(), count, maxLanes);
                    ScopedSimdPath plain(SimdPath::Plain);
                    for (size_t f = 0; f < count; ++f) {
                        alone[f].design(shapes[f], false);
                        const std::string where = std::string(simdPathName(path)) + ", " +
                                                  std::to_string(count) + " filters, round " +
                                                  std::to_string(round) + ", filter " + std::to_string(f);
                        ASSERT_EQ(std::memcmp(&group[f].target, &alone[f].target, sizeof(SvfCoefficients)), 0)
                            << where;
                        // Checks that the group records exactly the shape each plain design
                        // records.
                        ASSERT_EQ(std::memcmp(&group[f].lastShape, &alone[f].lastShape, sizeof(SvfShape)), 0)
                            << where;
                    }
                }
            }
        }
    });
}

TEST(LaneTwins, ResamplersDesignedTogetherMatchTheirOwnDesigns) {
    // setRatio leaving its designs to designGroup, against setRatio designing them, step after step:
    // ratios that move every step, hold, or jump, with Anti-Alias amounts that now and then move.
    forEachSimdPath([](SimdPath path) {
        constexpr size_t count = 11;
        std::vector<VoiceResampler> together(count), alone(count);
        uint32_t rng = 21;
        float ratios[count], amounts[count];
        // Ratios start between 0.5 and 3.5 and amounts between 0 and 1.
        for (size_t k = 0; k < count; ++k) ratios[k] = 0.5f + 3.0f * uniform(rng), amounts[k] = uniform(rng);
        for (int step = 0; step < 200; ++step) {
            std::vector<VoiceResampler*> resamplers(count);
            for (size_t k = 0; k < count; ++k) {
                // Resamplers with k % 3 == 0 drift up to half a percent each step. Those with k %
                // 3 == 1 jump at steps 7, 57, 107 and 157. The rest hold. Every amount is redrawn
                // at steps 3, 23, 43 and so on.
                if (k % 3 == 0) ratios[k] *= 1.0f + 0.01f * (uniform(rng) - 0.5f);
                if (k % 3 == 1 && step % 50 == 7) ratios[k] = 0.5f + 3.0f * uniform(rng);
                if (step % 20 == 3) amounts[k] = uniform(rng);
                // The returned counts must agree whether or not the design is deferred.
                ASSERT_EQ(together[k].setRatio(ratios[k], amounts[k], 16, false),
                          alone[k].setRatio(ratios[k], amounts[k], 16));
                resamplers[k] = &together[k];
            }
            // amounts is passed as the array itself, one entry per resampler, in the same order as
            // resamplers.
            VoiceResampler::designGroup(resamplers.data(), amounts, count);
            for (size_t k = 0; k < count; ++k) {
                // A resampler that never kept anything designs what these settings ask for.
                VoiceResampler fresh;
                // Comparing against a fresh resampler shows that state kept from earlier steps
                // never changes the target.
                fresh.setRatio(ratios[k], amounts[k], 16);
                // Both of each resampler's filters, antiAlias and reconstruction, are checked.
                for (auto [a, b, c] :
                     {std::tuple{&together[k].antiAlias, &alone[k].antiAlias, &fresh.antiAlias},
                      std::tuple{&together[k].reconstruction, &alone[k].reconstruction,
                                 &fresh.reconstruction}}) {
                    const std::string where = std::string(simdPathName(path)) + " step " +
                                              std::to_string(step) + " resampler " + std::to_string(k);
                    ASSERT_EQ(std::memcmp(&a->target, &b->target, sizeof(SvfCoefficients)), 0) << where;
                    ASSERT_EQ(std::memcmp(&a->target, &c->target, sizeof(SvfCoefficients)), 0) << where;
                }
            }
        }
    });
}

TEST(LaneTwins, ResamplerStereoReadMatchesThePlainReadOnEveryPath) {
    forEachSimdPath([](SimdPath path) {
        VoiceResampler lanes, plain;
        uint32_t rng = 3;
        constexpr int maxFrames = 31;
        // 256 input frames per channel is the most that the ASSERT_LE below lets setRatio ask for.
        float in[2][256], outLanes[2][maxFrames], outPlain[2][maxFrames];
        // Ratios of the usual internal rates and odd ones; enough steps to wrap the ring many times.
        const float ratios[] = {1.3333333f, 2.08125f, 0.5f, 1.0f, 0.0208f, 7.6f, 1.7777f};
        for (int step = 0; step < 2000; ++step) {
            // The ratio changes every 50 steps, so 2000 steps cycle through the seven ratios 40
            // times.
            const float ratio = ratios[(step / 50) % 7];
            const float antiAlias = uniform(rng);
            // The engine's 16 frames, and now and then a count the vector reads cannot take whole.
            const int frames = step % 5 == 2 ? 1 + static_cast<int>(lcgNext(rng) % maxFrames) : 16;
            // The return value is the number of input frames to write for this step. Both
            // resamplers must ask for the same number.
            const int count = lanes.setRatio(ratio, antiAlias, frames);
            ASSERT_EQ(plain.setRatio(ratio, antiAlias, frames), count);
            ASSERT_GE(count, 0);
            ASSERT_LE(count, 256);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < count; ++i) in[ch][i] = 2.0f * uniform(rng) - 1.0f;
            const float* channels[2] = {in[0], in[1]};
            // Both writes run on the tested path, so only the read below is compared across paths.
            lanes.writeFiltered(channels, size_t(count), 2);
            plain.writeFiltered(channels, size_t(count), 2);
            // Zeroing both outputs lets memcmp cover the whole arrays even when frames is below
            // maxFrames.
            std::memset(outLanes, 0, sizeof outLanes);
            std::memset(outPlain, 0, sizeof outPlain);
            float* a[2] = {outLanes[0], outLanes[1]};
            float* b[2] = {outPlain[0], outPlain[1]};
            lanes.readUnfiltered(a, size_t(frames), 2);
            {
                ScopedSimdPath plainPath(SimdPath::Plain);
                plain.readUnfiltered(b, size_t(frames), 2);
            }
            ASSERT_EQ(std::memcmp(outLanes, outPlain, sizeof outPlain), 0)
                << simdPathName(path) << " step " << step << ", " << frames << " frames";
            // Equal read positions show both reads advanced through the ring by the same amount.
            ASSERT_EQ(lanes.readPos, plain.readPos) << step;
        }
    });
}

// Filters run side by side, on every instruction-set path, give exactly what each gives alone.
#include "LowpassFilter.h"
#include "RandomPatch.h"
#include "SimdPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(LowpassFilterGroup, MatchesFilteringOneByOneOnEveryPath) {
    forEachSimdPath([](SimdPath) {
        uint32_t rng = 7;
        auto u = [&] { return static_cast<float>(lcgNext(rng)) * 0x1p-32f; };
        for (size_t count = 1; count <= 16; ++count) {
            std::vector<LowpassFilter> group(count), alone(count);
            std::vector<std::vector<float>> groupIo(2 * count, std::vector<float>(16)), aloneIo = groupIo;
            for (int block = 0; block < 20; ++block) {
                std::vector<LowpassFilter*> filters;
                std::vector<float*> pointers(2 * count);
                std::vector<float* const*> io;
                for (size_t f = 0; f < count; ++f) {
                    const float cutoff = 20.0f + 30000.0f * u() * u(), emphasis = 130.0f * u(),
                                smoothing = u();
                    for (LowpassFilter* filter : {&group[f], &alone[f]}) {
                        filter->set(48000.0f, cutoff, emphasis);
                        filter->smoothing = block == 0 ? 1.0f : smoothing;
                    }
                    for (size_t i = 0; i < 16; ++i) {
                        groupIo[2 * f][i] = aloneIo[2 * f][i] = 2.0f * u() - 1.0f;
                        groupIo[2 * f + 1][i] = aloneIo[2 * f + 1][i] = 3.0f * (u() - 0.5f);
                    }
                    filters.push_back(&group[f]);
                    pointers[2 * f] = groupIo[2 * f].data();
                    pointers[2 * f + 1] = groupIo[2 * f + 1].data();
                }
                for (size_t f = 0; f < count; ++f) io.push_back(&pointers[2 * f]);
                LowpassFilter::processStereoGroup(filters.data(), io.data(), count, 16);
                ScopedSimdPath plain(SimdPath::Plain);
                for (size_t f = 0; f < count; ++f) {
                    float* channels[2] = {aloneIo[2 * f].data(), aloneIo[2 * f + 1].data()};
                    alone[f].process(channels, 2, 16);
                    ASSERT_EQ(groupIo[2 * f], aloneIo[2 * f]) << count << " " << block << " " << f;
                    ASSERT_EQ(groupIo[2 * f + 1], aloneIo[2 * f + 1]) << count << " " << block << " " << f;
                    ASSERT_EQ(std::memcmp(&group[f].current, &alone[f].current,
                                          sizeof(LowpassFilter::Coefficients)),
                              0);
                }
            }
        }
    });
}

// Filters without emphasis run open loop (no feedback, a float saturator) on their own kernels. Groups
// that mix open and closed filters, and filters whose emphasis comes and goes, give on every path what
// the plain filter gives alone, bit for bit.
TEST(LowpassFilterGroup, OpenAndClosedLoopsMixAndSwitchOnEveryPath) {
    forEachSimdPath([](SimdPath) {
        uint32_t rng = 29;
        auto u = [&] { return static_cast<float>(lcgNext(rng)) * 0x1p-32f; };
        for (size_t count : {1, 2, 3, 4, 5, 8, 13, 16}) {
            std::vector<LowpassFilter> group(count), alone(count);
            for (int block = 0; block < 60; ++block) {
                // Odd lengths cover the frames left over after whole vectors; calls of one to three
                // frames are shorter than the stages' pipeline.
                const size_t frames = block % 7 == 0 ? 1 + size_t(block % 3) : 1 + size_t(u() * 40);
                std::vector<std::vector<float>> groupIo(2 * count, std::vector<float>(frames)),
                    aloneIo = groupIo;
                std::vector<LowpassFilter*> filters;
                std::vector<float*> pointers(2 * count);
                std::vector<float* const*> io;
                for (size_t f = 0; f < count; ++f) {
                    // Mostly open; emphasis now and then, for one block or a few. Settings move every
                    // fourth block and are then reached at once, so the settled kernels run too.
                    const bool open = (f + size_t(block / 3)) % 4 != 0 && u() < 0.8f;
                    const float cutoff = 20.0f + 30000.0f * u() * u(), emphasis = open ? 0.0f : 130.0f * u();
                    const float smoothing = block % 4 == 0 ? u() : 1.0f;
                    for (LowpassFilter* filter : {&group[f], &alone[f]}) {
                        if (block % 4 == 0) filter->set(48000.0f, cutoff, emphasis);
                        filter->smoothing = smoothing;
                    }
                    for (size_t i = 0; i < frames; ++i) {
                        groupIo[2 * f][i] = aloneIo[2 * f][i] = 4.0f * u() - 2.0f;
                        groupIo[2 * f + 1][i] = aloneIo[2 * f + 1][i] =
                            i % 9 == 0 ? 0.0f : 0.5f * (u() - 0.5f);
                    }
                    filters.push_back(&group[f]);
                    pointers[2 * f] = groupIo[2 * f].data();
                    pointers[2 * f + 1] = groupIo[2 * f + 1].data();
                }
                for (size_t f = 0; f < count; ++f) io.push_back(&pointers[2 * f]);
                LowpassFilter::processStereoGroup(filters.data(), io.data(), count, frames);
                ScopedSimdPath plain(SimdPath::Plain);
                for (size_t f = 0; f < count; ++f) {
                    float* channels[2] = {aloneIo[2 * f].data(), aloneIo[2 * f + 1].data()};
                    alone[f].process(channels, 2, frames);
                    ASSERT_EQ(groupIo[2 * f], aloneIo[2 * f]) << count << " " << block << " " << f;
                    ASSERT_EQ(groupIo[2 * f + 1], aloneIo[2 * f + 1]) << count << " " << block << " " << f;
                    ASSERT_EQ(std::memcmp(&group[f].current, &alone[f].current,
                                          sizeof(LowpassFilter::Coefficients)),
                              0);
                }
            }
        }
    });
}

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

// The output stage's gain followers run side by side give exactly what each gives alone.
#include "GainLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

TEST(GainLanes, GroupMatchesEachFollowerAloneBitForBit) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int round = 0; round < 90; ++round) {
        const int maxLanes = round % 3 == 0 ? 8 : (round % 3 == 1 ? 4 : 1);
        const int count = 1 + round % 16;
        std::vector<GainFollower> group(static_cast<size_t>(count));
        for (GainFollower& f : group) {
            const float fade = round % 4 == 0 ? u(rng) : 0.0f;
            f.loud = u(rng);
            f.ramp = (u(rng) - f.loud) / 16.0f;
            f.vca = u(rng) - 0.5f; // either side of the target: |diff| matters
            f.a = 0.02f + fade;
            f.b = 0.2f * u(rng);
            f.mix = u(rng);
            f.mixTarget = u(rng);
            f.smoothing = round % 5 == 0 ? 1.0f : 0.01f;
        }
        std::vector<GainFollower> alone = group;
        for (int call = 0; call < 3; ++call) {
            const int frames = call == 2 ? 5 : kGainFrames;
            float vca[16][kGainFrames] = {}, mix[16][kGainFrames] = {};
            advanceGainGroup(group.data(), count, frames, vca, mix, maxLanes);
            for (int k = 0; k < count; ++k) {
                float vcaAlone[kGainFrames] = {}, mixAlone[kGainFrames] = {};
                advanceGains(alone[static_cast<size_t>(k)], frames, vcaAlone, mixAlone);
                const std::string where = "round " + std::to_string(round) + " voice " + std::to_string(k);
                ASSERT_EQ(std::memcmp(vca[k], vcaAlone, sizeof vcaAlone), 0) << where;
                ASSERT_EQ(std::memcmp(mix[k], mixAlone, sizeof mixAlone), 0) << where;
                ASSERT_EQ(std::memcmp(&group[static_cast<size_t>(k)], &alone[static_cast<size_t>(k)],
                                      sizeof(GainFollower)),
                          0)
                    << where;
            }
        }
    }
}

// A held note's follower settles where a frame changes nothing; the rest of the call is then filled
// rather than run. Whether settled or not, every lane must give what stepping every frame gives.
TEST(GainLanes, SettledFollowersGiveWhatEveryFrameGives) {
    // One frame per call leaves nothing to fill: the reference.
    const auto stepEveryFrame = [](GainFollower f, int frames, float* vca, float* mix) {
        for (int j = 0; j < frames; ++j) advanceGains(f, 1, vca + j, mix + j);
        return f;
    };
    const GainFollower settled{0.25f, 0.0f, 0.25f, 0.02f, 0.1f, 0.5f, 0.5f, 0.01f};
    // One lane's state is a hair off its fixed point: vca, loudness ramp and mix each in turn.
    GainFollower moving[3] = {settled, settled, settled};
    moving[0].vca = 0.2499f;
    moving[1].ramp = 1e-4f;
    moving[2].mix = 0.4f;
    for (int maxLanes : {8, 4, 1}) {
        for (int which = -1; which < 3; ++which) {
            for (int count : {1, 3, 9}) {
                std::vector<GainFollower> group(static_cast<size_t>(count), settled);
                if (which >= 0) group.back() = moving[which];
                std::vector<GainFollower> expected = group;
                const int frames = count == 3 ? 7 : kGainFrames;
                float vca[16][kGainFrames] = {}, mix[16][kGainFrames] = {};
                advanceGainGroup(group.data(), count, frames, vca, mix, maxLanes);
                for (int k = 0; k < count; ++k) {
                    float vcaWant[kGainFrames] = {}, mixWant[kGainFrames] = {};
                    expected[static_cast<size_t>(k)] =
                        stepEveryFrame(expected[static_cast<size_t>(k)], frames, vcaWant, mixWant);
                    const std::string where = "lanes " + std::to_string(maxLanes) + " moving " +
                                              std::to_string(which) + " voice " + std::to_string(k) + "/" +
                                              std::to_string(count);
                    EXPECT_EQ(std::memcmp(vca[k], vcaWant, sizeof vcaWant), 0) << where;
                    EXPECT_EQ(std::memcmp(mix[k], mixWant, sizeof mixWant), 0) << where;
                    EXPECT_EQ(std::memcmp(&group[static_cast<size_t>(k)], &expected[static_cast<size_t>(k)],
                                          sizeof(GainFollower)),
                              0)
                        << where;
                }
            }
        }
    }
}

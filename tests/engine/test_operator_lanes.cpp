// The side-by-side operator renderer, on every instruction-set path, gives exactly what the plain
// renderOperators gives voice by voice.
#include "OperatorLanes.h"
#include "ParamSchema.h"
#include "RandomPatch.h"
#include "SimdPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Voice3 is one voice's operator bank, its parameter values and one 128-sample output buffer per
// operator. The 128 is the largest count any test asks for, since the lengths drawn below run from
// 0 to 128.
struct Voice3 {
    OperatorBank bank;
    // Slots that randomValues leaves alone stay zero, and the whole array is copied to the
    // reference, so both sides see the same values in every slot.
    float values[kParamCount] = {};
    float out[3][128] = {};
};

// Plain values across (and beyond) the operators' ranges.
void randomValues(uint32_t& rng, float* values) {
    // u scales a generator draw by 2^-32 into a fraction of the 32-bit range. Products of two
    // draws below lean toward small values.
    auto u = [&] { return static_cast<float>(lcgNext(rng)) * 0x1p-32f; };
    for (int op = 0; op < 3; ++op) {
        // Each operator uses three consecutive slots. This first one lands between 0.1 and about
        // 40.1.
        values[3 * op] = 0.1f + 40.0f * u() * u();
        // The second slot is signed, within about ±6000, and scaled by a further draw so that most
        // values sit near zero.
        values[3 * op + 1] = (u() - 0.5f) * 12000.0f * u();
        // The third slot is the one the FM test below zeroes.
        values[3 * op + 2] = 5.0f * u() * u();
    }
    // About three times in ten the bit depth is a fractional value from 1 up to 24; otherwise it
    // is exactly 24.
    values[ParamIndex::BitDepth] = u() < 0.3f ? 1.0f + 23.0f * u() : 24.0f;
}

} // namespace

// Each round renders a batch through renderOperatorJobs and then renders every voice again through
// renderOperators on the Plain path. Output buffers and whole banks must match byte for byte.
TEST(OperatorLanes, MatchPlainRenderOperatorsBitForBitOnEveryPath) {
    forEachSimdPath([](SimdPath) {
        // The generator is reseeded inside the lambda, so every path replays the same 300 rounds.
        uint32_t rng = 99;
        for (int round = 0; round < 300; ++round) {
            // The lane limit cycles through 4, 8 and 1. For example, round 5 gives 5 % 3 == 2 and
            // so one lane.
            const int maxLanes = round % 3 == 0 ? 4 : (round % 3 == 1 ? 8 : 1);
            // Batches hold 1 to 16 jobs. For example, round 17 gives 2 jobs.
            const int numJobs = 1 + round % 16;
            std::vector<Voice3> lanes(static_cast<size_t>(numJobs)), reference(static_cast<size_t>(numJobs));
            std::vector<OperatorJob> jobs(static_cast<size_t>(numJobs));
            for (int k = 0; k < numJobs; ++k) {
                randomValues(rng, lanes[k].values);
                std::memcpy(reference[k].values, lanes[k].values, sizeof lanes[k].values);
                OperatorJob& j = jobs[k];
                j.bank = &lanes[k].bank;
                for (int op = 0; op < 3; ++op) j.out[op] = lanes[k].out[op];
                // On every fifth round a job takes any length from 0 to 128, which still fits
                // Voice3's buffers. On other rounds it takes 21 or 22, so jobs side by side differ
                // by at most one sample.
                j.count = round % 5 == 0 ? static_cast<int>(lcgNext(rng) % 129)
                                         : 21 + static_cast<int>(lcgNext(rng) % 2);
                // The phase increment falls between 0 and about 0.5.
                j.phaseIncrement = 0.5f * static_cast<float>(lcgNext(rng)) * 0x1p-32f;
                j.values = lanes[k].values;
                // Smoothing of 1 coincides with the four-lane rounds, since both key on round % 3
                // == 0.
                j.smoothing = (round % 3 == 0) ? 1.0f : 0.01f;
                // Anti-alias runs from 0 to 1 in steps of 0.01.
                j.antiAlias = static_cast<float>(lcgNext(rng) % 101) / 100.0f;
                // With no mix, only the per-operator out buffers are written.
                j.mix = nullptr;
            }
            // Several calls, so state carried between them is compared too.
            for (int call = 0; call < 3; ++call) {
                // The same jobs and banks are rendered three times, so any mismatch in the state
                // left behind shows up in the next call.
                renderOperatorJobs(jobs.data(), numJobs, maxLanes);
                // The scope ends with each call iteration. That puts the next renderOperatorJobs
                // back on the path under test while the reference always runs Plain.
                ScopedSimdPath plain(SimdPath::Plain);
                for (int k = 0; k < numJobs; ++k) {
                    const OperatorJob& j = jobs[k];
                    float* out[3] = {reference[k].out[0], reference[k].out[1], reference[k].out[2]};
                    renderOperators(reference[k].bank, out, j.count, j.phaseIncrement, reference[k].values,
                                    j.smoothing, j.antiAlias);
                    // The whole 3 × 128 block is compared, not just count samples, so the tails
                    // neither side writes must also still agree.
                    ASSERT_EQ(std::memcmp(lanes[k].out, reference[k].out, sizeof(float) * 3 * 128), 0)
                        << "round " << round << " lanes " << maxLanes << " job " << k << " call " << call;
                    // The banks are compared as raw bytes over the whole struct, not field by
                    // field.
                    ASSERT_EQ(std::memcmp(&lanes[k].bank, &reference[k].bank, sizeof(OperatorBank)), 0)
                        << "round " << round << " job " << k << " call " << call;
                }
            }
        }
    });
}

// One voice alone runs its operators a sample apart in one vector, filling and draining at the
// edges of every call: calls of every short length, one after another, must carry its state exactly.
TEST(OperatorLanes, OneVoiceMatchesPlainForCallsOfEveryShortLength) {
    forEachSimdPath([](SimdPath path) {
        uint32_t rng = 7;
        // A single bank carries its state through all 24 rounds; only the job is rebuilt each
        // round.
        Voice3 voice, reference;
        randomValues(rng, voice.values);
        std::memcpy(reference.values, voice.values, sizeof voice.values);
        for (int round = 0; round < 24; ++round) {
            OperatorJob j;
            j.bank = &voice.bank;
            for (int op = 0; op < 3; ++op) j.out[op] = voice.out[op];
            // The length cycles through 0 to 5 four times. Count 0 checks that an empty call
            // leaves the state untouched.
            j.count = round % 6; // 0 to 5 samples
            j.phaseIncrement = 0.013f;
            j.values = voice.values;
            j.smoothing = 0.01f;
            j.antiAlias = 0.5f;
            j.mix = nullptr;
            // No lane limit is passed, so the function's default applies.
            renderOperatorJobs(&j, 1);
            ScopedSimdPath plain(SimdPath::Plain);
            float* out[3] = {reference.out[0], reference.out[1], reference.out[2]};
            renderOperators(reference.bank, out, j.count, j.phaseIncrement, reference.values, j.smoothing,
                            j.antiAlias);
            ASSERT_EQ(std::memcmp(voice.out, reference.out, sizeof voice.out), 0)
                << "path " << static_cast<int>(path) << " round " << round;
            // The state is checked by field (operators, feedback sample, output filter state)
            // rather than as the whole bank.
            ASSERT_EQ(std::memcmp(voice.bank.ops, reference.bank.ops, sizeof voice.bank.ops), 0)
                << "path " << static_cast<int>(path) << " round " << round;
            ASSERT_EQ(voice.bank.feedbackSample, reference.bank.feedbackSample) << "round " << round;
            ASSERT_EQ(voice.bank.outputFilterState, reference.bank.outputFilterState) << "round " << round;
        }
    });
}

// Without FM the operators run on the same sample instead of one behind the other (one voice) or
// without waiting for each other (a few voices side by side). A patch whose FM comes and goes must
// still give the plain loop's bits, the state it leaves included (the last phase modulation keeps the
// sign its real input gave it), with calls of different lengths side by side.
TEST(OperatorLanes, WithoutFmMatchesPlainAsFmComesAndGoes) {
    forEachSimdPath([](SimdPath path) {
        // The same patch runs alone, with three voices and with eight.
        for (const int numJobs : {1, 3, 8}) {
            // Reseeding for each voice count gives voice 0 the same values in all three runs.
            uint32_t rng = 11;
            std::vector<Voice3> voices(static_cast<size_t>(numJobs)), reference(static_cast<size_t>(numJobs));
            for (Voice3& v : voices) {
                randomValues(rng, v.values);
                // Every operator's third slot is zeroed, so the patch starts with no FM.
                for (int op = 0; op < 3; ++op) v.values[3 * op + 2] = 0.0f;
            }
            for (int round = 0; round < 40; ++round) {
                std::vector<OperatorJob> jobs(static_cast<size_t>(numJobs));
                for (int k = 0; k < numJobs; ++k) {
                    Voice3& v = voices[static_cast<size_t>(k)];
                    // FM on operator 2 of the first voice for a few calls; a jump glide settles at once.
                    v.values[5] = k == 0 && round >= 10 && round < 14 ? 1.5f : 0.0f;
                    // The reference values are recopied every round, so the FM switch reaches both
                    // sides.
                    std::memcpy(reference[static_cast<size_t>(k)].values, v.values, sizeof v.values);
                    OperatorJob& j = jobs[static_cast<size_t>(k)];
                    j.bank = &v.bank;
                    for (int op = 0; op < 3; ++op) j.out[op] = v.out[op];
                    // Rounds 3, 10, 17, 24, 31 and 38 are one-sample calls. Other rounds give 21
                    // samples to even-numbered voices and 22 to odd ones, so the calls side by
                    // side differ in length.
                    j.count = round % 7 == 3 ? 1 : 21 + k % 2;
                    // Each voice gets a distinct increment: 0.011 times its index plus one.
                    j.phaseIncrement = 0.011f * static_cast<float>(k + 1);
                    j.values = v.values;
                    j.smoothing = 1.0f;
                    j.antiAlias = round < 20 ? 0.0f : 0.7f; // the anti-alias gain glides after the switch
                    j.mix = nullptr;
                }
                renderOperatorJobs(jobs.data(), numJobs);
                ScopedSimdPath plain(SimdPath::Plain);
                for (int k = 0; k < numJobs; ++k) {
                    const OperatorJob& j = jobs[static_cast<size_t>(k)];
                    Voice3& v = voices[static_cast<size_t>(k)];
                    Voice3& r = reference[static_cast<size_t>(k)];
                    float* out[3] = {r.out[0], r.out[1], r.out[2]};
                    renderOperators(r.bank, out, j.count, j.phaseIncrement, r.values, j.smoothing,
                                    j.antiAlias);
                    const std::string where = "path " + std::to_string(static_cast<int>(path)) + " voices " +
                                              std::to_string(numJobs) + " round " + std::to_string(round) +
                                              " voice " + std::to_string(k);
                    ASSERT_EQ(std::memcmp(v.out, r.out, sizeof v.out), 0) << where;
                    ASSERT_EQ(std::memcmp(v.bank.ops, r.bank.ops, sizeof v.bank.ops), 0) << where;
                    ASSERT_EQ(v.bank.feedbackSample, r.bank.feedbackSample) << where;
                    ASSERT_EQ(v.bank.outputFilterState, r.bank.outputFilterState) << where;
                }
            }
        }
    });
}

// This test does not go through forEachSimdPath, so the batch renders on whichever path is
// current. The reference is renderOperators followed by mixOperators under Plain.
TEST(OperatorLanes, MixedOutputMatchesRenderThenMixBitForBit) {
    // Mixed adds two-channel gains and targets for each of the three operators, two 128-sample
    // mixed channels, and an OperatorMix that points into them.
    struct Mixed {
        Voice3 voice;
        float gains[3][2] = {};
        float targets[3][2] = {};
        float mixed[2][128] = {};
        OperatorMix mix{};
    };
    uint32_t rng = 5;
    auto u = [&] { return static_cast<float>(lcgNext(rng)) * 0x1p-32f; };
    for (int round = 0; round < 150; ++round) {
        const int maxLanes = round % 3 == 0 ? 4 : (round % 3 == 1 ? 8 : 1);
        const int numJobs = 1 + round % 16;
        std::vector<Mixed> lanes(static_cast<size_t>(numJobs)), reference(static_cast<size_t>(numJobs));
        std::vector<OperatorJob> jobs(static_cast<size_t>(numJobs));
        for (int k = 0; k < numJobs; ++k) {
            Mixed& m = lanes[k];
            randomValues(rng, m.voice.values);
            for (int op = 0; op < 3; ++op)
                for (int c = 0; c < 2; ++c) m.gains[op][c] = u(), m.targets[op][c] = 3.0f * u();
            std::memcpy(reference[k].voice.values, m.voice.values, sizeof m.voice.values);
            std::memcpy(reference[k].gains, m.gains, sizeof m.gains);
            std::memcpy(reference[k].targets, m.targets, sizeof m.targets);
            // Each mix points into its own Mixed, so the two sides write separate buffers. The
            // vectors are never resized afterwards, which keeps those pointers valid.
            for (Mixed* x : {&m, &reference[k]})
                x->mix = OperatorMix{x->gains, x->targets, {x->mixed[0], x->mixed[1]}};
            OperatorJob& j = jobs[k];
            j.bank = &m.voice.bank;
            for (int op = 0; op < 3; ++op) j.out[op] = m.voice.out[op];
            // Every fourth round takes any length from 0 to 128; other rounds take 21 or 22.
            j.count = round % 4 == 0 ? static_cast<int>(lcgNext(rng) % 129)
                                     : 21 + static_cast<int>(lcgNext(rng) % 2);
            j.phaseIncrement = 0.5f * u();
            j.values = m.voice.values;
            j.smoothing = round % 5 == 0 ? 1.0f : 0.01f;
            j.antiAlias = static_cast<float>(lcgNext(rng) % 101) / 100.0f;
            j.mix = &m.mix;
        }
        for (int call = 0; call < 3; ++call) {
            renderOperatorJobs(jobs.data(), numJobs, maxLanes);
            ScopedSimdPath plain(SimdPath::Plain);
            for (int k = 0; k < numJobs; ++k) {
                const OperatorJob& j = jobs[k];
                Mixed& r = reference[k];
                float* out[3] = {r.voice.out[0], r.voice.out[1], r.voice.out[2]};
                renderOperators(r.voice.bank, out, j.count, j.phaseIncrement, r.voice.values, j.smoothing,
                                j.antiAlias);
                // The reference mixes the same count with the same smoothing right after
                // rendering, and its reference.gains is compared afterwards.
                mixOperators(out, j.count, j.smoothing, r.mix);
                const std::string where = "round " + std::to_string(round) + " lanes " +
                                          std::to_string(maxLanes) + " job " + std::to_string(k) + " call " +
                                          std::to_string(call);
                // The mixed channels, the gains and the bank are compared. The per-operator
                // buffers are not compared here.
                ASSERT_EQ(std::memcmp(lanes[k].mixed, r.mixed, sizeof r.mixed), 0) << where;
                ASSERT_EQ(std::memcmp(lanes[k].gains, r.gains, sizeof r.gains), 0) << where;
                ASSERT_EQ(std::memcmp(&lanes[k].voice.bank, &r.voice.bank, sizeof(OperatorBank)), 0) << where;
            }
        }
    }
}

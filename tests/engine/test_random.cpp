// Random patches and the shared generator.
#include "RandomPatch.h"
#include "SynthEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Snapshots every parameter's normalised value in index order, so that two whole patches compare
// with one vector equality and a snapshot can be indexed by ParamIndex.
std::vector<float> normalizedValues(const SynthEngine& e) {
    std::vector<float> v;
    for (int i = 0; i < e.numParams(); ++i) v.push_back(e.param(i)->getNormalized());
    return v;
}

} // namespace

// Starting from 0, one step gives 1013904223, so a step multiplies by 1664525 and adds 1013904223;
// the expected second value is computed in uint32_t arithmetic, which wraps modulo 2^32 just as
// the state does.
TEST(RandomGenerator, LcgSteps) {
    uint32_t s = 0;
    EXPECT_EQ(lcgNext(s), 1013904223u);
    EXPECT_EQ(lcgNext(s), 1013904223u * 1664525u + 1013904223u);
    uint32_t a = 0, b = 0;
    // For seed -1 and 3 steps, seeding gives the same state as the 32-bit pattern 0xFFFFFFFF
    // advanced three times by lcgNext.
    seedRandom(a, -1, 3);
    b = 0xFFFFFFFFu;
    for (int i = 0; i < 3; ++i) lcgNext(b);
    EXPECT_EQ(a, b);
    // uniform advances the state once and scales the new state, not the old one, by 2^-32; both
    // the returned value and the stored state are checked against one lcgNext step from 12345.
    RandomPatchGenerator g;
    g.state = 12345u;
    uint32_t expected = 12345u;
    lcgNext(expected);
    EXPECT_EQ(g.uniform(), static_cast<float>(expected) * 0x1p-32f);
    EXPECT_EQ(g.state, expected);
}

// bellSigmoid with false squashes each z to a magnitude below 1, and with true undoes it. The
// tolerance grows with z squared, from 1e-3 at 0 to 0.101 at z = 10, because the squashed values
// are bounded, so far from 0 a small float error in t costs more back in z.
TEST(RandomGenerator, BellSigmoidAndItsInverse) {
    for (float z : {-5.0f, -1.0f, -0.1f, 0.0f, 0.3f, 2.0f, 10.0f}) {
        const float t = bellSigmoid(z, false);
        EXPECT_LT(std::fabs(t), 1.0f);
        EXPECT_NEAR(bellSigmoid(t, true), z, 1e-3f * (1.0f + z * z)) << z;
    }
    // Zero must come back exactly, not within a tolerance.
    EXPECT_EQ(bellSigmoid(0.0f, true), 0.0f);
}

// Each case gives a mean, a spread and the band [lo, hi] that the average of 2000 draws must fall
// in; every single draw must also stay inside [0, 1].
TEST(RandomGenerator, BellDrawsStayInRangeAroundTheirMean) {
    struct Case {
        float mean, spread, lo, hi;
    };
    for (Case c :
         {Case{0.0f, 0.1f, 0.0f, 0.6f}, Case{0.5f, 0.02f, 0.4f, 0.6f}, Case{0.65f, 0.05f, 0.3f, 1.0f}}) {
        // Sampling runs downward: an input of 0 gives the upper bound 1 and an input of 1 gives
        // the lower bound 0, for every mean and spread here.
        BellDistribution bell{c.mean, c.spread, 0.0f, 1.0f};
        EXPECT_NEAR(bell.sample(0.0f), 1.0f, 1e-5f);
        EXPECT_NEAR(bell.sample(1.0f), 0.0f, 1e-5f);
        RandomPatchGenerator g;
        // A fixed seed makes the 2000 draws, and so the averages, the same on every run.
        seedRandom(g.state, 5, 4);
        double sum = 0.0;
        for (int i = 0; i < 2000; ++i) {
            const float x = g.bell(c.mean, c.spread);
            sum += x;
            ASSERT_GE(x, 0.0f);
            ASSERT_LE(x, 1.0f);
            if (i < 100) {
                EXPECT_GE(x, c.lo - 0.4f);
            }
        }
        EXPECT_GE(sum / 2000, c.lo);
        EXPECT_LE(sum / 2000, c.hi);
    }
}

// Polyphonic mode, bend range and glide are moved off their defaults first, so that an unchanged
// value afterwards shows the randomiser left them alone rather than happening to write a default.
TEST(RandomPatch, SameSeedSamePatchAndPerformanceUntouched) {
    SynthEngine a, b, c;
    for (SynthEngine* e : {&a, &b, &c}) {
        e->param(ParamIndex::PolyphonicMode)->setValue(0.0f);
        e->param(ParamIndex::BendRange)->setValue(7.0f);
        e->param(ParamIndex::Glide)->setValue(42.0f);
    }
    // The same seed must give an identical patch and a seed one apart a different one, compared
    // over every parameter.
    a.randomizeParams(20260, true);
    b.randomizeParams(20260, true);
    c.randomizeParams(20261, true);
    EXPECT_EQ(normalizedValues(a), normalizedValues(b));
    EXPECT_NE(normalizedValues(a), normalizedValues(c));
    for (SynthEngine* e : {&a, &c}) {
        EXPECT_EQ(e->param(ParamIndex::PolyphonicMode)->getValue(), 0.0f);
        EXPECT_EQ(e->param(ParamIndex::BendRange)->getValue(), 7.0f);
        EXPECT_EQ(e->param(ParamIndex::Glide)->getValue(), 42.0f);
    }
}

// Without the matrix, Flux Amount and every cell from MatrixFirst up to FirstCompanion must keep
// what they held, including cell 5 set to -40; more than 50 other parameters must change, so the
// test cannot pass by randomising nothing.
TEST(RandomPatch, WithoutTheMatrixFluxAndCellsKeepTheirValues) {
    SynthEngine e;
    e.param(ParamIndex::FluxAmount)->setValue(33.0f);
    e.param(ParamIndex::MatrixFirst + 5)->setValue(-40.0f);
    const std::vector<float> before = normalizedValues(e);
    e.randomizeParams(77, false);
    const std::vector<float> after = normalizedValues(e);
    EXPECT_EQ(after[ParamIndex::FluxAmount], before[ParamIndex::FluxAmount]);
    for (int i = ParamIndex::MatrixFirst; i < ParamIndex::FirstCompanion; ++i)
        EXPECT_EQ(after[i], before[i]) << i;
    int changed = 0;
    for (int i = 0; i < e.numParams(); ++i) changed += after[i] != before[i];
    EXPECT_GT(changed, 50);
}

TEST(RandomPatch, DrawsLandWhereTheirDistributionsPut) {
    // The bells have heavy tails, so count how many draws land near their centres over many
    // seeds: Detune companions near neutral, most matrix cells on their centre (the Flux row on 1),
    // operator multiples around 1.5.
    int nearNeutral = 0, centred = 0, cells = 0, multiplesNear = 0;
    // 200 seeds with three operators give 600 Detune companions and 600 multiples; five sources by
    // four destinations give 20 cells per seed, 4000 in all.
    for (int seed = 0; seed < 200; ++seed) {
        SynthEngine e;
        e.randomizeParams(seed, true);
        for (int op = 0; op < 3; ++op) {
            // Index 3 * op + 1 is each operator's Detune and 3 * op its Multiple, so for op 2
            // these read parameters 7 and 6.
            nearNeutral += std::fabs(e.modParam(3 * op + 1)->getNormalized() - 0.5f) < 0.05f;
            const float m = e.param(3 * op)->getValue();
            multiplesNear += m > 1.0f && m < 2.3f;
        }
        for (int s = 0; s < 5; ++s)
            for (int d = 0; d < 4; ++d) {
                const Param* cell = e.groupParam(ParamGroup::ModMatrix, s, d);
                centred += std::fabs(cell->getNormalized() - 0.5f) < 1e-6f;
                // A Flux-row cell that sits on its centre must hold the value 1; the centres of
                // the other rows are checked only by position.
                if (s == ModSource::Flux && std::fabs(cell->getNormalized() - 0.5f) < 1e-6f) {
                    EXPECT_NEAR(cell->getValue(), 1.0f, 1e-5f);
                }
                ++cells;
            }
    }
    // The thresholds are 95 % of Detune companions within 0.05 of neutral, 60 % of multiples
    // strictly between 1 and 2.3, and 75 % of cells exactly centred.
    EXPECT_GT(nearNeutral, 600 * 0.95);
    EXPECT_GT(multiplesNear, 600 * 0.6);
    EXPECT_GT(centred, cells * 0.75);
}

// randomizeParams returns the value it wrote last. With the matrix, that is the Flux-to-Filter
// cell, so the cells close the run. Without it, the value is the Reverb Mix companion.
TEST(RandomPatch, ReturnsTheLastValueWritten) {
    SynthEngine e;
    const float last = e.randomizeParams(3, true);
    EXPECT_EQ(last, e.groupParam(ParamGroup::ModMatrix, ModSource::Flux, ModDestination::Filter)->getValue());
    const float lastNoMatrix = e.randomizeParams(3, false);
    EXPECT_EQ(lastNoMatrix, e.modParam(ParamIndex::ReverbMix)->getValue());
}

TEST(RandomPatch, SeedsGiveThePinnedDraws) {
    // Normalised values these seeds give, worked out draw by draw from the recipe: the first draw
    // (Op1 Multiple), the Op1 Multiple and Op1 Volume companions, the cutoff after 42 draws, the loudness
    // sustain and reverb mix after the LFO's coin flips, Flux Amount after the reverb, and every matrix cell
    // off its centre. A draw added, skipped or moved shifts every later value.
    struct Pinned {
        int seed;
        std::vector<std::pair<int, float>> values;
    };
    const Pinned table[] = {
        {0,
         {{ParamIndex::Op1Multiple, 0.394467f},
          {ParamIndex::FirstCompanion, 0.514166f},
          {ParamIndex::FirstCompanion + 9, 0.583539f},
          {ParamIndex::Cutoff, 0.710175f},
          {ParamIndex::LoudEnvAttack + 2, 0.609190f},
          {ParamIndex::ReverbMix, 0.081813f},
          {ParamIndex::FluxAmount, 0.160369f},
          {ParamIndex::MatrixFirst + 4, 0.647645f},
          {ParamIndex::MatrixFirst + 5, 0.643008f}}},
        {-7,
         {{ParamIndex::Op1Multiple, 0.322899f},
          {ParamIndex::FirstCompanion, 0.499505f},
          {ParamIndex::FirstCompanion + 9, 0.503371f},
          {ParamIndex::Cutoff, 0.595801f},
          {ParamIndex::LoudEnvAttack + 2, 0.423088f},
          {ParamIndex::ReverbMix, 0.180312f},
          {ParamIndex::FluxAmount, 0.071737f}}},
        {123456789,
         {{ParamIndex::Op1Multiple, 0.362269f},
          {ParamIndex::FirstCompanion, 0.513624f},
          {ParamIndex::FirstCompanion + 9, 0.459924f},
          {ParamIndex::Cutoff, 0.478159f},
          {ParamIndex::LoudEnvAttack + 2, 0.214749f},
          {ParamIndex::ReverbMix, 0.157908f},
          {ParamIndex::FluxAmount, 0.255977f},
          {ParamIndex::MatrixFirst + 1, 0.335754f},
          {ParamIndex::MatrixFirst + 2, 0.379891f},
          {ParamIndex::MatrixFirst + 5, 0.679687f},
          {ParamIndex::MatrixFirst + 6, 0.689122f}}},
    };
    // Every listed parameter must match within 2e-6, and every cell the table does not list must
    // sit exactly on its centre 0.5; seed -7 lists no cells, so all 20 of its cells must be
    // centred.
    for (const Pinned& p : table) {
        SynthEngine e;
        e.randomizeParams(p.seed, true);
        // One flag per matrix cell, 5 sources by 4 destinations, marking the cells the table pins.
        std::vector<bool> pinnedCell(20, false);
        for (const auto& [index, normalized] : p.values) {
            EXPECT_NEAR(e.param(index)->getNormalized(), normalized, 2e-6f) << p.seed << " " << index;
            if (index >= ParamIndex::MatrixFirst) pinnedCell[index - ParamIndex::MatrixFirst] = true;
        }
        for (int cell = 0; cell < 20; ++cell)
            if (!pinnedCell[cell]) {
                EXPECT_EQ(e.param(ParamIndex::MatrixFirst + cell)->getNormalized(), 0.5f)
                    << p.seed << " " << cell;
            }
    }
}

TEST(RandomPatch, TheMatrixIsDrawnLast) {
    // With and without the matrix, a seed draws the same sound: only Flux Amount and the cells differ.
    for (const int seed : {0, 1, -7, 123456789}) {
        SynthEngine with, without;
        with.randomizeParams(seed, true);
        without.randomizeParams(seed, false);
        for (int i = 0; i < with.numParams(); ++i) {
            // Flux Amount and the cells are the only parameters the flag decides; every other
            // parameter must match exactly, which holds only if no matrix draw comes before them.
            if (i == ParamIndex::FluxAmount ||
                (i >= ParamIndex::MatrixFirst && i < ParamIndex::FirstCompanion))
                continue;
            EXPECT_EQ(with.param(i)->getNormalized(), without.param(i)->getNormalized()) << seed << " " << i;
        }
    }
}

TEST(RandomPatch, EveryDrawStaysInTheRangeItsRecipeGives) {
    // Normalised ranges that follow from each draw's scale and offset, whatever the bell gives.
    struct Range {
        std::vector<int> indices;
        float low, high;
    };
    // The key row starts at MatrixFirst and the velocity row four cells later; every cell after
    // the velocity row up to the companions goes into otherRows, whose range is exactly 0.5.
    const int key = ParamIndex::MatrixFirst, velo = key + 4;
    std::vector<int> otherRows;
    for (int i = velo + 4; i < ParamIndex::FirstCompanion; ++i) otherRows.push_back(i);
    const Range ranges[] = {
        {{1, 4, 7}, 0.35f, 0.65f},    // Detune: 0.5 +- 0.3 / 2
        {{57, 60, 63}, 0.25f, 0.75f}, // Detune Mod: 0.5 +- 0.5 / 2
        {{ParamIndex::Stereo}, 0.0f, 0.7f},
        {{ParamIndex::Cutoff}, 0.25f, 1.0f},
        {{ParamIndex::Emphasis}, 0.0f, 0.7f},
        {{ParamIndex::LfoModAmount}, 0.0f, 0.5f},
        {{ParamIndex::ModEnvAttack, ParamIndex::LoudEnvAttack}, 0.0f, 0.7f},
        {{ParamIndex::ModEnvAttack + 3, ParamIndex::LoudEnvAttack + 3}, 0.0f, 0.7f}, // Release
        {{ParamIndex::ReverbDecay}, 0.1f, 0.8f},
        {{ParamIndex::ReverbSize}, 0.1f, 0.9f},
        {{ParamIndex::ReverbMix}, 0.0f, 0.7f},
        {{key, key + 1, key + 2}, 0.25f, 0.5f}, // the key lowers multiple, detune, FM
        {{key + 3, velo, velo + 1, velo + 2, velo + 3},
         0.5f,
         0.75f},                 // ... and raises the cutoff, velocity all four
        {otherRows, 0.5f, 0.5f}, // Wheel, LFO, Flux: centred
    };
    // 300 seeds; ASSERT stops at the first out-of-range value and reports its seed and index.
    for (int seed = 0; seed < 300; ++seed) {
        SynthEngine e;
        e.randomizeParams(seed, true);
        for (const Range& r : ranges)
            for (const int i : r.indices) {
                const float n = e.param(i)->getNormalized();
                ASSERT_GE(n, r.low) << "seed " << seed << " parameter " << i;
                ASSERT_LE(n, r.high) << "seed " << seed << " parameter " << i;
            }
    }
}

TEST(RandomPatch, CoinFlipsLandInTheirShares) {
    // Half the patches have no LFO modulation and no LFO companions (at their lowest, -99); four
    // reverb companions in five stay neutral; three key and velocity cells in ten move, each by at
    // least a fifth of its reach.
    const int seeds = 400;
    int lfoOff = 0, rateModLowest = 0, amountModLowest = 0, reverbNeutral = 0, cellsMoved = 0;
    for (int seed = 0; seed < seeds; ++seed) {
        SynthEngine e;
        e.randomizeParams(seed, true);
        // An exact 0 can be counted because the off coin sets these to their lowest value, which
        // normalises to 0.
        lfoOff += e.param(ParamIndex::LfoModAmount)->getNormalized() == 0.0f;
        rateModLowest += e.modParam(ParamIndex::LfoRate)->getNormalized() == 0.0f;
        amountModLowest += e.modParam(ParamIndex::LfoModAmount)->getNormalized() == 0.0f;
        // ReverbDecay through ReverbMix inclusive are the four reverb companions counted, so their
        // bounds below scale by 4 * seeds.
        for (int i = ParamIndex::ReverbDecay; i <= ParamIndex::ReverbMix; ++i)
            reverbNeutral += e.modParam(i)->getNormalized() == 0.5f;
        // Cells 0 to 7 are the key and velocity rows. A moved cell must sit at least a fifth of
        // its 0.25 reach, 0.05, from centre, less 1e-6 for rounding.
        for (int cell = 0; cell < 8; ++cell) {
            const float offset = std::fabs(e.param(ParamIndex::MatrixFirst + cell)->getNormalized() - 0.5f);
            if (offset != 0.0f) {
                ++cellsMoved;
                EXPECT_GE(offset, 0.25f * 0.2f - 1e-6f) << seed << " " << cell;
            }
        }
    }
    // Each share expected near one half must fall strictly between 42 % and 58 % of 400 seeds,
    // that is between 168 and 232.
    for (const int halfOff : {lfoOff, rateModLowest, amountModLowest}) {
        EXPECT_GT(halfOff, 0.42 * seeds);
        EXPECT_LT(halfOff, 0.58 * seeds);
    }
    // About 80 % of reverb companions stay neutral and about 30 % of the 3200 key and velocity
    // cells move, so the moved count must lie between 832 and 1088.
    EXPECT_GT(reverbNeutral, 0.75 * 4 * seeds);
    EXPECT_LT(reverbNeutral, 0.85 * 4 * seeds);
    EXPECT_GT(cellsMoved, 0.26 * 8 * seeds);
    EXPECT_LT(cellsMoved, 0.34 * 8 * seeds);
}

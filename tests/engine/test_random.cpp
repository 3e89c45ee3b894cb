// Random patches and the shared generator.
#include "RandomPatch.h"
#include "SynthEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::vector<float> normalizedValues(const SynthEngine& e) {
    std::vector<float> v;
    for (int i = 0; i < e.numParams(); ++i) v.push_back(e.param(i)->getNormalized());
    return v;
}

} // namespace

TEST(RandomGenerator, LcgSteps) {
    uint32_t s = 0;
    EXPECT_EQ(lcgNext(s), 1013904223u);
    EXPECT_EQ(lcgNext(s), 1013904223u * 1664525u + 1013904223u);
    uint32_t a = 0, b = 0;
    seedRandom(a, -1, 3);
    b = 0xFFFFFFFFu;
    for (int i = 0; i < 3; ++i) lcgNext(b);
    EXPECT_EQ(a, b);
    RandomPatchGenerator g;
    g.state = 12345u;
    uint32_t expected = 12345u;
    lcgNext(expected);
    EXPECT_EQ(g.uniform(), static_cast<float>(expected) * 0x1p-32f);
    EXPECT_EQ(g.state, expected);
}

TEST(RandomGenerator, BellSigmoidAndItsInverse) {
    for (float z : {-5.0f, -1.0f, -0.1f, 0.0f, 0.3f, 2.0f, 10.0f}) {
        const float t = bellSigmoid(z, false);
        EXPECT_LT(std::fabs(t), 1.0f);
        EXPECT_NEAR(bellSigmoid(t, true), z, 1e-3f * (1.0f + z * z)) << z;
    }
    EXPECT_EQ(bellSigmoid(0.0f, true), 0.0f);
}

TEST(RandomGenerator, BellDrawsStayInRangeAroundTheirMean) {
    struct Case {
        float mean, spread, lo, hi;
    };
    for (Case c :
         {Case{0.0f, 0.1f, 0.0f, 0.6f}, Case{0.5f, 0.02f, 0.4f, 0.6f}, Case{0.65f, 0.05f, 0.3f, 1.0f}}) {
        BellDistribution bell{c.mean, c.spread, 0.0f, 1.0f};
        EXPECT_NEAR(bell.sample(0.0f), 1.0f, 1e-5f);
        EXPECT_NEAR(bell.sample(1.0f), 0.0f, 1e-5f);
        RandomPatchGenerator g;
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

TEST(RandomPatch, SameSeedSamePatchAndPerformanceUntouched) {
    SynthEngine a, b, c;
    for (SynthEngine* e : {&a, &b, &c}) {
        e->param(ParamIndex::PolyphonicMode)->setValue(0.0f);
        e->param(ParamIndex::BendRange)->setValue(7.0f);
        e->param(ParamIndex::Glide)->setValue(42.0f);
    }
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
    for (int seed = 0; seed < 200; ++seed) {
        SynthEngine e;
        e.randomizeParams(seed, true);
        for (int op = 0; op < 3; ++op) {
            nearNeutral += std::fabs(e.modParam(3 * op + 1)->getNormalized() - 0.5f) < 0.05f;
            const float m = e.param(3 * op)->getValue();
            multiplesNear += m > 1.0f && m < 2.3f;
        }
        for (int s = 0; s < 5; ++s)
            for (int d = 0; d < 4; ++d) {
                const Param* cell = e.groupParam(ParamGroup::ModMatrix, s, d);
                centred += std::fabs(cell->getNormalized() - 0.5f) < 1e-6f;
                if (s == ModSource::Flux && std::fabs(cell->getNormalized() - 0.5f) < 1e-6f) {
                    EXPECT_NEAR(cell->getValue(), 1.0f, 1e-5f);
                }
                ++cells;
            }
    }
    EXPECT_GT(nearNeutral, 600 * 0.95);
    EXPECT_GT(multiplesNear, 600 * 0.6);
    EXPECT_GT(centred, cells * 0.75);
}

TEST(RandomPatch, ReturnsTheLastValueWritten) {
    SynthEngine e;
    const float last = e.randomizeParams(3, true);
    EXPECT_EQ(last, e.groupParam(ParamGroup::ModMatrix, ModSource::Flux, ModDestination::Filter)->getValue());
    const float lastNoMatrix = e.randomizeParams(3, false);
    EXPECT_EQ(lastNoMatrix, e.modParam(ParamIndex::ReverbMix)->getValue());
}

TEST(RandomPatch, DrawsAreTakenInTheirDocumentedOrder) {
    // Replays the patch recipe draw by draw on a second engine; one draw added, skipped or moved
    // anywhere shifts every later value.
    struct Draws {
        uint32_t state = 0;
        float uniform() { return static_cast<float>(lcgNext(state)) * 0x1p-32f; }
        float bell(float mean, float spread) {
            return BellDistribution{mean, spread, 0.0f, 1.0f}.sample(uniform());
        }
    };
    auto companionOf = [](int i) { return 56 + (i < 28 ? i : i - 4); };
    for (const bool matrix : {false, true}) {
        for (const int seed : {0, 1, -7, 123456789}) {
            SynthEngine actual, expected;
            actual.randomizeParams(seed, matrix);
            Draws r;
            seedRandom(r.state, seed, 4);
            auto set = [&](int i, float n) { expected.param(i)->setNormalized(n); };
            auto v = [&](int i) { return expected.param(i)->getNormalized(); };
            for (int op = 0; op < 3; ++op) {
                const int m = 3 * op;
                set(m, r.bell(expected.param(m)->toNormalized(1.5f), 0.1f));
                set(m + 1, 0.5f + 0.3f * (r.bell(0.5f, 0.1f) - 0.5f));
                set(m + 2, r.bell(0.05f, 0.15f));
                for (int i = m; i < m + 3; ++i) {
                    const float g = r.uniform(), h = r.bell(0.0f, 0.2f);
                    set(companionOf(i), 0.5f + 0.5f * (g - v(i)) * h);
                    if (i == m + 1) set(companionOf(i), 0.5f + 0.5f * (r.bell(0.5f, 0.02f) - 0.5f));
                }
            }
            set(12, 0.7f * r.bell(0.5f, 0.2f));
            for (int i = 9; i < 12; ++i) set(i, r.bell(0.5f, 0.2f));
            for (int i : {9, 10, 11, 12}) {
                const float e = r.uniform(), f = r.uniform();
                set(companionOf(i), 0.5f + 0.5f * (e - v(i)) * f * f);
            }
            set(13, 0.25f + 0.75f * r.bell(0.4f, 0.15f));
            set(14, 0.7f * r.bell(0.2f, 0.1f));
            set(companionOf(13), r.bell(0.65f, 0.05f));
            set(companionOf(14), r.bell(0.5f, 0.03f));
            set(18, r.bell(0.3f, 0.05f));
            set(19, r.uniform() < 0.5f ? 0.0f : 0.5f * r.bell(0.0f, 0.1f));
            set(companionOf(18), r.uniform() < 0.5f ? 0.0f : r.bell(0.5f, 0.05f));
            set(companionOf(19), r.uniform() < 0.5f ? 0.0f : r.bell(0.5f, 0.02f));
            for (int a : {20, 24}) {
                set(a, 0.7f * r.bell(0.2f, 0.15f));
                set(a + 1, r.bell(0.5f, 0.2f));
                set(a + 2, r.bell(a == 20 ? 0.0f : 0.5f, 0.25f));
                set(a + 3, 0.7f * r.bell(0.3f, 0.05f));
                for (int i = a; i < a + 4; ++i) set(companionOf(i), r.bell(0.5f, 0.05f));
            }
            set(16, r.bell(0.6f, 0.1f));
            set(17, r.bell(0.5f, 0.2f));
            set(15, r.bell(0.7f, 0.3f));
            for (int i : {15, 16, 17}) set(companionOf(i), r.bell(0.5f, 0.1f));
            set(33, 0.1f + 0.8f * r.bell(0.5f, 0.2f));
            set(32, 0.1f + 0.7f * r.bell(0.5f, 0.2f));
            set(34, r.bell(0.5f, 0.2f));
            set(35, 0.7f * r.bell(0.25f, 0.2f));
            for (int i : {32, 33, 34, 35})
                set(companionOf(i), r.uniform() > 0.2f ? 0.5f : r.bell(0.5f, 0.1f));
            if (matrix) {
                set(31, r.bell(0.0f, 0.1f));
                for (int s = 0; s < 5; ++s)
                    for (int d = 0; d < 4; ++d) {
                        const float bias = s == 1 || (s == 0 && d == 3) ? 0.25f : (s == 0 ? -0.25f : 0.0f);
                        const float on = r.uniform() < 0.3f ? 1.0f : 0.0f;
                        const float w = r.bell(0.5f, 0.2f);
                        set(36 + 4 * s + d, 0.5f + bias * on * (0.2f + 0.8f * w));
                    }
            }
            for (int i = 0; i < actual.numParams(); ++i)
                EXPECT_EQ(actual.param(i)->getNormalized(), expected.param(i)->getNormalized())
                    << "seed " << seed << " matrix " << matrix << " parameter " << i;
        }
    }
}

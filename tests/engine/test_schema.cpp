/*
 * Checks that ParamSchema builds its parameter records, group addressing, modulation tables, host
 * index list and display text as the hand-written table kRows describes. Each test builds a fresh
 * ParamSchema and reads it only through its public tables and accessors, so no test depends on
 * another. The 88 rows split into regular parameters 0 to 55 and their modulation companions 56 to
 * 87. The companion links, group bases and slot maps checked below all rest on that split.
 */
#include "ParamSchema.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One expected parameter record. min, max and curve are compared with shape arguments 0, 1 and 2,
// and companion with the schema's modParamOf entry, where -1 means the parameter has no modulation
// companion.
struct Row {
    int index;
    const char* label;
    const char* name;
    int shape;
    float min, max, curve;
    const char* format;
    float defaultValue;
    int companion;
    // Companion rows 56 to 87 carry group and instance -1; the addressing test reaches them
    // through ParamGroup::Companions instead.
    int group, instance;
};

// Written out from the product's parameter table, independently of the declarations.
const Row kRows[kParamCount] = {
    {0, "Op1", "Multiple", Param::Exponential, 0.25f, 32.0f, 0, "%.2f", 1, 56, 0, 0},
    {1, "Op1", "Detune", Param::SignedPowCurve, 0, 700, 2, "%+.0f cent", 0, 57, 0, 0},
    {2, "Op1", "FM", Param::PowCurve, 0, 4, 2, "%.2f x", 0, 58, 0, 0},
    {3, "Op2", "Multiple", Param::Exponential, 0.25f, 32.0f, 0, "%.2f", 1, 59, 0, 1},
    {4, "Op2", "Detune", Param::SignedPowCurve, 0, 700, 2, "%+.0f cent", 0, 60, 0, 1},
    {5, "Op2", "FM", Param::PowCurve, 0, 4, 2, "%.2f x", 0, 61, 0, 1},
    {6, "Op3", "Multiple", Param::Exponential, 0.25f, 32.0f, 0, "%.2f", 1, 62, 0, 2},
    {7, "Op3", "Detune", Param::SignedPowCurve, 0, 700, 2, "%+.0f cent", 0, 63, 0, 2},
    {8, "Op3", "FM", Param::PowCurve, 0, 4, 2, "%.2f x", 0, 64, 0, 2},
    {9, "Op1", "Volume", Param::Linear, 0, 99, 0, "%02.0f", 50, 65, 1, 0},
    {10, "Op2", "Volume", Param::Linear, 0, 99, 0, "%02.0f", 50, 66, 1, 0},
    {11, "Op3", "Volume", Param::Linear, 0, 99, 0, "%02.0f", 50, 67, 1, 0},
    {12, "", "Stereo", Param::Linear, 0, 100, 0, "%02.0f %%", 0, 68, 1, 0},
    {13, "Filter", "Cutoff", Param::Exponential, 10, 30000, 0, "%.0f Hz", 30000, 69, 2, 0},
    {14, "Filter", "Emphasis", Param::Linear, 0, 120, 0, "%02.0f %%", 0, 70, 2, 0},
    {15, "", "Bit Depth", Param::PowCurve, 1, 24, 2, "%.1f", 24, 71, 3, 0},
    {16, "", "Samplerate", Param::Exponential, 1, 99.9f, 0, "%.2f kHz", 64, 72, 3, 0},
    {17, "", "Anti-Alias", Param::Linear, 0, 100, 0, "%02.0f %%", 50, 73, 3, 0},
    {18, "LFO", "Rate", Param::Exponential, 0.01f, 100, 0, "%#5.3g Hz", 1, 74, 4, 0},
    {19, "LFO", "Mod Amount", Param::Linear, 0, 100, 0, "%.1f %%", 0, 75, 4, 0},
    {20, "Modulation", "Attack", Param::PowCurve, 0, 5000, 3, "%.1f ms", 10, 76, 5, 0},
    {21, "Modulation", "Decay", Param::PowCurve, 0.01f, 10, 3, "%.2f s", 0.5f, 77, 5, 0},
    {22, "Modulation", "Sustain", Param::Linear, 0, 1, 0, "%.3f", 0.5f, 78, 5, 0},
    {23, "Modulation", "Release", Param::PowCurve, 0.01f, 10, 3, "%.2f s", 0.2f, 79, 5, 0},
    {24, "Loudness", "Attack", Param::PowCurve, 0, 5000, 3, "%.1f ms", 10, 80, 5, 1},
    {25, "Loudness", "Decay", Param::PowCurve, 0.01f, 10, 3, "%.2f s", 0.5f, 81, 5, 1},
    {26, "Loudness", "Sustain", Param::Linear, 0, 1, 0, "%.3f", 0.5f, 82, 5, 1},
    {27, "Loudness", "Release", Param::PowCurve, 0.01f, 10, 3, "%.2f s", 0.2f, 83, 5, 1},
    {28, "", "Polyphonic Mode", Param::Stepped, 0, 1, 0, "mono|poly", 1, -1, 6, 0},
    {29, "", "Bend Range", Param::Linear, 0, 24, 0, "%.1f", 2, -1, 6, 0},
    {30, "", "Glide", Param::PowCurve, 0, 999, 2, "%.0f ms", 0, -1, 6, 0},
    {31, "", "Flux Amount", Param::Linear, 0, 99, 0, "%02.0f", 0, -1, 6, 0},
    {32, "Reverb", "Decay", Param::Exponential, 0.1f, 10, 0, "%.2f s", 1, 84, 7, 0},
    {33, "Reverb", "Size", Param::Linear, 1, 99, 0, "%.1f m", 20, 85, 7, 0},
    {34, "Reverb", "Density", Param::Linear, 0, 100, 0, "%.0f", 50, 86, 7, 0},
    {35, "Reverb", "Mix", Param::Linear, 0, 100, 0, "%.0f %%", 0, 87, 7, 0},
    {36, "", "Key > Multiple", Param::Linear, -100, 100, 0, "%+.0f", 0, -1, 8, 0},
    {37, "", "Key > Detune", Param::Linear, -100, 100, 0, "%+.0f", 0, -1, 8, 0},
    {38, "", "Key > FM", Param::Linear, -100, 100, 0, "%+.0f", 0, -1, 8, 0},
    {39, "", "Key > Filter", Param::Linear, -100, 100, 0, "%+.0f", 0, -1, 8, 0},
    {40, "", "Velo > Multiple", Param::Linear, -100, 100, 0, "%+.0f", 0, -1, 8, 1},
    {41, "", "Velo > Detune", Param::Linear, -100, 100, 0, "%+.0f", 0, -1, 8, 1},
    {42, "", "Velo > FM", Param::Linear, -100, 100, 0, "%+.0f", 0, -1, 8, 1},
    {43, "", "Velo > Filter", Param::Linear, -100, 100, 0, "%+.0f", 0, -1, 8, 1},
    {44, "", "Wheel > Multiple", Param::Linear, -100, 100, 0, "%+.0f", 0, -1, 8, 2},
    {45, "", "Wheel > Detune", Param::Linear, -100, 100, 0, "%+.0f", 0, -1, 8, 2},
    {46, "", "Wheel > FM", Param::Linear, -100, 100, 0, "%+.0f", 0, -1, 8, 2},
    {47, "", "Wheel > Filter", Param::Linear, -100, 100, 0, "%+.0f", 0, -1, 8, 2},
    {48, "", "LFO > Multiple", Param::Linear, -100, 100, 0, "%+.0f", 0, -1, 8, 3},
    {49, "", "LFO > Detune", Param::Linear, -100, 100, 0, "%+.0f", 0, -1, 8, 3},
    {50, "", "LFO > FM", Param::Linear, -100, 100, 0, "%+.0f", 0, -1, 8, 3},
    {51, "", "LFO > Filter", Param::Linear, -100, 100, 0, "%+.0f", 0, -1, 8, 3},
    {52, "", "Flux > Multiple", Param::PowCurve, 0, 8, 3, "%.2f x", 1, -1, 8, 4},
    {53, "", "Flux > Detune", Param::PowCurve, 0, 8, 3, "%.2f x", 1, -1, 8, 4},
    {54, "", "Flux > FM", Param::PowCurve, 0, 8, 3, "%.2f x", 1, -1, 8, 4},
    {55, "", "Flux > Filter", Param::PowCurve, 0, 8, 3, "%.2f x", 1, -1, 8, 4},
    {56, "", "Op1 Multiple Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {57, "", "Op1 Detune Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {58, "", "Op1 FM Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {59, "", "Op2 Multiple Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {60, "", "Op2 Detune Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {61, "", "Op2 FM Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {62, "", "Op3 Multiple Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {63, "", "Op3 Detune Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {64, "", "Op3 FM Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {65, "", "Op1 Volume Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {66, "", "Op2 Volume Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {67, "", "Op3 Volume Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {68, "", "Stereo Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {69, "", "Filter Cutoff Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {70, "", "Filter Emphasis Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {71, "", "Bit Depth Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {72, "", "Samplerate Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {73, "", "Anti-Alias Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {74, "", "LFO Rate Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {75, "", "LFO Mod Amount Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {76, "", "Modulation Attack Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {77, "", "Modulation Decay Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {78, "", "Modulation Sustain Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {79, "", "Modulation Release Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {80, "", "Loudness Attack Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {81, "", "Loudness Decay Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {82, "", "Loudness Sustain Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {83, "", "Loudness Release Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {84, "", "Reverb Decay Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {85, "", "Reverb Size Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {86, "", "Reverb Density Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
    {87, "", "Reverb Mix Mod", Param::Linear, -99, 99, 0, "%+02.0f", 0, -1, -1, -1},
};

// Compares each field of every record against its row. Besides the table values, every freshly
// built record must hold its default as its current value, use its own index as host index, report
// version 0 and have no listener.
TEST(ParamSchema, EveryRecordMatchesTheParameterTable) {
    ParamSchema schema;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.index);
        const Param& p = *schema.param(row.index);
        EXPECT_STREQ(p.groupLabel, row.label);
        EXPECT_STREQ(p.name, row.name);
        EXPECT_LE(std::strlen(p.name), 32u);
        EXPECT_EQ(p.shapeType, row.shape);
        EXPECT_EQ(p.getShapeArg(0), row.min);
        EXPECT_EQ(p.getShapeArg(1), row.max);
        EXPECT_EQ(p.getShapeArg(2), row.curve);
        EXPECT_STREQ(p.format, row.format);
        EXPECT_EQ(p.getDefault(), row.defaultValue);
        // getValue is compared with the same row default, so construction must leave each value at
        // its default rather than at either end of its range.
        EXPECT_EQ(p.getValue(), row.defaultValue);
        EXPECT_EQ(schema.modParamOf[row.index], row.companion);
        EXPECT_EQ(p.group, row.group);
        EXPECT_EQ(p.instance, row.instance);
        EXPECT_EQ(p.getIndex(), row.index);
        // Until registerHostParam appends entries, each parameter's host index equals its own
        // index, as the host-parameter test below also requires.
        EXPECT_EQ(p.getHostIndex(), row.index);
        EXPECT_EQ(p.versionAdded, 0);
        EXPECT_EQ(p.listener, nullptr);
        // Rows 28 to 31 and 36 to 55 have companion -1 and skip this block.
        if (row.companion >= 0) {
            EXPECT_EQ(schema.modParam(row.index), schema.param(row.companion));
            // A companion's full name must be its parameter's full name plus " Mod". For example,
            // row 13, labelled "Filter" and named "Cutoff", pairs with companion 69, which is
            // named "Filter Cutoff Mod" under an empty label.
            EXPECT_EQ(schema.modParam(row.index)->getFullName(), p.getFullName() + " Mod");
        }
    }
}

// Checks that a (group, instance, item) triple resolves to the group's base plus instance times
// stride plus item. For example, Envelope instance 1 item 0 is 20 + 1 × 4 + 0 = 24, and ModMatrix
// instance 4 item 3 is 36 + 4 × 4 + 3 = 55.
TEST(ParamSchema, GroupAddressing) {
    ParamSchema schema;
    struct Case {
        int group, instance, item, index;
    };
    // Cases sit at group and instance boundaries, such as 23 and 24 between the two envelopes and
    // 55 and 56 between the matrix and the companions, where a wrong base or stride shows first.
    const Case cases[] = {
        {ParamGroup::Operator, 0, 0, 0},     {ParamGroup::Operator, 1, 0, 3},
        {ParamGroup::Operator, 2, 2, 8},     {ParamGroup::Mixer, 0, 3, 12},
        {ParamGroup::Filter, 0, 1, 14},      {ParamGroup::Resolution, 0, 2, 17},
        {ParamGroup::Lfo, 0, 0, 18},         {ParamGroup::Envelope, 0, 3, 23},
        {ParamGroup::Envelope, 1, 0, 24},    {ParamGroup::Performance, 0, 3, 31},
        {ParamGroup::Reverb, 0, 0, 32},      {ParamGroup::ModMatrix, 0, 0, 36},
        {ParamGroup::ModMatrix, 4, 3, 55},   {ParamGroup::Companions, 0, 0, 56},
        {ParamGroup::Companions, 0, 31, 87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(schema.groupParamIndex(c.group, c.instance, c.item), c.index);
        // groupParam must return the same record pointer that param gives for the resolved index.
        EXPECT_EQ(schema.groupParam(c.group, c.instance, c.item), schema.param(c.index));
    }
    EXPECT_EQ(schema.groupParam(ParamGroup::Envelope, 1, 0)->getFullName(), "Loudness Attack");
    EXPECT_EQ(schema.groupParam(ParamGroup::ModMatrix, 4, 3)->getFullName(), "Flux > Filter");

    // Both arrays list groups 0 to 8 in order. Stride times instances summed over them is 9 + 4 +
    // 2 + 3 + 2 + 8 + 4 + 4 + 20 = 56, the index of the first companion, so the addressable groups
    // cover parameters 0 to 55 without gaps.
    const int strides[] = {3, 4, 2, 3, 2, 4, 4, 4, 4};
    const int instances[] = {3, 1, 1, 1, 1, 2, 1, 1, 5};
    for (int g = 0; g < ParamGroup::Count; ++g) {
        EXPECT_EQ(schema.groupStride(g), strides[g]);
        EXPECT_EQ(schema.groupInstances(g), instances[g]);
    }
}

// Checks the three maps between modulation slots, modulated parameters and companions. Slot k
// stands for parameter k below 28 and for k + 4 from there on, which skips the four Performance
// parameters 28 to 31 that have no companion. Slot 28 is therefore Reverb Decay at 32, whose
// companion is 56 + 28 = 84.
TEST(ParamSchema, ModulationTables) {
    ParamSchema schema;
    for (int k = 0; k < kModSlotCount; ++k) {
        const int expected = k < 28 ? k : k + 4;
        EXPECT_EQ(schema.modulatable[k], expected);
        // modSlotOf must invert modulatable for every slot.
        EXPECT_EQ(schema.modSlotOf[expected], k);
        EXPECT_EQ(schema.modParamOf[expected], 56 + k);
    }
    for (int i = 0; i < kParamCount; ++i) {
        int expected = ModDestination::None;
        if (i < 9) expected = i % 3; // Multiple, Detune, Fm
        // Cutoff and Emphasis share one Filter destination, while the Volume parameters 9 to 11
        // have none.
        if (i == 13 || i == 14) expected = ModDestination::Filter;
        EXPECT_EQ(schema.modDestinationOf[i], expected) << i;
    }
    // Emphasis's companion directly follows Cutoff's.
    EXPECT_STREQ(schema.param(69)->name, "Filter Cutoff Mod");
    EXPECT_STREQ(schema.param(70)->name, "Filter Emphasis Mod");
}

// Checks that the host index list starts as the identity and that registering a parameter appends
// to it.
TEST(ParamSchema, HostParamsAreTheIdentityAndRegistrationAppends) {
    ParamSchema schema;
    ASSERT_EQ(schema.hostParams.size(), static_cast<size_t>(kParamCount));
    for (int i = 0; i < kParamCount; ++i) EXPECT_EQ(schema.hostParams[i], i);

    const Param* before = schema.param(0);
    // The return value equals the list's length after the append, kParamCount + 1. Parameter 5's
    // host index becomes kParamCount, the position just appended, in place of its original 5.
    EXPECT_EQ(schema.registerHostParam(5), kParamCount + 1);
    EXPECT_EQ(schema.param(5)->getHostIndex(), kParamCount);
    EXPECT_EQ(schema.hostParams.back(), 5);
    // Comparing parameter 0's pointer before and after shows that registration does not move
    // existing records.
    EXPECT_EQ(schema.param(0), before);
}

// Checks that formatValue applies each record's format to a value. Most formats are printf-style
// patterns; for the Stepped polyphonic mode, the "|"-separated labels are chosen by the value,
// with 0 giving "mono" and 1 giving "poly".
TEST(ParamSchema, DisplayTexts) {
    ParamSchema schema;
    struct Case {
        int index;
        float value;
        const char* text;
    };
    // "%#5.3g" keeps three significant digits with trailing zeros and pads to five characters, so
    // 1.0 becomes " 1.00" and 12.5 becomes " 12.5". "%+.0f" rounds -12.4 to "-12", and "%02.0f"
    // pads 5 to "05". In "%+02.0f", the sign and digit of -7 already fill the width of 2.
    const Case cases[] = {
        {ParamIndex::LfoRate, 1.0f, " 1.00 Hz"},    {ParamIndex::LfoRate, 12.5f, " 12.5 Hz"},
        {ParamIndex::PolyphonicMode, 0.0f, "mono"}, {ParamIndex::PolyphonicMode, 1.0f, "poly"},
        {ParamIndex::Cutoff, 30000.0f, "30000 Hz"}, {ParamIndex::Op1Detune, -12.4f, "-12 cent"},
        {ParamIndex::Op1Volume, 5.0f, "05"},        {ParamIndex::MatrixFirst, 25.0f, "+25"},
        {ParamIndex::FirstCompanion, -7.0f, "-7"},
    };
    char text[64];
    for (const Case& c : cases) {
        schema.param(c.index)->formatValue(text, sizeof text, c.value);
        EXPECT_STREQ(text, c.text) << c.index;
    }
}

} // namespace

/*
 * Declares every parameter record with its shape, range, format and default, then derives the
 * schema's lookup tables from those records. The constructor runs in a fixed order: group start
 * indices, the base records, a scan that turns each modulatable record into a slot with a " Mod"
 * companion, host registration, destination classes, then group tags. Host registration must
 * follow the scan, because it overwrites the host index that the scan reads as its marker.
 */
#include "ParamSchema.h"

#include <cstdio>
#include <string>

namespace {

// Last argument of Param::init; records passed kModulatable are the ones the scan below gives a
// modulation slot and a companion.
constexpr bool kModulatable = true;
constexpr bool kFixed = false;

// Fills three consecutive records (Multiple, Detune, FM) under one label; the caller passes
// &params[3 * op], which is where the Operator group's instance op starts.
void declareOperatorParams(Param* p, const char* label) {
    // Exponential from 0.25 to 32: n = 0.5 gives 0.25 × √128 ≈ 2.83.
    p[0].init(Param::Exponential, 0.25f, 32.0f, 0.0f, "%.2f", "Multiple", 1.0f, kModulatable, label);
    // SignedPowCurve uses min as offset and max as scale: n = 0, 0.5, 1 give -700, 0, +700 cent,
    // with the square flattening the middle.
    p[1].init(Param::SignedPowCurve, 0.0f, 700.0f, 2.0f, "%+.0f cent", "Detune", 0.0f, kModulatable, label);
    p[2].init(Param::PowCurve, 0.0f, 4.0f, 2.0f, "%.2f x", "FM", 0.0f, kModulatable, label);
}

} // namespace

// Declared in the header, so other files can use it; first is the instance's Attack index (20 or
// 24), and the records land at first..first + 3.
void declareEnvelopeParams(Param* first, const char* label) {
    // With the cube, n = 0.5 gives 5000 × 0.125 = 625 ms.
    first[0].init(Param::PowCurve, 0.0f, 5000.0f, 3.0f, "%.1f ms", "Attack", 10.0f, kModulatable, label);
    first[1].init(Param::PowCurve, 0.01f, 10.0f, 3.0f, "%.2f s", "Decay", 0.5f, kModulatable, label);
    first[2].init(Param::Linear, 0.0f, 1.0f, 0.0f, "%.3f", "Sustain", 0.5f, kModulatable, label);
    first[3].init(Param::PowCurve, 0.01f, 10.0f, 3.0f, "%.2f s", "Release", 0.2f, kModulatable, label);
}

ParamSchema::ParamSchema() {
    // Running sums of stride over instances give each instance's first index: Operator 0, 3, 6,
    // Mixer 9, Filter 13, Resolution 15, Lfo 18, Envelope 20, 24, Performance 28, Reverb 32,
    // ModMatrix 36 to 52. These match the fixed ParamIndex positions used below.
    int running = 0;
    for (int g = 0; g < ParamGroup::Count; ++g) {
        for (int i = 0; i < kParamGroupInstances[g]; ++i) {
            groupIndex[g][i] = running;
            running += kParamGroupStride[g];
        }
    }
    // The total after the last group, 56, is where the companions start.
    groupIndex[ParamGroup::Companions][0] = running;

    // Reused for each operator, so it holds "Op1" to "Op3" in turn.
    char label[Param::kTextCapacity];
    for (int op = 0; op < kOperatorCount; ++op) {
        std::snprintf(label, sizeof label, "Op%d", op + 1);
        declareOperatorParams(&params[3 * op], label);
        // Volume of operator op at 9 + op.
        params[ParamIndex::Op1Volume + op].init(Param::Linear, 0.0f, 99.0f, 0.0f, "%02.0f", "Volume", 50.0f,
                                                kModulatable, label);
    }
    params[ParamIndex::Stereo].init(Param::Linear, 0.0f, 100.0f, 0.0f, "%02.0f %%", "Stereo", 0.0f,
                                    kModulatable);
    params[ParamIndex::Cutoff].init(Param::Exponential, 10.0f, 30000.0f, 0.0f, "%.0f Hz", "Cutoff", 30000.0f,
                                    kModulatable, "Filter");
    params[ParamIndex::Emphasis].init(Param::Linear, 0.0f, 120.0f, 0.0f, "%02.0f %%", "Emphasis", 0.0f,
                                      kModulatable, "Filter");
    params[ParamIndex::BitDepth].init(Param::PowCurve, 1.0f, 24.0f, 2.0f, "%.1f", "Bit Depth", 24.0f,
                                      kModulatable);
    params[ParamIndex::Samplerate].init(Param::Exponential, 1.0f, 99.9f, 0.0f, "%.2f kHz", "Samplerate",
                                        64.0f, kModulatable);
    params[ParamIndex::AntiAlias].init(Param::Linear, 0.0f, 100.0f, 0.0f, "%02.0f %%", "Anti-Alias", 50.0f,
                                       kModulatable);
    params[ParamIndex::LfoRate].init(Param::Exponential, 0.01f, 100.0f, 0.0f, "%#5.3g Hz", "Rate", 1.0f,
                                     kModulatable, "LFO");
    params[ParamIndex::LfoModAmount].init(Param::Linear, 0.0f, 100.0f, 0.0f, "%.1f %%", "Mod Amount", 0.0f,
                                          kModulatable, "LFO");
    declareEnvelopeParams(&params[ParamIndex::ModEnvAttack], "Modulation");
    declareEnvelopeParams(&params[ParamIndex::LoudEnvAttack], "Loudness");
    // Stepped from 0 to 1, which makes isToggle true.
    params[ParamIndex::PolyphonicMode].init(Param::Stepped, 0.0f, 1.0f, 0.0f, "mono|poly", "Polyphonic Mode",
                                            1.0f, kFixed);
    params[ParamIndex::BendRange].init(Param::Linear, 0.0f, 24.0f, 0.0f, "%.1f", "Bend Range", 2.0f, kFixed);
    params[ParamIndex::Glide].init(Param::PowCurve, 0.0f, 999.0f, 2.0f, "%.0f ms", "Glide", 0.0f, kFixed);
    params[ParamIndex::FluxAmount].init(Param::Linear, 0.0f, 99.0f, 0.0f, "%02.0f", "Flux Amount", 0.0f,
                                        kFixed);
    params[ParamIndex::ReverbDecay].init(Param::Exponential, 0.1f, 10.0f, 0.0f, "%.2f s", "Decay", 1.0f,
                                         kModulatable, "Reverb");
    params[ParamIndex::ReverbSize].init(Param::Linear, 1.0f, 99.0f, 0.0f, "%.1f m", "Size", 20.0f,
                                        kModulatable, "Reverb");
    params[ParamIndex::ReverbDensity].init(Param::Linear, 0.0f, 100.0f, 0.0f, "%.0f", "Density", 50.0f,
                                           kModulatable, "Reverb");
    params[ParamIndex::ReverbMix].init(Param::Linear, 0.0f, 100.0f, 0.0f, "%.0f %%", "Mix", 0.0f,
                                       kModulatable, "Reverb");

    char name[Param::kTextCapacity];
    // Cell (s, d) sits at 36 + 4s + d and is named like "Key > Multiple". The Flux row is a
    // multiplier around 1 (PowCurve 0..8, cube), and every other row is a signed amount around 0.
    for (int s = 0; s < ModSource::Count; ++s) {
        for (int d = 0; d < 4; ++d) {
            std::snprintf(name, sizeof name, "%s > %s", kModSourceWords[s], kModDestinationWords[d]);
            Param& cell = params[ParamIndex::MatrixFirst + 4 * s + d];
            if (s == ModSource::Flux)
                cell.init(Param::PowCurve, 0.0f, 8.0f, 3.0f, "%.2f x", name, 1.0f, kFixed);
            else
                cell.init(Param::Linear, -100.0f, 100.0f, 0.0f, "%+.0f", name, 0.0f, kFixed);
        }
    }

    // Param::init leaves host index 0 on the records declared modulatable.
    int slots = 0;
    // The scan runs in ascending order, so slot k is the k-th modulatable record by index. Exactly
    // 32 records above are declared modulatable, which fills the modulatable array.
    for (int i = 0; i < kBaseParamCount; ++i)
        if (params[i].getHostIndex() == 0) modulatable[slots++] = i;

    // Values for records without a companion: -1 and slot 0.
    modParamOf.fill(-1);
    modSlotOf.fill(0);
    // The companion of slot k goes at 56 + k. Its Linear -99..99 range puts normalized 0.5 at 0.
    // It is declared fixed, and the scan has already run over base records only.
    for (int k = 0; k < kModSlotCount; ++k) {
        const int base = modulatable[k];
        const std::string companionName = params[base].getFullName() + " Mod";
        params[kBaseParamCount + k].init(Param::Linear, -99.0f, 99.0f, 0.0f, "%+02.0f", companionName.c_str(),
                                         0.0f, kFixed);
        modParamOf[base] = kBaseParamCount + k;
        modSlotOf[base] = k;
    }

    // Indices are registered in order into an empty list, so each host index equals the parameter
    // index; this replaces the 0 markers the scan read.
    hostParams.reserve(kParamCount);
    for (int i = 0; i < kParamCount; ++i) {
        params[i].setIndex(i);
        registerHostParam(i);
    }

    // Only operator items and the two filter records get a class, and Cutoff and Emphasis share
    // Filter.
    modDestinationOf.fill(ModDestination::None);
    for (int op = 0; op < kOperatorCount; ++op) {
        modDestinationOf[groupParamIndex(ParamGroup::Operator, op, 0)] = ModDestination::Multiple;
        modDestinationOf[groupParamIndex(ParamGroup::Operator, op, 1)] = ModDestination::Detune;
        modDestinationOf[groupParamIndex(ParamGroup::Operator, op, 2)] = ModDestination::Fm;
    }
    modDestinationOf[ParamIndex::Cutoff] = ModDestination::Filter;
    modDestinationOf[ParamIndex::Emphasis] = ModDestination::Filter;

    // Tags the base records with group and instance; this loop stops before Companions, so it
    // leaves companion records alone.
    for (int g = 0; g < ParamGroup::Count; ++g) {
        for (int i = 0; i < kParamGroupInstances[g]; ++i) {
            for (int item = 0; item < kParamGroupStride[g]; ++item) {
                Param& p = params[groupParamIndex(g, i, item)];
                p.group = g;
                p.instance = i;
            }
        }
    }
}

// Returns the count after appending; the constructor ignores it.
int ParamSchema::registerHostParam(int index) {
    params[index].setHostIndex(static_cast<int>(hostParams.size()));
    hostParams.push_back(index);
    return static_cast<int>(hostParams.size());
}

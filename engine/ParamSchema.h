#pragma once
// The engine's 88 parameters in their fixed order, the enumerations that address them and the
// lookup tables built beside them. A parameter's position is its identity everywhere: the index of
// the renderer's value arrays, the order of the state payload, the host parameter id.
//
// Layout: 56 base parameters in nine groups, then one " Mod" companion for each of the 32
// modulatable base parameters (companion of slot k at 56 + k).
//
// The enumerations are unscoped enums inside namespaces: their names are qualified
// (ParamGroup::Envelope, ModDestination::Filter) yet they convert to int, which is how the
// schema, the Param records and every caller address them.
#include "Param.h"

#include <array>
#include <vector>

namespace ParamGroup {
enum Value : int {
    Operator = 0,    // 3 instances: Multiple, Detune, FM
    Mixer = 1,       // Op1 Volume, Op2 Volume, Op3 Volume, Stereo
    Filter = 2,      // Cutoff, Emphasis
    Resolution = 3,  // Bit Depth, Samplerate, Anti-Alias
    Lfo = 4,         // Rate, Mod Amount
    Envelope = 5,    // 2 instances (0 modulation, 1 loudness): Attack, Decay, Sustain, Release
    Performance = 6, // Polyphonic Mode, Bend Range, Glide, Flux Amount
    Reverb = 7,      // Decay, Size, Density, Mix
    ModMatrix = 8,   // 5 instances (one per ModSource), one item per ModDestination 0..3
    Count = 9,
    // Not a group of its own: groupParamIndex(Companions, 0, k) is the k-th " Mod" companion.
    Companions = 9,
};
} // namespace ParamGroup

// Rows of the modulation matrix (the instance within ParamGroup::ModMatrix).
namespace ModSource {
enum Value : int { Key = 0, Velo = 1, Wheel = 2, Lfo = 3, Flux = 4, Count = 5 };
} // namespace ModSource

// Columns of the matrix (the item within ParamGroup::ModMatrix) and every parameter's
// destination class; None for parameters that no column reaches.
namespace ModDestination {
enum Value : int { Multiple = 0, Detune = 1, Fm = 2, Filter = 3, None = 4, Count = 5 };
} // namespace ModDestination

// First argument of SynthEngine::setController; control change n arrives as ControlChange + n.
namespace ControllerId {
enum Value : int { PitchBend = 0, ChannelPressure = 1, ControlChange = 1000 };
} // namespace ControllerId

// Fixed positions of the parameters the renderer reads by name.
namespace ParamIndex {
enum Value : int {
    Op1Multiple = 0, // operator i's Multiple, Detune, FM at 3i, 3i + 1, 3i + 2
    Op1Detune = 1,
    Op1Fm = 2,
    Op1Volume = 9, // operator i's Volume at 9 + i
    Stereo = 12,
    Cutoff = 13,
    Emphasis = 14,
    BitDepth = 15,
    Samplerate = 16,
    AntiAlias = 17,
    LfoRate = 18,
    LfoModAmount = 19,
    ModEnvAttack = 20,  // Attack, Decay, Sustain, Release of the modulation envelope at 20..23
    LoudEnvAttack = 24, // ... and of the loudness envelope at 24..27
    PolyphonicMode = 28,
    BendRange = 29,
    Glide = 30,
    FluxAmount = 31,
    ReverbDecay = 32,
    ReverbSize = 33,
    ReverbDensity = 34,
    ReverbMix = 35,
    MatrixFirst = 36, // cell (source s, destination d) at 36 + 4 s + d
    FirstCompanion = 56,
};
} // namespace ParamIndex

inline constexpr int kParamCount = 88;
inline constexpr int kBaseParamCount = 56;
inline constexpr int kModSlotCount = 32;
inline constexpr int kOperatorCount = 3;

// Display words used in the matrix cell names, indexed by ModSource / ModDestination 0..3.
inline constexpr const char* kModSourceWords[ModSource::Count] = {"Key", "Velo", "Wheel", "LFO", "Flux"};
inline constexpr const char* kModDestinationWords[4] = {"Multiple", "Detune", "FM", "Filter"};

// Items per instance and instances per group, indexed by ParamGroup.
inline constexpr int kParamGroupStride[ParamGroup::Count] = {3, 4, 2, 3, 2, 4, 4, 4, 4};
inline constexpr int kParamGroupInstances[ParamGroup::Count] = {3, 1, 1, 1, 1, 2, 1, 1, 5};

// Built once (the constructor declares every parameter at its default) and never reshaped: the
// Param records live in a fixed array, so pointers to them stay valid for the schema's lifetime.
// Owned by SynthEngine, which forwards its accessors. No accessor checks its arguments.
class ParamSchema {
public:
    static constexpr int kMaxInstances = 5;

    ParamSchema();

    Param* param(int index) { return &params[index]; }
    const Param* param(int index) const { return &params[index]; }

    // groupIndex[group][instance] + item; group ParamGroup::Companions (9), instance 0, item k
    // gives the k-th companion, 56 + k.
    int groupParamIndex(int group, int instance, int item) const {
        return groupIndex[group][instance] + item;
    }
    Param* groupParam(int group, int instance, int item) {
        return param(groupParamIndex(group, instance, item));
    }
    const Param* groupParam(int group, int instance, int item) const {
        return param(groupParamIndex(group, instance, item));
    }

    // The " Mod" companion of a modulatable parameter (only those have one).
    Param* modParam(int index) { return param(modParamOf[index]); }
    const Param* modParam(int index) const { return param(modParamOf[index]); }

    static int groupInstances(int group) { return kParamGroupInstances[group]; }
    static int groupStride(int group) { return kParamGroupStride[group]; }

    // Gives the parameter the next host index and appends it to hostParams; returns the new count.
    int registerHostParam(int index);

    // Entry g < 9: first index of each instance of group g; entry 9: {56}.
    std::array<std::array<int, kMaxInstances>, ParamGroup::Count + 1> groupIndex{};
    std::array<Param, kParamCount> params;
    // Host parameter id -> parameter index (the identity for this schema).
    std::vector<int> hostParams;
    // Modulatable base parameters in ascending order; position k is the modulation slot.
    std::array<int, kModSlotCount> modulatable{};
    // Parameter index -> index of its " Mod" companion, -1 when it has none.
    std::array<int, kParamCount> modParamOf{};
    // Parameter index -> ModDestination.
    std::array<int, kParamCount> modDestinationOf{};
    // Base parameter index -> modulation slot (0 for parameters that have none; never read for them).
    std::array<int, kBaseParamCount> modSlotOf{};
};

// Declares the Attack, Decay, Sustain and Release records of one envelope instance.
void declareEnvelopeParams(Param* first, const char* label);

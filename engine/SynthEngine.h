#pragma once
// The whole sound engine: the parameter schema, 16 voices, per-channel controller state and the
// shared reverb. Construction is cheap and needs no sample rate, so the editor can build scratch
// engines to read presets into; `process` needs `setSampleRate` first.
#include "GainLanes.h"
#include "ParamSchema.h"
#include "Reverb.h"
#include "Voice.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct ChannelState {
    float bend = 0.0f;
    float wheel = 0.0f;
    float pressure = 0.0f;
    bool sustain = false;
};

class SynthEngine {
public:
    static constexpr int kNumVoices = 16;
    static constexpr int kNumChannels = 16;
    static constexpr int kNumParams = kParamCount;
    static constexpr int kStepFrames = 16;
    static constexpr int kMaxInternalSamples = 128;

    SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // Parameter schema.
    Param* param(int index) { return &schema.params[index]; }
    const Param* param(int index) const { return &schema.params[index]; }
    int numParams() const { return static_cast<int>(schema.params.size()); }
    int groupParamIndex(int group, int instance, int item) const {
        return schema.groupParamIndex(group, instance, item);
    }
    Param* groupParam(int group, int instance, int item) {
        return param(groupParamIndex(group, instance, item));
    }
    const Param* groupParam(int group, int instance, int item) const {
        return param(groupParamIndex(group, instance, item));
    }
    Param* modParam(int index) { return param(schema.modParamOf[index]); }
    const Param* modParam(int index) const { return param(schema.modParamOf[index]); }
    int groupInstances(int group) const { return schema.groupInstances(group); }
    int groupStride(int group) const { return schema.groupStride(group); }
    int registerHostParam(int index) { return schema.registerHostParam(index); }
    const ParamSchema& getSchema() const { return schema; }

    // Set-up (no rendering may run meanwhile).
    void setSampleRate(float rate);
    float sampleRate() const { return sampleRate_; }
    void reset();
    void resetParamsToDefault();

    // Notes and controllers (audio thread, between render calls).
    void noteOnOff(int key, float velocity, int channel);
    void setController(int id, float value, int channel);
    void setPolyAftertouch(float value, int key, int channel);
    void releaseAll(bool kill);

    // Overwrites numChannels (2) output buffers with numFrames frames. Never allocates or locks.
    void process(const float* const* inputs, float* const* outputs, int numChannels, int numFrames);

    // The engine parameter block: a version byte and one float per parameter.
    int serializeParams(char* data, int size) const;
    int unserializeParams(const char* data, int size);

    // A complete patch drawn from the seed; returns the last value written.
    float randomizeParams(int seed, bool includeModMatrix);

    // Power response of the voice filter at the last started voice's (or the knobs') settings,
    // for the editor's filter plot. Runs on a scratch filter.
    void filterResponse(std::vector<float>& normalisedFrequencies, std::vector<float>& powers) const;
    void filterResponseAt(const float* normalisedFrequencies, float* powers, size_t count) const;

    ParamSchema schema;
    Voice voices[kNumVoices];

    // Published for the editor: single atomics written by the audio thread (editorOpen by the editor).
    std::atomic<int> voiceHighWater{0};
    std::atomic<int> lastVoice{-1};
    AtomicFloat bend{0.0f};
    AtomicFloat wheel{0.0f};
    std::atomic<bool> editorOpen{false};

    double time = 0.0;
    float lastPitch = -1.0f;
    bool jumpSmoothing = true;
    Reverb reverb;
    ChannelState channelStates[kNumChannels];
    // A voice's modulated plain values, per slot (each step rewrites the sounding voices' rows).
    float plainValues[kNumVoices][kNumParams] = {};
    float targetValues[kNumParams] = {};
    float smoothedValues[kNumParams] = {};

private:
    struct ChunkValues;
    struct StepValues;
    // What a voice's modulation half of a step hands to its signal half.
    // Every field is set by modulateVoice (norm by mixVoice); left uninitialised so a step's array costs
    // nothing to declare.
    struct VoiceStep {
        int slot;
        int lane;  // the voice's row of operatorScratch and voiceScratch
        int count; // internal samples to render
        float fade;
        float age;
        float modSignal;
        float phaseIncrement;
        float opSmoothing;
        float hostSmoothing;
        float antiAlias;
        float stereo;
        float norm;          // loudness compensation
        std::uint32_t moved; // the modulation slots whose plain value was worked out again, one bit each
    };
    // A step runs in passes, each over the sounding voices in slot order: modulation (with flux
    // draws taken from the shared generator for all of them at once), the mixer's settings, the operators
    // with the mixer, resampling, the filters, then the gain and the outputs. Only per-voice state passes
    // between them, so the result is the same as running each voice's step whole; the operators, filters and
    // gains of several voices run side by side.
    void shareStepValues();
    // draws: the voice's flux draws for the step (two per modulation slot).
    void modulateVoice(int slot, int lane, const ChunkValues& chunk, const StepValues& step,
                       const float* draws, VoiceStep& out);
    // The plain values of the moved slots (one bit each) from their clamped normalised values, kept
    // in the voice and written to its row.
    void mapMovedSlots(Voice& v, float* plainValues, const float* clamped, std::uint32_t moved);
    void renderVoiceOperators(const VoiceStep* steps, int count);
    void mixVoice(VoiceStep& vs);
    void resampleVoices(const VoiceStep* steps, int count, int frames);
    void filterVoices(const VoiceStep* steps, int count, const StepValues& step);
    void outputVoices(const VoiceStep* steps, int count, StepValues& step, float* const* outputs, int pos,
                      float* const* sends, bool lastStep);
    void finishVoice(const VoiceStep& vs, const GainFollower& follower, float gainTarget, StepValues& step,
                     bool lastStep);
    void renderReverb(const StepValues& step, float* const* sends, float* const* outputs, int n);
    void startNote(int key, float velocity, int channel);

    // What every voice's modulation starts from in a step; worked out again only after the smoothed
    // values have moved.
    struct SharedModulation {
        float fluxScale;
        float fluxCell[4];
        float slotBase[kModSlotCount];
        float slotFluxDepth[kModSlotCount];
        float slotCompanion[kModSlotCount];
    };
    SharedModulation shared = {};
    bool sharedStale = true;
    // smoothedValues hold exactly targetValues, so a smoothing pass would change nothing.
    bool smoothingSettled = false;

    float sampleRate_ = 0.0f;
    // Multiple's normalised position of 1, the floor of key-tracked multiples.
    float multipleOneNormalized = 0.0f;
    // The modulation slots of the mixer's inputs (volumes, stereo, emphasis), one bit each.
    std::uint32_t mixInputSlots = 0;
    // The modulation slots by shape type (one bit each; `other` for the rarer shapes) and each slot's
    // shape arguments, from the schema (whose shapes never change).
    struct SlotShapes {
        std::uint32_t linear = 0, powCurve = 0, signedPowCurve = 0, exponential = 0, other = 0;
        float a[kModSlotCount] = {}, b[kModSlotCount] = {}, c[kModSlotCount] = {},
              logRange[kModSlotCount] = {};
    };
    SlotShapes slotShapes;
    // Consecutive frames with no send and an inaudible reverb output; past the ring length the
    // reverb holds nothing audible and is skipped until a voice sends again.
    int reverbQuietFrames = 0;
    float operatorScratch[kNumVoices][3][kMaxInternalSamples];
    float voiceScratch[kNumVoices][2][kMaxInternalSamples];
};

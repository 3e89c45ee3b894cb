#pragma once
// One voice slot. The fields the render loop works on are plain; the ones the editor reads from
// its own thread (age, key, loudness, peak, envelope positions, snapshot) are single atomics.
#include "DspMath.h"
#include "Envelope.h"
#include "LowpassFilter.h"
#include "Modulation.h"
#include "OperatorBank.h"
#include "Param.h"
#include "ParamSchema.h"
#include "VoiceResampler.h"

#include <atomic>

enum VoiceGate : int {
    Held = 0,
    ReleaseRequested = 1,
    Released = 2,
    Idle = 3,
};

struct Voice {
    OperatorBank bank;
    float panGains[3][2] = {};
    float lfoPhase = 0.0f;
    float lfoModulation = 0.0f;
    VoiceResampler resampler;
    Envelope envelopes[2];
    LowpassFilter filter;
    // The flux oscillators per modulation slot, as FluxState x and v.
    float fluxX[kModSlotCount] = {};
    float fluxV[kModSlotCount] = {};
    float modSignal = 0.0f;
    AtomicFloat age{-1.0f};
    float velocity = 0.0f;
    float retriggerDamp = 0.0f;
    AtomicFloat loudness{0.0f};
    float vcaGain = 0.0f;
    float reverbMix = 0.0f;
    float polyPressure = 0.0f;
    double lastRenderTime = -100.0;
    float pitch = 0.0f;
    float smoothedBend = 0.0f;
    float smoothedWheel = 0.0f;
    std::atomic<int> key{0};
    int channel = 0;
    VoiceGate gate = Idle;
    AtomicFloat paramSnapshot[kParamCount];
    AtomicFloat peak{0.0f};
    // The normalised inputs and plain results of the last step's shape mappings, per modulation
    // slot (NaN: none yet).
    float lastModulated[kModSlotCount];
    float lastPlain[kModSlotCount] = {};
    // The frequency of the last step's pitch and its detune scaling, kept while their inputs hold.
    KeptResult hz;
    KeptResult detuneScale;
    // The mixer's gains per operator and channel and the loudness compensation, worked out again only
    // when one of their inputs (three volumes, stereo, emphasis) moves.
    struct MixSettings {
        float targets[3][2] = {};
        float norm = 0.0f;
        bool kept = false;
    } mix;
    // The envelopes' positions as last published for the editor.
    AtomicFloat envelopePosition[2];

    Voice();

    bool isActive() const { return age.load() >= 0.0f; }
    // 1 until the release starts, then falling with its progress to 0; 0 when free.
    float activityLevel() const;
    void publishEnvelopePositions() {
        envelopePosition[0].store(envelopes[0].position);
        envelopePosition[1].store(envelopes[1].position);
    }
};

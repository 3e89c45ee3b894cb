#pragma once
// The engine's shared stereo reverb: up to eight parallel stages, each a stereo feedback loop of a
// slowly modulated delay line and a modulated allpass per channel, closed through a fixed orthogonal
// 2 x 2 mix into which the dry send is fed. Density sets how many stages run (crossfaded as the count
// changes), Size the delay lengths through the speed of sound, Decay the loss per sample travelled.
#include "InterpolationKernel.h"

#include <algorithm>
#include <vector>

class Reverb {
public:
    static constexpr int maxStages = 8;
    static constexpr int stepFrames = 32; // work is done in steps of at most this many frames

    // A ring read by a moving, smoothly re-timed tap that interpolates with the shared kernel and
    // applies a two-sample-back low-pass whose DC gain is the requested loss.
    struct DelayLine {
        float tapPosition = -1.0f; // fractional ring index of the next read; < 0: not placed
        float tapSpeed = 1.0f;     // ring samples advanced per output sample
        float y1 = 0.0f, y2 = 0.0f;
        float c1 = 0.0f, c2 = 0.0f;
        std::vector<float> samples; // ring plus kernelTaps guard samples mirroring its start
        int writePos = 0;
        int filled = 0; // samples written since the last clear, at most the ring length
        float allpassCoefficient = 0.0f;

        int ringLength() const { return std::max(int(samples.size()) - kernelTaps, 0); }
        void clear();
        // n samples read `delay` samples behind the write position, scaled at DC by e^logGain.
        void read(float* out, int n, float delay, float logGain);
        void write(const float* in, int n);
        // In-place allpass through this line; n at most stepFrames.
        void allpass(float* io, int n, float delay, float logGain, float targetCoefficient);
    };

    struct ReverbChannel {
        DelayLine main;
        DelayLine allpass;
    };

    struct ReverbStage {
        ReverbChannel channels[2];
        float inputGain = 0.0f; // smoothed gain of the send into this stage
    };

    // No delay memory yet: setSampleRate sizes it. Until then process adds nothing.
    Reverb();

    // Sizes every delay line for rooms up to maxSizeMetres at this rate, keeping existing contents
    // (the tail survives a rate change). Allocates: call only while no rendering runs. A rate that is
    // not a positive finite number is ignored, as is a size that is negative or not finite.
    void setSampleRate(float sampleRate, float maxSizeMetres);

    // Silences the reverb: every line, tap and stage gain cleared; the stages then fade back in.
    void reset();

    // Adds the reverberated stereo sends to the two output channels, frames samples each.
    // Write decaySeconds, sizeMetres and density before each call.
    void process(float* const* sends, float* const* outputs, int frames);

    float decaySeconds = 0.0f;
    float sizeMetres = 0.0f; // the caller keeps it within 0.1..120
    float density = 0.0f;    // 0..100
    ReverbStage stages[maxStages];
    float modulationPhase = 0.0f; // cycles
    float stageCount = 8.0f;      // smoothed number of running stages
    float sampleRate = 0.0f;
    float delayRatios[maxStages][2][2]; // per stage and channel: main, allpass length factor; fixed

private:
    void clearStage(ReverbStage& stage);
};

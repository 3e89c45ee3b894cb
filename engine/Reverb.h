#pragma once
// The engine's shared stereo reverb: up to eight parallel stages, each a stereo feedback loop of a
// slowly modulated delay line and a modulated allpass per channel, closed through a fixed orthogonal
// 2 x 2 mix into which the dry send is fed. Density sets how many stages run (crossfaded as the count
// changes), Size the delay lengths through the speed of sound, Decay the loss per sample travelled.
#include "InterpolationKernel.h"

#include <cstddef>
#include <vector>

class Reverb {
public:
    static constexpr int maxStages = 8;
    static constexpr int stepFrames = 32;          // work is done in steps of at most this many frames
    static constexpr int maxLines = 2 * maxStages; // of each kind; stage j's channel ch is lane 2 j + ch

    // One kind of delay line (the main lines or the allpass lines) of every stage and channel, field by
    // field, so that a step runs them side by side. Each ring is read by a moving, smoothly re-timed tap
    // that interpolates with the shared kernel and applies a two-sample-back low-pass whose DC gain is
    // the requested loss.
    struct Lines {
        float tapPosition[maxLines]; // fractional ring index of the next read; < 0: not placed
        float tapSpeed[maxLines];    // ring samples advanced per output sample
        float y1[maxLines], y2[maxLines];
        float c1[maxLines], c2[maxLines];
        float allpassCoefficient[maxLines];
        int writePos[maxLines];
        int filled[maxLines]; // samples written since the last clear, at most the ring length

        void clear(int lane);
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

    // Samples in each line's ring (every line has the same).
    int ringLength() const { return ringLength_; }

    float decaySeconds = 0.0f;
    float sizeMetres = 0.0f; // the caller keeps it within 0.1..120
    float density = 0.0f;    // 0..100
    Lines mainLines = {};
    Lines allpassLines = {};
    float inputGain[maxStages] = {}; // smoothed gain of the send into each stage
    float modulationPhase = 0.0f;    // cycles
    float stageCount = 8.0f;         // smoothed number of running stages
    float sampleRate = 0.0f;
    float delayRatios[maxStages][2][2]; // per stage and channel: main, allpass length factor; fixed

private:
    void clearStage(int stage);
    // Ring of a line of one kind (0 main, 1 allpass): ringLength() samples, then kernelTaps guard
    // samples mirroring its start.
    float* ring(int kind, int lane) {
        return memory.data() + size_t(kind * maxLines + lane) * size_t(stride);
    }

    std::vector<float> memory; // every ring, then kernelTaps zeros that lines with nothing to read read
    int ringLength_ = 0;
    int stride = 0; // floats from one ring to the next
};

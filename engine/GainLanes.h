#pragma once
// The output stage's per-sample gains for several voices side by side, one voice per SIMD lane:
// each voice's loudness ramp, the VCA that follows it and the smoothed reverb mix are serial
// chains, so one voice alone leaves the processor waiting on latency.

// One voice's follower state and settings for a step; advanced in place.
struct GainFollower {
    float loud; // ramps by `ramp` per frame
    float ramp;
    float vca; // follows loud at rate a + b |loud - vca|
    float a;
    float b;
    float mix; // follows mixTarget at `smoothing`
    float mixTarget;
    float smoothing;
};

constexpr int kGainFrames = 16; // the most frames one call advances

// Advances each follower by frames (at most kGainFrames) and writes its per-frame VCA gain to
// vca[k] and reverb mix to mix[k]: the same as advanceGains on each, up to maxLanes at a time
// (8 with AVX, 4 with SSE4.1).
void advanceGainGroup(GainFollower* followers, int count, int frames, float (*vca)[kGainFrames],
                      float (*mix)[kGainFrames], int maxLanes = 8);

// The plain per-voice loop.
void advanceGains(GainFollower& f, int frames, float* vca, float* mix);

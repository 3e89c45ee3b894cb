#pragma once
// An ADSR envelope advanced in blocks of time rather than per sample: the renderer asks it once
// per step for the average level over that step. A plain record, so the editor's plot can run
// the same code on scratch copies.

// The integer part of Envelope::position; anything from Done up counts as finished.
namespace EnvelopeStage {
enum Value : int { Attack = 0, Decay = 1, Sustain = 2, Release = 3, Done = 4 };
} // namespace EnvelopeStage

struct Envelope {
    // Stage in the integer part, progress through the stage in the fraction.
    float position = 0.0f;
    // Level at the end of the last processed piece of time, 0..1.
    float level = 0.0f;
    // Result of the last process call.
    float blockAverage = 0.0f;
    // Level the release falls from, captured when it starts.
    float releaseLevel = 0.0f;

    // adsr: attack in milliseconds, decay in seconds, sustain level, release in seconds (plain
    // parameter values, already modulated). Advances by dt seconds and returns the time-weighted
    // average level, which is also kept in blockAverage.
    float process(float dt, const float adsr[4]);
    // Full length in seconds of the current stage; 100 for sustain and done.
    float stageDuration(const float adsr[4]) const;
    // Starts the release from the last block average, unless already releasing (or forced).
    void release(bool force);
    void restart(float startLevel, float scale);
};

#pragma once
// Drives an engine offline with timed note and controller events, as tests and benchmarks need:
// no host, no threads. The rendering runs with denormals flushed to zero, as in the plug-in.
#include "FlushToZero.h"

#include <cstdint>
#include <vector>

class SynthEngine;

struct RenderEvent {
    enum Kind { Note, Controller, PolyPressure };
    int frame = 0;
    Kind kind = Note;
    int number = 0;     // key, or controller id
    float value = 0.0f; // velocity (0 is note off), controller value or pressure
    int channel = 0;

    static RenderEvent noteOn(int frame, int key, float velocity, int channel = 0) {
        return {frame, Note, key, velocity, channel};
    }
    static RenderEvent noteOff(int frame, int key, int channel = 0) {
        return {frame, Note, key, 0.0f, channel};
    }
    static RenderEvent controller(int frame, int id, float value, int channel = 0) {
        return {frame, Controller, id, value, channel};
    }
};

struct StereoAudio {
    std::vector<float> left;
    std::vector<float> right;
};

// Renders numFrames frames in calls of at most blockFrames, cutting a call short wherever an event
// is due so that each event takes effect at its own frame (events are applied in frame order).
StereoAudio renderEvents(SynthEngine& engine, std::vector<RenderEvent> events, int numFrames,
                         int blockFrames = 512);

// Renders into existing buffers (no allocation), continuing after earlier calls.
void renderBlock(SynthEngine& engine, float* left, float* right, int numFrames);

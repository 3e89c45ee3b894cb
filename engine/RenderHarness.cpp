/*
 * Feeds a SynthEngine timed events and renders stereo output with no inputs, splitting blocks at
 * event frames.
 */
#include "RenderHarness.h"

#include "SynthEngine.h"

#include <algorithm>

void renderBlock(SynthEngine& engine, float* left, float* right, int numFrames) {
    ScopedFlushToZero ftz;
    float* outputs[2] = {left, right};
    engine.process(nullptr, outputs, 2, numFrames);
}

StereoAudio renderEvents(SynthEngine& engine, std::vector<RenderEvent> events, int numFrames,
                         int blockFrames) {
    StereoAudio audio;
    // Negative frame counts render nothing, and the block size is at least 1.
    numFrames = std::max(0, numFrames);
    blockFrames = std::max(1, blockFrames);
    audio.left.assign(static_cast<size_t>(numFrames), 0.0f);
    audio.right.assign(static_cast<size_t>(numFrames), 0.0f);
    // Sorts the caller's copy; the stable sort keeps events of one frame in the order given.
    std::stable_sort(events.begin(), events.end(),
                     [](const RenderEvent& a, const RenderEvent& b) { return a.frame < b.frame; });

    ScopedFlushToZero ftz;
    size_t next = 0;
    int pos = 0;
    while (pos < numFrames || next < events.size()) {
        // Events at or before pos fire before the block, so negative frames fire before frame 0.
        while (next < events.size() && events[next].frame <= pos) {
            const RenderEvent& e = events[next++];
            switch (e.kind) {
            case RenderEvent::Note:
                engine.noteOnOff(e.number, e.value, e.channel);
                break;
            case RenderEvent::Controller:
                engine.setController(e.number, e.value, e.channel);
                break;
            case RenderEvent::PolyPressure:
                // Pressure is passed before the key.
                engine.setPolyAftertouch(e.value, e.number, e.channel);
                break;
            }
        }
        // Events at numFrames fire after the last block; later events are never applied.
        if (pos >= numFrames) break;
        int n = std::min(blockFrames, numFrames - pos);
        // The next event lies after pos here, so n ≥ 1; with a block of 512 and an event at 700,
        // the calls are 512 and 188 frames.
        if (next < events.size()) n = std::min(n, events[next].frame - pos);
        float* outputs[2] = {audio.left.data() + pos, audio.right.data() + pos};
        engine.process(nullptr, outputs, 2, n);
        pos += n;
    }
    return audio;
}

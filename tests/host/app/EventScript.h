#pragma once
// The test host's event scripts: one timed event per line, e.g.
//
//   # time    event         arguments
//   0         on            60 100        # key velocity [channel 1..16]
//   0.5s      off           60
//   24000     cc            64 127
//   1s        param         13 0.25       # host parameter id, normalised value (or nan)
//   2s        reset         48000         # stop and set up processing again (rate optional)
//   3s        end
//
// Times are frames, or seconds with an "s" suffix. Events at the same time keep their order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ScriptEvent {
    enum class Kind { NoteOn, NoteOff, Control, Pressure, PolyPressure, Bend, Program, Param, Reset, End };
    int64_t frame = 0;
    Kind kind = Kind::End;
    int channel = 1;  // 1..16, as MIDI is usually written
    int a = 0;        // key, controller, pressure, bend (0..16383), program or parameter id
    int b = 0;        // velocity, controller value or key pressure
    double value = 0; // normalised parameter value, or the new sample rate of a reset (0: unchanged)
};

struct EventScript {
    std::vector<ScriptEvent> events; // ordered by frame
    int64_t endFrame = -1;           // from an "end" line; -1 when there is none
    int64_t lastFrame() const { return events.empty() ? 0 : events.back().frame; }
};

// Parses a script; false with a message naming the line on the first error.
bool parseEventScript(std::string_view text, double sampleRate, EventScript& script, std::string& error);

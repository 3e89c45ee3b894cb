#pragma once
// The OS screen's plots, computed from the current parameters with the engine's own envelope,
// filter-response and operator code on scratch state. Each gives the polygon(s) the screen fills.
#include "IGraphicsStructs.h"

#include <vector>

class SynthEngine;

// Linear interpolation in v at the fractional index x; beyond either end it extrapolates along the
// first or last segment. v holds at least two values.
float sampleLinear(const std::vector<float>& v, float x);

// One simulated note of both envelopes, held until both sustain and then released.
struct EnvelopeSimulation {
    std::vector<float> times;  // seconds, from 0
    std::vector<float> levels; // the shown envelope's average level over each step
    float stageStart[5] = {};  // fractional index into times where the shown envelope enters stage k
    // Where the last started voice stands: its smaller live envelope position (100 when none) and
    // the simulated time at which the shown envelope reaches it (-1 when never).
    float livePosition = 100.f;
    float markerTime = -1.f;
};

EnvelopeSimulation simulateEnvelopes(const SynthEngine& engine, int shownEnvelope);

// The four stage polygons of the envelope plot in inner rectangle I, and the marker's x (in the
// stage where the live voice is; NaN when no marker shows).
struct EnvelopePlotShape {
    std::vector<IVec2> stages[4];
    int markerStage = -1;
    float markerX = 0.f;
};
EnvelopePlotShape envelopePlotShape(const EnvelopeSimulation& sim, const IRECT& I);

// The filter's power response from 20 Hz to 20 kHz, one point per pixel column of I.
std::vector<IVec2> filterPlotPolygon(const SynthEngine& engine, const IRECT& I);

// One period of one operator (0..2) or, for -1, of the mixed operators.
std::vector<IVec2> wavePlotPolygon(const SynthEngine& engine, const IRECT& I, int shownInstance);

#pragma once
// Several voices' operators rendered side by side, one voice per SIMD lane. The operator chain is
// serial within a voice (feedback, then 1 -> 2 -> 3), so one voice leaves the processor waiting on
// latency; four independent voices fill those gaps. Results are bit-identical to renderOperators.
#include "OperatorBank.h"

// A voice's mixer: the three operator outputs summed into two channels through six gains
// gains[op][channel], each gliding toward its target per sample.
struct OperatorMix {
    float (*gains)[2]; // [3][2], advanced in place
    const float (*targets)[2];
    float* out[2];
};

// Mixes count samples of the operator outputs in[0..2] with mix, gains gliding by smoothing.
void mixOperators(const float* const in[3], int count, float smoothing, const OperatorMix& mix);

// The arguments of one renderOperators call, and optionally of the mixOperators call after it (with
// the same smoothing; out is then only scratch and may be left unwritten). Plain (no defaults), so arrays of
// jobs on the audio thread cost nothing to declare: set every field.
struct OperatorJob {
    OperatorBank* bank;
    float* out[3];
    int count;
    float phaseIncrement;
    const float* values;
    float smoothing;
    float antiAlias;
    const OperatorMix* mix; // null: no mixing
};

// Renders (and mixes) every job, as renderOperators(job...) and mixOperators would one after
// another, with up to maxLanes voices side by side (8 with AVX, 4 with SSE4.1; fewer when the
// processor lacks them). Every job mixes or none does.
void renderOperatorJobs(const OperatorJob* jobs, int numJobs, int maxLanes = 8);

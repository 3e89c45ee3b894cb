#pragma once
// Several voices' operators rendered side by side, one voice per SIMD lane. The operator chain is
// serial within a voice (feedback, then 1 -> 2 -> 3), so one voice leaves the processor waiting on
// latency; four independent voices fill those gaps. Results are bit-identical to renderOperators.
#include "OperatorBank.h"

// The arguments of one renderOperators call. Plain (no defaults), so arrays of jobs on the audio
// thread cost nothing to declare: set every field.
struct OperatorJob {
    OperatorBank* bank;
    float* out[3];
    int count;
    float phaseIncrement;
    const float* values;
    float smoothing;
    float antiAlias;
};

// Renders every job, as renderOperators(job...) would one after another, with up to maxLanes
// voices side by side (8 with AVX, 4 with SSE4.1; fewer when the processor lacks them).
void renderOperatorJobs(const OperatorJob* jobs, int numJobs, int maxLanes = 8);

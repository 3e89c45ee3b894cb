#pragma once
// Several voices' operators rendered side by side, one voice per SIMD lane. The operator chain is
// serial within a voice (feedback, then 1 -> 2 -> 3), so one voice leaves the processor waiting on
// latency; four independent voices fill those gaps. Results are bit-identical to renderOperators.
#include "OperatorBank.h"

struct OperatorJob {
    OperatorBank* bank = nullptr;
    float* out[3] = {};
    int count = 0;
    float phaseIncrement = 0.0f;
    const float* values = nullptr;
    float smoothing = 1.0f;
    float antiAlias = 0.0f;
};

// Renders every job, as renderOperators(job...) would one after another.
void renderOperatorJobs(const OperatorJob* jobs, int numJobs);

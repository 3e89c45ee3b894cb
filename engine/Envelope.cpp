#include "Envelope.h"

#include "StateBytes.h"

#include <algorithm>

namespace {

// A NaN time counts as 0, like a negative one.
inline float nonNegative(float x) {
    return x > 0.0f ? x : 0.0f;
}

// The integer part of a position, with everything outside the five stages (NaN included) done.
inline int stageOf(float position) {
    return position > -1.0f && position < 4.0f ? static_cast<int>(position) : EnvelopeStage::Done;
}

} // namespace

float Envelope::process(float dt, const float adsr[4]) {
    const float sustain = clampf(adsr[2], 0.0f, 1.0f);
    if (stageOf(position) == EnvelopeStage::Sustain) {
        // A held note's usual case: the loop below would take the sustain branch at once.
        level = sustain;
        const float sum = 0.0f + dt * level;
        blockAverage = dt < 1e-20f ? level : sum / dt;
        return blockAverage;
    }
    float remaining = dt;
    float sum = 0.0f;
    do {
        const int stage = stageOf(position);
        float length;
        if (stage == EnvelopeStage::Attack) {
            length = 0.001f * nonNegative(adsr[0]) + 1e-30f;
        } else if (stage == EnvelopeStage::Decay) {
            length = nonNegative(adsr[1]) + 1e-30f;
        } else if (stage == EnvelopeStage::Release) {
            length = nonNegative(adsr[3]) + 1e-30f;
        } else if (stage == EnvelopeStage::Sustain) {
            level = sustain;
            sum += remaining * level;
            break;
        } else {
            level = 0.0f;
            break;
        }
        const float stageEnd = static_cast<float>(stage + 1);
        const float left = (stageEnd - position) * length;
        float used;
        if (left <= remaining) {
            // Land exactly on the boundary: rounding (or a denormal flushed to zero) could leave
            // the position a hair short, and the loop would never leave the stage.
            used = left;
            position = stageEnd;
        } else {
            used = remaining;
            position += used / length;
        }
        const float r = stageEnd - position;
        if (stage == EnvelopeStage::Attack)
            level = position - static_cast<float>(stage);
        else if (stage == EnvelopeStage::Decay)
            level = sustain + (1.0f - sustain) * r * r;
        else
            level = releaseLevel * r * r;
        sum += used * level;
        remaining -= used;
    } while (remaining > 0.0f);
    blockAverage = dt < 1e-20f ? level : sum / dt;
    return blockAverage;
}

float Envelope::stageDuration(const float adsr[4]) const {
    switch (stageOf(position)) {
    case EnvelopeStage::Attack:
        return 0.001f * adsr[0];
    case EnvelopeStage::Decay:
        return adsr[1];
    case EnvelopeStage::Release:
        return adsr[3];
    default:
        return 100.0f;
    }
}

void Envelope::release(bool force) {
    if (position < static_cast<float>(EnvelopeStage::Release) || force) {
        position = static_cast<float>(EnvelopeStage::Release);
        releaseLevel = blockAverage;
    }
}

void Envelope::restart(float startLevel, float scale) {
    position = std::min(1.0f, startLevel / scale);
    blockAverage = position;
}

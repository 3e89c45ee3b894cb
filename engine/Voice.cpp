#include "Voice.h"

#include "StateBytes.h"

float Voice::activityLevel() const {
    if (!isActive()) return 0.0f;
    return clampf(4.0f - envelopePosition[1].load(), 0.0f, 1.0f);
}

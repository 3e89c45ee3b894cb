/*
 * Sets up a voice slot's starting state and works out the editor's activity level from the
 * published envelope positions.
 */
#include "Voice.h"

#include "StateBytes.h"

#include <algorithm>
#include <limits>

Voice::Voice() {
    std::fill(std::begin(lastModulated), std::end(lastModulated), std::numeric_limits<float>::quiet_NaN());
    publishEnvelopePositions();
}

float Voice::activityLevel() const {
    if (!isActive()) return 0.0f;
    // A second envelope position of 3 or below gives 1, 3.5 gives 0.5, and 4 or above gives 0.
    return clampf(4.0f - envelopePosition[1].load(), 0.0f, 1.0f);
}

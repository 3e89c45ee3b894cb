#pragma once
// Shared set-up of the engine tests: an engine at a given host rate, parameter helpers and renders
// through the harness.
#include "RenderHarness.h"
#include "SynthEngine.h"

#include <memory>
#include <vector>

namespace engine_test {

inline std::unique_ptr<SynthEngine> makeEngine(float rate = 48000.0f) {
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(rate);
    return engine;
}

inline void set(SynthEngine& e, int index, float plain) {
    e.param(index)->setValue(plain);
}

inline StereoAudio render(SynthEngine& e, int frames, std::vector<RenderEvent> events = {}) {
    return renderEvents(e, std::move(events), frames);
}

inline int activeVoices(const SynthEngine& e) {
    int n = 0;
    for (const Voice& v : e.voices) n += v.isActive() ? 1 : 0;
    return n;
}

inline float peakOf(const std::vector<float>& x, size_t from = 0, size_t to = ~size_t(0)) {
    float m = 0.0f;
    for (size_t i = from; i < x.size() && i < to; ++i) m = std::max(m, std::abs(x[i]));
    return m;
}

} // namespace engine_test

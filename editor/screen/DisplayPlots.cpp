// The OS screen's envelope, filter and waveform plots.
#include "DisplayPlots.h"

#include "DisplayFrame.h"
#include "PluginFM.h"
#include "SynthEngine.h"

#include <algorithm>
#include <cmath>

namespace {

// The simulation keeps at most this many time/level samples, the starting one included.
constexpr int kEnvelopePoints = 400;

// The fractional step index at which a position moving from prev to pos crosses target.
float crossing(int n, float target, float prev, float pos) {
    // Linear interpolation between steps n − 1 and n: prev 0.8, pos 1.2 and target 1 at n = 10
    // give 9.5; the floor on the divisor covers a step that did not move.
    return float(n - 1) + (target - prev) / std::max(1e-30f, pos - prev);
}

void fillPolygon(IGraphics& g, const std::vector<IVec2>& points, const IColor& colour) {
    // Fewer than three points enclose no area.
    if (points.size() < 3) return;
    g.PathClear();
    g.PathMoveTo(points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i) g.PathLineTo(points[i].x, points[i].y);
    g.PathClose();
    g.PathFill(IPattern(colour));
}

} // namespace

float sampleLinear(const std::vector<float>& v, float x) {
    const int last = int(v.size()) - 2;
    // The index is clamped to the last segment, but f is not, so x past the end extrapolates along
    // it; v needs at least two values.
    const int i = std::clamp(int(x), 0, std::max(0, last));
    const float f = x - float(i);
    return v[size_t(i)] * (1.f - f) + v[size_t(i) + 1] * f;
}

EnvelopeSimulation simulateEnvelopes(const SynthEngine& engine, int shownEnvelope) {
    EnvelopeSimulation sim;
    // Only envelopes 0 and 1 exist, so any other request is clamped onto one of them.
    const int shown = std::clamp(shownEnvelope, 0, 1);
    float base[2][4], mod[2][4];
    for (int e = 0; e < 2; ++e) {
        for (int j = 0; j < 4; ++j) {
            const int idx = engine.groupParamIndex(ParamGroup::Envelope, e, j);
            base[e][j] = engine.param(idx)->getNormalized();
            // Modulation amounts are percentages, scaled to fractions of the normalized range.
            mod[e][j] = engine.modParam(idx)->getValue() / 100.f;
        }
    }
    // Both envelopes' parameters share ranges and shapes: the modulation envelope's records map both.
    const Param* shape = engine.groupParam(ParamGroup::Envelope, 0, 0);

    const int v = engine.lastVoice.load(std::memory_order_relaxed);
    int sel = 0;
    // A last voice out of range, such as -1, leaves the plot without a live marker.
    if (v >= 0 && v < SynthEngine::kNumVoices) {
        for (int e = 0; e < 2; ++e) {
            const float p = engine.voices[v].envelopePosition[e].load();
            // The envelope whose non-negative position is lowest becomes sel, the one the marker
            // follows.
            if (p >= 0.f && p < sim.livePosition) sim.livePosition = p, sel = e;
        }
    }

    Envelope E[2];
    sim.times.reserve(kEnvelopePoints);
    sim.levels.reserve(kEnvelopePoints);
    sim.times.push_back(0.f);
    sim.levels.push_back(0.f);
    int s = 0;
    for (int n = 1; n < kEnvelopePoints; ++n) {
        const float t = sim.times.back();
        // Steps lengthen with time, 1 ms plus 10% of the time elapsed: at 2 s a step may be 0.201
        // s.
        float step = 0.001f + 0.1f * t;
        // Envelope 0's latest level scales both envelopes' modulation amounts for this step.
        const float m = E[0].blockAverage;
        float a[2][4];
        for (int e = 0; e < 2; ++e)
            for (int j = 0; j < 4; ++j)
                a[e][j] = shape[j].fromNormalized(clampf(base[e][j] + m * mod[e][j], 0.f, 1.f));
        for (int e = 0; e < 2; ++e) {
            const float d = E[e].stageDuration(a[e]);
            const float pos = E[e].position;
            // A step may not run past the end of the current stage plus a tiny margin that makes
            // it cross: position 1.7 with a 0.5 s stage allows 0.15001 s.
            step = std::min(step, (1.f + std::floor(pos) - pos) * d + 0.00001f);
            step = std::min(step, 0.1f * d + 0.0001f);
        }
        float prev[2];
        for (int e = 0; e < 2; ++e) {
            prev[e] = E[e].position;
            E[e].process(step, a[e]);
        }
        sim.times.push_back(t + step);
        sim.levels.push_back(E[shown].blockAverage);
        // Crossings inside the step are placed by where the step took each envelope. A release jumps
        // to stage 3 at the step's end; interpolating over that jump would pull the end of the
        // decay early by up to a tenth of the decay.
        auto mark = [&](const float from[2], bool jump) {
            const float pos = E[shown].position;
            // s walks the boundaries 0 to 4, recording the fractional step index at which the
            // shown envelope passed each.
            while (s <= 4 && float(s) <= pos) {
                sim.stageStart[s] = jump ? float(n) : crossing(n, float(s), from[shown], pos);
                ++s;
            }
            // The marker time is set in the step where sel passes the live position, from the time
            // interpolated at that crossing.
            if (v >= 0 && from[sel] <= sim.livePosition && sim.livePosition < E[sel].position)
                sim.markerTime =
                    jump ? sim.times.back()
                         : sampleLinear(sim.times, crossing(n, sim.livePosition, from[sel], E[sel].position));
        };
        mark(prev, false);
        // Positions count stages, so both exactly at 2 means both are held in sustain.
        if (E[0].position == 2.f && E[1].position == 2.f) {
            // Both envelopes hold in sustain: the simulated note is released.
            const float held[2] = {2.f, 2.f};
            E[0].release(false);
            E[1].release(false);
            mark(held, true);
        }
        // The run ends once both envelopes reach stage 4 or the sample count runs out.
        if (E[0].position >= 4.f && E[1].position >= 4.f) break;
    }
    return sim;
}

EnvelopePlotShape envelopePlotShape(const EnvelopeSimulation& sim, const IRECT& I) {
    EnvelopePlotShape shape;
    const float x0 = I.L + 2, y0 = I.B - 2, ySpan = -(I.H() - 4);
    // A zero stageStart[4] is taken as a release that never ended, so the plot runs to the last
    // sample.
    const float endIndex = sim.stageStart[4] == 0.f ? float(kEnvelopePoints - 1) : sim.stageStart[4];
    const float tEnd = sampleLinear(sim.times, endIndex);
    // The added 0.1 s keeps the scale finite when tEnd is 0 and leaves room on the right.
    const float xScale = (I.W() - 4) / (0.1f + tEnd);
    const int count = int(sim.times.size());
    float pt = 0.f, py = 0.f;
    for (int k = 0; k < 4; ++k) {
        std::vector<IVec2>& poly = shape.stages[k];
        // Stage k is shifted k px right, opening a 1 px gap between stage areas.
        const float xs = x0 + float(k);
        poly.push_back({xs + pt * xScale, y0});
        poly.push_back({xs + pt * xScale, y0 + py * ySpan});
        const int a = int(std::ceil(sim.stageStart[k]));
        // Samples inside the stage are taken up to the next boundary, at least one, and never past
        // the stored samples.
        const int b = std::min({kEnvelopePoints, count, std::max(a + 1, int(sim.stageStart[k + 1]))});
        for (int i = std::max(0, a); i < b; ++i)
            poly.push_back({xs + sim.times[size_t(i)] * xScale, y0 + sim.levels[size_t(i)] * ySpan});
        // Each stage is closed at its interpolated boundary point, which also opens the next
        // stage.
        pt = sampleLinear(sim.times, sim.stageStart[k + 1]);
        py = sampleLinear(sim.levels, sim.stageStart[k + 1]);
        poly.push_back({xs + pt * xScale, y0 + py * ySpan});
        poly.push_back({xs + pt * xScale, y0});
        // The marker belongs to the stage of the live position's integer part.
        if (k == int(sim.livePosition) && sim.markerTime >= 0.f) {
            shape.markerStage = k;
            shape.markerX = xs + sim.markerTime * xScale;
        }
    }
    return shape;
}

std::vector<IVec2> filterPlotPolygon(const SynthEngine& engine, const IRECT& I) {
    // One sample per pixel column, at least two so the spacing below never divides by zero.
    const int n = std::max(2, int(I.W()));
    // Before the host has set a rate the engine draws its filter wide open; any rate shows that.
    const float rate = engine.sampleRate() > 0.f ? engine.sampleRate() : 48000.f;
    std::vector<float> f(static_cast<size_t>(n)), p;
    const float lo = std::log(20.f), hi = std::log(20000.f);
    // Frequencies are log-spaced from 20 Hz to 20 kHz and divided by the rate: three points give
    // 20, about 632 and 20000 Hz.
    for (int i = 0; i < n; ++i) f[size_t(i)] = std::exp(lo + (hi - lo) * float(i) / float(n - 1)) / rate;
    engine.filterResponse(f, p);
    std::vector<IVec2> poly;
    poly.reserve(size_t(n) + 2);
    const float W = I.W(), H = I.H();
    poly.push_back({I.L, I.B});
    for (int i = 0; i < n; ++i)
        poly.push_back({I.L + float(i) * W / float(n - 1),
                        I.B - H * std::max(0.f, 0.6f + 0.1f * std::log(p[size_t(i)] + 1e-9f))});
    poly.push_back({I.L + float(n) * W / float(n - 1), I.B});
    return poly;
}

std::vector<IVec2> wavePlotPolygon(const SynthEngine& engine, const IRECT& I, int shownInstance) {
    float vals[kParamCount];
    for (int j = 0; j < kParamCount; ++j) vals[j] = engine.param(j)->getValue();
    const float rate = vals[engine.groupParamIndex(ParamGroup::Resolution, 0, 1)];
    const float W = I.W(), H = I.H();
    // p is pixels per sample, at least 1: a rate of 10 gives 4 px, 80 or more gives 1.
    const float p = std::max(1.f, 40.f / rate);
    const int count = int(W / p + 2.f);
    const float aa = clampf(vals[engine.groupParamIndex(ParamGroup::Resolution, 0, 2)] / 100.f, 0.f, 1.f);

    OperatorBank bank;
    std::vector<float> buffer(size_t(3 * count), 0.f);
    // Each row starts one past its third of the buffer and receives count − 1 samples, so index 0
    // of each stays 0 and the wave starts from rest.
    float* const rows[3] = {buffer.data() + 1, buffer.data() + count + 1, buffer.data() + 2 * count + 1};
    renderOperators(bank, rows, count - 1, p / W, vals, 1.f, aa);

    float gain[3] = {0.f, 0.f, 0.f};
    // A shown instance 0..2 isolates that operator at unit gain; otherwise the mixer gains are
    // normalised so their absolute sum is about 1: gains 1, 0, 0 give norm 1.
    if (shownInstance >= 0 && shownInstance < 3) {
        gain[shownInstance] = 1.f;
    } else {
        for (int k = 0; k < 3; ++k)
            gain[k] = operatorVolumeToGain(vals[engine.groupParamIndex(ParamGroup::Mixer, 0, k)]);
        const float norm = 1.05f / (std::fabs(gain[0]) + std::fabs(gain[1]) + std::fabs(gain[2]) + 0.05f);
        for (float& gk : gain) gk *= norm;
    }

    std::vector<IVec2> poly;
    poly.reserve(size_t(count) + 2);
    poly.push_back({I.L, I.B});
    for (int i = 0; i < count; ++i) {
        float sum = 0.f;
        for (int k = 0; k < 3; ++k) sum += gain[k] * buffer[size_t(k * count + i)];
        // The wave's centre line sits 36% of the height above the bottom, swinging 30% per unit.
        poly.push_back({I.L + float(i) * p, I.B - 0.36f * H - 0.3f * H * sum});
    }
    poly.push_back({I.L + float(count - 1) * p, I.B});
    return poly;
}

void Display::drawEnvelopePlot(IGraphics& g, const Frame& fr) {
    if (plugin == nullptr) return;
    const EnvelopePlotShape shape =
        envelopePlotShape(simulateEnvelopes(plugin->engine, shownInstance), fr.inner);
    const float B = fr.inner.B;
    for (int k = 0; k < 4; ++k) {
        fillPolygon(g, shape.stages[k], fr.plot);
        if (k != shape.markerStage) continue;
        // Moving right the marker stretches back half way to where it was: a short glowing streak.
        const float mx = shape.markerX;
        // Moving right, the streak is centred half way back toward the last position and widened
        // by that distance; still or moving left it is 8 px wide on the marker.
        const float cx = mx > lastMarkerX ? 0.5f * (lastMarkerX + mx) : mx;
        const float hw = 4.f + mx - cx;
        g.PathClear();
        g.PathRoundRect(IRECT(cx - hw, B - 8, cx + hw, B), 4.f);
        g.PathFill(IPattern::CreateRadialGradient(cx, B - 4, std::max(hw, 8.f),
                                                  {{fr.text, 0.f}, {fr.text.WithAlpha(0), 1.f}}));
        // lastMarkerX moves only in frames that draw the marker.
        lastMarkerX = mx;
    }
}

void Display::drawFilterPlot(IGraphics& g, const Frame& fr) {
    if (plugin != nullptr) fillPolygon(g, filterPlotPolygon(plugin->engine, fr.inner), fr.plot);
}

void Display::drawWavePlot(IGraphics& g, const Frame& fr) {
    if (plugin != nullptr) fillPolygon(g, wavePlotPolygon(plugin->engine, fr.inner, shownInstance), fr.plot);
}

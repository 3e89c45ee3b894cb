/*
 * Tests for the screen's plot helpers, each checked against numbers worked out by hand.
 * sampleLinear reads a vector at a fractional index. simulateEnvelopes runs the engine's two
 * envelopes and records times, levels, fractional stage-start indices and a live marker time.
 * envelopePlotShape turns that into one pixel polyline per stage plus a marker. filterPlotPolygon
 * and wavePlotPolygon each return a polygon over the inner rectangle that is closed along its
 * bottom edge. The last test renders the filter plot on the fixture's screen and compares pixels
 * with the bare screen.
 */
#include "DisplayFixture.h"
#include "DisplayPlots.h"

#include <cmath>

namespace {

// The screen's inner rectangle where the editor places it.
const IRECT kInner = kScreenRect.GetPadded(-4.f);

// Writes the four values of one envelope instance in the order attack, decay, sustain, release,
// using groupParamIndex. The tests read attack in milliseconds and decay and release in seconds.
// Each modulation parameter is zeroed, so only the base value counts.
void setEnvelope(SynthEngine& e, int instance, float attackMs, float decay, float sustain, float release) {
    const float values[4] = {attackMs, decay, sustain, release};
    for (int j = 0; j < 4; ++j) {
        const int idx = e.groupParamIndex(ParamGroup::Envelope, instance, j);
        e.param(idx)->setValue(values[j]);
        e.modParam(idx)->setValue(0.f);
    }
}

// The index is fractional: 1.25 lies a quarter of the way from 10 to 30, giving 15. Past either
// end the end segment is extended, so index 3 gives 30 + 20 = 50 and index -1 gives 0 - 10 = -10.
TEST(SampleLinear, InterpolatesAndExtrapolates) {
    const std::vector<float> v{0.f, 10.f, 30.f};
    EXPECT_FLOAT_EQ(sampleLinear(v, 0.5f), 5.f);
    EXPECT_FLOAT_EQ(sampleLinear(v, 1.25f), 15.f);
    EXPECT_FLOAT_EQ(sampleLinear(v, 2.f), 30.f);
    EXPECT_FLOAT_EQ(sampleLinear(v, 3.f), 50.f) << "along the last segment";
    EXPECT_FLOAT_EQ(sampleLinear(v, -1.f), -10.f) << "along the first segment";
}

TEST(EnvelopePlot, BreakpointsFollowTheStageTimes) {
    SynthEngine engine;
    engine.setSampleRate(48000.f);
    setEnvelope(engine, 0, 10.f, 0.5f, 0.8f, 1.0f);  // modulation: sustains at 0.51 s
    setEnvelope(engine, 1, 100.f, 0.2f, 0.5f, 0.3f); // loudness: sustains at 0.3 s
    // Shown envelope 1 is the loudness envelope and 0 is the modulation envelope, per the comments
    // above.
    for (int shown : {1, 0}) {
        SCOPED_TRACE(shown);
        const EnvelopeSimulation sim = simulateEnvelopes(engine, shown);
        // The stageStart entries are fractional indices into sim.times, so sampling times at them
        // converts each stage start to seconds.
        auto at = [&](int k) { return sampleLinear(sim.times, sim.stageStart[k]); };
        // Expected values for the shown envelope only. The release point does not depend on it,
        // because it waits for both envelopes.
        const float attack = shown == 1 ? 0.1f : 0.01f, decay = shown == 1 ? 0.2f : 0.5f;
        const float release = shown == 1 ? 0.3f : 1.0f, sustain = shown == 1 ? 0.5f : 0.8f;
        EXPECT_NEAR(at(0), 0.f, 1e-6);
        EXPECT_NEAR(at(1), attack, 2e-4);
        EXPECT_NEAR(at(2), attack + decay, 2e-4);
        // The note is released when both envelopes sustain: after the longer attack and decay.
        EXPECT_NEAR(at(3), 0.51f, 2e-4);
        EXPECT_NEAR(at(4), 0.51f + release, 5e-4);
        EXPECT_NEAR(sampleLinear(sim.levels, sim.stageStart[1]), 1.f, 0.02f) << "the attack peaks at 1";
        EXPECT_NEAR(sampleLinear(sim.levels, sim.stageStart[2]), sustain, 0.02f);
        // Stays under 400 points even though the modulation release runs to 1.51 s.
        EXPECT_LT(sim.times.size(), 400u) << "both envelopes finished within the points";
        EXPECT_LT(sim.markerTime, 0.f) << "no voice ever started";

        // The plot spans the inner width over the note, each stage one pixel right of the last.
        const EnvelopePlotShape shape = envelopePlotShape(sim, kInner);
        // The width minus a 2-pixel margin on each side, spread over the note plus 0.1 s. For the
        // loudness envelope at(4) = 0.81, so the span is 0.91 s.
        const float xScale = (kInner.W() - 4.f) / (0.1f + at(4));
        for (int k = 0; k < 4; ++k) {
            const std::vector<IVec2>& p = shape.stages[k];
            ASSERT_GE(p.size(), 4u);
            // Stage k is shifted k pixels right, so neighbouring stages don't share an edge pixel.
            EXPECT_NEAR(p.back().x, kInner.L + 2 + k + at(k + 1) * xScale, 0.05f);
            // Every stage polyline ends on the baseline 2 pixels above the bottom, so each stage
            // can be filled down to it.
            EXPECT_FLOAT_EQ(p.back().y, kInner.B - 2);
            EXPECT_NEAR(p.front().x, kInner.L + 2 + k + at(k) * xScale, 0.05f);
        }
        EXPECT_EQ(shape.markerStage, -1);
    }
    // The stages end 0.1 s short of the right edge.
    const EnvelopePlotShape shape = envelopePlotShape(simulateEnvelopes(engine, 1), kInner);
    // For loudness, stage 3 ends at 0.81 s. With the 2-pixel margin plus 3 pixels of stage offset,
    // its x is L + 5 + (W - 4) * 0.81 / 0.91, which leaves 0.1 / 0.91 of the width empty.
    EXPECT_NEAR(shape.stages[3].back().x, kInner.L + 5 + (kInner.W() - 4) * 0.81f / 0.91f, 0.2f);
}

TEST(EnvelopePlot, LoudnessShapeIgnoresTheModulationEnvelopeWithoutModAmounts) {
    SynthEngine a, b;
    setEnvelope(a, 1, 50.f, 0.3f, 0.4f, 0.5f);
    setEnvelope(b, 1, 50.f, 0.3f, 0.4f, 0.5f);
    setEnvelope(a, 0, 5.f, 0.1f, 0.2f, 0.2f);
    setEnvelope(b, 0, 800.f, 2.0f, 0.9f, 3.0f);
    const EnvelopeSimulation sa = simulateEnvelopes(a, 1), sb = simulateEnvelopes(b, 1);
    auto at = [](const EnvelopeSimulation& s, int k) { return sampleLinear(s.times, s.stageStart[k]); };
    EXPECT_NEAR(at(sa, 2), at(sb, 2), 2e-4);
    EXPECT_NEAR(at(sa, 3), 0.35f, 2e-4) << "loudness sustains last";
    // Release starts when the later envelope sustains, so in b it moves out to 2.8 s.
    EXPECT_NEAR(at(sb, 3), 2.8f, 2e-3) << "held until the modulation envelope sustains";
    EXPECT_NEAR(at(sa, 4) - at(sa, 3), at(sb, 4) - at(sb, 3), 2e-3) << "same release length";
}

TEST(EnvelopePlot, MarkerFollowsTheLastStartedVoice) {
    SynthEngine engine;
    setEnvelope(engine, 0, 10.f, 0.5f, 0.8f, 1.0f);
    setEnvelope(engine, 1, 100.f, 0.2f, 0.5f, 0.3f);
    engine.lastVoice.store(3);
    // Halfway through the loudness attack; the other envelope has finished.
    engine.voices[3].envelopePosition[0].store(4.f);
    // Loudness at 0.5 with a 100 ms attack means the marker is at 0.05 s.
    engine.voices[3].envelopePosition[1].store(0.5f);
    EnvelopeSimulation sim = simulateEnvelopes(engine, 1);
    EXPECT_FLOAT_EQ(sim.livePosition, 0.5f);
    EXPECT_NEAR(sim.markerTime, 0.05f, 2e-4);
    EnvelopePlotShape shape = envelopePlotShape(sim, kInner);
    EXPECT_EQ(shape.markerStage, 0);
    // Same scale as the plot: the inner width minus 4 pixels, over the note plus 0.1 s.
    const float xScale = (kInner.W() - 4.f) / (0.1f + sampleLinear(sim.times, sim.stageStart[4]));
    // The marker is in stage 0, so it gets no stage pixel offset.
    EXPECT_NEAR(shape.markerX, kInner.L + 2 + 0.05f * xScale, 0.05f);

    // In the modulation envelope's decay: the marker is placed by that envelope's simulated time.
    engine.voices[3].envelopePosition[0].store(1.5f);
    engine.voices[3].envelopePosition[1].store(2.f);
    sim = simulateEnvelopes(engine, 1);
    // The modulation envelope is halfway through its 0.5 s decay after a 10 ms attack: 0.01 + 0.25
    // = 0.26 s.
    EXPECT_NEAR(sim.markerTime, 0.01f + 0.25f, 5e-4);
    // 0.26 s lies within the loudness decay (0.1 to 0.3 s), which is stage 1 of the shown
    // envelope.
    EXPECT_EQ(envelopePlotShape(sim, kInner).markerStage, 1);

    // Both finished: no marker.
    engine.voices[3].envelopePosition[0].store(4.f);
    engine.voices[3].envelopePosition[1].store(4.f);
    // With both envelopes at position 4, no marker is placed.
    EXPECT_EQ(envelopePlotShape(simulateEnvelopes(engine, 1), kInner).markerStage, -1);
}

TEST(FilterPlot, FollowsTheResponseAtLogSpacedColumns) {
    SynthEngine engine;
    engine.setSampleRate(48000.f);
    engine.param(ParamIndex::Cutoff)->setValue(1000.f);
    engine.param(ParamIndex::Emphasis)->setValue(0.f);
    const std::vector<IVec2> poly = filterPlotPolygon(engine, kInner);
    // One curve point per pixel column. The polygon adds a closing point at each end on the bottom
    // edge.
    const int n = int(kInner.W());
    ASSERT_EQ(poly.size(), size_t(n) + 2);
    EXPECT_EQ(poly.front(), IVec2(kInner.L, kInner.B));
    EXPECT_FLOAT_EQ(poly.back().y, kInner.B);
    for (int i : {0, 1, 50, 131, 200, n - 1}) {
        SCOPED_TRACE(i);
        // Without emphasis the four poles give 1 / (1 + w^2)^4 with w = f / cutoff.
        const double f = std::exp(std::log(20.0) + (std::log(20000.0) - std::log(20.0)) * i / (n - 1));
        const double w = f / 1000.0;
        // At the cutoff w = 1, so power is 1/16.
        const double power = 1.0 / std::pow(1.0 + w * w, 4.0);
        // The height fraction is 0.6 + 0.1 * ln(power), clamped at 0. For power 1/16 this gives
        // 0.6 - 0.277 = 0.323. The curve reaches the bottom once power falls below about e^-6.
        const double y = kInner.B - kInner.H() * std::max(0.0, 0.6 + 0.1 * std::log(power + 1e-9));
        // Columns are W / (n - 1) apart, so column n - 1 lands on the right edge.
        EXPECT_NEAR(poly[size_t(i) + 1].x, kInner.L + i * kInner.W() / (n - 1), 1e-3);
        EXPECT_NEAR(poly[size_t(i) + 1].y, y, 0.02);
    }
    // 0 dB sits at 60 % of the height; low frequencies are nearly there.
    EXPECT_NEAR(poly[1].y, kInner.B - 0.6f * kInner.H(), 0.05f);
}

TEST(FilterPlot, ResonanceRaisesAPeakNearTheCutoff) {
    SynthEngine engine;
    engine.setSampleRate(44100.f);
    engine.param(ParamIndex::Cutoff)->setValue(2000.f);
    engine.param(ParamIndex::Emphasis)->setValue(100.f);
    const std::vector<IVec2> poly = filterPlotPolygon(engine, kInner);
    const int n = int(kInner.W());
    // Only indices 1 to n are curve points; 0 and n + 1 are the closing points on the bottom.
    size_t top = 1;
    for (size_t i = 1; i <= size_t(n); ++i)
        if (poly[i].y < poly[top].y) top = i;
    // Inverts the log spacing: column i is at 20 * 1000^(i / (n - 1)) Hz.
    const double f =
        std::exp(std::log(20.0) + (std::log(20000.0) - std::log(20.0)) * double(top - 1) / (n - 1));
    EXPECT_NEAR(f / 2000.0, 1.0, 0.1) << "the peak stands at the cutoff";
    EXPECT_LT(poly[top].y, kInner.B - 0.6f * kInner.H()) << "above 0 dB";
}

// Renders the three operators directly on a fresh OperatorBank from a snapshot of every parameter
// value, then checks that each plot matches that output.
TEST(WavePlot, EqualsTheOperatorBankOnAScratchBank) {
    SynthEngine engine;
    engine.param(ParamIndex::Op1Fm)->setValue(2.f);
    engine.param(ParamIndex::Op1Fm + 3)->setValue(1.5f);
    engine.param(ParamIndex::Op1Multiple + 6)->setValue(3.f);
    engine.param(ParamIndex::Samplerate)->setValue(20.f);
    engine.param(ParamIndex::AntiAlias)->setValue(60.f);
    for (int k = 0; k < 3; ++k) engine.param(ParamIndex::Op1Volume + k)->setValue(30.f + 20.f * k);

    float vals[kParamCount];
    for (int j = 0; j < kParamCount; ++j) vals[j] = engine.param(j)->getValue();
    const float W = kInner.W(), H = kInner.H();
    const float p = 2.f; // 40 / 20 kHz: two pixels per internal sample
    // With 2 pixels per sample, a width of W needs W / 2 + 2 samples to reach past the right edge.
    const int count = int(W / p + 2.f);
    std::vector<float> rows[3];
    for (auto& r : rows) r.assign(size_t(count), 0.f);
    OperatorBank bank;
    // Writing from index 1 leaves sample 0 of each row at zero. renderOperators fills the other
    // count - 1 samples, advancing by p / W per sample.
    float* const out[3] = {rows[0].data() + 1, rows[1].data() + 1, rows[2].data() + 1};
    renderOperators(bank, out, count - 1, p / W, vals, 1.f, 0.6f);

    for (int shown : {0, 1, 2, -1}) {
        SCOPED_TRACE(shown);
        // A single operator is shown at full gain. Shown -1 is the mix.
        float gain[3] = {float(shown == 0), float(shown == 1), float(shown == 2)};
        if (shown < 0) {
            float sum = 0.05f;
            for (int k = 0; k < 3; ++k) sum += gain[k] = operatorVolumeToGain(30.f + 20.f * k);
            // The mix gains come from the volumes 30, 50 and 70. Each is scaled by 1.05 / (0.05 +
            // their sum), so the sum stays just under 1.
            for (float& gk : gain) gk *= 1.05f / sum;
        }
        const std::vector<IVec2> poly = wavePlotPolygon(engine, kInner, shown);
        ASSERT_EQ(poly.size(), size_t(count) + 2);
        EXPECT_EQ(poly.front(), IVec2(kInner.L, kInner.B));
        EXPECT_EQ(poly.back(), IVec2(kInner.L + (count - 1) * p, kInner.B));
        for (int i = 0; i < count; ++i) {
            const float mix =
                gain[0] * rows[0][size_t(i)] + gain[1] * rows[1][size_t(i)] + gain[2] * rows[2][size_t(i)];
            ASSERT_FLOAT_EQ(poly[size_t(i) + 1].x, kInner.L + i * p);
            // Zero sits 36 % of the height above the bottom, and a sample of 1 rises a further 30
            // % of the height.
            ASSERT_NEAR(poly[size_t(i) + 1].y, kInner.B - 0.36f * H - 0.3f * H * mix, 1e-3) << i;
        }
    }
}

TEST(WavePlot, SingleOperatorIgnoresTheMixerAndASilentMixIsFlat) {
    SynthEngine engine;
    engine.param(ParamIndex::Op1Fm + 3)->setValue(3.f);
    const std::vector<IVec2> before = wavePlotPolygon(engine, kInner, 1);
    for (int k = 0; k < 3; ++k) engine.param(ParamIndex::Op1Volume + k)->setValue(0.f);
    // Setting every mixer volume to zero leaves the single-operator view exactly as before.
    EXPECT_EQ(wavePlotPolygon(engine, kInner, 1), before);
    const std::vector<IVec2> mix = wavePlotPolygon(engine, kInner, -1);
    // A silent mix lies flat on the zero line.
    for (size_t i = 1; i + 1 < mix.size(); ++i) EXPECT_FLOAT_EQ(mix[i].y, kInner.B - 0.36f * kInner.H());
    // One sample per pixel from 40 kHz up.
    engine.param(ParamIndex::Samplerate)->setValue(48.f);
    const std::vector<IVec2> fine = wavePlotPolygon(engine, kInner, 0);
    // At p = 1 there are W + 2 samples plus the two closing points.
    EXPECT_EQ(fine.size(), size_t(kInner.W() + 2) + 2);
    EXPECT_FLOAT_EQ(fine[2].x - fine[1].x, 1.f);
}

// The plot drawn on the screen: plot colour below the curve, the bare screen above it.
TEST_F(DisplayTest, FilterPlotIsFilledBelowTheCurve) {
    plugin->engine.param(ParamIndex::Cutoff)->setValue(1500.f);
    plugin->engine.param(ParamIndex::Emphasis)->setValue(40.f);
    open();
    // The knobInfo mode with no rows gives the bare screen as a reference.
    display->mode = Display::knobInfo; // no rows: the bare screen
    g->Tick(1.0);
    const std::vector<IVec2> poly = filterPlotPolygon(plugin->engine, kInner);
    std::vector<IColor> bare;
    for (int i : {30, 80, 120})
        for (int dy : {-3, 3})
            bare.push_back(pixelAt(*g, int(poly[size_t(i) + 1].x) + 1, int(poly[size_t(i) + 1].y) + dy));
    // Above the curve the pixel must match the bare screen. Below it the fill must pull the red
    // channel down by more than 20.
    display->mode = Display::filterPlot;
    g->Tick(1.0);
    size_t k = 0;
    for (int i : {30, 80, 120}) {
        const IVec2 p = poly[size_t(i) + 1];
        EXPECT_EQ(pixelAt(*g, int(p.x) + 1, int(p.y) - 3), bare[k++]) << i;
        EXPECT_LT(pixelAt(*g, int(p.x) + 1, int(p.y) + 3).R, bare[k++].R - 20) << i;
    }
}

} // namespace

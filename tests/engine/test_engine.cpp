// The render loop, set-up and the values published for the editor, through the engine's API.
#include "engine_fixture.h"
#include "signal_measure.h"

#include "Modulation.h"
#include "RandomPatch.h"
#include "SimdPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <xmmintrin.h>

using namespace engine_test;

namespace {

// The rate makeEngine uses by default, used to turn frame counts into seconds.
constexpr int kRate = 48000;

// Copies the half-open range [from, to) of x.
std::vector<float> slice(const std::vector<float>& x, size_t from, size_t to) {
    return std::vector<float>(x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(to));
}

// Derivative of the filter's saturator integral x^2 (1 + |x|) / (x^2 + 2 (1 + |x|)).
double saturation(double x) {
    auto F = [](double v) { return v * v * (1 + std::fabs(v)) / (v * v + 2 * (1 + std::fabs(v))); };
    // A central difference with step 1e-6 gives the saturator's output for input x, with an error
    // that shrinks with the square of the step.
    const double h = 1e-6;
    return (F(x + h) - F(x - h)) / (2 * h);
}

} // namespace

TEST(EngineSetup, ConstructionNeedsNoRateAndSetsDefaults) {
    SynthEngine e;
    EXPECT_EQ(e.sampleRate(), 0.0f);
    EXPECT_TRUE(e.jumpSmoothing);
    EXPECT_EQ(e.lastPitch, -1.0f);
    EXPECT_FALSE(e.editorOpen.load());
    for (int i = 0; i < e.numParams(); ++i) EXPECT_EQ(e.param(i)->getValue(), e.param(i)->getDefault()) << i;
    // These indices pin the parameter layout, so any change to the schema's order or group sizes
    // fails here.
    EXPECT_EQ(e.groupParamIndex(ParamGroup::Envelope, 1, 0), 24);
    EXPECT_EQ(e.groupParam(ParamGroup::ModMatrix, 4, 3), e.param(55));
    EXPECT_EQ(e.modParam(ParamIndex::Cutoff), e.param(69));
    EXPECT_EQ(e.groupInstances(ParamGroup::ModMatrix), 5);
    EXPECT_EQ(e.groupStride(ParamGroup::Operator), 3);
}

TEST(EngineSetup, RatesThatAreNotPositiveAndFiniteAreIgnored) {
    SynthEngine e;
    // 1e30 is finite and still expected to be ignored, so the accepted range also has an upper
    // limit.
    for (float bad : {0.0f, -44100.0f, NAN, INFINITY, 1e30f}) {
        e.setSampleRate(bad);
        EXPECT_EQ(e.sampleRate(), 0.0f) << bad;
    }
    e.setSampleRate(44100.0f);
    // A bad rate after a good one leaves the good one in place.
    e.setSampleRate(NAN);
    EXPECT_EQ(e.sampleRate(), 44100.0f);
}

TEST(EngineSetup, ProcessWithoutARateOutputsSilence) {
    SynthEngine e;
    e.noteOnOff(60, 1.0f, 0);
    StereoAudio out = render(e, 256);
    EXPECT_EQ(peakOf(out.left), 0.0f);
    EXPECT_EQ(peakOf(out.right), 0.0f);
}

TEST(EngineSetup, ResetParamsToDefaultRestoresAndNotifies) {
    struct Counter : Param::Listener {
        int calls = 0;
        void onValueChanged(Param*) override { ++calls; }
    } counter;
    SynthEngine e;
    // Seed 7 gives a patch that varies from run to run only if the seeding does.
    e.randomizeParams(7, true);
    // One notice per parameter that moves; none for those already at their default.
    int moved = 0;
    for (int i = 0; i < e.numParams(); ++i) {
        // The listener is set only after randomizing, so the counter sees nothing but the notices
        // sent by the reset.
        e.param(i)->setListener(&counter);
        moved += e.param(i)->getValue() != e.param(i)->getDefault();
    }
    // At least 40 moved and some stayed at their default, so both sending a notice and holding one
    // back are exercised.
    ASSERT_GT(moved, 40);
    ASSERT_LT(moved, e.numParams());
    e.resetParamsToDefault();
    for (int i = 0; i < e.numParams(); ++i) EXPECT_EQ(e.param(i)->getValue(), e.param(i)->getDefault()) << i;
    EXPECT_EQ(counter.calls, moved);
}

TEST(EngineRender, ZeroFramesTouchesNothing) {
    auto e = makeEngine();
    e->noteOnOff(60, 1.0f, 0);
    float left[4] = {1, 2, 3, 4}, right[4] = {5, 6, 7, 8};
    float* outputs[2] = {left, right};
    // With zero frames nothing is written, and neither the engine's time nor the voice's age
    // moves.
    e->process(nullptr, outputs, 2, 0);
    EXPECT_EQ(left[0], 1.0f);
    EXPECT_EQ(right[3], 8.0f);
    EXPECT_EQ(e->time, 0.0);
    EXPECT_EQ(e->voices[0].age.load(), 0.0f);
}

TEST(EngineRender, ThirtySevenFramesRunAsSixteenSixteenFive) {
    auto whole = makeEngine(), split = makeEngine(), other = makeEngine();
    for (SynthEngine* e : {whole.get(), split.get(), other.get()}) {
        set(*e, ParamIndex::LoudEnvAttack, 3.0f);
        e->noteOnOff(60, 1.0f, 0);
    }
    std::vector<float> a(37), b(37), c(37), scratch(37);
    // Rendering all 37 frames in one call must match three calls of 16, 16 and 5, which suggests
    // the engine works in steps of 16 frames and carries a partial step across calls.
    renderBlock(*whole, a.data(), scratch.data(), 37);
    renderBlock(*split, b.data(), scratch.data(), 16);
    renderBlock(*split, b.data() + 16, scratch.data(), 16);
    renderBlock(*split, b.data() + 32, scratch.data(), 5);
    // Splitting at 20 and 17 instead cuts through a 16-frame step, and the output is expected to
    // differ.
    renderBlock(*other, c.data(), scratch.data(), 20);
    renderBlock(*other, c.data() + 20, scratch.data(), 17);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Age is kept in seconds: 37 frames at 48000 Hz.
    EXPECT_FLOAT_EQ(whole->voices[0].age.load(), 37.0f / kRate);
    EXPECT_DOUBLE_EQ(whole->time, split->time);
}

TEST(EngineRender, ANoteHandedInBeforeACallSoundsFromItsFirstStep) {
    auto e = makeEngine();
    e->noteOnOff(69, 1.0f, 0);
    // The note handed in before the call already gives sound within the first 16 frames.
    StereoAudio out = render(*e, 16);
    EXPECT_GT(peakOf(out.left), 0.0f);
    EXPECT_GT(peakOf(out.right), 0.0f);
    EXPECT_FLOAT_EQ(e->voices[0].age.load(), 16.0f / kRate);
    EXPECT_GT(e->voices[0].loudness.load(), 0.0f);
}

TEST(EngineRender, HeldNoteHasThePitchOfItsKeyAndThePredictedLevel) {
    // Default patch: three unmodulated sines at the key's frequency, volume 50 each.
    struct Case {
        int key;
        float rate;
    };
    for (Case c : {Case{69, 48000.0f}, Case{57, 44100.0f}, Case{81, 96000.0f}}) {
        auto e = makeEngine(c.rate);
        // One second of audio at each rate; only its second half is measured, after the attack has
        // settled.
        const int frames = static_cast<int>(c.rate);
        StereoAudio out = render(*e, frames, {RenderEvent::noteOn(0, c.key, 1.0f)});
        std::vector<float> held = slice(out.left, frames / 2, static_cast<size_t>(frames));
        // Equal temperament from key 69 at 440 Hz: key 57 gives 220 Hz at 44100 Hz, and key 81
        // gives 880 Hz at 96000 Hz.
        const double hz = 440.0 * std::pow(2.0, (c.key - 69) / 12.0);
        // zeroCrossingFrequency returns cycles per sample, so multiplying by the rate gives Hz; it
        // must lie within 0.01 percent.
        EXPECT_NEAR(signal_measure::zeroCrossingFrequency(held) * c.rate, hz, hz * 1e-4) << c.key;

        // Mixer: 3 x 0.2625 into the filter's saturating stage (Cutoff open, no emphasis), then
        // norm 0.04 + 0.4 / (0.01 + 3 x 0.2625^2)^(1/4) times the sustain level 0.5.
        const double g = 0.2625, sumSq = 3 * g * g;
        const double norm = 0.04 + 0.4 / std::pow(0.01 + sumSq, 0.25);
        // With g = 0.2625, sumSq is 0.2067 and the fourth root of 0.2167 is 0.6823, so norm is
        // about 0.626; the saturator gives about 0.594 at 0.7875, so the predicted peak is about
        // 0.186.
        const double predicted = 0.5 * norm * saturation(3 * g);
        EXPECT_NEAR(peakOf(held), predicted, predicted * 0.02) << c.key;
        EXPECT_EQ(out.left, out.right); // Stereo 0: both channels alike
    }
}

TEST(EngineRender, VibratoFromTheLfoDetuneCellHasTheRightDepthAndSign) {
    for (float cell : {100.0f, -100.0f, 50.0f}) {
        auto e = makeEngine();
        e->editorOpen.store(true);
        set(*e, ParamIndex::MatrixFirst + 4 * ModSource::Lfo + ModDestination::Detune, cell);
        e->noteOnOff(60, 1.0f, 0);
        render(*e, 16 * 700); // a quarter of the 1 Hz LFO and more
        // The phase is read before the next 16-frame step, whose snapshot is then predicted from
        // it.
        float phase = e->voices[0].lfoPhase;
        const float lfo = lfoSine(phase);
        render(*e, 16);
        const float a = cell / 100.0f;
        // Depth goes by the cell's square with its sign kept, times 1200 cents: a cell of 50 gives
        // 0.25 x 1200 = 300 cents at full LFO swing.
        const float expected = 1200.0f * std::fabs(a) * a * lfo;
        // A phase near a zero crossing would leave too little vibrato to tell the sign or depth
        // apart.
        ASSERT_GT(std::fabs(lfo), 0.5f);
        for (int op = 0; op < 3; ++op)
            EXPECT_NEAR(e->voices[0].paramSnapshot[3 * op + 1].load(), expected, 0.5f)
                << cell << " op " << op;
    }
}

TEST(EngineRender, KeyTrackedMultipleNeverFallsBelowOne) {
    struct Case {
        float cell;
        float multiple;
        int key;
        float expected; // < 0: above the multiple
    };
    // Key 57 is neutral, so keys above and below it push the multiple in opposite directions,
    // depending on the cell's sign.
    const Case cases[] = {
        {-100.0f, 2.0f, 117, 1.0f},  // high key lowers, floored at 1
        {-100.0f, 2.0f, 57, 2.0f},   // key 57 is neutral
        {-100.0f, 2.0f, 20, -1.0f},  // low key raises
        {100.0f, 2.0f, 0, 1.0f},     // low key lowers, floored at 1
        {100.0f, 2.0f, 100, -1.0f},  // high key raises
        {-100.0f, 0.5f, 117, 0.25f}, // below 1: not lower than 2m - p1 (here 0, the range bottom)
    };
    for (const Case& c : cases) {
        auto e = makeEngine();
        e->editorOpen.store(true);
        set(*e, ParamIndex::Op1Multiple, c.multiple);
        set(*e, ParamIndex::MatrixFirst + 4 * ModSource::Key + ModDestination::Multiple, c.cell);
        e->noteOnOff(c.key, 1.0f, 0);
        render(*e, 32);
        const float m = e->voices[0].paramSnapshot[ParamIndex::Op1Multiple].load();
        // A positive expectation is an exact value; otherwise the multiple only has to end more
        // than 5 percent above its setting.
        if (c.expected > 0.0f)
            EXPECT_NEAR(m, c.expected, 1e-4f) << c.cell << " key " << c.key;
        else
            EXPECT_GT(m, c.multiple * 1.05f) << c.cell << " key " << c.key;
    }
}

TEST(EngineRender, DetuneColumnScalesEveryOperatorsDetune) {
    auto e = makeEngine();
    e->editorOpen.store(true);
    set(*e, ParamIndex::Op1Detune, 100.0f);
    set(*e, ParamIndex::Op1Detune + 3, -10.0f);
    set(*e, ParamIndex::MatrixFirst + 4 * ModSource::Wheel + ModDestination::Detune, 25.0f);
    // Controller 1, the wheel, at full, so the wheel's detune cell of 25 acts in full.
    e->setController(ControllerId::ControlChange + 1, 1.0f, 0);
    e->noteOnOff(60, 1.0f, 0);
    render(*e, 16);
    // A column sum of 0.25 scales by e^(4 x 0.25) = e.
    EXPECT_NEAR(e->voices[0].paramSnapshot[1].load(), 100.0f * std::exp(1.0f), 0.05f);
    EXPECT_NEAR(e->voices[0].paramSnapshot[4].load(), -10.0f * std::exp(1.0f), 0.01f);
    // The third operator's detune stays 0, since the column scales each detune and does not add to
    // it.
    EXPECT_EQ(e->voices[0].paramSnapshot[7].load(), 0.0f);
}

TEST(EngineRender, InternalRateFollowsSamplerateCappedAtSevenPointSixTimesTheHost) {
    struct Case {
        float host, samplerate, ratio;
    };
    // 99.9 is taken as kHz: 99900 / 44100 is about 2.265; at 8000 Hz the ratio 12.49 is capped at
    // 7.6; 64000 / 48000 is about 1.333.
    for (Case c : {Case{44100.0f, 99.9f, 99900.0f / 44100.0f}, Case{8000.0f, 99.9f, 7.6f},
                   Case{48000.0f, 64.0f, 64000.0f / 48000.0f}}) {
        auto e = makeEngine(c.host);
        set(*e, ParamIndex::Samplerate, c.samplerate);
        e->noteOnOff(60, 1.0f, 0);
        render(*e, 64);
        EXPECT_NEAR(e->voices[0].resampler.ratio, c.ratio, c.ratio * 1e-5f) << c.host;
    }
}

TEST(EngineRender, ReverbMixSplitsDryAndSend) {
    // The shortest reverb path is longer than 1000 frames, so the start is dry signal only.
    auto render1000 = [](float mix) {
        auto e = makeEngine();
        set(*e, ParamIndex::ReverbMix, mix);
        return render(*e, 1000, {RenderEvent::noteOn(0, 60, 1.0f)});
    };
    // Mix 0, 50 and 100 are each rendered from a fresh engine with the same note.
    StereoAudio dry = render1000(0.0f), half = render1000(50.0f), full = render1000(100.0f);
    ASSERT_GT(peakOf(dry.left), 0.01f);
    EXPECT_EQ(peakOf(full.left), 0.0f);
    EXPECT_EQ(peakOf(full.right), 0.0f);
    // At half mix every dry sample is expected at 0.75 of the dry render, to within 1e-6.
    for (size_t i = 0; i < dry.left.size(); ++i) ASSERT_NEAR(half.left[i], 0.75f * dry.left[i], 1e-6f) << i;

    // Later the reverb answers.
    auto e = makeEngine();
    set(*e, ParamIndex::ReverbMix, 100.0f);
    // Half a second is long enough for the reverb to return sound at full mix.
    StereoAudio later = render(*e, kRate / 2, {RenderEvent::noteOn(0, 60, 1.0f)});
    EXPECT_GT(peakOf(later.left), 1e-3f);
}

TEST(EngineRender, PublishesPeakAndSnapshotOnlyWhileTheEditorIsOpen) {
    auto e = makeEngine();
    e->noteOnOff(60, 1.0f, 0);
    render(*e, 4800);
    // While the editor is closed, the voice's peak and snapshot stay at 0.
    EXPECT_EQ(e->voices[0].peak.load(), 0.0f);
    EXPECT_EQ(e->voices[0].paramSnapshot[ParamIndex::Cutoff].load(), 0.0f);

    e->editorOpen.store(true);
    render(*e, 4800);
    const float peak = e->voices[0].peak.load();
    EXPECT_GT(peak, 0.1f);
    // The snapshot holds plain values: Cutoff wide open at 30000 and Op1Volume at 50.
    EXPECT_FLOAT_EQ(e->voices[0].paramSnapshot[ParamIndex::Cutoff].load(), 30000.0f);
    EXPECT_FLOAT_EQ(e->voices[0].paramSnapshot[ParamIndex::Op1Volume].load(), 50.0f);
    EXPECT_EQ(e->voices[0].paramSnapshot[ParamIndex::Glide].load(), 0.0f); // not modulatable
    EXPECT_GT(e->voices[0].loudness.load(), 0.2f);

    e->editorOpen.store(false);
    set(*e, ParamIndex::Cutoff, 1000.0f);
    render(*e, 4800);
    // Once the editor closes, the peak and snapshot keep their last values even though Cutoff has
    // since moved to 1000.
    EXPECT_EQ(e->voices[0].peak.load(), peak);
    EXPECT_FLOAT_EQ(e->voices[0].paramSnapshot[ParamIndex::Cutoff].load(), 30000.0f);
}

TEST(EngineRender, ParameterChangesSlewAtFiveUnitsPerSecond) {
    auto e = makeEngine();
    render(*e, 16); // the first step jumps to the targets
    set(*e, ParamIndex::Stereo, 100.0f);
    render(*e, 160);
    // The smoothed value runs from 0 to 1 (Stereo 100 ends at 1.0), so 160 frames at five units
    // per second come to 5 x 160 / 48000, about 0.0167.
    EXPECT_NEAR(e->smoothedValues[ParamIndex::Stereo], 5.0f * 160.0f / kRate, 1e-5f);
    // After reset, the next step jumps straight to the target again.
    e->reset();
    render(*e, 16);
    EXPECT_EQ(e->smoothedValues[ParamIndex::Stereo], 1.0f);
}

TEST(EngineRender, FilterResponseFollowsKnobsThenTheLastVoice) {
    auto e = makeEngine();
    e->editorOpen.store(true);
    set(*e, ParamIndex::Cutoff, 1000.0f);
    // Frequencies are in cycles per sample: 0 Hz and the 1000 Hz corner.
    std::vector<float> freqs = {0.0f, 1000.0f / kRate}, powers;
    e->filterResponse(freqs, powers);
    ASSERT_EQ(powers.size(), 2u);
    EXPECT_NEAR(powers[0], 1.0f, 1e-5f);
    EXPECT_NEAR(powers[1], 1.0f / 16.0f, 1e-4f); // four poles: -12 dB at the corner

    set(*e, ParamIndex::MatrixFirst + 4 * ModSource::Velo + ModDestination::Filter, 100.0f);
    e->noteOnOff(60, 1.0f, 0);
    render(*e, 64);
    e->filterResponse(freqs, powers);
    EXPECT_GT(powers[1], 0.5f); // the voice's velocity opened the cutoff

    // An empty frequency list with three powers is expected to leave three frequencies and a last
    // power of 1.
    std::vector<float> none, three(3, -1.0f);
    e->filterResponse(none, three);
    EXPECT_EQ(none.size(), 3u);
    EXPECT_NEAR(three[2], 1.0f, 1e-5f);
}

TEST(EngineRender, FilterResponseBeforeARateIsSetIsFinite) {
    SynthEngine e;
    std::vector<float> freqs = {0.0f, 0.1f, 0.5f}, powers;
    e.filterResponse(freqs, powers);
    for (float p : powers) EXPECT_TRUE(std::isfinite(p));
    // The power at 0 Hz is 1 even before a rate is set.
    EXPECT_NEAR(powers[0], 1.0f, 1e-6f);
}

TEST(EngineRender, HarnessFlushesDenormalsOnlyWhileItRenders) {
    const unsigned before = _mm_getcsr();
    {
        ScopedFlushToZero ftz;
        // 0x8040 holds the flush-to-zero (bit 15) and denormals-are-zero (bit 6) bits of the MXCSR
        // register.
        EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
        // volatile keeps the product from being worked out at compile time; 1e-38 is already below
        // the smallest normal float, so with flushing on, half of it is 0.
        volatile float tiny = 1e-38f;
        EXPECT_EQ(tiny * 0.5f, 0.0f);
    }
    // On leaving the scope the register is restored exactly as it was.
    EXPECT_EQ(_mm_getcsr(), before);
}

TEST(EngineRender, OutputsStayFiniteAtEveryCorner) {
    enum Corner { AllMin, AllMax, AllMinCompanionsMax, AllMaxCompanionsMin, Random };
    // Corners 0 to 3 are the fixed settings, and Random through Random + 5 are six random patches
    // seeded 1004 to 1009.
    for (int corner = AllMin; corner <= Random + 5; ++corner) {
        // Odd corners run at 44100 Hz and even ones at 8000 Hz, where the rate cap and filter
        // limits are most stressed.
        auto e = makeEngine(corner % 2 ? 44100.0f : 8000.0f);
        for (int i = 0; i < e->numParams(); ++i) {
            const bool companion = i >= ParamIndex::FirstCompanion;
            float n = 0.0f;
            switch (corner) {
            case AllMin:
                n = 0.0f;
                break;
            case AllMax:
                n = 1.0f;
                break;
            case AllMinCompanionsMax:
                n = companion ? 1.0f : 0.0f;
                break;
            case AllMaxCompanionsMin:
                n = companion ? 0.0f : 1.0f;
                break;
            default:
                break;
            }
            e->param(i)->setNormalized(n);
        }
        if (corner >= Random) e->randomizeParams(1000 + corner, true);
        // Polyphonic mode is forced on so that all the notes below can sound together.
        e->param(ParamIndex::PolyphonicMode)->setNormalized(1.0f);
        e->setController(ControllerId::ControlChange + 1, 1.0f, 0);
        // Full wheel, with the pitch bend flipping direction from one corner to the next.
        e->setController(ControllerId::PitchBend, corner % 2 ? 1.0f : -1.0f, 0);
        std::vector<RenderEvent> events;
        // 17 notes, 97 frames apart, alternating keys from the low end (0, 2, 4...) and the high
        // end (126, 124...), each quieter than the one before.
        for (int k = 0; k < 17; ++k)
            events.push_back(RenderEvent::noteOn(k * 97, k % 2 ? 127 - k : k, 1.0f / (k + 1)));
        // From frame 9000, eight of those keys are released 300 frames apart.
        for (int k = 0; k < 8; ++k)
            events.push_back(RenderEvent::noteOff(9000 + k * 300, k % 2 ? 127 - k : k));
        StereoAudio out = render(*e, 16000, events);
        EXPECT_TRUE(signal_measure::allFinite(out.left)) << corner;
        EXPECT_TRUE(signal_measure::allFinite(out.right)) << corner;
        // The peak bound catches runaway growth that stays finite.
        EXPECT_LT(peakOf(out.left), 100.0f) << corner;
    }
}

TEST(EngineRender, OutputsStayFiniteWithEachParameterAtItsEnds) {
    auto e = makeEngine(44100.0f);
    for (int i = 0; i < kParamCount; ++i) {
        for (float n : {0.0f, 1.0f}) {
            // Each case starts from the defaults and moves just one parameter to an end; reset
            // clears the voices so that one case's state cannot leak into the next.
            e->resetParamsToDefault();
            e->param(i)->setNormalized(n);
            e->reset();
            StereoAudio out = render(*e, 1500,
                                     {RenderEvent::noteOn(0, 20, 1.0f), RenderEvent::noteOn(100, 120, 0.3f),
                                      RenderEvent::noteOff(900, 20)});
            ASSERT_TRUE(signal_measure::allFinite(out.left)) << i << " " << n;
            ASSERT_TRUE(signal_measure::allFinite(out.right)) << i << " " << n;
        }
    }
}

TEST(EngineRender, IdleEngineIsSilentAndTheReverbTailFadesToIdle) {
    auto e = makeEngine();
    StereoAudio out = render(*e, kRate);
    EXPECT_EQ(peakOf(out.left), 0.0f);

    set(*e, ParamIndex::ReverbMix, 100.0f);
    set(*e, ParamIndex::ReverbDecay, 0.1f);
    render(*e, 4800, {RenderEvent::noteOn(0, 60, 1.0f), RenderEvent::noteOff(2400, 60)});
    StereoAudio tail = render(*e, 4 * kRate);
    EXPECT_GT(peakOf(tail.left, 0, 4800), 1e-4f);
    // The last 4800 frames of four seconds are exactly 0, so the tail ends in true silence and not
    // just a small level.
    EXPECT_EQ(peakOf(tail.left, tail.left.size() - 4800), 0.0f);
}

TEST(EngineRender, FluxStatesAdvancedTogetherMatchOneByOne) {
    FluxState together[kModSlotCount + 3], single[kModSlotCount + 3];
    float draws[kModSlotCount + 3], out[kModSlotCount + 3];
    uint32_t rng = 1;
    for (int round = 0; round < 60; ++round) {
        // Draws are uniform in [0, 1): a 32-bit LCG output times 2 to the -32.
        for (float& d : draws) d = static_cast<float>(lcgNext(rng)) * 0x1p-32f;
        // Every seventh round takes a long 3-second step; the others take a short one.
        const float t = round % 7 == 0 ? 3.0f : 0.25f * 16.0f / 48000.0f;
        const int lanes[3] = {8, 4, 1}; // each vector width and the plain loop
        advanceFluxStates(together, kModSlotCount + 3, t, 0.333f, draws, out, lanes[round % 3]);
        for (int k = 0; k < kModSlotCount + 3; ++k) {
            // Equality is exact, so every lane width must give results identical to the plain
            // loop, bit for bit.
            ASSERT_EQ(single[k].advance(t, 0.333f, draws[k]), out[k]) << round << " " << k;
            ASSERT_EQ(single[k].x, together[k].x);
            ASSERT_EQ(single[k].v, together[k].v);
        }
    }
}

// A voice's two flux passes in one call, on every lane width, are two advances of each oscillator:
// the first with draw k (its x reported), the second with draw n + k.
TEST(EngineRender, FluxStatesAdvancedTwiceTogetherMatchOneByOne) {
    constexpr int n = kModSlotCount + 3; // whole groups of eight and four, and a plain tail
    // The arrays start at 0, which matches single only if a default FluxState starts at x 0 and v
    // 0; the first round's checks confirm this.
    float x[n] = {}, v[n] = {}, draws[2 * n], first[n];
    FluxState single[n];
    uint32_t rng = 7;
    for (int round = 0; round < 60; ++round) {
        for (float& d : draws) d = static_cast<float>(lcgNext(rng)) * 0x1p-32f;
        const float t = round % 7 == 0 ? 3.0f : 0.25f * 16.0f / 48000.0f;
        const int lanes[3] = {8, 4, 1};
        advanceFluxArraysTwice(x, v, n, t, 0.333f, draws, first, lanes[round % 3]);
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(single[k].advance(t, 0.333f, draws[k]), first[k]) << round << " " << k;
            // The second advance of each oscillator uses draw n + k, as the combined call does.
            single[k].advance(t, 0.333f, draws[n + k]);
            ASSERT_EQ(single[k].x, x[k]) << round << " " << k;
            ASSERT_EQ(single[k].v, v[k]) << round << " " << k;
        }
    }
}

TEST(EngineConcurrency, EditorReadsPublishedValuesWhileTheAudioThreadRenders) {
    auto e = makeEngine();
    e->editorOpen.store(true);
    std::atomic<bool> done{false};
    std::thread editor([&] {
        std::vector<float> freqs(64, 0.01f), powers;
        double sink = 0.0;
        while (!done.load()) {
            // The editor thread reads every value the engine publishes while the audio thread
            // writes them.
            sink += e->voiceHighWater.load() + e->lastVoice.load() + e->bend.load() + e->wheel.load();
            for (const Voice& v : e->voices) {
                sink += v.isActive() + v.key.load() + v.loudness.load() + v.peak.load() + v.activityLevel();
                sink += v.paramSnapshot[ParamIndex::Cutoff].load();
            }
            e->filterResponse(freqs, powers);
            // The written value depends on sink, so the reads cannot be optimised away, and the
            // parameter write races the renders as an editor's would.
            e->param(ParamIndex::Cutoff)->setValue(1000.0f + static_cast<float>(sink > 0 ? 1 : 0));
        }
        // An EXPECT inside a thread still reports to the running test.
        EXPECT_TRUE(std::isfinite(sink));
    });
    std::vector<RenderEvent> events;
    // 20 notes, 480 frames apart, each with a rising bend just after it and a release 2000 frames
    // later.
    for (int k = 0; k < 20; ++k) {
        events.push_back(RenderEvent::noteOn(k * 480, 40 + k, 1.0f));
        events.push_back(RenderEvent::controller(k * 480 + 7, ControllerId::PitchBend, 0.05f * k));
        events.push_back(RenderEvent::noteOff(k * 480 + 2000, 40 + k));
    }
    StereoAudio out = render(*e, 24000, events);
    done.store(true);
    editor.join();
    EXPECT_TRUE(signal_measure::allFinite(out.left));
}

TEST(EngineRender, WithoutModulationPlainValuesAreTheSmoothedValues) {
    // Every source active (key far from 57, loud velocity, wheel up, LFO running into the
    // modulation signal) but every cell, companion and Flux Amount at 0.
    auto e = makeEngine();
    const ParamSchema& schema = e->getSchema();
    // Each modulatable parameter gets its own normalized value between 0.2 and 0.8, so a mixed-up
    // index would show as a mismatch.
    for (int k = 0; k < kModSlotCount; ++k)
        e->param(schema.modulatable[k])->setNormalized(0.2f + 0.6f * static_cast<float>(k) / kModSlotCount);
    set(*e, ParamIndex::LfoModAmount, 80.0f);
    // The Flux row's four cells are set to 0 along with the rest of the matrix.
    for (int d = 0; d < 4; ++d) e->groupParam(ParamGroup::ModMatrix, ModSource::Flux, d)->setValue(0.0f);
    e->editorOpen.store(true);
    e->setController(ControllerId::ControlChange + 1, 0.7f, 0);
    e->setController(ControllerId::PitchBend, 0.4f, 0);
    render(*e, 1000, {RenderEvent::noteOn(0, 100, 1.0f)});
    ASSERT_TRUE(e->voices[0].isActive());
    for (int k = 0; k < kModSlotCount; ++k) {
        const int i = schema.modulatable[k];
        const Param* p = e->param(i);
        // The snapshot must equal, exactly, the plain value converted from the parameter's
        // normalized value.
        EXPECT_FLOAT_EQ(e->voices[0].paramSnapshot[i].load(), p->fromNormalized(p->getNormalized())) << i;
    }
}

TEST(EngineRender, StereoTakesOperatorOneFromTheLeftAndThreeFromTheRight) {
    struct Case {
        int loudOperator;
        bool leftSilent, rightSilent;
    };
    // At full stereo the first operator sounds only on the right, the third only on the left, and
    // the middle one on both alike.
    const Case cases[] = {{0, true, false}, {1, false, false}, {2, false, true}};
    for (const Case& c : cases) {
        auto e = makeEngine();
        set(*e, ParamIndex::Stereo, 100.0f);
        for (int op = 0; op < 3; ++op)
            set(*e, ParamIndex::Op1Volume + op, op == c.loudOperator ? 80.0f : 0.0f);
        const StereoAudio out = render(*e, 2000, {RenderEvent::noteOn(0, 60, 1.0f)});
        // The filter's saturator nudges its input by 1e-14, so silence is not exactly 0.
        EXPECT_EQ(peakOf(out.left) < 1e-9f, c.leftSilent) << c.loudOperator;
        EXPECT_EQ(peakOf(out.right) < 1e-9f, c.rightSilent) << c.loudOperator;
        // At least one channel must be loud, so the silence checks cannot pass on an all-silent
        // render.
        EXPECT_GT(std::max(peakOf(out.left), peakOf(out.right)), 0.05f) << c.loudOperator;
        if (c.loudOperator == 1) {
            EXPECT_EQ(out.left, out.right);
        }
    }
}

// The mixer's gains are kept while their inputs hold: moving stereo or a volume during a held note
// must still reach the output.
TEST(EngineRender, MixerFollowsStereoAndVolumesMovedDuringAHeldNote) {
    auto e = makeEngine();
    set(*e, ParamIndex::Stereo, 100.0f);
    set(*e, ParamIndex::Op1Volume, 80.0f);
    for (int op = 1; op < 3; ++op) set(*e, ParamIndex::Op1Volume + op, 0.0f);
    // At full stereo, operator 1 alone sounds only on the right.
    const StereoAudio start = render(*e, 4000, {RenderEvent::noteOn(0, 60, 1.0f)});
    EXPECT_LT(peakOf(start.left), 1e-9f);
    EXPECT_GT(peakOf(start.right), 0.05f);

    set(*e, ParamIndex::Stereo, 0.0f);
    const StereoAudio centred = render(*e, 24000);
    // Measured from frame 20000, well after the five-units-per-second slew has carried Stereo from
    // 1 to 0 in 9600 frames.
    EXPECT_GT(peakOf(centred.left, 20000), 0.05f);
    EXPECT_NEAR(peakOf(centred.left, 20000), peakOf(centred.right, 20000), 1e-3f);

    set(*e, ParamIndex::Op1Volume, 0.0f);
    const StereoAudio quiet = render(*e, 24000);
    // With the last volume at 0 both channels fall silent, so the mixer's kept gains picked up the
    // new volume.
    EXPECT_LT(peakOf(quiet.left, 20000), 1e-6f);
    EXPECT_LT(peakOf(quiet.right, 20000), 1e-6f);
}

// Every instruction-set path renders a full patch exactly as the plain loops do: random patches
// with the matrix, more notes than voices (stealing), filters and reverb all running.
TEST(EngineRender, EveryInstructionSetPathRendersWhatThePlainPathRenders) {
    std::vector<RenderEvent> events;
    // 20 notes, 700 frames apart, each held 9000 frames, so up to 13 are held at once.
    for (int k = 0; k < 20; ++k) {
        events.push_back(RenderEvent::noteOn(k * 700, 36 + 3 * k, 0.3f + 0.03f * k));
        events.push_back(RenderEvent::noteOff(k * 700 + 9000, 36 + 3 * k));
    }
    events.push_back(RenderEvent::controller(5000, ControllerId::ControlChange + 1, 0.8f));
    for (int seed : {3, 17, 4242}) {
        auto renderOn = [&](SimdPath path) {
            // The scope forces this instruction-set path for the whole render.
            ScopedSimdPath scope(path);
            auto e = makeEngine();
            e->randomizeParams(seed, true);
            // Flux draws from the process-wide generator, which each render moves on.
            set(*e, ParamIndex::FluxAmount, 0.0f);
            return render(*e, 24000, events);
        };
        const StereoAudio plain = renderOn(SimdPath::Plain);
        // The plain render must be audible, or the equality checks would compare silence.
        ASSERT_GT(peakOf(plain.left), 1e-3f) << seed;
        for (SimdPath path : availableSimdPaths()) {
            const StereoAudio out = renderOn(path);
            // Exact equality: every path must give bit-identical samples on both channels.
            EXPECT_EQ(out.left, plain.left) << simdPathName(path) << " seed " << seed;
            EXPECT_EQ(out.right, plain.right) << simdPathName(path) << " seed " << seed;
        }
    }
}

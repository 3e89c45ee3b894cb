#include "SynthEngine.h"

#include "CpuFeatures.h"
#include "GainLanes.h"
#include "OperatorLanes.h"
#include "StateBytes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(QUILLO_X86)
#include <immintrin.h>
#endif

namespace {

inline float lerp(float a, float b, float t) {
    return a + t * (b - a);
}

using namespace ParamIndex;

// Beyond this the reverb's delay lines would not fit in memory.
constexpr float kMaxSampleRate = 1.0e7f;
// A reverb output below this is treated as silence when deciding to idle it.
constexpr float kReverbSilence = 1.0e-7f;
constexpr float kFluxDamping = 0.333f;
// A voice's flux draws per step: two passes over its modulation slots.
constexpr int kFluxDraws = 2 * kModSlotCount;

#if defined(QUILLO_X86)
// Every slot's value clamped as clampf(x, -2, 4) clamps it (NaN passes), into clamped; returns the
// slots whose clamped value differs from last (NaN differs), one bit each.
__attribute__((target("sse4.1"))) std::uint32_t clampAndCompare(const float* values, const float* last,
                                                                float* clamped) {
    static_assert(kModSlotCount <= 32 && kModSlotCount % 4 == 0);
    std::uint32_t moved = 0;
    const __m128 lo = _mm_set1_ps(-2.0f), hi = _mm_set1_ps(4.0f);
    for (int k = 0; k < kModSlotCount; k += 4) {
        // min(hi, x) keeps x unless hi < x; max(lo, .) keeps it unless lo > it: NaN survives both.
        const __m128 x = _mm_max_ps(lo, _mm_min_ps(hi, _mm_loadu_ps(values + k)));
        _mm_storeu_ps(clamped + k, x);
        moved |= std::uint32_t(_mm_movemask_ps(_mm_cmpneq_ps(x, _mm_loadu_ps(last + k)))) << k;
    }
    return moved;
}

// A voice's dry output and reverb sends added four frames at a time, the plain loop's operations per
// frame; returns the frames done (whole groups of four).
__attribute__((target("sse4.1"))) int addVoiceFrames(const float* left, const float* right, const float* vca,
                                                     const float* mix, float* outL, float* outR,
                                                     float* const* sends, int n) {
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m128 m = _mm_loadu_ps(mix + j), g = _mm_loadu_ps(vca + j);
        const __m128 dry = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(m, m));
        const __m128 yl = _mm_mul_ps(_mm_loadu_ps(left + j), g), yr = _mm_mul_ps(_mm_loadu_ps(right + j), g);
        _mm_storeu_ps(outL + j, _mm_add_ps(_mm_loadu_ps(outL + j), _mm_mul_ps(yl, dry)));
        _mm_storeu_ps(outR + j, _mm_add_ps(_mm_loadu_ps(outR + j), _mm_mul_ps(yr, dry)));
        _mm_storeu_ps(sends[0] + j, _mm_add_ps(_mm_loadu_ps(sends[0] + j), _mm_mul_ps(yl, m)));
        _mm_storeu_ps(sends[1] + j, _mm_add_ps(_mm_loadu_ps(sends[1] + j), _mm_mul_ps(yr, m)));
    }
    return j;
}
#endif

} // namespace

struct SynthEngine::ChunkValues {
    float bendRange = 0.0f;
    float glideMs = 0.0f;
    float cell[4][4] = {};
    float vibratoDepth = 0.0f;
};

struct SynthEngine::StepValues {
    int n = 0;
    float dt = 0.0f;
    float wetWeighted = 0.0f;
    float loudSum = 0.0f;
};

SynthEngine::SynthEngine() {
    multipleOneNormalized = param(0)->toNormalized(1.0f);
    for (const int i : {Op1Volume + 0, Op1Volume + 1, Op1Volume + 2, int(Stereo), int(Emphasis)})
        mixInputSlots |= 1u << schema.modSlotOf[i];
    for (int k = 0; k < kModSlotCount; ++k) {
        const Param& p = *param(schema.modulatable[k]);
        SlotShapes& s = slotShapes;
        s.a[k] = p.min, s.b[k] = p.max, s.c[k] = p.curve, s.logRange[k] = p.logRange;
        const std::uint32_t bit = 1u << k;
        if (p.shapeType == Param::Linear)
            s.linear |= bit;
        else if (p.shapeType == Param::PowCurve)
            s.powCurve |= bit;
        else if (p.shapeType == Param::SignedPowCurve)
            s.signedPowCurve |= bit;
        else if (p.shapeType == Param::Exponential)
            s.exponential |= bit;
        else
            s.other |= bit;
    }
}

void SynthEngine::setSampleRate(float rate) {
    // A rate that is not a positive finite number (or absurdly high) is ignored: the reverb's
    // delay lines are sized from it and would hang or overflow.
    if (!(rate > 0.0f) || !(rate <= kMaxSampleRate)) return;
    sampleRate_ = rate;
    reverb.setSampleRate(rate, 200.0f);
    jumpSmoothing = true;
    reverbQuietFrames = 0;
}

void SynthEngine::reset() {
    reverb.reset();
    releaseAll(true);
    jumpSmoothing = true;
    reverbQuietFrames = 0;
}

void SynthEngine::resetParamsToDefault() {
    for (Param& p : schema.params) p.resetToDefault();
}

// ---------------------------------------------------------------------------------------------
// Notes and controllers

void SynthEngine::noteOnOff(int key, float velocity, int channel) {
    if (channel < 0 || channel >= kNumChannels || key < 0 || key > 127) return;
    if (velocity > 0.0f) {
        startNote(key, std::min(velocity, 1.0f), channel);
        return;
    }
    const int high = voiceHighWater.load(std::memory_order_relaxed);
    for (int s = 0; s < high; ++s) {
        Voice& v = voices[s];
        if (!v.isActive() || v.key.load(std::memory_order_relaxed) != key || v.channel != channel) continue;
        if (v.age.load() == 0.0f)
            v.age.store(-1.0f);
        else
            v.gate = ReleaseRequested;
    }
}

void SynthEngine::startNote(int key, float velocity, int channel) {
    const int count = param(PolyphonicMode)->getValue() > 0.5f ? kNumVoices : 1;
    int chosen = 0;
    float best = 0.0f;
    for (int s = 0; s < count; ++s) {
        if (!voices[s].isActive()) {
            chosen = s;
            break;
        }
        if (voices[s].envelopes[1].position > best) {
            best = voices[s].envelopes[1].position;
            chosen = s;
        }
    }
    if (voiceHighWater.load(std::memory_order_relaxed) < chosen + 1)
        voiceHighWater.store(chosen + 1, std::memory_order_relaxed);

    Voice& v = voices[chosen];
    if (!v.isActive()) {
        v.envelopes[0].restart(0.0f, 1.0f);
        v.envelopes[1].restart(0.0f, 1.0f);
        v.bank.reset();
        for (auto& gains : v.panGains) gains[0] = gains[1] = 0.0f;
        v.filter.reset();
        v.resampler.reset();
        v.loudness.store(0.0f);
        v.modSignal = 0.0f;
        v.age.store(0.0f);
        v.peak.store(0.0f);
    } else if (v.envelopes[1].position >= 3.0f) {
        // A nearly silent voice with a very short attack restarts cleanly; otherwise the new note
        // continues the sound from the level the voice has now.
        const float attackMs = param(LoudEnvAttack)->getValue();
        const float quiet = clampf(2.0f - 30.0f * v.envelopes[1].blockAverage, 0.0f, 1.0f);
        const float damp = quiet * quiet * clampf(1.5f - 0.5f * attackMs, 0.0f, 1.0f);
        v.retriggerDamp = damp;
        for (Envelope& e : v.envelopes) e.position = e.level;
        v.bank.damp(damp);
        v.resampler.damp(damp);
        v.filter.damp(damp);
    }
    v.gate = Held;
    v.key.store(key, std::memory_order_relaxed);
    v.pitch = lastPitch >= 0.0f ? lastPitch : static_cast<float>(key);
    v.channel = channel;
    v.velocity = velocity;
    v.publishEnvelopePositions();
    lastVoice.store(chosen, std::memory_order_relaxed);
}

void SynthEngine::setController(int id, float value, int channel) {
    if (channel < 0 || channel >= kNumChannels || !std::isfinite(value)) return;
    ChannelState& state = channelStates[channel];
    switch (id) {
    case ControllerId::PitchBend:
        state.bend = value;
        bend.store(value);
        break;
    case ControllerId::ChannelPressure:
        state.pressure = value;
        break;
    case ControllerId::ControlChange + 1:
        state.wheel = value;
        wheel.store(value);
        break;
    case ControllerId::ControlChange + 64:
        state.sustain = value > 0.5f;
        break;
    case ControllerId::ControlChange + 123:
        releaseAll(false);
        break;
    default:
        break;
    }
}

void SynthEngine::setPolyAftertouch(float value, int key, int channel) {
    if (!std::isfinite(value)) return;
    const int high = voiceHighWater.load(std::memory_order_relaxed);
    for (int s = 0; s < high; ++s) {
        Voice& v = voices[s];
        if (!v.isActive() || v.key.load(std::memory_order_relaxed) != key) continue;
        if (channel >= 0 && v.channel != channel) continue;
        v.polyPressure = value;
    }
}

void SynthEngine::releaseAll(bool kill) {
    const int high = voiceHighWater.load(std::memory_order_relaxed);
    for (int s = 0; s < high; ++s) {
        Voice& v = voices[s];
        if (kill) {
            v.age.store(-1.0f);
        } else {
            v.envelopes[0].release(false);
            v.envelopes[1].release(false);
            v.publishEnvelopePositions();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Rendering

void SynthEngine::process(const float* const* /*inputs*/, float* const* outputs, int numChannels,
                          int numFrames) {
    if (numFrames <= 0 || outputs == nullptr) return;
    for (int c = 0; c < numChannels; ++c) std::fill(outputs[c], outputs[c] + numFrames, 0.0f);
    // The voices, sends and reverb are stereo; without a rate nothing can be rendered.
    if (numChannels < 2 || !(sampleRate_ > 0.0f)) return;

    ChunkValues chunk;
    chunk.bendRange = param(BendRange)->getValue();
    chunk.glideMs = param(Glide)->getValue();
    float targets[kNumParams];
    for (int i = 0; i < kNumParams; ++i) targets[i] = param(i)->getNormalized();
    if (std::memcmp(targets, targetValues, sizeof targets) != 0) {
        std::memcpy(targetValues, targets, sizeof targets);
        smoothingSettled = false;
    }
    for (int s = 0; s < 4; ++s)
        for (int d = 0; d < 4; ++d) chunk.cell[s][d] = param(MatrixFirst + 4 * s + d)->getValue() / 100.0f;
    const float vibratoCell = chunk.cell[ModSource::Lfo][ModDestination::Detune];
    chunk.cell[ModSource::Lfo][ModDestination::Detune] = 0.0f;
    chunk.vibratoDepth = 1200.0f * std::fabs(vibratoCell) * vibratoCell;

    float sendL[kStepFrames], sendR[kStepFrames];
    float* sends[2] = {sendL, sendR};
    int pos = 0;
    while (pos < numFrames) {
        StepValues step;
        step.n = std::min(kStepFrames, numFrames - pos);
        step.dt = static_cast<float>(step.n) / sampleRate_;
        time += step.dt;
        std::fill(sendL, sendL + step.n, 0.0f);
        std::fill(sendR, sendR + step.n, 0.0f);

        // Smoothed values that have reached their targets stay there until a target moves.
        if (jumpSmoothing || !smoothingSettled) {
            const float maxStep = jumpSmoothing ? 10.0f : 5.0f * step.dt;
            for (int i = 0; i < kNumParams; ++i) slewToward(smoothedValues[i], targetValues[i], maxStep);
            jumpSmoothing = false;
            smoothingSettled = std::memcmp(smoothedValues, targetValues, sizeof targetValues) == 0;
            // A step toward an equal target still turns -0 into +0.
            for (int i = 0; i < kNumParams && smoothingSettled; ++i)
                smoothingSettled = !(smoothedValues[i] == 0.0f && std::signbit(smoothedValues[i]));
            sharedStale = true;
        }

        const bool lastStep = pos + step.n == numFrames;
        const int high = voiceHighWater.load(std::memory_order_relaxed);
        int slots[kNumVoices];
        int sounding = 0;
        for (int s = 0; s < high; ++s)
            if (voices[s].isActive()) slots[sounding++] = s;
        if (sounding > 0) {
            if (sharedStale) shareStepValues();
            // Every voice's flux draws at once, in slot order: what each would draw in turn.
            float draws[kNumVoices][kFluxDraws];
            fluxRandomBlock(draws[0], sounding * kFluxDraws);
            VoiceStep voiceSteps[kNumVoices];
            for (int k = 0; k < sounding; ++k)
                modulateVoice(slots[k], k, chunk, step, draws[k], voiceSteps[k]);
            for (int k = 0; k < sounding; ++k) mixVoice(voiceSteps[k]);
            renderVoiceOperators(voiceSteps, sounding);
            resampleVoices(voiceSteps, sounding, step.n);
            filterVoices(voiceSteps, sounding, step);
            outputVoices(voiceSteps, sounding, step, outputs, pos, sends, lastStep);
        }

        float* stepOutputs[2] = {outputs[0] + pos, outputs[1] + pos};
        renderReverb(step, sends, stepOutputs, step.n);
        pos += step.n;
    }

    const int last = lastVoice.load(std::memory_order_relaxed);
    if (last >= 0) {
        if (voices[last].isActive())
            lastPitch = voices[last].pitch;
        else
            lastVoice.store(-1, std::memory_order_relaxed);
    }
}

void SynthEngine::shareStepValues() {
    SharedModulation& out = shared;
    sharedStale = false;
    out.fluxScale = fluxScale(smoothedValues[FluxAmount]);
    for (int d = 0; d < 4; ++d) {
        const int cell = MatrixFirst + 4 * ModSource::Flux + d;
        out.fluxCell[d] = param(cell)->fromNormalized(smoothedValues[cell]);
    }
    // What every voice's modulation starts from, in slot order: the smoothed value, its flux depth
    // (the Detune column drifts the plain detune instead) and its companion's weight.
    float depth[5];
    for (int d = 0; d < 4; ++d) depth[d] = fluxDepth(out.fluxScale, out.fluxCell[d]);
    depth[ModDestination::None] = out.fluxScale;
    depth[ModDestination::Detune] = 0.0f;
    for (int k = 0; k < kModSlotCount; ++k) {
        const int i = schema.modulatable[k];
        out.slotBase[k] = smoothedValues[i];
        out.slotFluxDepth[k] = depth[schema.modDestinationOf[i]];
        out.slotCompanion[k] = 2.0f * smoothedValues[schema.modParamOf[i]] - 1.0f;
    }
}

void SynthEngine::modulateVoice(int slot, int lane, const ChunkValues& chunk, const StepValues& step,
                                const float* draws, VoiceStep& out) {
    Voice& v = voices[slot];
    float* plainValues = this->plainValues[slot];
    const int n = step.n;
    const float dt = step.dt;
    const float age = v.age.load();

    // 1-2: fade toward a fresh start, pending releases.
    const float fade = age == 0.0f ? 1.0f : v.retriggerDamp;
    v.retriggerDamp = 0.0f;
    const ChannelState& ch = channelStates[v.channel];
    if (v.gate == ReleaseRequested && !ch.sustain) {
        v.envelopes[0].release(false);
        v.envelopes[1].release(false);
        v.gate = Released;
    }

    // 3-5: bend and wheel slew, LFO, sources, flux time.
    smoothBendAndWheel(v.smoothedBend, v.smoothedWheel, ch.bend, ch.wheel, dt, fade);
    const float lfo = lfoSine(v.lfoPhase);
    float source[4];
    source[ModSource::Key] = (v.pitch - 57.0f) / 60.0f;
    source[ModSource::Velo] = v.velocity - 80.0f / 127.0f;
    source[ModSource::Wheel] = v.smoothedWheel;
    source[ModSource::Lfo] = 0.5f * lfo;
    const float fluxDt = fluxTime(dt, fade, static_cast<float>(time - v.lastRenderTime));

    // 6: matrix sums and flux depths.
    float sum[4];
    for (int d = 0; d < 4; ++d) {
        sum[d] = 0.0f;
        for (int s = 0; s < 4; ++s) sum[d] += source[s] * chunk.cell[s][d];
    }
    const float detuneFluxDepth = fluxDepth(shared.fluxScale, shared.fluxCell[ModDestination::Detune]);
    const float vibrato = chunk.vibratoDepth * lfo;

    // 7, 11: both flux passes, the first's values to flux (the second moves the oscillators on).
    constexpr int numSlots = kModSlotCount;
    float flux[numSlots];
    advanceFluxArraysTwice(v.fluxX, v.fluxV, numSlots, fluxDt, kFluxDamping, draws, flux);
    // The modulated values in slot order (normalised, may leave 0..1).
    float modulated[numSlots];
    for (int k = 0; k < numSlots; ++k) modulated[k] = shared.slotBase[k] + flux[k] * shared.slotFluxDepth[k];

    // 8: a starting voice begins a quarter step into its attack.
    if (fade > 0.0f) {
        for (int e = 0; e < 2; ++e) {
            const int attack = e == 0 ? ModEnvAttack : LoudEnvAttack;
            const float a = clampf(modulated[schema.modSlotOf[attack]], 0.0f, 1.0f);
            const float attackSeconds = std::max(1e-29f, 0.001f * param(attack)->fromNormalized(a));
            Envelope& env = v.envelopes[e];
            env.position = std::min(1.0f, env.position + 0.25f * dt / attackSeconds);
            env.blockAverage = env.position;
            env.level = env.position;
        }
    }

    // 9-10: modulation signal, glide and pitch.
    const float modSignal = std::max(0.0f, v.envelopes[0].blockAverage) + v.lfoModulation;
    glideToward(v.pitch, static_cast<float>(v.key.load(std::memory_order_relaxed)), dt, chunk.glideMs);
    const float hz = v.hz(v.pitch + chunk.bendRange * v.smoothedBend, midiToHz);

    // 11: the " Mod" companions.
    for (int k = 0; k < numSlots; ++k) modulated[k] += shared.slotCompanion[k] * modSignal;

    // 12: matrix destinations. Key tracking may raise a multiple freely but not pull it below 1.
    const float keyPart = source[ModSource::Key] * chunk.cell[ModSource::Key][ModDestination::Multiple];
    const float p1 = multipleOneNormalized;
    for (int op = 0; op < 3; ++op) {
        modulated[schema.modSlotOf[Op1Fm + 3 * op]] += sum[ModDestination::Fm];
        float& multiple = modulated[schema.modSlotOf[Op1Multiple + 3 * op]];
        const float m = multiple + sum[ModDestination::Multiple] - keyPart;
        multiple = std::max(std::max(0.0f, p1 + 2.0f * std::min(0.0f, m - p1)), m + keyPart);
    }
    modulated[schema.modSlotOf[Cutoff]] += sum[ModDestination::Filter];

    // 13-14: plain values (extrapolated beyond the range), detune scaling, flux drift, vibrato.
    // The shapes cost a logarithm, exponential or power each; a value that did not move since the
    // voice's last step keeps its plain value, and so does the voice's row (only this pass writes
    // it, and the detunes below are written again from the kept values every step).
    float clamped[numSlots];
    std::uint32_t moved = 0;
#if defined(QUILLO_X86)
    if (simdPath() >= SimdPath::Sse41)
        moved = clampAndCompare(modulated, v.lastModulated, clamped);
    else
#endif
        for (int k = 0; k < numSlots; ++k) {
            clamped[k] = clampf(modulated[k], -2.0f, 4.0f);
            if (clamped[k] != v.lastModulated[k]) moved |= 1u << k;
        }
    if (moved != 0) mapMovedSlots(v, plainValues, clamped, moved);
    const float detuneScale =
        v.detuneScale(4.0f * sum[ModDestination::Detune], [](float x) { return std::exp(x); });
    for (int op = 0; op < 3; ++op) {
        const int detune = 3 * op + 1;
        const int k = schema.modSlotOf[detune];
        plainValues[detune] =
            (v.lastPlain[k] + detuneFluxDepth * v.fluxX[k] * 100.0f) * detuneScale + vibrato;
    }

    // 15-16: envelopes and LFO.
    v.envelopes[0].process(dt, &plainValues[ModEnvAttack]);
    v.envelopes[1].process(dt, &plainValues[LoudEnvAttack]);
    advanceLfo(v.lfoPhase, v.lfoModulation, lfo, dt, plainValues[LfoRate], plainValues[LfoModAmount]);

    // 17-18: rates, smoothing, operators.
    const float stereo = plainValues[Stereo] / 100.0f;
    const float internalRate =
        std::min(7.6f * sampleRate_, 1000.0f * std::min(99.9f, plainValues[Samplerate]));
    const float opSmoothing = lerp(std::min(1.0f, 500.0f / internalRate), 1.0f, fade);
    const float hostSmoothing = lerp(std::min(1.0f, 500.0f / sampleRate_), 1.0f, fade);
    const float antiAlias = 0.01f * plainValues[AntiAlias];
    out.slot = slot;
    out.lane = lane;
    out.fade = fade;
    out.age = age;
    out.modSignal = modSignal;
    out.phaseIncrement = hz / internalRate;
    out.opSmoothing = opSmoothing;
    out.hostSmoothing = hostSmoothing;
    out.antiAlias = antiAlias;
    out.stereo = stereo;
    out.moved = moved;
    out.count = std::clamp(v.resampler.setRatio(internalRate / sampleRate_, antiAlias, n, false), 0,
                           kMaxInternalSamples);
}

// The slots of each common shape are mapped in a loop of their own, the shape's arguments taken from
// slotShapes: the same mapping as fromNormalized without asking each slot's shape type.
void SynthEngine::mapMovedSlots(Voice& v, float* plainValues, const float* clamped, std::uint32_t moved) {
    const SlotShapes& s = slotShapes;
    const auto keep = [&](int k, float plain) {
        v.lastModulated[k] = clamped[k];
        v.lastPlain[k] = plain;
        plainValues[schema.modulatable[k]] = plain;
    };
    const auto mapShape = [&](auto shape, std::uint32_t slots) {
        for (; slots != 0; slots &= slots - 1) {
            const int k = std::countr_zero(slots);
            keep(k,
                 Param::mapShape<decltype(shape)::value>(s.a[k], s.b[k], s.c[k], s.logRange[k], clamped[k]));
        }
    };
    mapShape(std::integral_constant<int, Param::Linear>{}, moved & s.linear);
    mapShape(std::integral_constant<int, Param::PowCurve>{}, moved & s.powCurve);
    mapShape(std::integral_constant<int, Param::SignedPowCurve>{}, moved & s.signedPowCurve);
    mapShape(std::integral_constant<int, Param::Exponential>{}, moved & s.exponential);
    for (std::uint32_t left = moved & s.other; left != 0; left &= left - 1) {
        const int k = std::countr_zero(left);
        keep(k, param(schema.modulatable[k])->fromNormalized(clamped[k]));
    }
}

void SynthEngine::renderVoiceOperators(const VoiceStep* steps, int count) {
    OperatorJob jobs[kNumVoices];
    OperatorMix mixes[kNumVoices];
    for (int k = 0; k < count; ++k) {
        const VoiceStep& vs = steps[k];
        Voice& v = voices[vs.slot];
        OperatorJob& job = jobs[k];
        job.bank = &v.bank;
        for (int op = 0; op < 3; ++op) job.out[op] = operatorScratch[vs.lane][op];
        job.count = vs.count;
        job.phaseIncrement = vs.phaseIncrement;
        job.values = plainValues[vs.slot];
        job.smoothing = vs.opSmoothing;
        job.antiAlias = vs.antiAlias;
        job.mix = &mixes[k];
        mixes[k].gains = v.panGains;
        mixes[k].targets = v.mix.targets;
        mixes[k].out[0] = voiceScratch[vs.lane][0];
        mixes[k].out[1] = voiceScratch[vs.lane][1];
    }
    renderOperatorJobs(jobs, count);
}

void SynthEngine::mixVoice(VoiceStep& vs) {
    const float* plainValues = this->plainValues[vs.slot];
    Voice::MixSettings& mix = voices[vs.slot].mix;
    // The volumes, stereo and emphasis keep their plain values while their slots do not move.
    if (!mix.kept || (vs.moved & mixInputSlots) != 0) {
        mix.kept = true;
        // 19: mixer targets; the operators' renderer mixes. Operator 1 loses `stereo` of its gain on the
        // left, operator 3 on the right.
        float sumSq = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float g = operatorVolumeToGain(plainValues[Op1Volume + i]);
            sumSq += g * g;
            for (int c = 0; c < 2; ++c)
                mix.targets[i][c] = g * std::min(1.0f, 1.0f + static_cast<float>(i - 1) *
                                                                  static_cast<float>(1 - 2 * c) * vs.stereo);
        }

        // 20: loudness compensation for the operators' level and the filter's emphasis.
        const float over = std::max(0.0f, plainValues[Emphasis] / 100.0f - 1.0f);
        sumSq += over / (0.2f + over);
        mix.norm = 0.04f + 0.4f / std::sqrt(std::sqrt(0.01f + sumSq));
    }
    vs.norm = mix.norm;

    // 21: resampling to the host rate follows for all voices together.
    voices[vs.slot].resampler.setSmoothing(vs.opSmoothing, vs.hostSmoothing);
}

void SynthEngine::resampleVoices(const VoiceStep* steps, int count, int frames) {
    ShapedSvf* filters[kNumVoices] = {};
    float* buffers[kNumVoices][2];
    float* const* io[kNumVoices] = {};
    int counts[kNumVoices] = {};
    for (int k = 0; k < count; ++k) {
        buffers[k][0] = voiceScratch[steps[k].lane][0];
        buffers[k][1] = voiceScratch[steps[k].lane][1];
        io[k] = buffers[k];
    }
    VoiceResampler* resamplers[kNumVoices] = {};
    float antiAlias[kNumVoices] = {};
    for (int k = 0; k < count; ++k) {
        filters[k] = &voices[steps[k].slot].resampler.antiAlias;
        counts[k] = steps[k].count;
        resamplers[k] = &voices[steps[k].slot].resampler;
        antiAlias[k] = steps[k].antiAlias;
    }
    // The filters' designs setRatio left to be worked out for all voices at once.
    VoiceResampler::designGroup(resamplers, antiAlias, static_cast<size_t>(count));
    ShapedSvf::processStereoGroup(filters, io, counts, static_cast<size_t>(count), 8, kMaxInternalSamples);
    for (int k = 0; k < count; ++k) {
        VoiceResampler& r = voices[steps[k].slot].resampler;
        r.writeFiltered(buffers[k], static_cast<size_t>(steps[k].count), 2);
        r.readUnfiltered(buffers[k], static_cast<size_t>(frames), 2);
        filters[k] = &r.reconstruction;
        counts[k] = frames;
    }
    ShapedSvf::processStereoGroup(filters, io, counts, static_cast<size_t>(count), 8, kMaxInternalSamples);
}

void SynthEngine::filterVoices(const VoiceStep* steps, int count, const StepValues& step) {
    const int n = step.n;
    const bool showing = editorOpen.load(std::memory_order_relaxed);
    LowpassFilter* filters[kNumVoices];
    float* buffers[kNumVoices][2];
    float* const* io[kNumVoices];
    for (int k = 0; k < count; ++k) {
        Voice& v = voices[steps[k].slot];
        const float* left = voiceScratch[steps[k].lane][0];
        const float* right = voiceScratch[steps[k].lane][1];
        // 22: peak meter, kept only while an editor shows it.
        if (showing) {
            float m = 0.0f;
            for (int j = 0; j < n; ++j) m = std::max(m, std::max(std::fabs(left[j]), std::fabs(right[j])));
            float peak = v.peak.load();
            const float d = m - peak;
            peak += std::min(1.0f, step.dt * (d > 0.0f ? 110.0f : 10.0f)) * d;
            v.peak.store(peak);
        }
        // 23: the filter's settings.
        const float* plain = plainValues[steps[k].slot];
        v.filter.set(sampleRate_, plain[Cutoff], plain[Emphasis]);
        v.filter.smoothing = steps[k].hostSmoothing;

        filters[k] = &v.filter;
        buffers[k][0] = voiceScratch[steps[k].lane][0];
        buffers[k][1] = voiceScratch[steps[k].lane][1];
        io[k] = buffers[k];
    }
    LowpassFilter::processStereoGroup(filters, io, static_cast<size_t>(count), static_cast<size_t>(n));
}

void SynthEngine::outputVoices(const VoiceStep* steps, int count, StepValues& step, float* const* outputs,
                               int pos, float* const* sends, bool lastStep) {
    const int n = step.n;
    // 24: loudness follower, dry output and reverb sends; the followers of all voices run together.
    GainFollower followers[kNumVoices];
    float gainTargets[kNumVoices];
    for (int k = 0; k < count; ++k) {
        const VoiceStep& vs = steps[k];
        const Voice& v = voices[vs.slot];
        const float fade = vs.fade;
        const float gainTarget = vs.norm * v.envelopes[1].blockAverage;
        GainFollower& f = followers[k];
        f.loud = lerp(v.loudness.load(), gainTarget, fade);
        f.vca = lerp(v.vcaGain, gainTarget, fade);
        f.ramp = (gainTarget - f.loud) / static_cast<float>(n);
        f.a = lerp(std::min(1.0f, 1000.0f / sampleRate_), 1.0f, fade);
        f.b = (1.0f - f.a) * std::min(1.0f, 10000.0f / sampleRate_);
        f.mix = v.reverbMix;
        f.mixTarget = clampf(plainValues[vs.slot][ReverbMix] / 100.0f, 0.0f, 1.0f);
        f.smoothing = vs.hostSmoothing;
        gainTargets[k] = gainTarget;
    }
    float vcaGains[kNumVoices][kGainFrames], mixes[kNumVoices][kGainFrames];
    advanceGainGroup(followers, count, n, vcaGains, mixes);
    for (int k = 0; k < count; ++k) {
        const float* left = voiceScratch[steps[k].lane][0];
        const float* right = voiceScratch[steps[k].lane][1];
        const float* vca = vcaGains[k];
        const float* mix = mixes[k];
        float* outL = outputs[0] + pos;
        float* outR = outputs[1] + pos;
        int j = 0;
#if defined(QUILLO_X86)
        if (simdPath() >= SimdPath::Sse41) j = addVoiceFrames(left, right, vca, mix, outL, outR, sends, n);
#endif
        for (; j < n; ++j) {
            const float dry = 1.0f - mix[j] * mix[j];
            const float yl = left[j] * vca[j], yr = right[j] * vca[j];
            outL[j] += yl * dry;
            outR[j] += yr * dry;
            sends[0][j] += yl * mix[j];
            sends[1][j] += yr * mix[j];
        }
        finishVoice(steps[k], followers[k], gainTargets[k], step, lastStep);
    }
}

void SynthEngine::finishVoice(const VoiceStep& vs, const GainFollower& follower, float gainTarget,
                              StepValues& step, bool lastStep) {
    Voice& v = voices[vs.slot];
    const float* plainValues = this->plainValues[vs.slot];
    const int slot = vs.slot;
    const float dt = step.dt, modSignal = vs.modSignal, age = vs.age;
    const float vca = follower.vca, mix = follower.mix;
    const bool showing = editorOpen.load(std::memory_order_relaxed);

    // 25: the snapshot the editor shows.
    if (showing && lastStep)
        for (int i = 0; i < kNumParams; ++i) v.paramSnapshot[i].store(plainValues[i]);

    // 26: store and account.
    v.loudness.store(gainTarget);
    v.vcaGain = vca;
    v.modSignal = modSignal;
    v.reverbMix = mix;
    step.wetWeighted += modSignal * gainTarget;
    step.loudSum += gainTarget;
    v.age.store(age + dt);
    v.lastRenderTime = time;
    v.publishEnvelopePositions();

    // 27: a finished voice frees its slot.
    if (v.envelopes[1].position >= 4.0f && vca < 1e-5f) {
        v.age.store(-1.0f);
        if (slot + 1 == voiceHighWater.load(std::memory_order_relaxed))
            voiceHighWater.store(slot, std::memory_order_relaxed);
    }
}

void SynthEngine::renderReverb(const StepValues& step, float* const* sends, float* const* outputs, int n) {
    // A send is any sample other than +-0 (NaN too): the bits of all of them ORed, with no early exit,
    // so the scan runs as a few vector ORs.
    std::uint32_t sendBits = 0;
    for (int j = 0; j < n; ++j) {
        std::uint32_t l, r;
        std::memcpy(&l, sends[0] + j, sizeof l);
        std::memcpy(&r, sends[1] + j, sizeof r);
        sendBits |= l | r;
    }
    const bool sending = (sendBits & 0x7FFFFFFFu) != 0;
    // Once nothing has been sent and nothing audible has come out for longer than the longest
    // delay, the reverb holds only inaudible residue: idle it until a voice sends again.
    const int quietLimit = static_cast<int>(sampleRate_);
    if (!sending && reverbQuietFrames >= quietLimit) return;

    // The voices' loudness-weighted modulation drives the reverb's " Mod" companions.
    const float rmod = step.wetWeighted / std::sqrt(step.loudSum * step.loudSum + 0.01f);
    float values[3];
    for (int i = 0; i < 3; ++i) {
        const int p = ReverbDecay + i;
        const float companion = smoothedValues[schema.modParamOf[p]];
        values[i] = param(p)->fromNormalized(
            clampf(smoothedValues[p] + (2.0f * companion - 1.0f) * rmod, 0.0f, 1.0f));
    }
    reverb.decaySeconds = values[0];
    reverb.sizeMetres = values[1];
    reverb.density = values[2];

    float wetL[kStepFrames] = {}, wetR[kStepFrames] = {};
    float* wet[2] = {wetL, wetR};
    reverb.process(sends, wet, n);
    float peak = 0.0f;
    for (int j = 0; j < n; ++j) {
        outputs[0][j] += wetL[j];
        outputs[1][j] += wetR[j];
        peak = std::max(peak, std::max(std::fabs(wetL[j]), std::fabs(wetR[j])));
    }
    if (sending || !(peak < kReverbSilence))
        reverbQuietFrames = 0;
    else
        reverbQuietFrames = std::min(reverbQuietFrames + n, quietLimit);
}

// ---------------------------------------------------------------------------------------------
// Filter plot

void SynthEngine::filterResponse(std::vector<float>& normalisedFrequencies,
                                 std::vector<float>& powers) const {
    if (normalisedFrequencies.empty()) normalisedFrequencies.resize(powers.size(), 0.0f);
    powers.resize(normalisedFrequencies.size());
    filterResponseAt(normalisedFrequencies.data(), powers.data(), powers.size());
}

void SynthEngine::filterResponseAt(const float* normalisedFrequencies, float* powers, size_t count) const {
    LowpassFilter scratch;
    float cutoff = param(Cutoff)->getValue();
    float emphasis = param(Emphasis)->getValue();
    const int last = lastVoice.load(std::memory_order_relaxed);
    if (last >= 0 && last < kNumVoices) {
        // A voice that has not rendered with the editor open has no snapshot yet (cutoff 0).
        const float snapCutoff = voices[last].paramSnapshot[Cutoff].load();
        if (snapCutoff > 0.0f) {
            cutoff = snapCutoff;
            emphasis = voices[last].paramSnapshot[Emphasis].load();
        }
    }
    if (sampleRate_ > 0.0f) {
        scratch.set(sampleRate_, cutoff, emphasis);
    } else {
        // No host rate yet (an editor opened before processing was set up): any cutoff over a
        // rate of 0 is as far up as the filter's range goes.
        scratch.lastCutoff = 10.0f;
        scratch.lastEmphasis = std::max(0.0f, emphasis / 100.0f);
    }
    scratch.response(normalisedFrequencies, powers, count);
}

// Cost of rendering: 16 and 1 held voices at 48 kHz in 512-frame blocks, and an idle engine.
// Reports the real-time factor (audio seconds per CPU second) and ns per voice per output sample.
#include "RenderHarness.h"
#include "SynthEngine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr int kBlock = 512;

enum Patch { DefaultPatch, HeavyPatch };

std::unique_ptr<SynthEngine> makeEngine(Patch patch, int voices) {
    auto e = std::make_unique<SynthEngine>();
    e->setSampleRate(kRate);
    if (patch == HeavyPatch) {
        e->param(ParamIndex::FluxAmount)->setValue(99.0f);
        e->param(ParamIndex::ReverbMix)->setValue(50.0f);
        e->param(ParamIndex::Samplerate)->setValue(99.9f);
    }
    for (int k = 0; k < voices; ++k) e->noteOnOff(36 + 3 * k, 0.8f, 0);
    return e;
}

void renderLoop(benchmark::State& state, SynthEngine& e, int voices) {
    std::vector<float> left(kBlock), right(kBlock);
    // Settle past the attack and decay so the measured blocks are steady state.
    for (int i = 0; i < static_cast<int>(kRate) / kBlock; ++i)
        renderBlock(e, left.data(), right.data(), kBlock);
    for (auto _ : state) {
        renderBlock(e, left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    state.counters["RTF"] =
        benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate); // audio seconds per CPU second
    if (voices > 0)
        state.counters["ns_per_voice_sample"] = benchmark::Counter(
            frames * voices * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_percent"] =
        benchmark::Counter(frames / kRate * 0.01, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DefaultPatch16Voices(benchmark::State& state) {
    auto e = makeEngine(DefaultPatch, 16);
    renderLoop(state, *e, 16);
}

void BM_DefaultPatch1Voice(benchmark::State& state) {
    auto e = makeEngine(DefaultPatch, 1);
    renderLoop(state, *e, 1);
}

void BM_FluxReverbFastRate16Voices(benchmark::State& state) {
    auto e = makeEngine(HeavyPatch, 16);
    renderLoop(state, *e, 16);
}

void BM_IdleEngine(benchmark::State& state) {
    auto e = makeEngine(DefaultPatch, 0);
    renderLoop(state, *e, 0);
}

} // namespace

BENCHMARK(BM_DefaultPatch16Voices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DefaultPatch1Voice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FluxReverbFastRate16Voices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleEngine)->Unit(benchmark::kMicrosecond);

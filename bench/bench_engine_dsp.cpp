// Cost per host-rate stereo sample of the voice resampler, the voice filter and the shared reverb,
// each driven in the render loop's 16-frame steps.
#include "LowpassFilter.h"
#include "Reverb.h"
#include "VoiceResampler.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kStep = 16; // host frames per render step
constexpr float kHostRate = 48000.0f;

std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

// frames samples of source from pos on, the right channel offset samples further along.
void fillStereo(const std::vector<float>& source, size_t pos, size_t offset, float* left, float* right,
                int frames) {
    for (int i = 0; i < frames; ++i) {
        left[i] = source[(pos + size_t(i)) & 4095];
        right[i] = source[(pos + offset + size_t(i)) & 4095];
    }
}

// Shown in seconds with an SI prefix: "10n" is 10 ns per host-rate stereo sample.
void countSamples(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kStep);
    state.counters["per_sample"] = benchmark::Counter(kStep, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}

void BM_ResamplerRatio4to3(benchmark::State& state) {
    const float ratio = 4.0f / 3.0f;
    VoiceResampler resampler;
    const std::vector<float> source = noise(4096, 1);
    float left[128], right[128];
    float* io[2] = {left, right};
    size_t pos = 0;
    for (auto _ : state) {
        const int count = resampler.setRatio(ratio, 0.5f, kStep);
        fillStereo(source, pos, 7, left, right, count);
        pos += size_t(count);
        resampler.setSmoothing(500.0f / (ratio * kHostRate), 500.0f / kHostRate);
        resampler.write(io, size_t(count), 2);
        resampler.read(io, kStep, 2);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    countSamples(state);
}

void BM_FilterStereo(benchmark::State& state) {
    LowpassFilter filter;
    const std::vector<float> source = noise(4096, 2);
    float left[kStep], right[kStep];
    float* io[2] = {left, right};
    size_t pos = 0;
    float cutoff = 1000.0f;
    for (auto _ : state) {
        fillStereo(source, pos, 11, left, right, kStep);
        pos += kStep;
        // A slowly moving cutoff, as modulation keeps the coefficients gliding.
        cutoff = cutoff > 8000.0f ? 1000.0f : cutoff * 1.001f;
        filter.set(kHostRate, cutoff, 60.0f);
        filter.smoothing = 500.0f / kHostRate;
        filter.process(io, 2, kStep);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    countSamples(state);
}

void BM_Reverb(benchmark::State& state) {
    Reverb reverb;
    reverb.setSampleRate(kHostRate, 200.0f);
    const std::vector<float> source = noise(4096, 3);
    float sendL[kStep], sendR[kStep], outL[kStep] = {}, outR[kStep] = {};
    float* sends[2] = {sendL, sendR};
    float* outs[2] = {outL, outR};
    size_t pos = 0;
    for (auto _ : state) {
        fillStereo(source, pos, 5, sendL, sendR, kStep);
        pos += kStep;
        reverb.decaySeconds = 2.0f;
        reverb.sizeMetres = 20.0f;
        reverb.density = float(state.range(0));
        reverb.process(sends, outs, kStep);
        benchmark::DoNotOptimize(outL);
        benchmark::DoNotOptimize(outR);
    }
    countSamples(state);
}

} // namespace

BENCHMARK(BM_ResamplerRatio4to3);
BENCHMARK(BM_FilterStereo);
BENCHMARK(BM_Reverb)->Arg(0)->Arg(100)->ArgName("density");

// Cost of the operator bank per internal sample (all three operators of one voice).
#include "OperatorBank.h"
#include "ParamSchema.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

constexpr int kBlock = 128; // the most internal samples one render step asks for

std::array<float, kParamCount> patch(bool fm) {
    ParamSchema schema;
    std::array<float, kParamCount> v{};
    for (int i = 0; i < kParamCount; ++i) v[i] = schema.param(i)->getValue();
    if (fm) {
        const float multiples[3] = {1.0f, 2.37f, 0.7f};
        for (int op = 0; op < 3; ++op) {
            v[ParamIndex::Op1Multiple + 3 * op] = multiples[op];
            v[ParamIndex::Op1Detune + 3 * op] = 7.0f * op;
            v[ParamIndex::Op1Fm + 3 * op] = 1.5f;
        }
        v[ParamIndex::BitDepth] = 12.0f;
    }
    return v;
}

void renderBlocks(benchmark::State& state, bool fm) {
    const auto values = patch(fm);
    OperatorBank bank;
    float rows[3][kBlock];
    float* out[3] = {rows[0], rows[1], rows[2]};
    const float increment = 440.0f / 64000.0f;
    for (auto _ : state) {
        renderOperators(bank, out, kBlock, increment, values.data(), 500.0f / 64000.0f, 0.5f);
        benchmark::DoNotOptimize(rows);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    // Shown in seconds with an SI prefix: "70n" is 70 ns per operator-bank sample.
    state.counters["per_sample"] = benchmark::Counter(kBlock, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

void BM_OperatorsPlainSines(benchmark::State& state) {
    renderBlocks(state, false);
}
void BM_OperatorsFmPatch(benchmark::State& state) {
    renderBlocks(state, true);
}

} // namespace

BENCHMARK(BM_OperatorsPlainSines);
BENCHMARK(BM_OperatorsFmPatch);

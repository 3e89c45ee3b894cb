// The preset map at 100, 500 and 2000 presets: layout set-up (distances and precisions) and
// descent, triangulation, the variation grid's morphs, one terrain repaint and one animation frame.
// And the whole map of a library of 2,000, 10,000, 20,000 and 50,000 presets asked for on the real
// editor root: the longest call on the editor's thread, the build's time and the peak memory it adds.
#include "../tests/editor/root/EditorSession.h"
#include "../tests/editor/root/PresetLibrary.h"
#include "Display.h"
#include "FileUtils.h"
#include "IGraphicsOffscreen.h"
#include "IGraphicsPlatform.h"
#include "MapLayout.h"
#include "NodeCanvas.h"
#include "SynthEngine.h"
#include "Triangulator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

// Random patches as the engine makes them, as normalised vectors.
const FloatMatrix& randomPatches(int n) {
    static std::map<int, FloatMatrix> cache;
    FloatMatrix& F = cache[n];
    if (F.empty()) {
        SynthEngine engine;
        for (int i = 0; i < n; ++i) {
            engine.randomizeParams(1000 + i, true);
            std::vector<float> v(kParamCount);
            for (int k = 0; k < kParamCount; ++k) v[k] = engine.param(k)->getNormalized();
            F.push_back(v);
        }
    }
    return F;
}

std::vector<PatchMapEntry> entries(int n) {
    std::vector<PatchMapEntry> out;
    const FloatMatrix& F = randomPatches(n);
    for (int i = 0; i < n; ++i) out.push_back({"Patch " + std::to_string(i), F[i]});
    return out;
}

struct NoHost : IEditorDelegate {
    void SendParameterValueFromUI(int, double) override {}
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void EndInformHostOfParamChangeFromUI(int) override {}
};

// A loaded map, kept per size so the layout runs once.
NodeCanvas& loadedMap(int n) {
    static std::map<int, std::unique_ptr<NodeCanvas>> maps;
    auto& m = maps[n];
    if (!m) {
        m = std::make_unique<NodeCanvas>(IRECT(0, 0, 908, 480));
        m->setPresetData(entries(n));
        m->mapScale = std::max(908.f, 400.f + 120.f * std::sqrt(float(n)));
        m->selectPreset(0, true);
    }
    return *m;
}

void BM_LayoutSetUp(benchmark::State& state) {
    const FloatMatrix& F = randomPatches(static_cast<int>(state.range(0)));
    MapLayoutStats stats;
    double setUp = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(computeMapLayout(F, 1, 1000.f, &stats));
        setUp += stats.setupSeconds;
    }
    state.counters["setup_ms"] = 1000.0 * setUp / state.iterations();
}

void BM_LayoutDescent(benchmark::State& state) {
    const FloatMatrix& F = randomPatches(static_cast<int>(state.range(0)));
    const float budget = state.range(1) ? 0.25f : 1000.f;
    MapLayoutStats stats;
    for (auto _ : state) benchmark::DoNotOptimize(computeMapLayout(F, 500, budget, &stats));
    state.counters["iterations"] = stats.iterations;
    state.counters["setup_ms"] = 1000.0 * stats.setupSeconds;
    state.counters["descent_ms"] = 1000.0 * (stats.totalSeconds - stats.setupSeconds);
    state.counters["ms_per_iteration"] =
        1000.0 * (stats.totalSeconds - stats.setupSeconds) / stats.iterations;
}

void BM_Triangulate(benchmark::State& state) {
    const NodeCanvas& m = loadedMap(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Triangulator t(m.nodes.size());
        benchmark::DoNotOptimize(t.triangulate(m.nodes.data(), static_cast<int>(m.nodes.size())));
    }
}

// The variation grid's work: a morph and a blend at each of the 32 x 32 lattice points.
void BM_VariationGridMorphs(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const NodeCanvas& m = loadedMap(n);
    const FloatMatrix& F = randomPatches(n);
    std::vector<float> blend(kParamCount);
    for (auto _ : state)
        for (int r = 0; r < 32; ++r)
            for (int c = 0; c < 32; ++c) {
                int nodes[3];
                float w[3];
                m.morphWeightsAt(IVec2(r / 31.f, c / 31.f), nodes, w);
                blendPresetVectors(F, nodes, w, blend.data(), kParamCount);
                benchmark::DoNotOptimize(blend.data());
            }
}

void BM_TerrainRepaint(benchmark::State& state) {
    NoHost host;
    IGraphicsOffscreen g(host, 908, 480);
    auto* m = new NodeCanvas(IRECT(0, 0, 908, 480));
    g.AttachControl(m);
    m->setPresetData(entries(100));
    for (auto _ : state) {
        m->terrainStale = true;
        m->SetDirty(false);
        g.Tick();
    }
}

// One animation frame while the D-pad moves the cursor: hover search, easing, morph.
void BM_MapFrame(benchmark::State& state) {
    NodeCanvas& m = loadedMap(static_cast<int>(state.range(0)));
    m.focusOn(IVec2(0.37f, 0.61f), true);
    float dir = 1.f;
    for (auto _ : state) {
        m.moveCursorBy(IVec2(dir, 0.5f * dir));
        dir = -dir;
    }
    benchmark::DoNotOptimize(m.morphSerial);
}

// Kilobytes of a line of /proc/self/status ("VmRSS:", "VmHWM:").
double statusKilobytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size()));
    return 0.0;
}

// CPU time of the calling thread, in seconds.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// "map" on the OS screen with a library of n presets, then frames until the map is built and three
// more (the first draws the new map): the longest of these calls in CPU time and on the clock, the
// time from the click to the map, and the peak resident memory above the editor's before the click.
// The editor's clock is the steady clock here, as in a window, so the budgets hold as they do for a
// musician.
void BM_MapBuildOnTheEditorRoot(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    EditorSession session;
    if (!saveRandomPresets(*session.plug, "", n, 5000)) state.SkipWithError("presets not written");
    session.plug->openPreset(presetsDir() + "P00000.quillo", nullptr, true);
    IGraphicsOffscreen& g = session.open();
    g.SetPlatform(std::make_unique<IGraphicsPlatform>());
    GuiBase& gui = session.gui();
    Display& screen = *gui.getDisplay();
    double longest = 0.0, longestCpu = 0.0, build = 0.0, peak = 0.0;
    int frames = 0;
    for (auto _ : state) {
        screen.mode = Display::browse;
        for (int i = 0; i < 3; ++i) g.Tick();
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak restarts from the resident size
        const double before = statusKilobytes("VmRSS:");
        const double start = nowSeconds();
        const double startCpu = threadSeconds();
        // What a click on "map" does.
        screen.mode = Display::patchMap;
        screen.actionCode = Display::loadPatchMap;
        gui.onDisplayAction(&screen);
        double last = nowSeconds(), lastCpu = threadSeconds();
        longest = last - start;
        longestCpu = lastCpu - startCpu;
        for (int after = 0; after < 3;) {
            g.Tick();
            const double now = nowSeconds(), nowCpu = threadSeconds();
            longest = std::max(longest, now - last);
            longestCpu = std::max(longestCpu, nowCpu - lastCpu);
            last = now, lastCpu = nowCpu;
            if (gui.isBuildingMap())
                ++frames;
            else
                ++after;
            if (gui.isBuildingMap() || after == 1) build = now - start;
        }
        peak = statusKilobytes("VmHWM:") - before;
    }
    state.counters["longest_call_ms"] = 1000.0 * longest;
    state.counters["longest_call_cpu_ms"] = 1000.0 * longestCpu;
    state.counters["build_ms"] = 1000.0 * build;
    state.counters["peak_MB"] = peak / 1024.0;
    state.counters["frames"] = frames;
}

} // namespace

BENCHMARK(BM_MapBuildOnTheEditorRoot)
    ->Arg(2000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_LayoutSetUp)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutDescent)
    ->Args({100, 1})
    ->Args({500, 1})
    ->Args({2000, 1})
    ->Args({500, 0})
    ->Args({2000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_Triangulate)->Arg(100)->Arg(500)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VariationGridMorphs)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFrame)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The OS screen recomputes its plot and redraws itself on every frame: what one frame costs.
#include "Display.h"
#include "DisplayPlots.h"
#include "IGraphicsOffscreen.h"
#include "IPlugModule.h"
#include "PluginFM.h"
#include "Resources.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

const IRECT kScreen(634, 246, 904, 338);
const IRECT kInner = kScreen.GetPadded(-4.f);

void BM_EnvelopePlot(benchmark::State& state) {
    SynthEngine engine;
    for (auto _ : state) {
        EnvelopePlotShape shape = envelopePlotShape(simulateEnvelopes(engine, 1), kInner);
        benchmark::DoNotOptimize(shape.stages[3].data());
    }
}
BENCHMARK(BM_EnvelopePlot);

void BM_FilterPlot(benchmark::State& state) {
    SynthEngine engine;
    engine.setSampleRate(48000.f);
    for (auto _ : state) benchmark::DoNotOptimize(filterPlotPolygon(engine, kInner).data());
}
BENCHMARK(BM_FilterPlot);

void BM_WavePlot(benchmark::State& state) {
    SynthEngine engine;
    for (auto _ : state) benchmark::DoNotOptimize(wavePlotPolygon(engine, kInner, -1).data());
}
BENCHMARK(BM_WavePlot);

// One whole frame of the screen in a plot mode, in an offscreen editor at the given scale (per cent).
void BM_ScreenFrame(benchmark::State& state) {
    // The plug-in object keeps its settings under the data folder: a throwaway one.
    std::string dir = (std::filesystem::temp_directory_path() / "quillo-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    auto* plugin = static_cast<PluginFM*>(iplug::GetModuleInfo().create(nullptr));
    const ResourceEntry* theme = findResource("theme_default.txt");
    plugin->parseTheme(std::string(resourceText(*theme)), true);
    plugin->onSampleRate(48000.f);
    {
        IGraphicsOffscreen g(*plugin, 908, 480, float(state.range(0)) / 100.f);
        const ResourceEntry* font = findResource("JetBrainsMono-Medium.ttf");
        g.LoadFont("DisplayFont", font->data, font->size);
        auto* display = new Display(kScreen, plugin, "DisplayFont", presetsDir().c_str(), ".quillo");
        g.AttachControl(display);
        display->infoRows[0] = "Loudness Decay";
        display->infoRows[1] = "0.50 s";
        display->infoRows[2] = "+0";
        const int modes[] = {Display::envelopePlot, Display::filterPlot, Display::wavePlot, Display::browse};
        int i = 0;
        for (auto _ : state) {
            display->mode = modes[i++ & 3];
            display->tick();
            g.Tick();
        }
    }
    plugin->release();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ScreenFrame)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace

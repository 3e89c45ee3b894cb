// The editor's cost per frame: one tick (the display-tick function alone), one full redraw of the
// whole panel, and a frame while notes sound, while idle and while idle under a dialog, at 100 % and
// 200 %, on the real plug-in object drawn offscreen.
#include "../tests/editor/root/EditorSession.h"
#include "EditorDialogs.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

struct Editor {
    explicit Editor(int percent, bool notes = true)
        : session(SettingsMap{{"ui_size_percent", std::to_string(percent)}}) {
        PluginFM& plug = *session.plug;
        plug.engine.setSampleRate(48000.f);
        if (notes)
            for (int key : {48, 55, 60, 64, 67}) plug.engine.noteOnOff(key, 0.8f, 0);
        std::vector<float> left(256), right(256);
        float* outputs[2] = {left.data(), right.data()};
        for (int block = 0; block < 20; ++block) plug.engine.process(nullptr, outputs, 2, 256);
        g = &session.open();
        for (int i = 0; i < 10; ++i) g->Tick();
    }
    EditorSession session;
    IGraphicsOffscreen* g = nullptr;
};

void BM_EditorTick(benchmark::State& state) {
    Editor editor(int(state.range(0)));
    GuiBase& gui = editor.session.gui();
    for (auto _ : state) {
        editor.g->AdvanceTime(1.0 / 60.0);
        gui.onTick();
    }
}
BENCHMARK(BM_EditorTick)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_EditorFullRedraw(benchmark::State& state) {
    Editor editor(int(state.range(0)));
    for (auto _ : state) {
        editor.g->SetAllControlsDirty();
        editor.g->Tick();
    }
}
BENCHMARK(BM_EditorFullRedraw)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// One frame as the window runs it, 60 times a second: with five notes sounding and the engine
// still (the knobs show each voice's value, unchanged, so they are not redrawn) and with none
// (only the OS screen moves).
void BM_EditorFrameWhileNotesSound(benchmark::State& state) {
    Editor editor(int(state.range(0)));
    for (auto _ : state) editor.g->Tick();
}
BENCHMARK(BM_EditorFrameWhileNotesSound)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

// The same while the voices' values move: the LFO reaches every destination at full depth and the
// engine plays one frame's worth of sound between frames (not counted), so the knobs' voice marks
// travel; "redrawn" counts the device pixels repainted per frame.
void BM_EditorFrameWhileVoicesMove(benchmark::State& state) {
    Editor editor(int(state.range(0)));
    SynthEngine& engine = editor.session.plug->engine;
    for (int d = 0; d < 4; ++d)
        engine.param(ParamIndex::MatrixFirst + 4 * ModSource::Lfo + d)->setNormalized(1.f);
    std::vector<float> left(800), right(800);
    float* outputs[2] = {left.data(), right.data()};
    double pixels = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        engine.process(nullptr, outputs, 2, 800);
        state.ResumeTiming();
        editor.g->Tick();
        for (const IRECT& r : editor.g->FrameAreas()) pixels += double(r.W()) * r.H();
    }
    state.counters["redrawn"] = benchmark::Counter(pixels, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EditorFrameWhileVoicesMove)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_EditorIdleFrame(benchmark::State& state) {
    Editor editor(int(state.range(0)), false);
    for (auto _ : state) editor.g->Tick();
}
BENCHMARK(BM_EditorIdleFrame)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

// The idle frame with a dialog left open over the panel (1: the alert, 2: the save prompt), the OS
// screen drawing its image beneath it every frame; "redrawn" counts the device pixels repainted per
// frame.
void BM_EditorIdleFrameUnderADialog(benchmark::State& state) {
    Editor editor(int(state.range(0)), false);
    const int dialog = int(state.range(1));
    benchdialog::open(*editor.session.plug, dialog);
    for (int i = 0; i < 10; ++i) editor.g->Tick();
    if (!benchdialog::shown(*editor.g, dialog)) return state.SkipWithError("the dialog did not open");
    double pixels = 0.0;
    for (auto _ : state) {
        editor.g->Tick();
        for (const IRECT& r : editor.g->FrameAreas()) pixels += double(r.W()) * r.H();
    }
    state.counters["redrawn"] = benchmark::Counter(pixels, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EditorIdleFrameUnderADialog)
    ->ArgNames({"percent", "dialog"})
    ->ArgsProduct({{100, 200}, {1, 2}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

// What an open editor costs while a musician plays: the real plug-in's editor in an X11 window of a
// private X server, its frames and the server's reports run by a host's run loop at the view's own
// timer interval, while audio renders in real time on a thread of its own; and the same editor
// offscreen, so the window's share shows. Per case (size, notes held):
//   editorCpuPercent  the editor thread's CPU time per second of wall time, in percent of one core
//                     (frames, the server's reports and the run loop's waiting, as a host pays them)
//   frameP50us/P99us  the wall time of one frame
//   serverCpuPercent  the X server's CPU time per second (window only)
// Each case warms up for a second, then measures for QUILLO_BENCH_SECONDS (3 unless set). The idle
// editor is measured under a dialog left open too (dialog 1: the alert, 2: the save prompt).
#include "../tests/editor/root/EditorSession.h"
#include "EditorDialogs.h"
#include "HostRunLoop.h"
#include "HostScreen.h"
#include "IPlugVST3.h"
#include "IPlugVST3View.h"

#include "pluginterfaces/gui/iplugview.h"

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace Steinberg;
using benchhost::HostFrame;
using benchhost::HostRunLoop;
using Clock = std::chrono::steady_clock;

constexpr double kWarmUpSeconds = 1.0;
const int kChord[] = {48, 55, 60, 64, 67};

double measuredSeconds() {
    const char* s = std::getenv("QUILLO_BENCH_SECONDS");
    const double v = s ? std::atof(s) : 0.0;
    return v > 0.0 ? v : 3.0;
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// User and system time a process has used, from /proc.
double processCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // State is field 3; user and system time are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Renders blocks of 256 frames at the pace of real time; the chord starts with the first block.
class AudioThread {
public:
    AudioThread(SynthEngine& engine, int notes) : engine(engine), notes(notes), thread([this] { run(); }) {}
    ~AudioThread() {
        running = false;
        thread.join();
    }

private:
    void run() {
        for (int i = 0; i < notes; ++i) engine.noteOnOff(kChord[i], 0.8f, 0);
        std::vector<float> left(256), right(256);
        float* outputs[2] = {left.data(), right.data()};
        const auto period = std::chrono::microseconds(long(1e6 * 256 / engine.sampleRate()));
        auto next = Clock::now();
        while (running) {
            engine.process(nullptr, outputs, 2, 256);
            next += period;
            std::this_thread::sleep_until(next);
        }
    }
    SynthEngine& engine;
    const int notes;
    std::atomic<bool> running{true};
    std::thread thread;
};

// The figures of one measured stretch.
struct Measure {
    std::vector<double> frames; // seconds each
    double cpu0 = 0, wall0 = 0, server0 = 0;
    double cpu = 0, wall = 0, server = 0;
    pid_t serverPid = -1;

    static double wallNow() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }
    void start() {
        frames.clear();
        cpu0 = threadCpuSeconds();
        wall0 = wallNow();
        if (serverPid > 0) server0 = processCpuSeconds(serverPid);
    }
    void stop() {
        cpu = threadCpuSeconds() - cpu0;
        wall = wallNow() - wall0;
        if (serverPid > 0) server = processCpuSeconds(serverPid) - server0;
    }
    double percentile(double p) const {
        if (frames.empty()) return 0.0;
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    }
    void report(benchmark::State& state) const {
        state.SetIterationTime(wall);
        state.counters["editorCpuPercent"] = 100.0 * cpu / wall;
        state.counters["frameP50us"] = 1e6 * percentile(0.5);
        state.counters["frameP99us"] = 1e6 * percentile(0.99);
        state.counters["frames"] = double(frames.size());
        if (serverPid > 0) state.counters["serverCpuPercent"] = 100.0 * server / wall;
    }
};

// Runs frame() every interval until the stretch ends, timing each; between frames, serve() is
// given the time left to wait.
template <class Frame, class Serve>
void runFrames(double seconds, Clock::duration interval, Measure* measure, Frame frame, Serve serve) {
    const auto end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    auto next = Clock::now();
    while (next < end) {
        next += interval;
        serve(next);
        const auto t0 = Clock::now();
        frame();
        if (measure) measure->frames.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}

// With the chord (its first notes) sounding: a warm-up, then the measured stretch.
template <class Frame, class Serve>
Measure measureFrames(benchmark::State& state, SynthEngine& engine, int notes, Clock::duration interval,
                      pid_t serverPid, Frame frame, Serve serve) {
    Measure measure;
    measure.serverPid = serverPid;
    AudioThread audio(engine, notes);
    for (auto _ : state) {
        runFrames(kWarmUpSeconds, interval, nullptr, frame, serve);
        measure.start();
        runFrames(measuredSeconds(), interval, &measure, frame, serve);
        measure.stop();
    }
    return measure;
}

void editorInWindow(benchmark::State& state, int dialog) {
    const HostScreen& s = hostScreen();
    if (!s.running) return state.SkipWithError("no X server");
    const int percent = int(state.range(0)), notes = int(state.range(1));
    DataFolderScope data;
    EditorSession::writeSettings(SettingsMap{{"ui_size_percent", std::to_string(percent)}});
    auto* plug = static_cast<PluginFM*>(iplug::GetModuleInfo().create(nullptr));
    plug->initialize(nullptr);
    plug->engine.setSampleRate(48000.f);
    IPlugView* view = plug->createView(Vst::ViewType::kEditor);
    HostFrame frame;
    if (!view) {
        state.SkipWithError("the plug-in offers no editor");
    } else {
        view->setFrame(&frame);
        if (view->attached(reinterpret_cast<void*>(s.parent), kPlatformTypeX11EmbedWindowID) != kResultOk) {
            state.SkipWithError("the editor did not open");
        } else {
            HostRunLoop& loop = frame.loop;
            const auto interval = std::chrono::milliseconds(loop.intervalMs);
            benchdialog::open(*plug, dialog);
            const Measure measure = measureFrames(
                state, plug->engine, notes, interval, s.serverPid, [&] { loop.timer->onTimer(); },
                [&](Clock::time_point t) { loop.serveUntil(t); });
            measure.report(state);
            state.counters["pixels"] = double(plug->GetUI()->ImageWidth()) * plug->GetUI()->ImageHeight();
            if (!benchdialog::shown(*plug->GetUI(), dialog))
                state.SkipWithError("the dialog asked for was not open");
            view->removed();
        }
        view->setFrame(nullptr);
        view->release();
    }
    plug->terminate();
    plug->release();
}

// The same editor drawn offscreen: what the window adds is the difference.
void editorOffscreen(benchmark::State& state, int dialog) {
    const int percent = int(state.range(0)), notes = int(state.range(1));
    EditorSession session(SettingsMap{{"ui_size_percent", std::to_string(percent)}});
    session.plug->engine.setSampleRate(48000.f);
    IGraphicsOffscreen& g = session.open();
    benchdialog::open(*session.plug, dialog);
    // The editor's clock follows the wall clock, as a window's does.
    auto last = Clock::now();
    auto tick = [&] {
        const auto now = Clock::now();
        g.Tick(std::chrono::duration<double>(now - last).count());
        last = now;
    };
    const auto interval = std::chrono::milliseconds(iplug::IPlugVST3View::kFrameIntervalMs);
    const Measure measure = measureFrames(state, session.plug->engine, notes, interval, -1, tick,
                                          [](Clock::time_point t) { std::this_thread::sleep_until(t); });
    measure.report(state);
    state.counters["pixels"] = double(g.ImageWidth()) * g.ImageHeight();
    if (!benchdialog::shown(g, dialog)) state.SkipWithError("the dialog asked for was not open");
}

void BM_EditorInWindow(benchmark::State& state) {
    editorInWindow(state, benchdialog::None);
}
void BM_EditorOffscreen(benchmark::State& state) {
    editorOffscreen(state, benchdialog::None);
}
void BM_EditorInWindowUnderADialog(benchmark::State& state) {
    editorInWindow(state, int(state.range(2)));
}
void BM_EditorOffscreenUnderADialog(benchmark::State& state) {
    editorOffscreen(state, int(state.range(2)));
}

void cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"percent", "notes"});
    for (int percent : {100, 200})
        for (int notes : {0, 5}) b->Args({percent, notes});
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}
// Idle, as the cases above without notes are.
void dialogCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"percent", "notes", "dialog"});
    for (int percent : {100, 200})
        for (int dialog : {benchdialog::Alert, benchdialog::SavePrompt}) b->Args({percent, 0, dialog});
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_EditorInWindow)->Apply(cases);
BENCHMARK(BM_EditorOffscreen)->Apply(cases);
BENCHMARK(BM_EditorInWindowUnderADialog)->Apply(dialogCases);
BENCHMARK(BM_EditorOffscreenUnderADialog)->Apply(dialogCases);

} // namespace

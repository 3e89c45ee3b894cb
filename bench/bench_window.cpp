// Cost of the editor's window, in a private X server: one full present of the image at 200 %,
// and one frame of an idle editor as the host's 16 ms timer runs it (reported as the share of one
// core at 60 frames a second).
#include "DataFolderScope.h"
#include "HostRunLoop.h"
#include "HostScreen.h"
#include "IGraphics.h"
#include "IGraphicsLinux.h"
#include "IPlugModule.h"
#include "IPlugVST3.h"

#include "pluginterfaces/gui/iplugview.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using namespace Steinberg;

struct NullDelegate : IEditorDelegate {
    void SendParameterValueFromUI(int, double) override {}
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void EndInformHostOfParamChangeFromUI(int) override {}
};

class Gradient : public IControl {
public:
    explicit Gradient(const IRECT& r) : IControl(r) {}
    void Draw(IGraphics& g) override {
        IPattern p = IPattern::CreateLinearGradient(0, 0, GetRECT().R, GetRECT().B);
        p.AddStop(IColor(255, 30, 34, 48), 0.f);
        p.AddStop(IColor(255, 200, 120, 80), 1.f);
        g.PathClear();
        g.PathRect(GetRECT());
        g.PathFill(p);
    }
};

void BM_FullPresent200(benchmark::State& state) {
    const HostScreen& s = hostScreen();
    if (!s.running) return state.SkipWithError("no X server");
    NullDelegate dlg;
    IGraphics g(dlg, 908, 480, 60, 2.f);
    g.AttachControl(new Gradient(g.GetBounds()));
    g.OnFrame();
    std::string error;
    auto window = IGraphicsLinux::Open(g, s.parent, nullptr, error);
    if (!window) return state.SkipWithError(error.c_str());
    state.counters["sharedMemory"] = window->UsesSharedMemory() ? 1 : 0;
    Display* own = XOpenDisplay(nullptr);
    for (auto _ : state) {
        window->PresentAll();
        // Until the server has put it on the screen.
        XSync(own, False);
        window->ProcessEvents();
    }
    XCloseDisplay(own);
    state.counters["pixels"] = double(g.ImageWidth()) * g.ImageHeight();
}
BENCHMARK(BM_FullPresent200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdleEditorFrame(benchmark::State& state) {
    const HostScreen& s = hostScreen();
    if (!s.running) return state.SkipWithError("no X server");
    // A fresh instance, made as the host makes it, with its data in a folder of its own.
    DataFolderScope data;
    {
        auto* plug = static_cast<iplug::IPlugVST3*>(iplug::GetModuleInfo().create(nullptr));
        plug->initialize(nullptr);
        IPlugView* view = plug->createView(Vst::ViewType::kEditor);
        benchhost::HostFrame frame;
        if (!view) {
            state.SkipWithError("the plug-in offers no editor");
        } else {
            view->setFrame(&frame);
            if (view->attached(reinterpret_cast<void*>(s.parent), kPlatformTypeX11EmbedWindowID) !=
                kResultOk) {
                state.SkipWithError("the editor did not open");
            } else {
                for (int i = 0; i < 120; ++i) frame.loop.timer->onTimer(); // settled: first frames done
                // Paced as the host's timer runs it, so the server's reports arrive between frames;
                // the sleep is not counted as the editor's time.
                auto next = std::chrono::steady_clock::now();
                for (auto _ : state) {
                    frame.loop.timer->onTimer();
                    next += std::chrono::microseconds(16667);
                    std::this_thread::sleep_until(next);
                }
                // CPU time per frame at 60 frames a second, as a share of one core.
                state.counters["coreAt60fps"] = benchmark::Counter(
                    state.iterations() / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
                view->removed();
            }
            view->setFrame(nullptr);
            view->release();
        }
        plug->terminate();
        plug->release();
    }
}
BENCHMARK(BM_IdleEditorFrame)->Unit(benchmark::kMicrosecond)->Iterations(300);

// The pacing alone, for comparison: what waking from the timer's sleep costs on this machine,
// before the editor does anything (the host's run loop pays it whatever the plug-in does).
void BM_TimerWakeupOnly(benchmark::State& state) {
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    }
    state.counters["coreAt60fps"] = benchmark::Counter(
        state.iterations() / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TimerWakeupOnly)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

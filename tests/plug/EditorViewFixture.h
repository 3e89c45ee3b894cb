#pragma once
// A plug-in with a small editor, a host frame with a run loop the test turns by hand, and a
// private X server with a top-level window for the view to live in.
#include <gtest/gtest.h>

#include "IGraphics.h"
#include "IGraphicsLinux.h"
#include "IPlugVST3.h"
#include "IPlugVST3View.h"
#include "WaitUntil.h"
#include "XvfbServer.h"

#include "pluginterfaces/gui/iplugview.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <dirent.h>
#include <functional>
#include <poll.h>
#include <string>
#include <vector>

namespace editortest {

using namespace Steinberg;

inline iplug::Config viewConfig() {
    iplug::Config c;
    c.channelIOStr = "0-2";
    c.plugDoesMidiIn = true;
    c.plugType = iplug::kInstrument;
    c.plugHasUI = true;
    return c;
}

// A knob bound to a host parameter: a vertical drag with the pointer hidden and held, as the
// editor's knobs do it.
class DragKnob : public IControl {
public:
    DragKnob(const IRECT& r, int paramIdx) : IControl(r, paramIdx) {}
    void Draw(IGraphics& g) override {
        g.FillCircle(IColor(255, 40, 44, 52), GetRECT().MW(), GetRECT().MH(), GetRECT().W() / 2);
        g.DrawArc(IColor(255, 230, 140, 60), GetRECT().MW(), GetRECT().MH(), GetRECT().W() / 2 - 6, -135.f,
                  -135.f + 270.f * float(GetValue()), nullptr, 6.f);
    }
    void OnMouseDown(float, float, const IMouseMod&) override { GetUI()->HideMouseCursor(true, true); }
    void OnMouseDrag(float, float, float, float dY, const IMouseMod&) override {
        SetValue(std::clamp(GetValue() - dY / 200.0, 0.0, 1.0));
        SetDirty(true);
    }
    void OnMouseUp(float, float, const IMouseMod&) override {
        GetUI()->HideMouseCursor(false, true);
        ++releases;
    }
    void OnMouseDblClick(float, float, const IMouseMod&) override { ++doubleClicks; }
    void OnMouseWheel(float, float, const IMouseMod&, float d) override { wheel += d; }
    void OnMouseOut() override {
        IControl::OnMouseOut();
        ++outs;
    }
    int releases = 0, doubleClicks = 0, outs = 0;
    float wheel = 0.f;
};

// A control that runs a function when pressed.
class PressControl : public IControl {
public:
    PressControl(const IRECT& r, IColor c, std::function<void(IControl&)> f)
        : IControl(r), mColor(c), mPress(std::move(f)) {}
    void Draw(IGraphics& g) override { g.FillRoundRect(mColor, GetRECT(), 6.f); }
    void OnMouseDown(float, float, const IMouseMod&) override { mPress(*this); }
    void OnTextEntryCompletion(const char* str, int) override { typed = str; }
    std::string typed;

private:
    IColor mColor;
    std::function<void(IControl&)> mPress;
};

class Background : public IControl {
public:
    explicit Background(const IRECT& r) : IControl(r) { SetIgnoreMouse(true); }
    void Draw(IGraphics& g) override {
        IPattern p = IPattern::CreateLinearGradient(0, 0, 0, GetRECT().B);
        p.AddStop(IColor(255, 30, 34, 48), 0.f);
        p.AddStop(IColor(255, 70, 90, 120), 1.f);
        g.PathClear();
        g.PathRect(GetRECT());
        g.PathFill(p);
        for (int i = 0; i < 12; ++i)
            g.DrawLine(IColor(255, 200, 200, 210), 20.f + i * 70.f, 400.f, 60.f + i * 70.f, 460.f, nullptr,
                       1.5f);
    }
};

// The editor's size is 908 x 480 at a draw scale the test chooses.
class ViewPlug : public iplug::IPlugVST3 {
public:
    ViewPlug() : IPlugVST3(viewConfig()) { AddParam()->InitDouble("Knob", 0.5, 0, 1, 0.001, "", 0, ""); }
    void ProcessBlock(float**, float** outputs, int nFrames) override {
        for (int i = 0; i < nFrames; ++i) outputs[0][i] = outputs[1][i] = 0.f;
    }
    IGraphics* CreateGraphics() override {
        ++created;
        return hasEditor ? MakeGraphics(*this, 908, 480, 60, drawScale) : nullptr;
    }
    void LayoutUI(IGraphics* ui) override {
        ui->AttachControl(new Background(ui->GetBounds()));
        knob = static_cast<DragKnob*>(ui->AttachControl(new DragKnob(IRECT(100, 100, 200, 200), 0)));
        knob->SetValue(GetParam(0)->GetNormalized());
        entry = static_cast<PressControl*>(ui->AttachControl(
            new PressControl(IRECT(300, 100, 400, 150), IColor(255, 90, 160, 90), [](IControl& c) {
                c.GetUI()->CreateTextEntry(c, IText(14.f), IRECT(300, 160, 420, 190), "abc");
            })));
        ui->AttachControl(
            new PressControl(IRECT(450, 100, 550, 150), IColor(255, 160, 90, 90), [](IControl& c) {
                c.GetUI()->ShowMessageBox("Quillo 1.0\r\ncopy me", "Product Info", EMsgBoxType::OK);
            }));
        ui->AttachControl(
            new PressControl(IRECT(600, 100, 700, 150), IColor(255, 90, 90, 160),
                             [this](IControl& c) { resizeAccepted = c.GetUI()->Resize(908, 480, 1.5f); }));
        ui->SetKeyHandlerFunc([this](const IKeyPress& k, bool isUp) {
            if (k.VK < kVK_LEFT || k.VK > kVK_DOWN) return false;
            keys.push_back((isUp ? "up " : "down ") + std::to_string(k.VK));
            return true;
        });
        ++layouts;
    }

    bool hasEditor = true;
    float drawScale = 1.f;
    int created = 0, layouts = 0;
    int resizeAccepted = -1;
    DragKnob* knob = nullptr;
    PressControl* entry = nullptr;
    std::vector<std::string> keys;
};

// The host's run loop, turned by the test: each Pump fires the timers once and the handlers of
// readable descriptors.
class TestRunLoop : public Linux::IRunLoop {
public:
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd) override {
        handlers.push_back({h, fd});
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* h) override {
        handlers.erase(
            std::remove_if(handlers.begin(), handlers.end(), [h](auto& e) { return e.first == h; }),
            handlers.end());
        return kResultTrue;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms) override {
        timers.push_back({h, ms});
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override {
        timers.erase(std::remove_if(timers.begin(), timers.end(), [h](auto& e) { return e.first == h; }),
                     timers.end());
        return kResultTrue;
    }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }

    void Pump() {
        for (auto h : std::vector(handlers)) {
            pollfd p{h.second, POLLIN, 0};
            if (poll(&p, 1, 0) > 0) h.first->onFDIsSet(h.second);
        }
        for (auto t : std::vector(timers)) t.first->onTimer();
    }

    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> handlers;
    std::vector<std::pair<Linux::ITimerHandler*, Linux::TimerInterval>> timers;
    int refs = 1;
};

// The host's frame: a run loop (unless taken away) and resizes accepted or refused, with the
// host's onSize answer given at once as hosts do.
class TestFrame : public IPlugFrame {
public:
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* r) override {
        requests.push_back(*r);
        if (!acceptResize) return kResultFalse;
        view->onSize(r);
        return kResultTrue;
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (offerRunLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
            loop.addRef();
            *obj = &loop;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    TestRunLoop loop;
    bool offerRunLoop = true;
    bool acceptResize = true;
    std::vector<ViewRect> requests;
};

inline int openFdCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n - 1; // the listing's own
}

// The children of a window, as the server knows them.
inline std::vector<Window> childrenOf(Display* d, Window w) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(d, w, &root, &parent, &kids, &n) && kids) {
        out.assign(kids, kids + n);
        XFree(kids);
    }
    return out;
}

class EditorViewTest : public ::testing::Test {
protected:
    void StartServer(const std::vector<std::string>& args = {}) {
        server = std::make_unique<XvfbServer>(args);
        ASSERT_TRUE(server->Running()) << "Xvfb did not start";
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 2000, 1200, 0, 0, 0);
        XMapWindow(dpy, parent);
        XSync(dpy, False);
    }
    void SetUp() override {
        StartServer();
        plug = new ViewPlug;
    }
    void TearDown() override {
        CloseView();
        if (plug) plug->release();
        if (dpy) XCloseDisplay(dpy);
        server.reset();
    }
    IPlugView* MakeView() {
        view = plug->createView(Vst::ViewType::kEditor);
        if (view) view->setFrame(&frame);
        return view;
    }
    void CloseView() {
        if (!view) return;
        view->removed();
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
    }
    // Lets the server deliver what the test sent, then turns the run loop n times, each time once the
    // view has read all that the server had for it (its frames take queued events first); what the
    // view drew has reached the server when it returns.
    void Pump(int n = 3) {
        XSync(dpy, False);
        for (int i = 0; i < n; ++i) {
            SyncView();
            frame.loop.Pump();
        }
        SyncView();
        XSync(dpy, False);
    }
    // Turns the run loop until done() shows the editor acted; fails naming what it waited for.
    void PumpUntil(const char* what, const std::function<bool()>& done) {
        XSync(dpy, False);
        ASSERT_TRUE(waitUntil([&] {
            frame.loop.Pump();
            return done();
        })) << "waited 20 s for "
            << what;
    }
    // A round trip on the view's own connection: its requests have reached the server, and the
    // events the server had for it (a press the test made, a shared picture's completion) are read.
    void SyncView() {
        if (auto* v = static_cast<iplug::IPlugVST3View*>(view); v && v->Window()) v->Window()->Sync();
    }
    Window EditorWindow() {
        SyncView(); // the view talks to the server on its own connection: its requests first
        auto kids = childrenOf(dpy, parent);
        return kids.size() == 1 ? kids[0] : 0;
    }

    std::unique_ptr<XvfbServer> server;
    Display* dpy = nullptr;
    Window parent = 0;
    ViewPlug* plug = nullptr;
    TestFrame frame;
    IPlugView* view = nullptr;
};

} // namespace editortest

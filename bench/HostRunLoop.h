#pragma once
// The host's side of an editor window: a frame that hands out a run loop, and the run loop, which
// records the timer and the watched descriptor the view registers and can serve them as a host's
// message thread does.
#include "pluginterfaces/gui/iplugview.h"

#include <chrono>
#include <poll.h>
#include <time.h>

namespace benchhost {

using namespace Steinberg;

// A run loop as a host keeps one: a timer at the interval asked for and one watched descriptor.
class HostRunLoop : public Linux::IRunLoop {
public:
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd) override {
        handler = h;
        this->fd = fd;
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override {
        handler = nullptr;
        return kResultTrue;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms) override {
        timer = h;
        intervalMs = ms;
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler*) override {
        timer = nullptr;
        return kResultTrue;
    }
    tresult PLUGIN_API queryInterface(const TUID, void**) override { return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // Waits until the deadline, handing the descriptor's readiness to its handler meanwhile.
    void serveUntil(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            const timespec wait{time_t(ns / 1000000000), long(ns % 1000000000)};
            pollfd p{fd, POLLIN, 0};
            if (ppoll(&p, handler ? 1 : 0, &wait, nullptr) > 0 && handler && (p.revents & POLLIN))
                handler->onFDIsSet(fd);
        }
    }

    Linux::IEventHandler* handler = nullptr;
    Linux::ITimerHandler* timer = nullptr;
    int fd = -1;
    Linux::TimerInterval intervalMs = 16;
};

class HostFrame : public IPlugFrame {
public:
    tresult PLUGIN_API resizeView(IPlugView* v, ViewRect* r) override { return v->onSize(r); }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
            *obj = &loop;
            return kResultOk;
        }
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    HostRunLoop loop;
};

} // namespace benchhost

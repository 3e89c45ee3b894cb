// The process-wide X I/O error handler as a host loaded with toolkit-based plug-ins sees it: each
// party sets its own when it comes and restores the one it found when it goes, in any order around
// our editor's opening and closing. Whatever the order, our editor's lost connection ends only its
// window, and the host's own lost connection reaches the host's handler. Each order runs in a child
// process of its own, as the handler and an exit are the whole process's.
#include "EditorViewFixture.h"
#include "WaitUntil.h"

#include <csignal>
#include <sys/wait.h>

namespace editortest {
namespace {

// How a child ended.
constexpr int kSurvived = 0;         // the host went on after the editor's connection was lost
constexpr int kHostHandler = 3;      // the host's handler was called (and ended the host, as hosts do)
constexpr int kSetupFailed = 4;      // the view or the server did not do what the order needs
constexpr int kRemovedCalled = 5;    // a handler whose library had put back the one it found was called
constexpr int kRemovedInstalled = 6; // such a handler was installed again
constexpr int kCalledTwice = 7;      // a handler was called twice for one error
constexpr int kHung = -1;            // still running when the watchdog ran out
constexpr int kKilledBySignal = -2;

int hostHandler(Display*) {
    _exit(kHostHandler);
}

// A toolkit's handler passes what is not its own on to the handler it found when it loaded; it sets
// its own while its windows are open and puts back the one it found when they close, or when its
// library unloads, after which its handler is gone.
template <int N> struct Toolkit {
    static inline XIOErrorHandler found = nullptr;
    static inline bool unloaded = false;
    static inline int calls = 0;
    static int handler(Display* d) {
        if (unloaded) _exit(kRemovedCalled);
        if (++calls > 1) _exit(kCalledTwice);
        return found ? found(d) : 0;
    }
    static void load() { found = XSetIOErrorHandler(handler); }
    static void open() { XSetIOErrorHandler(handler); }
    static void close() { XSetIOErrorHandler(found); }
    static void unload() {
        close();
        unloaded = true;
    }
};
using ToolkitA = Toolkit<0>;
using ToolkitB = Toolkit<1>;

void toolkitLoads() {
    ToolkitA::load();
}
void toolkitOpens() {
    ToolkitA::open();
}
void toolkitCloses() {
    ToolkitA::close();
}

XIOErrorHandler installedHandler() {
    const XIOErrorHandler h = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(h);
    return h;
}

class IOErrorHandlers : public EditorViewTest {
protected:
    // Runs an order in a child process with a watchdog; returns its exit code, kHung or kKilledBySignal.
    int InChild(const std::function<int()>& order) {
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) _exit(order());
        int status = 0;
        if (waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60))
            return WIFEXITED(status) ? WEXITSTATUS(status) : kKilledBySignal;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return kHung;
    }
    // In the child: the editor opens in the host's window.
    bool OpenEditor() {
        if (!MakeView()) return false;
        if (view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID) != kResultOk)
            return false;
        frame.loop.Pump();
        return true;
    }
    unsigned long EditorWindowId() {
        auto* v = static_cast<iplug::IPlugVST3View*>(view);
        return v && v->Window() ? v->Window()->WindowID() : 0;
    }
    // In the child: the editor's client is killed, as xkill does. False when its window did not find
    // its connection lost, or the host's own connection went with it.
    bool EditorSurvivesItsConnection(Display* host) {
        KillClientOf(EditorWindowId());
        if (!waitUntil([&] {
                frame.loop.Pump();
                return frame.loop.timers.empty();
            }))
            return false;
        XSync(host, False);
        CloseView();
        return true;
    }
    // In the child: the host's own connection is lost, found by its next round trip.
    static void LoseConnection(Display* host) {
        const Window w = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 10, 10, 0, 0, 0);
        XSync(host, False);
        KillClientOf(w);
        XSync(host, False);
    }
    static void KillClientOf(unsigned long window) {
        Display* killer = XOpenDisplay(nullptr);
        XKillClient(killer, window);
        XSync(killer, False);
        XCloseDisplay(killer);
    }
};

// (a) Ours opens; a toolkit's handler goes on top; ours closes; the host sets its own handler again;
// ours opens again and its client is killed: the host goes on. (b) A toolkit found ours while it
// was installed and restores it after ours closed; ours opens again; the host's own connection is
// lost: the host's handler hears of it. (c) A toolkit's handler stays on top of ours, passing on to
// ours; ours opens again and finds it there: the host's lost connection reaches the host's handler,
// the editor's ends only its window.
TEST_F(IOErrorHandlers, EveryOpeningChecksWhatIsInstalledAndNeverPassesOnToItself) {
    const int a = InChild([&] {
        Display* host = XOpenDisplay(nullptr);
        if (!host) return kSetupFailed;
        XSetIOErrorHandler(hostHandler);
        if (!OpenEditor()) return kSetupFailed;
        toolkitLoads();
        CloseView();
        XSetIOErrorHandler(hostHandler);
        if (!OpenEditor()) return kSetupFailed;
        return EditorSurvivesItsConnection(host) ? kSurvived : kSetupFailed;
    });
    EXPECT_EQ(a, kSurvived) << "exit code 1: Xlib's default handler ended the host; " << kHostHandler
                            << ": the host's handler was given the editor's connection";

    const int b = InChild([&] {
        Display* host = XOpenDisplay(nullptr);
        if (!host) return kSetupFailed;
        XSetIOErrorHandler(hostHandler);
        if (!OpenEditor()) return kSetupFailed;
        toolkitLoads(); // finds ours
        toolkitCloses();
        CloseView();
        toolkitOpens();
        toolkitCloses(); // ours again, with no editor open
        if (!OpenEditor()) return kSetupFailed;
        LoseConnection(host);
        return kSurvived; // a host's lost connection that reached no handler
    });
    EXPECT_EQ(b, kHostHandler) << "-1: hung; -2: killed by a signal (the handler called itself)";

    for (const bool hostLost : {true, false}) {
        SCOPED_TRACE(hostLost ? "the host's connection lost" : "the editor's connection lost");
        const int c = InChild([&] {
            Display* host = XOpenDisplay(nullptr);
            if (!host) return kSetupFailed;
            XSetIOErrorHandler(hostHandler);
            if (!OpenEditor()) return kSetupFailed;
            toolkitLoads(); // on top of ours
            CloseView();
            if (!OpenEditor()) return kSetupFailed;
            if (!hostLost) return EditorSurvivesItsConnection(host) ? kSurvived : kSetupFailed;
            LoseConnection(host);
            return kSurvived;
        });
        EXPECT_EQ(c, hostLost ? kHostHandler : kSurvived) << "-1: hung; -2: killed by a signal";
    }
}

// Toolkits coming and going around our editor's openings, each order ending with a lost connection.
// Every handler found stays reachable, newest first, and is called at most once; one whose library
// put back the handler it found is never called or installed again; the host's lost connection
// reaches the host's handler, the editor's ends only its window.
TEST_F(IOErrorHandlers, HandlersFoundStayReachableOnceEachAndOnesTakenAwayAreGone) {
    enum Lost { HostLost, EditorLost };
    struct Order {
        const char* name;
        std::function<bool()> steps; // false: the editor did not open
        Lost lost;
    };
    const auto twoToolkits = [&] {
        if (!OpenEditor()) return false;
        ToolkitA::load();
        CloseView();
        if (!OpenEditor()) return false;
        ToolkitB::load();
        CloseView();
        return OpenEditor();
    };
    const std::vector<Order> orders{
        {"two toolkits each set over ours between openings", twoToolkits, HostLost},
        {"the same, the editor's connection lost", twoToolkits, EditorLost},
        {"a toolkit found ours and unloads with our editor open",
         [&] {
             if (!OpenEditor()) return false;
             ToolkitA::load();
             CloseView();
             if (!OpenEditor()) return false;
             ToolkitA::unload();
             return true;
         },
         HostLost},
        {"a toolkit found another and unloads with our editor open",
         [&] {
             if (!OpenEditor()) return false;
             ToolkitA::load();
             CloseView();
             ToolkitB::load();
             if (!OpenEditor()) return false;
             ToolkitB::unload();
             return true;
         },
         HostLost},
        {"a toolkit found ours and unloads, then our editor closes",
         [&] {
             if (!OpenEditor()) return false;
             ToolkitA::load();
             CloseView();
             if (!OpenEditor()) return false;
             ToolkitA::unload();
             CloseView();
             return true;
         },
         HostLost},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        const int code = InChild([&] {
            Display* host = XOpenDisplay(nullptr);
            if (!host) return kSetupFailed;
            XSetIOErrorHandler(hostHandler);
            if (!order.steps()) return kSetupFailed;
            const XIOErrorHandler now = installedHandler();
            if ((ToolkitA::unloaded && now == ToolkitA::handler) ||
                (ToolkitB::unloaded && now == ToolkitB::handler))
                return kRemovedInstalled;
            if (order.lost == EditorLost) return EditorSurvivesItsConnection(host) ? kSurvived : kSetupFailed;
            LoseConnection(host);
            return kSurvived; // a host's lost connection that reached no handler
        });
        EXPECT_EQ(code, order.lost == HostLost ? kHostHandler : kSurvived)
            << "1: Xlib's default handler ended the host; 3: the host's handler; 5: a handler taken away "
               "was called; 6: one was installed again; 7: one was called twice; -1: hung; -2: killed "
               "by a signal";
    }
}

} // namespace
} // namespace editortest

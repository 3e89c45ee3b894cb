#include "IGraphicsLinux.h"
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
// Xlibint.h's own min and max would shadow the standard ones.
#undef min
#undef max
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

namespace {

Display* dpyOf(void* d) {
    return static_cast<Display*>(d);
}

// Xlib has one error handler for the whole process, and the host's may end it. Errors on our own
// connection (a window the host destroyed first, a server that refuses shared memory) are caught
// by a hook on that connection alone and counted, so the host's handler never sees them.
std::atomic<unsigned> gConnectionErrors{0};
Bool countConnectionError(Display*, XErrorEvent*, xError*) {
    gConnectionErrors.fetch_add(1, std::memory_order_relaxed);
    return False; // not passed on
}
// Extensions put their own converters in the same table when first used: called again after.
void catchErrorsOf(Display* d) {
    for (int code = 0; code < 256; ++code) XESetWireToError(d, code, countConnectionError);
}
// Tells whether the requests made while it lives failed.
class ErrorGuard {
public:
    explicit ErrorGuard(Display* d) : mDisplay(d) {
        XSync(mDisplay, False);
        mStart = gConnectionErrors.load(std::memory_order_relaxed);
    }
    bool Failed() {
        XSync(mDisplay, False);
        return gConnectionErrors.load(std::memory_order_relaxed) != mStart;
    }

private:
    Display* mDisplay;
    unsigned mStart;
};

// A lost connection (the server gone, our client killed) must end the window, not the host. Xlib
// calls the process-wide I/O error handler, whose default ends the process, then the connection's
// own exit hook, whose default does too. Our connections' hook only marks them lost; while any is
// open, a process-wide handler of ours stands among the process's, returning for our connections
// and passing every other one on, so the host's own connections fare as they did before.
void markLost(Display*, void* lost) {
    *static_cast<bool*>(lost) = true;
}
std::mutex gIOHandlerMutex;
int gConnectionsWatched = 0;
// The process's handlers as far as ours can tell, bottom first, each once and taken to pass on to
// the one under it, as a handler set over another does: what lies under ours, ours calls; what
// lies over it calls ours. What is installed, looked at on every opening, closing and error, tells
// what changed meanwhile: one not met before was set on top; one met before was put back, and so
// everything over it has been taken away.
std::vector<XIOErrorHandler> gIOHandlers;
// Where ours passes on to, kept when ours leaves the chain: a handler that found ours may still
// call it.
XIOErrorHandler gUnderOurs = nullptr;

XIOErrorHandler installedIOHandler() {
    return _XIOErrorFunction ? _XIOErrorFunction : _XDefaultIOError;
}

ptrdiff_t indexOf(const std::vector<XIOErrorHandler>& handlers, XIOErrorHandler h) {
    const auto at = std::find(handlers.begin(), handlers.end(), h);
    return at == handlers.end() ? -1 : at - handlers.begin();
}

// Under gIOHandlerMutex.
void followInstalledIOHandler() {
    const XIOErrorHandler now = installedIOHandler();
    const ptrdiff_t at = indexOf(gIOHandlers, now);
    if (at < 0) {
        gIOHandlers.push_back(now);
        return;
    }
    for (size_t i = size_t(at) + 1; i < gIOHandlers.size(); ++i)
        if (gIOHandlers[i] == gUnderOurs) gUnderOurs = now;
    gIOHandlers.resize(size_t(at) + 1);
}

// Per error, on the thread that met it: the chain as it stood, and the last of it ours called. A
// handler ours called that passes back to ours goes on under it, so none is called twice.
thread_local std::vector<XIOErrorHandler> tPassingOn;
thread_local ptrdiff_t tLastCalled = -1;

int passOnIOError(Display* d) {
    if (d->exit_handler == markLost) return 0; // ours: its own hook comes next
    ptrdiff_t next = -1;
    if (tLastCalled < 0) {
        std::lock_guard<std::mutex> lock(gIOHandlerMutex);
        followInstalledIOHandler();
        tPassingOn = gIOHandlers;
        next = indexOf(tPassingOn, gUnderOurs);
    } else {
        next = tLastCalled - 1;
    }
    if (next < 0) return 0;
    const ptrdiff_t outer = tLastCalled;
    tLastCalled = next;
    const int result = tPassingOn[size_t(next)](d);
    tLastCalled = outer;
    return result;
}
void watchConnection(Display* d, bool* lost) {
    XSetIOErrorExitHandler(d, markLost, lost);
    std::lock_guard<std::mutex> lock(gIOHandlerMutex);
    ++gConnectionsWatched;
    followInstalledIOHandler();
    // Ours still reached from what is installed is not set again: over a handler that found ours
    // it would hide that handler's going.
    if (indexOf(gIOHandlers, passOnIOError) >= 0) return;
    gUnderOurs = gIOHandlers.back();
    XSetIOErrorHandler(passOnIOError);
    gIOHandlers.push_back(passOnIOError);
}
void unwatchConnection() {
    std::lock_guard<std::mutex> lock(gIOHandlerMutex);
    if (--gConnectionsWatched > 0) return;
    followInstalledIOHandler();
    // Set over ours, a handler may pass on to ours: it stays, and ours passes everything on.
    if (gIOHandlers.back() != passOnIOError) return;
    gIOHandlers.pop_back();
    XSetIOErrorHandler(gUnderOurs);
}

// More waiting areas than this become one: the server is behind, and one put catches it up.
constexpr size_t kMaxWaitingAreas = 16;

constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1;

// UTF-8 text of the character a keysym types; empty for keys that type nothing.
std::string keysymText(KeySym ks) {
    unsigned long cp = 0;
    if ((ks >= 0x20 && ks <= 0x7e) || (ks >= 0xa0 && ks <= 0xff))
        cp = ks; // Latin-1 keysyms are their code points
    else if ((ks & 0xff000000) == 0x01000000)
        cp = ks & 0x00ffffff;
    else if (ks >= XK_KP_0 && ks <= XK_KP_9)
        cp = '0' + (ks - XK_KP_0);
    if (cp == 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return {};
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xc0 | (cp >> 6)), s += char(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        s += char(0xe0 | (cp >> 12)), s += char(0x80 | ((cp >> 6) & 0x3f)), s += char(0x80 | (cp & 0x3f));
    } else {
        s += char(0xf0 | (cp >> 18)), s += char(0x80 | ((cp >> 12) & 0x3f));
        s += char(0x80 | ((cp >> 6) & 0x3f)), s += char(0x80 | (cp & 0x3f));
    }
    return s;
}

IMouseMod modifiersOf(unsigned state, bool left, bool right) {
    return IMouseMod(left, right, (state & ShiftMask) != 0, (state & ControlMask) != 0,
                     (state & Mod1Mask) != 0);
}

} // namespace

int virtualKeyFromKeysym(unsigned long keysym) {
    const KeySym ks = keysym;
    if (ks >= XK_a && ks <= XK_z) return int(kVK_A + (ks - XK_a));
    if (ks >= XK_A && ks <= XK_Z) return int(kVK_A + (ks - XK_A));
    if (ks >= XK_0 && ks <= XK_9) return int(kVK_0 + (ks - XK_0));
    if (ks >= XK_KP_0 && ks <= XK_KP_9) return int(kVK_0 + (ks - XK_KP_0));
    switch (ks) {
    case XK_BackSpace:
        return kVK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return kVK_TAB;
    case XK_Return:
    case XK_KP_Enter:
        return kVK_RETURN;
    case XK_Shift_L:
    case XK_Shift_R:
        return kVK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
        return kVK_CONTROL;
    case XK_Escape:
        return kVK_ESCAPE;
    case XK_space:
    case XK_KP_Space:
        return kVK_SPACE;
    case XK_Page_Up:
    case XK_KP_Page_Up:
        return kVK_PRIOR;
    case XK_Page_Down:
    case XK_KP_Page_Down:
        return kVK_NEXT;
    case XK_End:
    case XK_KP_End:
        return kVK_END;
    case XK_Home:
    case XK_KP_Home:
        return kVK_HOME;
    case XK_Left:
    case XK_KP_Left:
        return kVK_LEFT;
    case XK_Up:
    case XK_KP_Up:
        return kVK_UP;
    case XK_Right:
    case XK_KP_Right:
        return kVK_RIGHT;
    case XK_Down:
    case XK_KP_Down:
        return kVK_DOWN;
    case XK_Delete:
    case XK_KP_Delete:
        return kVK_DELETE;
    default:
        return kVK_NONE;
    }
}

// ---------------------------------------------------------------- platform services

// What the graphics context asks of its surroundings, answered by the window while it is open.
class IGraphicsLinux::Platform : public IGraphicsPlatform {
public:
    IGraphicsLinux* window = nullptr;
    void HideCursor(bool hide, bool lock) override {
        if (window) window->HideCursor(hide, lock);
    }
    void SetClipboardText(const std::string& text) override {
        if (window) window->SetClipboardText(text);
    }
    bool RequestResize(int w, int h) override {
        return !window || !window->mRequestResize || window->mRequestResize(w, h);
    }
};

// ---------------------------------------------------------------- open and close

IGraphicsLinux::IGraphicsLinux(IGraphics& graphics, ResizeRequestFunc requestResize)
    : mGraphics(graphics), mRequestResize(std::move(requestResize)) {}

std::unique_ptr<IGraphicsLinux> IGraphicsLinux::Open(IGraphics& graphics, unsigned long parent,
                                                     ResizeRequestFunc requestResize, std::string& error) {
    std::unique_ptr<IGraphicsLinux> w(new IGraphicsLinux(graphics, std::move(requestResize)));
    if (!w->Create(parent, error)) return nullptr; // the destructor closes what was opened
    return w;
}

IGraphicsLinux::~IGraphicsLinux() {
    Close();
}

bool IGraphicsLinux::Create(unsigned long parent, std::string& error) {
    if (parent == 0) {
        error = "no parent window";
        return false;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        error = "cannot connect to the X server";
        return false;
    }
    mDisplay = d;
    catchErrorsOf(d);
    watchConnection(d, &mConnectionLost);
    XWindowAttributes pa{};
    {
        ErrorGuard guard(d);
        if (!XGetWindowAttributes(d, Window(parent), &pa) || guard.Failed()) {
            error = "the parent window does not exist";
            return false;
        }
    }
    // The parent's visual and depth, so the image we put is in the format the window takes.
    mVisual = pa.visual;
    mDepth = pa.depth;
    mWindowW = mGraphics.ImageWidth();
    mWindowH = mGraphics.ImageHeight();

    XSetWindowAttributes swa{};
    swa.background_pixel = BlackPixel(d, DefaultScreen(d));
    swa.border_pixel = 0;
    swa.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask | FocusChangeMask |
                     StructureNotifyMask;
    {
        ErrorGuard guard(d);
        mWindow = XCreateWindow(d, Window(parent), 0, 0, unsigned(mWindowW), unsigned(mWindowH), 0, mDepth,
                                InputOutput, pa.visual, CWBackPixel | CWBorderPixel | CWEventMask, &swa);
        if (guard.Failed()) {
            mWindow = 0;
            error = "cannot create the editor's window";
            return false;
        }
    }
    mAtomClipboard = XInternAtom(d, "CLIPBOARD", False);
    mAtomTargets = XInternAtom(d, "TARGETS", False);
    mAtomUtf8 = XInternAtom(d, "UTF8_STRING", False);
    mAtomText = XInternAtom(d, "TEXT", False);
    mAtomXEmbed = XInternAtom(d, "_XEMBED", False);
    mAtomXEmbedInfo = XInternAtom(d, "_XEMBED_INFO", False);
    const long info[2] = {kXEmbedVersion, kXEmbedMapped};
    XChangeProperty(d, mWindow, mAtomXEmbedInfo, mAtomXEmbedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    XClassHint hint{const_cast<char*>("quillo"), const_cast<char*>("Quillo")};
    XSetClassHint(d, mWindow, &hint);
    XStoreName(d, mWindow, "Quillo");

    mGC = XCreateGC(d, mWindow, 0, nullptr);
    static char empty[1] = {0};
    Pixmap bits = XCreateBitmapFromData(d, mWindow, empty, 1, 1);
    XColor black{};
    mBlankCursor = XCreatePixmapCursor(d, bits, bits, &black, &black, 0, 0);
    XFreePixmap(d, bits);
    // A held key repeats as presses only, with one release at the end.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(d, True, &supported);

    int major = 0, minor = 0;
    Bool pixmaps = False;
    const bool shm = XShmQueryVersion(d, &major, &minor, &pixmaps);
    catchErrorsOf(d);
    mShm.available = shm && EnsureShmImage(mWindowW, mWindowH);
    mWaiting.reserve(kMaxWaitingAreas);

    auto platform = std::make_unique<Platform>();
    platform->window = this;
    mPlatform = platform.get();
    mGraphics.SetPlatform(std::move(platform));

    XMapWindow(d, mWindow);
    mGraphics.SetAllControlsDirty();
    XFlush(d);
    if (mConnectionLost) {
        error = "the connection to the X server was lost";
        return false;
    }
    return true;
}

void IGraphicsLinux::Close() {
    if (mPlatform) {
        // No release comes after the window: what is held is let go now, not at the next press.
        mGraphics.OnKeyboardLost();
        mPlatform->window = nullptr, mPlatform = nullptr;
    }
    Display* d = dpyOf(mDisplay);
    if (!d) return;
    if (Connected()) {
        // The host may have destroyed its window, and ours with it, before closing the editor.
        ErrorGuard guard(d); // its round trip may find the connection lost
        ReleaseShmImage();
        if (Connected()) {
            if (mHaveFocus && mFocusBefore) XSetInputFocus(d, mFocusBefore, RevertToParent, CurrentTime);
            if (mWindow) XDestroyWindow(d, mWindow);
            if (mBlankCursor) XFreeCursor(d, mBlankCursor);
        }
    }
    ReleaseShmImage(); // our side of it, when the connection is lost
    // These two free our side even on a lost connection, where they send nothing and call no
    // handler (XCloseDisplay frees the screens' own GCs the same way).
    if (mGC) XFreeGC(d, static_cast<GC>(mGC));
    mWindow = 0, mBlankCursor = 0, mGC = nullptr;
    XCloseDisplay(d);
    mDisplay = nullptr;
    unwatchConnection();
}

int IGraphicsLinux::ConnectionFd() const {
    return mDisplay ? ConnectionNumber(dpyOf(mDisplay)) : -1;
}

// ---------------------------------------------------------------- shared-memory image

bool IGraphicsLinux::EnsureShmImage(int w, int h) {
    if (mShm.image && mShm.w >= w && mShm.h >= h) return true;
    ReleaseShmImage();
    Display* d = dpyOf(mDisplay);
    // The image keeps a pointer to the segment's description: it lives as long as the image.
    auto infoOwner = std::make_unique<XShmSegmentInfo>();
    XShmSegmentInfo& info = *infoOwner;
    XImage* img = XShmCreateImage(d, static_cast<Visual*>(mVisual), unsigned(mDepth), ZPixmap, nullptr, &info,
                                  unsigned(w), unsigned(h));
    if (!img) return false;
    if (img->bits_per_pixel != 32) {
        XDestroyImage(img);
        return false;
    }
    info.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
    if (info.shmid < 0) {
        XDestroyImage(img);
        return false;
    }
    info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    bool ok = info.shmaddr != reinterpret_cast<char*>(-1);
    if (ok) {
        // A server on another machine refuses the segment.
        ErrorGuard guard(d);
        ok = XShmAttach(d, &info) && !guard.Failed();
    }
    // Marked for removal now: it goes away with the last user, even if we never get to detach.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (!ok) {
        if (info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info.shmaddr);
        img->data = nullptr;
        XDestroyImage(img);
        return false;
    }
    mShm.image = img;
    mShm.info = infoOwner.release();
    mShm.attached = true;
    mShm.fresh = true;
    mShm.lastPut = 0;
    mShm.w = w, mShm.h = h;
    return true;
}

void IGraphicsLinux::ReleaseShmImage() {
    if (!mShm.image) return;
    Display* d = dpyOf(mDisplay);
    auto* info = static_cast<XShmSegmentInfo*>(mShm.info);
    if (Connected()) {
        if (mShm.attached) XShmDetach(d, info);
        XSync(d, False);
    }
    shmdt(info->shmaddr);
    auto* img = static_cast<XImage*>(mShm.image);
    img->data = nullptr;
    XDestroyImage(img);
    delete info;
    mShm.image = nullptr, mShm.info = nullptr, mShm.attached = false, mShm.lastPut = 0;
    mShm.w = mShm.h = 0;
}

bool IGraphicsLinux::ShmFree(bool wait) {
    Display* d = dpyOf(mDisplay);
    // Requests are handled in order: any reply or event tells how far the server has got, and
    // each frame's last put asks for one.
    if (mShm.lastPut <= LastKnownRequestProcessed(d)) return true;
    if (!wait) return false;
    XSync(d, False);
    return true;
}

// ---------------------------------------------------------------- frames

void IGraphicsLinux::AddWaiting(const IRECT& area, bool whole) {
    if (area.W() <= 0.f || area.H() <= 0.f) return;
    if (mWaiting.size() < kMaxWaitingAreas) {
        mWaiting.push_back({area, whole});
        return;
    }
    Waiting all{area, whole};
    for (const Waiting& w : mWaiting) all.area = all.area.Union(w.area), all.whole = all.whole || w.whole;
    mWaiting.assign(1, all);
}

void IGraphicsLinux::Frame() {
    if (!Connected()) return;
    ProcessEvents();
    if (!Connected()) return;
    mGraphics.OnFrame();
    for (const IRECT& r : mGraphics.FrameAreas()) AddWaiting(r, false);
    PresentWaiting(false);
    UpdateFocus();
    if (Connected()) XFlush(dpyOf(mDisplay));
}

void IGraphicsLinux::PresentAll() {
    if (!Connected()) return;
    AddWaiting(IRECT(0.f, 0.f, float(mGraphics.ImageWidth()), float(mGraphics.ImageHeight())), true);
    PresentWaiting(true);
    if (Connected()) XFlush(dpyOf(mDisplay));
}

void IGraphicsLinux::PresentWaiting(bool wait) {
    if (mWaiting.empty() || !Connected()) return;
    Display* d = dpyOf(mDisplay);
    const int iw = mGraphics.ImageWidth(), ih = mGraphics.ImageHeight();
    const auto* src = reinterpret_cast<const unsigned char*>(mGraphics.ImageData());
    const int srcStride = mGraphics.ImageStride();
    GC gc = static_cast<GC>(mGC);
    const bool shm = mShm.available && EnsureShmImage(iw, ih);
    if (!Connected()) return;
    if (!shm) mShm.available = false;
    // The server may still be reading the last frame out of the segment: the areas wait for the
    // next frame rather than the frame for the server.
    if (shm && (!ShmFree(wait) || !Connected())) return;
    // A new segment holds nothing the window shows.
    const bool fresh = shm && mShm.fresh;
    // Without shared memory, the image's own pixels are lent to Xlib for the calls.
    XImage* img = shm ? static_cast<XImage*>(mShm.image)
                      : XCreateImage(d, static_cast<Visual*>(mVisual), unsigned(mDepth), ZPixmap, 0,
                                     reinterpret_cast<char*>(const_cast<unsigned char*>(src)), unsigned(iw),
                                     unsigned(ih), 32, srcStride);
    if (!img) return;
    if (!shm) img->byte_order = LSBFirst; // cairo's native-endian pixels on this machine
    // The copies first, then the puts: only the last put asks for the server's report.
    struct Put {
        int x, y;
        unsigned w, h;
    };
    std::array<Put, kMaxWaitingAreas> puts;
    size_t n = 0;
    for (const Waiting& waiting : mWaiting) {
        if (!Connected()) break;
        const IRECT& r = waiting.area;
        const int x0 = std::clamp(int(r.L), 0, iw), x1 = std::clamp(int(r.R), 0, iw);
        const int y0 = std::clamp(int(r.T), 0, ih), y1 = std::clamp(int(r.B), 0, ih);
        if (x1 <= x0 || y1 <= y0) continue;
        const unsigned w = unsigned(x1 - x0), h = unsigned(y1 - y0);
        if (!shm) {
            XPutImage(d, mWindow, gc, img, x0, y0, x0, y0, w, h);
            continue;
        }
        // The segment holds what the window shows: only the rows that differ from it are copied and
        // put (a repainted area often comes out as it was, as a settled fade does).
        const bool whole = waiting.whole || fresh;
        int first = whole ? y0 : y1, last = whole ? y1 - 1 : y0 - 1;
        for (int y = y0; y < y1; ++y) {
            char* to = img->data + size_t(y) * size_t(img->bytes_per_line) + size_t(x0) * 4;
            const unsigned char* from = src + size_t(y) * size_t(srcStride) + size_t(x0) * 4;
            if (!whole && std::memcmp(to, from, size_t(w) * 4) == 0) continue;
            std::memcpy(to, from, size_t(w) * 4);
            first = std::min(first, y), last = std::max(last, y);
        }
        if (last >= first) puts[n++] = {x0, first, w, unsigned(last - first + 1)};
    }
    for (size_t i = 0; i < n && Connected(); ++i) {
        mShm.lastPut = NextRequest(d);
        XShmPutImage(d, mWindow, gc, img, puts[i].x, puts[i].y, puts[i].x, puts[i].y, puts[i].w, puts[i].h,
                     i + 1 == n ? True : False);
    }
    if (shm) mShm.fresh = false;
    if (!shm) {
        img->data = nullptr;
        XDestroyImage(img);
    }
    mWaiting.clear();
}

void IGraphicsLinux::Sync() {
    if (Connected()) XSync(dpyOf(mDisplay), False);
}

void IGraphicsLinux::SetWindowSize(int w, int h) {
    if (!Connected() || w <= 0 || h <= 0) return;
    if (w != mWindowW || h != mWindowH) {
        mWindowW = w, mWindowH = h;
        XResizeWindow(dpyOf(mDisplay), mWindow, unsigned(w), unsigned(h));
    }
    mGraphics.SetAllControlsDirty();
    XFlush(dpyOf(mDisplay));
}

// ---------------------------------------------------------------- events

float IGraphicsLinux::ToLogical(int devicePixels) const {
    return float(devicePixels) / mGraphics.GetTotalScale();
}

void IGraphicsLinux::ProcessEvents() {
    if (!Connected()) return;
    Display* d = dpyOf(mDisplay);
    // One read of the connection per call; what handling the events queues is taken too.
    bool handled = false;
    for (int n = XEventsQueued(d, QueuedAfterReading); n > 0; n = XEventsQueued(d, QueuedAlready)) {
        if (!Connected()) return;
        XEvent ev;
        XNextEvent(d, &ev);
        // Only the newest of a run of pointer movements matters.
        if (ev.type == MotionNotify)
            while (XCheckTypedWindowEvent(d, mWindow, MotionNotify, &ev)) {
            }
        if (!Connected()) return;
        HandleEvent(&ev);
        if (!Connected()) return;
        handled = true;
    }
    // Answers the handlers gave (a selection's data, a focus change) go out now.
    if (handled) XFlush(d);
}

void IGraphicsLinux::HandleEvent(void* xevent) {
    XEvent& ev = *static_cast<XEvent*>(xevent);
    Display* d = dpyOf(mDisplay);
    switch (ev.type) {
    case Expose: {
        const XExposeEvent& e = ev.xexpose;
        AddWaiting(IRECT(float(e.x), float(e.y), float(e.x + e.width), float(e.y + e.height)), true);
        mFocusWaitsForMap = false;
        break;
    }
    case ConfigureNotify:
        if (ev.xconfigure.window == mWindow) mWindowW = ev.xconfigure.width, mWindowH = ev.xconfigure.height;
        break;
    case ButtonPress: {
        const XButtonEvent& e = ev.xbutton;
        mLastEventTime = e.time;
        // A click here asks for the keyboard again, if the editor wants it.
        mKeyboardTaken = false;
        mPointerX = e.x, mPointerY = e.y;
        const float x = ToLogical(e.x), y = ToLogical(e.y);
        if (e.button == Button1 || e.button == Button3) {
            // With neither button down before this one, a press still held lost its release to
            // another client: it is over. A second button leaves the held press, and a locked
            // pointer's travel, as they are.
            if (mGraphics.IsMouseButtonDown() && !(e.state & (Button1Mask | Button3Mask)))
                mGraphics.EndPress();
            if (!mGraphics.IsMouseButtonDown()) mVirtualX = float(e.x), mVirtualY = float(e.y);
            mGraphics.OnMouseDown(x, y, modifiersOf(e.state, e.button == Button1, e.button == Button3));
        } else if (e.button == Button4 || e.button == Button5) {
            mGraphics.OnMouseWheel(x, y, modifiersOf(e.state, false, false),
                                   e.button == Button4 ? 1.f : -1.f);
        }
        break;
    }
    case ButtonRelease: {
        const XButtonEvent& e = ev.xbutton;
        mLastEventTime = e.time;
        if (e.button != Button1 && e.button != Button3) break;
        // A locked pointer is let go where it is held: the context takes it from there.
        if (!mPointerLocked) mPointerX = e.x, mPointerY = e.y;
        mGraphics.OnMouseUp(ToLogical(e.x), ToLogical(e.y),
                            modifiersOf(e.state, e.button == Button1, e.button == Button3));
        break;
    }
    case MotionNotify: {
        const XMotionEvent& e = ev.xmotion;
        mLastEventTime = e.time;
        const IMouseMod mod =
            modifiersOf(e.state, (e.state & Button1Mask) != 0, (e.state & Button3Mask) != 0);
        if (mPointerLocked) {
            const int dx = e.x - mLockX, dy = e.y - mLockY;
            if (dx == 0 && dy == 0) break; // our own warp coming back
            mVirtualX += float(dx), mVirtualY += float(dy);
            XWarpPointer(d, None, mWindow, 0, 0, 0, 0, mLockX, mLockY);
            const float s = mGraphics.GetTotalScale();
            mGraphics.OnMouseMove(mVirtualX / s, mVirtualY / s, mod);
        } else {
            mPointerX = e.x, mPointerY = e.y;
            mVirtualX = float(e.x), mVirtualY = float(e.y);
            mGraphics.OnMouseMove(ToLogical(e.x), ToLogical(e.y), mod);
        }
        break;
    }
    case LeaveNotify:
        // A grab moving the pointer elsewhere is not the pointer leaving.
        if (ev.xcrossing.mode == NotifyNormal && !mPointerLocked) mGraphics.OnMouseOut();
        // Keys that follow the pointer go with it (a grab leaves both where they are): their releases
        // reach another window.
        if (ev.xcrossing.mode != NotifyGrab && mGraphics.IsAnyKeyHeld() &&
            KeysFollowPointerHere(FocusedWindow()))
            mGraphics.OnKeyboardLost();
        break;
    case FocusOut:
        if (mGraphics.IsAnyKeyHeld() && (ev.xfocus.mode == NotifyGrab || !KeyboardComesHere()))
            mGraphics.OnKeyboardLost();
        // Taken by another window (a grab leaves it ours): not ours to give back, and not taken
        // back until the user clicks here.
        if (mHaveFocus && FocusedWindow() != mWindow) mHaveFocus = false, mKeyboardTaken = true;
        break;
    case FocusIn:
        // Given back to us by whoever took it: ours again, to give back when the dialog closes.
        if (mKeyboardTaken && FocusedWindow() == mWindow) mHaveFocus = true, mKeyboardTaken = false;
        break;
    case UnmapNotify:
        if (ev.xunmap.window == mWindow) mGraphics.OnKeyboardLost();
        break;
    case KeyPress:
    case KeyRelease: {
        XKeyEvent& e = ev.xkey;
        mLastEventTime = e.time;
        // Where the server cannot report repeats as presses alone, each comes as a release and a
        // press at the same server time: the key is still down.
        if (ev.type == KeyRelease && XEventsQueued(d, QueuedAfterReading) > 0) {
            XEvent next;
            XPeekEvent(d, &next);
            if (next.type == KeyPress && next.xkey.keycode == e.keycode && next.xkey.time == e.time &&
                next.xkey.window == e.window)
                break;
        }
        KeySym ks = NoSymbol;
        char buf[16];
        XLookupString(&e, buf, sizeof(buf), &ks, nullptr);
        const int vk = virtualKeyFromKeysym(ks);
        const std::string text = (e.state & (ControlMask | Mod1Mask)) ? std::string() : keysymText(ks);
        // A key's release is told whatever it types by then: the key itself was held.
        if (vk == kVK_NONE && text.empty() && ev.type == KeyPress) break;
        const IKeyPress key(text.c_str(), vk, (e.state & ShiftMask) != 0, (e.state & ControlMask) != 0,
                            (e.state & Mod1Mask) != 0, e.keycode);
        if (ev.type == KeyPress)
            mGraphics.OnKeyDown(key);
        else
            mGraphics.OnKeyUp(key);
        break;
    }
    case SelectionRequest:
        AnswerSelectionRequest(&ev);
        break;
    case SelectionClear:
        if (ev.xselectionclear.selection == mAtomClipboard) mOwnClipboard = false, mClipboard.clear();
        break;
    default:
        break; // the shared-memory puts' reports: their serials are all they carry
    }
}

// ---------------------------------------------------------------- keyboard focus

unsigned long IGraphicsLinux::FocusedWindow() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpyOf(mDisplay), &focus, &revert);
    return Connected() ? focus : None;
}

bool IGraphicsLinux::KeysFollowPointerHere(unsigned long focus) {
    if (focus == mWindow || focus == None) return false;
    if (focus == PointerRoot) return true;
    // Keys given to a window go to whichever of its descendants holds the pointer.
    Display* d = dpyOf(mDisplay);
    for (Window w = mWindow;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
        if (children) XFree(children);
        if (parent == focus) return true;
        if (parent == root || parent == None) return false;
        w = parent;
    }
}

bool IGraphicsLinux::KeyboardComesHere() {
    const unsigned long focus = FocusedWindow();
    if (focus == mWindow) return true;
    if (!KeysFollowPointerHere(focus)) return false;
    // The deepest window under the pointer.
    Display* d = dpyOf(mDisplay);
    Window under = DefaultRootWindow(d), root = 0, child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    while (XQueryPointer(d, under, &root, &child, &rootX, &rootY, &x, &y, &mask) && child != None)
        under = child;
    return Connected() && under == mWindow;
}

void IGraphicsLinux::UpdateFocus() {
    if (!Connected()) return;
    Display* d = dpyOf(mDisplay);
    const bool want = mGraphics.WantsKeyboardFocus();
    if (!want) mKeyboardTaken = false; // the next dialog asks afresh
    if (want == mHaveFocus || mFocusWaitsForMap || (want && mKeyboardTaken)) return;
    XWindowAttributes wa{};
    if (!XGetWindowAttributes(d, mWindow, &wa) || wa.map_state != IsViewable) {
        // Not asked again each frame: a window coming onto the screen is exposed.
        mFocusWaitsForMap = true;
        return;
    }
    if (want) {
        Window before = 0;
        int revert = 0;
        XGetInputFocus(d, &before, &revert);
        if (!Connected()) return;
        // PointerRoot too (no window manager, or one whose keyboard follows the pointer): given
        // back, the keyboard follows the pointer again instead of staying here.
        mFocusBefore = before;
        XSetInputFocus(d, mWindow, RevertToParent, CurrentTime);
        mHaveFocus = true;
    } else {
        // Back to whoever had it, if it is still ours to give.
        Window now = 0;
        int revert = 0;
        XGetInputFocus(d, &now, &revert);
        if (!Connected()) return;
        if (now == mWindow && mFocusBefore) XSetInputFocus(d, mFocusBefore, RevertToParent, CurrentTime);
        mHaveFocus = false;
    }
}

// ---------------------------------------------------------------- cursor

void IGraphicsLinux::HideCursor(bool hide, bool lock) {
    if (!Connected()) return;
    Display* d = dpyOf(mDisplay);
    if (hide && !mCursorHidden) XDefineCursor(d, mWindow, mBlankCursor);
    if (!hide && mCursorHidden) XUndefineCursor(d, mWindow);
    mCursorHidden = hide;
    // Held in place while hidden: each movement is read as a step away from the lock point.
    const bool locked = hide && lock;
    if (locked && !mPointerLocked) mLockX = mPointerX, mLockY = mPointerY;
    mPointerLocked = locked;
    XFlush(d);
}

// ---------------------------------------------------------------- clipboard

void IGraphicsLinux::SetClipboardText(const std::string& text) {
    if (!Connected()) return;
    Display* d = dpyOf(mDisplay);
    mClipboard = text;
    XSetSelectionOwner(d, mAtomClipboard, mWindow, mLastEventTime ? mLastEventTime : CurrentTime);
    mOwnClipboard = XGetSelectionOwner(d, mAtomClipboard) == mWindow;
    if (Connected()) XFlush(d);
}

void IGraphicsLinux::AnswerSelectionRequest(void* xevent) {
    Display* d = dpyOf(mDisplay);
    const XSelectionRequestEvent& req = static_cast<XEvent*>(xevent)->xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    // Old clients leave the property out and mean the target's name.
    reply.property = req.property != None ? req.property : req.target;
    if (!mOwnClipboard || req.selection != mAtomClipboard) {
        reply.property = None;
    } else if (req.target == mAtomTargets) {
        const Atom targets[] = {mAtomTargets, mAtomUtf8, mAtomText, XA_STRING};
        XChangeProperty(d, req.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets), 4);
    } else if (req.target == mAtomUtf8 || req.target == mAtomText || req.target == XA_STRING) {
        XChangeProperty(d, req.requestor, reply.property, req.target == XA_STRING ? XA_STRING : mAtomUtf8, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(mClipboard.data()),
                        int(mClipboard.size()));
    } else {
        reply.property = None;
    }
    XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

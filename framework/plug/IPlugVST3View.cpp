#include "IPlugVST3View.h"
#include "IGraphics.h"
#include "IGraphicsLinux.h"
#include "IPlugVST3.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace Steinberg;

namespace iplug {

namespace {

// The VST 3 virtual key codes (pluginterfaces/base/keycodes.h, which the SDK subset lacks).
enum Vst3Key : int16 {
    kBack = 1,
    kTab = 2,
    kReturn = 4,
    kEscape = 6,
    kSpace = 7,
    kNext = 8,
    kEnd = 9,
    kHome = 10,
    kLeft = 11,
    kUp = 12,
    kRight = 13,
    kDown = 14,
    kPageUp = 15,
    kPageDown = 16,
    kEnter = 19,
    kDelete = 22,
    kNumpad0 = 24,
    kNumpad9 = 33,
    kShift = 54,
    kControl = 55,
    kFirstAscii = 128, // codes from here are ASCII '0'.. offset by this
};
enum Vst3Modifier : int16 {
    kShiftKey = 1 << 0,
    kAlternateKey = 1 << 1,
    kCommandKey = 1 << 2,
    kControlKey = 1 << 3
};

int virtualKeyOf(char16 key, int16 code) {
    switch (code) {
    case kBack:
        return kVK_BACK;
    case kTab:
        return kVK_TAB;
    case kReturn:
    case kEnter:
        return kVK_RETURN;
    case kEscape:
        return kVK_ESCAPE;
    case kSpace:
        return kVK_SPACE;
    case kPageUp:
        return kVK_PRIOR;
    case kNext:
    case kPageDown:
        return kVK_NEXT;
    case kEnd:
        return kVK_END;
    case kHome:
        return kVK_HOME;
    case kLeft:
        return kVK_LEFT;
    case kUp:
        return kVK_UP;
    case kRight:
        return kVK_RIGHT;
    case kDown:
        return kVK_DOWN;
    case kDelete:
        return kVK_DELETE;
    case kShift:
        return kVK_SHIFT;
    case kControl:
        return kVK_CONTROL;
    default:
        break;
    }
    if (code >= kNumpad0 && code <= kNumpad9) return kVK_0 + (code - kNumpad0);
    int c = code >= kFirstAscii ? code - kFirstAscii + '0' : key;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return c;
    if (c == ' ') return kVK_SPACE;
    return kVK_NONE;
}

void appendUtf8(std::string& s, unsigned cp) {
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xc0 | (cp >> 6)), s += char(0x80 | (cp & 0x3f));
    } else {
        s += char(0xe0 | (cp >> 12)), s += char(0x80 | ((cp >> 6) & 0x3f)), s += char(0x80 | (cp & 0x3f));
    }
}

} // namespace

IKeyPress keyPressFromVst3(char16 key, int16 keyCode, int16 modifiers) {
    const bool ctrl = (modifiers & (kCommandKey | kControlKey)) != 0, alt = (modifiers & kAlternateKey) != 0;
    std::string text;
    // Characters the key types, surrogate halves aside; none while a shortcut modifier is held.
    if (key >= 0x20 && key != 0x7f && !(key >= 0xd800 && key <= 0xdfff) && !ctrl && !alt)
        appendUtf8(text, unsigned(key));
    return IKeyPress(text.c_str(), virtualKeyOf(key, keyCode), (modifiers & kShiftKey) != 0, ctrl, alt);
}

IPlugVST3View::IPlugVST3View(IPlugVST3& plug, IGraphics* graphics) : mPlug(plug), mUnopened(graphics) {
    mPlug.addRef();
    if (mUnopened) mWidth = mUnopened->ImageWidth(), mHeight = mUnopened->ImageHeight();
}

IPlugVST3View::~IPlugVST3View() {
    Detach();
    mUnopened.reset();
    mPlug.release();
}

// ---------------------------------------------------------------- FUnknown

tresult PLUGIN_API IPlugVST3View::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    void* found = nullptr;
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPlugView::iid))
        found = static_cast<IPlugView*>(this);
    else if (FUnknownPrivate::iidEqual(iid, IPlugViewContentScaleSupport::iid))
        found = static_cast<IPlugViewContentScaleSupport*>(this);
    else if (FUnknownPrivate::iidEqual(iid, Linux::IEventHandler::iid))
        found = static_cast<Linux::IEventHandler*>(this);
    else if (FUnknownPrivate::iidEqual(iid, Linux::ITimerHandler::iid))
        found = static_cast<Linux::ITimerHandler*>(this);
    *obj = found;
    if (!found) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API IPlugVST3View::addRef() {
    return ++mRefCount;
}

uint32 PLUGIN_API IPlugVST3View::release() {
    const uint32 left = --mRefCount;
    if (left == 0) delete this;
    return left;
}

// ---------------------------------------------------------------- attach and remove

tresult PLUGIN_API IPlugVST3View::isPlatformTypeSupported(FIDString type) {
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API IPlugVST3View::attached(void* parent, FIDString type) {
    // One editor per instance: a second view stays closed while another one is open.
    if (!parent || isPlatformTypeSupported(type) != kResultTrue || mWindow || mPlug.GetUI())
        return kResultFalse;
    // Without the host's run loop nothing would ever draw or answer: refuse rather than show a
    // frozen window.
    if (!mFrame) return kResultFalse;
    Linux::IRunLoop* loop = nullptr;
    if (mFrame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) != kResultOk || !loop)
        return kResultFalse;
    mRunLoop = loop;
    // A view attached again after removed() gets a fresh editor.
    IGraphics* graphics = mUnopened ? mUnopened.release() : mPlug.CreateGraphics();
    if (graphics) graphics->SetScreenScale(mScreenScale);
    mGraphics = OpenEditor(mPlug, graphics); // the plug-in owns it from here until CloseEditor
    if (!mGraphics) {
        Detach();
        return kResultFalse;
    }

    std::string error;
    mWindow = IGraphicsLinux::Open(
        *mGraphics, reinterpret_cast<uintptr_t>(parent), [this](int w, int h) { return RequestResize(w, h); },
        error);
    if (mWindow) {
        mHandlerRegistered = mRunLoop->registerEventHandler(this, mWindow->ConnectionFd()) == kResultOk;
        mTimerRegistered = mRunLoop->registerTimer(this, kFrameIntervalMs) == kResultOk;
    }
    if (!mWindow || !mHandlerRegistered || !mTimerRegistered) {
        if (!error.empty()) std::fprintf(stderr, "Quillo: editor not opened: %s\n", error.c_str());
        Detach();
        return kResultFalse;
    }
    // The first picture at once, not a frame later.
    mWindow->Frame();
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3View::removed() {
    const bool wasAttached = mWindow != nullptr;
    Detach();
    return wasAttached ? kResultOk : kResultFalse;
}

void IPlugVST3View::LeaveRunLoop() {
    if (mRunLoop) {
        if (mTimerRegistered) mRunLoop->unregisterTimer(this);
        if (mHandlerRegistered) mRunLoop->unregisterEventHandler(this);
    }
    mTimerRegistered = mHandlerRegistered = false;
}

void IPlugVST3View::Detach() {
    LeaveRunLoop();
    if (mRunLoop) mRunLoop->release();
    mRunLoop = nullptr;
    mWindow.reset();
    if (mGraphics) {
        mWidth = mGraphics->ImageWidth(), mHeight = mGraphics->ImageHeight();
        // Every control goes with the context; an editor attached again is made anew.
        if (mPlug.GetUI() == mGraphics) CloseEditor(mPlug);
        mGraphics = nullptr;
    }
}

// ---------------------------------------------------------------- size

void IPlugVST3View::CurrentSize(int& w, int& h) const {
    if (mResizing)
        w = mRequestedW, h = mRequestedH;
    else if (const IGraphics* g = mGraphics ? mGraphics : mUnopened.get())
        w = g->ImageWidth(), h = g->ImageHeight();
    else
        w = mWidth, h = mHeight;
}

tresult PLUGIN_API IPlugVST3View::getSize(ViewRect* size) {
    if (!size) return kInvalidArgument;
    int w = 0, h = 0;
    CurrentSize(w, h);
    *size = ViewRect(0, 0, w, h);
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3View::onSize(ViewRect* newSize) {
    if (!newSize) return kInvalidArgument;
    if (mWindow) mWindow->SetWindowSize(newSize->getWidth(), newSize->getHeight());
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3View::canResize() {
    // The sizes come from the editor's own menu, not from dragging the host's window.
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3View::checkSizeConstraint(ViewRect* rect) {
    if (!rect) return kInvalidArgument;
    int w = 0, h = 0;
    CurrentSize(w, h);
    rect->right = rect->left + w;
    rect->bottom = rect->top + h;
    return kResultTrue;
}

bool IPlugVST3View::RequestResize(int w, int h) {
    if (!mFrame || w <= 0 || h <= 0) return false;
    mResizing = true;
    mRequestedW = w, mRequestedH = h;
    ViewRect r(0, 0, w, h);
    const tresult res = mFrame->resizeView(this, &r);
    mResizing = false;
    if (res != kResultTrue && res != kResultOk) return false;
    if (mWindow) mWindow->SetWindowSize(w, h);
    return true;
}

tresult PLUGIN_API IPlugVST3View::setContentScaleFactor(ScaleFactor factor) {
    if (!(factor > 0.f) || !std::isfinite(factor) || factor > 8.f) return kInvalidArgument;
    if (factor == mScreenScale) return kResultOk;
    mScreenScale = factor;
    if (mUnopened) mUnopened->SetScreenScale(factor);
    if (!mGraphics) return kResultOk;
    mGraphics->SetScreenScale(factor);
    if (mWindow && mFrame) {
        // The host set the scale; it is told the size that follows from it.
        ViewRect r(0, 0, mGraphics->ImageWidth(), mGraphics->ImageHeight());
        mFrame->resizeView(this, &r);
        mWindow->SetWindowSize(r.getWidth(), r.getHeight());
    }
    return kResultOk;
}

// ---------------------------------------------------------------- input from the host

tresult PLUGIN_API IPlugVST3View::onWheel(float distance) {
    if (!EditorStillOpen() || !std::isfinite(distance)) return kResultFalse;
    float x = 0.f, y = 0.f;
    mGraphics->GetMouseLocation(x, y);
    mGraphics->OnMouseWheel(x, y, IMouseMod(), distance);
    return kResultTrue;
}

tresult PLUGIN_API IPlugVST3View::onKeyDown(char16 key, int16 keyCode, int16 modifiers) {
    if (!EditorStillOpen()) return kResultFalse;
    const IKeyPress k = keyPressFromVst3(key, keyCode, modifiers);
    if (k.VK == kVK_NONE && k.utf8[0] == 0) return kResultFalse;
    // A key the editor does not take stays the host's (its shortcuts keep working).
    return mGraphics->OnKeyDown(k) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API IPlugVST3View::onKeyUp(char16 key, int16 keyCode, int16 modifiers) {
    if (!EditorStillOpen()) return kResultFalse;
    const IKeyPress k = keyPressFromVst3(key, keyCode, modifiers);
    if (k.VK == kVK_NONE && k.utf8[0] == 0) return kResultFalse;
    return mGraphics->OnKeyUp(k) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API IPlugVST3View::onFocus(TBool state) {
    if (mWindow) mWindow->SetHostFocus(state != 0);
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3View::setFrame(IPlugFrame* frame) {
    mFrame = frame;
    return kResultOk;
}

// ---------------------------------------------------------------- run loop

bool IPlugVST3View::EditorStillOpen() {
    if (!mWindow) return false;
    if (mPlug.GetUI() == mGraphics) return !mWindow->ConnectionLost();
    // The plug-in closed its editor itself: the window goes, the context is already gone.
    mWindow->ForgetGraphics();
    mGraphics = nullptr;
    Detach();
    return false;
}

void PLUGIN_API IPlugVST3View::onFDIsSet(Linux::FileDescriptor) {
    if (EditorStillOpen()) mWindow->ProcessEvents();
}

void PLUGIN_API IPlugVST3View::onTimer() {
    if (EditorStillOpen()) mWindow->Frame();
    // A window whose connection is lost leaves the run loop, from the timer: a host may be going
    // through the descriptor's handlers while it calls one. It is freed when the view is removed.
    // A press on it will never be released: what it began ends now, not when the host closes it.
    if (mWindow && mWindow->ConnectionLost()) {
        if (mGraphics && mPlug.GetUI() == mGraphics) mGraphics->EndPress();
        LeaveRunLoop();
    }
}

} // namespace iplug

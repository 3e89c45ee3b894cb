#pragma once
// The editor in an X11 child window: our own connection to the X server, a window inside the
// host's, X events turned into the graphics context's input, and each frame's redrawn area put
// onto the window (shared memory when the server offers it). Everything runs on the thread that
// calls it; the owner drives it from the host's event loop.
#include "IGraphics.h"
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The key number the editor uses for an X keysym; kVK_NONE for keys it has no number for.
int virtualKeyFromKeysym(unsigned long keysym);

class IGraphicsLinux {
public:
    // Asked for a new window size in device pixels; false keeps the old size.
    using ResizeRequestFunc = std::function<bool(int deviceWidth, int deviceHeight)>;

    // Connects to the display named by $DISPLAY and opens a child of parent at the context's image
    // size. Null with a reason in error when that fails; nothing is left open then.
    static std::unique_ptr<IGraphicsLinux> Open(IGraphics& graphics, unsigned long parent,
                                                ResizeRequestFunc requestResize, std::string& error);
    ~IGraphicsLinux();
    IGraphicsLinux(const IGraphicsLinux&) = delete;
    IGraphicsLinux& operator=(const IGraphicsLinux&) = delete;

    // The connection's file descriptor, readable when events arrive.
    int ConnectionFd() const;
    unsigned long WindowID() const { return mWindow; }
    bool UsesSharedMemory() const { return mShm.available; }

    // Handles every event that has arrived.
    void ProcessEvents();
    // Events, then one frame of the context, then the redrawn area onto the window.
    void Frame();
    // Puts the whole image onto the window now.
    void PresentAll();
    // Waits until the server has handled every request made so far.
    void Sync();
    // The host gave the view a new size.
    void SetWindowSize(int deviceWidth, int deviceHeight);
    // Whether the host gave the view the keyboard focus.
    void SetHostFocus(bool focused) { mHostFocus = focused; }
    bool HasKeyboardFocus() const { return mHaveFocus; }
    // The context was deleted behind the window's back: it is not touched again.
    void ForgetGraphics() { mPlatform = nullptr; }
    // The connection to the X server broke (the server went away or killed our client): the
    // window shows nothing more and makes no further request; closing it only frees.
    bool ConnectionLost() const { return mConnectionLost; }

private:
    class Platform;
    struct Shm {
        bool available = false;
        void* image = nullptr; // XImage*
        void* info = nullptr;  // XShmSegmentInfo*
        bool attached = false;
        bool fresh = false; // made since the last put
        // Request serial of the last put: the segment is rewritten only once the server has got
        // past it.
        unsigned long lastPut = 0;
        int w = 0, h = 0;
    };
    // An area to put onto the window; whole: all of it, else only the rows that differ from
    // what the window shows.
    struct Waiting {
        IRECT area;
        bool whole = false;
    };

    IGraphicsLinux(IGraphics& graphics, ResizeRequestFunc requestResize);
    bool Create(unsigned long parent, std::string& error);
    void Close();
    bool Connected() const { return mDisplay && !mConnectionLost; }
    void HandleEvent(void* xevent);
    // Puts the waiting areas onto the window. Without wait, they keep waiting while the server is
    // still reading the segment.
    void PresentWaiting(bool wait);
    void AddWaiting(const IRECT& area, bool whole); // device pixels
    bool ShmFree(bool wait);
    bool EnsureShmImage(int w, int h);
    void ReleaseShmImage();
    void UpdateFocus();
    unsigned long FocusedWindow(); // None when the connection is lost
    // Whether keys given to focus reach this window while the pointer is on it: focus is the root's
    // pointer focus or an ancestor of ours.
    bool KeysFollowPointerHere(unsigned long focus);
    // Whether key presses reach this window now.
    bool KeyboardComesHere();
    void HideCursor(bool hide, bool lock);
    void SetClipboardText(const std::string& text);
    void AnswerSelectionRequest(void* xevent);
    float ToLogical(int devicePixels) const;

    IGraphics& mGraphics;
    ResizeRequestFunc mRequestResize;
    Platform* mPlatform = nullptr; // owned by the graphics context
    void* mDisplay = nullptr;      // Display*
    bool mConnectionLost = false;  // set by Xlib, from inside whichever call found it
    unsigned long mWindow = 0;
    void* mGC = nullptr;     // GC
    void* mVisual = nullptr; // Visual*
    int mDepth = 24;
    int mWindowW = 0, mWindowH = 0;
    unsigned long mBlankCursor = 0;
    unsigned long mLastEventTime = 0; // server time of the last input event
    // Areas redrawn or exposed and not yet put onto the window, in device pixels.
    std::vector<Waiting> mWaiting;

    // Pointer, in device pixels.
    int mPointerX = 0, mPointerY = 0;
    bool mCursorHidden = false;
    bool mPointerLocked = false;
    int mLockX = 0, mLockY = 0;             // where the hidden pointer is held
    float mVirtualX = 0.f, mVirtualY = 0.f; // where the drag has got to

    bool mHostFocus = false;
    bool mHaveFocus = false;
    // Taking the keyboard failed as the window was not on screen: tried again once it is exposed.
    bool mFocusWaitsForMap = false;
    unsigned long mFocusBefore = 0; // who had the keyboard before we took it: a window, or PointerRoot
    // Another window took the keyboard while the editor wanted it: asked for again on a click.
    bool mKeyboardTaken = false;

    std::string mClipboard;
    bool mOwnClipboard = false;
    unsigned long mAtomClipboard = 0, mAtomTargets = 0, mAtomUtf8 = 0, mAtomText = 0, mAtomXEmbed = 0,
                  mAtomXEmbedInfo = 0;

    Shm mShm;
};

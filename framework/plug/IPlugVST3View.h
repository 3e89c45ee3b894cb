#pragma once
// The editor's view as a VST 3 host sees it: an X11 child window of the host's window, run from
// the host's own event loop (its run loop's timer and a handler for our X connection). No thread
// of our own touches the editor.
#include "IGraphicsStructs.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <atomic>
#include <memory>

class IGraphics;
class IGraphicsLinux;

namespace iplug {

class IPlugVST3;

// A VST 3 key event (character, virtual key code, modifier bits) as the editor's key press.
IKeyPress keyPressFromVst3(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers);

class IPlugVST3View : public Steinberg::IPlugView,
                      public Steinberg::IPlugViewContentScaleSupport,
                      public Steinberg::Linux::IEventHandler,
                      public Steinberg::Linux::ITimerHandler {
public:
    static constexpr int kFrameIntervalMs = 16;

    // Takes the graphics context the plug-in made for this view; it becomes the plug-in's open
    // editor when the host attaches the view.
    IPlugVST3View(IPlugVST3& plug, IGraphics* graphics);
    virtual ~IPlugVST3View();
    IPlugVST3View(const IPlugVST3View&) = delete;
    IPlugVST3View& operator=(const IPlugVST3View&) = delete;

    // --- FUnknown ---
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // --- IPlugView ---
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // --- IPlugViewContentScaleSupport ---
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    // --- the host's run loop ---
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;
    void PLUGIN_API onTimer() override;

    // The open window, for tests; null while not attached.
    IGraphicsLinux* Window() const { return mWindow.get(); }

private:
    bool RequestResize(int deviceWidth, int deviceHeight);
    void Detach();
    void LeaveRunLoop(); // the timer and the connection's handler
    bool EditorStillOpen();
    void CurrentSize(int& w, int& h) const;

    std::atomic<Steinberg::uint32> mRefCount{1};
    IPlugVST3& mPlug;
    std::unique_ptr<IGraphics> mUnopened; // made with the view, opened when attached
    IGraphics* mGraphics = nullptr;       // the open editor's, owned by the plug-in
    std::unique_ptr<IGraphicsLinux> mWindow;
    Steinberg::IPlugFrame* mFrame = nullptr;
    Steinberg::Linux::IRunLoop* mRunLoop = nullptr;
    bool mTimerRegistered = false;
    bool mHandlerRegistered = false;
    float mScreenScale = 1.f;
    int mWidth = 0, mHeight = 0; // device pixels, kept while no graphics context exists
    bool mResizing = false;      // inside our own request to the host
    int mRequestedW = 0, mRequestedH = 0;
};

} // namespace iplug

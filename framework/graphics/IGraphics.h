#pragma once
// The editor's graphics context: a list of controls in attach order drawn with cairo into one
// ARGB image, the mouse and key dispatch, and the dialogs the editor shows inside itself (popup
// menus, text entry, message box, save prompt). A window or a test feeds it events and frames.
#include "IControl.h"
#include "IEditorDelegate.h"
#include "IGraphicsPlatform.h"
#include "IGraphicsStructs.h"
#include "IPopupMenu.h"
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct NVGcontext;
struct GraphicsDrawState;
class GraphicsOverlay;
class PopupMenuOverlay;
class TextEntryOverlay;
class MessageBoxOverlay;
class SavePromptOverlay;

// An offscreen picture of part of the editor that a control keeps from frame to frame.
class ILayer {
public:
    ~ILayer();
    const IRECT& Bounds() const { return mRECT; }
    // Widens the box of visible pixels by a box in the picture's device pixels.
    void WidenInk(double L, double T, double R, double B);
    bool HasInk() const { return mInkL < mInkR && mInkT < mInkB; }
    // An alpha a layer's faintest pixels may keep without being visible to an erase.
    static constexpr int kFaint = 4;
    // Shrinks the box of brighter pixels to those there are.
    void TightenLive();

private:
    friend class IGraphics;
    ILayer() = default;
    void* mSurface = nullptr; // cairo image surface, device pixels
    IRECT mRECT;
    int mDevX = 0, mDevY = 0;
    // Device pixels of the picture that may be visible; every pixel outside is transparent, so
    // fading or drawing the picture there would change nothing.
    int mInkL = 0, mInkT = 0, mInkR = 0, mInkB = 0;
    // Within the visible box, the pixels brighter than faint; the box is made tight now and then.
    int mLiveL = 0, mLiveT = 0, mLiveR = 0, mLiveB = 0;
    unsigned mEnds = 0;
    const void* mOwnerGraphics = nullptr;
    unsigned mGeneration = 0;
};
using ILayerPtr = std::unique_ptr<ILayer>;

struct SVGDocument;

// An SVG document loaded from memory; its size is in pixels at the dpi it was loaded with.
struct ISVG {
    std::shared_ptr<SVGDocument> mDoc;
    bool IsValid() const { return mDoc != nullptr; }
    float W() const;
    float H() const;
};

enum class EMsgBoxType { OK, OKCancel, YesNo, YesNoCancel };
enum class EMsgBoxResult { NoResult = -1, Cancel = 0, OK = 1, Yes = 2, No = 3 };
enum class EFileAction { Open, Save };

using IMsgBoxCompletionHandlerFunc = std::function<void(EMsgBoxResult)>;
using IFileDialogCompletionHandlerFunc =
    std::function<void(const std::string& file, const std::string& folder)>;
using IDisplayTickFunc = std::function<void()>;
using IKeyHandlerFunc = std::function<bool(const IKeyPress& key, bool isUp)>;

class IGraphics {
public:
    IGraphics(IEditorDelegate& dlg, int w, int h, int fps = 60, float scale = 1.f);
    virtual ~IGraphics();
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    IEditorDelegate* GetDelegate() const { return &mDelegate; }
    void SetPlatform(std::unique_ptr<IGraphicsPlatform> platform);
    IGraphicsPlatform& Platform() const { return *mPlatform; }

    // ---- controls ----
    IControl* AttachControl(IControl* control, int ctrlTag = kNoTag, const char* group = "");
    void RemoveAllControls();
    int NControls() const { return static_cast<int>(mControls.size()); }
    IControl* GetControl(int idx) const;
    int GetControlIdx(const IControl* control) const;
    IControl* GetControlWithTag(int tag) const;
    void SetAllControlsDirty();
    void EnableMouseOver(bool enable) { mMouseOverEnabled = enable; }
    // Index of the control under the pointer, -1 for none.
    int GetMouseOver() const { return mMouseOverIdx; }
    // Where the pointer really is: while it is hidden and locked, where it was locked.
    void GetMouseLocation(float& x, float& y) const { x = mMouseX, y = mMouseY; }
    // True between a mouse-down on the editor and its mouse-up.
    bool IsMouseButtonDown() const { return mButtonHeld; }
    void SetDisplayTickFunc(IDisplayTickFunc f) { mTickFunc = std::move(f); }
    void SetKeyHandlerFunc(IKeyHandlerFunc f) { mKeyHandler = std::move(f); }
    // A locked pointer stays where it is while hidden, and shows again there; the positions events
    // give meanwhile are only a drag's travel.
    void HideMouseCursor(bool hide = true, bool lock = true);
    // A control that takes typed text (a search field) asks for the keyboard while it does.
    void RequestKeyboardFocus(bool want) { mKeyboardRequested = want; }
    // Whether the editor needs the keyboard: while a text entry, the save prompt or a message box
    // (Enter, Escape, Ctrl+C) is open, or while a control asked for it. A window takes the focus
    // only then, so host shortcuts keep working otherwise.
    bool WantsKeyboardFocus() const {
        return mKeyboardRequested || IsTextEntryOpen() || IsSavePromptOpen() || IsMessageBoxOpen();
    }
    bool IsCursorHidden() const { return mCursorHidden; }
    // Marks an area (logical pixels) for redraw.
    void Invalidate(const IRECT& r) { mInvalid = mInvalid.Union(r); }

    // ---- size and scale ----
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    int FPS() const { return mFPS; }
    float GetDrawScale() const { return mDrawScale; }
    float GetScreenScale() const { return mScreenScale; }
    float GetTotalScale() const { return mDrawScale * mScreenScale; }
    void SetScreenScale(float scale);
    float WindowWidth() const { return mWidth * mDrawScale; }
    float WindowHeight() const { return mHeight * mDrawScale; }
    // New logical size and draw scale; layers become invalid and everything is redrawn. False,
    // with nothing changed, when the window could not take the new size.
    bool Resize(int w, int h, float scale, bool needsPlatformResize = true);
    IRECT GetBounds() const { return IRECT(0.f, 0.f, float(mWidth), float(mHeight)); }

    // ---- frames ----
    // One display refresh: the tick function, then the dirty controls in attach order and the
    // dialogs on top. Returns the bounds of the redrawn areas in device pixels (empty when nothing
    // changed); the areas themselves are in FrameAreas().
    IRECT OnFrame();
    // The device-pixel areas the last frame redrew: a few, apart, so that two small changes far from
    // each other do not repaint everything between them.
    const std::vector<IRECT>& FrameAreas() const { return mFrameAreas; }
    // Counts the frames drawn: a control that every area reaching it draws again tells by it a
    // later area of the same frame.
    uint64_t FrameSerial() const { return mFrameSerial; }
    int ImageWidth() const;
    int ImageHeight() const;
    int ImageStride() const;               // bytes per row
    const uint32_t* ImageData() const;     // premultiplied ARGB, native endian
    uint32_t GetPixel(int x, int y) const; // device pixel as straight ARGB (0 outside)
    bool WritePNG(const char* path) const;

    // ---- input, in logical pixels ----
    // One press at a time: while a button is held, another button's press starts nothing and its
    // release ends nothing; the held press ends with its own button's release.
    void OnMouseDown(float x, float y, const IMouseMod& mod);
    void OnMouseUp(float x, float y, const IMouseMod& mod);
    // Pointer movement; a drag while a button is held.
    void OnMouseMove(float x, float y, const IMouseMod& mod);
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
    void OnMouseOut();
    // The press in progress ends as its release would, where the pointer is: the editor or its
    // window is going, and the real release will never come. A press on a dialog only ends.
    void EndPress();
    bool OnKeyDown(const IKeyPress& key);
    bool OnKeyUp(const IKeyPress& key);
    // The keyboard went elsewhere (another window took it, the pointer it follows left, the window
    // closes): no release of a key still down will come, so each is let go where its press went.
    void OnKeyboardLost();
    bool IsAnyKeyHeld() const { return !mHeldKeys.empty(); }
    static constexpr double kDoubleClickTime = 0.4;    // seconds between the presses
    static constexpr float kDoubleClickDistance = 4.f; // logical pixels

    // ---- drawing ----
    // With a destination-out blend inside a layer, an erase: of r's whole device pixels, whatever
    // clip is set.
    void FillRect(const IColor& color, const IRECT& r, const IBlend* blend = nullptr);
    void DrawRect(const IColor& color, const IRECT& r, const IBlend* blend = nullptr, float thickness = 1.f);
    void FillRoundRect(const IColor& color, const IRECT& r, float cornerRadius = 5.f,
                       const IBlend* blend = nullptr);
    void FillRoundRect(const IColor& color, const IRECT& r, float rTL, float rTR, float rBR, float rBL,
                       const IBlend* blend = nullptr);
    void DrawRoundRect(const IColor& color, const IRECT& r, float cornerRadius = 5.f,
                       const IBlend* blend = nullptr, float thickness = 1.f);
    void DrawRoundRect(const IColor& color, const IRECT& r, float rTL, float rTR, float rBR, float rBL,
                       const IBlend* blend = nullptr, float thickness = 1.f);
    void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                  float thickness = 1.f);
    // Angles in degrees from 12 o'clock, clockwise.
    void DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2,
                 const IBlend* blend = nullptr, float thickness = 1.f);
    void FillArc(const IColor& color, float cx, float cy, float r, float a1, float a2,
                 const IBlend* blend = nullptr);
    void DrawCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend = nullptr,
                    float thickness = 1.f);
    void FillCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend = nullptr);
    void DrawEllipse(const IColor& color, const IRECT& r, const IBlend* blend = nullptr,
                     float thickness = 1.f);
    void FillEllipse(const IColor& color, const IRECT& r, const IBlend* blend = nullptr);

    void PathClear();
    void PathClose();
    void PathMoveTo(float x, float y);
    void PathLineTo(float x, float y);
    void PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2);
    void PathQuadraticBezierTo(float cx, float cy, float x2, float y2);
    void PathArc(float cx, float cy, float r, float a1, float a2); // degrees, as DrawArc
    void PathCircle(float cx, float cy, float r);
    void PathEllipse(const IRECT& r);
    void PathRect(const IRECT& r);
    // Radii are clamped to half the shorter side.
    void PathRoundRect(const IRECT& r, float cornerRadius);
    void PathRoundRect(const IRECT& r, float rTL, float rTR, float rBR, float rBL);
    void PathFill(const IPattern& pattern, const IFillOptions& options = IFillOptions(),
                  const IBlend* blend = nullptr);
    // A thickness of 0 or less draws nothing.
    void PathStroke(const IPattern& pattern, float thickness,
                    const IStrokeOptions& options = IStrokeOptions(), const IBlend* blend = nullptr);
    void PathTransformSave();
    void PathTransformRestore();
    void PathTransformReset();
    void PathTransformTranslate(float x, float y);
    void PathTransformScale(float sx, float sy);
    void PathTransformScale(float s) { PathTransformScale(s, s); }
    void PathTransformRotate(float degrees);
    // Clips to r within the area being drawn; an empty rectangle clips back to that area.
    void PathClipRegion(const IRECT& r = IRECT());
    // While a control draws: whether the frame paints every device pixel of r (logical pixels), not
    // only the part of it that a neighbour's repaint reaches. The rest of a control drawn in part
    // keeps what it showed before. True outside a frame.
    bool DrawsWhole(const IRECT& r) const;

    // Layers: drawing between StartLayer/ResumeLayer and EndLayer goes to an offscreen picture
    // over r, in editor coordinates. A layer stops being valid when the context is resized.
    void StartLayer(IControl* owner, const IRECT& r);
    void ResumeLayer(ILayerPtr& layer);
    ILayerPtr EndLayer();
    bool CheckLayer(const ILayerPtr& layer) const;
    void DrawLayer(const ILayerPtr& layer, const IBlend* blend = nullptr);

    // Text. A font of size S is scaled so that its ascender minus descender spans S pixels;
    // that span is the height of a line.
    bool LoadFont(const char* fontID, const void* data, int dataSize);
    bool HasFont(const char* fontID) const;
    void DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend = nullptr);
    // Width of str; bounds becomes the box the text takes when drawn into bounds.
    float MeasureText(const IText& text, const char* str, IRECT& bounds) const;
    // Words wrapped to the width of bounds, '\n' breaks lines; lines as high as the size.
    void DrawMultiLineText(const IText& text, const char* str, const IRECT& bounds,
                           const IBlend* blend = nullptr);

    // SVG from memory, cached under its name.
    ISVG LoadSVG(const char* name, const void* data, int dataSize, const char* units = "px",
                 float dpi = 72.f);
    // Fitted into bounds (uniform scale from its top-left); the given colours replace the
    // picture's own stroke and fill colours.
    void DrawSVG(const ISVG& svg, const IRECT& bounds, const IBlend* blend = nullptr,
                 const IColor* strokeColor = nullptr, const IColor* fillColor = nullptr);

    // The vector-drawing context behind the nvg* functions.
    NVGcontext* GetDrawContext();

    // ---- dialogs drawn inside the editor ----
    // Shows menu anchored at bounds' top-left; a pick calls the completion function of the menu
    // holding the item (with that menu), then control.OnPopupMenuSelection.
    void CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds, int valIdx = 0);
    bool IsPopupMenuOpen() const;
    // A one-line editor over bounds. Enter (or a click elsewhere) commits through
    // control.OnTextEntryCompletion; Escape cancels. It gets keys before the key handler.
    void CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str = "",
                         int valIdx = kNoValIdx);
    void RemoveTextEntryControl();
    bool IsTextEntryOpen() const;
    // Non-blocking: the result goes to the completion handler when the box is closed.
    EMsgBoxResult ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                                 IMsgBoxCompletionHandlerFunc completion = nullptr);
    bool IsMessageBoxOpen() const;
    // Save: a name prompt for a plain file name in folder, extension ext added when missing,
    // confirmation before replacing a file. The completion gets the full path and the folder,
    // or an empty file when cancelled. Open is not offered inside the editor: cancelled at once.
    void PromptForFile(const std::string& fileName, const std::string& folder, EFileAction action,
                       const std::string& ext, IFileDialogCompletionHandlerFunc completion);
    bool IsSavePromptOpen() const;
    bool OpenURL(const char* url, const char* msgWindowTitle = nullptr, const char* confirmMsg = nullptr,
                 const char* errMsgOnFailure = nullptr);
    bool RevealPathInExplorerOrFinder(const char* path, bool select = false);

    // Font for the dialogs: "mainFont" when loaded, else the first font loaded.
    std::string DialogFontID() const;

protected:
    // Dialog state, reachable by the offscreen driver.
    PopupMenuOverlay* Popup() const { return mPopup.get(); }
    TextEntryOverlay* TextEntry() const { return mTextEntry.get(); }
    MessageBoxOverlay* MessageBox() const { return mMessageBox.get(); }
    SavePromptOverlay* SavePrompt() const { return mSavePrompt.get(); }
    void CloseOverlay(GraphicsOverlay* overlay); // deferred until the event returns
    void ReleaseClosedOverlays();

private:
    friend class PopupMenuOverlay;
    friend class TextEntryOverlay;
    friend class MessageBoxOverlay;
    friend class SavePromptOverlay;
    friend class IContainerBase;
    friend class IControl;

    IControl* HitTest(float x, float y) const;
    void UpdateMouseOver(float x, float y, const IMouseMod& mod);
    // After a dialog closed: the control under the pointer is hovered again.
    void HoverUnderPointer();
    // Where an event put the pointer; the real one stays where it is held while locked.
    void PointerEvent(float x, float y);
    void DispatchPress(IControl* control, float x, float y, const IMouseMod& mod, bool dbl);
    // The held control's release, then the end of the host edit its press began.
    void ReleaseCapture(float x, float y, const IMouseMod& mod);
    GraphicsOverlay* TopOverlay() const;
    void ForEachOverlay(const std::function<void(GraphicsOverlay&)>& f) const;
    void RebuildSurface();
    void InvalidateControlArea(const IControl* control);
    // r's footprint in whole device pixels of the image.
    IRECT DevicePixels(const IRECT& r) const;
    void CollectFrameAreas();
    enum class EAreaPass { Backdrop, OverBackdrop, Everything };
    IRECT StillOverMoving(const IRECT& area); // logical pixels
    void DrawArea(const IRECT& px, EAreaPass pass);

    IEditorDelegate& mDelegate;
    std::unique_ptr<IGraphicsPlatform> mPlatform;
    int mWidth, mHeight, mFPS;
    float mDrawScale, mScreenScale = 1.f;
    unsigned mLayerGeneration = 1;
    uint64_t mFrameSerial = 0;

    std::vector<IControl*> mControls;
    IRECT mInvalid;
    std::vector<IRECT> mFrameAreas;
    std::vector<IRECT> mBackdropAreas;
    std::vector<IRECT> mMovingHere;
    bool mMouseOverEnabled = false;
    int mMouseOverIdx = -1;
    IControl* mMouseOverControl = nullptr;
    float mMouseX = -1.f, mMouseY = -1.f; // the pointer's real position
    float mMoveX = -1.f, mMoveY = -1.f;   // the last position an event gave: a drag's steps
    bool mPointerLocked = false;
    bool mPointerInside = false;
    IControl* mCapture = nullptr;
    bool mPressOnOverlay = false;
    bool mButtonHeld = false;
    bool mHeldRight = false;          // which button the held press is
    int mBracketParam = kNoParameter; // host parameter whose edit this press began
    double mLastPressTime = -1e9;
    float mLastPressX = 0.f, mLastPressY = 0.f;
    IControl* mLastPressControl = nullptr;
    bool mLastPressWasDouble = false;
    bool mLastPressRight = false;
    bool mCursorHidden = false;
    bool mKeyboardRequested = false;
    // Who took the press of each key still down: the key handler (kKeyHandler) or the dialog with
    // that serial. Its repeats and its release go there and nowhere else, however long the desktop
    // waits before repeating: a key is down until its release, or until the keyboard leaves the
    // editor.
    static constexpr unsigned kKeyHandler = 0;
    struct HeldKey {
        unsigned owner;
        IKeyPress press; // what its release is told as, whatever the key types by then
    };
    // The key on the keyboard when the sender tells it, else what the key means: its number, or
    // for keys without one the character it types.
    static uint64_t HeldKeyOf(const IKeyPress& key);
    std::map<uint64_t, HeldKey> mHeldKeys;
    IDisplayTickFunc mTickFunc;
    IKeyHandlerFunc mKeyHandler;

    std::unique_ptr<GraphicsDrawState> mDraw;
    std::unique_ptr<PopupMenuOverlay> mPopup;
    std::unique_ptr<TextEntryOverlay> mTextEntry;
    std::unique_ptr<MessageBoxOverlay> mMessageBox;
    std::unique_ptr<SavePromptOverlay> mSavePrompt;
    std::vector<std::unique_ptr<GraphicsOverlay>> mClosed;
};

// The context the plug-in makes when the host opens the editor.
IGraphics* MakeGraphics(IEditorDelegate& dlg, int w, int h, int fps = 60, float scale = 1.f);

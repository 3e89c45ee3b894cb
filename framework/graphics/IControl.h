#pragma once
// A control of the editor: a rectangle that draws itself and takes mouse events. The graphics
// context owns every attached control and deletes them when it goes.
#include "IGraphicsStructs.h"
#include <functional>
#include <string>
#include <vector>

class IControl;
class IGraphics;
class IPopupMenu;
class IEditorDelegate;

using IActionFunction = std::function<void(IControl*)>;

class IControl {
public:
    IControl(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction actionFunc = nullptr);
    virtual ~IControl() = default;
    IControl(const IControl&) = delete;
    IControl& operator=(const IControl&) = delete;

    virtual void Draw(IGraphics& g) = 0;

    // What part of the look lies under everything that moves, kept in a picture drawn once and
    // copied where the frame repaints: nothing (the default), the whole look (Draw changes only
    // when the control is made dirty, and is then redrawn into that picture), or a still part
    // (DrawBackdrop, drawn before Draw, again only after SetBackdropDirty).
    enum class EBackdrop { None, Whole, Part };
    void SetBackdrop(EBackdrop role) { mBackdrop = role; }
    EBackdrop GetBackdrop() const { return mBackdrop; }
    virtual void DrawBackdrop(IGraphics& /*g*/) {}
    // The still part changed: it is drawn again, and the control with it.
    void SetBackdropDirty() { mBackdropDirty = mDirty = true, mDirtyArea = IRECT(); }

    virtual void OnMouseDown(float /*x*/, float /*y*/, const IMouseMod& /*mod*/) {}
    virtual void OnMouseUp(float /*x*/, float /*y*/, const IMouseMod& /*mod*/) {}
    virtual void OnMouseDrag(float /*x*/, float /*y*/, float /*dX*/, float /*dY*/, const IMouseMod& /*mod*/) {
    }
    virtual void OnMouseDblClick(float /*x*/, float /*y*/, const IMouseMod& /*mod*/) {}
    virtual void OnMouseWheel(float /*x*/, float /*y*/, const IMouseMod& /*mod*/, float /*d*/) {}
    // Called on every pointer movement over the control (with mouse-over enabled).
    virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
    virtual void OnMouseOut();
    virtual void OnTextEntryCompletion(const char* /*str*/, int /*valIdx*/) {}
    // A pick from a menu opened for this control, or null when it closed without one.
    virtual void OnPopupMenuSelection(IPopupMenu* /*menu*/, int /*valIdx*/) {}
    virtual void OnAttached() {}
    virtual void OnResize() {}
    virtual bool IsHit(float x, float y) const { return mTargetRECT.Contains(x, y); }

    // Marks the control for redraw; with triggerAction also sends the bound host parameters'
    // values (all, or only valIdx) to the plug-in and calls the action function.
    virtual void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx);
    bool IsDirty() const { return mDirty; }
    void SetClean() { mDirty = false, mDirtyArea = IRECT(); }
    // Marks only r (within the control's rectangle) for redraw, until the whole is made dirty.
    void SetDirtyArea(const IRECT& r);

    virtual void Hide(bool hide);
    bool IsHidden() const { return mHide; }
    void SetIgnoreMouse(bool ignore) { mIgnoreMouse = ignore; }
    bool GetIgnoreMouse() const { return mIgnoreMouse; }
    // A second press of a double click arrives as OnMouseDown instead of OnMouseDblClick.
    void SetDblAsSingleClick(bool single) { mDblAsSingleClick = single; }
    bool GetDblAsSingleClick() const { return mDblAsSingleClick; }
    bool GetMouseIsOver() const { return mMouseIsOver; }

    const IRECT& GetRECT() const { return mRECT; }
    const IRECT& GetTargetRECT() const { return mTargetRECT; }
    // Draw rectangle only.
    void SetRECT(const IRECT& r);
    void SetTargetRECT(const IRECT& r) { mTargetRECT = r; }
    // Both rectangles; clears the mouse-over state and calls OnResize.
    void SetTargetAndDrawRECTs(const IRECT& r);

    int NVals() const { return static_cast<int>(mVals.size()); }
    void SetNVals(int n);
    double GetValue(int valIdx = 0) const;
    void SetValue(double value, int valIdx = 0);
    int GetParamIdx(int valIdx = 0) const;
    void SetParamIdx(int paramIdx, int valIdx = 0);

    void SetActionFunction(IActionFunction f) { mActionFunc = std::move(f); }
    const IActionFunction& GetActionFunction() const { return mActionFunc; }

    int GetTag() const { return mTag; }
    const std::string& GetGroup() const { return mGroup; }
    IGraphics* GetUI() const { return mGraphics; }
    IEditorDelegate* GetDelegate() const;

private:
    friend class IGraphics;
    struct Val {
        int paramIdx = kNoParameter;
        double value = 0.0;
    };
    IGraphics* mGraphics = nullptr;
    IRECT mRECT, mTargetRECT;
    std::vector<Val> mVals;
    IActionFunction mActionFunc;
    int mTag = kNoTag;
    std::string mGroup;
    bool mDirty = true;
    bool mBackdropDirty = true;
    EBackdrop mBackdrop = EBackdrop::None;
    IRECT mDirtyArea; // empty: the whole rectangle
    bool mHide = false;
    bool mIgnoreMouse = false;
    bool mDblAsSingleClick = false;
    bool mMouseIsOver = false;
};

// A control that owns a list of children. The children join the context's one flat list of
// controls right after it (or when it is attached) and are deleted by the context.
class IContainerBase : public IControl {
public:
    IContainerBase(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction actionFunc = nullptr)
        : IControl(bounds, paramIdx, std::move(actionFunc)) {}
    ~IContainerBase() override;

    IControl* AddChildControl(IControl* control, int ctrlTag = kNoTag, const char* group = "");
    int NChildren() const { return static_cast<int>(mChildren.size()); }
    IControl* GetChild(int i) const { return mChildren[i]; }
    const std::vector<IControl*>& Children() const { return mChildren; }
    void Draw(IGraphics&) override {}

private:
    friend class IGraphics;
    struct Pending {
        IControl* control;
        int tag;
        std::string group;
    };
    std::vector<IControl*> mChildren;
    std::vector<Pending> mPending; // added before the container was attached
};

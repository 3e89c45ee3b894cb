/*
 * Keeps a control's own state: hover, redraw marking, visibility, its two rectangles and the
 * values bound to host parameters, plus a container's children added before it has a graphics
 * context. Redraw marking has two forms: SetDirty marks the whole rectangle (an empty mDirtyArea),
 * SetDirtyArea marks a part that grows by union until the whole is marked. Calls that reach the
 * graphics context go through mGraphics, which stays null until the control is attached, so those
 * calls are skipped before then.
 */
#include "IControl.h"
#include "IGraphics.h"

IControl::IControl(const IRECT& bounds, int paramIdx, IActionFunction actionFunc)
    : mRECT(bounds), mTargetRECT(bounds), mVals{{paramIdx, 0.0}}, mActionFunc(std::move(actionFunc)) {}

void IControl::OnMouseOver(float, float, const IMouseMod&) {
    // Only a change of hover state asks for a redraw; OnMouseOver comes on every pointer movement,
    // so redrawing each time would repaint on every move.
    if (!mMouseIsOver) SetDirty(false);
    mMouseIsOver = true;
}

void IControl::OnMouseOut() {
    if (mMouseIsOver) SetDirty(false);
    mMouseIsOver = false;
}

void IControl::SetDirtyArea(const IRECT& r) {
    const IRECT area = r.Intersect(mRECT);
    if (area.Empty()) return;
    // A clean control starts its area at r. A dirty one with an empty area is already wholly dirty
    // and stays so, since a union would shrink it to a part. E.g. a dirty area (0,0,10,10) plus
    // (20,0,30,10) becomes (0,0,30,10).
    if (!mDirty)
        mDirtyArea = area;
    else if (!mDirtyArea.Empty())
        mDirtyArea = mDirtyArea.Union(area);
    mDirty = true;
}

void IControl::SetDirty(bool triggerAction, int valIdx) {
    mDirty = true;
    mDirtyArea = IRECT();
    if (!triggerAction) return;
    if (mGraphics) {
        for (int i = 0; i < NVals(); ++i) {
            // With a valIdx, only that value is sent; kNoValIdx sends every value that is bound to
            // a parameter.
            if (valIdx != kNoValIdx && i != valIdx) continue;
            if (mVals[i].paramIdx > kNoParameter)
                mGraphics->GetDelegate()->SendParameterValueFromUI(mVals[i].paramIdx, mVals[i].value);
        }
    }
    if (mActionFunc) mActionFunc(this);
}

void IControl::Hide(bool hide) {
    if (hide == mHide) return;
    mHide = hide;
    mDirty = true, mDirtyArea = IRECT();
    if (mGraphics) mGraphics->InvalidateControlArea(this);
}

void IControl::SetRECT(const IRECT& r) {
    if (mGraphics) mGraphics->InvalidateControlArea(this);
    mRECT = r;
    mDirty = true, mDirtyArea = IRECT();
}

void IControl::SetTargetAndDrawRECTs(const IRECT& r) {
    if (mGraphics) mGraphics->InvalidateControlArea(this);
    mRECT = mTargetRECT = r;
    mMouseIsOver = false;
    mDirty = true, mDirtyArea = IRECT();
    OnResize();
}

void IControl::SetNVals(int n) {
    // At least one value is kept, so index 0 is valid for every getter and setter here.
    mVals.resize(n < 1 ? 1 : n);
}

double IControl::GetValue(int valIdx) const {
    return valIdx >= 0 && valIdx < NVals() ? mVals[valIdx].value : 0.0;
}

void IControl::SetValue(double value, int valIdx) {
    if (valIdx >= 0 && valIdx < NVals()) mVals[valIdx].value = value;
}

int IControl::GetParamIdx(int valIdx) const {
    return valIdx >= 0 && valIdx < NVals() ? mVals[valIdx].paramIdx : kNoParameter;
}

void IControl::SetParamIdx(int paramIdx, int valIdx) {
    if (valIdx >= 0 && valIdx < NVals()) mVals[valIdx].paramIdx = paramIdx;
}

IEditorDelegate* IControl::GetDelegate() const {
    return mGraphics ? mGraphics->GetDelegate() : nullptr;
}

IContainerBase::~IContainerBase() {
    // Children still waiting to be attached were never handed to a graphics context.
    for (auto& p : mPending) delete p.control;
}

IControl* IContainerBase::AddChildControl(IControl* control, int ctrlTag, const char* group) {
    if (!control) return nullptr;
    mChildren.push_back(control);
    // Attached at once when the container already has a context; otherwise kept until
    // AttachControl attaches the container, which then attaches these in the order they were
    // added.
    if (GetUI())
        GetUI()->AttachControl(control, ctrlTag, group);
    else
        mPending.push_back({control, ctrlTag, group ? group : ""});
    return control;
}

/*
 * Holds the editor's cairo image and a backdrop picture, and routes drawing, input and frames
 * through them. Every Path*, Fill* and Draw* call goes to mDraw->cr: the image, the backdrop, or
 * the innermost open layer. A mouse press goes first to the topmost dialog, then to the control
 * hit last in attach order, which keeps the capture until the release; a left press on a bound
 * control is bracketed as one host gesture. Keys are recorded per press, so repeats and releases
 * go where the press went. Each OnFrame turns dirty controls into device-pixel areas, redraws
 * still looks into the backdrop, then copies it into the image with the moving looks over it.
 * Layers are offscreen images that track where pixels can be visible and belong to a generation
 * that RebuildSurface advances.
 */
#include "IGraphics.h"
#include "GraphicsDialogs.h"
#include "GraphicsInternal.h"
#include "IGraphicsNanoVG.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Angles here are degrees clockwise from twelve o'clock; cairo measures radians from three o'clock
// with y pointing down, so 0 degrees becomes -pi/2 and 90 becomes 0.
double degToCairo(float deg) {
    return (deg - 90.0) * kPi / 180.0;
}

void roundRectPath(cairo_t* cr, const IRECT& r, float tl, float tr, float br, float bl) {
    // Each radius is clamped to half the shorter side so the corner arcs cannot cross: a 40x20 box
    // allows at most 10, and a negative radius becomes 0.
    const float maxR = 0.5f * std::max(0.f, std::min(r.W(), r.H()));
    auto clampR = [maxR](float v) { return std::clamp(v, 0.f, maxR); };
    tl = clampR(tl), tr = clampR(tr), br = clampR(br), bl = clampR(bl);
    // A new sub-path keeps the first arc from being joined by a line to the current point.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.L + tl, r.T + tl, tl, kPi, 1.5 * kPi);
    cairo_arc(cr, r.R - tr, r.T + tr, tr, 1.5 * kPi, 2 * kPi);
    cairo_arc(cr, r.R - br, r.B - br, br, 0, 0.5 * kPi);
    cairo_arc(cr, r.L + bl, r.B - bl, bl, 0.5 * kPi, kPi);
    cairo_close_path(cr);
}

cairo_pattern_t* makePattern(const IPattern& p, float weight) {
    // A solid pattern, or a gradient with fewer than two stops, is painted as its first stop's
    // colour; with no stops at all, transparent.
    if (p.mType == EPatternType::Solid || p.mStops.size() < 2) {
        IColor c = p.mStops.empty() ? COLOR_TRANSPARENT : p.mStops.front().mColor;
        return cairo_pattern_create_rgba(channel(c.R), channel(c.G), channel(c.B), channel(c.A) * weight);
    }
    // Sorted on a copy, so the caller's pattern is untouched; the stable sort keeps stops of equal
    // offset in the order given.
    std::vector<IColorStop> stops = p.mStops;
    std::stable_sort(stops.begin(), stops.end(),
                     [](const IColorStop& a, const IColorStop& b) { return a.mOffset < b.mOffset; });
    float lo = stops.front().mOffset, hi = stops.back().mOffset;
    cairo_pattern_t* pat;
    if (p.mType == EPatternType::Linear) {
        // Stops beyond 0..1 stretch the gradient's line so cairo sees them inside it.
        lo = std::min(lo, 0.f), hi = std::max(hi, 1.f);
        const float dx = p.mX2 - p.mX1, dy = p.mY2 - p.mY1;
        pat = cairo_pattern_create_linear(p.mX1 + dx * lo, p.mY1 + dy * lo, p.mX1 + dx * hi, p.mY1 + dy * hi);
    } else {
        // A radial gradient starts at its centre, so lo is 0 and a stop beyond 1 grows the radius:
        // stops at 0 and 2 with radius 10 become offsets 0 and 1 over radius 20.
        lo = 0.f, hi = std::max(hi, 1.f);
        pat = cairo_pattern_create_radial(p.mCX, p.mCY, 0.0, p.mCX, p.mCY, std::max(0.f, p.mRadius * hi));
    }
    for (const auto& s : stops) {
        // Offsets are remapped onto the stretched line: linear stops 0.5 and 1.5 on a line from x
        // 0 to 100 give lo 0 and hi 1.5, the line ends at 150, and 0.5 maps to 1/3, still at x 50.
        const double o = std::clamp((s.mOffset - lo) / (hi - lo), 0.f, 1.f);
        const IColor& c = s.mColor;
        cairo_pattern_add_color_stop_rgba(pat, o, channel(c.R), channel(c.G), channel(c.B),
                                          channel(c.A) * weight);
    }
    // Pad extends the end colours past the ends of the line or radius instead of leaving them
    // transparent.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    return pat;
}

cairo_operator_t toCairo(EBlend b) {
    // Any blend not listed, Default included, draws over.
    switch (b) {
    case EBlend::SrcIn:
        return CAIRO_OPERATOR_IN;
    case EBlend::SrcOut:
        return CAIRO_OPERATOR_OUT;
    case EBlend::SrcAtop:
        return CAIRO_OPERATOR_ATOP;
    case EBlend::DstOver:
        return CAIRO_OPERATOR_DEST_OVER;
    case EBlend::DstIn:
        return CAIRO_OPERATOR_DEST_IN;
    case EBlend::DstOut:
        return CAIRO_OPERATOR_DEST_OUT;
    case EBlend::DstAtop:
        return CAIRO_OPERATOR_DEST_ATOP;
    case EBlend::Add:
        return CAIRO_OPERATOR_ADD;
    case EBlend::XOR:
        return CAIRO_OPERATOR_XOR;
    default:
        return CAIRO_OPERATOR_OVER;
    }
}

// A failed context is replaced by a fresh one on the same picture, so drawing works again.
bool reviveContext(GraphicsDrawState& d, cairo_t*& cr, cairo_surface_t* picture, float scale) {
    // Returns false when the context is fine. A cairo_t in error stays in error, so it is
    // destroyed and a new one made on the same picture with the base matrix; cr is a reference, so
    // the caller's own pointer (d.imageCr or d.backdropCr) and d.cr both take the new context.
    if (!drawingFailed(d, cr)) return false;
    cairo_destroy(cr);
    cr = d.cr = cairo_create(picture);
    setBaseMatrix(cr, scale, 0, 0);
    return true;
}

} // namespace

void setBaseMatrix(cairo_t* cr, float scale, int devX, int devY) {
    // Translate then scale: a logical point p lands at p * scale - dev, so with scale 2 and a
    // layer at device (100, 40) the logical point (60, 30) lands at pixel (20, 20).
    cairo_identity_matrix(cr);
    cairo_translate(cr, -devX, -devY);
    cairo_scale(cr, scale, scale);
}

bool drawingFailed(GraphicsDrawState& d, cairo_t* cr) {
    const cairo_status_t status = cairo_status(cr);
    if (status == CAIRO_STATUS_SUCCESS) return false;
    // Reported once per draw state; later failures still return true so callers recover every
    // time.
    if (!d.failureReported)
        std::fprintf(stderr, "Quillo: editor drawing failed (%s); drawing again\n",
                     cairo_status_to_string(status));
    d.failureReported = true;
    return true;
}

void setSourceColor(cairo_t* cr, const IColor& c, float weight) {
    cairo_set_source_rgba(cr, channel(c.R), channel(c.G), channel(c.B), channel(c.A) * weight);
}

void applyBlend(cairo_t* cr, const IBlend* blend) {
    cairo_set_operator(cr, toCairo(blend ? blend->mMethod : EBlend::Default));
}

namespace {

// Widens the visible box of the innermost layer by a box in the user space of its context.
void widenInk(GraphicsDrawState& d, double x0, double y0, double x1, double y1) {
    userToDeviceBox(d.cr, x0, y0, x1, y1);
    d.layers.back().layer->WidenInk(x0, y0, x1, y1);
}

} // namespace

void userToDeviceBox(cairo_t* cr, double& x0, double& y0, double& x1, double& y1) {
    // All four corners are mapped, since under a rotation two opposite corners alone would give
    // too small a device box.
    double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    // Starting at +infinity and -infinity lets the first mapped corner set the box.
    x0 = y0 = std::numeric_limits<double>::infinity(), x1 = y1 = -x0;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]);
        y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
    }
}

void noteLayerInk(GraphicsDrawState& d, double x0, double y0, double x1, double y1) {
    if (d.layers.empty()) return;
    // The caller's box covers where the source is drawn; the operator decides whether that is
    // where the layer can gain visible pixels.
    switch (cairo_get_operator(d.cr)) {
    case CAIRO_OPERATOR_CLEAR:
    case CAIRO_OPERATOR_DEST:
    case CAIRO_OPERATOR_DEST_OUT:
        return; // they never make a transparent pixel visible
    case CAIRO_OPERATOR_IN:
    case CAIRO_OPERATOR_OUT:
    case CAIRO_OPERATOR_DEST_IN:
    case CAIRO_OPERATOR_DEST_ATOP:
        cairo_clip_extents(d.cr, &x0, &y0, &x1, &y1); // they reach the whole clip
        break;
    default:
        break;
    }
    widenInk(d, x0, y0, x1, y1);
}

void noteLayerInk(GraphicsDrawState& d) {
    if (d.layers.empty()) return;
    double x0, y0, x1, y1;
    cairo_clip_extents(d.cr, &x0, &y0, &x1, &y1);
    widenInk(d, x0, y0, x1, y1);
}

GraphicsDrawState::~GraphicsDrawState() {
    layers.clear();
    // Each loaded font face holds one reference, released here; the contexts go before the
    // pictures they draw on.
    for (auto& f : fonts) cairo_font_face_destroy(f.second.face);
    if (imageCr) cairo_destroy(imageCr);
    if (surface) cairo_surface_destroy(surface);
    if (backdropCr) cairo_destroy(backdropCr);
    if (backdrop) cairo_surface_destroy(backdrop);
}

ILayer::~ILayer() {
    if (mSurface) cairo_surface_destroy(static_cast<cairo_surface_t*>(mSurface));
}

void ILayer::WidenInk(double L, double T, double R, double B) {
    auto* img = static_cast<cairo_surface_t*>(mSurface);
    const double w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
    // Antialiasing reaches into the pixels around the box.
    L = std::clamp(std::floor(L) - 1.0, 0.0, w), R = std::clamp(std::ceil(R) + 1.0, 0.0, w);
    T = std::clamp(std::floor(T) - 1.0, 0.0, h), B = std::clamp(std::ceil(B) + 1.0, 0.0, h);
    // A box wholly outside the layer's image changes neither box.
    if (!(L < R && T < B)) return;
    auto widen = [&](int& l, int& t, int& r, int& b) {
        // An empty box is replaced rather than joined, so its corners at 0 do not stretch the
        // result to the origin: an empty (0,0,0,0) with (50,50,60,60) gives (50,50,60,60), not
        // (0,0,60,60).
        if (l >= r || t >= b) {
            l = int(L), t = int(T), r = int(R), b = int(B);
            return;
        }
        l = std::min(l, int(L)), t = std::min(t, int(T));
        r = std::max(r, int(R)), b = std::max(b, int(B));
    };
    widen(mInkL, mInkT, mInkR, mInkB);
    widen(mLiveL, mLiveT, mLiveR, mLiveB);
}

// Shrinks the live box to the rows and columns holding a pixel with alpha above kFaint, scanning
// only inside the current live box; pixels at or below kFaint are treated as not visible.
void ILayer::TightenLive() {
    auto* img = static_cast<cairo_surface_t*>(mSurface);
    // ARGB32 keeps alpha in the top byte of each 32-bit pixel; the stride is in bytes, so it is
    // divided by 4 for pixels per row.
    const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(img));
    const int stride = cairo_image_surface_get_stride(img) / 4;
    // Starts inverted (left at the right edge, right at the left) so the first row with ink sets
    // the box.
    int l = mLiveR, t = mLiveB, r = mLiveL, b = mLiveT;
    for (int y = mLiveT; y < mLiveB; ++y) {
        const uint32_t* row = px + size_t(y) * size_t(stride);
        int first = mLiveL;
        while (first < mLiveR && int(row[first] >> 24) <= kFaint) ++first;
        if (first == mLiveR) continue;
        int last = mLiveR - 1;
        while (int(row[last] >> 24) <= kFaint) --last;
        l = std::min(l, first), r = std::max(r, last + 1);
        // Rows go top down, so each row with ink moves the bottom to just below it.
        t = std::min(t, y), b = y + 1;
    }
    // With no pixel above kFaint the live box becomes empty at the origin.
    if (l >= r) l = t = r = b = 0;
    mLiveL = l, mLiveT = t, mLiveR = r, mLiveB = b;
}

// ---------------------------------------------------------------- lifecycle

IGraphics::IGraphics(IEditorDelegate& dlg, int w, int h, int fps, float scale)
    : mDelegate(dlg), mPlatform(std::make_unique<IGraphicsPlatform>()), mWidth(w), mHeight(h), mFPS(fps),
      mDrawScale(scale > 0.f ? scale : 1.f), mDraw(std::make_unique<GraphicsDrawState>()) {
    // The NanoVG context draws through this graphics context and its draw state, and is deleted
    // with nvgDeleteForGraphics when the state goes.
    mDraw->nvg = {nvgCreateForGraphics(this, mDraw.get()), nvgDeleteForGraphics};
    RebuildSurface();
}

IGraphics::~IGraphics() {
    // Dialogs and closed dialogs are released before RemoveAllControls deletes every control.
    mPopup.reset();
    mTextEntry.reset();
    mMessageBox.reset();
    mSavePrompt.reset();
    mClosed.clear();
    RemoveAllControls();
}

IGraphics* MakeGraphics(IEditorDelegate& dlg, int w, int h, int fps, float scale) {
    return new IGraphics(dlg, w, h, fps, scale);
}

void IGraphics::SetPlatform(std::unique_ptr<IGraphicsPlatform> platform) {
    // A null platform keeps the current one.
    if (platform) mPlatform = std::move(platform);
}

void IGraphics::RebuildSurface() {
    auto& d = *mDraw;
    // Open layers are dropped: their contexts belong to the pictures being replaced.
    d.layers.clear();
    if (d.imageCr) cairo_destroy(d.imageCr);
    if (d.surface) cairo_surface_destroy(d.surface);
    if (d.backdropCr) cairo_destroy(d.backdropCr);
    if (d.backdrop) cairo_surface_destroy(d.backdrop);
    const float s = GetTotalScale();
    // Device size is the logical size times the total scale, rounded, and at least 1 pixel:
    // 300x200 at scale 1.5 gives 450x300.
    const int w = std::max(1, int(std::lround(mWidth * s))), h = std::max(1, int(std::lround(mHeight * s)));
    d.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    d.imageCr = cairo_create(d.surface);
    d.backdrop = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    d.backdropCr = cairo_create(d.backdrop);
    d.cr = d.base = d.imageCr;
    setBaseMatrix(d.cr, s, 0, 0);
    d.clipBase = d.wholeBase = d.wholeClip = GetBounds();
    // Layers made for the old pictures stop passing CheckLayer, so their owners draw them anew at
    // the new scale.
    ++mLayerGeneration;
    // Both pictures are new and blank, so every control and both its looks are drawn again next
    // frame.
    SetAllControlsDirty();
}

bool IGraphics::Resize(int w, int h, float scale, bool needsPlatformResize) {
    // Rejects a size of 0 or less and a scale that is 0, negative, NaN or infinite; !(scale > 0)
    // also catches NaN.
    if (w <= 0 || h <= 0 || !(scale > 0.f) || !std::isfinite(scale)) return false;
    // The window is asked for its new size in screen pixels first; if the platform refuses,
    // nothing here changes.
    if (needsPlatformResize && !mPlatform->RequestResize(int(std::lround(w * scale * mScreenScale)),
                                                         int(std::lround(h * scale * mScreenScale))))
        return false;
    mWidth = w, mHeight = h, mDrawScale = scale;
    RebuildSurface();
    return true;
}

void IGraphics::SetScreenScale(float scale) {
    // The same scale again changes nothing, so no rebuild happens.
    if (!(scale > 0.f) || !std::isfinite(scale) || scale == mScreenScale) return;
    mScreenScale = scale;
    RebuildSurface();
}

// ---------------------------------------------------------------- controls

IControl* IGraphics::AttachControl(IControl* control, int ctrlTag, const char* group) {
    if (!control) return nullptr;
    control->mGraphics = this;
    control->mTag = ctrlTag;
    control->mGroup = group ? group : "";
    // A newly attached control is drawn whole, both looks, in the next frame.
    control->mDirty = control->mBackdropDirty = true;
    control->mDirtyArea = IRECT();
    mControls.push_back(control);
    control->OnAttached();
    // A container's pending children attach right after it, so they follow it in the list: drawn
    // over it and hit before it.
    if (auto* container = dynamic_cast<IContainerBase*>(control)) {
        // Moved out so the container no longer lists them as pending: its destructor deletes only
        // pending children, and the context now deletes these.
        auto pending = std::move(container->mPending);
        container->mPending.clear();
        for (auto& p : pending) AttachControl(p.control, p.tag, p.group.c_str());
    }
    return control;
}

void IGraphics::RemoveAllControls() {
    // Every pointer to a control is cleared before the deletions so none points at a deleted
    // control.
    mCapture = mMouseOverControl = mLastPressControl = nullptr;
    mMouseOverIdx = -1;
    mPopup.reset();
    mTextEntry.reset();
    // Moved out so the list is already empty while the destructors run.
    auto controls = std::move(mControls);
    mControls.clear();
    // Children before the containers that list them.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) delete *it;
    Invalidate(GetBounds());
}

IControl* IGraphics::GetControl(int idx) const {
    return idx >= 0 && idx < NControls() ? mControls[idx] : nullptr;
}

int IGraphics::GetControlIdx(const IControl* control) const {
    auto it = std::find(mControls.begin(), mControls.end(), control);
    return it == mControls.end() ? -1 : int(it - mControls.begin());
}

IControl* IGraphics::GetControlWithTag(int tag) const {
    // Untagged controls all share kNoTag, so it finds none.
    if (tag == kNoTag) return nullptr;
    // With tags repeated, the first attached control with the tag is returned.
    for (auto* c : mControls)
        if (c->mTag == tag) return c;
    return nullptr;
}

void IGraphics::SetAllControlsDirty() {
    for (auto* c : mControls) c->mDirty = c->mBackdropDirty = true, c->mDirtyArea = IRECT();
    Invalidate(GetBounds());
}

void IGraphics::InvalidateControlArea(const IControl* control) {
    Invalidate(control->GetRECT());
    if (control->mHide && control == mMouseOverControl) {
        // A control that hides under the pointer is left, as if the pointer had moved off it.
        mMouseOverControl = nullptr;
        mMouseOverIdx = -1;
        const_cast<IControl*>(control)->mMouseIsOver = false;
    }
}

void IGraphics::HideMouseCursor(bool hide, bool lock) {
    mCursorHidden = hide;
    // A lock needs the cursor hidden: showing the cursor always unlocks it.
    mPointerLocked = hide && lock;
    mPlatform->HideCursor(hide, lock);
}

// ---------------------------------------------------------------- input

IControl* IGraphics::HitTest(float x, float y) const {
    // Searched from last attached to first, so the control drawn on top takes the hit; hidden
    // controls and ones ignoring the mouse let it through.
    for (auto it = mControls.rbegin(); it != mControls.rend(); ++it) {
        IControl* c = *it;
        if (!c->mHide && !c->mIgnoreMouse && c->IsHit(x, y)) return c;
    }
    return nullptr;
}

void IGraphics::UpdateMouseOver(float x, float y, const IMouseMod& mod) {
    IControl* hit = HitTest(x, y);
    // The hovered control is tracked even with mouse-over disabled; only the OnMouseOut and
    // OnMouseOver calls depend on it being enabled.
    if (hit != mMouseOverControl) {
        IControl* old = mMouseOverControl;
        mMouseOverControl = hit;
        mMouseOverIdx = hit ? GetControlIdx(hit) : -1;
        if (old && mMouseOverEnabled) old->OnMouseOut();
    }
    if (hit && mMouseOverEnabled) hit->OnMouseOver(x, y, mod);
}

void IGraphics::HoverUnderPointer() {
    // A press keeps its control hovered until the release; a pointer gone left nothing hovered.
    if (mCapture || TopOverlay() || !mPointerInside) return;
    UpdateMouseOver(mMouseX, mMouseY, IMouseMod());
}

void IGraphics::PointerEvent(float x, float y) {
    mMoveX = x, mMoveY = y;
    // While the pointer is locked, its logical position stays where it was locked; mMoveX and
    // mMoveY still follow every event, for drag deltas.
    if (!mPointerLocked) mMouseX = x, mMouseY = y;
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod) {
    // A second press while one is held is ignored; the held press ends only at its own release or
    // EndPress.
    if (mButtonHeld) return;
    PointerEvent(x, y);
    mPointerInside = true;
    mButtonHeld = true;
    mHeldRight = mod.R;
    // The top dialog sees the press first; a press it does not take, such as one outside it, falls
    // through to the controls.
    if (GraphicsOverlay* o = TopOverlay()) {
        const bool taken = o->OnMouseDown(x, y, mod);
        ReleaseClosedOverlays();
        if (taken) {
            mPressOnOverlay = true;
            return;
        }
    }
    IControl* hit = HitTest(x, y);
    const double now = mPlatform->Now();
    // A double is a second press on the same control with the same button, within kDoubleClickTime
    // and kDoubleClickDistance of the last press. A press that was itself a double cannot start
    // another, so three quick presses give a single, a double, then a single.
    const bool dbl = hit && !mLastPressWasDouble && hit == mLastPressControl && mod.R == mLastPressRight &&
                     now - mLastPressTime <= kDoubleClickTime &&
                     std::fabs(x - mLastPressX) <= kDoubleClickDistance &&
                     std::fabs(y - mLastPressY) <= kDoubleClickDistance;
    mLastPressTime = now, mLastPressX = x, mLastPressY = y;
    mLastPressControl = hit;
    mLastPressWasDouble = dbl;
    mLastPressRight = mod.R;
    // A press on no control still becomes the last press, so a following press on a control is not
    // taken as a double.
    if (!hit) return;
    DispatchPress(hit, x, y, mod, dbl);
}

void IGraphics::DispatchPress(IControl* control, float x, float y, const IMouseMod& mod, bool dbl) {
    const int paramIdx = control->GetParamIdx();
    // A right press the host answers with its own menu goes no further: no capture and no gesture.
    if (mod.R && paramIdx > kNoParameter && mDelegate.PopupHostContextMenuForParam(paramIdx, x, y)) return;
    mCapture = control;
    // A left press on a bound control is one host edit gesture, ended at the release.
    if (mod.L && paramIdx > kNoParameter) {
        mBracketParam = paramIdx;
        mDelegate.BeginInformHostOfParamChangeFromUI(paramIdx);
    }
    if (dbl && !control->mDblAsSingleClick)
        control->OnMouseDblClick(x, y, mod);
    else
        control->OnMouseDown(x, y, mod);
    ReleaseClosedOverlays();
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod) {
    // While a press is held, a release of the other button is ignored; only the held button ends
    // it.
    if (mButtonHeld && mod.R != mHeldRight) return;
    // A locked pointer is let go where it is held, which is where it shows again.
    if (mPointerLocked) x = mMouseX, y = mMouseY;
    PointerEvent(x, y);
    mButtonHeld = false;
    // A press a dialog took ends at that dialog; no control hears of the release.
    if (mPressOnOverlay) {
        mPressOnOverlay = false;
        if (GraphicsOverlay* o = TopOverlay()) o->OnMouseUp(x, y, mod);
        ReleaseClosedOverlays();
        return;
    }
    ReleaseCapture(x, y, mod);
    // After the release the hover catches up with where the pointer is now, unless a dialog is
    // open.
    if (!TopOverlay()) UpdateMouseOver(mMouseX, mMouseY, mod);
}

void IGraphics::ReleaseCapture(float x, float y, const IMouseMod& mod) {
    IControl* c = mCapture;
    if (!c) return;
    mCapture = nullptr;
    c->OnMouseUp(x, y, mod);
    // The host gesture begun at a left press ends after the control has seen the release, so its
    // last edit lies inside the gesture.
    if (mBracketParam > kNoParameter) {
        const int p = mBracketParam;
        mBracketParam = kNoParameter;
        mDelegate.EndInformHostOfParamChangeFromUI(p);
    }
    ReleaseClosedOverlays();
}

// Ends a held press with no release event: the captured control gets a release at the last pointer
// position, with the held button set in the modifiers.
void IGraphics::EndPress() {
    mButtonHeld = false;
    mPressOnOverlay = false;
    ReleaseCapture(mMouseX, mMouseY, IMouseMod(!mHeldRight, mHeldRight));
}

void IGraphics::OnMouseMove(float x, float y, const IMouseMod& mod) {
    // Deltas come from the last movement, not from mMouseX, so they keep coming while the pointer
    // is locked.
    const float dX = x - mMoveX, dY = y - mMoveY;
    PointerEvent(x, y);
    mPointerInside = true;
    // A dialog gets movement while it holds a press, or while open with no control holding one; a
    // control that captured a press before a dialog opened keeps its drag.
    if (mPressOnOverlay || (!mCapture && TopOverlay())) {
        if (GraphicsOverlay* o = TopOverlay()) o->OnMouseMove(x, y, mod);
        ReleaseClosedOverlays();
        return;
    }
    if (mCapture) {
        mCapture->OnMouseDrag(x, y, dX, dY, mod);
        ReleaseClosedOverlays();
        return;
    }
    UpdateMouseOver(mMouseX, mMouseY, mod);
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
    PointerEvent(x, y);
    mPointerInside = true;
    // An open dialog takes every wheel turn, even one over controls outside it.
    if (GraphicsOverlay* o = TopOverlay()) {
        o->OnMouseWheel(x, y, d);
        return;
    }
    if (IControl* hit = HitTest(x, y)) hit->OnMouseWheel(x, y, mod, d);
}

void IGraphics::OnMouseOut() {
    mPointerInside = false;
    if (mCapture) return; // still captured: the release will come
    if (mMouseOverControl && mMouseOverEnabled) mMouseOverControl->OnMouseOut();
    mMouseOverControl = nullptr;
    mMouseOverIdx = -1;
}

uint64_t IGraphics::HeldKeyOf(const IKeyPress& key) {
    // A key is told apart by its code, else by its virtual key, else by the first four bytes of
    // its text; the tag above bit 40 keeps the three kinds apart, so code 65 and virtual key 65
    // differ.
    if (key.code != 0) return (uint64_t(1) << 40) | key.code;
    if (key.VK != kVK_NONE) return (uint64_t(2) << 40) | unsigned(key.VK);
    uint32_t text = 0;
    std::memcpy(&text, key.utf8, sizeof(text));
    return (uint64_t(3) << 40) | text;
}

bool IGraphics::OnKeyDown(const IKeyPress& key) {
    GraphicsOverlay* top = TopOverlay();
    // The owner of a new press is the top dialog's serial, or kKeyHandler when no dialog is open.
    const unsigned taker = top ? top->Serial() : kKeyHandler;
    IKeyPress press = key;
    const uint64_t id = HeldKeyOf(key);
    const auto held = mHeldKeys.find(id);
    if (held != mHeldKeys.end()) {
        // A repeat goes where its press went or nowhere: not into a dialog that opened since, not
        // behind a dialog that took the press and closed.
        if (held->second.owner != taker) return true;
        // A press of a key already recorded as down is a repeat, whatever the platform reported.
        press.repeat = true;
    } else {
        press.repeat = false;
        // Recorded with the press as given, so the release later reports the same key.
        mHeldKeys[id] = {taker, press};
    }
    if (top) {
        top->OnKey(press);
        ReleaseClosedOverlays();
        return true;
    }
    // With no dialog open the key handler decides; with no handler the key is not taken.
    return mKeyHandler && mKeyHandler(press, false);
}

bool IGraphics::OnKeyUp(const IKeyPress& key) {
    // A release belongs where its press went: the key handler hears of every key it was given,
    // as the key it was pressed as, whatever opened since; a dialog acts on presses only.
    const auto held = mHeldKeys.find(HeldKeyOf(key));
    // A release with no recorded press goes to the handler just as it came.
    if (held == mHeldKeys.end()) return mKeyHandler && mKeyHandler(key, true);
    const HeldKey was = held->second;
    mHeldKeys.erase(held);
    // A key a dialog took is reported as taken without calling anyone.
    return was.owner != kKeyHandler || (mKeyHandler && mKeyHandler(was.press, true));
}

void IGraphics::OnKeyboardLost() {
    // Taken first: the handler may press or release keys of its own.
    const std::map<uint64_t, HeldKey> held = std::move(mHeldKeys);
    mHeldKeys.clear();
    // Only keys the handler was given get a release; dialogs hear of none.
    for (const auto& [id, key] : held)
        if (key.owner == kKeyHandler && mKeyHandler) mKeyHandler(key.press, true);
}

// ---------------------------------------------------------------- frames

namespace {

// Areas this close to each other are repainted as one: a cairo pass per area has a fixed cost.
constexpr float kJoinSlack = 64.f * 64.f;
constexpr size_t kMaxFrameAreas = 8;

// The area a union adds beyond the two areas: boxes (0,0,10,10) and (10,0,20,10) cost 0, while
// (0,0,10,10) and (20,0,30,10) cost 300 - 200 = 100. Overlapping areas cost less than 0.
float joinCost(const IRECT& a, const IRECT& b) {
    return a.Union(b).Area() - a.Area() - b.Area();
}

// Joins the areas that overlap or lie close, until at most kMaxFrameAreas remain.
void joinAreas(std::vector<IRECT>& areas) {
    bool joined = true;
    // Joins the cheapest pair while it costs at most kJoinSlack, and beyond that while more than
    // kMaxFrameAreas remain; each join removes one area, so the loop ends.
    while (joined || areas.size() > kMaxFrameAreas) {
        joined = false;
        size_t bestI = 0, bestJ = 0;
        float best = std::numeric_limits<float>::max();
        for (size_t i = 0; i < areas.size(); ++i)
            for (size_t j = i + 1; j < areas.size(); ++j) {
                const float cost = joinCost(areas[i], areas[j]);
                if (cost < best) best = cost, bestI = i, bestJ = j;
            }
        // Fewer than two areas: nothing left to join.
        if (best == std::numeric_limits<float>::max()) break;
        // Once at or under the cap, a pair costing more than kJoinSlack is left apart.
        if (best > kJoinSlack && areas.size() <= kMaxFrameAreas) break;
        areas[bestI] = areas[bestI].Union(areas[bestJ]);
        areas.erase(areas.begin() + std::ptrdiff_t(bestJ));
        joined = true;
    }
}

} // namespace

// Rounded outward to whole pixels and clamped to the image: at scale 1.5, L 10.5 gives
// floor(15.75) = 15 and R 20.1 gives ceil(30.15) = 31.
IRECT IGraphics::DevicePixels(const IRECT& r) const {
    const float s = GetTotalScale();
    const float iw = float(ImageWidth()), ih = float(ImageHeight());
    return IRECT(std::clamp(std::floor(r.L * s), 0.f, iw), std::clamp(std::floor(r.T * s), 0.f, ih),
                 std::clamp(std::ceil(r.R * s), 0.f, iw), std::clamp(std::ceil(r.B * s), 0.f, ih));
}

bool IGraphics::DrawsWhole(const IRECT& r) const {
    // Outside a frame (empty areaPx) every drawing counts as whole.
    const IRECT& area = mDraw->areaPx;
    return area.Empty() || area.Contains(DevicePixels(r));
}

// The dirty controls' areas (and the invalidated area) in whole device pixels, joined where they
// overlap or lie close; and, apart, where the backdrop must be drawn again.
void IGraphics::CollectFrameAreas() {
    auto add = [&](std::vector<IRECT>& to, const IRECT& r) {
        // Empty rectangles, and ones that clamp to nothing outside the image, add no area.
        if (r.Empty()) return;
        const IRECT d = DevicePixels(r);
        if (!d.IsDegenerate()) to.push_back(d);
    };
    mFrameAreas.clear();
    mBackdropAreas.clear();
    // The invalidated rectangle is repainted in both pictures.
    add(mFrameAreas, mInvalid);
    add(mBackdropAreas, mInvalid);
    for (auto* c : mControls) {
        if (!c->mDirty) continue;
        // A partial dirty area repaints only that part; an empty one means the whole rectangle.
        add(mFrameAreas, c->mDirtyArea.Empty() ? c->GetRECT() : c->mDirtyArea);
        // A Whole control's backdrop changes each time it is dirty; a Part one only after
        // SetBackdropDirty.
        const bool still = c->mBackdrop == IControl::EBackdrop::Whole ||
                           (c->mBackdrop == IControl::EBackdrop::Part && c->mBackdropDirty);
        if (still) add(mBackdropAreas, c->GetRECT());
    }
    joinAreas(mFrameAreas);
    joinAreas(mBackdropAreas);
}

// Where copying the backdrop would not give what drawing every control gives: where a still look
// lies over a moving one within area. Empty when the copy serves the whole area.
IRECT IGraphics::StillOverMoving(const IRECT& area) {
    IRECT conflict;
    // Controls are visited in drawing order; mMovingHere gathers the moving looks drawn before the
    // current control.
    mMovingHere.clear(); // the moving looks met so far, within area
    for (const IControl* c : mControls) {
        if (c->mHide) continue;
        const IRECT here = c->GetRECT().Intersect(area);
        if (here.Empty()) continue;
        // A still look of a later control covers an earlier moving look in a full draw, but the
        // backdrop copy puts it beneath: that overlap is a conflict.
        if (c->mBackdrop != IControl::EBackdrop::None)
            for (const IRECT& under : mMovingHere) conflict = conflict.Union(here.Intersect(under));
        // Only Whole has no moving look; None and Part both draw Draw over the copy.
        if (c->mBackdrop != IControl::EBackdrop::Whole) mMovingHere.push_back(here);
    }
    return conflict;
}

// Paints one area of whole device pixels: into the backdrop its still looks; into the image
// either the backdrop's copy and the moving looks over it, or every look.
void IGraphics::DrawArea(const IRECT& px, EAreaPass pass) {
    auto& d = *mDraw;
    const float s = GetTotalScale();
    const IRECT area = px.GetScaled(1.f / s);
    const bool toBackdrop = pass == EAreaPass::Backdrop;
    // A reference, so reviveContext can replace the picture's own context pointer.
    cairo_t*& target = toBackdrop ? d.backdropCr : d.imageCr;
    d.layers.clear();
    d.cr = d.base = target;
    d.areaPx = px;
    cairo_save(target);
    // Identity matrix and no clip: px is in device pixels and is filled exactly.
    cairo_identity_matrix(target);
    cairo_reset_clip(target);
    cairo_rectangle(target, px.L, px.T, px.W(), px.H());
    // SOURCE replaces the pixels: over the backdrop the area starts as its copy; for the backdrop
    // pass and a full redraw, as opaque black.
    cairo_set_operator(target, CAIRO_OPERATOR_SOURCE);
    if (pass == EAreaPass::OverBackdrop)
        cairo_set_source_surface(target, d.backdrop, 0, 0);
    else
        cairo_set_source_rgba(target, 0, 0, 0, 1);
    cairo_fill(target); // whole pixels: a plain fill or copy, no clip mask
    cairo_restore(target);
    // whole: what the drawing may touch when the area is the whole picture.
    auto drawIn = [&](const IRECT& whole, const std::function<void()>& draw) {
        const IRECT clip = whole.Intersect(area);
        if (clip.Empty()) return;
        d.clipBase = clip;
        d.wholeBase = whole;
        // Saves left by an earlier drawing are dropped; each drawing starts from the area's clip.
        d.wholeClipsSaved.clear();
        cairo_save(target);
        setBaseMatrix(target, s, 0, 0);
        cairo_set_operator(target, CAIRO_OPERATOR_OVER);
        cairo_new_path(target);
        // With no rectangle, the clip becomes clipBase: the control's rectangle within this area.
        PathClipRegion();
        draw();
        while (!d.layers.empty()) EndLayer(); // a layer left open is dropped
        d.cr = target;
        cairo_restore(target);
        // Both pictures are drawn again there next frame.
        if (reviveContext(d, target, toBackdrop ? d.backdrop : d.surface, s)) Invalidate(clip);
    };
    using EB = IControl::EBackdrop;
    for (IControl* c : mControls) {
        if (c->mHide) continue;
        const IRECT whole = c->GetRECT();
        if (whole.Intersect(area).Empty()) continue;
        const EB role = c->mBackdrop;
        // Backdrop draws only still looks, OverBackdrop only moving ones, Everything both; per
        // control the still look comes first, so its moving part lies on top.
        const bool still = pass != EAreaPass::OverBackdrop && role != EB::None;
        const bool moving = pass != EAreaPass::Backdrop && role != EB::Whole;
        if (still) drawIn(whole, [&] { role == EB::Whole ? c->Draw(*this) : c->DrawBackdrop(*this); });
        if (moving) drawIn(whole, [&] { c->Draw(*this); });
    }
    // Dialogs are drawn last over every control, into the image only, with the whole editor as
    // their bounds.
    if (pass != EAreaPass::Backdrop)
        drawIn(GetBounds(), [&] { ForEachOverlay([&](GraphicsOverlay& o) { o.Draw(*this); }); });
    // Drawing made outside a frame goes to the image again with no area limit.
    d.cr = d.base = d.imageCr;
    d.areaPx = IRECT();
}

IRECT IGraphics::OnFrame() {
    mPlatform->Poll();
    if (mTickFunc) mTickFunc();
    ReleaseClosedOverlays();
    CollectFrameAreas();
    // The invalidated rectangle is already in the areas; Invalidate calls made while drawing land
    // in the next frame.
    mInvalid = IRECT();
    // Cleared before drawing: a control that asks for a redraw while drawing gets it next frame.
    for (auto* c : mControls) c->mDirty = c->mBackdropDirty = false, c->mDirtyArea = IRECT();
    // Nothing to repaint: no drawing, and an empty rectangle tells the caller nothing changed.
    if (mFrameAreas.empty()) return IRECT();
    ++mFrameSerial;

    auto& d = *mDraw;
    const float s = GetTotalScale();
    // Backdrop areas are drawn first, so the copies below take their new pixels.
    for (const IRECT& px : mBackdropAreas) DrawArea(px, EAreaPass::Backdrop);
    IRECT bounds;
    for (const IRECT& px : mFrameAreas) {
        bounds = bounds.Union(px);
        DrawArea(px, EAreaPass::OverBackdrop);
        // Where a still look lies over a moving one, the backdrop's order is wrong: drawn whole there.
        const IRECT conflict = StillOverMoving(px.GetScaled(1.f / s));
        if (conflict.Empty()) continue;
        // The conflict in logical units goes back to device pixels outward, kept within this area;
        // drawing every look there puts the still look back over the moving one.
        const IRECT cpx = IRECT(std::floor(conflict.L * s), std::floor(conflict.T * s),
                                std::ceil(conflict.R * s), std::ceil(conflict.B * s))
                              .Intersect(px);
        if (!cpx.Empty()) DrawArea(cpx, EAreaPass::Everything);
    }
    // Outside a frame, drawing may touch the whole editor again.
    d.clipBase = d.wholeBase = d.wholeClip = GetBounds();
    setBaseMatrix(d.imageCr, s, 0, 0);
    // Flushed so pixels read through ImageData include every drawing.
    cairo_surface_flush(d.surface);
    // The union of the repainted areas in device pixels.
    return bounds;
}

int IGraphics::ImageWidth() const {
    return cairo_image_surface_get_width(mDraw->surface);
}
int IGraphics::ImageHeight() const {
    return cairo_image_surface_get_height(mDraw->surface);
}
int IGraphics::ImageStride() const {
    return cairo_image_surface_get_stride(mDraw->surface);
}
const uint32_t* IGraphics::ImageData() const {
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(mDraw->surface));
}

uint32_t IGraphics::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= ImageWidth() || y >= ImageHeight()) return 0;
    // Pixels are premultiplied ARGB; the stride in bytes over 4 gives pixels per row.
    const uint32_t p = ImageData()[y * (ImageStride() / 4) + x];
    const uint32_t a = p >> 24;
    // Fully transparent gives 0, and avoids dividing by zero below.
    if (a == 0) return 0;
    // Undoes the premultiply with rounding, capped at 255: a channel of 64 at alpha 128 gives (64
    // * 255 + 64) / 128 = 128.
    auto un = [a](uint32_t v) { return std::min<uint32_t>(255, (v * 255 + a / 2) / a); };
    return (a << 24) | (un((p >> 16) & 255) << 16) | (un((p >> 8) & 255) << 8) | un(p & 255);
}

bool IGraphics::WritePNG(const char* path) const {
    return cairo_surface_write_to_png(mDraw->surface, path) == CAIRO_STATUS_SUCCESS;
}

// ---------------------------------------------------------------- drawing

void IGraphics::PathClear() {
    cairo_new_path(mDraw->cr);
}
void IGraphics::PathClose() {
    cairo_close_path(mDraw->cr);
}
void IGraphics::PathMoveTo(float x, float y) {
    cairo_move_to(mDraw->cr, x, y);
}
void IGraphics::PathLineTo(float x, float y) {
    cairo_line_to(mDraw->cr, x, y);
}
void IGraphics::PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2) {
    cairo_curve_to(mDraw->cr, c1x, c1y, c2x, c2y, x2, y2);
}
void IGraphics::PathQuadraticBezierTo(float cx, float cy, float x2, float y2) {
    cairo_t* cr = mDraw->cr;
    double x0 = cx, y0 = cy;
    // A quadratic with control c becomes a cubic with controls two thirds of the way from each end
    // to c: from (0,0) with c (3,3) to (6,0) gives (2,2) and (4,2). Without a current point, c
    // stands for the start.
    if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
    cairo_curve_to(cr, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x2 + 2.0 / 3.0 * (cx - x2),
                   y2 + 2.0 / 3.0 * (cy - y2), x2, y2);
}
void IGraphics::PathArc(float cx, float cy, float r, float a1, float a2) {
    cairo_arc(mDraw->cr, cx, cy, std::max(0.f, r), degToCairo(a1), degToCairo(a2));
}
void IGraphics::PathCircle(float cx, float cy, float r) {
    // A new sub-path keeps the circle from being joined to the current point.
    cairo_new_sub_path(mDraw->cr);
    cairo_arc(mDraw->cr, cx, cy, std::max(0.f, r), 0, 2 * kPi);
    cairo_close_path(mDraw->cr);
}
void IGraphics::PathEllipse(const IRECT& r) {
    cairo_t* cr = mDraw->cr;
    // An ellipse with no width or height adds nothing.
    if (r.W() <= 0.f || r.H() <= 0.f) return;
    // The path is stored as drawn under the temporary scale; restoring it leaves a later stroke's
    // pen unstretched.
    cairo_save(cr);
    cairo_translate(cr, r.MW(), r.MH());
    cairo_scale(cr, 0.5 * r.W(), 0.5 * r.H());
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_close_path(cr);
    cairo_restore(cr);
}
void IGraphics::PathRect(const IRECT& r) {
    cairo_rectangle(mDraw->cr, r.L, r.T, r.W(), r.H());
}
void IGraphics::PathRoundRect(const IRECT& r, float c) {
    roundRectPath(mDraw->cr, r, c, c, c, c);
}
void IGraphics::PathRoundRect(const IRECT& r, float tl, float tr, float br, float bl) {
    roundRectPath(mDraw->cr, r, tl, tr, br, bl);
}

void IGraphics::PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend) {
    cairo_t* cr = mDraw->cr;
    cairo_pattern_t* pat = makePattern(pattern, blendWeight(blend));
    cairo_set_source(cr, pat);
    // The context holds its own reference to the pattern, so the one made here is released at
    // once.
    cairo_pattern_destroy(pat);
    applyBlend(cr, blend);
    cairo_set_fill_rule(cr, options.mFillRule == EFillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                    : CAIRO_FILL_RULE_WINDING);
    // Inside a layer, the path's box is noted before filling, so the layer knows where it may now
    // have visible pixels.
    if (!mDraw->layers.empty()) {
        double x0, y0, x1, y1;
        cairo_path_extents(cr, &x0, &y0, &x1, &y1);
        noteLayerInk(*mDraw, x0, y0, x1, y1);
    }
    if (options.mPreserve)
        cairo_fill_preserve(cr);
    else
        cairo_fill(cr);
    // The operator goes back to OVER so a blend does not carry over into the next drawing.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void IGraphics::PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options,
                           const IBlend* blend) {
    cairo_t* cr = mDraw->cr;
    // A width of 0, less, or NaN draws nothing, but still clears the path unless preserved, as a
    // stroke would.
    if (!(thickness > 0.f)) {
        if (!options.mPreserve) cairo_new_path(cr);
        return;
    }
    cairo_pattern_t* pat = makePattern(pattern, blendWeight(blend));
    cairo_set_source(cr, pat);
    cairo_pattern_destroy(pat);
    applyBlend(cr, blend);
    cairo_set_line_width(cr, thickness);
    cairo_set_line_cap(cr, options.mCapOption == ELineCap::Round    ? CAIRO_LINE_CAP_ROUND
                           : options.mCapOption == ELineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                    : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, options.mJoinOption == ELineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                            : options.mJoinOption == ELineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                      : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, options.mMiterLimit);
    if (!mDraw->layers.empty()) {
        // The pen reaches half the width from the path, a miter or square cap further.
        double x0, y0, x1, y1;
        cairo_path_extents(cr, &x0, &y0, &x1, &y1);
        // With width 4 and miter limit 10 the box grows by 0.5 * 4 * 10 = 20 on each side; the
        // limit counts as at least 1.5 for caps and round joins.
        const double reach = 0.5 * thickness * std::max(1.5, double(options.mMiterLimit));
        noteLayerInk(*mDraw, x0 - reach, y0 - reach, x1 + reach, y1 + reach);
    }
    if (options.mPreserve)
        cairo_stroke_preserve(cr);
    else
        cairo_stroke(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void IGraphics::PathTransformSave() {
    cairo_save(mDraw->cr);
    // The whole-picture clip is not part of cairo's state, so it is kept beside it; a restore with
    // nothing saved leaves wholeClip as it is.
    mDraw->wholeClipsSaved.push_back(mDraw->wholeClip);
}
void IGraphics::PathTransformRestore() {
    auto& d = *mDraw;
    cairo_restore(d.cr);
    if (d.wholeClipsSaved.empty()) return;
    d.wholeClip = d.wholeClipsSaved.back();
    d.wholeClipsSaved.pop_back();
}
void IGraphics::PathTransformReset() {
    auto& d = *mDraw;
    // Inside a layer the base matrix is offset by the layer's device origin, so logical
    // coordinates land where they would on the image.
    if (d.layers.empty())
        setBaseMatrix(d.cr, GetTotalScale(), 0, 0);
    else
        setBaseMatrix(d.cr, GetTotalScale(), d.layers.back().layer->mDevX, d.layers.back().layer->mDevY);
}
void IGraphics::PathTransformTranslate(float x, float y) {
    cairo_translate(mDraw->cr, x, y);
}
void IGraphics::PathTransformScale(float sx, float sy) {
    cairo_scale(mDraw->cr, sx, sy);
}
void IGraphics::PathTransformRotate(float degrees) {
    cairo_rotate(mDraw->cr, degrees * kPi / 180.0);
}

void IGraphics::PathClipRegion(const IRECT& r) {
    auto& d = *mDraw;
    cairo_t* cr = d.cr;
    auto within = [&](const IRECT& base) {
        // No rectangle: the clip goes back to the base.
        if (r.Empty()) return base;
        const IRECT clip = r.Intersect(base);
        // A rectangle wholly outside the base clips to an empty box at the base's corner, so
        // nothing draws, rather than falling back to the whole base.
        return clip.Empty() ? IRECT(base.L, base.T, base.L, base.T) : clip;
    };
    const IRECT clip = within(d.clipBase);
    d.wholeClip = within(d.wholeBase);
    cairo_matrix_t m;
    // The clip rectangle is in base coordinates, so the base matrix is set for it and the caller's
    // matrix put back after.
    cairo_get_matrix(cr, &m);
    PathTransformReset();
    // Replaces any earlier clip rather than narrowing it.
    cairo_reset_clip(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, clip.L, clip.T, clip.W(), clip.H());
    cairo_clip(cr);
    cairo_set_matrix(cr, &m);
}

namespace {

// The strongest erase that leaves a pixel of faint alpha as it is, each of its channels x kept by
// pixman's rounding of x (255 - a) / 255; so does any weaker one.
constexpr int eraseKeepingFaint() {
    for (int a = 0; a < 256; ++a)
        for (int x = 0; x <= ILayer::kFaint; ++x) {
            const int t = x * (255 - a) + 0x80;
            // The first alpha that changes some faint channel ends the search; the alpha just
            // below it is the answer.
            if (((t + (t >> 8)) >> 8) != x) return a - 1;
        }
    return 255;
}
constexpr int kEraseKeepingFaint = eraseKeepingFaint();

} // namespace

void IGraphics::FillRect(const IColor& color, const IRECT& r, const IBlend* blend) {
    auto& d = *mDraw;
    PathClear();
    // Only a DstOut erase inside a layer takes the pixel-exact route; every other fill is a plain
    // rectangle.
    const bool erase = !d.layers.empty() && blend && blend->mMethod == EBlend::DstOut;
    if (!erase) {
        PathRect(r);
        PathFill(color, {}, blend);
        return;
    }
    // Erasing from a layer takes whole device pixels, clipped by nothing but the pixels that can be
    // visible. The layer's own bounds cut its edge pixels part way: a fade cut there too would
    // leave part of every frame drawn into them, piling up to more than one drawing shows.
    const ILayer& l = *d.layers.back().layer;
    double x0 = r.L, y0 = r.T, x1 = r.R, y1 = r.B;
    // Two opposite corners of r in the layer's device pixels.
    cairo_user_to_device(d.cr, &x0, &y0);
    cairo_user_to_device(d.cr, &x1, &y1);
    cairo_save(d.cr);
    cairo_identity_matrix(d.cr);
    // Identity matrix and no clip: the clip and rectangle below are in the layer's device pixels.
    cairo_reset_clip(d.cr);
    // A full-weight erase with alpha at most kEraseKeepingFaint leaves faint pixels as they are,
    // so only the live box needs it; a stronger or weighted erase covers the whole ink box.
    const bool live = blendWeight(blend) == 1.f && color.A <= kEraseKeepingFaint;
    if (live && l.mLiveL < l.mLiveR && l.mLiveT < l.mLiveB)
        cairo_rectangle(d.cr, l.mLiveL, l.mLiveT, l.mLiveR - l.mLiveL, l.mLiveB - l.mLiveT);
    else if (!live && l.HasInk())
        cairo_rectangle(d.cr, l.mInkL, l.mInkT, l.mInkR - l.mInkL, l.mInkB - l.mInkT);
    else // one pixel still erased: cairo draws onto a picture never drawn on by other rounding
        cairo_rectangle(d.cr, std::floor(x0), std::floor(y0), 1, 1);
    cairo_clip(d.cr);
    cairo_new_path(d.cr);
    // Grown outward to whole pixels: corners (2.5, 3.2) and (10.1, 8) give x from 2 to 11 and y
    // from 3 to 8.
    const double L = std::floor(std::min(x0, x1)), T = std::floor(std::min(y0, y1));
    cairo_rectangle(d.cr, L, T, std::ceil(std::max(x0, x1)) - L, std::ceil(std::max(y0, y1)) - T);
    // PathFill notes no ink for DstOut, which only removes pixels.
    PathFill(color, {}, blend);
    cairo_restore(d.cr);
}

void IGraphics::DrawRect(const IColor& color, const IRECT& r, const IBlend* blend, float thickness) {
    PathClear();
    PathRect(r);
    PathStroke(color, thickness, {}, blend);
}

void IGraphics::FillRoundRect(const IColor& color, const IRECT& r, float c, const IBlend* blend) {
    FillRoundRect(color, r, c, c, c, c, blend);
}

void IGraphics::FillRoundRect(const IColor& color, const IRECT& r, float tl, float tr, float br, float bl,
                              const IBlend* blend) {
    PathClear();
    PathRoundRect(r, tl, tr, br, bl);
    PathFill(color, {}, blend);
}

void IGraphics::DrawRoundRect(const IColor& color, const IRECT& r, float c, const IBlend* blend,
                              float thickness) {
    DrawRoundRect(color, r, c, c, c, c, blend, thickness);
}

void IGraphics::DrawRoundRect(const IColor& color, const IRECT& r, float tl, float tr, float br, float bl,
                              const IBlend* blend, float thickness) {
    PathClear();
    PathRoundRect(r, tl, tr, br, bl);
    PathStroke(color, thickness, {}, blend);
}

void IGraphics::DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                         float thickness) {
    PathClear();
    PathMoveTo(x1, y1);
    PathLineTo(x2, y2);
    PathStroke(color, thickness, {}, blend);
}

void IGraphics::DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2,
                        const IBlend* blend, float thickness) {
    PathClear();
    const float half = 0.5f * thickness;
    // An arc with no positive width, or whose inner edge would reach the centre, is stroked as is.
    if (!(thickness > 0.f) || !(r > half)) {
        cairo_new_sub_path(mDraw->cr);
        PathArc(cx, cy, r, a1, a2);
        PathStroke(color, thickness, {}, blend);
        return;
    }
    // A thick arc with butt ends is the ring sector between r - half and r + half: filled, it covers
    // the same pixels and costs less than stroking.
    // An end before the start is taken a turn on by both arcs alike.
    cairo_t* cr = mDraw->cr;
    const double from = degToCairo(a1), to = degToCairo(a2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r + half, from, to);
    // With r 20 and width 6, the outer edge runs forward at 23 and the inner back at 17, closing
    // the sector.
    cairo_arc_negative(cr, cx, cy, r - half, to, from);
    cairo_close_path(cr);
    PathFill(color, {}, blend);
}

void IGraphics::FillArc(const IColor& color, float cx, float cy, float r, float a1, float a2,
                        const IBlend* blend) {
    PathClear();
    // Starting at the centre makes the closed path a pie slice: the arc is joined to the centre at
    // both ends.
    PathMoveTo(cx, cy);
    PathArc(cx, cy, r, a1, a2);
    PathClose();
    PathFill(color, {}, blend);
}

void IGraphics::DrawCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend,
                           float thickness) {
    PathClear();
    PathCircle(cx, cy, r);
    PathStroke(color, thickness, {}, blend);
}

void IGraphics::FillCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend) {
    PathClear();
    PathCircle(cx, cy, r);
    PathFill(color, {}, blend);
}

void IGraphics::DrawEllipse(const IColor& color, const IRECT& r, const IBlend* blend, float thickness) {
    PathClear();
    PathEllipse(r);
    PathStroke(color, thickness, {}, blend);
}

void IGraphics::FillEllipse(const IColor& color, const IRECT& r, const IBlend* blend) {
    PathClear();
    PathEllipse(r);
    PathFill(color, {}, blend);
}

// ---------------------------------------------------------------- layers

void IGraphics::StartLayer(IControl*, const IRECT& r) {
    ILayerPtr layer(new ILayer());
    const float s = GetTotalScale();
    layer->mRECT = r;
    // The image covers r outward to whole device pixels: L 10.3 and R 20.6 at scale 2 start at
    // pixel 20 and end at 42, 22 wide.
    layer->mDevX = int(std::floor(r.L * s));
    layer->mDevY = int(std::floor(r.T * s));
    const int w = std::max(1, int(std::ceil(r.R * s)) - layer->mDevX);
    // At least 1 pixel each way, so an empty r still gets an image.
    const int h = std::max(1, int(std::ceil(r.B * s)) - layer->mDevY);
    layer->mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    layer->mOwnerGraphics = this;
    // Stamped with the current generation; the next RebuildSurface makes it stale.
    layer->mGeneration = mLayerGeneration;
    // ResumeLayer moves the layer into the stack; the local pointer is left empty.
    ResumeLayer(layer);
}

void IGraphics::ResumeLayer(ILayerPtr& layer) {
    // A stale layer, or one from another context, is not drawn into; drawing goes on to the
    // current target.
    if (!CheckLayer(layer)) return;
    auto& d = *mDraw;
    cairo_t* cr = cairo_create(static_cast<cairo_surface_t*>(layer->mSurface));
    // A fresh context on the layer's kept image: what was drawn before stays, and new drawing adds
    // to it.
    setBaseMatrix(cr, GetTotalScale(), layer->mDevX, layer->mDevY);
    const IRECT bounds = layer->mRECT;
    // The outer clips are kept with the frame and come back at EndLayer.
    d.layers.push_back({std::move(layer), cr, d.clipBase, d.wholeBase, d.wholeClip});
    d.cr = cr;
    // Inside a layer, drawing may touch the layer's whole rectangle, not only the outer clip.
    d.clipBase = d.wholeBase = bounds;
    PathClipRegion();
}

ILayerPtr IGraphics::EndLayer() {
    auto& d = *mDraw;
    // With no layer open, returns null and changes nothing.
    if (d.layers.empty()) return nullptr;
    auto frame = std::move(d.layers.back());
    d.layers.pop_back();
    if (drawingFailed(d, frame.cr)) {
        // A half-drawn picture is not kept: its owner draws it again next frame.
        frame.layer->mGeneration = 0;
        Invalidate(frame.layer->mRECT);
    }
    // Flushed so the pixels are complete when the layer is drawn or scanned.
    cairo_surface_flush(cairo_get_target(frame.cr));
    cairo_destroy(frame.cr);
    // Brighter pixels fade to faint within a few dozen frames of a steady fade.
    if (++frame.layer->mEnds % 8 == 0) frame.layer->TightenLive();
    // Drawing returns to the enclosing layer, or to the pass's picture.
    d.cr = d.layers.empty() ? d.base : d.layers.back().cr;
    d.clipBase = frame.outerClip;
    d.wholeBase = frame.outerWholeBase;
    d.wholeClip = frame.outerWholeClip;
    return std::move(frame.layer);
}

bool IGraphics::CheckLayer(const ILayerPtr& layer) const {
    return layer && layer->mOwnerGraphics == this && layer->mGeneration == mLayerGeneration;
}

void IGraphics::DrawLayer(const ILayerPtr& layer, const IBlend* blend) {
    if (!CheckLayer(layer)) return;
    auto& d = *mDraw;
    cairo_t* cr = d.cr;
    int tx = 0, ty = 0;
    // Inside another layer, positions are relative to that layer's device origin.
    if (!d.layers.empty()) tx = d.layers.back().layer->mDevX, ty = d.layers.back().layer->mDevY;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    // Copied pixel for pixel in device space, with no scale.
    const int x = layer->mDevX - tx, y = layer->mDevY - ty;
    applyBlend(cr, blend);
    // Transparent pixels leave the picture beneath as it is. Onto a layer, something is drawn all
    // the same: cairo draws onto a picture never drawn on by other rounding.
    if (cairo_get_operator(cr) == CAIRO_OPERATOR_OVER) {
        // An empty layer drawn over the picture changes nothing and is skipped.
        if (!layer->HasInk() && d.layers.empty()) {
            cairo_restore(cr);
            return;
        }
        if (layer->HasInk()) {
            // Only the ink box is copied; outside it the layer has never been drawn on.
            cairo_rectangle(cr, x + layer->mInkL, y + layer->mInkT, layer->mInkR - layer->mInkL,
                            layer->mInkB - layer->mInkT);
            cairo_clip(cr);
        }
    }
    // With the clip set, an enclosing layer widens its ink by the area this copy may touch.
    noteLayerInk(d);
    cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(layer->mSurface), x, y);
    // The blend's weight scales the alpha of the whole copy.
    cairo_paint_with_alpha(cr, blendWeight(blend));
    cairo_restore(cr);
}

NVGcontext* IGraphics::GetDrawContext() {
    return mDraw->nvg.get();
}

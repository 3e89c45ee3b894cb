#pragma once
// Value types of the editor's drawing layer. Coordinates are logical pixels; the graphics
// context applies the draw scale. Colours are straight (not premultiplied) alpha, one int per
// channel; channels outside 0..255 are allowed and are clamped only when drawn.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

constexpr int kNoParameter = -1;
constexpr int kNoValIdx = -1;
constexpr int kNoTag = -1;

struct IVec2 {
    float x = 0.f, y = 0.f;
    IVec2() = default;
    IVec2(float x_, float y_) : x(x_), y(y_) {}
    IVec2 operator+(const IVec2& o) const { return {x + o.x, y + o.y}; }
    IVec2 operator-(const IVec2& o) const { return {x - o.x, y - o.y}; }
    IVec2 operator*(float k) const { return {x * k, y * k}; }
    IVec2 operator/(float k) const { return {x / k, y / k}; }
    IVec2& operator+=(const IVec2& o) { return *this = *this + o; }
    IVec2& operator-=(const IVec2& o) { return *this = *this - o; }
    bool operator==(const IVec2&) const = default;
};

struct IRECT {
    float L = 0.f, T = 0.f, R = 0.f, B = 0.f;

    IRECT() = default;
    IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}
    static IRECT MakeXYWH(float x, float y, float w, float h) { return {x, y, x + w, y + h}; }

    float W() const { return R - L; }
    float H() const { return B - T; }
    float MW() const { return 0.5f * (L + R); }
    float MH() const { return 0.5f * (T + B); }
    float Area() const { return W() * H(); }
    bool Empty() const { return L == 0.f && T == 0.f && R == 0.f && B == 0.f; }
    // True when the rectangle covers no area at all.
    bool IsDegenerate() const { return !(R > L && B > T); }

    bool operator==(const IRECT& o) const { return L == o.L && T == o.T && R == o.R && B == o.B; }
    bool operator!=(const IRECT& o) const { return !(*this == o); }

    // Left and top edges inside, right and bottom outside.
    bool Contains(float x, float y) const { return x >= L && x < R && y >= T && y < B; }
    bool Contains(const IRECT& o) const { return o.L >= L && o.R <= R && o.T >= T && o.B <= B; }
    bool Intersects(const IRECT& o) const { return L < o.R && o.L < R && T < o.B && o.T < B; }

    // Smallest rectangle holding both; an empty rectangle counts as nothing.
    IRECT Union(const IRECT& o) const {
        if (Empty()) return o;
        if (o.Empty()) return *this;
        return {std::min(L, o.L), std::min(T, o.T), std::max(R, o.R), std::max(B, o.B)};
    }
    // Common part; empty when they do not overlap.
    IRECT Intersect(const IRECT& o) const {
        IRECT r{std::max(L, o.L), std::max(T, o.T), std::min(R, o.R), std::min(B, o.B)};
        return r.IsDegenerate() ? IRECT() : r;
    }

    // Grown by d on every side (shrunk for negative d).
    IRECT GetPadded(float d) const { return {L - d, T - d, R + d, B + d}; }
    IRECT GetPadded(float l, float t, float r, float b) const { return {L + l, T + t, R + r, B + b}; }
    void Pad(float d) { *this = GetPadded(d); }
    IRECT GetTranslated(float dx, float dy) const { return {L + dx, T + dy, R + dx, B + dy}; }
    IRECT GetHShifted(float dx) const { return GetTranslated(dx, 0.f); }
    IRECT GetVShifted(float dy) const { return GetTranslated(0.f, dy); }
    IRECT GetScaled(float k) const { return {L * k, T * k, R * k, B * k}; }

    IRECT GetFromLeft(float w) const { return {L, T, L + w, B}; }
    IRECT GetFromRight(float w) const { return {R - w, T, R, B}; }
    IRECT GetFromTop(float h) const { return {L, T, R, T + h}; }
    IRECT GetFromBottom(float h) const { return {L, B - h, R, B}; }
    IRECT GetReducedFromLeft(float w) const { return {L + w, T, R, B}; }
    IRECT GetReducedFromRight(float w) const { return {L, T, R - w, B}; }
    IRECT GetReducedFromTop(float h) const { return {L, T + h, R, B}; }
    IRECT GetReducedFromBottom(float h) const { return {L, T, R, B - h}; }
    // Cuts a piece off one side, keeping the rest here; returns the piece.
    IRECT ReduceFromLeft(float w) {
        IRECT p = GetFromLeft(w);
        L += w;
        return p;
    }
    IRECT ReduceFromRight(float w) {
        IRECT p = GetFromRight(w);
        R -= w;
        return p;
    }
    IRECT ReduceFromTop(float h) {
        IRECT p = GetFromTop(h);
        T += h;
        return p;
    }
    IRECT ReduceFromBottom(float h) {
        IRECT p = GetFromBottom(h);
        B -= h;
        return p;
    }
    IRECT GetLeftHalf() const { return {L, T, MW(), B}; }
    IRECT GetRightHalf() const { return {MW(), T, R, B}; }
    IRECT GetTopHalf() const { return {L, T, R, MH()}; }
    IRECT GetBottomHalf() const { return {L, MH(), R, B}; }
    IRECT GetCentredInside(float w, float h) const {
        return {MW() - 0.5f * w, MH() - 0.5f * h, MW() + 0.5f * w, MH() + 0.5f * h};
    }
    // Outward to whole pixels.
    IRECT GetPixelAligned() const { return {std::floor(L), std::floor(T), std::ceil(R), std::ceil(B)}; }
};

struct IColor {
    int A = 255, R = 0, G = 0, B = 0;
    IColor() = default;
    constexpr IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}
    bool operator==(const IColor&) const = default;
    IColor WithAlpha(int a) const { return {a, R, G, B}; }
};

inline constexpr IColor COLOR_TRANSPARENT{0, 0, 0, 0};
inline constexpr IColor COLOR_BLACK{255, 0, 0, 0};
inline constexpr IColor COLOR_WHITE{255, 255, 255, 255};
inline constexpr IColor COLOR_GRAY{255, 128, 128, 128};

struct IColorStop {
    IColor mColor;
    float mOffset = 0.f;
    IColorStop() = default;
    IColorStop(const IColor& c, float offset) : mColor(c), mOffset(offset) {}
};

enum class EPatternType { Solid, Linear, Radial };

// A solid colour, or a gradient whose end colours hold beyond its stops.
struct IPattern {
    EPatternType mType = EPatternType::Solid;
    std::vector<IColorStop> mStops;
    float mX1 = 0.f, mY1 = 0.f, mX2 = 0.f, mY2 = 0.f; // linear: from (x1, y1) to (x2, y2)
    float mCX = 0.f, mCY = 0.f, mRadius = 0.f;        // radial: centre and radius

    IPattern(const IColor& c = COLOR_BLACK) : mType(EPatternType::Solid), mStops{{c, 0.f}} {}
    static IPattern CreateLinearGradient(float x1, float y1, float x2, float y2,
                                         std::initializer_list<IColorStop> stops = {}) {
        IPattern p;
        p.mType = EPatternType::Linear;
        p.mStops.assign(stops.begin(), stops.end());
        p.mX1 = x1, p.mY1 = y1, p.mX2 = x2, p.mY2 = y2;
        return p;
    }
    static IPattern CreateRadialGradient(float cx, float cy, float r,
                                         std::initializer_list<IColorStop> stops = {}) {
        IPattern p;
        p.mType = EPatternType::Radial;
        p.mStops.assign(stops.begin(), stops.end());
        p.mCX = cx, p.mCY = cy, p.mRadius = r;
        return p;
    }
    void AddStop(const IColor& c, float offset) {
        if (mType == EPatternType::Solid) mStops.clear(), mType = EPatternType::Linear;
        mStops.emplace_back(c, offset);
    }
    int NStops() const { return static_cast<int>(mStops.size()); }
    IColor GetStopColor(int i) const { return mStops[i].mColor; }
};

// Numbered as the framework's blend modes: 6 is destination-out.
enum class EBlend {
    SrcOver = 0,
    SrcIn,
    SrcOut,
    SrcAtop,
    DstOver,
    DstIn,
    DstOut,
    DstAtop,
    Add,
    XOR,
    Default = SrcOver
};

// A compositing operator and a weight that multiplies the source's alpha.
struct IBlend {
    EBlend mMethod = EBlend::Default;
    float mWeight = 1.f;
    IBlend() = default;
    IBlend(EBlend m, float weight = 1.f) : mMethod(m), mWeight(weight) {}
};

enum class EFillRule { Winding, EvenOdd };
enum class ELineCap { Butt, Round, Square };
enum class ELineJoin { Miter, Round, Bevel };

struct IFillOptions {
    EFillRule mFillRule = EFillRule::Winding;
    bool mPreserve = false; // keep the path for a following call
};

struct IStrokeOptions {
    ELineCap mCapOption = ELineCap::Butt;
    ELineJoin mJoinOption = ELineJoin::Miter;
    float mMiterLimit = 10.f;
    bool mPreserve = false;
};

enum class EAlign { Near = 0, Center = 1, Far = 2 };
enum class EVAlign { Top = 0, Middle = 1, Bottom = 2 };

struct IText {
    float mSize = 14.f;
    IColor mFGColor = COLOR_BLACK;
    std::string mFont; // font id given to LoadFont
    EAlign mAlign = EAlign::Center;
    EVAlign mVAlign = EVAlign::Middle;
    float mAngle = 0.f; // degrees, clockwise
    IColor mTextEntryBGColor = COLOR_WHITE;
    IColor mTextEntryFGColor = COLOR_BLACK;

    IText() = default;
    IText(float size, const IColor& color = COLOR_BLACK, const char* fontID = "",
          EAlign align = EAlign::Center, EVAlign valign = EVAlign::Middle, float angle = 0.f,
          const IColor& entryBG = COLOR_WHITE, const IColor& entryFG = COLOR_BLACK)
        : mSize(size), mFGColor(color), mFont(fontID ? fontID : ""), mAlign(align), mVAlign(valign),
          mAngle(angle), mTextEntryBGColor(entryBG), mTextEntryFGColor(entryFG) {}
    IText WithFGColor(const IColor& c) const {
        IText t = *this;
        t.mFGColor = c;
        return t;
    }
    IText WithSize(float s) const {
        IText t = *this;
        t.mSize = s;
        return t;
    }
    IText WithAlign(EAlign a) const {
        IText t = *this;
        t.mAlign = a;
        return t;
    }
    IText WithVAlign(EVAlign a) const {
        IText t = *this;
        t.mVAlign = a;
        return t;
    }
};

struct IMouseMod {
    bool L = false, R = false, S = false, C = false, A = false;
    IMouseMod() = default;
    IMouseMod(bool l, bool r = false, bool s = false, bool c = false, bool a = false)
        : L(l), R(r), S(s), C(c), A(a) {}
};

// Win32 virtual-key numbers, which the editor's key handling is written against.
enum EVirtualKey {
    kVK_NONE = 0,
    kVK_BACK = 8,
    kVK_TAB = 9,
    kVK_RETURN = 13,
    kVK_SHIFT = 16,
    kVK_CONTROL = 17,
    kVK_ESCAPE = 27,
    kVK_SPACE = 32,
    kVK_PRIOR = 33,
    kVK_NEXT = 34,
    kVK_END = 35,
    kVK_HOME = 36,
    kVK_LEFT = 37,
    kVK_UP = 38,
    kVK_RIGHT = 39,
    kVK_DOWN = 40,
    kVK_DELETE = 46,
    kVK_0 = 48,
    kVK_A = 65,
    kVK_C = 67,
    kVK_V = 86,
};

struct IKeyPress {
    char utf8[5] = {};
    int VK = kVK_NONE;
    bool S = false, C = false, A = false;
    // The key on the keyboard (the window's key code), 0 when the sender cannot tell: what a key
    // types and its number change with the modifiers, the key does not.
    unsigned code = 0;
    // Another press of a key still held down: its auto-repeat. Set by the graphics context.
    bool repeat = false;
    IKeyPress() = default;
    IKeyPress(const char* str, int vk, bool s = false, bool c = false, bool a = false, unsigned keyCode = 0)
        : VK(vk), S(s), C(c), A(a), code(keyCode) {
        if (str) std::memcpy(utf8, str, strnlen(str, sizeof(utf8) - 1));
    }
};

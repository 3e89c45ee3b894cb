#pragma once
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

// std::pow(m, e) for m >= 0 (or NaN), bit for bit, without the library call for the shapes' squares and
// cubes. Those are exact in double up to one rounding, so they round to pow's float unless they lie
// within 1/256 of a float step of a halfway point, where pow's own error may decide the rounding:
// those, and the far ends, still ask pow. Checked against pow for every non-negative float.
inline float shapePow(float m, float e) {
    if ((e == 2.0f || e == 3.0f) && m >= 0x1p-40f && m <= 0x1p40f) {
        const double q = e == 2.0f ? static_cast<double>(m) * m : static_cast<double>(m) * m * m;
        std::uint64_t bits;
        std::memcpy(&bits, &q, sizeof bits);
        // The 29 bits a float drops, against their halfway value.
        const std::uint32_t dropped = static_cast<std::uint32_t>(bits) & 0x1FFFFFFFu;
        const std::uint32_t half = 0x10000000u;
        const std::uint32_t fromHalf = dropped > half ? dropped - half : half - dropped;
        if (fromHalf > (1u << 21)) return static_cast<float>(q);
    }
    return std::pow(m, e);
}

// |v|^e with v's sign.
inline float signedPow(float v, float e) {
    const float m = shapePow(std::fabs(v), e);
    return v < 0.0f ? -m : m;
}

// A float that one thread writes and others read as a single 32-bit access, yet copies like a
// plain value (the engine's parameter list is built by copying).
class AtomicFloat {
public:
    AtomicFloat(float v = 0.0f) : v_(v) {}
    AtomicFloat(const AtomicFloat& other) : v_(other.load()) {}
    AtomicFloat& operator=(const AtomicFloat& other) {
        store(other.load());
        return *this;
    }
    float load() const { return v_.load(std::memory_order_relaxed); }
    void store(float v) { v_.store(v, std::memory_order_relaxed); }

private:
    std::atomic<float> v_;
    static_assert(std::atomic<float>::is_always_lock_free);
};

// One synthesizer parameter: a plain value kept inside its range, mapped to 0..1 by a shape,
// formatted as text and stored as 4 bytes in the state.
class Param {
public:
    enum ShapeType : int {
        Linear = 0,
        PowCurve = 1,
        PowValue = 2,
        SignedPowCurve = 3,
        Exponential = 4,
        Logarithmic = 5,
        Stepped = 6,
    };

    class Listener {
    public:
        virtual void onValueChanged(Param* changed) = 0;
    };

    static constexpr int kTextCapacity = 33;

    void init(int shapeType, float min, float max, float curve, const char* format, const char* name,
              float defaultValue, bool modulatable, const char* groupLabel = nullptr, int versionAdded = 0);
    void setIndex(int i) { index = i; }
    void setHostIndex(int i) { hostIndex = i; }
    void setListener(Listener* l) { listener = l; }

    Param& setValue(float x);
    float setNormalized(float n);
    void resetToDefault() { setValue(defaultValue); }
    float getValue() const { return value.load(); }
    float getNormalized() const { return toNormalized(getValue()); }
    float toNormalized(float plain) const;
    // One shape's mapping with its arguments given: what fromNormalized does for that shape type (the
    // renderer maps its modulation slots grouped by shape with it). logRange only for Exponential.
    template <int Shape> static float mapShape(float a, float b, float c, float logRange, float n) {
        // The ends are returned exactly, so the range limits do not depend on the maths library.
        if constexpr (Shape == Linear) {
            return n == 1.0f ? b : a + (b - a) * n;
        } else if constexpr (Shape == PowCurve) {
            return n == 1.0f ? b : a + (b - a) * signedPow(n, c);
        } else if constexpr (Shape == PowValue) {
            return signedPow(n == 1.0f ? b : a + (b - a) * n, c);
        } else if constexpr (Shape == SignedPowCurve) {
            return a + b * signedPow(2.0f * n - 1.0f, c);
        } else if constexpr (Shape == Exponential) {
            if (n == 0.0f) return a;
            if (n == 1.0f) return b;
            return a * std::exp(n * logRange);
        } else if constexpr (Shape == Logarithmic) {
            return c * std::log(std::max(1e-30f, n == 1.0f ? b : a + (b - a) * n));
        } else {
            static_assert(Shape == Stepped);
            return std::floor(0.5f + (n == 1.0f ? b : a + (b - a) * n));
        }
    }

    float fromNormalized(float n) const {
        const float a = min, b = max, c = curve;
        switch (shapeType) {
        case Linear:
            return mapShape<Linear>(a, b, c, logRange, n);
        case PowCurve:
            return mapShape<PowCurve>(a, b, c, logRange, n);
        case PowValue:
            return mapShape<PowValue>(a, b, c, logRange, n);
        case SignedPowCurve:
            return mapShape<SignedPowCurve>(a, b, c, logRange, n);
        case Exponential:
            return mapShape<Exponential>(a, b, c, logRange, n);
        case Logarithmic:
            return mapShape<Logarithmic>(a, b, c, logRange, n);
        case Stepped:
            return mapShape<Stepped>(a, b, c, logRange, n);
        default:
            return -1.0f;
        }
    }

    float getDefault() const { return defaultValue; }
    const char* getName() const { return name; }
    const char* getGroupLabel() const { return groupLabel; }
    const char* getFormat() const { return format; }
    int getIndex() const { return index; }
    int getHostIndex() const { return hostIndex; }
    float getShapeArg(int i) const { return i == 0 ? min : (i == 1 ? max : curve); }
    bool isToggle() const { return shapeType == Stepped && min == 0.0f && max == 1.0f; }
    bool isCentredZero() const;

    void formatValue(char* buffer, int size, float x) const;
    void getDisplayText(char* buffer, int size) const { formatValue(buffer, size, getValue()); }
    // Shared buffer, overwritten by the next call: editor thread only.
    const char* displayText() const;
    std::string getFullName() const;

    void serialize(char* data, int* pos, int size) const;
    void unserialize(const char* data, int* pos, int size, int blockVersion);

    int shapeType = Linear;
    char name[kTextCapacity] = {};
    char groupLabel[kTextCapacity] = {};
    char format[kTextCapacity] = {};
    int versionAdded = 0;
    int group = -1;
    int instance = -1;
    AtomicFloat value{0.0f};
    float defaultValue = 0.0f;
    int index = -1;
    int hostIndex = -1;
    float min = 0.0f, max = 1.0f, curve = 0.0f;
    // log(max / min), kept from init so the exponential shape costs one exp per mapping.
    float logRange = 0.0f;
    Listener* listener = nullptr;
};

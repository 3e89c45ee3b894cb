#pragma once
#include <atomic>
#include <string>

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
    float fromNormalized(float n) const;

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

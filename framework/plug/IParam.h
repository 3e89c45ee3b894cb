#pragma once
// A host parameter: a plain value in min..max, mapped to the host's 0..1 by a shape. The value is
// one atomic, because the host's automation (audio thread), its controller calls and state restores
// (other threads) all write it.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace iplug {

class IParam {
public:
    enum EFlags { kFlagsNone = 0, kFlagCannotAutomate = 1 };
    enum EParamUnit { kUnitPercentage, kUnitSeconds, kUnitMilliseconds, kUnitFrequency, kUnitCustom };
    enum EDisplayType { kDisplayLinear, kDisplayLog, kDisplayExp, kDisplaySquared };

    using DisplayFunc = std::function<void(double value, std::string& display)>;

    struct Shape {
        virtual ~Shape() = default;
        virtual Shape* Clone() const = 0;
        virtual void Init(const IParam&) {}
        virtual EDisplayType GetDisplayType() const { return kDisplayLinear; }
        virtual double NormalizedToValue(double x, const IParam& param) const = 0;
        virtual double ValueToNormalized(double v, const IParam& param) const = 0;
    };

    // min + x (max - min)
    struct ShapeLinear : Shape {
        Shape* Clone() const override { return new ShapeLinear(*this); }
        double NormalizedToValue(double x, const IParam& param) const override;
        double ValueToNormalized(double v, const IParam& param) const override;
    };

    // min + x^e (max - min)
    struct ShapePowCurve : Shape {
        explicit ShapePowCurve(double shape) : mShape(shape) {}
        Shape* Clone() const override { return new ShapePowCurve(*this); }
        EDisplayType GetDisplayType() const override;
        double NormalizedToValue(double x, const IParam& param) const override;
        double ValueToNormalized(double v, const IParam& param) const override;
        double mShape;
    };

    // min (max / min)^x; min and max must have the same sign and not be 0
    struct ShapeExp : Shape {
        Shape* Clone() const override { return new ShapeExp(*this); }
        EDisplayType GetDisplayType() const override { return kDisplayLog; }
        double NormalizedToValue(double x, const IParam& param) const override;
        double ValueToNormalized(double v, const IParam& param) const override;
    };

    IParam();
    IParam(const IParam&) = delete;
    IParam& operator=(const IParam&) = delete;

    void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                    const char* label = "", int flags = kFlagsNone, const char* group = "",
                    const Shape& shape = ShapeLinear(), EParamUnit unit = kUnitCustom,
                    DisplayFunc displayFunc = nullptr);

    // Clamps to min..max; a non-finite value is ignored.
    void Set(double value);
    // Clamps to 0..1; a non-finite value is ignored.
    void SetNormalized(double normalized);
    void SetToDefault() { Set(mDefault); }

    double Value() const { return mValue.load(std::memory_order_relaxed); }
    double GetNormalized() const { return ToNormalized(Value()); }
    double ToNormalized(double value) const;
    double FromNormalized(double normalized) const;
    double Constrain(double value) const;

    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }
    double GetStep() const { return mStep; }
    double GetDefault(bool normalized = false) const {
        return normalized ? ToNormalized(mDefault) : mDefault;
    }
    const char* GetName() const { return mName.c_str(); }
    const char* GetLabel() const { return mLabel.c_str(); }
    const char* GetGroup() const { return mGroup.c_str(); }
    int GetFlags() const { return mFlags; }
    bool GetCanAutomate() const { return (mFlags & kFlagCannotAutomate) == 0; }
    EParamUnit Unit() const { return mUnit; }
    const Shape& GetShape() const { return *mShape; }

    // The value as text: the display function's when there is one, otherwise the number with as
    // many decimals as the step has, in the "C" locale.
    void GetDisplay(double value, bool normalized, std::string& display) const;
    // Reads a number from text (leading blanks allowed, "C" locale); false when there is none.
    bool StringToValue(const char* text, double& value) const;

private:
    std::string mName, mLabel, mGroup;
    double mMin = 0.0, mMax = 1.0, mDefault = 0.0, mStep = 0.001;
    int mFlags = kFlagsNone;
    EParamUnit mUnit = kUnitCustom;
    std::unique_ptr<Shape> mShape;
    DisplayFunc mDisplayFunc;
    std::atomic<double> mValue{0.0};
    static_assert(std::atomic<double>::is_always_lock_free);
};

} // namespace iplug

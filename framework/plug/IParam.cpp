/*
 * Maps a parameter's plain value to and from the host's 0..1 range through a replaceable shape
 * object, and turns values into text and back. Every path that stores or returns a plain value
 * clamps it into min..max. Non-finite input is either ignored or mapped to 0.
 */
#include "IParam.h"

#include "TextFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace iplug {

double IParam::ShapeLinear::NormalizedToValue(double x, const IParam& p) const {
    // Over the range 0..10, an x of 0.25 gives 2.5.
    return p.GetMin() + x * (p.GetMax() - p.GetMin());
}

double IParam::ShapeLinear::ValueToNormalized(double v, const IParam& p) const {
    const double range = p.GetMax() - p.GetMin();
    return range != 0.0 ? (v - p.GetMin()) / range : 0.0;
}

IParam::EDisplayType IParam::ShapePowCurve::GetDisplayType() const {
    if (mShape > 2.5) return kDisplayExp;
    if (mShape > 1.5) return kDisplaySquared;
    return kDisplayLinear;
}

double IParam::ShapePowCurve::NormalizedToValue(double x, const IParam& p) const {
    return p.GetMin() + std::pow(x, mShape) * (p.GetMax() - p.GetMin());
}

double IParam::ShapePowCurve::ValueToNormalized(double v, const IParam& p) const {
    const double range = p.GetMax() - p.GetMin();
    if (range == 0.0) return 0.0;
    // A negative ratio is raised to zero first. With shape 2 over 0..100, a value of 25 gives
    // sqrt(0.25) = 0.5.
    return std::pow(std::max(0.0, (v - p.GetMin()) / range), 1.0 / mShape);
}

double IParam::ShapeExp::NormalizedToValue(double x, const IParam& p) const {
    // Values are spaced geometrically: over 20..20000, x 0.5 gives 20 * sqrt(1000), about 632.
    return p.GetMin() * std::pow(p.GetMax() / p.GetMin(), x);
}

double IParam::ShapeExp::ValueToNormalized(double v, const IParam& p) const {
    const double span = std::log(p.GetMax() / p.GetMin());
    // The ratio test keeps log away from zero, negative and NaN ratios.
    if (span == 0.0 || !(v / p.GetMin() > 0.0)) return 0.0;
    return std::log(v / p.GetMin()) / span;
}

IParam::IParam() : mShape(std::make_unique<ShapeLinear>()) {}

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                        const char* label, int flags, const char* group, const Shape& shape, EParamUnit unit,
                        DisplayFunc displayFunc) {
    mName = name ? name : "";
    mLabel = label ? label : "";
    mGroup = group ? group : "";
    mMin = std::min(minVal, maxVal);
    mMax = std::max(minVal, maxVal);
    mStep = step;
    mFlags = flags;
    mUnit = unit;
    mShape.reset(shape.Clone());
    // Init runs after the bounds are sorted and stored, so the shape sees the final range.
    mShape->Init(*this);
    mDisplayFunc = std::move(displayFunc);
    mDefault = Constrain(defaultVal);
    mValue.store(mDefault, std::memory_order_relaxed);
}

double IParam::Constrain(double value) const {
    return std::clamp(value, mMin, mMax);
}

void IParam::Set(double value) {
    // A non-finite value leaves the stored value unchanged.
    if (!std::isfinite(value)) return;
    mValue.store(Constrain(value), std::memory_order_relaxed);
}

void IParam::SetNormalized(double normalized) {
    if (!std::isfinite(normalized)) return;
    Set(FromNormalized(normalized));
}

double IParam::ToNormalized(double value) const {
    const double n = mShape->ValueToNormalized(Constrain(value), *this);
    // A shape result outside 0..1 is pulled back into range, and NaN becomes 0.
    return std::isfinite(n) ? std::clamp(n, 0.0, 1.0) : 0.0;
}

double IParam::FromNormalized(double normalized) const {
    const double n = std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : 0.0;
    // The ends are exact whatever the shape's arithmetic gives there.
    if (n <= 0.0) return mMin;
    if (n >= 1.0) return mMax;
    return Constrain(mShape->NormalizedToValue(n, *this));
}

void IParam::GetDisplay(double value, bool normalized, std::string& display) const {
    const double plain = normalized ? FromNormalized(value) : value;
    if (mDisplayFunc) {
        mDisplayFunc(plain, display);
        return;
    }
    int decimals = 0;
    // Counts decimals by scaling the step until it is whole, up to a cap of 6. A step of 0.01
    // becomes 0.1, then 1, giving two decimals and "%.2f". A step of 0 or a whole step gives no
    // decimals.
    for (double s = mStep; decimals < 6 && s > 0.0 && std::fabs(s - std::round(s)) > 1e-9; s *= 10.0)
        ++decimals;
    char format[16] = "%.0f";
    // Overwrites the '0' of "%.0f" with the decimal count.
    format[2] = static_cast<char>('0' + decimals);
    char text[64];
    formatNumberC(text, sizeof text, format, plain);
    display = text;
}

bool IParam::StringToValue(const char* text, double& value) const {
    if (text == nullptr) return false;
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '+') ++text;
    const char* end = text + std::strlen(text);
    double parsed = 0.0;
    auto [ptr, ec] = std::from_chars(text, end, parsed);
    // Text after the number is ignored, so "3.5 dB" reads as 3.5. Unparseable or out-of-range text
    // returns false and leaves value untouched.
    if (ec != std::errc() || ptr == text || !std::isfinite(parsed)) return false;
    value = Constrain(parsed);
    return true;
}

} // namespace iplug

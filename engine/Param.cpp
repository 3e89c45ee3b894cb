/*
 * Keeps one parameter's plain value, its range, shape and texts. init fills these in and stores
 * the default through setValue, which clamps the value to the shape's range, drops non-finite
 * input and tells the listener. toNormalized maps a plain value to 0..1 for each shape, and
 * setNormalized maps the other way through fromNormalized. formatValue shows stepped values as
 * items of a '|' list and other values through a number format. serialize and unserialize store
 * the float's raw bits as four bytes.
 */
#include "Param.h"

#include "StateBytes.h"
#include "TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// A null src gives an empty string, and dst is always terminated after the copied characters.
void copyText(char* dst, const char* src) {
    int n = src ? boundedLength(src, Param::kTextCapacity - 1) : 0;
    if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
    dst[n] = 0;
}

} // namespace

void Param::init(int shape, float lo, float hi, float curveArg, const char* fmt, const char* nm,
                 float defaultVal, bool modulatable, const char* label, int version) {
    shapeType = shape;
    min = lo;
    max = hi;
    curve = curveArg;
    // Only exponential shapes use logRange.
    logRange = shape == Exponential ? std::log(max / min) : 0.0f;
    copyText(format, fmt);
    copyText(name, nm);
    copyText(groupLabel, label);
    defaultValue = defaultVal;
    // If the default equals the value already stored, setValue stores nothing and tells no
    // listener.
    setValue(defaultVal);
    hostIndex = modulatable ? 0 : -1;
    versionAdded = version;
}

Param& Param::setValue(float x) {
    float current = value.load();
    // Non-finite values never enter: they would poison the renderer and its table lookups.
    if (x == current || !std::isfinite(x)) return *this;
    // The bounds come from the shape's two ends and are swapped when it maps 0 to the larger
    // value.
    float lo = fromNormalized(0.0f), hi = fromNormalized(1.0f);
    if (lo > hi) std::swap(lo, hi);
    value.store(clampf(x, lo, hi));
    if (listener) listener->onValueChanged(this);
    return *this;
}

float Param::setNormalized(float n) {
    if (!std::isfinite(n)) return getValue();
    setValue(fromNormalized(clampf(n, 0.0f, 1.0f)));
    return getValue();
}

float Param::toNormalized(float x) const {
    const float a = min, b = max, c = curve;
    switch (shapeType) {
    case Linear:
        return (x - a) / (b - a);
    case PowCurve:
        return signedPow((x - a) / (b - a), 1.0f / c);
    case PowValue:
        return (signedPow(x, 1.0f / c) - a) / (b - a);
    case SignedPowCurve:
        return 0.5f + 0.5f * signedPow((x - a) / b, 1.0f / c);
    case Exponential:
        return std::log(x / a) / std::log(b / a);
    case Logarithmic:
        return (std::exp(x / c) - a) / (b - a);
    case Stepped:
        return (x - a) / std::max(1.0f, b - a);
    default:
        return -1.0f;
    }
}

bool Param::isCentredZero() const {
    // True only when the default is 0 and also sits at the middle of the normalised range.
    return std::fabs(toNormalized(defaultValue) - 0.5f) < 0.0001f && defaultValue == 0.0f;
}

void Param::formatValue(char* buffer, int size, float x) const {
    if (buffer == nullptr || size <= 0) return;
    if (shapeType == Stepped && std::strchr(format, '|') != nullptr) {
        // Item k is the one the engine acts on: a value above k - 0.5 selects it, so a
        // fractional 0.7 on a mono|poly switch reads "poly" as the engine plays it. Below the
        // first half step the offset truncates, as for whole values.
        const float offset = x - min;
        // With min 0: x 0.7 gives ceil(0.2) = 1, x 1.6 gives ceil(1.1) = 2, and x 0.3 truncates to
        // 0.
        float k = offset > 0.5f ? std::ceil(offset - 0.5f) : std::trunc(std::trunc(x) - min);
        buffer[0] = 0;
        // A negative, NaN or above-64 index leaves the buffer empty.
        if (!(k >= 0.0f) || k > 64.0f) return;
        int wanted = static_cast<int>(k);
        const char* piece = format;
        for (int i = 0; i < wanted && piece; ++i) {
            piece = std::strchr(piece, '|');
            if (piece) ++piece;
        }
        // A list with too few items leaves the buffer empty, and a long item is cut to size - 1
        // characters.
        if (!piece) return;
        const char* end = std::strchr(piece, '|');
        int n = end ? static_cast<int>(end - piece) : static_cast<int>(std::strlen(piece));
        if (n > size - 1) n = size - 1;
        std::memcpy(buffer, piece, static_cast<size_t>(n));
        buffer[n] = 0;
        return;
    }
    formatNumberC(buffer, size, format[0] ? format : "%.3f", static_cast<double>(x));
}

const char* Param::displayText() const {
    // Every Param shares this one buffer, so each call overwrites the text the previous call
    // returned.
    static char shared[64];
    getDisplayText(shared, sizeof shared);
    return shared;
}

std::string Param::getFullName() const {
    std::string full = groupLabel;
    if (!full.empty()) full += ' ';
    full += name;
    if (full.size() > 127) full.resize(127);
    return full;
}

void Param::serialize(char* data, int* pos, int size) const {
    float v = getValue();
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    putInt(data, pos, size, static_cast<int>(bits), 4);
}

void Param::unserialize(const char* data, int* pos, int size, int blockVersion) {
    // A block older than this parameter stores the default directly, with no listener call and no
    // read. A negative blockVersion skips this check.
    if (blockVersion >= 0 && blockVersion < versionAdded) {
        value.store(defaultValue);
        return;
    }
    if (data != nullptr && fitsIn(*pos, 4, size)) {
        auto bits = static_cast<uint32_t>(getInt(data, pos, size, 4, 0));
        float v;
        std::memcpy(&v, &bits, 4);
        setValue(v);
    } else {
        // When there is no data or fewer than four bytes remain, the value is left as it was.
        getInt(nullptr, pos, size, 4, 0);
    }
}

#pragma once
// A growable byte buffer: carries the state chunk to and from the host and the preset files.
#include <cstdint>
#include <cstring>
#include <vector>

namespace iplug {

class IByteChunk {
public:
    uint8_t* GetData() { return mBytes.data(); }
    const uint8_t* GetData() const { return mBytes.data(); }
    int Size() const { return static_cast<int>(mBytes.size()); }

    // Returns the new size. Bytes added at the end are zero.
    int Resize(int newSize) {
        mBytes.resize(newSize > 0 ? static_cast<size_t>(newSize) : 0u);
        return Size();
    }

    // Appends n bytes; returns the new size.
    int PutBytes(const void* data, int n) {
        if (data == nullptr || n <= 0) return Size();
        const auto* p = static_cast<const uint8_t*>(data);
        mBytes.insert(mBytes.end(), p, p + n);
        return Size();
    }

    void Reserve(int n) {
        if (n > 0) mBytes.reserve(static_cast<size_t>(n));
    }
    void Clear() { mBytes.clear(); }

private:
    std::vector<uint8_t> mBytes;
};

} // namespace iplug

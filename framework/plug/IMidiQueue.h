#pragma once
// MIDI messages waiting for their sample offset, kept in offset order (equal offsets in arrival
// order). The room is reserved up front: Add never allocates, so the audio thread may call it; a
// message that finds the queue full is dropped and Add says so.
#include "IMidiMsg.h"

#include <cstddef>
#include <vector>

namespace iplug {

class IMidiQueue {
public:
    explicit IMidiQueue(int size = 512) { Resize(size); }

    // Grows the room (never shrinks it). Not for the audio thread.
    void Resize(int size);

    bool Add(const IMidiMsg& msg);
    void Remove() {
        if (mFront < mBack) ++mFront;
    }
    void Clear() { mFront = mBack = 0; }
    bool Empty() const { return mFront == mBack; }
    int ToDo() const { return mBack - mFront; }
    int GetSize() const { return static_cast<int>(mBuf.size()); }
    const IMidiMsg& Peek() const { return mBuf[static_cast<size_t>(mFront)]; }

    // Ages the waiting messages by one block of nFrames.
    void Flush(int nFrames);

private:
    std::vector<IMidiMsg> mBuf;
    int mFront = 0;
    int mBack = 0;
};

} // namespace iplug

/*
 * The live messages sit in mBuf between mFront and mBack, and Remove advances mFront. Add and
 * Resize slide the live run down to index 0, so the space Remove frees can be used again.
 */
#include "IMidiQueue.h"

#include <algorithm>

namespace iplug {

void IMidiQueue::Resize(int size) {
    if (size <= GetSize()) return;
    std::copy(mBuf.begin() + mFront, mBuf.begin() + mBack, mBuf.begin());
    mBack -= mFront;
    mFront = 0;
    mBuf.resize(static_cast<size_t>(size));
}

bool IMidiQueue::Add(const IMidiMsg& msg) {
    const int capacity = GetSize();
    if (ToDo() >= capacity) return false;
    if (mBack == capacity) {
        std::copy(mBuf.begin() + mFront, mBuf.begin() + mBack, mBuf.begin());
        mBack -= mFront;
        mFront = 0;
    }
    // Messages almost always arrive in order, so the insertion point is found from the back.
    int i = mBack;
    // Because the test is a strict >, a message with an equal offset stays behind those already
    // queued. Offsets 0, 5, 10 plus a new 5 become 0, 5, new 5, 10.
    while (i > mFront && mBuf[static_cast<size_t>(i - 1)].mOffset > msg.mOffset) {
        mBuf[static_cast<size_t>(i)] = mBuf[static_cast<size_t>(i - 1)];
        --i;
    }
    mBuf[static_cast<size_t>(i)] = msg;
    ++mBack;
    return true;
}

void IMidiQueue::Flush(int nFrames) {
    for (int i = mFront; i < mBack; ++i) mBuf[static_cast<size_t>(i)].mOffset -= nFrames;
}

} // namespace iplug

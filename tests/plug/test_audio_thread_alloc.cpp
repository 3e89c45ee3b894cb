// The audio thread never allocates: every allocation made while the flag below is set counts.
// All plain and nothrow forms are replaced together, so every pair stays malloc/free.
#include "PluginFixture.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool tCounting = false;
thread_local int tAllocations = 0;
} // namespace

void* operator new(std::size_t size) {
    if (tCounting) ++tAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (tCounting) ++tAllocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

TEST_F(PluginTest, ProcessingAllocatesNothingEvenWhenTheMidiQueueOverflows) {
    setUp();
    iplug::IMidiMsg wheel;
    wheel.MakeControlChangeMsg(1, 0.5);
    HostBlock warm(256);
    plug->process(warm.data);

    HostBlock busy(256);
    for (int i = 0; i < PluginFM::kMidiQueueSize + 500; ++i)
        busy.events.noteOn(i % 256, 0, 36 + i % 60, 0.7f);
    for (int p = 0; p < 88; ++p) busy.params.add(Steinberg::Vst::ParamID(p), 10, 0.4);
    busy.params.add(65538 + 64, 3, 1.0);
    busy.params.add(65538 + 129, 7, 0.2);
    HostBlock quiet(4096);
    plug->SendMidiMsgFromUI(wheel);

    tAllocations = 0;
    tCounting = true;
    plug->process(busy.data);
    plug->process(quiet.data);
    tCounting = false;
    EXPECT_EQ(tAllocations, 0);
    EXPECT_EQ(plug->midiQueue.GetSize(), PluginFM::kMidiQueueSize);
}

// The audio thread never allocates and never locks: every allocation and every mutex or
// read-write lock taken while the flag below is set counts. All plain and nothrow forms of new and
// delete are replaced together, so every pair stays malloc/free; the lock functions are wrapped
// around the C library's own.
#include "PluginFixture.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

namespace {
thread_local bool tCounting = false;
thread_local int tAllocations = 0;
thread_local int tLocks = 0;

template <class Fn> Fn real(Fn& cached, const char* name) {
    if (cached == nullptr) cached = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    return cached;
}
int (*gMutexLock)(pthread_mutex_t*) = nullptr;
int (*gMutexTryLock)(pthread_mutex_t*) = nullptr;
int (*gReadLock)(pthread_rwlock_t*) = nullptr;
int (*gWriteLock)(pthread_rwlock_t*) = nullptr;

void countLock() {
    if (tCounting) ++tLocks;
}
} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
    countLock();
    return real(gMutexLock, "pthread_mutex_lock")(m);
}
extern "C" int pthread_mutex_trylock(pthread_mutex_t* m) {
    countLock();
    return real(gMutexTryLock, "pthread_mutex_trylock")(m);
}
extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    countLock();
    return real(gReadLock, "pthread_rwlock_rdlock")(l);
}
extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    countLock();
    return real(gWriteLock, "pthread_rwlock_wrlock")(l);
}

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

namespace {

// Counts what the calls made by `audio` allocate and lock.
template <class Audio> std::pair<int, int> countedOn(Audio audio) {
    tAllocations = tLocks = 0;
    tCounting = true;
    audio();
    tCounting = false;
    return {tAllocations, tLocks};
}

} // namespace

// The counters themselves: a test that cannot see an allocation or a lock would pass for anything.
TEST(AudioThreadCounters, SeeAnAllocationAndALock) {
    std::mutex m;
    int* p = nullptr;
    const auto [allocations, locks] = countedOn([&] {
        p = new int(3);
        std::lock_guard<std::mutex> hold(m);
    });
    delete p;
    EXPECT_EQ(allocations, 1);
    EXPECT_EQ(locks, 1);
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

    const auto [allocations, locks] = countedOn([&] {
        plug->process(busy.data);
        plug->process(quiet.data);
    });
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(plug->midiQueue.GetSize(), PluginFM::kMidiQueueSize);
}

// The other paths of a block: more notes than voices (stealing), the operators' rate and the
// reverb's size, density and decay automated while it rings, and the values published for an
// open editor.
TEST_F(PluginTest, StealingRateAndReverbChangesAndAnOpenEditorNeitherAllocateNorLock) {
    setUp();
    HostBlock warm(512);
    warm.params.add(ParamIndex::ReverbMix, 0, 0.5);
    plug->process(warm.data);
    plug->engine.editorOpen.store(true);

    struct Case {
        const char* what;
        int notes;
        std::vector<std::pair<int, double>> params;
    };
    const Case cases[] = {
        {"voice stealing", 2 * SynthEngine::kNumVoices, {}},
        {"operator rate", 2, {{ParamIndex::Samplerate, 0.05}, {ParamIndex::Samplerate, 1.0}}},
        {"reverb size", 2, {{ParamIndex::ReverbSize, 0.0}, {ParamIndex::ReverbSize, 1.0}}},
        {"reverb density", 2, {{ParamIndex::ReverbDensity, 1.0}, {ParamIndex::ReverbDensity, 0.0}}},
        {"reverb decay", 2, {{ParamIndex::ReverbDecay, 1.0}, {ParamIndex::ReverbDecay, 0.0}}},
    };
    for (const Case& c : cases) {
        // Each change in a block of its own, each block long enough to render through it.
        std::vector<std::unique_ptr<HostBlock>> blocks;
        for (size_t i = 0; i < std::max<size_t>(1, c.params.size()); ++i) {
            blocks.push_back(std::make_unique<HostBlock>(2048));
            for (int n = 0; n < c.notes; ++n) blocks.back()->events.noteOn(n * 16 % 2048, 0, 40 + n, 0.9f);
            if (i < c.params.size())
                blocks.back()->params.add(Steinberg::Vst::ParamID(c.params[i].first), 0, c.params[i].second);
        }
        const auto [allocations, locks] = countedOn([&] {
            for (auto& b : blocks) plug->process(b->data);
        });
        EXPECT_EQ(allocations, 0) << c.what;
        EXPECT_EQ(locks, 0) << c.what;
    }
    // The paths ran: every voice was taken and the editor's values were published.
    EXPECT_EQ(plug->engine.voiceHighWater.load(), SynthEngine::kNumVoices);
    EXPECT_GT(plug->engine.voices[0].peak.load(), 0.0f);
}

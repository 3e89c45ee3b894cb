/*
 * Builds the module's single VST 3 factory and keeps the load count and module handle behind the
 * entry points. GetFactory creates one reference-counted Factory under gFactoryLock and hands out
 * further references to it. Factory::release clears gFactory under the same lock before deleting,
 * so a later GetFactory builds a fresh one. The factory reports one class from the ModuleInfo it
 * copied and creates instances through info.create under a lock that every factory shares.
 * InitDll, ExitDll and SetModuleHandle share gLoadLock, so the handle is recorded only while the
 * count is 0.
 */
#include "IPlugModule.h"

#include "IPlugVST3.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

using namespace Steinberg;

namespace iplug {

namespace {

// A function-local static, so every factory, including one rebuilt after the last release,
// serializes instance creation through the same mutex.
std::mutex& creationLock() {
    static std::mutex lock; // built on first use, thread-safely
    return lock;
}

std::mutex gFactoryLock;
std::mutex gLoadLock;
int gLoadCount = 0;
void* gModuleHandle = nullptr;

// Copies at most capacity - 1 bytes and always terminates, so capacity must be at least 1; a null
// source gives an empty field.
void copyText(char8* dst, size_t capacity, const char* src) {
    std::strncpy(dst, src ? src : "", capacity - 1);
    dst[capacity - 1] = 0;
}

// Widens each byte to one UTF-16 unit without decoding multi-byte sequences; with capacity 4,
// "abcdef" becomes "abc" and the terminator.
void copyText(char16* dst, size_t capacity, const char* src) {
    size_t n = 0;
    for (const char* s = src ? src : ""; *s && n + 1 < capacity; ++s)
        dst[n++] = static_cast<char16>(static_cast<unsigned char>(*s));
    dst[n] = 0;
}

class Factory;
Factory* gFactory = nullptr;

class Factory : public IPluginFactory3 {
public:
    virtual ~Factory() = default;
    explicit Factory(const ModuleInfo& info) : mInfo(info) {
        const TUID cid =
            INLINE_UID(info.classWords[0], info.classWords[1], info.classWords[2], info.classWords[3]);
        std::memcpy(mCid, cid, sizeof(TUID));
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        // All four identifiers resolve to the same IPluginFactory3 pointer, which also serves as
        // each base interface; the added reference belongs to the caller.
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) ||
            FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
            FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) ||
            FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid)) {
            addRef();
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++mRefCount; }
    uint32 PLUGIN_API release() override {
        // Held while counting down, so GetFactory cannot addRef an object that this call is about
        // to delete.
        std::lock_guard<std::mutex> lock(gFactoryLock);
        const uint32 left = --mRefCount;
        if (left == 0) {
            // The module's pointer must not outlive the object it points to.
            if (gFactory == this) gFactory = nullptr;
            delete this;
        }
        return left;
    }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override {
        if (info == nullptr) return kInvalidArgument;
        std::memset(static_cast<void*>(info), 0, sizeof *info);
        copyText(info->vendor, PFactoryInfo::kNameSize, mInfo.vendor);
        copyText(info->url, PFactoryInfo::kURLSize, mInfo.url);
        copyText(info->email, PFactoryInfo::kEmailSize, mInfo.email);
        info->flags = mInfo.factoryFlags;
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override { return 1; }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override {
        return fillBaseInfo(index, info);
    }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override {
        return fillClassInfo(index, info);
    }
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        return fillClassInfo(index, info);
    }
    tresult PLUGIN_API setHostContext(FUnknown* /*context*/) override { return kResultOk; }

    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        // Only the one class this factory lists can be created; any other cid, or a missing iid,
        // returns kNoInterface with *obj already cleared.
        if (cid == nullptr || iid == nullptr || !FUnknownPrivate::iidEqual(cid, mCid)) return kNoInterface;
        IPlugVST3* instance = nullptr;
        {
            std::lock_guard<std::mutex> lock(creationLock());
            try {
                // A throwing or absent create function is reported the same way as a null result.
                instance = mInfo.create ? mInfo.create(nullptr) : nullptr;
            } catch (...) {
                instance = nullptr;
            }
        }
        if (instance == nullptr) return kOutOfMemory;
        const tresult result = instance->queryInterface(iid, obj);
        // The instance starts with one reference and a successful queryInterface adds one, so this
        // leaves the caller as the only holder; when queryInterface fails, this release brings the
        // count to 0 and the instance deletes itself.
        instance->release(); // the caller holds the reference that queryInterface added
        return result;
    }

private:
    // The 8-bit and the UTF-16 class records have the same fields.
    template <typename Info> tresult fillBaseInfo(int32 index, Info* info) const {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        std::memset(static_cast<void*>(info), 0, sizeof *info);
        std::memcpy(info->cid, mCid, sizeof(TUID));
        info->cardinality = mInfo.cardinality;
        copyText(info->category, PClassInfo::kCategorySize, mInfo.category);
        copyText(info->name, PClassInfo::kNameSize, mInfo.name);
        return kResultOk;
    }
    template <typename Info> tresult fillClassInfo(int32 index, Info* info) const {
        if (fillBaseInfo(index, info) != kResultOk) return kInvalidArgument;
        info->classFlags = mInfo.classFlags;
        copyText(info->subCategories, PClassInfo2::kSubCategoriesSize, mInfo.subCategories);
        copyText(info->vendor, PClassInfo2::kVendorSize, mInfo.classVendor);
        copyText(info->version, PClassInfo2::kVersionSize, mInfo.version);
        copyText(info->sdkVersion, PClassInfo2::kVersionSize, mInfo.sdkVersion);
        return kResultOk;
    }

    ModuleInfo mInfo;
    TUID mCid{};
    std::atomic<uint32> mRefCount{1};
};

} // namespace

IPluginFactory* GetFactory(const ModuleInfo& info) {
    std::lock_guard<std::mutex> lock(gFactoryLock);
    if (gFactory == nullptr) {
        // With nothrow allocation a failure returns null and leaves gFactory null, so the next
        // call tries again; a new Factory starts with one reference, which belongs to this caller.
        gFactory = new (std::nothrow) Factory(info);
        return gFactory;
    }
    gFactory->addRef();
    return gFactory;
}

bool InitDll() {
    std::lock_guard<std::mutex> lock(gLoadLock);
    ++gLoadCount;
    // Only the first load initialises; the handle was recorded by the entry point.
    return true;
}

bool ExitDll() {
    std::lock_guard<std::mutex> lock(gLoadLock);
    if (gLoadCount <= 0) return false; // no matching InitDll: stay at 0
    --gLoadCount;
    // The last matching exit forgets the handle, so a later SetModuleHandle can record a new one.
    if (gLoadCount == 0) {
        gModuleHandle = nullptr;
        return true;
    }
    return true;
}

int ModuleLoadCount() {
    std::lock_guard<std::mutex> lock(gLoadLock);
    return gLoadCount;
}

void* ModuleHandle() {
    std::lock_guard<std::mutex> lock(gLoadLock);
    return gModuleHandle;
}

void SetModuleHandle(void* handle) {
    std::lock_guard<std::mutex> lock(gLoadLock);
    // Recorded only while no load is counted; once InitDll has run, later calls leave the handle
    // as it is.
    if (gLoadCount == 0) gModuleHandle = handle;
}

} // namespace iplug

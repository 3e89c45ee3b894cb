/*
 * Loads a bundle's shared library with dlopen, calls its optional ModuleEntry, takes the factory
 * from GetPluginFactory, and prints what the factory reports about itself and each class as
 * tab-separated lines. LoadedModule holds the handle and the factory reference from open until its
 * destructor. printModuleInfo prints the entry-point line as soon as the library is loaded, even
 * when entering or taking the factory then fails.
 */
#include "ModuleInfo.h"

#include "VstText.h"

#include <dlfcn.h>
#include <filesystem>

#include <pluginterfaces/base/ipluginbase.h>

namespace {

// Writes the 16 bytes of a class id as 32 upper-case hex digits, high nibble first, in byte order.
std::string hexId(const Steinberg::TUID id) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s.push_back(digits[((unsigned char)id[i]) >> 4]);
        s.push_back(digits[((unsigned char)id[i]) & 15]);
    }
    return s;
}

void printClasses(Steinberg::IPluginFactory* factory, std::FILE* out) {
    // FUnknownPtr queries the factory for its newer interfaces. Each is null when unsupported, and
    // then the matching extra columns are left out of every class line.
    Steinberg::FUnknownPtr<Steinberg::IPluginFactory2> factory2(factory);
    Steinberg::FUnknownPtr<Steinberg::IPluginFactory3> factory3(factory);
    const int count = factory->countClasses();
    std::fprintf(out, "factory\tclasses=%d\tfactory2=%d\tfactory3=%d\n", count, factory2 ? 1 : 0,
                 factory3 ? 1 : 0);
    for (int i = 0; i < count; ++i) {
        Steinberg::PClassInfo info{};
        if (factory->getClassInfo(i, &info) != Steinberg::kResultOk) {
            std::fprintf(out, "class\tindex=%d\terror=getClassInfo failed\n", i);
            continue;
        }
        std::fprintf(out, "class\tindex=%d\tcid=%s\tname=%s\tcategory=%s\tcardinality=%d", i,
                     hexId(info.cid).c_str(), info.name, info.category, info.cardinality);
        Steinberg::PClassInfo2 info2{};
        if (factory2 && factory2->getClassInfo2(i, &info2) == Steinberg::kResultOk)
            std::fprintf(out, "\tclassFlags=%u\tsubCategories=%s\tvendor=%s\tversion=%s\tsdkVersion=%s",
                         info2.classFlags, info2.subCategories, info2.vendor, info2.version,
                         info2.sdkVersion);
        Steinberg::PClassInfoW infoW{};
        if (factory3 && factory3->getClassInfoUnicode(i, &infoW) == Steinberg::kResultOk)
            std::fprintf(out, "\tunicodeName=%s\tunicodeVendor=%s", utf8Of(infoW.name).c_str(),
                         utf8Of(infoW.vendor).c_str());
        std::fprintf(out, "\n");
    }
}

} // namespace

std::string moduleFileOf(const std::string& bundle) {
    const std::filesystem::path path(bundle);
    // "/p/Foo.vst3" gives "/p/Foo.vst3/Contents/x86_64-linux/Foo.so", since the stem drops
    // ".vst3".
    return (path / "Contents" / "x86_64-linux" / path.stem()).string() + ".so";
}

bool LoadedModule::open(const std::string& bundle, std::string& error) {
    const std::string file = moduleFileOf(bundle);
    // RTLD_NOW resolves every symbol at load, so unresolved ones fail here rather than on first
    // call.
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = "cannot load " + file + ": " + (why ? why : "unknown error");
        return false;
    }
    entry = (EntryFn)dlsym(handle, "ModuleEntry");
    exit = (ExitFn)dlsym(handle, "ModuleExit");
    getFactory = (GetFactoryFn)dlsym(handle, "GetPluginFactory");
    if (!getFactory) {
        error = "no GetPluginFactory in " + file;
        return false;
    }
    // A module without ModuleEntry counts as entered. When ModuleEntry returns false,
    // GetPluginFactory is never called.
    entered = entry ? entry(handle) : true;
    factoryPtr = entered ? getFactory() : nullptr;
    if (!factoryPtr) {
        error = entered ? "GetPluginFactory returned nothing" : "ModuleEntry failed";
        return false;
    }
    // Asking a second time shows whether the module hands out one shared factory, and the extra
    // reference is released at once.
    Steinberg::IPluginFactory* again = getFactory();
    sameOnSecondCall = again == factoryPtr;
    if (again) again->release();
    return true;
}

LoadedModule::~LoadedModule() {
    // The factory is released before ModuleExit and dlclose because its code lives in the module.
    // handle stays set after a failed open, so a partly opened module is also left here.
    if (factoryPtr) factoryPtr->release();
    if (entered && exit) exit();
    if (handle) dlclose(handle);
}

bool printModuleInfo(const std::string& bundle, std::FILE* out, std::string& error) {
    LoadedModule module;
    const bool opened = module.open(bundle, error);
    if (!module.loaded()) return false;
    std::fprintf(out, "module\tfile=%s\tModuleEntry=%d\tModuleExit=%d\tGetPluginFactory=%d\n",
                 moduleFileOf(bundle).c_str(), module.hasEntry() ? 1 : 0, module.hasExit() ? 1 : 0,
                 module.hasGetFactory() ? 1 : 0);
    if (!opened) return false;
    Steinberg::PFactoryInfo info{};
    module.factory()->getFactoryInfo(&info);
    std::fprintf(out, "factory\tvendor=%s\turl=%s\temail=%s\tflags=%d\tsameOnSecondCall=%d\n", info.vendor,
                 info.url, info.email, info.flags, module.sameFactoryOnSecondCall() ? 1 : 0);
    printClasses(module.factory(), out);
    return true;
}

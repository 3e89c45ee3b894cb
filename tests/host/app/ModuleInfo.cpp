#include "ModuleInfo.h"

#include "VstText.h"

#include <dlfcn.h>
#include <filesystem>

#include <pluginterfaces/base/ipluginbase.h>

namespace {

using ModuleEntryFn = bool (*)(void*);
using ModuleExitFn = bool (*)();
using GetFactoryFn = Steinberg::IPluginFactory* (*)();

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
    return (path / "Contents" / "x86_64-linux" / path.stem()).string() + ".so";
}

bool printModuleInfo(const std::string& bundle, std::FILE* out, std::string& error) {
    const std::string file = moduleFileOf(bundle);
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = "cannot load " + file + ": " + (why ? why : "unknown error");
        return false;
    }
    auto entry = (ModuleEntryFn)dlsym(handle, "ModuleEntry");
    auto exit = (ModuleExitFn)dlsym(handle, "ModuleExit");
    auto getFactory = (GetFactoryFn)dlsym(handle, "GetPluginFactory");
    std::fprintf(out, "module\tfile=%s\tModuleEntry=%d\tModuleExit=%d\tGetPluginFactory=%d\n", file.c_str(),
                 entry ? 1 : 0, exit ? 1 : 0, getFactory ? 1 : 0);
    if (!getFactory) {
        error = "no GetPluginFactory in " + file;
        dlclose(handle);
        return false;
    }
    const bool entered = entry ? entry(handle) : true;
    Steinberg::IPluginFactory* factory = entered ? getFactory() : nullptr;
    if (factory) {
        Steinberg::IPluginFactory* again = getFactory();
        Steinberg::PFactoryInfo info{};
        factory->getFactoryInfo(&info);
        std::fprintf(out, "factory\tvendor=%s\turl=%s\temail=%s\tflags=%d\tsameOnSecondCall=%d\n",
                     info.vendor, info.url, info.email, info.flags, again == factory ? 1 : 0);
        printClasses(factory, out);
        if (again) again->release();
        factory->release();
    } else {
        error = entered ? "GetPluginFactory returned nothing" : "ModuleEntry failed";
    }
    if (entered && exit) exit();
    dlclose(handle);
    return factory != nullptr;
}

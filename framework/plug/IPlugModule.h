#pragma once
// The module's identity and the factory through which the host creates instances. The plug-in
// supplies GetModuleInfo(); the framework turns it into the VST 3 factory and entry points.
#include <cstdint>

namespace Steinberg {
class IPluginFactory;
}

namespace iplug {

class IPlugVST3;

struct ModuleInfo {
    // Factory information.
    const char* vendor;
    const char* url;
    const char* email;
    int32_t factoryFlags;
    // The single class.
    uint32_t classWords[4]; // the identifier's four 32-bit words, laid out by the SDK's UID macro
    int32_t cardinality;
    const char* category;
    const char* name;
    uint32_t classFlags;
    const char* subCategories;
    const char* classVendor;
    const char* version;
    const char* sdkVersion;
    // Makes a new instance (reference count 1), or null when it cannot. Called under the module's
    // creation lock.
    IPlugVST3* (*create)(void* context);
};

// Defined by the plug-in.
const ModuleInfo& GetModuleInfo();

// The module's factory: built by the first call; every further call adds a reference to the same
// one. When the host has released every reference the next call builds a new one.
Steinberg::IPluginFactory* GetFactory(const ModuleInfo& info);

// Load counting behind ModuleEntry/ModuleExit. InitDll: only the call that finds the count at 0
// initialises. ExitDll: the call that brings it to 0 de-initialises and returns true; an exit
// without a matching init leaves the count at 0 and returns false.
bool InitDll();
bool ExitDll();
int ModuleLoadCount();
void* ModuleHandle();
void SetModuleHandle(void* handle);

} // namespace iplug

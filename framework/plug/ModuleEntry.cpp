// The module's only exported symbols: the Linux entry points and the factory.
#include "IPlugModule.h"

#include "pluginterfaces/base/ipluginbase.h"

extern "C" {

SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    return iplug::GetFactory(iplug::GetModuleInfo());
}

SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle) {
    iplug::SetModuleHandle(sharedLibraryHandle);
    return iplug::InitDll();
}

SMTG_EXPORT_SYMBOL bool ModuleExit() {
    return iplug::ExitDll();
}

} // extern "C"

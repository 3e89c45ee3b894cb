#pragma once
// Reads a bundle's module directly, as a DAW's plug-in scanner does: entry points, factory and
// class information.
#include <cstdio>
#include <string>

namespace Steinberg {
class IPluginFactory;
}

// The module inside a bundle: <bundle>/Contents/x86_64-linux/<bundle name without .vst3>.so
std::string moduleFileOf(const std::string& bundle);

// The module opened and entered, its factory taken; left again (factory released, ModuleExit,
// dlclose) when destroyed.
class LoadedModule {
public:
    // False with a message when the module cannot be opened or has no factory.
    bool open(const std::string& bundle, std::string& error);
    ~LoadedModule();

    bool loaded() const { return handle != nullptr; }
    Steinberg::IPluginFactory* factory() const { return factoryPtr; }
    bool hasEntry() const { return entry != nullptr; }
    bool hasExit() const { return exit != nullptr; }
    bool hasGetFactory() const { return getFactory != nullptr; }
    bool sameFactoryOnSecondCall() const { return sameOnSecondCall; }

private:
    using EntryFn = bool (*)(void*);
    using ExitFn = bool (*)();
    using GetFactoryFn = Steinberg::IPluginFactory* (*)();

    void* handle = nullptr;
    EntryFn entry = nullptr;
    ExitFn exit = nullptr;
    GetFactoryFn getFactory = nullptr;
    bool entered = false;
    bool sameOnSecondCall = false;
    Steinberg::IPluginFactory* factoryPtr = nullptr;
};

// Prints "factory" and "class" lines; false with a message when the module cannot be used.
bool printModuleInfo(const std::string& bundle, std::FILE* out, std::string& error);

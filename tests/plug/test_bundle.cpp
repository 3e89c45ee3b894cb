// Loads the built bundle as a host does: dlopen, ModuleEntry, GetPluginFactory, one instance.
#include "FactoryFields.h"
#include "PluginFixture.h"
#include "VstDoubles.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace Steinberg;

TEST(Bundle, LoadsAndDescribesItsOneInstrument) {
    DataFolderScope data; // the instance writes its settings file there
    // RTLD_NOW resolves every symbol while loading, so an unresolved reference fails here with
    // dlerror's text. RTLD_LOCAL keeps the bundle's symbols out of the global namespace, as a host
    // loads it.
    void* module = dlopen(QUILLO_BUNDLE_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(module, "ModuleEntry"));
    auto exit = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(module, "GetPluginFactory"));
    ASSERT_TRUE(entry && exit && getFactory);
    EXPECT_EQ(dlsym(module, "InitDll"), nullptr); // only the three entry points are visible
    // ModuleEntry must succeed before the factory is used. It pairs with the ModuleExit calls at
    // the end.
    ASSERT_TRUE(entry(module));

    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    expectIdentity(readFactoryFields(factory), kBundleIdentity);
    void* obj = nullptr;
    // queryInterface adds a reference to the IPluginFactory2 interface. The release below returns
    // it once the class info is read.
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid.toTUID(), &obj), kResultOk);
    auto* f2 = static_cast<IPluginFactory2*>(obj);
    PClassInfo2 ci{};
    // The class at index 0 is the one checked, and its cid is later passed to createInstance.
    ASSERT_EQ(f2->getClassInfo2(0, &ci), kResultOk);
    // The maker and product codes, as bytes in the identifier.
    EXPECT_EQ(FUID::fromTUID(ci.cid), FUID(0xF2AEE70D, 0x00DE4F4E, 0x374A7132, 0x4B777037));
    // This compares bytes 8 to 15 of the 16-byte identifier as raw characters, independent of how
    // FUID groups its words.
    EXPECT_EQ(std::memcmp(ci.cid + 8, "7Jq2Kwp7", 8), 0);
    f2->release();

    void* instance = nullptr;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<const char*>(ci.cid), Vst::IComponent::iid.toTUID(),
                                      &instance),
              kResultOk);
    auto* component = static_cast<Vst::IComponent*>(instance);
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    void* ctrl = nullptr;
    // The edit controller comes from the component object itself through queryInterface, not from
    // a second factory class.
    ASSERT_EQ(component->queryInterface(Vst::IEditController::iid.toTUID(), &ctrl), kResultOk);
    auto* controller = static_cast<Vst::IEditController*>(ctrl);
    EXPECT_EQ(controller->getParameterCount(), 218);
    void* units = nullptr;
    ASSERT_EQ(component->queryInterface(Vst::IUnitInfo::iid.toTUID(), &units), kResultOk);
    EXPECT_EQ(static_cast<Vst::IUnitInfo*>(units)->getUnitCount(), 11);
    static_cast<Vst::IUnitInfo*>(units)->release();
    // The editor's view, for an X11 window inside the host's.
    IPlugView* view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    // A count of 0 shows the view held no other references and ends here.
    EXPECT_EQ(view->release(), 0u);
    MemoryStream state;
    ASSERT_EQ(component->getState(&state), kResultOk);
    // The exact size pins the state layout: a field added or removed changes it.
    EXPECT_EQ(state.bytes.size(), 378u);
    controller->release();
    component->terminate();
    // This reaches 0 only after the controller reference is released and terminate has run.
    EXPECT_EQ(component->release(), 0u);

    EXPECT_EQ(factory->release(), 0u);
    EXPECT_TRUE(exit());
    // A second ModuleExit fails, so exits are matched against the single ModuleEntry.
    EXPECT_FALSE(exit());
    dlclose(module);
}

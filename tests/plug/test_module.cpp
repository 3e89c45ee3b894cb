/*
 * Exercises a VST3 plug-in library's module entry points: the load counter and stored module
 * handle kept by InitDll and ExitDll, and the factory that GetFactory builds from a ModuleInfo
 * record. The first test drives the counter through an unmatched exit, nested inits with a second
 * handle, and back to zero. The second test reads the factory's fields and class infos and creates
 * an instance, using Minimal and gCreated to count constructions. It then drops the factory's last
 * reference to show that the next GetFactory call builds a fresh factory.
 */
#include "FactoryFields.h"
#include "IPlugModule.h"
#include "IPlugVST3.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Steinberg;

namespace {

// Raised by each Minimal constructor, so the factory test can prove createInstance built exactly
// one plug-in.
int gCreated = 0;

class Minimal : public iplug::IPlugVST3 {
public:
    Minimal() : IPlugVST3(iplug::Config{}) { ++gCreated; }
    void ProcessBlock(float**, float**, int) override {}
};

// Creator stored as the last ModuleInfo field; the factory calls it for each new instance, and the
// void* argument is not used.
iplug::IPlugVST3* makeMinimal(void*) {
    return new Minimal;
}

// Read back field by field in the factory test: vendor, web address, e-mail, factory flags 16, the
// class id as four 32-bit words, cardinality 0x7FFFFFFF (shown as 2147483647), category, name,
// class flags 2, subcategories, an empty class vendor, version, SDK version, creator.
const iplug::ModuleInfo kInfo = {"Maker",
                                 "https://example.org",
                                 "mail@example.org",
                                 16,
                                 {0xF2AEE70D, 0x00DE4F4E, 0x374A7132, 0x4B777037},
                                 0x7FFFFFFF,
                                 "Audio Module Class",
                                 "Thing",
                                 2,
                                 "Instrument|Synth",
                                 "",
                                 "1.0.3",
                                 "VST 3.7.12",
                                 makeMinimal};

} // namespace

// Drains any loads left by other tests so the count starts at zero before checking unmatched
// exits, nesting and the handle.
TEST(Module, LoadCountingNeverGoesBelowZero) {
    while (iplug::ModuleLoadCount() > 0) iplug::ExitDll();
    EXPECT_FALSE(iplug::ExitDll()); // no matching init
    EXPECT_EQ(iplug::ModuleLoadCount(), 0);
    int handle = 0;
    iplug::SetModuleHandle(&handle);
    EXPECT_TRUE(iplug::InitDll());
    iplug::SetModuleHandle(nullptr); // a later entry does not replace the first handle
    EXPECT_TRUE(iplug::InitDll());
    EXPECT_EQ(iplug::ModuleHandle(), &handle);
    EXPECT_TRUE(iplug::ExitDll());
    EXPECT_EQ(iplug::ModuleLoadCount(), 1);
    EXPECT_TRUE(iplug::ExitDll());
    EXPECT_EQ(iplug::ModuleLoadCount(), 0);
    // The handle is cleared once the count returns to zero, not on each ExitDll.
    EXPECT_EQ(iplug::ModuleHandle(), nullptr);
    EXPECT_FALSE(iplug::ExitDll());
    EXPECT_TRUE(iplug::InitDll()); // the count was not pushed below zero: this init is the first again
    EXPECT_EQ(iplug::ModuleLoadCount(), 1);
    // Leaves the count at zero so later tests start clean.
    iplug::ExitDll();
}

TEST(Module, FactoryIsSharedAndDescribesTheClass) {
    IPluginFactory* factory = iplug::GetFactory(kInfo);
    ASSERT_NE(factory, nullptr);
    // The repeated call returns the same object and adds a reference, so releasing once here
    // leaves one reference and returns 1.
    EXPECT_EQ(iplug::GetFactory(kInfo), factory);
    EXPECT_EQ(factory->release(), 1u);

    // The module's information reaches the host field by field.
    const IdentityField fields[] = {
        {"factory", "vendor", "Maker"},
        {"factory", "flags", "16"},
        {"class", "cid", "F2AEE70D00DE4F4E374A71324B777037"},
        {"class", "name", "Thing"},
        {"class", "category", "Audio Module Class"},
        {"class", "cardinality", "2147483647"},
        {"class", "classFlags", "2"},
        {"class", "subCategories", "Instrument|Synth"},
        {"class", "vendor", ""},
        {"class", "version", "1.0.3"},
        {"class", "sdkVersion", "VST 3.7.12"},
    };
    // Each expected value is the text form of the kInfo field; the class vendor stays empty
    // because kInfo gives an empty string.
    expectIdentity(readFactoryFields(factory), fields);
    ASSERT_EQ(factory->countClasses(), 1);

    void* obj = nullptr;
    // The query adds a reference to the same factory, dropped through f3 below so the count stays
    // at one.
    ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid.toTUID(), &obj), kResultOk);
    auto* f3 = static_cast<IPluginFactory3*>(obj);
    PClassInfo2 ci{};
    ASSERT_EQ(f3->getClassInfo2(0, &ci), kResultOk);
    // The four words of kInfo's class id, each laid out most significant byte first; the last
    // eight bytes are written as character literals.
    const unsigned char expectedCid[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                           '7',  'J',  'q',  '2',  'K',  'w',  'p',  '7'};
    EXPECT_EQ(std::memcmp(ci.cid, expectedCid, 16), 0);
    PClassInfoW wi{};
    ASSERT_EQ(f3->getClassInfoUnicode(0, &wi), kResultOk);
    EXPECT_EQ(wi.name[0], u'T');
    EXPECT_EQ(wi.sdkVersion[4], u'3');
    // Index 1 lies past the single class and is refused.
    EXPECT_NE(f3->getClassInfo2(1, &ci), kResultOk);
    f3->release();

    const int before = gCreated;
    void* instance = nullptr;
    // The class id matches, so the creator runs once and the instance is returned as an
    // IComponent.
    ASSERT_EQ(factory->createInstance(reinterpret_cast<const char*>(expectedCid),
                                      Vst::IComponent::iid.toTUID(), &instance),
              kResultOk);
    EXPECT_EQ(gCreated, before + 1);
    auto* component = static_cast<Vst::IComponent*>(instance);
    void* controller = nullptr;
    // The component also answers IEditController as the same object; once both references are
    // released the component's count reaches zero.
    ASSERT_EQ(component->queryInterface(Vst::IEditController::iid.toTUID(), &controller), kResultOk);
    static_cast<Vst::IEditController*>(controller)->release();
    EXPECT_EQ(component->release(), 0u);

    // Only the first byte is 1 and the rest are zero, so no class matches.
    const char otherCid[16] = {1};
    EXPECT_EQ(factory->createInstance(otherCid, Vst::IComponent::iid.toTUID(), &instance), kNoInterface);
    // A failed createInstance also sets the output pointer to null.
    EXPECT_EQ(instance, nullptr);

    // Releasing the last reference clears the module's pointer: the next call builds a new factory.
    EXPECT_EQ(factory->release(), 0u);
    IPluginFactory* again = iplug::GetFactory(kInfo);
    ASSERT_NE(again, nullptr);
    PFactoryInfo fi2{};
    EXPECT_EQ(again->getFactoryInfo(&fi2), kResultOk);
    // The rebuilt factory holds a single reference, so this release returns zero as well.
    EXPECT_EQ(again->release(), 0u);
}

/*
 * Reads a VST 3 factory's info, and through IPluginFactory2 the info of class 0, into a map of
 * text fields so that expectIdentity can check them against a table of expected rows.
 * readFactoryFields stops early and returns what it has gathered when a query fails.
 * expectIdentity compares both the number of fields and each row's value.
 */
#pragma once
// A factory's fields and those of its first class, as text keyed "factory vendor", "class name", ...,
// to compare with a table of identity rows.
#include "BundleIdentity.h"

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>

using FactoryFields = std::map<std::string, std::string>;

// Returns no fields if the factory info can't be read, and only the two factory fields if
// IPluginFactory2 isn't offered. All eleven fields are present only when class 0's info is found.
inline FactoryFields readFactoryFields(Steinberg::IPluginFactory* factory) {
    using namespace Steinberg;
    FactoryFields fields;
    PFactoryInfo fi{};
    if (factory->getFactoryInfo(&fi) != kResultOk) return fields;
    fields["factory vendor"] = fi.vendor;
    fields["factory flags"] = std::to_string(fi.flags);
    void* obj = nullptr;
    if (factory->queryInterface(IPluginFactory2::iid.toTUID(), &obj) != kResultOk) return fields;
    auto* f2 = static_cast<IPluginFactory2*>(obj);
    PClassInfo2 ci{};
    if (f2->getClassInfo2(0, &ci) == kResultOk) {
        // Room for the 32 hex digits of the class ID plus a terminating zero.
        char cid[33] = {};
        FUID::fromTUID(ci.cid).toString(cid);
        fields["class cid"] = cid;
        fields["class name"] = ci.name;
        fields["class category"] = ci.category;
        fields["class cardinality"] = std::to_string(ci.cardinality);
        fields["class classFlags"] = std::to_string(ci.classFlags);
        fields["class subCategories"] = ci.subCategories;
        fields["class vendor"] = ci.vendor;
        fields["class version"] = ci.version;
        fields["class sdkVersion"] = ci.sdkVersion;
    }
    // Drops the reference that queryInterface added.
    f2->release();
    return fields;
}

template <typename Table> void expectIdentity(const FactoryFields& fields, const Table& table) {
    // The count check catches fields that the table lacks. The lookups below catch rows that the
    // fields lack, and stop the test at the first one missing.
    EXPECT_EQ(fields.size(), std::size(table)) << "fields read";
    for (const IdentityField& row : table) {
        const auto it = fields.find(std::string(row.record) + " " + row.field);
        ASSERT_NE(it, fields.end()) << row.record << " " << row.field;
        EXPECT_EQ(it->second, row.value) << row.record << " " << row.field;
    }
}

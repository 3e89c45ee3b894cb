#pragma once
// What the bundle tells a host about itself, one row per field as a host prints it: the factory's
// fields, then those of its one class. Every way of loading the bundle is checked against this table.
struct IdentityField {
    const char* record; // "factory" or "class"
    const char* field;
    const char* value;
};

inline constexpr IdentityField kBundleIdentity[] = {
    {"factory", "vendor", "Vantrel31"},
    {"factory", "flags", "16"}, // strings are Unicode
    {"class", "cid", "F2AEE70D00DE4F4E374A71324B777037"},
    {"class", "name", "Quillo"},
    {"class", "category", "Audio Module Class"},
    {"class", "cardinality", "2147483647"}, // any number of instances
    {"class", "classFlags", "2"},           // processor and controller are one object
    {"class", "subCategories", "Instrument|Synth"},
    {"class", "vendor", ""}, // the factory's applies
    {"class", "version", "1.0.3"},
    {"class", "sdkVersion", "VST 3.7.12"},
};

/*
 * Scans the table in build order; the first exact name match wins.
 */
#include "Resources.h"

const ResourceEntry* findResource(std::string_view name) {
    for (int i = 0; i < resourceCount; ++i)
        if (name == resourceEntries[i].name) return &resourceEntries[i];
    return nullptr;
}

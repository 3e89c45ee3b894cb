#pragma once
// The theme a widget draws with: the store behind the graphics context, or an empty one (every
// key missing, so every default applies) when the context has none.
#include "StyleOwnerOf.h"

inline const StyleOwner& themeOf(const IGraphics& g) {
    static const StyleOwner empty;
    const StyleOwner* store = styleOwnerOf(&g);
    return store ? *store : empty;
}

#pragma once
// Inline, so that the plug-in core itself needs nothing of the graphics library.
#include "IGraphics.h"
#include "StyleOwner.h"

// The theme of the plug-in behind a graphics context; null without one.
inline StyleOwner* styleOwnerOf(const IGraphics* graphics) {
    return graphics == nullptr ? nullptr : styleOwnerOf(graphics->GetDelegate());
}

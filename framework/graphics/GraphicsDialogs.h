#pragma once
#include "GraphicsInternal.h"

class PopupMenuOverlay : public GraphicsOverlay {
public:
    using GraphicsOverlay::GraphicsOverlay;
};
class TextEntryOverlay : public GraphicsOverlay {
public:
    using GraphicsOverlay::GraphicsOverlay;
};
class MessageBoxOverlay : public GraphicsOverlay {
public:
    using GraphicsOverlay::GraphicsOverlay;
};
class SavePromptOverlay : public GraphicsOverlay {
public:
    using GraphicsOverlay::GraphicsOverlay;
};

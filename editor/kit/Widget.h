#pragma once
// Base of the editor's own controls: a style id that prefixes every theme key the control reads,
// a help key for the hover help, and the per-frame tick the editor root drives.
#include "IControl.h"

#include <string>

class IGraphics;

// The one clock of the editor's timing: the context's clock, or the library's steady clock
// without a context.
double editorNow(const IGraphics* graphics);

class Widget : public IControl {
public:
    // Never bound to a host parameter by the base.
    Widget(const IRECT& bounds, IActionFunction action = nullptr);

    void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx) override;

    virtual void tick() {}
    virtual std::string helpName() const { return helpKey; }
    // Sets both rectangles and redraws, even when the rectangle did not change.
    virtual void setBounds(const IRECT& rect);

    void setHelpName(const std::string& name) { helpKey = name; }
    // Seconds on the editor's clock: the graphics context's once attached (a test sets it there).
    double now() const { return editorNow(GetUI()); }
    const std::string& getStyleId() const { return styleId; }
    // Calls the action with this control, without redrawing or touching host parameters.
    void fireAction();

protected:
    std::string styleId;
    std::string helpKey;
};

// Ticks every widget among controls that is not hidden, in order.
void tickVisibleWidgets(const std::vector<IControl*>& controls);

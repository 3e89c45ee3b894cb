#pragma once
// Base of the editor's own controls: a style id that prefixes every theme key the control reads,
// a help key for the hover help, and the per-frame tick the editor root drives.
#include "IControl.h"

#include <string>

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
    const std::string& getStyleId() const { return styleId; }
    // Calls the action with this control, without redrawing or touching host parameters.
    void fireAction();

protected:
    std::string styleId;
    std::string helpKey;
};

// Ticks every widget among controls that is not hidden, in order.
void tickVisibleWidgets(const std::vector<IControl*>& controls);

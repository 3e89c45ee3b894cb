/*
 * Implements the Widget base: a constructor with no parameter, redrawing on a bounds change,
 * firing the action without a redraw, the editor clock, and ticking the visible widgets.
 */
#include "Widget.h"

#include "FileUtils.h"
#include "IGraphics.h"

double editorNow(const IGraphics* graphics) {
    return graphics ? graphics->Platform().Now() : nowSeconds();
}

Widget::Widget(const IRECT& bounds, IActionFunction action)
    : IControl(bounds, kNoParameter, std::move(action)) {}

void Widget::SetDirty(bool triggerAction, int valIdx) {
    IControl::SetDirty(triggerAction, valIdx);
}

void Widget::setBounds(const IRECT& rect) {
    SetTargetAndDrawRECTs(rect);
    SetDirty(false);
}

void Widget::fireAction() {
    // Nothing happens when the control has no action.
    if (const IActionFunction& action = GetActionFunction()) action(this);
}

void tickVisibleWidgets(const std::vector<IControl*>& controls) {
    for (IControl* control : controls) {
        if (control->IsHidden()) continue;
        if (auto* widget = dynamic_cast<Widget*>(control)) widget->tick();
    }
}

/*
 * Tests Widget, the kit's base control, through ProbeWidget controls attached to a 200 by 100
 * offscreen graphics context. They check four things. A new widget has no parameter, keeps its
 * style id and starts with empty help. fireAction only runs the action, while SetDirty(true) both
 * marks the widget and runs the action. setBounds always redraws, clears hover and calls OnResize.
 * tickVisibleWidgets ticks visible widgets in list order.
 */
#include "../EditorTestSupport.h"
#include "Widget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records each tick by name into a shared log and counts OnResize calls, so tests can see which
// hooks ran and in what order.
class ProbeWidget : public Widget {
public:
    ProbeWidget(const IRECT& r, IActionFunction action = nullptr, std::vector<std::string>* log = nullptr,
                std::string name = "")
        : Widget(r, std::move(action)), mLog(log), mName(std::move(name)) {
        styleId = "probe";
    }
    void Draw(IGraphics&) override {}
    void tick() override {
        // With no log given, a tick records nothing, so tests that only need a widget can leave
        // the log out.
        if (mLog) mLog->push_back(mName);
    }
    void OnResize() override { ++resized; }
    int resized = 0;

private:
    std::vector<std::string>* mLog;
    std::string mName;
};

class WidgetTest : public ::testing::Test {
protected:
    TestPlugin plugin;
    IGraphicsOffscreen g{plugin, 200, 100};
};

TEST_F(WidgetTest, ConstructedUnboundWithEmptyHelp) {
    auto* w = static_cast<ProbeWidget*>(g.AttachControl(new ProbeWidget(IRECT(0, 0, 10, 10))));
    EXPECT_EQ(w->GetParamIdx(), kNoParameter);
    EXPECT_EQ(w->getStyleId(), "probe");
    EXPECT_EQ(w->helpName(), "");
    w->setHelpName("Settings Icon");
    EXPECT_EQ(w->helpName(), "Settings Icon");
}

TEST_F(WidgetTest, FireActionCallsTheActionOnly) {
    std::vector<IControl*> calls;
    auto* w = g.AttachControl(new ProbeWidget(IRECT(0, 0, 10, 10), [&](IControl* c) { calls.push_back(c); }));
    // A tick clears the dirty mark left by attaching, so the later IsDirty checks see only what
    // fireAction and SetDirty did.
    g.Tick();
    ASSERT_FALSE(w->IsDirty());
    // AttachControl returns an IControl pointer, so the cast reaches Widget's fireAction.
    static_cast<Widget*>(w)->fireAction();
    EXPECT_EQ(calls, std::vector<IControl*>{w});
    EXPECT_FALSE(w->IsDirty());
    EXPECT_TRUE(plugin.log.empty());

    // Through SetDirty with the action triggered: marked dirty and the action runs.
    w->SetDirty(true);
    EXPECT_TRUE(w->IsDirty());
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(plugin.log.empty()) << "a plain widget has no host parameter to send";
    // Clearing the dirty mark does not run the action, so the count stays at 2.
    w->SetDirty(false);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(WidgetTest, WithoutActionFiringDoesNothingAndSetDirtyOnlyMarks) {
    auto* w = static_cast<Widget*>(g.AttachControl(new ProbeWidget(IRECT(0, 0, 10, 10))));
    g.Tick();
    w->fireAction();
    EXPECT_FALSE(w->IsDirty());
    w->SetDirty(true);
    EXPECT_TRUE(w->IsDirty());
    EXPECT_TRUE(plugin.log.empty());
}

TEST_F(WidgetTest, SetBoundsMovesAndAlwaysRedraws) {
    g.EnableMouseOver(true);
    auto* w = static_cast<ProbeWidget*>(g.AttachControl(new ProbeWidget(IRECT(10, 10, 50, 50))));
    g.Tick();
    // The pointer is put over the widget first so the test can show that setBounds clears the
    // hover.
    g.MouseMove(20, 20);
    ASSERT_TRUE(w->GetMouseIsOver());
    g.Tick();
    ASSERT_FALSE(w->IsDirty());
    // Taken as a baseline so that only the OnResize calls made by setBounds are counted.
    const int resizedBefore = w->resized;

    w->setBounds(IRECT(10, 10, 50, 50));
    EXPECT_TRUE(w->IsDirty()) << "the same rectangle still redraws";
    EXPECT_FALSE(w->GetMouseIsOver());
    EXPECT_EQ(w->resized, resizedBefore + 1);

    w->setBounds(IRECT(100, 20, 150, 60));
    EXPECT_EQ(w->GetRECT(), IRECT(100, 20, 150, 60));
    EXPECT_EQ(w->GetTargetRECT(), IRECT(100, 20, 150, 60));
    // Hits follow the new rectangle.
    g.Tick();
    g.MouseMove(120, 30);
    EXPECT_EQ(g.GetMouseOver(), g.GetControlIdx(w));
    g.MouseMove(20, 20);
    // -1 means no control is under the pointer after the widget has moved away.
    EXPECT_EQ(g.GetMouseOver(), -1);
}

TEST_F(WidgetTest, TickReachesVisibleWidgetsInOrder) {
    std::vector<std::string> log;
    // The DrawControl in the list never reaches the log, and the three widgets log in list order.
    std::vector<IControl*> controls = {
        new ProbeWidget(IRECT(0, 0, 10, 10), nullptr, &log, "a"),
        new DrawControl(IRECT(0, 0, 10, 10), [](IGraphics&) {}),
        new ProbeWidget(IRECT(0, 0, 10, 10), nullptr, &log, "b"),
        new ProbeWidget(IRECT(0, 0, 10, 10), nullptr, &log, "c"),
    };
    for (IControl* c : controls) g.AttachControl(c);

    tickVisibleWidgets(controls);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));

    // Hiding "b" drops it from the ticks, and showing it again puts it back in its place.
    controls[2]->Hide(true);
    log.clear();
    tickVisibleWidgets(controls);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));

    controls[2]->Hide(false);
    log.clear();
    tickVisibleWidgets(controls);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

} // namespace

/*
 * Tests for an offscreen graphics context: how it routes pointer, wheel and key input to attached
 * controls, and what it reports to the delegate. Each fixture test attaches logging controls,
 * replays input through the context's simulated input calls, then checks the ordered event log.
 * Tests that click repeatedly advance the clock between clicks so that they are not paired into
 * double clicks. Further tests cover container children in the control list, frame ticking and
 * dirty redraws, separate contexts with their own scale, resizing, and rectangle helpers.
 */
#include "GraphicsTestUtil.h"

// Logs every mouse event it gets, prefixed by its name.
class LogControl : public IControl {
public:
    // Every logging control appends to the one shared log vector, so the order of entries across
    // controls shows which control each event reached.
    LogControl(const IRECT& r, std::vector<std::string>& log, const char* name, int param = kNoParameter)
        : IControl(r, param), mLog(log), mName(name) {}
    void Draw(IGraphics&) override { ++draws; }
    void OnMouseDown(float, float, const IMouseMod& m) override { add(m.R ? "down R" : "down"); }
    void OnMouseUp(float, float, const IMouseMod&) override { add("up"); }
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod&) override {
        add("drag " + std::to_string(int(x)) + "," + std::to_string(int(y)) + " d" + std::to_string(int(dX)) +
            "," + std::to_string(int(dY)));
    }
    void OnMouseDblClick(float, float, const IMouseMod&) override { add("dbl"); }
    void OnMouseWheel(float, float, const IMouseMod&, float d) override {
        add("wheel " + std::to_string(int(d)));
    }
    // The base call must run first, because it keeps the state that GetMouseIsOver reports.
    void OnMouseOver(float x, float y, const IMouseMod& m) override {
        IControl::OnMouseOver(x, y, m);
        add("over");
    }
    void OnMouseOut() override {
        IControl::OnMouseOut();
        add("out");
    }
    // Setting hittable to false makes the control miss every hit test while it stays visible and
    // still takes mouse input.
    bool IsHit(float x, float y) const override { return hittable && IControl::IsHit(x, y); }
    bool hittable = true;
    int draws = 0;

private:
    void add(const std::string& s) { mLog.push_back(mName + " " + s); }
    std::vector<std::string>& mLog;
    std::string mName;
};

struct EventsFixture : ::testing::Test {
    RecordingDelegate dlg;
    // A 100 by 100 context whose delegate records the host calls it receives.
    IGraphicsOffscreen g{dlg, 100, 100};
    std::vector<std::string> log;
    LogControl* add(const IRECT& r, const char* name, int param = kNoParameter) {
        return static_cast<LogControl*>(g.AttachControl(new LogControl(r, log, name, param)));
    }
    // Returns the log so far and leaves it empty, so each check sees only the events since the
    // previous take.
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

using Log = std::vector<std::string>;

TEST_F(EventsFixture, TopmostVisibleHittableControlTakesThePress) {
    auto* a = add(IRECT(0, 0, 100, 100), "a");
    auto* b = add(IRECT(20, 20, 60, 60), "b");
    auto* c = add(IRECT(40, 40, 80, 80), "c");
    g.Click(50, 50);
    EXPECT_EQ(take(), (Log{"c down", "c up"}));
    c->Hide(true);
    // Advancing the clock between clicks keeps the next click from pairing with the previous one
    // as a double click.
    g.AdvanceTime(1);
    g.Click(50, 50);
    EXPECT_EQ(take(), (Log{"b down", "b up"}));
    b->SetIgnoreMouse(true);
    g.AdvanceTime(1);
    g.Click(50, 50);
    EXPECT_EQ(take(), (Log{"a down", "a up"}));
    a->hittable = false;
    g.AdvanceTime(1);
    g.Click(50, 50);
    // With every candidate hidden, ignoring the mouse or not hittable, the press reaches no
    // control and nothing is logged.
    EXPECT_TRUE(take().empty());
    // Left and top edges belong to the rectangle, right and bottom do not.
    a->hittable = true;
    b->SetIgnoreMouse(false);
    g.AdvanceTime(1);
    g.Click(20, 20);
    g.AdvanceTime(1);
    // c is still hidden. (20,20) is b's top-left corner and lands on b, while x=60 is b's right
    // edge, so that press falls through to a.
    g.Click(60, 30);
    EXPECT_EQ(take(), (Log{"b down", "b up", "a down", "a up"}));
}

TEST_F(EventsFixture, PressCapturesDragsAndReleaseOutsideTheControl) {
    add(IRECT(0, 0, 100, 100), "back");
    add(IRECT(10, 10, 20, 20), "knob");
    g.MouseDown(15, 15);
    EXPECT_TRUE(g.IsMouseButtonDown());
    g.MouseDrag(50, 12);
    g.MouseDrag(-30, 200);
    g.MouseUp(-30, 200);
    EXPECT_FALSE(g.IsMouseButtonDown());
    // Each drag delta is measured from the previous point: from (15,15) to (50,12) gives 35,-3,
    // and from there to (-30,200) gives -80,188.
    EXPECT_EQ(take(), (Log{"knob down", "knob drag 50,12 d35,-3", "knob drag -30,200 d-80,188", "knob up"}));
}

TEST_F(EventsFixture, DoubleClicksDependOnTheFlagTimeAndDistance) {
    auto* k = add(IRECT(0, 0, 50, 50), "k");
    g.DoubleClick(10, 10);
    // The second press reaches the control as "dbl" in place of a "down", and it still gets its
    // own "up".
    EXPECT_EQ(take(), (Log{"k down", "k up", "k dbl", "k up"}));
    // A third quick press starts a new click.
    g.Click(10, 10);
    EXPECT_EQ(take(), (Log{"k down", "k up"}));

    g.AdvanceTime(1);
    k->SetDblAsSingleClick(true);
    g.DoubleClick(10, 10);
    // With the flag set, the second press arrives as an ordinary "down".
    EXPECT_EQ(take(), (Log{"k down", "k up", "k down", "k up"}));

    k->SetDblAsSingleClick(false);
    struct Case {
        double gap;
        float dx;
        bool dbl;
    };
    // A right press then a left press is not a double click.
    g.AdvanceTime(1);
    g.Click(10, 10, IMouseMod(false, true));
    g.Click(10, 10);
    EXPECT_EQ(take(), (Log{"k down R", "k up", "k down", "k up"}));
    // The cases place the limit between 0.39 and 0.41 time units between presses, and between 4
    // and 5 units of horizontal distance.
    for (const Case& c :
         {Case{0.39, 0, true}, Case{0.41, 0, false}, Case{0.1, 4, true}, Case{0.1, 5, false}}) {
        g.AdvanceTime(1);
        g.Click(10, 10);
        g.AdvanceTime(c.gap);
        g.Click(10 + c.dx, 10);
        // Entry 2 is the event that the second press produced, after the first click's down and
        // up.
        EXPECT_EQ(take()[2], c.dbl ? "k dbl" : "k down") << c.gap << " " << c.dx;
    }
}

TEST_F(EventsFixture, MouseOverFollowsThePointerAndItsIndex) {
    g.EnableMouseOver(true);
    add(IRECT(0, 0, 100, 100), "a");
    auto* b = add(IRECT(50, 50, 100, 100), "b");
    g.MouseMove(10, 10);
    EXPECT_EQ(g.GetMouseOver(), 0);
    g.MouseMove(60, 60);
    // Every move inside the hovered control logs "over" again. Moving from a to the topmost b logs
    // "a out" and then "b over".
    g.MouseMove(61, 60);
    EXPECT_EQ(g.GetMouseOver(), 1);
    EXPECT_TRUE(b->GetMouseIsOver());
    float x, y;
    g.GetMouseLocation(x, y);
    EXPECT_EQ(x, 61.f);
    g.MouseLeave();
    EXPECT_EQ(g.GetMouseOver(), -1);
    EXPECT_FALSE(b->GetMouseIsOver());
    EXPECT_EQ(take(), (Log{"a over", "a out", "b over", "b over", "b out"}));
    // No pointer-over events while a press holds the pointer.
    g.MouseDown(60, 60);
    g.MouseDrag(10, 10);
    g.MouseUp(10, 10);
    // Hovering starts again only after the release, at the release point over a.
    EXPECT_EQ(take(), (Log{"b down", "b drag 10,10 d-50,-50", "b up", "a over"}));
}

TEST_F(EventsFixture, HidingTheHoveredControlLeavesIt) {
    g.EnableMouseOver(true);
    auto* a = add(IRECT(0, 0, 100, 100), "a");
    g.MouseMove(10, 10);
    a->Hide(true);
    // Hiding the hovered control clears the mouse-over index at once, without a further move.
    EXPECT_EQ(g.GetMouseOver(), -1);
    EXPECT_FALSE(a->GetMouseIsOver());
}

TEST_F(EventsFixture, ButtonHeldFlagCoversPressesOnNoControl) {
    // No control is attached, yet the context still tracks the button state.
    g.MouseDown(10, 10);
    EXPECT_TRUE(g.IsMouseButtonDown());
    g.MouseUp(10, 10);
    EXPECT_FALSE(g.IsMouseButtonDown());
}

TEST_F(EventsFixture, WheelGoesToTheControlUnderThePointer) {
    add(IRECT(0, 0, 50, 100), "a");
    add(IRECT(50, 0, 100, 100), "b");
    g.Wheel(60, 10, 1);
    g.Wheel(10, 10, -1);
    EXPECT_EQ(take(), (Log{"b wheel 1", "a wheel -1"}));
}

TEST_F(EventsFixture, KeyHandlerSeesPressesAndReleasesFirst) {
    std::vector<std::string> keys;
    g.SetKeyHandlerFunc([&](const IKeyPress& k, bool isUp) {
        keys.push_back(std::to_string(k.VK) + (isUp ? " up" : " down"));
        // The handler reports a key as handled only for the left arrow, and KeyDown and KeyUp
        // return what it reports.
        return k.VK == kVK_LEFT;
    });
    EXPECT_TRUE(g.KeyDown(IKeyPress("", kVK_LEFT)));
    EXPECT_TRUE(g.KeyUp(IKeyPress("", kVK_LEFT)));
    EXPECT_FALSE(g.KeyDown(IKeyPress("a", 'A')));
    EXPECT_EQ(keys, (Log{"37 down", "37 up", "65 down"}));
}

TEST_F(EventsFixture, BoundControlPressIsOneHostGestureEvenForADoubleClick) {
    auto* k = add(IRECT(0, 0, 50, 50), "k", 7);
    k->SetValue(0.25);
    g.Click(10, 10);
    // A press on a control bound to parameter 7 is wrapped in one begin/end gesture to the
    // delegate.
    EXPECT_EQ(dlg.log, (Log{"begin 7", "end 7"}));
    dlg.log.clear();
    g.AdvanceTime(1);
    g.DoubleClick(10, 10);
    // A double click yields one begin/end pair for each of its two presses.
    EXPECT_EQ(dlg.log, (Log{"begin 7", "end 7", "begin 7", "end 7"}));
    dlg.log.clear();
    // A right press opens the host's menu when it has one, instead of reaching the control.
    dlg.hostMenu = true;
    g.AdvanceTime(1);
    g.Click(10, 10, IMouseMod(false, true));
    // The delegate logs only the host menu request for parameter 7, with no begin or end gesture.
    EXPECT_EQ(dlg.log, (Log{"hostmenu 7"}));
    dlg.hostMenu = false;
    g.AdvanceTime(1);
    // Clears the events that the earlier clicks logged, so the next check holds only the right
    // click.
    take();
    g.Click(10, 10, IMouseMod(false, true));
    EXPECT_EQ(take(), (Log{"k down R", "k up"}));
}

TEST_F(EventsFixture, SetDirtyWithActionSendsBoundValuesThenCallsTheAction) {
    auto* k = add(IRECT(0, 0, 50, 50), "k", 3);
    int fired = 0;
    k->SetActionFunction([&](IControl* c) {
        EXPECT_EQ(c, k);
        ++fired;
    });
    k->SetValue(0.5);
    k->SetDirty(true);
    // SetDirty(true) sends the bound value to the delegate, shown with two decimals, and then
    // calls the action once.
    EXPECT_EQ(dlg.log, (Log{"send 3 0.50"}));
    EXPECT_EQ(fired, 1);
    // SetDirty(false) marks the control but neither calls the action nor sends a value.
    k->SetDirty(false);
    EXPECT_EQ(fired, 1);
    auto* plain = add(IRECT(0, 0, 5, 5), "plain");
    plain->SetDirty(true); // no parameter, no action: only marked
    EXPECT_TRUE(plain->IsDirty());
    // The untagged, unbound control adds no delegate entry, so the log still holds only the first
    // send.
    EXPECT_EQ(dlg.log.size(), 1u);
}

class Container : public IContainerBase {
public:
    explicit Container(const IRECT& r) : IContainerBase(r) {}
    void OnAttached() override {
        // The first child gets tag 5. The second is added without a tag.
        AddChildControl(new DrawControl(IRECT(0, 0, 10, 10), [](IGraphics&) {}), 5);
        AddChildControl(new DrawControl(IRECT(0, 0, 10, 10), [](IGraphics&) {}));
    }
};

TEST_F(EventsFixture, ContainerChildrenJoinTheListInOrderAndAreFoundByTag) {
    auto* root = static_cast<Container*>(g.AttachControl(new Container(IRECT(0, 0, 100, 100)), 0));
    auto* early = new IContainerBase(IRECT(0, 0, 1, 1));
    early->AddChildControl(new DrawControl(IRECT(), [](IGraphics&) {}), 9);
    g.AttachControl(early);
    // The list is root (0), its two children (1, 2), early (3), then early's child (4). A child
    // added before its container is attached still follows the container.
    ASSERT_EQ(g.NControls(), 5);
    EXPECT_EQ(g.GetControlWithTag(0), root);
    EXPECT_EQ(g.GetControlIdx(root->GetChild(0)), 1);
    EXPECT_EQ(g.GetControlWithTag(5), root->GetChild(0));
    EXPECT_EQ(g.GetControlIdx(root->GetChild(1)), 2);
    EXPECT_EQ(g.GetControlWithTag(9), g.GetControl(4));
    EXPECT_EQ(g.GetControlWithTag(42), nullptr);
}

TEST_F(EventsFixture, FrameRunsTheTickThenRedrawsOnlyWhatIsDirty) {
    auto* a = add(IRECT(0, 0, 50, 50), "a");
    auto* b = add(IRECT(60, 60, 100, 100), "b");
    // What the tick function sees of a's draws: a frame draws after its tick, never before.
    std::vector<int> drawsSeenByTick;
    g.SetDisplayTickFunc([&] { drawsSeenByTick.push_back(a->draws); });
    g.Tick();
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 1);
    // With nothing dirty, a tick draws nothing and returns an empty area.
    EXPECT_TRUE(g.Tick().Empty());
    a->SetDirty(false);
    const IRECT area = g.Tick();
    EXPECT_EQ(a->draws, 2);
    EXPECT_EQ(b->draws, 1);
    // Only a is redrawn, and the returned area is a's rectangle.
    EXPECT_EQ(area, IRECT(0, 0, 50, 50));
    b->Hide(true);
    g.Tick(); // its area is redrawn without it
    EXPECT_EQ(b->draws, 1);
    g.SetAllControlsDirty();
    g.Tick();
    EXPECT_EQ(a->draws, 3);
    // The five ticks saw 0, 1, 1, 2 and 2 draws, so each tick function ran before that frame's
    // drawing.
    EXPECT_EQ(drawsSeenByTick, (std::vector<int>{0, 1, 1, 2, 2}));
}

TEST(GraphicsContexts, TwoEditorsAndAReopenKeepTheirOwnState) {
    RecordingDelegate d1, d2;
    for (int round = 0; round < 2; ++round) {
        auto g1 = std::make_unique<IGraphicsOffscreen>(d1, 30, 30);
        // Draw scale 2 gives g2 a 60 by 60 image, so pixel (50,50) lies inside its 30 by 30
        // bounds.
        auto g2 = std::make_unique<IGraphicsOffscreen>(d2, 30, 30, 2.f);
        g1->AttachControl(
            new DrawControl(g1->GetBounds(), [](IGraphics& g) { g.FillRect(kRed, g.GetBounds()); }));
        g2->AttachControl(
            new DrawControl(g2->GetBounds(), [](IGraphics& g) { g.FillRect(kBlue, g.GetBounds()); }));
        g1->Tick();
        g2->Tick();
        EXPECT_TRUE(pixelIs(*g1, 5, 5, kRed));
        EXPECT_TRUE(pixelIs(*g2, 50, 50, kBlue));
        // Destroying g1 must leave g2 able to redraw. The second round repeats this with new
        // contexts on the same delegates.
        g1.reset();
        g2->SetAllControlsDirty();
        g2->Tick();
        EXPECT_TRUE(pixelIs(*g2, 50, 50, kBlue));
    }
}

TEST(GraphicsContexts, ResizeChangesTheImageAndScale) {
    RecordingDelegate d;
    IGraphicsOffscreen g(d, 908, 480);
    g.Resize(908, 480, 1.5f);
    EXPECT_EQ(g.GetDrawScale(), 1.5f);
    // Window size follows the draw scale: 480 times 1.5 is 720, and 908 times 1.5 is 1362.
    EXPECT_EQ(g.WindowHeight(), 720.f);
    EXPECT_EQ(g.ImageWidth(), 1362);
    // A zero scale leaves the earlier scale in place.
    g.Resize(908, 480, 0.f); // refused
    EXPECT_EQ(g.GetDrawScale(), 1.5f);
    g.SetScreenScale(2.f);
    EXPECT_EQ(g.GetTotalScale(), 3.f);
    EXPECT_EQ(g.WindowHeight(), 720.f);
    // Total scale is draw scale times screen scale, 1.5 times 2 is 3, so the image height is 480
    // times 3, or 1440. The window height depends only on the draw scale.
    EXPECT_EQ(g.ImageHeight(), 1440);
}

TEST(GraphicsContexts, HideMouseCursorIsRecorded) {
    RecordingDelegate d;
    IGraphicsOffscreen g(d, 10, 10);
    g.HideMouseCursor(true, true);
    EXPECT_TRUE(g.IsCursorHidden());
    g.HideMouseCursor(false, true);
    EXPECT_FALSE(g.IsCursorHidden());
}

TEST(GraphicsRect, HelpersUsedByTheEditor) {
    const IRECT r(10, 20, 50, 40);
    // A negative pad shrinks each side inward, and a positive pad grows it outward.
    EXPECT_EQ(r.GetPadded(-0.5f), IRECT(10.5f, 20.5f, 49.5f, 39.5f));
    EXPECT_EQ(r.GetPadded(4), IRECT(6, 16, 54, 44));
    EXPECT_EQ(r.Union(IRECT(0, 30, 20, 60)), IRECT(0, 20, 50, 60));
    // Union with an empty rectangle returns r unchanged.
    EXPECT_EQ(r.Union(IRECT()), r);
    EXPECT_EQ(r.Intersect(IRECT(40, 0, 100, 25)), IRECT(40, 20, 50, 25));
    EXPECT_TRUE(r.Intersect(IRECT(60, 0, 70, 10)).Empty());
    // Width and height are added to the origin: 1+3 gives right 4, and 2+4 gives bottom 6.
    EXPECT_EQ(IRECT::MakeXYWH(1, 2, 3, 4), IRECT(1, 2, 4, 6));
    EXPECT_EQ(r.GetReducedFromRight(10), IRECT(10, 20, 40, 40));
    EXPECT_EQ(r.GetReducedFromLeft(10), IRECT(20, 20, 50, 40));
    EXPECT_EQ(r.GetLeftHalf(), IRECT(10, 20, 30, 40));
    EXPECT_EQ(r.GetVShifted(5), IRECT(10, 25, 50, 45));
    // MW and MH are the horizontal and vertical midpoints: (10+50)/2 and (20+40)/2.
    EXPECT_EQ(r.MW(), 30.f);
    EXPECT_EQ(r.MH(), 30.f);
    const IVec2 v = (IVec2(1, 2) + IVec2(3, 4)) * 2.f - IVec2(1, 1);
    // (1,2)+(3,4) is (4,6). Doubled that is (8,12), and subtracting (1,1) gives (7,11).
    EXPECT_EQ(v, IVec2(7, 11));
}

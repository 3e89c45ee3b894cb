// The editor's view in a real X server: window, run loop, size and scale, mouse, keys, focus,
// clipboard and the picture it puts on the screen.
#include "EditorViewFixture.h"
#include "IGraphicsLinux.h"
#include "IGraphicsOffscreen.h"
#include "VstDoubles.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

using namespace editortest;
using namespace Steinberg;

namespace {

struct Geometry {
    int x = 0, y = 0;
    unsigned w = 0, h = 0;
};
Geometry geometryOf(Display* d, Window w) {
    Window root = 0;
    Geometry g;
    unsigned border = 0, depth = 0;
    XGetGeometry(d, w, &root, &g.x, &g.y, &g.w, &g.h, &border, &depth);
    return g;
}

void moveTo(Display* d, int x, int y) {
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
}
void button(Display* d, unsigned b, bool down) {
    XTestFakeButtonEvent(d, b, down ? True : False, CurrentTime);
}
// A key by its X name ("a", "Return", "Shift_L"), pressed or released.
void key(Display* d, const char* name, bool down) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(name)), down ? True : False, CurrentTime);
}
// Each key pressed and released in turn.
void typeKeys(Display* d, std::initializer_list<const char*> names) {
    for (const char* name : names) key(d, name, true), key(d, name, false);
}
Window inputFocus(Display* d) {
    Window f = 0;
    int revert = 0;
    XGetInputFocus(d, &f, &revert);
    return f;
}

// Largest difference of any channel between the window's pixels and an image of the same size.
int largestDifference(Display* d, Window w, const IGraphics& reference) {
    const int iw = reference.ImageWidth(), ih = reference.ImageHeight();
    XImage* shot = XGetImage(d, w, 0, 0, unsigned(iw), unsigned(ih), AllPlanes, ZPixmap);
    if (!shot) return 256;
    int worst = 0;
    for (int y = 0; y < ih; ++y)
        for (int x = 0; x < iw; ++x) {
            const unsigned long p = XGetPixel(shot, x, y);
            const uint32_t r = reference.GetPixel(x, y);
            for (int s = 0; s < 24; s += 8)
                worst = std::max(worst, std::abs(int((p >> s) & 255) - int((r >> s) & 255)));
        }
    XDestroyImage(shot);
    return worst;
}

} // namespace

TEST_F(EditorViewTest, AttachedOpensAnEmbeddedChildAtTheEditorsSizeAndRemovedLeavesNothing) {
    const int fdsBefore = openFdCount();
    ASSERT_NE(MakeView(), nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 908);
    EXPECT_EQ(size.getHeight(), 480);
    EXPECT_EQ(plug->GetUI(), nullptr) << "no editor before the host attaches the view";

    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_NE(plug->GetUI(), nullptr);
    EXPECT_EQ(plug->layouts, 1);
    XSync(dpy, False);
    const Window w = EditorWindow();
    ASSERT_NE(w, 0u);
    const Geometry g = geometryOf(dpy, w);
    EXPECT_EQ(g.w, 908u);
    EXPECT_EQ(g.h, 480u);
    XWindowAttributes wa{};
    XGetWindowAttributes(dpy, w, &wa);
    EXPECT_EQ(wa.map_state, IsViewable);

    // XEmbed: version 0, mapped.
    Atom info = XInternAtom(dpy, "_XEMBED_INFO", False), type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(dpy, w, info, 0, 2, False, info, &type, &format, &n, &after, &data),
              Success);
    ASSERT_EQ(n, 2u);
    const long* words = reinterpret_cast<const long*>(data);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1] & 1, 1);
    XFree(data);

    ASSERT_EQ(frame.loop.timers.size(), 1u);
    EXPECT_EQ(frame.loop.timers[0].second, 16u);
    ASSERT_EQ(frame.loop.handlers.size(), 1u);
    EXPECT_GT(openFdCount(), fdsBefore) << "its own X connection";

    EXPECT_EQ(view->removed(), kResultOk);
    XSync(dpy, False);
    EXPECT_TRUE(childrenOf(dpy, parent).empty());
    EXPECT_TRUE(frame.loop.timers.empty());
    EXPECT_TRUE(frame.loop.handlers.empty());
    EXPECT_EQ(frame.loop.refs, 1) << "the run loop is given back";
    EXPECT_EQ(openFdCount(), fdsBefore);
    EXPECT_EQ(plug->GetUI(), nullptr);

    // Attached again, the same view makes a fresh editor.
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(plug->layouts, 2);
    EXPECT_EQ(childrenOf(dpy, parent).size(), 1u);
}

TEST_F(EditorViewTest, WithoutARunLoopAttachedFailsAndLeavesNothingOpen) {
    frame.offerRunLoop = false;
    const int fdsBefore = openFdCount();
    ASSERT_NE(MakeView(), nullptr);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultFalse);
    XSync(dpy, False);
    EXPECT_TRUE(childrenOf(dpy, parent).empty());
    EXPECT_EQ(openFdCount(), fdsBefore);
    EXPECT_EQ(plug->GetUI(), nullptr);
    EXPECT_EQ(view->removed(), kResultFalse);
}

TEST_F(EditorViewTest, NoFrameNoParentOrAWrongPlatformFailsCleanly) {
    ASSERT_NE(MakeView(), nullptr);
    view->setFrame(nullptr);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultFalse);
    view->setFrame(&frame);
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeHWND), kResultFalse);
    // A window id the server does not know.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent + 4242), kPlatformTypeX11EmbedWindowID),
              kResultFalse);
    XSync(dpy, False);
    EXPECT_TRUE(childrenOf(dpy, parent).empty());
    EXPECT_EQ(frame.loop.refs, 1);
}

TEST_F(EditorViewTest, APlugInWithoutAnEditorOffersNoView) {
    plug->hasEditor = false;
    EXPECT_EQ(plug->createView(Vst::ViewType::kEditor), nullptr);
}

TEST_F(EditorViewTest, FixedSizesAndTheDrawScaleMultiplyWithTheHostsScreenScale) {
    plug->drawScale = 1.5f;
    ASSERT_NE(MakeView(), nullptr);
    ViewRect size;
    view->getSize(&size);
    EXPECT_EQ(size.getWidth(), 1362);
    EXPECT_EQ(size.getHeight(), 720);
    EXPECT_EQ(view->canResize(), kResultFalse);
    ViewRect wanted(10, 20, 1000, 1000);
    EXPECT_EQ(view->checkSizeConstraint(&wanted), kResultTrue);
    EXPECT_EQ(wanted.left, 10);
    EXPECT_EQ(wanted.getWidth(), 1362);
    EXPECT_EQ(wanted.getHeight(), 720);

    FUnknownPtr<IPlugViewContentScaleSupport> scale(view);
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->setContentScaleFactor(0.f), kInvalidArgument);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(scale->setContentScaleFactor(2.f), kResultOk);
    view->getSize(&size);
    EXPECT_EQ(size.getWidth(), 2724);
    EXPECT_EQ(size.getHeight(), 1440);
    ASSERT_FALSE(frame.requests.empty());
    EXPECT_EQ(frame.requests.back().getWidth(), 2724);
    EXPECT_FLOAT_EQ(plug->GetUI()->GetDrawScale(), 1.5f) << "the draw scale stays the editor's own";
    XSync(dpy, False);
    EXPECT_EQ(geometryOf(dpy, EditorWindow()).w, 2724u);
}

TEST_F(EditorViewTest, TheWindowShowsWhatTheOffscreenRenderingShows) {
    for (const float scale : {1.f, 2.f}) {
        SCOPED_TRACE(scale);
        plug->drawScale = scale;
        ASSERT_NE(MakeView(), nullptr);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
        Pump();
        IGraphicsOffscreen reference(*plug, 908, 480, scale);
        plug->LayoutUI(&reference);
        reference.Tick();
        EXPECT_LE(largestDifference(dpy, EditorWindow(), reference), 2);
        CloseView();
    }
}

TEST_F(EditorViewTest, WithoutSharedMemoryThePlainPathShowsTheSamePicture) {
    XCloseDisplay(dpy);
    dpy = nullptr;
    server.reset();
    StartServer({"-extension", "MIT-SHM"});
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    auto* v = static_cast<iplug::IPlugVST3View*>(view);
    ASSERT_NE(v->Window(), nullptr);
    EXPECT_FALSE(v->Window()->UsesSharedMemory());
    Pump();
    IGraphicsOffscreen reference(*plug, 908, 480, 1.f);
    plug->LayoutUI(&reference);
    reference.Tick();
    EXPECT_LE(largestDifference(dpy, EditorWindow(), reference), 2);
}

TEST_F(EditorViewTest, SharedMemoryIsUsedWhenTheServerOffersIt) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_TRUE(static_cast<iplug::IPlugVST3View*>(view)->Window()->UsesSharedMemory());
}

TEST_F(EditorViewTest, ADragWithTheHiddenPointerChangesTheParameterAndTheRedrawReachesTheWindow) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    Pump();
    const Window w = EditorWindow();
    const double before = plug->GetParam(0)->GetNormalized();
    moveTo(dpy, 150, 150);
    Pump();
    button(dpy, 1, true);
    Pump();
    // Held in place: the pointer comes back to where the press was after each movement.
    moveTo(dpy, 150, 110);
    Pump();
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy, w, &root, &child, &rx, &ry, &wx, &wy, &mask);
    EXPECT_EQ(wx, 150);
    EXPECT_EQ(wy, 150);
    moveTo(dpy, 150, 110);
    Pump();
    button(dpy, 1, false);
    Pump();
    // Two steps of 40 pixels up at 200 pixels a full turn.
    EXPECT_NEAR(plug->GetParam(0)->GetNormalized(), before + 0.4, 0.011);
    EXPECT_EQ(plug->knob->releases, 1);
    EXPECT_FALSE(plug->GetUI()->IsCursorHidden());
    // Shown again where it was held, over the knob: the editor's pointer and hover are there too.
    XQueryPointer(dpy, w, &root, &child, &rx, &ry, &wx, &wy, &mask);
    EXPECT_EQ(wx, 150);
    EXPECT_EQ(wy, 150);
    float x = 0.f, y = 0.f;
    plug->GetUI()->GetMouseLocation(x, y);
    EXPECT_EQ(x, 150.f);
    EXPECT_EQ(y, 150.f);
    EXPECT_EQ(plug->GetUI()->GetMouseOver(), plug->GetUI()->GetControlIdx(plug->knob));

    IGraphicsOffscreen reference(*plug, 908, 480, 1.f);
    plug->LayoutUI(&reference);
    reference.Tick();
    EXPECT_LE(largestDifference(dpy, w, reference), 2);
}

TEST_F(EditorViewTest, DoubleClicksWheelAndLeavingReachTheControlUnderThePointer) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    plug->GetUI()->EnableMouseOver(true);
    moveTo(dpy, 150, 150);
    Pump();
    for (int i = 0; i < 2; ++i) button(dpy, 1, true), button(dpy, 1, false);
    Pump();
    EXPECT_EQ(plug->knob->doubleClicks, 1);
    EXPECT_EQ(plug->knob->releases, 2) << "the release after a double click arrives too";
    button(dpy, 4, true), button(dpy, 4, false);
    button(dpy, 4, true), button(dpy, 4, false);
    button(dpy, 5, true), button(dpy, 5, false);
    Pump();
    EXPECT_FLOAT_EQ(plug->knob->wheel, 1.f);
    EXPECT_EQ(plug->GetUI()->GetMouseOver(), plug->GetUI()->GetControlIdx(plug->knob));
    moveTo(dpy, 1300, 700); // outside the editor, inside the host's window
    Pump();
    EXPECT_GE(plug->knob->outs, 1);
    EXPECT_EQ(plug->GetUI()->GetMouseOver(), -1);
}

TEST_F(EditorViewTest, ResizeGoesThroughTheHostAndARefusalKeepsTheOldSize) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    frame.acceptResize = false;
    moveTo(dpy, 650, 125);
    button(dpy, 1, true), button(dpy, 1, false);
    Pump();
    EXPECT_EQ(plug->resizeAccepted, 0);
    ASSERT_EQ(frame.requests.size(), 1u);
    EXPECT_EQ(frame.requests[0].getWidth(), 1362);
    ViewRect size;
    view->getSize(&size);
    EXPECT_EQ(size.getWidth(), 908);
    EXPECT_FLOAT_EQ(plug->GetUI()->GetDrawScale(), 1.f);
    EXPECT_EQ(geometryOf(dpy, EditorWindow()).w, 908u);

    frame.acceptResize = true;
    usleep(500000); // not a double click
    button(dpy, 1, true), button(dpy, 1, false);
    Pump();
    EXPECT_EQ(plug->resizeAccepted, 1);
    view->getSize(&size);
    EXPECT_EQ(size.getWidth(), 1362);
    EXPECT_EQ(size.getHeight(), 720);
    EXPECT_FLOAT_EQ(plug->GetUI()->GetDrawScale(), 1.5f);
    const Geometry g = geometryOf(dpy, EditorWindow());
    EXPECT_EQ(g.w, 1362u);
    EXPECT_EQ(g.h, 720u);
    IGraphicsOffscreen reference(*plug, 908, 480, 1.5f);
    plug->LayoutUI(&reference);
    reference.Tick();
    EXPECT_LE(largestDifference(dpy, EditorWindow(), reference), 2);
}

TEST_F(EditorViewTest, HostKeysTheEditorDoesNotTakeStayTheHosts) {
    ASSERT_NE(MakeView(), nullptr);
    EXPECT_EQ(view->onKeyDown(0, 11, 0), kResultFalse) << "not attached";
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(view->onKeyDown(0, 11, 0), kResultTrue); // KEY_LEFT
    EXPECT_EQ(view->onKeyUp(0, 11, 0), kResultTrue);
    EXPECT_EQ(view->onKeyDown(' ', 7, 0), kResultFalse); // KEY_SPACE: the host's transport
    EXPECT_EQ(view->onKeyDown('s', 0, 1 << 2), kResultFalse);
    EXPECT_EQ(plug->keys, (std::vector<std::string>{"down 37", "up 37"}));
}

TEST(Vst3Keys, CodesAndCharactersBecomeTheEditorsKeyNumbers) {
    struct Case {
        char16 key;
        int16 code, modifiers;
        int vk;
        const char* text;
        bool ctrl;
    } cases[] = {
        {0, 11, 0, kVK_LEFT, "", false},
        {0, 12, 0, kVK_UP, "", false},
        {0, 13, 0, kVK_RIGHT, "", false},
        {0, 14, 0, kVK_DOWN, "", false},
        {0, 4, 0, kVK_RETURN, "", false},
        {0, 19, 0, kVK_RETURN, "", false},
        {0, 6, 0, kVK_ESCAPE, "", false},
        {0, 1, 0, kVK_BACK, "", false},
        {0, 22, 0, kVK_DELETE, "", false},
        {0, 10, 0, kVK_HOME, "", false},
        {0, 9, 0, kVK_END, "", false},
        {0, 15, 0, kVK_PRIOR, "", false},
        {0, 16, 0, kVK_NEXT, "", false},
        {' ', 7, 0, kVK_SPACE, " ", false},
        {'a', 0, 0, kVK_A, "a", false},
        {'C', 0, 1, kVK_C, "C", false},
        {'c', 0, 1 << 2, kVK_C, "", true},
        {'7', 0, 0, '7', "7", false},
        {0, 128 + 2, 0, '2', "", false},
        {0, 24 + 5, 0, '5', "", false},
        {0x00e9, 0, 0, kVK_NONE, "\xc3\xa9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const IKeyPress k = iplug::keyPressFromVst3(c.key, c.code, c.modifiers);
        EXPECT_EQ(k.VK, c.vk);
        EXPECT_STREQ(k.utf8, c.text);
        EXPECT_EQ(k.C, c.ctrl);
    }
}

TEST(X11Keys, KeysymsBecomeTheEditorsKeyNumbers) {
    const std::pair<unsigned long, int> cases[] = {
        {0xff51, kVK_LEFT},   {0xff52, kVK_UP},     {0xff53, kVK_RIGHT},  {0xff54, kVK_DOWN},
        {0xff0d, kVK_RETURN}, {0xff8d, kVK_RETURN}, {0xff1b, kVK_ESCAPE}, {0xff08, kVK_BACK},
        {0xffff, kVK_DELETE}, {' ', kVK_SPACE},     {'a', kVK_A},         {'Z', 'Z'},
        {'0', '0'},           {0xffb3, '3'},        {0xffe1, kVK_SHIFT},  {0xffe3, kVK_CONTROL},
        {0xffbe, kVK_NONE}, // F1
    };
    for (auto [ks, vk] : cases) EXPECT_EQ(virtualKeyFromKeysym(ks), vk) << std::hex << ks;
}

TEST_F(EditorViewTest, TheWindowTakesTheKeyboardOnlyWhileATextEntryIsOpen) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    XSetInputFocus(dpy, parent, RevertToParent, CurrentTime);
    Pump();
    const Window w = EditorWindow();
    EXPECT_EQ(inputFocus(dpy), parent);
    moveTo(dpy, 350, 125);
    button(dpy, 1, true), button(dpy, 1, false);
    Pump();
    ASSERT_TRUE(plug->GetUI()->IsTextEntryOpen());
    EXPECT_EQ(inputFocus(dpy), w);
    // Typed on the X keyboard: replaces the selected text; Enter commits.
    typeKeys(dpy, {"x", "y", "Return"});
    Pump();
    EXPECT_EQ(plug->entry->typed, "xy");
    EXPECT_FALSE(plug->GetUI()->IsTextEntryOpen());
    EXPECT_EQ(inputFocus(dpy), parent) << "the keyboard goes back to where it was";

    plug->GetUI()->RequestKeyboardFocus(true); // a search field
    Pump();
    EXPECT_EQ(inputFocus(dpy), w);
    typeKeys(dpy, {"Left"});
    Pump();
    EXPECT_EQ(plug->keys, (std::vector<std::string>{"down 37", "up 37"}));
    plug->GetUI()->RequestKeyboardFocus(false);
    Pump();
    EXPECT_EQ(inputFocus(dpy), parent);
}

// A key held on the window is let go, as if it came up, when the keyboard leaves the window: no
// release of it will reach the window. It stays down while the keys still come to the window: the
// pointer on it with the host's window focused, or the keyboard given back while the pointer stays.
TEST_F(EditorViewTest, AKeyHeldWhenTheKeyboardLeavesTheWindowIsLetGo) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    const Window other = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 1200, 700, 200, 100, 0, 0, 0);
    XMapWindow(dpy, other);
    const KeyCode left = XKeysymToKeycode(dpy, XK_Left);
    const struct {
        const char* name;
        std::function<void()> leave;
        bool letGo;
    } ways[] = {
        {"the pointer stays", [] {}, false},
        {"the editor gives the keyboard back",
         [&] {
             plug->GetUI()->RequestKeyboardFocus(true);
             Pump();
             plug->GetUI()->RequestKeyboardFocus(false);
         },
         false},
        {"the pointer leaves", [&] { moveTo(dpy, 1500, 900); }, true},
        {"another window takes the keyboard",
         [&] { XSetInputFocus(dpy, other, RevertToParent, CurrentTime); }, true},
        {"the host hides its window", [&] { XUnmapWindow(dpy, parent); }, true},
        {"the host closes the editor", [&] { CloseView(); }, true},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        XMapWindow(dpy, parent);
        XSetInputFocus(dpy, parent, RevertToParent, CurrentTime);
        moveTo(dpy, 500, 300);
        Pump();
        plug->keys.clear();
        XTestFakeKeyEvent(dpy, left, True, CurrentTime);
        Pump();
        ASSERT_EQ(plug->keys, (std::vector<std::string>{"down 37"}));
        way.leave();
        Pump();
        EXPECT_EQ(plug->keys, way.letGo ? (std::vector<std::string>{"down 37", "up 37"})
                                        : (std::vector<std::string>{"down 37"}));
        XTestFakeKeyEvent(dpy, left, False, CurrentTime);
        Pump();
    }
}

// Where the server cannot report a held key's repeats as presses alone, each repeat comes as a
// release and a press at the same server time: the key stays down until its real release.
TEST_F(EditorViewTest, AReleaseAndAPressAtTheSameServerTimeAreARepeat) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    XSetInputFocus(dpy, parent, RevertToParent, CurrentTime);
    moveTo(dpy, 500, 300);
    Pump();
    const Window editor = EditorWindow();
    const KeyCode left = XKeysymToKeycode(dpy, XK_Left);
    XTestFakeKeyEvent(dpy, left, True, CurrentTime);
    Pump();
    for (int repeat = 0; repeat < 2; ++repeat) {
        XEvent e{};
        e.xkey.display = dpy;
        e.xkey.window = editor;
        e.xkey.root = DefaultRootWindow(dpy);
        e.xkey.time = 5000 + repeat * 40;
        e.xkey.x = e.xkey.y = 10;
        e.xkey.keycode = left;
        e.xkey.same_screen = True;
        for (const int type : {KeyRelease, KeyPress}) {
            e.type = type;
            XSendEvent(dpy, editor, False, KeyPressMask | KeyReleaseMask, &e);
        }
    }
    Pump();
    EXPECT_EQ(plug->keys, (std::vector<std::string>{"down 37", "down 37", "down 37"}));
    XTestFakeKeyEvent(dpy, left, False, CurrentTime);
    Pump();
    EXPECT_EQ(plug->keys, (std::vector<std::string>{"down 37", "down 37", "down 37", "up 37"}));
}

TEST_F(EditorViewTest, CtrlCInTheInformationBoxPutsItsTextOnTheClipboard) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    moveTo(dpy, 500, 125);
    button(dpy, 1, true), button(dpy, 1, false);
    Pump();
    ASSERT_TRUE(plug->GetUI()->IsMessageBoxOpen());
    // The host forwards the key, as hosts that keep the keyboard do.
    EXPECT_EQ(view->onKeyDown('c', 0, 1 << 2), kResultTrue);
    view->onKeyUp('c', 0, 1 << 2);
    Pump();
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    EXPECT_EQ(XGetSelectionOwner(dpy, clipboard), EditorWindow());

    // Another client asks for the text.
    const Window requestor = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False), prop = XInternAtom(dpy, "QUILLO_TEST", False);
    XConvertSelection(dpy, clipboard, utf8, prop, requestor, CurrentTime);
    std::string got;
    for (int i = 0; i < 50 && got.empty(); ++i) {
        Pump(1);
        XEvent ev;
        if (XCheckTypedWindowEvent(dpy, requestor, SelectionNotify, &ev) && ev.xselection.property == prop) {
            Atom type = 0;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(dpy, requestor, prop, 0, 1024, True, AnyPropertyType, &type, &format, &n,
                               &after, &data);
            got.assign(reinterpret_cast<char*>(data), n);
            XFree(data);
        }
    }
    EXPECT_EQ(got, "Quillo 1.0\ncopy me") << "with the line breaks of this system";
    CloseView();
    XSync(dpy, False);
    EXPECT_EQ(XGetSelectionOwner(dpy, clipboard), None) << "the selection ends with the editor";
}

TEST_F(EditorViewTest, OpeningAndClosingFiftyTimesLeavesNoConnectionOrDescriptorBehind) {
    const int fdsBefore = openFdCount();
    for (int i = 0; i < 50; ++i) {
        ASSERT_NE(MakeView(), nullptr);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
        frame.loop.Pump();
        CloseView();
    }
    XSync(dpy, False);
    EXPECT_EQ(openFdCount(), fdsBefore);
    EXPECT_TRUE(childrenOf(dpy, parent).empty());
    EXPECT_EQ(plug->created, 50);
    EXPECT_EQ(plug->layouts, 50);
    EXPECT_EQ(plug->GetUI(), nullptr);
}

TEST_F(EditorViewTest, OneEditorAtATimeAndAnEditorClosedByThePlugInTakesItsWindowAlong) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    IPlugView* second = plug->createView(Vst::ViewType::kEditor);
    ASSERT_NE(second, nullptr);
    second->setFrame(&frame);
    EXPECT_EQ(second->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultFalse);
    second->release();
    EXPECT_EQ(childrenOf(dpy, parent).size(), 1u);

    CloseEditor(*plug);
    Pump();
    EXPECT_TRUE(childrenOf(dpy, parent).empty());
    EXPECT_TRUE(frame.loop.timers.empty());
    EXPECT_EQ(view->onKeyDown(0, 11, 0), kResultFalse);
}

TEST_F(EditorViewTest, TheHostDestroyingItsWindowFirstIsSurvived) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    Pump();
    XDestroyWindow(dpy, parent);
    XSync(dpy, False);
    Pump();
    EXPECT_EQ(view->removed(), kResultOk);
    parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 2000, 1200, 0, 0, 0);
}

// The server ending the editor's client (xkill, a session manager) takes its connection: only the
// window ends. It leaves the host's run loop and the host's keys, closing the view frees all it held,
// and the editor opens again.
TEST_F(EditorViewTest, AKilledConnectionEndsOnlyTheWindowWhichLeavesTheRunLoopAndOpensAgain) {
    const int fdsBefore = openFdCount();
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    Pump();
    const Window editor = EditorWindow();
    ASSERT_NE(editor, 0u);
    EXPECT_EQ(view->onKeyDown(0, 11, 0), kResultTrue);
    XKillClient(dpy, editor);
    XSync(dpy, False);
    Pump();
    EXPECT_TRUE(frame.loop.handlers.empty());
    EXPECT_TRUE(frame.loop.timers.empty());
    EXPECT_EQ(view->onKeyDown(0, 11, 0), kResultFalse);
    CloseView();
    EXPECT_EQ(openFdCount(), fdsBefore);

    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    Pump();
    EXPECT_NE(EditorWindow(), 0u);
    EXPECT_EQ(frame.loop.timers.size(), 1u);
    EXPECT_EQ(view->onKeyDown(0, 11, 0), kResultTrue);
}

// Another client holding the server (a window manager, a screenshot tool) stops it reading the
// editor's pictures: the host's thread must not stall on it, and the changes made meanwhile must
// reach the window once the server is free.
TEST_F(EditorViewTest, FramesGoOnWhileTheServerIsHeldAndTheirChangesReachTheWindowAfter) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    Pump();
    XGrabServer(dpy);
    XSync(dpy, False);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread host([&] {
        for (int i = 1; i <= 10; ++i) {
            plug->knob->SetValue(i / 10.0);
            plug->knob->SetDirty(false);
            frame.loop.Pump();
        }
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    bool doneWhileHeld = false;
    {
        std::unique_lock lock(m);
        doneWhileHeld = cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
    }
    XUngrabServer(dpy);
    XSync(dpy, False);
    host.join();
    EXPECT_TRUE(doneWhileHeld) << "the frames waited for the server";
    Pump();
    const double value = plug->knob->GetValue();
    EXPECT_DOUBLE_EQ(value, 1.0);
    IGraphicsOffscreen reference(*plug, 908, 480, 1.f);
    plug->LayoutUI(&reference);
    plug->knob->SetValue(value);
    reference.Tick();
    EXPECT_LE(largestDifference(dpy, EditorWindow(), reference), 2);
}

// A window of the host's laid over the editor and taken away again: the uncovered part is shown
// again without the editor redrawing anything.
TEST_F(EditorViewTest, APartCoveredAndUncoveredIsShownAgain) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    Pump();
    const Window editor = EditorWindow();
    const Window cover = XCreateSimpleWindow(dpy, parent, 120, 80, 400, 300, 0, 0, 0xffffff);
    XMapRaised(dpy, cover);
    Pump();
    XDestroyWindow(dpy, cover);
    Pump();
    IGraphicsOffscreen reference(*plug, 908, 480, 1.f);
    plug->LayoutUI(&reference);
    reference.Tick();
    EXPECT_LE(largestDifference(dpy, editor, reference), 2);
}

// The right button pressed and let go while the left one drags the knob with the pointer hidden,
// in either order against the left's release: the drag goes on as if the right button were not
// there, the knob is let go with the left button, the pointer shows again then, and the host gets
// one begun edit and one ended.
TEST_F(EditorViewTest, ASecondButtonNeitherStartsAPressNorTakesTheFirstOnesRelease) {
    for (const bool rightFirst : {true, false}) {
        SCOPED_TRACE(rightFirst ? "right let go first" : "left let go first");
        CountingHandler handler;
        plug->setComponentHandler(&handler);
        ASSERT_NE(MakeView(), nullptr);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
        IGraphics& ui = *plug->GetUI();
        plug->knob->SetValue(0.5);
        // 30 pixels up: 0.15 at 200 pixels a full turn.
        const auto up30 = [&](double expected) {
            moveTo(dpy, 150, 120);
            PumpUntil("the drag", [&] { return std::fabs(plug->knob->GetValue() - expected) < 1e-6; });
            PumpUntil("the pointer held in place", [&] {
                Window root = 0, child = 0;
                int rx = 0, ry = 0, wx = 0, wy = 0;
                unsigned mask = 0;
                XQueryPointer(dpy, parent, &root, &child, &rx, &ry, &wx, &wy, &mask);
                return wx == 150 && wy == 150;
            });
        };
        moveTo(dpy, 150, 150);
        PumpUntil("the pointer over the knob",
                  [&] { return ui.GetMouseOver() == ui.GetControlIdx(plug->knob); });
        button(dpy, 1, true);
        PumpUntil("the left press", [&] { return ui.IsCursorHidden(); });
        up30(0.65);
        button(dpy, 3, true);
        up30(0.8); // a drag after the right press goes on from where the knob is
        if (rightFirst) {
            button(dpy, 3, false);
            up30(0.95);
            EXPECT_EQ(plug->knob->releases, 0) << "the right button's release let the knob go";
            EXPECT_TRUE(ui.IsCursorHidden());
            EXPECT_EQ(handler.ends, 0);
            button(dpy, 1, false);
            PumpUntil("the left release", [&] { return plug->knob->releases > 0; });
        } else {
            button(dpy, 1, false);
            PumpUntil("the left release", [&] { return plug->knob->releases > 0; });
            button(dpy, 3, false);
            moveTo(dpy, 160, 160);
            PumpUntil("the pointer moving on", [&] {
                float x = 0.f, y = 0.f;
                ui.GetMouseLocation(x, y);
                return x == 160.f && y == 160.f;
            });
        }
        EXPECT_EQ(plug->knob->releases, 1);
        EXPECT_FALSE(ui.IsCursorHidden());
        EXPECT_EQ(handler.begins, 1);
        EXPECT_EQ(handler.ends, 1);
        EXPECT_NEAR(plug->GetParam(0)->GetNormalized(), rightFirst ? 0.95 : 0.8, 1e-6);
        CloseView();
        EXPECT_EQ(handler.begins, handler.ends) << "once the editor closed";
        plug->setComponentHandler(nullptr);
    }
}

// The host hides its window while the knob is held, the button goes up unseen, the window shows
// again: the next press on the knob is a press of its own, and every begun edit is ended.
TEST_F(EditorViewTest, APressWhoseReleaseWentElsewhereEndsAtTheNextPress) {
    CountingHandler handler;
    plug->setComponentHandler(&handler);
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    IGraphics& ui = *plug->GetUI();
    moveTo(dpy, 150, 150);
    PumpUntil("the pointer over the knob", [&] { return ui.GetMouseOver() == ui.GetControlIdx(plug->knob); });
    button(dpy, 1, true);
    PumpUntil("the press", [&] { return handler.begins == 1; });
    XUnmapWindow(dpy, parent);
    XSync(dpy, False);
    button(dpy, 1, false);
    XMapWindow(dpy, parent);
    PumpUntil("the window shown again", [&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(dpy, EditorWindow(), &a) && a.map_state == IsViewable;
    });
    moveTo(dpy, 150, 150);
    button(dpy, 1, true);
    PumpUntil("the second press", [&] { return handler.begins == 2; });
    EXPECT_EQ(plug->knob->releases, 1) << "the first press ended at the second";
    EXPECT_EQ(handler.ends, 1);
    button(dpy, 1, false);
    PumpUntil("the second release", [&] { return plug->knob->releases == 2; });
    EXPECT_EQ(handler.ends, 2);
    EXPECT_FALSE(ui.IsCursorHidden());
    plug->setComponentHandler(nullptr);
}

// Another client's window takes the keyboard from an open text entry or message box. The editor
// leaves it there by itself; a click into the dialog asks for it again, and what is typed then
// reaches the dialog. Given back by the other window, it goes back where it was once the dialog
// closes.
TEST_F(EditorViewTest, AClickIntoAnOpenDialogTakesTheKeyboardBackFromAnotherWindow) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    const Window other = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 1200, 700, 200, 100, 0, 0, 0);
    XMapWindow(dpy, other);
    XSetInputFocus(dpy, parent, RevertToParent, CurrentTime);
    Pump();
    const Window w = EditorWindow();
    auto type = [&](std::initializer_list<const char*> names) {
        typeKeys(dpy, names);
        Pump();
    };
    auto click = [&](int x, int y) {
        moveTo(dpy, x, y);
        button(dpy, 1, true), button(dpy, 1, false);
        Pump();
    };

    click(350, 125);
    ASSERT_TRUE(plug->GetUI()->IsTextEntryOpen());
    ASSERT_EQ(inputFocus(dpy), w);
    XSetInputFocus(dpy, other, RevertToParent, CurrentTime);
    Pump(10);
    EXPECT_EQ(inputFocus(dpy), other) << "taken back without a click";
    click(360, 175); // into the entry
    EXPECT_EQ(inputFocus(dpy), w) << "the click did not ask for the keyboard";
    type({"End", "x", "Return"});
    EXPECT_EQ(plug->entry->typed, "abcx");
    EXPECT_EQ(inputFocus(dpy), other) << "given back to the window that had it";

    // The box takes no typing, but Enter answers it: a click on it outside its button asks too.
    XSetInputFocus(dpy, parent, RevertToParent, CurrentTime);
    click(500, 125);
    ASSERT_TRUE(plug->GetUI()->IsMessageBoxOpen());
    ASSERT_EQ(inputFocus(dpy), w);
    XSetInputFocus(dpy, other, RevertToParent, CurrentTime);
    Pump();
    click(454, 230);
    ASSERT_TRUE(plug->GetUI()->IsMessageBoxOpen());
    EXPECT_EQ(inputFocus(dpy), w) << "the click did not ask for the keyboard";
    type({"Return"});
    EXPECT_FALSE(plug->GetUI()->IsMessageBoxOpen());
    EXPECT_EQ(inputFocus(dpy), other);

    // Given back by the other window itself: the box's answer gives it back to where it was before.
    XSetInputFocus(dpy, parent, RevertToParent, CurrentTime);
    click(530, 140); // away from the last click on the button: no double click
    ASSERT_TRUE(plug->GetUI()->IsMessageBoxOpen());
    XSetInputFocus(dpy, other, RevertToParent, CurrentTime);
    Pump();
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    Pump();
    type({"Return"});
    EXPECT_FALSE(plug->GetUI()->IsMessageBoxOpen());
    EXPECT_EQ(inputFocus(dpy), parent);
}

// Keys rolled with Shift on the X keyboard: "1" comes up as "!", and the "9" of a "(" comes up as
// "9" in another dialog. Each key is let go with its own release, so its next press types.
TEST_F(EditorViewTest, AKeyComesUpAsTheKeyItIsWhateverItTypesByThen) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    XSetInputFocus(dpy, parent, RevertToParent, CurrentTime);
    moveTo(dpy, 800, 300);
    Pump();
    auto type = [&](std::initializer_list<const char*> names) {
        typeKeys(dpy, names);
        Pump();
    };
    int x = 310; // each click elsewhere: two at one spot would make a double click
    auto openEntry = [&] {
        moveTo(dpy, x += 20, 125);
        button(dpy, 1, true), button(dpy, 1, false);
        Pump();
        ASSERT_TRUE(plug->GetUI()->IsTextEntryOpen());
    };

    // In the editor: 1 down, Shift down, 1 up, Shift up.
    key(dpy, "1", true);
    key(dpy, "Shift_L", true);
    key(dpy, "1", false);
    key(dpy, "Shift_L", false);
    Pump();
    openEntry();
    type({"a", "1", "1", "Return"});
    EXPECT_EQ(plug->entry->typed, "a11");

    // In the entry: Shift down, 9 down, Shift up, 9 up; then a number typed into the next one.
    openEntry();
    key(dpy, "Shift_L", true);
    key(dpy, "9", true);
    key(dpy, "Shift_L", false);
    key(dpy, "9", false);
    type({"x", "Return"});
    EXPECT_EQ(plug->entry->typed, "(x");
    openEntry();
    type({"1", "2", "period", "5", "Return"});
    EXPECT_EQ(plug->entry->typed, "12.5");
}

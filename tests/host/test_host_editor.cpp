// The plug-in's editor in the test host's window, in a private X server, worked by synthetic X
// input (xdotool) as a person at the screen would.
#include "BendWheel.h"
#include "DataFolders.h"
#include "Display.h"
#include "GuiBase.h"
#include "HostTool.h"
#include "IGraphicsOffscreen.h"
#include "IPlugModule.h"
#include "IPlugVST3.h"
#include "OtherClientWindow.h"
#include "ParamSchema.h"
#include "PluginFM.h"
#include "XvfbServer.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// Runs a command line, returning what it printed.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (size_t n = fread(buf, 1, sizeof(buf), p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

void xdotool(const std::string& args) {
    run("xdotool " + args + " 2>&1");
}

struct Size {
    int w = 0, h = 0;
};

struct PluginWindow {
    unsigned long id = 0;
    Size size;
};

// The plug-in's own window (it names itself), as the server has it.
PluginWindow pluginWindow() {
    const std::string tree = run("xwininfo -root -tree 2>/dev/null");
    PluginWindow w;
    const size_t at = tree.find("\"Quillo\": (\"quillo\" \"Quillo\")");
    if (at == std::string::npos) return w;
    const size_t line = tree.rfind('\n', at);
    std::sscanf(tree.c_str() + (line == std::string::npos ? 0 : line + 1), " %lx", &w.id);
    std::sscanf(tree.c_str() + at, "\"Quillo\": (\"quillo\" \"Quillo\") %dx%d", &w.size.w, &w.size.h);
    return w;
}

Size pluginWindowSize() {
    return pluginWindow().size;
}

class HostEditor : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        if (IsSkipped()) return;
        server = std::make_unique<XvfbServer>();
        ASSERT_TRUE(server->Running()) << "Xvfb did not start";
    }
    void TearDown() override {
        server.reset();
        PluginTest::TearDown();
    }
    void writeSizeSetting(const std::string& percent) {
        std::filesystem::create_directories(dataFolder() + "Data");
        std::ofstream(dataFolder() + "Data/userSettings.dat") << "ui_size_percent\n"
                                                              << percent << "\nui_theme\nDefault.txt\n";
    }
    // Opens the editor for the given time; the test works it once it shows.
    bool open(double seconds, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"editor", bundle(), "--seconds", std::to_string(seconds)};
        args.insert(args.end(), extra.begin(), extra.end());
        startHost(args);
        if (!waitForOutput("editor\t")) return false;
        usleep(300000); // its first frames
        return true;
    }
    // A fresh instance greets with an alert (no initial preset yet); Enter closes it.
    void dismissAlert() {
        xdotool("key Return");
        usleep(100000);
    }

    // The same editor, offscreen in this process, on the same data folder.
    struct Offscreen {
        iplug::IPlugVST3* plug = nullptr;
        IGraphicsOffscreen* g = nullptr;
        explicit Offscreen(const HostEditor& t, float scale = 1.f) {
            setenv("HOME", (t.root + "/home").c_str(), 1);
            setenv("XDG_DATA_HOME", (t.root + "/data").c_str(), 1);
            plug = static_cast<iplug::IPlugVST3*>(iplug::GetModuleInfo().create(nullptr));
            plug->initialize(nullptr);
            // Set up for processing as the host does, which loads the initial preset.
            Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 512,
                                               48000.0};
            plug->setupProcessing(setup);
            plug->setActive(true);
            g = new IGraphicsOffscreen(*plug, 908, 480, scale);
            OpenEditor(*plug, g);
        }
        ~Offscreen() {
            CloseEditor(*plug);
            plug->terminate();
            plug->release();
        }
    };

    // Six presets that differ in every parameter: the map spreads them, and a pan on it is heard.
    // Returns where the OS screen's "map" button lies.
    IRECT writeMapPresets() {
        Offscreen off(*this);
        auto& fm = *static_cast<PluginFM*>(off.plug);
        const char* names[] = {"Bass", "Lead", "Pad", "Keys", "Pluck", "Brass"};
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < kParamCount; ++j)
                fm.engine.param(j)->setNormalized(float((i * 7 + j * 3) % 11) / 10.f);
            EXPECT_TRUE(fm.savePreset(presetsDir() + names[i] + ".quillo", false));
        }
        off.g->Tick();
        off.g->PressKey(kVK_RETURN); // the greeting alert
        off.g->MouseMove(kScreen.MW(), kScreen.MH());
        off.g->Tick(0.5);
        return fm.getGui()->getDisplay()->buttonRects[2];
    }
    // The pointer onto the OS screen, a pause in which its buttons show, a click on "map"; the
    // pointer rests on the panel's background.
    static void showMapPage(const IRECT& mapButton) {
        xdotool("mousemove " + std::to_string(int(kScreen.MW())) + " " + std::to_string(int(kScreen.MH())));
        usleep(500000);
        xdotool("mousemove " + std::to_string(int(mapButton.MW())) + " " +
                std::to_string(int(mapButton.MH())) + " click 1");
        usleep(100000);
        xdotool("mousemove 515 290");
        usleep(100000);
    }
    static inline const IRECT kScreen{634, 246, 904, 338};

    std::unique_ptr<XvfbServer> server;
};

// The middle of a menu's item, 0 when it has none of that text: separators (empty texts) are 8
// pixels high, items 22.
float menuItemY(const IRECT& menu, const std::vector<std::string>& items, const std::string& text) {
    float y = menu.T + 2;
    for (const auto& t : items) {
        const float h = t.empty() ? 8.f : 22.f;
        if (t == text) return y + h / 2;
        y += h;
    }
    return 0.f;
}

// Pixels of an area that differ by more than 4 levels between two pictures.
long differingPixels(const std::string& pngA, const std::string& pngB, const IRECT& area) {
    cairo_surface_t* a = cairo_image_surface_create_from_png(pngA.c_str());
    cairo_surface_t* b = cairo_image_surface_create_from_png(pngB.c_str());
    long n = -1;
    if (cairo_surface_status(a) == CAIRO_STATUS_SUCCESS && cairo_surface_status(b) == CAIRO_STATUS_SUCCESS) {
        const auto* pa = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a));
        const auto* pb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b));
        const int sa = cairo_image_surface_get_stride(a) / 4, sb = cairo_image_surface_get_stride(b) / 4;
        n = 0;
        for (int y = int(area.T); y < int(area.B); ++y)
            for (int x = int(area.L); x < int(area.R); ++x)
                for (int sh = 0; sh < 24; sh += 8)
                    if (std::abs(int((pa[y * sa + x] >> sh) & 255) - int((pb[y * sb + x] >> sh) & 255)) > 4) {
                        ++n;
                        break;
                    }
    }
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    return n;
}

TEST_F(HostEditor, TheWindowAppearsAtTheEditorsSizeAndNothingSoundsUntouched) {
    const struct {
        const char* percent;
        int w, h;
    } cases[] = {{"100", 908, 480}, {"150", 1362, 720}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        writeSizeSetting(c.percent);
        ASSERT_TRUE(open(1.5)) << finishHost().err;
        const Size s = pluginWindowSize();
        const HostResult r = finishHost();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(s.w, c.w);
        EXPECT_EQ(s.h, c.h);
        expectFields(r.first("editor"),
                     {{"width", std::to_string(c.w).c_str()}, {"height", std::to_string(c.h).c_str()}});
        EXPECT_EQ(r.first("audio").number("peak"), 0.0);
        EXPECT_TRUE(r.all("param").empty()) << r.out;
    }
}

TEST_F(HostEditor, AScreenshotOfTheWindowEqualsTheOffscreenRendering) {
    ASSERT_TRUE(open(1.0, {"--screenshot", path("shot.png")})) << finishHost().err;
    const HostResult r = finishHost();
    ASSERT_EQ(r.exitCode, 0) << r.err;

    cairo_surface_t* shot = cairo_image_surface_create_from_png(path("shot.png").c_str());
    ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(shot), 908);
    ASSERT_EQ(cairo_image_surface_get_height(shot), 480);
    Offscreen off(*this);
    for (int i = 0; i < 60; ++i) off.g->Tick(); // a second of frames, as the window had
    off.g->WritePNG(path("offscreen.png").c_str());
    const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shot));
    const int stride = cairo_image_surface_get_stride(shot) / 4;
    long off4 = 0;
    double sum = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 908; ++x) {
            const uint32_t a = px[y * stride + x], b = off.g->GetPixel(x, y);
            int worst = 0;
            for (int s = 0; s < 24; s += 8)
                worst = std::max(worst, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
            sum += worst;
            if (worst > 4) ++off4;
        }
    cairo_surface_destroy(shot);
    // Tolerance for what moves with time (the caret, fades); the picture itself must agree.
    EXPECT_LT(off4, 908 * 480 / 200) << "pixels differing by more than 4 levels";
    EXPECT_LT(sum / (908 * 480), 1.0);
}

TEST_F(HostEditor, ADragOnAKnobChangesThatParameterInTheHost) {
    // The panel puts the glide knob here.
    const int param = ParamIndex::Glide;
    ASSERT_TRUE(open(2.0)) << finishHost().err;
    dismissAlert();
    xdotool("mousemove 96 370 mousedown 1");
    for (int y = 366; y >= 330; y -= 4) xdotool("mousemove 96 " + std::to_string(y));
    xdotool("mouseup 1");
    const HostResult r = finishHost();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto changed = r.all("param");
    ASSERT_EQ(changed.size(), 1u) << r.out;
    EXPECT_EQ(changed[0]["id"], std::to_string(param));
    EXPECT_GT(changed[0].number("to"), changed[0].number("from")) << "dragged up";
}

TEST_F(HostEditor, AClickOnTheOnScreenKeyboardMakesTheNextRenderSound) {
    ASSERT_TRUE(open(1.5)) << finishHost().err;
    dismissAlert();
    // Held a moment, as a finger would: a press and release in the same block cancel out.
    xdotool("mousemove 300 460 mousedown 1 sleep 0.3 mouseup 1");
    const HostResult r = finishHost();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GT(r.first("audio").number("peak"), 0.01) << r.out;
}

TEST_F(HostEditor, ResizeUIFromTheSettingsMenuResizesTheHostsWindow) {
    // Where the menu's items lie, found on the same editor offscreen.
    IRECT sub;
    std::vector<std::string> subItems;
    float resizeY = 0, x0 = 0;
    {
        Offscreen off(*this);
        off.g->Tick();
        off.g->PressKey(kVK_RETURN); // the greeting alert
        off.g->Click(16, 16);
        const std::vector<std::string> items = off.g->PopupItemTexts(0);
        const IRECT top = off.g->PopupMenuBounds(0);
        ASSERT_FALSE(top.Empty()) << "the settings menu did not open";
        resizeY = menuItemY(top, items, "Resize UI");
        ASSERT_GT(resizeY, 0.f) << "no Resize UI entry";
        x0 = top.MW();
        off.g->MouseMove(x0, resizeY);
        off.g->Click(x0, resizeY);
        sub = off.g->PopupMenuBounds(1);
        subItems = off.g->PopupItemTexts(1);
        ASSERT_FALSE(sub.Empty()) << "the size submenu did not open";
    }
    const auto at = std::find_if(subItems.begin(), subItems.end(),
                                 [](const std::string& t) { return t.rfind("150%", 0) == 0; });
    ASSERT_NE(at, subItems.end());
    const float itemY = sub.T + 2 + 22.f * float(at - subItems.begin()) + 11.f;

    ASSERT_TRUE(open(3.0)) << finishHost().err;
    dismissAlert();
    xdotool("mousemove 16 16 click 1");
    usleep(150000);
    xdotool("mousemove " + std::to_string(int(x0)) + " " + std::to_string(int(resizeY)) + " click 1");
    usleep(150000);
    xdotool("mousemove " + std::to_string(int(sub.MW())) + " " + std::to_string(int(itemY)) + " click 1");
    usleep(400000);
    const Size s = pluginWindowSize();
    const HostResult r = finishHost();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectFields(r.first("closed"), {{"width", "1362"}, {"height", "720"}});
    EXPECT_EQ(s.w, 1362);
    EXPECT_EQ(s.h, 720);
    EXPECT_NE(readBytes(dataFolder() + "Data/userSettings.dat").find("ui_size_percent\n150\n"),
              std::string::npos);
}

TEST_F(HostEditor, OpeningAndClosingFiftyTimesWhileAudioRendersLeaksNothing) {
    const HostResult r = host({"editor", bundle(), "--seconds", "0", "--cycles", "50"});
    ASSERT_EQ(r.exitCode, 0) << r.err; // under AddressSanitizer a leak fails the host
    const HostRecord fds = r.first("fds");
    EXPECT_EQ(fds["cycles"], "50");
    EXPECT_EQ(fds["first"], fds["last"]) << "a descriptor (an X connection) left open per editor";
    EXPECT_EQ(r.err.find("ERROR: AddressSanitizer"), std::string::npos) << r.err;
}

TEST_F(HostEditor, KillingTheEditorsXClientEndsOnlyItsWindowAndTheEditorOpensAgain) {
    // Opened three times: the second window's client is killed, the third must open as the first did.
    startHost({"editor", bundle(), "--seconds", "1", "--cycles", "3"});
    ASSERT_TRUE(waitForOutput("\tcycle=1\n")) << finishHost().err;
    usleep(300000); // its first frames
    const PluginWindow killed = pluginWindow();
    ASSERT_NE(killed.id, 0ul) << "the second editor did not open";
    xdotool("windowkill " + std::to_string(killed.id));
    ASSERT_TRUE(waitForOutput("\tcycle=2\n")) << "the host did not outlive the editor's connection\n"
                                              << finishHost().err;
    usleep(300000);
    const Size reopened = pluginWindowSize();
    const HostResult r = finishHost();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(reopened.w, 908);
    EXPECT_EQ(reopened.h, 480);
    expectFields(r.first("closed"), {{"width", "908"}, {"height", "480"}});
    // Measured after the first and the last closing: the lost connection was freed with its view.
    const HostRecord fds = r.first("fds");
    EXPECT_EQ(fds["first"], fds["last"]) << "the lost connection's descriptor was left open";
    EXPECT_EQ(r.err.find("ERROR: AddressSanitizer"), std::string::npos) << r.err;
}

// On the map page hold Left and release it where the editor's window cannot hear it: with the
// keyboard following the pointer out of the window, or taken by another window. The pan ends with
// the key: the sound stops short of where the pan would end at the map's edge, and the D-pad's Left
// is not left lit.
TEST_F(HostEditor, AnArrowReleasedWhereTheWindowCannotHearItEndsItsPan) {
    const IRECT mapButton = writeMapPresets();
    // Where the sound goes when the pan runs on to the map's edge, and the D-pad at rest.
    std::vector<float> edgeSound;
    std::vector<uint32_t> restingPad;
    IRECT pad;
    {
        Offscreen off(*this);
        auto& fm = *static_cast<PluginFM*>(off.plug);
        off.g->Tick();
        off.g->PressKey(kVK_RETURN); // the greeting alert
        off.g->MouseMove(kScreen.MW(), kScreen.MH());
        off.g->Tick(0.5);
        off.g->Click(mapButton.MW(), mapButton.MH());
        off.g->MouseMove(515, 290);
        off.g->KeyDown(IKeyPress("", kVK_LEFT));
        for (int i = 0; i < 600; ++i) off.g->Tick(1.0 / 60);
        for (int j = 0; j < kParamCount; ++j) edgeSound.push_back(fm.engine.param(j)->getNormalized());
        off.g->KeyUp(IKeyPress("", kVK_LEFT));
        off.g->MouseMove(1500, 900);
        off.g->Tick();
        for (IControl* c : fm.getGui()->Children())
            if (dynamic_cast<DPad*>(c)) pad = c->GetRECT();
        ASSERT_FALSE(pad.Empty());
        off.g->WritePNG(path("resting.png").c_str());
    }
    const OtherClientWindow other;
    ASSERT_NE(other.Id(), 0ul);
    const struct {
        const char* name;
        std::string release;
    } ways[] = {
        {"the pointer leaves", "mousemove 1500 900 keyup Left"},
        {"another window takes the keyboard", "windowfocus " + std::to_string(other.Id()) + " keyup Left"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(open(4.0, {"--screenshot", path("shot.png")})) << finishHost().err;
        dismissAlert();
        showMapPage(mapButton);
        // The host's window has the keyboard, as on a desktop: keys go to the window under the pointer.
        xdotool("windowfocus " + finishHost(0).first("editor")["window"]);
        xdotool("keydown Left sleep 0.3 " + way.release);
        const HostResult r = finishHost();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto changed = r.all("param");
        ASSERT_FALSE(changed.empty()) << "the held arrow panned";
        double fromEdge = 0;
        for (const auto& p : changed)
            fromEdge = std::max(fromEdge, std::fabs(p.number("to") - edgeSound.at(std::stoul(p["id"]))));
        EXPECT_GT(fromEdge, 0.05) << "the pan went on to the map's edge";
        EXPECT_EQ(differingPixels(path("shot.png"), path("resting.png"), pad), 0)
            << "a D-pad button looks held";
    }
}

// On the map page open the product info box and close it with Enter, held 1.7 s on a desktop whose
// keys repeat only after 1.3 s. The repeats stay with the box that took the press: no full-size map
// opens over the editor.
TEST_F(HostEditor, AnEnterHeldPastALongRepeatDelayAfterClosingABoxNeverReachesThePageBehind) {
    const IRECT mapButton = writeMapPresets();
    float infoY = 0, menuX = 0;
    {
        Offscreen off(*this);
        off.g->Tick();
        off.g->PressKey(kVK_RETURN); // the greeting alert
        off.g->Click(16, 16);
        const IRECT menu = off.g->PopupMenuBounds(0);
        ASSERT_FALSE(menu.Empty()) << "the settings menu did not open";
        infoY = menuItemY(menu, off.g->PopupItemTexts(0), "Show Product Info");
        menuX = menu.MW();
        ASSERT_GT(infoY, 0.f) << "no Show Product Info entry";
        off.g->PressKey(kVK_ESCAPE);
        off.g->MouseMove(515, 290);
        off.g->Tick();
        off.g->WritePNG(path("resting.png").c_str());
    }
    server.reset(); // it gives DISPLAY back first
    server = std::make_unique<XvfbServer>(std::vector<std::string>{"-ardelay", "1300", "-arinterval", "40"});
    ASSERT_TRUE(server->Running());
    ASSERT_TRUE(open(4.0, {"--screenshot", path("shot.png")})) << finishHost().err;
    dismissAlert();
    showMapPage(mapButton);
    xdotool("mousemove 16 16 click 1");
    usleep(150000);
    xdotool("mousemove " + std::to_string(int(menuX)) + " " + std::to_string(int(infoY)) + " click 1");
    usleep(150000);
    xdotool("mousemove 515 290 keydown Return sleep 1.7 keyup Return");
    const HostResult r = finishHost();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(differingPixels(path("shot.png"), path("resting.png"), IRECT(0, 0, 600, 240)), 100)
        << "the panel is covered (the full-size map)";
}

} // namespace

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
#include "KeyPresses.h"
#include "KnobWidget.h"
#include "OtherClientWindow.h"
#include "ParamSchema.h"
#include "PluginFM.h"
#include "Resources.h"
#include "WaitUntil.h"
#include "WindowShot.h"
#include "XvfbServer.h"

#include <cairo.h>
#include <csignal>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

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

// The test hosts running on the home folder given.
std::vector<pid_t> hostsOf(const std::string& home) {
    const std::filesystem::path host = std::filesystem::canonical(QUILLO_HOST_EXE);
    const std::string tag = "HOME=" + home + std::string(1, '\0');
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path() / "exe", error) != host) continue;
        std::ifstream file(entry.path() / "environ", std::ios::binary);
        const std::string environment((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
        if (environment.find(tag) != std::string::npos) pids.push_back(std::stoi(pid));
    }
    return pids;
}

// The test host still running on the home folder given, ended: one whose drawing never returns
// would otherwise spin on after its test.
void endHostOf(const std::string& home) {
    for (const pid_t pid : hostsOf(home)) kill(pid, SIGKILL);
}

// Device pixels of a screenshot of the window against the same editor drawn offscreen.
struct ShotDifference {
    long over4 = 0;    // pixels differing by more than 4 levels in a channel
    double mean = 0.0; // mean of the largest channel difference per pixel
    int largest = 0;   // the largest channel difference of any pixel
};

using Shot = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Shot readPng(const std::string& png) {
    return Shot(cairo_image_surface_create_from_png(png.c_str()), cairo_surface_destroy);
}

// The plug-in's window as the server shows it now: an empty picture while it has none.
Shot windowShot() {
    const PluginWindow w = pluginWindow();
    return Shot(::windowShot(w.id, w.size.w, w.size.h), cairo_surface_destroy);
}

// The pixels of a picture against the span of the two that reference(x, y) gives, over an area: how
// far each channel lies outside it.
template <typename Reference>
ShotDifference compareWith(cairo_surface_t* shot, const IRECT& area, Reference reference) {
    ShotDifference d;
    EXPECT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(shot), 908);
    EXPECT_EQ(cairo_image_surface_get_height(shot), 480);
    if (cairo_surface_status(shot) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(shot) != 908 ||
        cairo_image_surface_get_height(shot) != 480) {
        d.over4 = 908 * 480;
        d.mean = 255.0;
        return d;
    }
    const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shot));
    const int stride = cairo_image_surface_get_stride(shot) / 4;
    double sum = 0;
    for (int y = int(area.T); y < int(area.B); ++y)
        for (int x = int(area.L); x < int(area.R); ++x) {
            const uint32_t v = px[y * stride + x];
            const auto [one, other] = reference(x, y);
            int worst = 0;
            for (int s = 0; s < 24; s += 8) {
                const int c = int((v >> s) & 255), a = int((one >> s) & 255), b = int((other >> s) & 255);
                worst = std::max({worst, std::min(a, b) - c, c - std::max(a, b)});
            }
            sum += worst;
            d.largest = std::max(d.largest, worst);
            if (worst > 4) ++d.over4;
        }
    d.mean = sum / double(area.W() * area.H());
    return d;
}

ShotDifference compareShot(cairo_surface_t* shot, const IGraphicsOffscreen& g,
                           const IRECT& area = IRECT(0, 0, 908, 480)) {
    return compareWith(shot, area, [&](int x, int y) {
        const uint32_t p = g.GetPixel(x, y);
        return std::pair(p, p);
    });
}

// A picture against what lies between two others, over an area: where the window may show either,
// or anything between them.
ShotDifference compareSpan(cairo_surface_t* shot, cairo_surface_t* one, cairo_surface_t* other,
                           const IRECT& area) {
    for (cairo_surface_t* s : {one, other})
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(s) != 908 ||
            cairo_image_surface_get_height(s) != 480) {
            ADD_FAILURE() << "no picture to compare with";
            return ShotDifference{908 * 480, 255.0, 255};
        }
    const auto pixel = [](cairo_surface_t* s, int x, int y) {
        return reinterpret_cast<const uint32_t*>(
            cairo_image_surface_get_data(s))[y * (cairo_image_surface_get_stride(s) / 4) + x];
    };
    return compareWith(shot, area,
                       [&](int x, int y) { return std::pair(pixel(one, x, y), pixel(other, x, y)); });
}

// Two pictures of the window.
ShotDifference compareShots(cairo_surface_t* shot, cairo_surface_t* other, const IRECT& area) {
    return compareSpan(shot, other, other, area);
}

// The offscreen editor's picture now, kept.
Shot offscreenShot(const IGraphicsOffscreen& g) {
    Shot shot(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 908, 480), cairo_surface_destroy);
    auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(shot.get()));
    const int stride = cairo_image_surface_get_stride(shot.get()) / 4;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 908; ++x) px[y * stride + x] = g.GetPixel(x, y) & 0xffffffu;
    cairo_surface_mark_dirty(shot.get());
    return shot;
}

// The offscreen editor's picture after half a second of frames at 60 a second, as a window draws
// them: a menu or a box opened by then is whole.
Shot offscreenShotAfterFrames(IGraphicsOffscreen& g) {
    for (int i = 0; i < 30; ++i) g.Tick(1.0 / 60);
    return offscreenShot(g);
}

// Whether the window has drawn a frame: a picture of many colours, not the empty window's one.
bool drawn(cairo_surface_t* shot) {
    if (cairo_surface_status(shot) != CAIRO_STATUS_SUCCESS) return false;
    const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shot));
    const int stride = cairo_image_surface_get_stride(shot) / 4;
    std::set<uint32_t> colours;
    for (int y = 0; y < cairo_image_surface_get_height(shot); y += 8)
        for (int x = 0; x < cairo_image_surface_get_width(shot); x += 8) colours.insert(px[y * stride + x]);
    return colours.size() > 16;
}

ShotDifference compareShot(const std::string& png, const IGraphicsOffscreen& g,
                           const IRECT& area = IRECT(0, 0, 908, 480)) {
    return compareShot(readPng(png).get(), g, area);
}

// The whole window against the offscreen picture, with room for what moves with time (the caret,
// fades); the picture itself must agree.
void expectSamePicture(const std::string& png, const IGraphicsOffscreen& g) {
    const ShotDifference d = compareShot(png, g);
    EXPECT_LT(d.over4, 908 * 480 / 200) << "pixels differing by more than 4 levels";
    EXPECT_LT(d.mean, 1.0);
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
        closeEditor(); // a host left open by a failed assertion ends now
        server.reset();
        PluginTest::TearDown();
    }
    void writeSizeSetting(const std::string& percent) {
        std::filesystem::create_directories(dataFolder() + "Data");
        std::ofstream(dataFolder() + "Data/userSettings.dat") << "ui_size_percent\n"
                                                              << percent << "\nui_theme\nDefault.txt\n";
    }
    // Opens the editor, for at least the given time and until the test is done with it (finishHost);
    // the test works it once it has drawn its first frame.
    bool open(double seconds, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"editor",  bundle(),   "--seconds", std::to_string(seconds),
                                      "--until", closeFile()};
        args.insert(args.end(), extra.begin(), extra.end());
        startHost(args);
        return waitForOutput("editor\t") && waitUntilDrawn();
    }
    static bool waitUntilDrawn() {
        return waitUntil([] { return drawn(windowShot().get()); });
    }
    // Waits until the window's picture, over an area, is that of the picture given (up to the
    // window's phosphor settling); false, with what differs, when it never is: both pictures are
    // then kept in the test's folder.
    ::testing::AssertionResult waitUntilShows(cairo_surface_t* expected, const IRECT& area,
                                              const std::string& what) const {
        return waitUntilShows(Pictures{expected, expected}, area, what);
    }
    // The same, where the window may show anything between two pictures (see paced).
    struct Pictures {
        cairo_surface_t* one;
        cairo_surface_t* other;
    };
    ::testing::AssertionResult waitUntilShows(const Pictures& expected, const IRECT& area,
                                              const std::string& what) const {
        ShotDifference d;
        Shot seen = windowShot();
        if (waitUntil([&] {
                seen = windowShot();
                return (d = compareSpan(seen.get(), expected.one, expected.other, area)).mean < kSameMean;
            }))
            return ::testing::AssertionSuccess();
        cairo_surface_write_to_png(seen.get(), path(what + " seen.png").c_str());
        cairo_surface_write_to_png(expected.one, path(what + " expected.png").c_str());
        if (expected.other != expected.one)
            cairo_surface_write_to_png(expected.other, path(what + " expected after a pause.png").c_str());
        return ::testing::AssertionFailure()
               << what << " did not show in (" << area.L << ", " << area.T << ", " << area.R << ", " << area.B
               << "): a mean difference of " << d.mean << " levels after 20 s";
    }
    static constexpr double kSameMean = 2.0;
    // The offscreen editor's picture drawn at its pace, and just after a long pause: the OS screen's
    // phosphor glows the brighter the further apart frames are, so a window drawing at any pace shows
    // what lies between the two. The editor is back at its pace after.
    struct Paced {
        Shot paced{nullptr, cairo_surface_destroy}, paused{nullptr, cairo_surface_destroy};
        Pictures pictures() const { return {paced.get(), paused.get()}; }
    };
    static Paced paced(IGraphicsOffscreen& g) {
        Paced p;
        p.paced = offscreenShot(g);
        g.Tick(0.5);
        p.paused = offscreenShot(g);
        for (int i = 0; i < 60; ++i) g.Tick(1.0 / 60);
        return p;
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

    // Six presets that differ in every parameter, so the map spreads them and a pan on it is heard,
    // and an initial preset. Returns where the OS screen's "map" button lies, and keeps the pictures
    // the window is to show on the way to the map page.
    IRECT writeMapPresets() {
        {
            Offscreen off(*this);
            auto& fm = *static_cast<PluginFM*>(off.plug);
            EXPECT_TRUE(fm.savePreset(initPresetPath(), false));
            const char* names[] = {"Bass", "Lead", "Pad", "Keys", "Pluck", "Brass"};
            for (int i = 0; i < 6; ++i) {
                for (int j = 0; j < kParamCount; ++j)
                    fm.engine.param(j)->setNormalized(float((i * 7 + j * 3) % 11) / 10.f);
                EXPECT_TRUE(fm.savePreset(presetsDir() + names[i] + ".quillo", false));
            }
        }
        // The editor as the host opens it on them, with the initial preset.
        Offscreen off(*this);
        auto& fm = *static_cast<PluginFM*>(off.plug);
        off.g->Tick();
        off.g->MouseMove(kScreen.MW(), kScreen.MH());
        off.g->Tick(0.5);
        for (int i = 0; i < 60; ++i) off.g->Tick(1.0 / 60); // the screen's phosphor settled
        screenButtons = paced(*off.g);
        const IRECT mapButton = fm.getGui()->getDisplay()->buttonRects[2];
        off.g->Click(mapButton.MW(), mapButton.MH());
        off.g->MouseMove(515, 290);
        for (int i = 0; i < 60; ++i) off.g->Tick(1.0 / 60);
        mapPage = paced(*off.g);
        return mapButton;
    }
    // The pointer onto the OS screen; once its "map" button shows, a click on it; the pointer rests
    // on the panel's background once the map shows.
    void showMapPage(const IRECT& mapButton) {
        xdotool("mousemove " + std::to_string(int(kScreen.MW())) + " " + std::to_string(int(kScreen.MH())));
        ASSERT_TRUE(waitUntilShows(screenButtons.pictures(), mapButton, "the OS screen's buttons"));
        xdotool("mousemove " + std::to_string(int(mapButton.MW())) + " " +
                std::to_string(int(mapButton.MH())) + " click 1");
        xdotool("mousemove 515 290");
        ASSERT_TRUE(waitUntilShows(mapPage.pictures(), kScreen, "the map page"));
    }
    Paced screenButtons, mapPage;
    static inline const IRECT kScreen{634, 246, 904, 338};
    static inline const IRECT kKnobs{0, 0, 600, 240}; // knobs that turn with the sound and show voices
    // Presets on disk before the host starts, each with its Cutoff, and an initial preset, so no
    // editor greets with an alert.
    void writePresets(const std::vector<std::pair<std::string, float>>& presets) {
        Offscreen off(*this);
        auto& plug = *static_cast<PluginFM*>(off.plug);
        ASSERT_TRUE(plug.savePreset(initPresetPath(), false));
        const float cutoff = plug.engine.param(ParamIndex::Cutoff)->getNormalized();
        for (const auto& [name, value] : presets) {
            plug.engine.param(ParamIndex::Cutoff)->setNormalized(value);
            ASSERT_TRUE(plug.savePreset(presetsDir() + name + ".quillo", false)) << name;
        }
        plug.engine.param(ParamIndex::Cutoff)->setNormalized(cutoff);
    }
    // The offscreen editor's map page shown and an arrow held 10 s on its clock, which pans to the
    // map's edge: the sound there. The arrow stays down.
    static std::vector<float> holdToMapEdge(Offscreen& off, const IRECT& mapButton, int arrow) {
        off.g->Tick();
        off.g->MouseMove(kScreen.MW(), kScreen.MH());
        off.g->Tick(0.5);
        off.g->Click(mapButton.MW(), mapButton.MH());
        off.g->MouseMove(515, 290);
        off.g->KeyDown(IKeyPress("", arrow));
        for (int i = 0; i < 600; ++i) off.g->Tick(1.0 / 60);
        const SynthEngine& engine = static_cast<PluginFM*>(off.plug)->engine;
        std::vector<float> sound;
        for (int j = 0; j < kParamCount; ++j) sound.push_back(engine.param(j)->getNormalized());
        return sound;
    }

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

    Offscreen off(*this);
    for (int i = 0; i < 60; ++i) off.g->Tick(); // a second of frames, as the window had
    off.g->WritePNG(path("offscreen.png").c_str());
    expectSamePicture(path("shot.png"), *off.g);
}

// A new user's first opening, on an empty data folder: no alert in the window and no error line,
// because the first run laid out the initial preset and the theme, which load. When init.quillo
// is gone later, the alert is back.
TEST_F(HostEditor, AFirstRunOpensWithoutAnAlertAndAMissingInitialPresetLaterStillAlerts) {
    ASSERT_FALSE(std::filesystem::exists(dataFolder()));
    ASSERT_TRUE(open(1.0, {"--screenshot", path("first.png")})) << finishHost().err;
    HostResult r = finishHost();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("Quillo ERROR"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(dataFolder() + "Presets/User"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dataFolder() + "Theme/Default.txt"));
    // The initial preset is the default state as the plug-in itself writes it (the host's copy
    // carries a bypass word after it).
    const std::string init = readBytes(dataFolder() + "Data/init.quillo");
    const std::string fresh = state();
    ASSERT_EQ(fresh.size(), 378u);
    EXPECT_EQ(init, fresh.substr(0, 374));

    const std::string alert = "couldn't open preset: " + dataFolder() + "Data/init.quillo";
    {
        // The same editor offscreen on the same folder loads it without an alert, and that is the
        // picture the window showed.
        Offscreen off(*this);
        off.g->Tick();
        EXPECT_FALSE(off.g->IsMessageBoxOpen()) << off.g->MessageBoxText();
        if (off.g->IsMessageBoxOpen()) off.g->PressKey(kVK_RETURN);
        for (int i = 0; i < 60; ++i) off.g->Tick();
        const ShotDifference d = compareShot(path("first.png"), *off.g);
        EXPECT_LT(d.over4, 908 * 480 / 200) << "the window shows more than the panel";
    }

    ASSERT_TRUE(std::filesystem::remove(dataFolder() + "Data/init.quillo"));
    ASSERT_TRUE(open(1.0, {"--screenshot", path("second.png")})) << finishHost().err;
    r = finishHost();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("Quillo ERROR"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dataFolder() + "Data/init.quillo")) << "laid out only once";
    Offscreen off(*this);
    off.g->Tick();
    ASSERT_TRUE(off.g->IsMessageBoxOpen());
    EXPECT_EQ(off.g->MessageBoxText(), alert);
    for (int i = 0; i < 60; ++i) off.g->Tick();
    // The window shows the alert: it matches the offscreen picture with the box, not the first one.
    const ShotDifference withBox = compareShot(path("second.png"), *off.g);
    EXPECT_LT(withBox.over4, 908 * 480 / 200);
    off.g->PressKey(kVK_RETURN);
    for (int i = 0; i < 60; ++i) off.g->Tick();
    EXPECT_GT(compareShot(path("second.png"), *off.g).over4, 908 * 480 / 100);
}

// A theme file's wheel width past what a float holds, read as the editor opens: the window draws
// the panel as the theme without that line, and the host closes the editor and ends as usual.
TEST_F(HostEditor, AThemeWheelWidthPastAFloatDrawsAsLeftOutAndTheHostClosesTheEditor) {
    const ResourceEntry* entry = findResource("theme_default.txt");
    ASSERT_NE(entry, nullptr);
    std::string theme(resourceText(*entry));
    const std::string line = "value_wheel_width: 12\n";
    const size_t at = theme.find(line);
    ASSERT_NE(at, std::string::npos);
    std::filesystem::create_directories(dataFolder() + "Data");
    std::filesystem::create_directories(dataFolder() + "Theme");
    std::ofstream(dataFolder() + "Data/userSettings.dat") << "ui_size_percent\n100\nui_theme\nWide.txt\n";
    std::ofstream(dataFolder() + "Theme/Wide.txt")
        << std::string(theme).replace(at, line.size(), "value_wheel_width: " + std::string(40, '9') + "\n");

    const bool shown = open(1.0, {"--screenshot", path("shot.png")});
    const HostResult r = finishHost(30);
    const bool hung = r.exitCode < 0;
    if (hung) endHostOf(root + "/home");
    ASSERT_FALSE(hung) << "the host hung " << (shown ? "with the editor open" : "opening the editor") << "\n"
                       << r.err;
    ASSERT_TRUE(shown) << r.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectFields(r.first("closed"), {{"width", "908"}, {"height", "480"}});

    std::ofstream(dataFolder() + "Theme/Wide.txt") << std::string(theme).erase(at, line.size());
    Offscreen off(*this);
    for (int i = 0; i < 60; ++i) off.g->Tick();
    off.g->WritePNG(path("left-out.png").c_str());
    expectSamePicture(path("shot.png"), *off.g);
    // The two wheels, where the line would have drawn, agree closely.
    const ShotDifference wheels = compareShot(path("shot.png"), *off.g, IRECT(30, 392, 102, 448));
    EXPECT_EQ(wheels.over4, 0);
    EXPECT_LT(wheels.mean, 0.5);
}

// A 300 MB file in the theme folder beside real themes, one of them just at the size bound and one
// just past it: in the host's window the settings menu lists the themes that load and no other,
// each one listed loads when chosen, and the big file is never read whole (the host reads less than
// it holds in all). The theme just past the bound, named by the settings, gives the unreadable
// theme's error line as the editor opens.
TEST_F(HostEditor, ABigFileInTheThemeFolderIsNeitherListedNorReadWhole) {
    constexpr uintmax_t kBig = 300'000'000;
    const ResourceEntry* entry = findResource("theme_default.txt");
    ASSERT_NE(entry, nullptr);
    const std::string theme(resourceText(*entry));
    // Blank lines make a valid theme as long as wanted.
    const auto sized = [](std::string text, size_t size) {
        text.resize(size, '\n');
        return text;
    };
    std::vector<std::string> listed;
    IRECT top, sub;
    float themeY = 0;
    Shot menuShot{nullptr, cairo_surface_destroy}, subShot{nullptr, cairo_surface_destroy};
    {
        Offscreen off(*this); // lays out the data folder
        const std::string folder = dataFolder() + "Theme/";
        std::ofstream(folder + "Red.txt") << theme << "\ncolor_screen_text: #f00\n";
        std::ofstream(folder + "Under.txt")
            << sized(theme + "\ncolor_screen_text: #0f0\n", GuiBase::kMaxThemeFileBytes);
        std::ofstream(folder + "Over.txt") << sized(theme, GuiBase::kMaxThemeFileBytes + 1);
        std::ofstream(folder + "Big.txt").close();
        std::filesystem::resize_file(folder + "Big.txt", kBig);

        off.g->Tick();
        off.g->Click(16, 16);
        top = off.g->PopupMenuBounds(0);
        ASSERT_FALSE(top.Empty()) << "the settings menu did not open";
        menuShot = offscreenShotAfterFrames(*off.g);
        themeY = menuItemY(top, off.g->PopupItemTexts(0), "Theme");
        ASSERT_GT(themeY, 0.f) << "no Theme entry";
        off.g->MouseMove(top.MW(), themeY);
        off.g->Click(top.MW(), themeY);
        sub = off.g->PopupMenuBounds(1);
        listed = off.g->PopupItemTexts(1);
        subShot = offscreenShotAfterFrames(*off.g);
    }
    ASSERT_EQ(listed, (std::vector<std::string>{"Default", "Red", "Under"}));
    std::filesystem::create_directories(dataFolder() + "Data");
    std::ofstream(dataFolder() + "Data/userSettings.dat") << "ui_size_percent\n100\nui_theme\nOver.txt\n";

    ASSERT_TRUE(open(6.0)) << finishHost().err;
    // The menus' look does not follow the themes chosen here (they change the screen's text).
    const auto choose = [&](const std::string& name) {
        xdotool("mousemove 16 16 click 1");
        if (!waitUntilShows(menuShot.get(), top, "the settings menu")) return false;
        xdotool("mousemove " + std::to_string(int(top.MW())) + " " + std::to_string(int(themeY)) +
                " click 1");
        if (!waitUntilShows(subShot.get(), sub, "the theme menu")) return false;
        xdotool("mousemove " + std::to_string(int(sub.MW())) + " " +
                std::to_string(int(menuItemY(sub, listed, name))) + " click 1");
        // The setting names a theme only once it has loaded.
        const std::string chosen = "ui_theme\n" + name + ".txt\n";
        return waitUntil([&] {
            return readBytes(dataFolder() + "Data/userSettings.dat").find(chosen) != std::string::npos;
        });
    };
    EXPECT_TRUE(choose("Under")) << "the theme at the size bound did not load from the window's menu";
    EXPECT_TRUE(choose("Red")) << "the small theme did not load from the window's menu";
    const std::vector<pid_t> hosts = hostsOf(root + "/home");
    ASSERT_EQ(hosts.size(), 1u);
    std::ifstream io("/proc/" + std::to_string(hosts[0]) + "/io");
    std::string key;
    uintmax_t read = 0;
    while (io >> key && key != "rchar:") io.ignore(256, '\n');
    io >> read;
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, kBig) << "bytes the host has read: the big file was read whole";

    const HostResult r = finishHost();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string refused = "Quillo ERROR: failed to load theme data from path=" + dataFolder() +
                                "Theme/Over.txt, using defaults\n";
    EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Quillo ERROR"), r.err.rfind("Quillo ERROR")) << r.err;
}

// A preset the plug-in refuses, stepped onto with the Down key in the host's window: the window
// shows the alert over the preset that is loaded, as the editor shows that alert raised over that
// preset, and the host hears of no change.
TEST_F(HostEditor, ARefusedPresetSteppedOntoByKeyAlertsAndTheLoadedPresetStays) {
    // "a" (a darker sound than the default) is the project's preset; "a2", listed after it, is "a"
    // with its version word raised by one.
    const std::string defaults = state();
    ASSERT_EQ(defaults.size(), 378u);
    std::string a = defaults.substr(0, 369);
    const float cutoff = 1000.f;
    std::memcpy(a.data() + paramOffset(ParamIndex::Cutoff), &cutoff, 4);
    const std::string counter(4, '\0');
    std::filesystem::create_directories(dataFolder() + "Data");
    std::filesystem::create_directories(dataFolder() + "Presets");
    file("data/Vantrel31/Quillo/Data/init.quillo", a + '\0' + counter);
    file("data/Vantrel31/Quillo/Presets/a.quillo", a + '\0' + counter);
    std::string a2 = a;
    a2[12] = 0x04; // 65540
    file("data/Vantrel31/Quillo/Presets/a2.quillo", a2 + '\0' + counter);
    const std::string project = file("a.state", a + "a.quillo" + '\0' + counter + std::string(4, '\0'));

    // The alert the window is to show, raised over that preset on the same editor offscreen.
    Offscreen off(*this);
    auto* plug = static_cast<PluginFM*>(off.plug);
    ASSERT_TRUE(plug->openPreset(dataFolder() + "Presets/a.quillo", nullptr, true));
    off.g->MouseMove(515, 290);
    off.g->Tick();
    plug->showAlert("couldn't open preset: " + dataFolder() + "Presets/a2.quillo");
    for (int i = 0; i < 150; ++i) off.g->Tick();
    ASSERT_EQ(off.g->MessageBoxCaption(), "Alert");
    // The screen's rows, dimmed under the alert, are as dark as the window's frames are far apart (its
    // phosphor): drawn at the editor's pace and after a long pause, they span what the window shows.
    // "a2" in place of "a" lies outside that by up to 52 levels.
    const Shot steady = offscreenShot(*off.g);
    off.g->Tick(0.5);
    const Shot lit = offscreenShot(*off.g);
    for (int i = 0; i < 150; ++i) off.g->Tick();
    off.g->WritePNG(path("expected.png").c_str());
    const auto loadedPresetShows = [&](cairo_surface_t* shot) {
        return compareSpan(shot, steady.get(), lit.get(), kScreen).largest < 24;
    };

    ASSERT_TRUE(open(0, {"--state", project, "--screenshot", path("shot.png")})) << finishHost().err;
    // The panel's background, clear of every control; the keyboard follows the pointer.
    xdotool("mousemove 515 290 key Down");
    EXPECT_TRUE(waitUntil([&] {
        const Shot shot = windowShot();
        const ShotDifference d = compareShot(shot.get(), *off.g);
        return d.over4 < 908 * 480 / 200 && d.mean < 1.0 && loadedPresetShows(shot.get());
    })) << "the alert over the loaded preset did not show within 20 s";
    const HostResult r = finishHost();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.all("param").empty()) << r.out;
    expectSamePicture(path("shot.png"), *off.g);
    EXPECT_TRUE(loadedPresetShows(readPng(path("shot.png")).get()))
        << "the screen shows another preset than the loaded one";
}

TEST_F(HostEditor, ADragOnAKnobChangesThatParameterInTheHost) {
    // The panel puts the glide knob here.
    const int param = ParamIndex::Glide;
    ASSERT_TRUE(open(2.0)) << finishHost().err;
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
    // Held until the note is heard, as a finger would be (a press and release in the same block
    // cancel out): its voice's marks show on the panel's knobs.
    xdotool("mousemove 300 460");
    const Shot still = windowShot();
    xdotool("mousedown 1");
    const bool heard =
        waitUntil([&] { return compareShots(windowShot().get(), still.get(), kKnobs).over4 > 20; });
    xdotool("mouseup 1");
    EXPECT_TRUE(heard) << "no voice showed on the knobs within 20 s";
    const HostResult r = finishHost();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GT(r.first("audio").number("peak"), 0.01) << r.out;
}

TEST_F(HostEditor, ResizeUIFromTheSettingsMenuResizesTheHostsWindow) {
    // Where the menu's items lie, found on the same editor offscreen.
    IRECT top, sub;
    Shot menuShot{nullptr, cairo_surface_destroy}, subShot{nullptr, cairo_surface_destroy};
    std::vector<std::string> subItems;
    float resizeY = 0, x0 = 0;
    {
        Offscreen off(*this);
        off.g->Tick();
        off.g->Click(16, 16);
        const std::vector<std::string> items = off.g->PopupItemTexts(0);
        top = off.g->PopupMenuBounds(0);
        ASSERT_FALSE(top.Empty()) << "the settings menu did not open";
        menuShot = offscreenShotAfterFrames(*off.g);
        resizeY = menuItemY(top, items, "Resize UI");
        ASSERT_GT(resizeY, 0.f) << "no Resize UI entry";
        x0 = top.MW();
        off.g->MouseMove(x0, resizeY);
        off.g->Click(x0, resizeY);
        sub = off.g->PopupMenuBounds(1);
        subItems = off.g->PopupItemTexts(1);
        ASSERT_FALSE(sub.Empty()) << "the size submenu did not open";
        subShot = offscreenShotAfterFrames(*off.g);
    }
    const auto at = std::find_if(subItems.begin(), subItems.end(),
                                 [](const std::string& t) { return t.rfind("150%", 0) == 0; });
    ASSERT_NE(at, subItems.end());
    const float itemY = sub.T + 2 + 22.f * float(at - subItems.begin()) + 11.f;

    ASSERT_TRUE(open(0)) << finishHost().err;
    xdotool("mousemove 16 16 click 1");
    ASSERT_TRUE(waitUntilShows(menuShot.get(), top, "the settings menu"));
    xdotool("mousemove " + std::to_string(int(x0)) + " " + std::to_string(int(resizeY)) + " click 1");
    ASSERT_TRUE(waitUntilShows(subShot.get(), sub, "the size submenu"));
    xdotool("mousemove " + std::to_string(int(sub.MW())) + " " + std::to_string(int(itemY)) + " click 1");
    Size s;
    EXPECT_TRUE(waitUntil([&] { return (s = pluginWindowSize()).w == 1362; })) << "the window kept its size";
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
    startHost({"editor", bundle(), "--seconds", "0", "--cycles", "3", "--until", closeFile()});
    ASSERT_TRUE(waitForOutput("\tcycle=0\n") && waitUntilDrawn()) << finishHost().err;
    closeEditor();
    ASSERT_TRUE(waitForOutput("\tcycle=1\n") && waitUntilDrawn()) << "the second editor did not open\n"
                                                                  << finishHost().err;
    const PluginWindow killed = pluginWindow();
    xdotool("windowkill " + std::to_string(killed.id));
    closeEditor();
    ASSERT_TRUE(waitForOutput("\tcycle=2\n")) << "the host did not outlive the editor's connection\n"
                                              << finishHost().err;
    ASSERT_TRUE(waitUntilDrawn()) << "the third editor did not open\n" << finishHost().err;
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
    // Where the sound goes when the pan runs on to the map's edge; then the editor at rest.
    Offscreen off(*this);
    auto& fm = *static_cast<PluginFM*>(off.plug);
    const std::vector<float> edgeSound = holdToMapEdge(off, mapButton, kVK_LEFT);
    off.g->KeyUp(IKeyPress("", kVK_LEFT));
    off.g->MouseMove(1500, 900);
    off.g->Tick();
    IRECT pad;
    for (IControl* c : fm.getGui()->Children())
        if (dynamic_cast<DPad*>(c)) pad = c->GetRECT();
    ASSERT_FALSE(pad.Empty());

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
        ASSERT_NO_FATAL_FAILURE(showMapPage(mapButton));
        // The host's window has the keyboard, as on a desktop: keys go to the window under the pointer.
        xdotool("windowfocus " + finishHost(0).first("editor")["window"]); // read while the host runs
        // Held until the pan is seen changing the sound: the knobs of the panel turn.
        const Shot still = windowShot();
        xdotool("keydown Left");
        const bool panned =
            waitUntil([&] { return compareShots(windowShot().get(), still.get(), kKnobs).over4 > 20; });
        xdotool(way.release);
        ASSERT_TRUE(panned) << "the held arrow did not change the sound within 20 s";
        // The D-pad lets go of Left once the window hears that the keyboard left.
        EXPECT_TRUE(waitUntil([&] { return compareShot(windowShot().get(), *off.g, pad).over4 == 0; }))
            << "a D-pad button looks held";
        const HostResult r = finishHost();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto changed = r.all("param");
        ASSERT_FALSE(changed.empty()) << "the held arrow panned";
        double fromEdge = 0;
        for (const auto& p : changed)
            fromEdge = std::max(fromEdge, std::fabs(p.number("to") - edgeSound.at(std::stoul(p["id"]))));
        EXPECT_GT(fromEdge, 0.05) << "the pan went on to the map's edge";
        EXPECT_EQ(compareShot(path("shot.png"), *off.g, pad).over4, 0) << "a D-pad button looks held";
    }
}

// On the map page open the product info box and close it with Enter, held until it repeats on a
// desktop whose keys repeat only after 1.3 s. The repeats stay with the box that took the press: no
// full-size map opens over the editor.
TEST_F(HostEditor, AnEnterHeldPastALongRepeatDelayAfterClosingABoxNeverReachesThePageBehind) {
    const IRECT mapButton = writeMapPresets();
    // Where the menu's item lies, the menu and the box as they show; then the editor at rest.
    Offscreen off(*this);
    off.g->Tick();
    off.g->Click(16, 16);
    const IRECT menu = off.g->PopupMenuBounds(0);
    ASSERT_FALSE(menu.Empty()) << "the settings menu did not open";
    const float infoY = menuItemY(menu, off.g->PopupItemTexts(0), "Show Product Info");
    ASSERT_GT(infoY, 0.f) << "no Show Product Info entry";
    const Shot menuShot = offscreenShotAfterFrames(*off.g);
    off.g->MouseMove(menu.MW(), infoY);
    off.g->Click(menu.MW(), infoY);
    ASSERT_TRUE(off.g->IsMessageBoxOpen()) << "the product info box did not open";
    const Shot boxShot = offscreenShotAfterFrames(*off.g);
    off.g->PressKey(kVK_RETURN);
    off.g->MouseMove(515, 290);
    off.g->Tick();
    const IRECT panel(0, 0, 600, 240);

    server.reset(); // it gives DISPLAY back first
    server = std::make_unique<XvfbServer>(std::vector<std::string>{"-ardelay", "1300", "-arinterval", "40"});
    ASSERT_TRUE(server->Running());
    ASSERT_TRUE(open(0, {"--screenshot", path("shot.png")})) << finishHost().err;
    ASSERT_NO_FATAL_FAILURE(showMapPage(mapButton));
    xdotool("mousemove 16 16 click 1");
    ASSERT_TRUE(waitUntilShows(menuShot.get(), menu, "the settings menu"));
    xdotool("mousemove " + std::to_string(int(menu.MW())) + " " + std::to_string(int(infoY)) + " click 1");
    ASSERT_TRUE(waitUntilShows(boxShot.get(), panel, "the product info box"));
    KeyPresses enter(pluginWindow().id, "Return");
    xdotool("mousemove 515 290 keydown Return");
    const bool repeated = waitUntil([&] { return enter.Count() >= 3; });
    xdotool("keyup Return");
    ASSERT_TRUE(repeated) << "the server did not repeat Enter to the window within 20 s";
    EXPECT_TRUE(waitUntil([&] { return compareShot(windowShot().get(), *off.g, panel).over4 < 100; }))
        << "the panel stays covered";
    const HostResult r = finishHost();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(compareShot(path("shot.png"), *off.g, panel).over4, 100)
        << "the panel is covered (the full-size map)";
}

TEST_F(HostEditor, AKeyHeldWhenTheEditorGoesStopsSounding) {
    // The host closes the editor with a key of the on-screen keyboard still held, or the editor's X
    // client is killed while the host keeps the editor open; then the editor opens again.
    writePresets({});
    uint32_t untouched = 0; // the pressed key's pixel on a fresh editor
    {
        Offscreen off(*this);
        off.g->Tick();
        untouched = off.g->GetPixel(300, 460);
    }
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "the editor's client killed" : "the host closes the editor");
        startHost({"editor", bundle(), "--seconds", "0", "--cycles", "2", "--until", closeFile(),
                   "--screenshot", path("reopened.png")});
        ASSERT_TRUE(waitForOutput("\tcycle=0\n") && waitUntilDrawn()) << finishHost().err;
        // Held until the note is heard: its voice's marks show on the panel's knobs.
        xdotool("mousemove 300 460");
        const Shot still = windowShot();
        xdotool("mousedown 1");
        ASSERT_TRUE(waitUntil([&] {
            return compareShots(windowShot().get(), still.get(), kKnobs).over4 > 20;
        })) << "no voice showed on the knobs within 20 s\n"
            << finishHost().err;
        if (kill) {
            const unsigned long window = pluginWindow().id;
            ASSERT_NE(window, 0ul) << finishHost().err;
            xdotool("windowkill " + std::to_string(window));
        }
        closeEditor();
        ASSERT_TRUE(waitForOutput("\tcycle=1\n") && waitUntilDrawn()) << finishHost().err;
        xdotool("mouseup 1");
        const HostResult r = finishHost();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<HostRecord> sound = r.all("sound");
        ASSERT_EQ(sound.size(), 2u) << r.out;
        // The last quarter second of audio of each opening, once a note that is ending had time to.
        if (kill)
            EXPECT_EQ(sound[0].number("peak"), 0.0) << "the note sounds on in the killed editor";
        else
            EXPECT_GT(sound[0].number("peak"), 0.01) << "the key held sounds until the editor closes";
        EXPECT_EQ(sound[1].number("peak"), 0.0) << "the note sounds on after the editor closed";

        cairo_surface_t* shot = cairo_image_surface_create_from_png(path("reopened.png").c_str());
        ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
        const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shot));
        const uint32_t seen = px[460 * (cairo_image_surface_get_stride(shot) / 4) + 300];
        cairo_surface_destroy(shot);
        for (int c = 0; c < 24; c += 8)
            EXPECT_NEAR(int((seen >> c) & 255), int((untouched >> c) & 255), 4)
                << "the reopened editor shows the key held";
    }
}

TEST_F(HostEditor, LettersTypedIntoTheSearchReachItWhereverThePointerIs) {
    // "ma" finds Mallet first, "many" only Many; the menu steps from Many up to Mallet.
    writePresets({{"Mallet", 0.2f}, {"Many", 0.9f}});
    IRECT screenRect, search;
    Shot buttons{nullptr, cairo_surface_destroy};
    {
        Offscreen off(*this);
        off.g->Tick();
        const Display* screen = static_cast<PluginFM*>(off.plug)->getGui()->getDisplay();
        off.g->MouseMove(screen->GetRECT().MW(), screen->GetRECT().MH());
        off.g->Tick(0.5);
        screenRect = screen->GetRECT();
        search = screen->buttonRects[0];
        ASSERT_FALSE(search.Empty()) << "the screen's buttons did not show";
        for (int i = 0; i < 60; ++i) off.g->Tick(1.0 / 60); // the screen's phosphor settled
        buttons = offscreenShot(*off.g);
    }
    ASSERT_TRUE(open(0)) << finishHost().err;
    xdotool("mousemove " + std::to_string(int(screenRect.MW())) + " " + std::to_string(int(screenRect.MH())));
    ASSERT_TRUE(waitUntilShows(buttons.get(), search, "the search button"));
    xdotool("mousemove " + std::to_string(int(search.MW())) + " " + std::to_string(int(search.MH())) +
            " click 1");
    const unsigned long window = pluginWindow().id;
    ASSERT_TRUE(waitUntil([&] { return keyboardFocus() == window; }))
        << "the search did not take the keyboard";
    xdotool("key m a");
    xdotool("mousemove 1500 900"); // outside the editor and the host's window
    // The first hit of "many" is chosen; Escape closes the search and gives the keyboard back, so
    // the last Up reaches neither the search nor the menu behind it.
    xdotool("key n y");
    xdotool("key Down");
    xdotool("key Escape");
    EXPECT_TRUE(waitUntil([&] { return keyboardFocus() != window; })) << "the search kept the keyboard";
    xdotool("key Up");
    const HostResult r = finishHost();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto changed = r.all("param");
    ASSERT_EQ(changed.size(), 1u) << r.out;
    EXPECT_EQ(changed[0]["id"], std::to_string(ParamIndex::Cutoff));
    EXPECT_NEAR(changed[0].number("to"), 0.9, 1e-4) << "Many, and nothing after it";
}

// Hold a key of the on-screen keyboard, slide off it onto the Glide knob, press the right button
// there, and let go of both in either order: the key is let go with the left button (it shows
// unlit once both are up), nothing sounds at the end of that opening nor in the editor opened
// again, and no parameter changed.
TEST_F(HostEditor, ASecondButtonWhileAKeyIsHeldLeavesNoNoteSounding) {
    writePresets({});
    uint32_t untouched = 0; // the pressed key's pixel on a fresh editor
    {
        Offscreen off(*this);
        off.g->Tick();
        untouched = off.g->GetPixel(300, 460) & 0xffffffu;
    }
    const auto lit = [&](uint32_t seen) {
        for (int c = 0; c < 24; c += 8)
            if (std::abs(int((seen >> c) & 255) - int((untouched >> c) & 255)) > 4) return true;
        return false;
    };
    for (const bool rightFirst : {true, false}) {
        SCOPED_TRACE(rightFirst ? "right let go first" : "left let go first");
        startHost({"editor", bundle(), "--seconds", "0", "--cycles", "2", "--until", closeFile()});
        ASSERT_TRUE(waitForOutput("\tcycle=0\n")) << finishHost().err;
        // Waits for the key to show lit or not, in the plug-in's window.
        unsigned long window = 0;
        const auto keyShows = [&](bool on) {
            return waitUntil([&] {
                if (window == 0) window = pluginWindow().id;
                uint32_t seen = 0;
                return window != 0 && windowPixel(window, 300, 460, seen) && lit(seen) == on;
            });
        };
        ASSERT_TRUE(keyShows(false)) << "the editor never showed its keyboard\n" << finishHost().err;
        xdotool("mousemove 300 460 mousedown 1");
        ASSERT_TRUE(keyShows(true)) << "the key held never showed\n" << finishHost().err;
        xdotool("mousemove 96 370 mousedown 3");
        xdotool(rightFirst ? "mouseup 3 mouseup 1" : "mouseup 1 mouseup 3");
        EXPECT_TRUE(keyShows(false)) << "the key shows held once both buttons are up";
        closeEditor();
        ASSERT_TRUE(waitForOutput("\tcycle=1\n") && waitUntilDrawn()) << finishHost().err;
        const HostResult r = finishHost();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<HostRecord> sound = r.all("sound");
        ASSERT_EQ(sound.size(), 2u) << r.out;
        EXPECT_EQ(sound[0].number("peak"), 0.0) << "the note sounds on after both buttons are up";
        EXPECT_EQ(sound[1].number("peak"), 0.0) << "the note sounds on in the editor opened again";
        EXPECT_TRUE(r.all("param").empty()) << r.out;
    }
}

// On the map page hold Right for 12 s, long past the map's edge (reached in about 2.3 s), then Left
// for 3 s: the sound ends away from the right edge's, as the cursor moved back at once. Before, the
// way back stood dead for about as long as Right was held past the edge, and the sound stayed
// within 1e-7 of the edge's. The D-pad's buttons, which light with the arrows, show when the editor
// took each key.
TEST_F(HostEditor, AfterAnArrowHeldPastTheMapsEdgeTheOppositeArrowMovesAtOnce) {
    const IRECT mapButton = writeMapPresets();
    // A point of an arrow's D-pad button, and how it looks lit and unlit.
    struct PadPoint {
        int x = 0, y = 0;
        uint32_t lit = 0, unlit = 0;
    };
    PadPoint right, left;
    {
        Offscreen off(*this);
        holdToMapEdge(off, mapButton, kVK_RIGHT); // the D-pad as the map page shows it
        const DPad* pad = nullptr;
        for (IControl* c : static_cast<PluginFM*>(off.plug)->getGui()->Children())
            if (auto* p = dynamic_cast<DPad*>(c)) pad = p;
        ASSERT_NE(pad, nullptr);
        const auto rectOf = [&](int arrow) {
            IRECT r;
            for (int k = 0; k < 4; ++k)
                if (DPad::kButtonKeys[k] == arrow) r = pad->buttonRects[size_t(k)];
            return r;
        };
        const auto look = [&](int arrow, bool held) {
            std::vector<uint32_t> pixels;
            const IRECT r = rectOf(arrow);
            if (held)
                off.g->KeyDown(IKeyPress("", arrow));
            else
                off.g->KeyUp(IKeyPress("", arrow));
            off.g->Tick();
            for (int y = int(r.T); y < int(r.B); ++y)
                for (int x = int(r.L); x < int(r.R); ++x) pixels.push_back(off.g->GetPixel(x, y) & 0xffffffu);
            return pixels;
        };
        // The point where lit and unlit differ most.
        const auto pointOf = [&](int arrow, const std::vector<uint32_t>& lit,
                                 const std::vector<uint32_t>& unlit) {
            const IRECT r = rectOf(arrow);
            PadPoint best;
            int most = -1;
            for (size_t i = 0; i < lit.size(); ++i) {
                int d = 0;
                for (int c = 0; c < 24; c += 8)
                    d = std::max(d, std::abs(int((lit[i] >> c) & 255) - int((unlit[i] >> c) & 255)));
                if (d > most) {
                    most = d;
                    const int w = int(r.R) - int(r.L);
                    best = {int(r.L) + int(i) % w, int(r.T) + int(i) / w, lit[i], unlit[i]};
                }
            }
            EXPECT_GE(most, 16) << "the D-pad's button does not light";
            return best;
        };
        const std::vector<uint32_t> rightLit = look(kVK_RIGHT, true), rightUnlit = look(kVK_RIGHT, false);
        const std::vector<uint32_t> leftLit = look(kVK_LEFT, true), leftUnlit = look(kVK_LEFT, false);
        right = pointOf(kVK_RIGHT, rightLit, rightUnlit);
        left = pointOf(kVK_LEFT, leftLit, leftUnlit);
    }
    ASSERT_TRUE(open(0)) << finishHost().err;
    // Waits for the button to show lit or unlit in the plug-in's window.
    const unsigned long window = pluginWindow().id;
    ASSERT_NE(window, 0ul) << finishHost().err;
    const auto shows = [&](const PadPoint& at, bool lit) {
        const uint32_t want = lit ? at.lit : at.unlit;
        return waitUntil([&] {
            uint32_t seen = 0;
            if (!windowPixel(window, at.x, at.y, seen)) return false;
            int d = 0;
            for (int c = 0; c < 24; c += 8)
                d = std::max(d, std::abs(int((seen >> c) & 255) - int((want >> c) & 255)));
            return d <= 4;
        });
    };
    // Waits until the map stands still in the window: the screen unchanged for a second.
    const auto mapStill = [&] {
        Shot last = windowShot();
        auto since = std::chrono::steady_clock::now();
        return waitUntil(
            [&] {
                Shot now = windowShot();
                if (compareShots(now.get(), last.get(), kScreen).over4 > 0)
                    since = std::chrono::steady_clock::now(), last = std::move(now);
                return std::chrono::steady_clock::now() - since > std::chrono::seconds(1);
            },
            120);
    };
    showMapPage(mapButton);
    xdotool("windowfocus " + finishHost(0).first("editor")["window"]); // read while the host runs
    // Right held until the map stands at its edge, and 4 s more past it.
    xdotool("keydown Right");
    ASSERT_TRUE(shows(right, true)) << "the editor never took Right\n" << finishHost().err;
    ASSERT_TRUE(mapStill()) << "the map never reached its edge\n" << finishHost().err;
    xdotool("sleep 4 keyup Right");
    ASSERT_TRUE(shows(right, false)) << "the editor never let Right go\n" << finishHost().err;
    // The map as it stands at the edge, once the screen's glow has settled there.
    ASSERT_TRUE(mapStill());
    const Shot atEdge = windowShot();
    // Left for less than Right's time past the edge: steps that piled up past it would still be
    // walking back. Held past its first frame, however slow the machine, the cursor moves.
    xdotool("keydown Left");
    ASSERT_TRUE(shows(left, true)) << "the editor never took Left\n" << finishHost().err;
    xdotool("sleep 3 keyup Left");
    ASSERT_TRUE(shows(left, false)) << "the editor never let Left go\n" << finishHost().err;
    EXPECT_GT(compareShots(windowShot().get(), atEdge.get(), kScreen).over4, 0)
        << "the map did not move back";
    const HostResult r = finishHost();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto changed = r.all("param");
    ASSERT_FALSE(changed.empty()) << "the held arrows panned";
}

// ---------------------------------------------------------------- keys as a person types them

// The editor open until the test has seen what it waits for: where the keyboard goes, what the
// window shows, which keys it is sent.
class HostEditorKeys : public HostEditor {
protected:
    void TearDown() override {
        if (started) finishHost(20);
        HostEditor::TearDown();
    }
    // Opens the editor until finish(), finds its window and waits for its first frame.
    bool openUntilDone() {
        startHost({"editor", bundle(), "--seconds", "0", "--until", closeFile()});
        started = true;
        if (!waitForOutput("editor\t")) return false;
        window = pluginWindow().id;
        // The host's window has the keyboard, as on a desktop: keys go to the window under the pointer.
        xdotool("windowfocus " + finishHost(0).first("editor")["window"]);
        return window != 0 && waitUntilDrawn();
    }
    HostResult finish() {
        started = false;
        return finishHost();
    }
    // Waits until the keyboard goes to the editor's window, or with false, until it goes elsewhere.
    bool keyboardHere(bool here = true) {
        return waitUntil([&] { return (keyboardFocus() == window) == here; });
    }
    // Waits until the window shows in area what the offscreen editor shows there: no pixel 24 levels
    // off (the screen's glow may differ by a few levels; a text or a knob that differs, by many more).
    bool shows(const IGraphicsOffscreen& g, const IRECT& area) {
        const Shot expected = offscreenShot(g);
        return shows(Pictures{expected.get(), expected.get()}, area);
    }
    bool shows(const Pictures& expected, const IRECT& area) {
        return waitUntil([&] {
            const Shot now(::windowShot(window, 908, 480), cairo_surface_destroy);
            return cairo_surface_status(now.get()) == CAIRO_STATUS_SUCCESS &&
                   compareSpan(now.get(), expected.one, expected.other, area).largest < 24;
        });
    }
    // The offscreen editor with the pointer resting on the OS screen, its buttons shown, after a
    // second of frames as the window draws them: the screen's glow builds up frame by frame.
    static const Display& hoverScreen(Offscreen& off) {
        off.g->Tick();
        off.g->MouseMove(kScreen.MW(), kScreen.MH());
        for (int i = 0; i < 60; ++i) off.g->Tick();
        return *static_cast<PluginFM*>(off.plug)->getGui()->getDisplay();
    }
    // The pointer onto the OS screen and, once its buttons show as on hovered (an offscreen editor
    // at rest with the pointer there), a click on button i (0 search, 1 save): its dialog takes the
    // keyboard.
    bool clickScreenButton(const Offscreen& hovered, int i) {
        const IRECT button = static_cast<PluginFM*>(hovered.plug)->getGui()->getDisplay()->buttonRects[i];
        xdotool("mousemove " + std::to_string(int(kScreen.MW())) + " " + std::to_string(int(kScreen.MH())));
        if (!shows(paced(*hovered.g).pictures(), button)) return false;
        xdotool("mousemove " + std::to_string(int(button.MW())) + " " + std::to_string(int(button.MH())) +
                " click 1");
        return keyboardHere();
    }
    // The name of the first file to appear in the user's preset folder, empty when none does (a
    // save writes a hidden file first, then gives it its name).
    std::string savedName() {
        const std::string folder = dataFolder() + "Presets/User";
        std::string name;
        waitUntil([&] {
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.path().filename().string()[0] != '.') name = entry.path().filename();
            return !name.empty();
        });
        return name;
    }
    // A click on a knob, and once its value box shows as in boxOpen (an offscreen editor with it
    // open), true.
    bool openValueBox(const Offscreen& boxOpen, const IRECT& knob) {
        xdotool("mousemove " + std::to_string(int(knob.MW())) + " " + std::to_string(int(knob.MH())) +
                " click 1");
        return shows(*boxOpen.g, boxOpen.g->TextEntryBounds());
    }
    // Where the save prompt's box stands; its name field runs from 40 to 64 pixels below its top.
    static inline const IRECT kPromptBox = IRECT(0, 0, 908, 480).GetCentredInside(360, 140);

    unsigned long window = 0;
    bool started = false;
};

// In the save prompt, Return held past the desktop's key-repeat delay on a name a preset already
// has: its press asks "Replace?", and its repeats answer nothing. The question stands until a new
// press (Escape, back to the name), and the preset keeps its bytes.
TEST_F(HostEditorKeys, AReturnHeldInTheSavePromptNeverAnswersTheQuestionItsPressAsked) {
    writePresets({});
    const std::string keep = dataFolder() + "Presets/User/Keep.quillo";
    {
        Offscreen off(*this);
        auto& fm = *static_cast<PluginFM*>(off.plug);
        fm.engine.param(ParamIndex::Cutoff)->setNormalized(0.77f);
        ASSERT_TRUE(fm.savePreset(keep, false));
    }
    const std::string kept = readBytes(keep);
    ASSERT_FALSE(kept.empty());
    const struct {
        const char* name;
        std::vector<std::string> server;
    } desktops[] = {
        {"the default repeat delay", {}},
        {"a repeat delay of 1.3 s", {"-ardelay", "1300", "-arinterval", "40"}},
    };
    for (const auto& desktop : desktops) {
        SCOPED_TRACE(desktop.name);
        server.reset(); // it gives DISPLAY back first
        server = std::make_unique<XvfbServer>(desktop.server);
        ASSERT_TRUE(server->Running());
        Offscreen off(*this);
        hoverScreen(off);
        ASSERT_TRUE(openUntilDone()) << finishHost().err;
        ASSERT_TRUE(clickScreenButton(off, 1)) << "the save prompt did not open";
        KeyPresses returns(window, "Return");
        xdotool("key K e e p");
        // Held until the window has had a repeat of it.
        xdotool("keydown Return");
        const bool repeated = waitUntil([&] { return returns.Count() >= 2; });
        xdotool("keyup Return");
        EXPECT_TRUE(repeated) << "Return did not repeat";

        // What the prompt shows: asking, then back at the name.
        const IRECT save = hoverScreen(off).buttonRects[1];
        off.g->MouseMove(save.MW(), save.MH());
        off.g->Click(save.MW(), save.MH());
        off.g->TypeText("Keep");
        off.g->PressKey(kVK_RETURN);
        ASSERT_TRUE(off.g->SavePromptAsksToReplace());
        off.g->Tick();
        EXPECT_TRUE(shows(*off.g, kPromptBox)) << "the question is not shown: a repeat answered it";
        xdotool("key Escape");
        off.g->PressKey(kVK_ESCAPE);
        off.g->Tick();
        EXPECT_TRUE(shows(*off.g, kPromptBox)) << "the prompt is not back at the name";
        EXPECT_TRUE(readBytes(keep) == kept) << "the preset was replaced";
        const HostResult r = finish();
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
}

// Keys rolled as people type fast: a key comes up after a modifier changed what it types (Shift let
// go before the "9" of a "(", or pressed before the "1" comes up). A key is followed from its press
// to its release as the key on the keyboard it is, so its next press types.
TEST_F(HostEditorKeys, AKeyReleasedUnderAnotherModifierNeverEatsItsNextPress) {
    writePresets({});
    Offscreen hovered(*this);
    hoverScreen(hovered);
    // Glide's value box open; then the knob once "12.5" is typed into it.
    Offscreen glide(*this);
    glide.g->Tick();
    IRECT knob;
    for (IControl* c : static_cast<PluginFM*>(glide.plug)->getGui()->Children())
        if (auto* k = dynamic_cast<KnobWidget*>(c);
            k && k->param() && k->param()->getHostIndex() == ParamIndex::Glide)
            knob = k->GetRECT();
    ASSERT_FALSE(knob.Empty());
    glide.g->MouseMove(knob.MW(), knob.MH());
    glide.g->Click(knob.MW(), knob.MH());
    for (int i = 0; i < 60 && !glide.g->IsTextEntryOpen(); ++i) glide.g->Tick();
    ASSERT_TRUE(glide.g->IsTextEntryOpen());
    const std::string rolledOne = "keydown 1 keydown shift keyup 1 keyup shift";
    const std::string rolledParen = "keydown shift keydown 9 keyup shift keyup 9";

    {
        SCOPED_TRACE("1 rolled with Shift in the editor, then a11 typed as a name");
        ASSERT_TRUE(openUntilDone()) << finishHost().err;
        xdotool("mousemove 515 290 " + rolledOne);
        ASSERT_TRUE(clickScreenButton(hovered, 1)) << "the save prompt did not open";
        xdotool("key a 1 1 Return");
        EXPECT_EQ(savedName(), "a11.quillo");
        ASSERT_EQ(finish().exitCode, 0);
    }
    std::filesystem::remove_all(dataFolder() + "Presets/User");
    std::filesystem::create_directories(dataFolder() + "Presets/User");
    {
        SCOPED_TRACE("( rolled into Glide's box, then x.quillo typed as a name");
        ASSERT_TRUE(openUntilDone()) << finishHost().err;
        ASSERT_TRUE(openValueBox(glide, knob)) << "Glide's box did not open";
        xdotool(rolledParen);
        xdotool("key Escape");
        ASSERT_TRUE(clickScreenButton(hovered, 1)) << "the save prompt did not open";
        xdotool("key x period q u i l l o Return");
        EXPECT_EQ(savedName(), "x.quillo");
        ASSERT_EQ(finish().exitCode, 0);
    }
    std::filesystem::remove_all(dataFolder() + "Presets/User");
    std::filesystem::create_directories(dataFolder() + "Presets/User");
    {
        SCOPED_TRACE("( rolled in the save prompt, then 12.5 typed into Glide's box");
        ASSERT_TRUE(openUntilDone()) << finishHost().err;
        ASSERT_TRUE(clickScreenButton(hovered, 1)) << "the save prompt did not open";
        xdotool("key P a d");
        xdotool(rolledParen);
        xdotool("key x Return");
        EXPECT_EQ(savedName(), "Pad(x.quillo"); // the prompt closed as it wrote the file
        ASSERT_TRUE(openValueBox(glide, knob)) << "Glide's box did not open";
        xdotool("key 1 2 period 5 Return");
        ASSERT_TRUE(glide.g->AnswerTextEntry("12.5"));
        const float typedGlide =
            static_cast<PluginFM*>(glide.plug)->engine.param(ParamIndex::Glide)->getNormalized();
        for (int i = 0; i < 60; ++i) glide.g->Tick();
        EXPECT_TRUE(shows(*glide.g, knob)) << "Glide's knob does not show 12.5 ms";
        const HostResult r = finish();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        double glideSet = -1;
        for (const HostRecord& p : r.all("param"))
            if (p["id"] == std::to_string(ParamIndex::Glide)) glideSet = p.number("to");
        EXPECT_NEAR(glideSet, typedGlide, 1e-5) << "not 12.5 ms\n" << r.out;
    }
}

// Another client's window takes the keyboard while the search or the save prompt is open. A click
// back into the dialog gives the keyboard back to it, and what is typed then reaches it: the
// search's query, and a name saved.
TEST_F(HostEditorKeys, AClickBringsTheKeyboardBackToTheOpenDialog) {
    // "p00" finds both, "p001" only the second.
    writePresets({{"p000", 0.3f}, {"p001", 0.9f}});
    Offscreen hovered(*this);
    hoverScreen(hovered);
    const OtherClientWindow other;
    ASSERT_NE(other.Id(), 0ul);
    const std::string takeKeyboard = "windowfocus " + std::to_string(other.Id());
    const std::string clickScreen = "mousemove " + std::to_string(int(kScreen.MW())) + " " +
                                    std::to_string(int(kScreen.MH())) + " click 1";
    {
        SCOPED_TRACE("the search");
        ASSERT_TRUE(openUntilDone()) << finishHost().err;
        ASSERT_TRUE(clickScreenButton(hovered, 0)) << "the search did not open";
        xdotool("key p 0 0");
        xdotool(takeKeyboard);
        ASSERT_TRUE(keyboardHere(false));
        xdotool(clickScreen);
        EXPECT_TRUE(keyboardHere()) << "the click did not bring the keyboard back";
        // The first hit of "p001" loads; Escape closes the search, which gives the keyboard back.
        xdotool("key 1 Down Escape");
        ASSERT_TRUE(keyboardHere(false)) << "the search did not close";
        const HostResult r = finish();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto changed = r.all("param");
        ASSERT_EQ(changed.size(), 1u) << r.out;
        EXPECT_EQ(changed[0]["id"], std::to_string(ParamIndex::Cutoff));
        EXPECT_NEAR(changed[0].number("to"), 0.9, 1e-4) << "not p001: the query lost its 1";
    }
    {
        SCOPED_TRACE("the save prompt");
        ASSERT_TRUE(openUntilDone()) << finishHost().err;
        ASSERT_TRUE(clickScreenButton(hovered, 1)) << "the save prompt did not open";
        xdotool(takeKeyboard);
        ASSERT_TRUE(keyboardHere(false));
        // Into the name field; all of the name selected, then typed over.
        xdotool("mousemove " + std::to_string(int(kPromptBox.MW())) + " " +
                std::to_string(int(kPromptBox.T + 52)) + " click 1");
        EXPECT_TRUE(keyboardHere()) << "the click did not bring the keyboard back";
        xdotool("key ctrl+a a b c Return");
        EXPECT_EQ(savedName(), "abc.quillo");
        ASSERT_EQ(finish().exitCode, 0);
    }
}

} // namespace

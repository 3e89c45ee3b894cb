#include "EditorSession.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int reportXError(Display* d, XErrorEvent* e) {
    char text[256] = {};
    XGetErrorText(d, e->error_code, text, sizeof(text));
    std::fprintf(stderr, "quillo_host: X error: %s (request %d.%d)\n", text, e->request_code, e->minor_code);
    return 0;
}

int openFdCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n - 1;
}

// Renders empty blocks at the pace of real time until stopped, keeping the loudest sample, and that
// of each of the last blocks that make a quarter second.
class AudioThread {
public:
    explicit AudioThread(PluginSession& s)
        : session(s), quarter(std::max(1, (int)std::ceil(0.25 * s.sampleRate() / kFrames))),
          lastPeaks(quarter), thread([this] { run(); }) {}
    ~AudioThread() {
        running = false;
        thread.join();
    }
    float peak() const { return loudest.load(); }
    bool failed() const { return !error.empty(); }
    long blocks() const { return rendered.load(); }
    long quarterBlocks() const { return quarter; }
    float lastQuarterPeak() const {
        float p = 0.f;
        for (const auto& v : lastPeaks) p = std::max(p, v.load());
        return p;
    }

private:
    static constexpr int kFrames = 256;
    void run() {
        const auto period = std::chrono::microseconds((long)(1e6 * kFrames / session.sampleRate()));
        while (running) {
            Audio audio;
            if (!session.render(EventScript{}, kFrames, audio, error)) return;
            float blockPeak = 0.f;
            for (const auto& ch : audio.channels)
                for (float v : ch) blockPeak = std::max(blockPeak, std::fabs(v));
            if (blockPeak > loudest.load()) loudest = blockPeak;
            lastPeaks[(size_t)(rendered.load() % quarter)] = blockPeak;
            ++rendered;
            std::this_thread::sleep_for(period);
        }
    }
    PluginSession& session;
    const long quarter;
    std::vector<std::atomic<float>> lastPeaks;
    std::atomic<bool> running{true};
    std::atomic<float> loudest{0.f};
    std::atomic<long> rendered{0};
    std::string error;
    std::thread thread;
};

// The window as the X server shows it, written as a PNG.
bool writeScreenshot(juce::Component& editor, const std::string& path) {
    auto* peer = editor.getPeer();
    if (!peer) return false;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const int w = editor.getWidth(), h = editor.getHeight();
    XImage* shot =
        XGetImage(d, (Window)peer->getNativeHandle(), 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    bool ok = false;
    if (shot) {
        juce::Image image(juce::Image::RGB, w, h, false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned long p = XGetPixel(shot, x, y);
                image.setPixelAt(x, y,
                                 juce::Colour((juce::uint8)(p >> 16), (juce::uint8)(p >> 8), (juce::uint8)p));
            }
        XDestroyImage(shot);
        juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path)));
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat png;
        ok = out.openedOk() && png.writeImageToStream(image, out);
    }
    XCloseDisplay(d);
    return ok;
}

void runEventLoop(double seconds) {
    juce::MessageManager::getInstance()->runDispatchLoopUntil((int)std::lround(seconds * 1000));
}

// Runs the event loop until done() holds; false when the seconds passed first.
template <typename Done> bool runEventLoopUntil(Done done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        runEventLoop(0.01);
    }
    return true;
}

// JUCE's embedding answers each change of the plug-in window's size with a call posted for later
// that holds the embedding component, and a change can come in until the editor goes. So the
// plug-in's window leaves the embedding first (as the editor's own destructor would do next), and
// every call posted so far runs before the editor goes.
void detachAndRunPostedCalls(juce::Component& editor) {
    std::function<void(juce::Component&)> detach = [&](juce::Component& c) {
        if (auto* embedding = dynamic_cast<juce::XEmbedComponent*>(&c)) embedding->removeClient();
        for (auto* child : c.getChildren()) detach(*child);
    };
    detach(editor);
    const auto ran = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([ran] { *ran = true; });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!*ran && std::chrono::steady_clock::now() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}

} // namespace

void prepareX11ForEditors() {
    // The plug-in and JUCE each talk to the server; and with no window manager, errors about
    // focus and stacking must not end the host.
    XInitThreads();
    XSetErrorHandler(reportXError);
}

int runEditor(PluginSession& session, const EditorOptions& options, std::string& error) {
    const std::map<int, float> before = session.parameterValues();
    int fdsAfterFirst = 0;
    AudioThread audio(session);
    for (int cycle = 0; cycle < options.cycles; ++cycle) {
        std::unique_ptr<juce::AudioProcessorEditor> editor(session.plugin().createEditor());
        if (!editor) {
            error = "the plug-in offers no editor";
            return 1;
        }
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
        runEventLoop(0.2);
        std::printf("editor\twidth=%d\theight=%d\twindow=%lu\tcycle=%d\n", editor->getWidth(),
                    editor->getHeight(),
                    editor->getPeer() ? (unsigned long)editor->getPeer()->getNativeHandle() : 0ul, cycle);
        std::fflush(stdout);
        runEventLoop(options.seconds);
        if (!options.until.empty()) {
            const double longest = 300;
            if (!runEventLoopUntil([&] { return access(options.until.c_str(), F_OK) == 0; }, longest)) {
                error = "the editor was open " + std::to_string((int)longest) + " s and " + options.until +
                        " did not appear";
                return 1;
            }
            std::remove(options.until.c_str());
        }
        // Whether a note still sounds as the editor closes: the last quarter second of audio, rendered
        // after the editor was asked to close. A note that is ending is given up to two seconds of
        // audio to fall silent, however slowly the audio thread is served. (Not when opened for no
        // time at all, as the leak test's fifty openings are.)
        const long asked = audio.blocks();
        if (options.seconds > 0 || !options.until.empty())
            runEventLoopUntil(
                [&] {
                    const long since = audio.blocks() - asked;
                    return since >= audio.quarterBlocks() &&
                           (audio.lastQuarterPeak() == 0.f || since >= 8 * audio.quarterBlocks());
                },
                60);
        std::printf("sound\tpeak=%.6g\tcycle=%d\n", (double)audio.lastQuarterPeak(), cycle);
        if (cycle + 1 == options.cycles) {
            if (!options.screenshot.empty() && !writeScreenshot(*editor, options.screenshot)) {
                error = "cannot take a screenshot into " + options.screenshot;
                return 1;
            }
            std::printf("closed\twidth=%d\theight=%d\n", editor->getWidth(), editor->getHeight());
        }
        detachAndRunPostedCalls(*editor);
        editor.reset();
        runEventLoop(0.02);
        // Measured from the first close on: the host's own connection opens with the first editor.
        if (cycle == 0) fdsAfterFirst = openFdCount();
    }
    const float peak = audio.peak();
    for (const auto& [id, value] : session.parameterValues()) {
        auto it = before.find(id);
        if (it != before.end() && it->second != value)
            std::printf("param\tid=%d\tfrom=%.6g\tto=%.6g\n", id, (double)it->second, (double)value);
    }
    std::printf("audio\tpeak=%.6g\n", (double)peak);
    std::printf("fds\tfirst=%d\tlast=%d\tcycles=%d\n", fdsAfterFirst, openFdCount(), options.cycles);
    std::fflush(stdout);
    return 0;
}

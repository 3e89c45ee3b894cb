// Every number of the embedded default theme set to what a hand-edited theme file may hold: the
// editor opens on it, draws and closes, and a number its drawing cannot use draws as if its line
// were not there.
#include "Display.h"
#include "RepaintCheck.h"
#include "Resources.h"
#include "WiredPlugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kThemeFolder = "xdg/Vantrel31/Quillo/Theme/";

// Ends the whole program, naming the case, when a case outlives its time: a drawing that never
// returns would otherwise hold the suite until the runner kills it without a word.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit) : limit(limit), thread([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_all();
        thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void start(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        current = what;
        deadline = std::chrono::steady_clock::now() + limit;
        wake.notify_all();
    }
    void stop() {
        std::lock_guard<std::mutex> lock(mutex);
        current.clear();
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!done) {
            if (current.empty()) {
                wake.wait(lock);
                continue;
            }
            wake.wait_until(lock, deadline);
            if (!done && !current.empty() && std::chrono::steady_clock::now() >= deadline) {
                std::fprintf(
                    stderr,
                    "\nThe editor did not open, draw and close within %lld s with the theme line %s\n",
                    static_cast<long long>(limit.count()), current.c_str());
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    const std::chrono::seconds limit;
    std::mutex mutex;
    std::condition_variable wake;
    std::string current;
    std::chrono::steady_clock::time_point deadline;
    bool done = false;
    std::thread thread;
};

std::string defaultTheme() {
    const ResourceEntry* theme = findResource("theme_default.txt");
    return theme ? std::string(resourceText(*theme)) : std::string();
}

// The keys of the theme's number lines, "value_" included, in file order.
std::vector<std::string> numberKeys(const std::string& theme) {
    std::vector<std::string> keys;
    std::istringstream lines(theme);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 6, "value_") != 0) continue;
        const size_t colon = line.find(':');
        if (colon != std::string::npos) keys.push_back(trimSpaces(line.substr(0, colon)));
    }
    return keys;
}

// The theme with the line of key given the value; without that line when the value is empty.
std::string withValue(const std::string& theme, const std::string& key, const std::string& value) {
    std::istringstream lines(theme);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos && trimSpaces(line.substr(0, colon)) == key) {
            if (!value.empty()) out += key + ": " + value + "\n";
        } else {
            out += line + "\n";
        }
    }
    return out;
}

struct Extreme {
    const char* name;
    std::string text;
    bool unusable; // no drawing can use it: it must draw as the key left out
};

const std::vector<Extreme>& extremes() {
    static const std::vector<Extreme> all = {
        {"a run of 40 nines", std::string(40, '9'), true},
        {"minus a run of 40 nines", std::string("-").append(40, '9'), true},
        {"1e21", std::string("1").append(21, '0'), true},
        {"-1e21", std::string("-1").append(21, '0'), true},
        {"400 digits and a fraction", std::string(400, '9').append(".5"), true},
        {"0", "0", false},
        {"nan", "nan", false},
        {"inf", "inf", false},
    };
    return all;
}

// The plug-in set up as a host has it, its editor reading the theme file "Edited.txt" each time it
// opens; the preset map's numbers are drawn only on the map's page.
class EditedTheme {
public:
    EditedTheme() : w(SettingsMap{{"ui_theme", "Edited.txt"}}) { w.s.close(); }

    std::vector<uint32_t> panel(const std::string& theme, bool mapPage) {
        w.s.data.folder.makeFile(std::string(kThemeFolder) + "Edited.txt", theme);
        IGraphicsOffscreen& g = w.s.open();
        if (mapPage) {
            Display& screen = *w.s.gui().getDisplay();
            g.MouseMove(screen.GetRECT().MW(), screen.GetRECT().MH());
            g.Tick(0.5);
            const IRECT button = screen.buttonRects[2];
            g.MouseMove(button.MW(), button.MH());
            g.Click(button.MW(), button.MH());
            g.MouseMove(kBackgroundX, kBackgroundY);
            g.Tick();
            EXPECT_EQ(screen.mode, Display::patchMap);
        }
        return repaint_check::copyImage(g);
    }
    IGraphicsOffscreen& ui() { return w.s.ui(); }
    void close() { w.s.close(); }

    WiredPlugin w;
};

// Device pixels (at 100 %) that differ, outside the area left out.
int differingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, const IRECT& skip = {}) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !skip.Contains(float(i % 908) + 0.5f, float(i / 908) + 0.5f)) ++n;
    return n;
}

} // namespace

TEST(ThemeValues, EveryNumberAtItsExtremesOpensDrawsAndClosesAsTheKeyLeftOut) {
    const std::string theme = defaultTheme();
    const std::vector<std::string> keys = numberKeys(theme);
    ASSERT_GT(keys.size(), 40u);
    Watchdog watchdog(std::chrono::seconds(30));
    EditedTheme t;
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        const bool mapPage = key.compare(0, 15, "value_patchMap_") == 0;
        watchdog.start(key + " left out");
        const std::vector<uint32_t> leftOut = t.panel(withValue(theme, key, ""), mapPage);
        t.close();
        for (const Extreme& e : extremes()) {
            SCOPED_TRACE(e.name);
            watchdog.start(key + ": " + e.text.substr(0, 48));
            const std::vector<uint32_t> drawn = t.panel(withValue(theme, key, e.text), mapPage);
            if (e.unusable) {
                EXPECT_EQ(differingPixels(drawn, leftOut), 0) << "device pixels differ from the key left out";
            }
            // A few to look at: the numbers that once froze the host.
            if (e.unusable && e.text[0] == '9' &&
                (key == "value_wheel_width" || key == "value_knob_outlineWidth" ||
                 key == "value_dpad_lineWidth"))
                t.ui().WritePNG(("theme_value_" + key.substr(6) + ".png").c_str());
            t.close();
        }
        watchdog.stop();
    }
}

// As a musician meets it: the theme chosen from the settings menu while the editor is open, stored,
// and then read again by every later opening.
TEST(ThemeValues, AWheelWiderThanFloatsChosenFromTheMenuDrawsAndOpensAgain) {
    const std::string theme = defaultTheme();
    const std::string wide = withValue(theme, "value_wheel_width", std::string(40, '9'));
    Watchdog watchdog(std::chrono::seconds(30));
    WiredPlugin w;
    w.s.data.folder.makeFile(std::string(kThemeFolder) + "Left out.txt",
                             withValue(theme, "value_wheel_width", ""));
    w.s.data.folder.makeFile(std::string(kThemeFolder) + "Wide.txt", wide);

    watchdog.start("value_wheel_width: 9999... chosen from the menu");
    IGraphicsOffscreen* g = w.g;
    g->Click(16, 16);
    ASSERT_TRUE(g->ChoosePopupItem("Theme/Left out"));
    g->MouseMove(kBackgroundX, kBackgroundY);
    g->Tick();
    const std::vector<uint32_t> leftOut = repaint_check::copyImage(*g);

    g->Click(16, 16);
    ASSERT_TRUE(g->ChoosePopupItem("Theme/Wide"));
    EXPECT_EQ(w.plug().getSetting("ui_theme"), "Wide.txt");
    g->MouseMove(kBackgroundX, kBackgroundY);
    g->Tick();
    // The OS screen's text moves with the clock; the rest of the panel stands.
    const IRECT screen = w.s.gui().getDisplay()->GetRECT();
    EXPECT_EQ(differingPixels(repaint_check::copyImage(*g), leftOut, screen), 0);

    w.s.close();
    g = &w.s.open();
    g->MouseMove(kBackgroundX, kBackgroundY);
    g->Tick();
    EXPECT_EQ(differingPixels(repaint_check::copyImage(*g), leftOut, screen), 0);
    watchdog.stop();
}

// The whole editor's picture, pixel by pixel, against pictures kept in reference/: at 100 % and
// 200 %, while a chord sounds (voice marks on the knobs, keys lit), a few frames into the OS
// screen's fade from one page to another, and after the notes end. Each picture comes after
// several frames with changes between them, so what a frame leaves standing counts as much as
// what it draws.
//
// Every run writes its pictures to editor_pictures/ in the working folder. A look that changes on
// purpose is taken on by copying them over reference/ after looking at them.
#include "../root/EditorSession.h"
#include "SimdPaths.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// One unit per channel: what compositing the same pixels in another order may move by rounding.
constexpr int kTolerance = 1;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

bool readPng(const std::string& path, Picture& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

// Every device pixel of g (straight colour) against the kept picture.
::testing::AssertionResult matchesReference(const IGraphics& g, const std::string& name) {
    std::filesystem::create_directories("editor_pictures");
    const std::string written = "editor_pictures/" + name + ".png";
    g.WritePNG(written.c_str());
    Picture ref;
    const std::string path = std::string(QUILLO_REFERENCE_PICTURES) + "/" + name + ".png";
    if (!readPng(path, ref)) return ::testing::AssertionFailure() << "no readable picture at " << path;
    if (ref.width != g.ImageWidth() || ref.height != g.ImageHeight())
        return ::testing::AssertionFailure() << name << " is " << g.ImageWidth() << "x" << g.ImageHeight()
                                             << ", the kept picture " << ref.width << "x" << ref.height;
    int off = 0, worst = 0;
    int left = ref.width, top = ref.height, right = -1, bottom = -1;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const uint32_t p = g.GetPixel(x, y);
            const uint8_t* q = &ref.rgba[(size_t(y) * size_t(ref.width) + size_t(x)) * 4];
            const int d =
                std::max({std::abs(int((p >> 16) & 255) - q[0]), std::abs(int((p >> 8) & 255) - q[1]),
                          std::abs(int(p & 255) - q[2]), std::abs(int(p >> 24) - q[3])});
            if (d <= kTolerance) continue;
            ++off;
            worst = std::max(worst, d);
            left = std::min(left, x), top = std::min(top, y);
            right = std::max(right, x), bottom = std::max(bottom, y);
        }
    if (off == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << ": " << off << " device pixels differ by more than "
                                         << kTolerance << " (up to " << worst << ") within x " << left << ".."
                                         << right << ", y " << top << ".." << bottom << "; see " << written;
}

// The plug-in's engine renders between frames as a host's audio would: about one frame's worth
// of sound per frame, so the voices' envelopes and marks move from frame to frame.
class PlayingEditor {
public:
    explicit PlayingEditor(const std::string& percent)
        : session(SettingsMap{{"ui_theme", "Default.txt"}, {"ui_size_percent", percent}}) {
        session.plug->engine.setSampleRate(48000.f);
    }
    SynthEngine& engine() { return session.plug->engine; }
    void play(int blocks) {
        float* outputs[2] = {left.data(), right.data()};
        for (int b = 0; b < blocks; ++b) engine().process(nullptr, outputs, 2, 256);
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            play(3);
            session.ui().Tick();
        }
    }

    // A press at (x, y) pulled up by dy logical pixels, as a person turns a knob.
    void drag(float x, float y, float dy) {
        IGraphicsOffscreen& g = session.ui();
        g.MouseMove(x, y);
        g.MouseDown(x, y);
        for (int step = 1; step <= 4; ++step) g.MouseDrag(x, y - dy * float(step) / 4.f);
        g.MouseUp(x, y - dy);
    }

    EditorSession session;

private:
    std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256);
};

class EditorPictures : public ::testing::TestWithParam<const char*> {};

TEST_P(EditorPictures, MatchTheKeptOnesWhileNotesSoundAndTheScreenFades) {
    // The voices' values must not hang on which instruction set this processor has.
    ScopedSimdPath plain(SimdPath::Plain);
    const std::string percent = GetParam();
    PlayingEditor editor(percent);
    for (int key : {48, 55, 60, 64, 67}) editor.engine().noteOnOff(key, 0.8f, 0);
    editor.play(20);
    IGraphicsOffscreen& g = editor.session.open();
    editor.frames(2);
    // Two cells of the modulation matrix turned up while the chord sounds, so the voices' marks
    // part from the knobs' pointers: the key spreads the filter's cutoff, the LFO sways FM.
    editor.drag(103, 75, 30); // key to filter
    g.MouseMove(520, 290);    // the panel between the reverb and the arrows
    editor.frames(2);
    editor.drag(77, 153, 40); // LFO to FM
    g.MouseMove(520, 290);
    editor.frames(2);
    // One note of the chord moves, a frame or two apart: a key goes dark, then another lights.
    editor.engine().noteOnOff(55, 0.f, 0);
    editor.frames(2);
    editor.engine().noteOnOff(62, 0.7f, 0);
    editor.frames(8);
    EXPECT_TRUE(matchesReference(g, "chord_" + percent));

    // Over the mixer's first knob the screen turns from the preset menu to the knob's value and
    // plot; three frames later the old page is still fading out.
    g.MouseMove(442, 54);
    editor.frames(3);
    EXPECT_TRUE(matchesReference(g, "screen_fade_" + percent));

    // Notes end and the pointer leaves for the panel: keys go dark, the marks follow the voices'
    // release, the menu fades back in.
    for (int key : {48, 60, 62, 64, 67}) editor.engine().noteOnOff(key, 0.f, 0);
    g.MouseMove(520, 290);
    editor.frames(5);
    EXPECT_TRUE(matchesReference(g, "released_" + percent));
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorPictures, ::testing::Values("100", "200"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace

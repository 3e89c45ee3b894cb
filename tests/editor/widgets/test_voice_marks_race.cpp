// Voice marks while the audio thread renders: the editor's side reads only what the engine
// publishes. Run under ThreadSanitizer (preset tsan) this finds any unsynchronised access.
#include "DoubleKnob.h"
#include "KnobTestSupport.h"
#include "SynthEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(VoiceMarksRace, EditorReadsWhileTheAudioThreadPlays) {
    SynthEngine engine;
    engine.setSampleRate(48000.f);
    engine.editorOpen.store(true);
    const int index = engine.schema.modulatable[0];

    ControlTestPlugin plugin;
    useDefaultTheme(plugin);
    IGraphicsOffscreen g(plugin, 80, 80);
    auto* knob = new DoubleKnob(engine.param(index), engine.modParam(index), IRECT(10, 10, 70, 70), "fmKnob");
    g.AttachControl(knob);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        float* outs[2] = {left.data(), right.data()};
        int key = 48;
        while (!stop.load()) {
            engine.noteOnOff(key, 0.8f, 0); // a new note every block, the oldest released
            engine.noteOnOff(key - 6, 0.f, 0);
            key = key < 72 ? key + 1 : 48;
            engine.process(nullptr, outs, 2, 256);
            blocks.fetch_add(1);
        }
    });
    size_t most = 0;
    while (blocks.load() < 200) {
        knob->collectVoiceMarks(engine);
        most = std::max(most, knob->marks().size());
        for (const DoubleKnob::VoiceMark& m : knob->marks()) {
            EXPECT_GE(m.level, 0.f);
            EXPECT_LE(m.level, 1.f);
        }
        knob->tick();
        g.Tick();
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(most, 0u) << "voices were seen sounding";
    EXPECT_LE(most, size_t(SynthEngine::kNumVoices));
}

} // namespace

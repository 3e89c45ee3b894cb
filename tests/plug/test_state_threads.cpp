// The host may restore and save the state on its own thread while the audio thread renders and
// automates, and the editor reads the preset name: run under the tsan preset to check for races.
#include "PluginFixture.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

using namespace Steinberg;

using PluginConcurrency = PluginTest;

TEST_F(PluginConcurrency, StateCallsWhileProcessingRuns) {
    setUp();
    plug->setCurrentPresetName("Factory/Bell.quillo");
    plug->setEditCount(3);
    const std::vector<char> saved = state();

    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; !done.load() || i < 50; ++i) {
            HostBlock block(128);
            block.params.add(13, 0, (i % 10) / 10.0);
            block.params.add(65538 + 1, 5, 0.5);
            if (i % 4 == 0) block.events.noteOn(0, 0, 60 + i % 12, 0.8f);
            if (i % 4 == 2) block.events.noteOff(0, 0, 60 + (i - 2) % 12);
            plug->process(block.data);
        }
    });
    std::thread editor([&] {
        while (!done.load()) {
            bool reload = false;
            plug->takePresetChange(reload);
            volatile size_t n = plug->getCurrentPresetName().size();
            (void)n;
            volatile int count = plug->getEditCount();
            (void)count;
        }
    });
    for (int round = 0; round < 40; ++round) {
        MemoryStream first(saved), second(saved);
        EXPECT_EQ(plug->setState(&first), kResultOk);
        EXPECT_EQ(plug->setState(&second), kResultOk);
        MemoryStream out;
        EXPECT_EQ(plug->getState(&out), kResultOk);
        // Whatever the audio thread automates meanwhile, the restored name comes back whole: 378 bytes
        // and the name's. (No assertion here: the threads must still be joined.)
        const std::string name = "Factory/Bell.quillo";
        EXPECT_EQ(out.bytes.size(), 378u + name.size());
        const std::string tail(out.bytes.begin() + std::min<long>(369, long(out.bytes.size())),
                               out.bytes.end());
        EXPECT_EQ(tail.substr(0, tail.find('\0')), name);
    }
    done.store(true);
    audio.join();
    editor.join();
    EXPECT_EQ(plug->getCurrentPresetName(), "Factory/Bell.quillo");
}

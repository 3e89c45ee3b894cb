// The editor's life with the host's other threads: opened, closed and reopened (run under the debug
// preset for leaks), and a state restored on another thread while the editor ticks (run under the
// tsan preset for races).
#include "../../plug/VstDoubles.h"
#include "EditorSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(EditorLife, ReopeningLeavesNothingOfTheOldRoot) {
    EditorSession s;
    for (int round = 0; round < 3; ++round) {
        IGraphicsOffscreen& g = s.open();
        g.MouseMove(16, 16);
        for (int i = 0; i < 5; ++i) g.Tick();
        EXPECT_TRUE(s.plug->engine.editorOpen.load());
        EXPECT_EQ(g.GetControlWithTag(0), s.plug->getGui());
        s.close();
        EXPECT_FALSE(s.plug->engine.editorOpen.load());
        EXPECT_EQ(s.plug->getGui(), nullptr);
    }
    // Opening while one is open replaces it.
    s.open();
    GuiBase* first = s.plug->getGui();
    s.open();
    EXPECT_NE(s.plug->getGui(), nullptr);
    EXPECT_TRUE(s.plug->engine.editorOpen.load());
    (void)first; // deleted with its context; only its address may repeat
}

TEST(EditorLife, AStateRestoredOnTheHostsThreadReachesTheEditorAtItsNextFrame) {
    EditorSession s;
    ASSERT_EQ(s.plug->initialize(nullptr), Steinberg::kResultOk);
    s.plug->engine.param(13)->setNormalized(0.3f);
    s.plug->setCurrentPresetName("Restored.quillo");
    MemoryStream saved;
    ASSERT_EQ(s.plug->getState(&saved), Steinberg::kResultOk);
    s.plug->setCurrentPresetName("");

    IGraphicsOffscreen& g = s.open();
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; i < 200; ++i) {
            MemoryStream copy(saved.bytes);
            s.plug->setState(&copy);
        }
        done.store(true);
    });
    int frames = 0;
    while (!done.load() || frames < 10) {
        g.Tick();
        ++frames;
    }
    host.join();
    g.Tick();
    EXPECT_EQ(s.plug->getCurrentPresetName(), "Restored.quillo");
    EXPECT_NEAR(s.plug->engine.param(13)->getNormalized(), 0.3f, 1e-6);
    s.close();
    s.plug->terminate();
}

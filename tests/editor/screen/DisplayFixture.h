#pragma once
// An OS screen on a real plug-in object, in an offscreen editor with the default theme and the
// screen's font, over a preset folder of real preset files in a temporary data folder.
#include "../EditorTestSupport.h"
#include "DataFolderScope.h"
#include "Display.h"
#include "IGraphicsOffscreen.h"
#include "IPlugModule.h"
#include "PluginFM.h"
#include "Resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Where the editor root places the screen.
inline const IRECT kScreenRect(634, 246, 904, 338);

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = static_cast<PluginFM*>(iplug::GetModuleInfo().create(nullptr));
        ASSERT_NE(plugin, nullptr);
        useDefaultTheme(*plugin);
        plugin->onSampleRate(48000.f);
        presets = presetsDir();
    }
    void TearDown() override {
        g.reset();
        plugin->release();
    }

    // A real preset file: the current sound with parameter index set to the normalised value n.
    void writePreset(const std::string& relPath, int index = 0, float n = 0.5f) {
        const float old = plugin->engine.param(index)->getNormalized();
        plugin->engine.param(index)->setNormalized(n);
        ASSERT_TRUE(plugin->savePreset(presets + relPath, false));
        plugin->engine.param(index)->setNormalized(old);
    }
    // The folder the edge cases talk about, and nothing else (not what a first run laid out).
    void writeStandardFolder() {
        std::filesystem::remove_all(presets);
        writePreset("Factory/Bass.quillo", 0, 0.1f);
        writePreset("Factory/Deep Bass.quillo", 0, 0.2f);
        writePreset("Factory/Lead.quillo", 0, 0.3f);
        writePreset("Bass/Sub.quillo", 0, 0.4f);
        writePreset("Init.quillo", 0, 0.5f);
        data.folder.makeFolder("xdg/Vantrel31/Quillo/Presets/Empty");
    }

    // The screen inside an editor of the given scale; actions are logged by code.
    Display* open(float scale = 1.f) {
        g = std::make_unique<IGraphicsOffscreen>(*plugin, 908, 480, scale);
        loadEmbeddedFonts(*g);
        g->EnableMouseOver(true);
        display = new Display(kScreenRect, plugin, "DisplayFont", presets.c_str(), ".quillo");
        g->AttachControl(display);
        // The editor root ticks its widgets every frame; the screen asks to be redrawn in its tick.
        g->SetDisplayTickFunc([this] { display->tick(); });
        display->SetActionFunction([this](IControl* c) {
            auto* d = static_cast<Display*>(c);
            actions.push_back(d->actionCode);
            if (onAction) onAction(d);
        });
        return display;
    }
    // Press and release; returns whether the press was consumed.
    bool press(int vk) {
        const bool taken = display->onKey(IKeyPress("", vk), false);
        display->onKey(IKeyPress("", vk), true);
        return taken;
    }
    std::string cursorName() const { return display->cursor ? display->cursor->name : "<null>"; }
    // The label shown for each child of the cursor's parent.
    std::vector<std::string> siblings() const {
        std::vector<std::string> names;
        if (display->cursor && display->cursor->parent)
            for (const DirEntry& e : display->cursor->parent->children) names.push_back(e.name);
        return names;
    }

    DataFolderScope data;
    PluginFM* plugin = nullptr;
    std::string presets;
    std::unique_ptr<IGraphicsOffscreen> g;
    Display* display = nullptr;
    std::vector<int> actions;
    std::function<void(Display*)> onAction;
};

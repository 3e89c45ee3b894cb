#pragma once
// The real plug-in object with its data folder in a fresh temporary folder, and its editor opened
// offscreen: the context the plug-in itself makes tells the size, scale and frame rate of the
// offscreen one that the test drives.
#include "DataFolderScope.h"
#include "DataFolders.h"
#include "Display.h"
#include "GuiBase.h"
#include "IGraphicsOffscreen.h"
#include "IPlugModule.h"
#include "PluginFM.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A point of the panel's background, clear of every control: between the reverb strip and the D-pad.
inline constexpr float kBackgroundX = 515.f, kBackgroundY = 290.f;
// Where the editor root places the OS screen.
inline const IRECT kScreenRect(634, 246, 904, 338);

class EditorSession {
public:
    // Settings written before the plug-in starts (it reads the file once, when it is made).
    explicit EditorSession(const SettingsMap& settings = {}) {
        if (!settings.empty()) writeSettings(settings);
        plug = static_cast<PluginFM*>(iplug::GetModuleInfo().create(nullptr));
    }
    ~EditorSession() {
        CloseEditor(*plug);
        plug->release();
    }
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;

    // Opens the editor (closing one still open) and runs its first frame.
    IGraphicsOffscreen& open() {
        std::unique_ptr<IGraphics> made(plug->CreateGraphics());
        auto* g =
            new IGraphicsOffscreen(*plug, made->Width(), made->Height(), made->GetDrawScale(), made->FPS());
        g->SetTime(clock);
        OpenEditor(*plug, g);
        g->Tick();
        return *g;
    }
    void close() { CloseEditor(*plug); }
    IGraphicsOffscreen& ui() const { return *static_cast<IGraphicsOffscreen*>(plug->GetUI()); }
    GuiBase& gui() const { return *plug->getGui(); }
    // The pointer onto the OS screen, a frame of `seconds` in which its buttons show (long enough,
    // a click after an earlier one is no double click), then a click on one: 0 search, 1 save, 2 map.
    void clickScreenButton(int button, double seconds = -1.0) {
        IGraphicsOffscreen& g = ui();
        g.MouseMove(kScreenRect.MW(), kScreenRect.MH());
        g.Tick(seconds);
        const IRECT b = gui().getDisplay()->buttonRects[size_t(button)];
        ASSERT_FALSE(b.Empty()) << "the screen's buttons did not show";
        g.MouseMove(b.MW(), b.MH());
        g.Click(b.MW(), b.MH());
    }

    static void writeSettings(const SettingsMap& settings) {
        writeKeyValueFile(getSettingsFilePath(), settings);
    }
    static SettingsMap readSettings() {
        SettingsMap settings;
        readKeyValueFile(getSettingsFilePath(), settings);
        return settings;
    }
    std::string root() const { return data.root(); }

    DataFolderScope data;
    PluginFM* plug = nullptr;
    double clock = 1000.0; // the editor's clock starts here, far from the plug-in's alert times
};

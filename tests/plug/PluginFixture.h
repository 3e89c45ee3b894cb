#pragma once
// A PluginFM made through the module's own factory description, with its data folder in a fresh
// temporary folder, initialised and set up at 48 kHz like a host would.
#include "../srcPlugin/TempFolder.h"
#include "IPlugModule.h"
#include "PluginFM.h"
#include "VstDoubles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

class DataFolderScope {
public:
    DataFolderScope() {
        for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
            const char* v = std::getenv(name);
            saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        }
        setenv("HOME", (folder / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
    }
    ~DataFolderScope() {
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    std::string root() const { return folder / "xdg/Vantrel31/Quillo/"; }

    TempFolder folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

inline PluginFM* makePlugin() {
    return static_cast<PluginFM*>(iplug::GetModuleInfo().create(nullptr));
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override { plug = makePlugin(); }
    void TearDown() override {
        if (plug) {
            plug->terminate();
            plug->release();
        }
    }
    void setUp(double rate = 48000.0, int maxBlock = 512) {
        ASSERT_EQ(plug->initialize(nullptr), Steinberg::kResultOk);
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, maxBlock,
                                           rate};
        ASSERT_EQ(plug->setupProcessing(setup), Steinberg::kResultOk);
        plug->setActive(true);
        plug->setProcessing(true);
    }
    std::vector<char> state() {
        MemoryStream s;
        EXPECT_EQ(plug->getState(&s), Steinberg::kResultOk);
        return s.bytes;
    }

    DataFolderScope data;
    PluginFM* plug = nullptr;
};

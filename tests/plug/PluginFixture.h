#pragma once
// A PluginFM made through the module's own factory description, with its data folder in a fresh
// temporary folder, initialised and set up at 48 kHz like a host would.
#include "DataFolderScope.h"
#include "IPlugModule.h"
#include "PluginFM.h"
#include "VstDoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

#pragma once
// The plug-in object the host instantiates: owns the sound engine and mirrors its parameters as
// host parameters, queues MIDI for the audio thread, reads and writes the state chunk and the
// preset files, and keeps the user settings, the current preset name and the last alert.
#include "DataFolders.h"
#include "IMidiQueue.h"
#include "IPlugVST3.h"
#include "Param.h"
#include "StateBytes.h"
#include "StyleOwner.h"
#include "SynthEngine.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class GuiBase;

// The host-side shape of the engine's SignedPowCurve parameters; assumes a range symmetric about 0.
struct ShapeSignedPowCurve : iplug::IParam::Shape {
    explicit ShapeSignedPowCurve(double exponent) : exponent(exponent) {}
    ~ShapeSignedPowCurve() override = default;
    Shape* Clone() const override { return new ShapeSignedPowCurve(*this); }
    double NormalizedToValue(double x, const iplug::IParam& param) const override;
    double ValueToNormalized(double v, const iplug::IParam& param) const override;
    double exponent;
};

class PluginFM : public iplug::IPlugVST3, public StyleOwner, public Param::Listener {
public:
    static constexpr int kChunkVersion = 65539;
    static constexpr int kOldestChunkVersion = 513;
    static constexpr int kMaxPresetNameBytes = 4096;
    // Tag with its NUL, version, engine block, longest name with its NUL, edit counter.
    static constexpr int kMaxChunkBytes = 12 + 4 + 1 + 4 * kParamCount + kMaxPresetNameBytes + 1 + 4;
    // Preset files are read whole: a larger one (many times the longest valid file) is refused
    // unread, so a stray big file in a preset folder cannot exhaust memory.
    static constexpr size_t kMaxPresetFileBytes = 1 << 16;
    static_assert(kMaxPresetFileBytes > 8 * kMaxChunkBytes);
    static constexpr int kSubBlockFrames = 2048;
    static constexpr int kMidiQueueSize = 8192;
    static constexpr int kMaxEditCount = 999;
    static constexpr int kAlertCapacity = 512;

    explicit PluginFM(const iplug::Config& config);
    ~PluginFM() override;

    // --- framework hooks ----------------------------------------------------------------------
    void OnParamChange(int paramIdx, iplug::EParamSource source, int sampleOffset) override;
    bool SerializeState(iplug::IByteChunk& chunk) const override;
    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
    void ProcessBlock(float** inputs, float** outputs, int nFrames) override;
    void ProcessMidiMsg(const iplug::IMidiMsg& msg) override;
    void OnReset() override;
    void GetBusName(iplug::ERoute direction, int busIdx, int nBuses, std::string& name) const override;
    void onValueChanged(Param* changed) override;

    // --- editor (PluginFMEditor.cpp) -------------------------------------------------------------
    static constexpr int kEditorWidth = 908;
    static constexpr int kEditorHeight = 480;
    static constexpr int kEditorFps = 60;
    IGraphics* CreateGraphics() override;
    void LayoutUI(IGraphics* graphics) override;
    void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override;
    // The open editor's root, or null.
    GuiBase* getGui() const;

    // --- host parameters ----------------------------------------------------------------------
    // Copies the engine's values to the host parameters and asks the host to re-read them.
    void syncParamsFromEngine();
    void InformHostOfParamValuesChangedFromUI() override { syncParamsFromEngine(); }

    // --- audio set-up -------------------------------------------------------------------------
    void onSampleRate(float rate);

    // --- state chunk and preset files ---------------------------------------------------------
    int writePresetData(char* data, int size) const;
    // target null reads into the own engine. Returns the position after the engine block, 0 when
    // the chunk is refused.
    int readPresetData(const char* data, int size, SynthEngine* target);
    // True when the chunk carries the tag and an accepted version.
    static bool isAcceptedChunk(const char* data, int size);
    // Returns whether the file was written; a failed write raises an alert and changes nothing.
    bool savePreset(const std::string& path, bool makeCurrent);
    bool openPreset(const std::string& path, SynthEngine* target, bool makeCurrent);
    void setCurrentPreset(const std::string& path, bool reloadList);
    // Leaves a note for the editor, which takes it on its own thread (takePresetChange).
    void notifyPresetChanged(bool reloadList);
    // The editor's side of the note: true once per change; reloadList says whether any of the
    // changes since the last call asked for the preset list to be read again.
    bool takePresetChange(bool& reloadList);

    std::string getCurrentPresetName() const;
    void setCurrentPresetName(const std::string& name);
    int getEditCount() const { return editCount.load(std::memory_order_relaxed); }
    void setEditCount(int count) {
        editCount.store(clampi(count, 0, kMaxEditCount), std::memory_order_relaxed);
    }
    int getStateLoadCount() const { return stateLoadCount.load(std::memory_order_relaxed); }

    // --- settings -------------------------------------------------------------------------------
    std::string getSetting(const std::string& key) const;
    // The editor's scale from "ui_size_percent": its leading digits as a percentage, 1.0 when
    // that is missing or outside 10..1000.
    float editorScale() const;
    void setSetting(const std::string& key, const std::string& value);

    // --- product information and alerts -----------------------------------------------------------
    std::string productInfoText() const;
    // The "Gui Scale" and "Screen Scale" lines while an editor is open, else nothing.
    std::string editorInfoLines() const;
    void showAlert(const std::string& text);
    // The last alert and the time it was raised (-1e9 when none ever was).
    double getAlert(std::string& text) const;

    SynthEngine engine;
    iplug::IMidiQueue midiQueue{kMidiQueueSize};

private:
    mutable std::mutex presetNameMutex;
    std::string currentPresetName;
    std::atomic<int32_t> editCount{0};
    std::atomic<int32_t> stateLoadCount{0};

    mutable std::mutex alertMutex;
    char alertMessage[kAlertCapacity] = {};
    std::atomic<double> alertTime{-1e9};

    std::atomic<bool> presetChangePending{false};
    std::atomic<bool> presetListReloadPending{false};

    SettingsMap userSettings;
    AtomicFloat sampleRate{0.0f};
    std::atomic<int32_t> blockSize{-1};
    std::atomic<int32_t> outputChannels{-1};
};

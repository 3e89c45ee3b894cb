#pragma once
// The plug-in as the host sees it: one object that is the VST 3 component, audio processor, edit
// controller, unit information and MIDI mapping, and that tells the host which process context it needs. A
// plug-in derives from it, adds its parameters in its constructor and overrides the hooks below; it never
// touches a VST 3 interface itself.
#include "IByteChunk.h"
#include "IEditorDelegate.h"
#include "IMidiMsg.h"
#include "IParam.h"
#include "IPlugConfig.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace iplug {

class IPlugVST3 : public IEditorDelegate,
                  public Steinberg::Vst::IComponent,
                  public Steinberg::Vst::IAudioProcessor,
                  public Steinberg::Vst::IEditController,
                  public Steinberg::Vst::IUnitInfo,
                  public Steinberg::Vst::IMidiMapping,
                  public Steinberg::Vst::IProcessContextRequirements {
public:
    // MIDI-mapping parameters of channel 1: 128 controllers, channel pressure, pitch bend.
    static constexpr int kMidiMappingFirstId = 65538;
    static constexpr int kMidiMappingCount = 130;
    static constexpr int kEditorMidiQueueSize = 1024;

    explicit IPlugVST3(const Config& config);
    virtual ~IPlugVST3();
    IPlugVST3(const IPlugVST3&) = delete;
    IPlugVST3& operator=(const IPlugVST3&) = delete;

    // --- services for the plug-in ---------------------------------------------------------------
    // Appends a host parameter; its index is the count before the call. Constructor only.
    IParam* AddParam();
    IParam* GetParam(int paramIdx) {
        return ValidParamIdx(paramIdx) ? &mParams[static_cast<size_t>(paramIdx)] : nullptr;
    }
    const IParam* GetParam(int paramIdx) const {
        return ValidParamIdx(paramIdx) ? &mParams[static_cast<size_t>(paramIdx)] : nullptr;
    }
    int NParams() const { return static_cast<int>(mParams.size()); }
    const Config& GetConfig() const { return mConfig; }

    // -1 reports an infinite tail.
    void SetTailSize(int samples) { mTailSize = samples; }
    int GetTailSize() const { return mTailSize; }
    int MaxNChannels(ERoute direction) const {
        return direction == kOutput ? mOutputChannels : mInputChannels;
    }
    double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
    int GetBlockSize() const { return mMaxBlockSize.load(std::memory_order_relaxed); }
    // A restore stream longer than this is refused before it is read whole.
    void SetMaxStateSize(int bytes) { mMaxStateSize = bytes; }

    // Copies every host parameter's normalised value into the controller's values.
    void SendParamValuesToController();
    // Asks the host to re-read every parameter value (when it gave us a component handler).
    void InformHostOfParamValuesChanged();

    // Editor side: report an edit of host parameter paramIdx to the host and the plug-in.
    void BeginInformHostOfParamChangeFromUI(int paramIdx) override;
    void SendParameterValueFromUI(int paramIdx, double normalizedValue) override;
    void EndInformHostOfParamChangeFromUI(int paramIdx) override;
    // Editor side: MIDI for the audio thread (wheels, keyboard); dropped when the queue is full.
    bool SendMidiMsgFromUI(const IMidiMsg& msg);

    // --- hooks ------------------------------------------------------------------------------------
    virtual void OnParamChange(int /*paramIdx*/, EParamSource /*source*/, int /*sampleOffset*/) {}
    virtual void OnParamChangeUI(int /*paramIdx*/, EParamSource /*source*/) {}
    virtual void ProcessMidiMsg(const IMidiMsg& /*msg*/) {}
    virtual void ProcessBlock(float** inputs, float** outputs, int nFrames) = 0;
    virtual void OnReset() {}
    virtual void GetBusName(ERoute direction, int busIdx, int nBuses, std::string& name) const;
    virtual bool SerializeState(IByteChunk& /*chunk*/) const { return false; }
    // Returns the position just after the chunk's last field, relative to startPos; 0 refuses it.
    virtual int UnserializeState(const IByteChunk& /*chunk*/, int /*startPos*/) { return 0; }
    // Called after a restore was accepted, so an open editor can refresh its values.
    virtual void OnRestoreState() {}
    // The editor's view: an X11 window in the host's, holding a context from CreateGraphics; null
    // when the plug-in has no editor.
    virtual Steinberg::IPlugView* CreateEditorView();

    // --- FUnknown -----------------------------------------------------------------------------------
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // --- IPluginBase (shared by component and controller) ---------------------------------------
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    // --- IComponent ---------------------------------------------------------------------------------
    Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type,
                                            Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                             Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                                 Steinberg::Vst::RoutingInfo& outInfo) override;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type,
                                              Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                              Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    // Shared with the controller: the object has one state.
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;

    // --- IAudioProcessor --------------------------------------------------------------------------
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                    Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // --- IProcessContextRequirements ----------------------------------------------------------------
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

    // --- IEditController --------------------------------------------------------------------------
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API
    normalizedParamToPlain(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API
    plainParamToNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // --- IUnitInfo ----------------------------------------------------------------------------------
    Steinberg::int32 PLUGIN_API getUnitCount() override;
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex,
                                              Steinberg::Vst::UnitInfo& info) override;
    Steinberg::int32 PLUGIN_API getProgramListCount() override { return 0; }
    Steinberg::tresult PLUGIN_API getProgramListInfo(Steinberg::int32,
                                                     Steinberg::Vst::ProgramListInfo&) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID, Steinberg::int32,
                                                 Steinberg::Vst::String128) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID, Steinberg::int32,
                                                 Steinberg::Vst::CString,
                                                 Steinberg::Vst::String128) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID,
                                                       Steinberg::int32) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID, Steinberg::int32,
                                                      Steinberg::int16, Steinberg::Vst::String128) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override { return mSelectedUnit.load(); }
    Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) override;
    Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection,
                                               Steinberg::int32, Steinberg::int32,
                                               Steinberg::Vst::UnitID&) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API setUnitProgramData(Steinberg::int32, Steinberg::int32,
                                                     Steinberg::IBStream*) override {
        return Steinberg::kResultFalse;
    }

    // --- IMidiMapping -------------------------------------------------------------------------------
    Steinberg::tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex,
                                                              Steinberg::int16 channel,
                                                              Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                              Steinberg::Vst::ParamID& id) override;

    // The units, built from the parameters' group texts (also done by initialize).
    struct Unit {
        int id;
        int parentId;
        std::string name;
    };
    const std::vector<Unit>& Units();
    int UnitOfParam(int paramIdx);

private:
    bool ValidParamIdx(int paramIdx) const { return paramIdx >= 0 && paramIdx < NParams(); }
    bool HasMidiMapping() const { return mConfig.plugDoesMidiIn; }
    int MidiMappingIndex(Steinberg::Vst::ParamID id) const;
    void BuildUnits();
    void ProcessParameterChanges(Steinberg::Vst::IParameterChanges* changes);
    void ProcessEvents(Steinberg::Vst::IEventList* events);
    void ProcessEditorMidi();
    Steinberg::Vst::IComponentHandler* AcquireHandler();

    Config mConfig;
    std::atomic<Steinberg::uint32> mRefCount{1};
    int mInputChannels = 0;
    int mOutputChannels = 2;
    int mTailSize = 0;
    int mMaxStateSize = 1 << 20;
    std::atomic<double> mSampleRate{0.0};
    std::atomic<int> mMaxBlockSize{0};

    std::deque<IParam> mParams;
    // What the controller side holds for each parameter: host parameters first, then the mapping.
    std::deque<std::atomic<double>> mControllerValues;
    std::array<std::atomic<double>, kMidiMappingCount> mMidiMappingValues{};

    std::vector<Unit> mUnits;
    std::vector<int> mParamUnits;
    bool mUnitsBuilt = false;
    std::atomic<Steinberg::Vst::UnitID> mSelectedUnit{Steinberg::Vst::kRootUnitId};

    std::mutex mHandlerMutex;
    Steinberg::Vst::IComponentHandler* mComponentHandler = nullptr;

    // Editor MIDI: one producer (the editor's thread), one consumer (the audio thread).
    std::array<IMidiMsg, kEditorMidiQueueSize> mEditorMidi{};
    std::atomic<unsigned> mEditorMidiWrite{0};
    std::atomic<unsigned> mEditorMidiRead{0};
};

} // namespace iplug

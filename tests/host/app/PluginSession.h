#pragma once
// One plug-in instance loaded through JUCE's VST 3 hosting, driven the way a DAW drives it.
#include "EventScript.h"
#include "WavFile.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <juce_audio_processors/juce_audio_processors.h>

namespace Steinberg::Vst {
class IComponent;
}

class PluginSession {
public:
    // Loads the first class of the bundle; false with a message when that fails.
    bool load(const std::string& bundle, double sampleRate, int blockSize, std::string& error);
    // Sets up processing and starts it.
    void start();

    // Stops processing and sets it up again, at a new rate when rate > 0.
    void reset(double rate = 0);
    double sampleRate() const { return rate; }
    int blockSize() const { return block; }

    // Plays the script from the current state: the output of every block is appended to audio.
    bool render(const EventScript& script, int64_t frames, Audio& audio, std::string& error);

    // The component state, as IComponent::getState writes it.
    bool componentState(std::string& bytes);
    // IComponent::setState; true when the plug-in accepted the stream.
    bool setComponentState(const std::string& bytes);

    // The DAW's own project copy (JUCE's format around the component state).
    juce::MemoryBlock projectState();
    void restoreProjectState(const juce::MemoryBlock& state);

    void printInfo(std::FILE* out);

    // The hosted instance, for the editor.
    juce::AudioPluginInstance& plugin() { return *instance; }
    // The host's copy of every parameter's normalised value, by id.
    std::map<int, float> parameterValues() const;

private:
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    Steinberg::Vst::IComponent* component = nullptr;
    std::map<int, juce::AudioProcessorParameter*> parametersById;
    double rate = 48000;
    int block = 512;
};

// One notes instance on a DAW track: passes audio through untouched and carries the track's
// note, the channel name the user typed, the host's track name and colour and the project id in
// the host's saved project (the "PARVANE" record, also read by the notes library's scanner).
#pragma once

#include "AlbumSync.h"
#include "NoteRegistry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>

class ParvaneProcessor : public juce::AudioProcessor {
public:
    // JUCE 7.0.5 has no such hook in its wrapper; kept so the class id it names is on record and
    // tested against the id the wrapper really registers.
    struct Vst3Extensions {
        virtual ~Vst3Extensions() = default;
        virtual juce::StringArray getCompatibleClasses() const;
    };

    ParvaneProcessor();
    ~ParvaneProcessor() override;

    const juce::String getName() const override { return "KV Parvane"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void processBlock(juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    void processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override;
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    const Vst3Extensions* getVST3ClientExtensions() const { return &vst3Extensions; }
    void updateTrackProperties(const TrackProperties& properties) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    juce::String getProjectId() const;
    const juce::String& getInstanceKey() const { return instanceKey; }
    juce::String getTrackName() const;
    juce::String getHostTrackName() const;
    void setTrackName(const juce::String& name);
    void setNote(const juce::String& text);
    album::Sync& getAlbumSync() const { return *albumSync; }

private:
    friend class NoteRegistry;
    friend class ParvaneEditor;
    void stateChanged();  // host display update, then the registry's change message

    juce::SharedResourcePointer<album::Sync> albumSync;
    Vst3Extensions vst3Extensions;
    mutable std::mutex stateLock;
    juce::String note, hostTrackName, trackName, projectId;
    juce::Colour trackColour{0x00000000u};
    const juce::String instanceKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParvaneProcessor)
};

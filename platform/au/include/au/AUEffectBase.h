#pragma once
// A base for effect units: the properties every version-2 host asks for (stream formats,
// maximum frames, render callback, host callbacks, latency, tail, class information,
// parameter list and info), parameters held as atomics, and a Render that pulls the input
// through the host's callback and hands both to ProcessFrames. A unit names its parameters
// in its constructor and writes ProcessFrames; the rest is optional.
//
// Threads: properties, parameters and Initialize on the main thread; Render, ProcessFrames and
// the host callbacks on the audio thread. Render allocates nothing: the input buffers are
// sized by Initialize.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "au/AudioUnit.h"

namespace au {

class AUEffectBase : public AudioUnitInterface {
public:
    explicit AUEffectBase(const AudioComponentDescription& desc, std::string name);
    ~AUEffectBase() override;

    OSStatus Initialize() override;
    OSStatus Uninitialize() override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32* outDataSize, Boolean* outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData,
                         UInt32* ioDataSize) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData,
                         UInt32 inDataSize) override;
    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue* outValue) override;
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, UInt32 bufferOffset) override;
    OSStatus Render(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                    UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData) override;

protected:
    // Parameter ids are their index in the order they were added.
    void AddParameter(const char* name, const char* unitName, float min, float max, float def);
    float Param(AudioUnitParameterID id) const { return params_[id]->value.load(std::memory_order_relaxed); }
    int Channels() const { return int(format_.mChannelsPerFrame); }
    double SampleRate() const { return format_.mSampleRate; }
    UInt32 MaxFrames() const { return maxFrames_; }
    bool IsInitialized() const { return initialized_; }
    const HostCallbackInfo& HostCallbacks() const { return hostCallbacks_; }

    // in[c], out[c] for each channel; out may equal in (in-place). Audio thread.
    virtual OSStatus ProcessFrames(const float* const* in, float* const* out, int channels, UInt32 frames) = 0;
    // Main thread: after the format and maximum frames are fixed, before the first Render.
    virtual OSStatus OnInitialize() { return noErr; }
    virtual double LatencySeconds() const { return 0; }
    virtual double TailSeconds() const { return 0; }
    // A parameter changed through SetParameter or the class information.
    virtual void OnParameterChanged(AudioUnitParameterID) {}
    // Whether the unit takes this many channels (both sides always have the same count).
    virtual bool SupportsChannels(UInt32 channels) const { return channels == 1 || channels == 2; }
    // Property 31; none by default.
    virtual const char* ViewClassName() const { return nullptr; }
    virtual std::string ViewBundlePath() const { return {}; }

private:
    struct Parameter {
        AudioUnitParameterInfo info;
        std::atomic<float> value{0};
    };
    OSStatus SetClassInfo(plist_t dict);
    plist_t MakeClassInfo() const;

    AudioComponentDescription desc_;
    std::string name_;
    std::vector<std::unique_ptr<Parameter>> params_;
    AudioStreamBasicDescription format_;
    UInt32 maxFrames_ = 1156;
    AURenderCallbackStruct input_;
    HostCallbackInfo hostCallbacks_;
    bool initialized_ = false;
    // The input as pulled: one buffer per channel, maxFrames_ each.
    std::vector<std::vector<float>> inputStorage_;
    // Output for callers that give buffers without memory.
    std::vector<std::vector<float>> outputStorage_;
    std::vector<unsigned char> inputList_;
};

// The standard stream format: 32-bit float, packed, non-interleaved.
AudioStreamBasicDescription FloatFormat(double sampleRate, UInt32 channels);
// True when the description is FloatFormat of some rate and channel count.
bool IsFloatFormat(const AudioStreamBasicDescription& f);

}  // namespace au

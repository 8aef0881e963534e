#pragma once
// One Audio Unit effect behind the hosted-plug-in contract, version-2 style on the project's
// Audio Unit layer: found by its codes, rendered in place with a 32-bit float non-interleaved
// stream, the input pulled through InputCallback, musical time answered from the call's
// transport, state kept as the unit's class information in binary property-list form.
// Views are X11 child windows: the unit's own, or the generic view listing its parameters;
// their connections are served from the run loop hosted editors use (HostRunLoop).
// Main thread: everything but Process; Process and the callbacks it causes (audio thread)
// allocate nothing.
#include <memory>
#include <string>
#include <vector>

#include "au/AudioUnit.h"
#include "pc/hosted_plugin.h"

namespace pc {

class AuPlugin final : public HostedPlugin {
public:
    AuPlugin() = default;
    ~AuPlugin() override;

    bool Init(const PluginRef& ref, std::string& error);
    bool Prepare(double sampleRate, int maxBlock, int channels) override;
    int Latency() const override;
    bool GetState(std::vector<std::uint8_t>& out) override;
    bool SetState(const std::vector<std::uint8_t>& in) override;
    bool HasEditor() override { return true; }
    bool OpenEditor(void* parent, int& width, int& height) override;
    void CloseEditor() override;
    void Process(float** buffers, int channels, int frames, const Transport& transport) override;

    AudioUnit unit() const { return unit_; }
    bool initialized() const { return initialized_; }

    static OSStatus InputCallback(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                                  UInt32 bus, UInt32 frames, AudioBufferList* list);
    static OSStatus BeatAndTempo(void* self, Float64* beat, Float64* tempo);
    static OSStatus MusicalTime(void* self, UInt32* toNextBeat, Float32* numerator, UInt32* denominator,
                                Float64* downbeat);
    static OSStatus TransportState(void* self, Boolean* playing, Boolean* changed, Float64* sample, Boolean* cycling,
                                   Float64* cycleStart, Float64* cycleEnd);
    static void LatencyListener(void* self, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                AudioUnitElement element);
    // The unit's own view, or null.
    std::unique_ptr<AUView> CreateOwnView();

    struct ViewEvents;

private:
    static void FrameChanged(void* self, int width, int height);
    // Renders frames offset .. offset + n of the call (n at most the prepared maximum).
    void RenderPiece(float** buffers, int channels, int offset, int n, const Transport& transport);

    AudioUnit unit_ = nullptr;
    bool initialized_ = false;
    double sampleRate_ = 44100;
    int maxBlock_ = 512;
    int channels_ = 2;
    int inputChannels_ = 2;
    SInt64 sampleCounter_ = 0;
    Transport transport_;
    std::vector<float> inputCopies_[2];
    // Outputs of unit channels the host does not have this call (a stereo unit in a mono chain).
    std::vector<float> scratch_[2];
    std::vector<unsigned char> bufferList_;
    std::unique_ptr<AUView> view_;
    // Serves the open view's X connection from KV Vantor's run loop.
    std::unique_ptr<ViewEvents> viewEvents_;
};

// Loads format 2: Init, then Prepare; the adapter or the failure text.
LoadResult AuLoad(const PluginRef& ref, double sampleRate, int maxBlock, int channels);

}  // namespace pc

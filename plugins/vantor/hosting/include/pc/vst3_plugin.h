#pragma once
// One VST3 effect class behind the hosted-plug-in contract, on the platform's VST3 host
// helpers. Main thread: everything but Process; Process (audio thread) allocates nothing and
// takes no lock. Editors embed as X11 children (kPlatformTypeX11EmbedWindowID); their frame
// answers Linux::IRunLoop by forwarding to the run loop KV Vantor got from its own host.
#include <memory>
#include <string>
#include <vector>

#include "kv/vst/hosting.h"
#include "pc/hosted_plugin.h"

namespace pc {

// The process-wide host context handed to every VST3 plug-in ("KV Vantor"), made on first use.
kv::vst::hosting::HostApplication& Vst3HostContext();
// The run loop that hosted editors' frames forward to; null: the host context's own loop,
// which the caller then serves with runTimers / runEventHandlers. Main thread.
void SetVst3RunLoop(Steinberg::Linux::IRunLoop* loop);
// The run loop hosted editors use, VST3 and CLAP alike (the one set, or the host context).
Steinberg::Linux::IRunLoop& HostRunLoop();

class Vst3Plugin final : public HostedPlugin {
public:
    Vst3Plugin();
    ~Vst3Plugin() override;

    bool Init(const PluginRef& ref, std::string& error);
    bool Prepare(double sampleRate, int maxBlock, int channels) override;
    int Latency() const override;
    bool GetState(std::vector<std::uint8_t>& out) override;
    bool SetState(const std::vector<std::uint8_t>& in) override;
    bool HasEditor() override;
    bool OpenEditor(void* parent, int& width, int& height) override;
    void CloseEditor() override;
    void Process(float** buffers, int channels, int frames, const Transport& transport) override;

    // Appends the stream's size (unsigned 32-bit, little-endian) and then its bytes.
    static void Append(std::vector<std::uint8_t>& out, const kv::vst::MemoryStream& stream);
    // An edit as the hosted editor makes it: to the controller, and to the processor in the
    // next Process at sample offset 0.
    void Edit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue normalized);

    struct Handler;
    struct Frame;

private:
    using Buses = std::vector<Steinberg::Vst::AudioBusBuffers>;
    using Pointers = std::vector<std::vector<float*>>;
    using Storage = std::vector<std::vector<std::vector<float>>>;
    void SetupBuses(int direction, int count, Buses& buses, Pointers& pointers, Storage& storage);
    void Deactivate();

    kv::vst::hosting::Module::Ptr module_;
    Steinberg::IPtr<kv::vst::hosting::PlugProvider> provider_;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component_;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor_;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller_;
    Steinberg::IPtr<Steinberg::IPlugView> view_;
    std::unique_ptr<Handler> handler_;
    std::unique_ptr<Frame> frame_;
    Buses inBuses_, outBuses_;
    Pointers inPointers_, outPointers_;
    Storage inStorage_, outStorage_;
    kv::vst::hosting::ParameterChanges inChanges_, outChanges_;
    kv::vst::hosting::ParameterChangeTransfer transfer_;
    kv::vst::hosting::EventList events_{50};
    Steinberg::Vst::ProcessContext context_{};
    double sampleRate_ = 44100;
    int maxBlock_ = 512;
    int channels_ = 2;
    bool active_ = false;
};

// Loads format 0: Init, then Prepare; the adapter or the failure text.
LoadResult Vst3Load(const PluginRef& ref, double sampleRate, int maxBlock, int channels);

}  // namespace pc

#pragma once
// One plug-in of a CLAP file behind the hosted-plug-in contract, on the published CLAP headers.
// A file is opened once per process (dlopen, "clap_entry", never closed) and shared by its
// instances. Main thread: everything but Process; Process (audio thread) allocates nothing.
// Host callbacks that may come from any thread only raise flags that Idle takes.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/timer-support.h"
#include "clap/plugin-factory.h"
#include "clap/plugin.h"
#include "pc/hosted_plugin.h"

namespace pc {

// One opened CLAP file, shared by every instance made from its path.
class ClapLibrary {
public:
    // The live library of the path, or a newly opened one; empty with "Not a CLAP file" or
    // "CLAP plugin failed to start". Runs under the process-wide cache lock.
    static std::shared_ptr<ClapLibrary> Open(const std::string& path, std::string& error);
    ~ClapLibrary();
    const clap_plugin_entry_t* entry = nullptr;

private:
    ClapLibrary() = default;
};

class ClapPlugin final : public HostedPlugin {
public:
    ClapPlugin();
    ~ClapPlugin() override;

    bool Init(const PluginRef& ref, std::string& error);
    bool Prepare(double sampleRate, int maxBlock, int channels) override;
    int Latency() const override;
    bool GetState(std::vector<std::uint8_t>& out) override;
    bool SetState(const std::vector<std::uint8_t>& in) override;
    void Idle() override;
    bool HasEditor() override;
    bool OpenEditor(void* parent, int& width, int& height) override;
    void CloseEditor() override;
    void Process(float** buffers, int channels, int frames, const Transport& transport) override;

    // Activates for the current rate and maximum block; false when the plug-in refuses.
    bool Activate();
    const clap_plugin_t* plugin() const { return plugin_; }
    bool activated() const { return activated_; }

    static const void* GetHostExtension(const clap_host_t* host, const char* id);

    struct Timer;

private:
    struct Port {
        std::vector<std::vector<float>> storage;
        std::vector<float*> pointers;
    };
    void SetupPorts(bool input);
    void Deactivate();

    std::shared_ptr<ClapLibrary> library_;
    clap_host_t host_{};
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_audio_ports_t* audioPorts_ = nullptr;
    const clap_plugin_latency_t* latency_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_timer_support_t* timerSupport_ = nullptr;
    std::vector<clap_audio_buffer_t> inBuffers_, outBuffers_;
    std::vector<Port> inPorts_, outPorts_;
    clap_input_events_t inEvents_{};
    clap_output_events_t outEvents_{};
    double sampleRate_ = 44100;
    int maxBlock_ = 512;
    std::int64_t steadyTime_ = 0;
    bool activated_ = false;
    std::atomic<bool> processing_{false};
    bool editorOpen_ = false;
    std::atomic<bool> callbackRequested_{false}, latencyChanged_{false}, restartRequested_{false};
    std::vector<std::unique_ptr<Timer>> timers_;
};

// Loads format 1: Init, ports for the maximum block, activation; the adapter or the text.
LoadResult ClapLoad(const PluginRef& ref, double sampleRate, int maxBlock, int channels);

}  // namespace pc

#pragma once
// The identity of an installed plug-in, the abstract hosted plug-in every format adapter
// implements, the answer of a load and the host's musical time. Plain values except
// HostedPlugin, which is always owned through std::shared_ptr and destroyed on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pc {

enum Format : std::int32_t { kVst3 = 0, kClap = 1, kAudioUnit = 2 };

struct PluginRef {
    std::int32_t format = 0;  // 0 VST3, 1 CLAP, 2 Audio Unit; anything else cannot be loaded
    std::string path;         // .vst3 bundle or .clap file; empty for an Audio Unit
    std::string id;           // VST3 class id (32 hex digits), CLAP plug-in id, or AU "%08x %08x %08x"
    std::string name;
    std::string vendor;
    std::string category;
    // A slot holds this reference when it names a file or a class.
    bool occupied() const { return !path.empty() || !id.empty(); }
};

struct Transport {
    double tempo = 120;          // beats per minute, above 0
    double ppqPos = 0;           // quarter notes at the first frame
    std::int64_t samplePos = 0;  // sample at the first frame
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    bool playing = false;
};

// One loaded plug-in behind a format adapter. Process runs on the audio thread only, always
// under the chain engine's lock; everything else runs on the main thread.
class HostedPlugin {
public:
    virtual ~HostedPlugin() = default;

    std::function<void(int, int)> onResize;    // the plug-in asks for its editor size; any thread
    std::function<void()> onLatencyChanged;    // the plug-in's latency changed; any thread
    PluginRef ref;
    // The lock every Process call of this instance runs under (the chain engine's, set when
    // it takes the instance). Main-thread work that must not overlap Process, such as a
    // restart the plug-in asked for, holds it; null while the instance is in no engine.
    std::mutex* processLock = nullptr;

    // 1 or 2 channels, same count in and out; may be called again at any time outside Process.
    virtual bool Prepare(double sampleRate, int maxBlock, int channels) = 0;
    virtual int Latency() const = 0;
    virtual bool GetState(std::vector<std::uint8_t>& out) = 0;
    virtual bool SetState(const std::vector<std::uint8_t>& in) = 0;
    virtual void Idle() {}
    virtual bool HasEditor() = 0;
    // parent: an X11 window id on Linux. Reports the editor size in points.
    virtual bool OpenEditor(void* parent, int& width, int& height) = 0;
    virtual void CloseEditor() = 0;
    // In place, non-interleaved; a call longer than the prepared maximum block is rendered in pieces; channels 1 or 2.
    virtual void Process(float** buffers, int channels, int frames, const Transport& transport) = 0;
};

struct LoadResult {
    std::shared_ptr<HostedPlugin> plugin;  // empty on failure
    std::string error;                     // empty on success
};

using Loader = std::function<LoadResult(const PluginRef&, double sampleRate, int maxBlock, int channels)>;

}  // namespace pc

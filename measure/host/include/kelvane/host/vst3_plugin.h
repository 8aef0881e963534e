#pragma once
// One effect class of a plug-in module, hosted as a processor of the measurement engine:
// loaded, set up for a rate and block size, and rendered block by block in 64-bit samples.
#include "kelvane/host/catalog.h"
#include "kelvane/processor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Steinberg::Vst {
class IEditController;
}

namespace kelvane::host {

struct LoadOptions {
    // true: the plug-in is set up for offline processing; false: realtime.
    bool offline = false;
    // Runs the given callable on the plug-in's main thread and returns when it ran there.
    // Empty: such calls are made directly on the calling thread (the command-line tool).
    std::function<void(const std::function<void()>&)> runOnMainThread;
};

// One entry of a plug-in's parameter list.
struct Parameter {
    std::uint32_t id = 0;
    std::string title;
    std::string units;
    std::string valueText;
    double normalized = 0;
    bool readOnly = false;
    bool hidden = false;
};

class Vst3Plugin final : public Processor {
public:
    struct Impl;

    // Opens the class that info names (its module path and class ID; an empty ID takes the
    // module's first processor class). Null with the reason in error on failure; error is
    // cleared on success. Never throws.
    static std::unique_ptr<Vst3Plugin> load(const PluginInfo& info, std::string& error, LoadOptions options);

    ~Vst3Plugin() override;

    // Asked from the plug-in on every call (through the main-thread runner).
    std::uint64_t latencySamples() const override;
    // Sets the plug-in up for blocks of exactly blockSize samples (1..8192) and activates it.
    void reset(double sampleRate, std::uint64_t blockSize) override;
    // Mono: the signal feeds every main input channel; output channel 1 comes back in place.
    void process(double* buffer, std::uint64_t count) override;
    // Main output channels (at most 2).
    int outputChannelCount() const override;
    void processStereo(double* left, double* right, std::uint64_t count) override;

    // One block: inRight feeds input channel 2, inLeft every other; outRight may be null.
    void run(const double* inLeft, const double* inRight, std::uint64_t count, double* outLeft,
             double* outRight);

    // The class actually opened, as the module describes it now.
    const PluginInfo& info() const;
    int inputChannels() const;
    int outputChannels() const;
    bool processes64Bit() const;
    bool offline() const;
    // For the plug-in's editor; null when the plug-in has no edit controller.
    Steinberg::Vst::IEditController* controller() const;

    std::vector<Parameter> parameters() const;
    // Clamps to 0..1; reaches the processor at the start of the next block and the
    // controller at the next idle(). Not counted as an edit.
    void setParameter(std::uint32_t id, double normalized);
    // Main thread: hands the processor's output parameter changes and setParameter values
    // to the controller, then fires the timers that hosted plug-ins registered for their
    // idle work.
    void idle();
    // Parameter edits the plug-in's own controller reported since loading.
    std::uint64_t editCount() const;

    // Component and controller state in one blob beginning "KVSK-VST3-STATE1".
    std::string saveState() const;
    // Restores such a blob. Leaves the plug-in inactive: reset() before processing again.
    // A malformed blob is refused before the plug-in is touched.
    bool loadState(const std::string& blob, std::string& error);

private:
    explicit Vst3Plugin(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The state blob's form: "KVSK-VST3-STATE1", then the component's and the controller's
// state, each as a 64-bit little-endian length and its bytes. Bytes after the controller
// state are ignored when read.
std::string encodeStateBlob(std::string_view component, std::string_view controller);

// Splits a blob into the two states (views into blob). On false, error holds the reason
// ("Not a KV Strakel state", "Truncated state") and the views are untouched.
bool decodeStateBlob(std::string_view blob, std::string_view& component, std::string_view& controller,
                     std::string& error);

}  // namespace kelvane::host

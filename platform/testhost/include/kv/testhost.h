#pragma once
// A small plug-in host for tests: loads a bundle, lists its classes, creates instances,
// sets rate and block size, runs blocks of audio with parameter automation and
// transport, saves and restores state, and records what the plug-in told the host.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kv/vst/hosting.h"

namespace kv::testhost {

using kv::vst::hosting::ClassInfo;
using kv::vst::hosting::Module;

// What a plug-in told its host.
struct HostReport {
    struct Edit {
        uint32_t id;
        double value;
    };
    std::vector<Edit> edits;  // performEdit, in order
    int beginEdits = 0, endEdits = 0;
    int groupEditsStarted = 0, groupEditsFinished = 0;
    std::vector<int32_t> restarts;  // restartComponent flags, in order
    std::vector<std::chrono::steady_clock::time_point> restartTimes;  // when each arrived
    struct Size {
        int width, height;
    };
    std::vector<Size> resizeRequests;  // the editor asked its frame for these sizes
    int restartsWith(int32_t flag) const;
};

struct Transport {
    bool playing = false;
    double tempo = 120;
    int numerator = 4, denominator = 4;
    int64_t samplePos = 0;  // advanced by every block
    double ppqPos = 0;      // advanced by every block from tempo and rate
};

// One parameter as the controller describes it.
struct ParamInfo {
    uint32_t id = 0;
    std::string title, units, valueText;
    int stepCount = 0;
    double defaultNormalized = 0, normalized = 0;
    int32_t flags = 0;
};

// A point of automation: parameter id takes the normalised value at an absolute sample.
struct AutomationPoint {
    int64_t sample;
    uint32_t id;
    double value;
};

// Counts heap allocations and blocking mutex locks on the calling thread while armed. The
// counting comes from the kv_alloc_probe object (replaced operator new and
// pthread_mutex_lock); without it installed() is false and the counts stay 0.
struct AllocationProbe {
    static bool installed();
    static void arm(bool on);
    static uint64_t allocations();
    static uint64_t locks();
    static void reset();
};

class Host;

// An open editor view; removed from its parent when destroyed.
class EditorView {
public:
    ~EditorView();
    Steinberg::IPlugView* view() const { return view_.get(); }
    // The view's size as it reports it.
    Steinberg::ViewRect size() const;

private:
    friend class Instance;
    EditorView() = default;
    struct Frame;
    Steinberg::IPtr<Steinberg::IPlugView> view_;
    Steinberg::IPtr<Frame> frame_;
};

class Instance {
public:
    ~Instance();
    const ClassInfo& info() const { return info_; }

    // Bus layout, rate and block size; activates the plug-in. False with a reason.
    bool setup(double sampleRate, int maxBlock, int inChannels = 2, int outChannels = 2, bool use64 = true,
               std::string* error = nullptr);
    // Deactivates (and reactivates on the next setup).
    void deactivate();
    // Channels the host passes per block; may differ from the arrangement (fewer, or more
    // outputs than the plug-in asked for). Defaults to the arrangement. Counts outside
    // 0..kMaxBlockChannels throw std::invalid_argument.
    static constexpr int kMaxBlockChannels = 64;
    void setBlockChannels(int inChannels, int outChannels);
    int arrangedInputs() const { return arrIn_; }
    int arrangedOutputs() const { return arrOut_; }

    std::vector<ParamInfo> params() const;
    double paramNormalized(uint32_t id) const;
    double paramPlain(uint32_t id) const;
    std::string paramText(uint32_t id, double normalized) const;
    // Queued for the processor at a sample offset of the next block; the controller hears
    // of it after that block (as hosts do).
    void setParam(uint32_t id, double normalized, int sampleOffset = 0);

    Transport& transport() { return transport_; }
    void setChannelContext(const std::string& trackName, int64_t argb);

    // One block in place of 64-bit channels (in.size() inputs, out.size() outputs; a
    // 32-bit instance converts). False when the plug-in failed it.
    bool process(const std::vector<const double*>& in, const std::vector<double*>& out, int frames);
    // Runs whole signals (one vector per channel) in blocks of blockSize with automation;
    // returns the outputs. Throws std::invalid_argument for a block size above the set-up one.
    std::vector<std::vector<double>> render(const std::vector<std::vector<double>>& input, int blockSize,
                                            const std::vector<AutomationPoint>& automation = {});
    // Allocations and locks counted during the plug-in's process calls so far.
    uint64_t processAllocations() const { return processAllocations_; }
    uint64_t processLocks() const { return processLocks_; }

    // The component's state bytes (the controller is the same object or follows it).
    std::string saveState() const;
    bool loadState(const std::string& bytes, std::string& error);

    // Opens the plug-in's editor in a parent of the given type (headless: no window). The
    // host's frame grants every resize the editor asks for and records it in report(), and
    // offers `runLoop` (as a VST3 host offers its Linux::IRunLoop) when one is given.
    std::unique_ptr<EditorView> openEditor(std::string& error, const char* type = kv::vst::kPlatformTypeHeadless,
                                           void* parent = nullptr, Steinberg::Linux::IRunLoop* runLoop = nullptr);

    uint32_t latency() const;
    uint32_t tail() const;
    HostReport& report();
    // A copy taken under the handler's lock, for plug-ins that call from a thread of their own.
    HostReport reportSnapshot() const;

    Steinberg::Vst::IComponent* component() const { return component_.get(); }
    Steinberg::Vst::IAudioProcessor* processor() const { return processor_.get(); }
    Steinberg::Vst::IEditController* controller() const { return controller_.get(); }

private:
    friend class Host;
    Instance() = default;
    struct Handler;
    ClassInfo info_;
    Module::Ptr module_;
    std::shared_ptr<kv::vst::hosting::PluginFactory> ownFactory_;
    Steinberg::IPtr<kv::vst::hosting::PlugProvider> provider_;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component_;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor_;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller_;
    Handler* handler_ = nullptr;
    Host* host_ = nullptr;  // must outlive its instances
    kv::vst::hosting::ParameterChanges inChanges_{0}, outChanges_{0};
    kv::vst::hosting::EventList inEvents_{64}, outEvents_{64};
    Steinberg::Vst::ProcessContext context_{};
    Transport transport_;
    std::vector<std::pair<uint32_t, double>> controllerPending_;
    double sampleRate_ = 0;
    int maxBlock_ = 0;
    int arrIn_ = 0, arrOut_ = 0, blockIn_ = -1, blockOut_ = -1;
    bool use64_ = true;
    bool active_ = false;
    std::vector<Steinberg::Vst::Sample32*> ptr32In_, ptr32Out_;
    std::vector<Steinberg::Vst::Sample64*> ptr64In_, ptr64Out_;
    std::vector<float> convIn_, convOut_;
    uint64_t processAllocations_ = 0, processLocks_ = 0;
};

// Owns the host application context (one per process at a time) and drives idle.
class Host {
public:
    explicit Host(std::string name = "KV Test Host");
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Module::Ptr load(const std::string& bundlePath, std::string& error);
    // The module's effect classes ("Audio Module Class") in factory order.
    static std::vector<ClassInfo> effectClasses(const Module::Ptr& module);
    // A new instance of the class (by plain ID text; empty: the first effect class).
    std::unique_ptr<Instance> create(const Module::Ptr& module, const std::string& classId, std::string& error);
    // The same for a factory linked into the test program itself (no module file), so
    // that a test can also look at the plug-in object behind the interfaces. Takes over
    // the factory reference.
    std::unique_ptr<Instance> createInProcess(Steinberg::IPluginFactory* factory, const std::string& classId,
                                              std::string& error);
    // Fires the plug-ins' idle timers and hands queued values to the controllers.
    void idle(int ticks = 1);
    kv::vst::hosting::HostApplication& application() { return *app_; }

private:
    std::unique_ptr<Instance> createFrom(const kv::vst::hosting::PluginFactory& factory, const std::string& classId,
                                         std::string& error);
    Steinberg::IPtr<kv::vst::hosting::HostApplication> app_;
    std::vector<Instance*> instances_;
    friend class Instance;
};

// Test signals.
std::vector<double> sine(double frequency, double sampleRate, int frames, double amplitude = 0.5, double phase = 0);
std::vector<double> noise(int frames, uint32_t seed, double amplitude = 0.5);

}  // namespace kv::testhost

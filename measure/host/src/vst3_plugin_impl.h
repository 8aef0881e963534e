#pragma once
// Inside of the hosted plug-in, shared by its processing and its state blob.
#include "hosting.h"
#include "kelvane/host/vst3_plugin.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace kelvane::host {

// A parameter value on its way to the processor or the controller.
struct Change {
    std::uint32_t id = 0;
    double value = 0;
};

// The host's side of the controller: counts edits from the plug-in's own editor and
// passes their values on to the processor.
class ComponentHandler final : public Steinberg::Vst::IComponentHandler, public kv::vst::RefCount {
public:
    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override {
        return kv::vst::queryInterfaces<ComponentHandler, Steinberg::Vst::IComponentHandler>(this, iid, obj);
    }
    KV_VST_REFCOUNT_METHODS(ComponentHandler)
    Steinberg::tresult beginEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult endEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override {
        edits.fetch_add(1);
        std::lock_guard lock(mutex);
        pending.push_back(Change{id, value});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult restartComponent(Steinberg::int32 flags) override {
        if (flags & (Steinberg::Vst::kReloadComponent | Steinberg::Vst::kIoChanged)) reloadRequested = true;
        return Steinberg::kResultOk;
    }

    std::mutex mutex;
    std::vector<Change> pending;  // guarded by mutex
    std::atomic<bool> reloadRequested{false};
    std::atomic<std::uint64_t> edits{0};
};

struct Vst3Plugin::Impl {
    using Runner = std::function<void(const std::function<void()>&)>;

    PluginInfo info;
    bool offline = false;
    Runner runOnMainThread;
    kv::vst::hosting::Module::Ptr module;
    Steinberg::IPtr<kv::vst::hosting::PlugProvider> provider;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    Steinberg::IPtr<ComponentHandler> handler;
    kv::vst::hosting::HostProcessData processData;
    kv::vst::hosting::ParameterChanges inputChanges{256};
    kv::vst::hosting::ParameterChanges outputChanges{256};
    kv::vst::hosting::EventList inputEvents{50};
    kv::vst::hosting::EventList outputEvents{50};
    Steinberg::Vst::ProcessContext context{};
    int inChannels = 0;
    int outChannels = 0;
    bool is64Bit = false;
    bool active = false;
    double sampleRate = 0;
    std::uint64_t blockSize = 0;
    std::mutex controllerMutex;
    std::vector<Change> controllerQueue;  // guarded by controllerMutex

    ~Impl();
    void configureBuses();
    // Deactivates a processing plug-in; the caller must reset before the next block.
    void deactivate();
};

// Calls fn through runner (directly when runner is empty); whatever fn throws comes back
// in the calling thread instead of leaving the runner.
void runChecked(const Vst3Plugin::Impl::Runner& runner, const std::function<void()>& fn);

}  // namespace kelvane::host

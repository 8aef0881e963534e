#pragma once
// Host side of VST3: loading modules from bundles, listing their classes, creating and
// connecting component and controller, the host application context with its run loop,
// process data with owned buffers, parameter change lists and the main-to-audio transfer,
// event lists.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kv/vst/module_entry.h"

namespace kv::vst::hosting {

using namespace Steinberg;
using namespace Steinberg::Vst;
using UID = Uid;

struct FactoryInfo {
    std::string vendor, url, email;
    int32 flags = 0;
    bool unicode() const { return flags & PFactoryInfo::kUnicode; }
};

// One class of a factory.
struct ClassInfo {
    UID ID;
    int32 cardinality = 0;
    std::string category, name, vendor, version, sdkVersion;
    std::vector<std::string> subCategories;
    uint32 classFlags = 0;
    // The sub-categories joined by "|", empty when there are none.
    std::string subCategoriesString() const;
};

// A factory with its descriptions in factory order.
class PluginFactory {
public:
    explicit PluginFactory(IPtr<IPluginFactory> factory);
    FactoryInfo info() const;
    std::vector<ClassInfo> classInfos() const;
    // Creates a class and asks it for interface I; empty on failure.
    template <class I>
    IPtr<I> createInstance(const UID& cid) const {
        void* obj = nullptr;
        if (factory_ && factory_->createInstance(cid.tuid(), iidOf<I>(), &obj) == kResultOk && obj)
            return owned(static_cast<I*>(obj));
        return {};
    }
    void setHostContext(FUnknown* context) const;
    IPluginFactory* get() const { return factory_.get(); }

private:
    IPtr<IPluginFactory> factory_;
};

// A loaded module. The code stays loaded while a handle lives.
class Module {
public:
    using Ptr = std::shared_ptr<Module>;
    // Loads a module from a bundle folder (<Name>.vst3) or a module file (.so) and calls
    // its ModuleEntry. Before any code of the file runs, the file must be an x86_64 ELF
    // shared object whose dynamic symbol table exports GetPluginFactory; anything else is
    // refused without being opened. Null with a description on failure.
    static Ptr create(const std::string& path, std::string& errorDescription);
    // Every module in the standard folders (~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3).
    static std::vector<std::string> getModulePaths();
    // The .so inside a bundle path (the path itself when it is a file).
    static std::string binaryPath(const std::string& bundlePath);
    // The bundle's resources folder (<bundle>/Contents/Resources), or empty.
    static std::string resourcesPath(const std::string& bundlePath);

    ~Module();
    const std::string& getName() const { return name_; }
    const std::string& getPath() const { return path_; }
    const PluginFactory& getFactory() const { return *factory_; }

private:
    Module() = default;
    std::string name_, path_;
    void* handle_ = nullptr;
    std::unique_ptr<PluginFactory> factory_;
};

// Checks, without loading it, that a file is a VST3 module this host can load: an x86_64
// ELF shared object exporting GetPluginFactory. False with a description.
bool isLoadableModuleFile(const std::string& soPath, std::string& error);

// The same check on a file's bytes already read; `name` is the file named in the description.
bool isLoadableModuleImage(std::string_view bytes, const std::string& name, std::string& error);

// The host application context: its name, messages and attribute lists, and a run loop
// (Linux::IRunLoop, which a plug-in also finds on the editor's frame) whose timers and
// file-descriptor handlers the host serves from its main thread (runTimers, runEventHandlers).
class HostApplication : public IHostApplication, public Linux::IRunLoop, public RefCount {
public:
    explicit HostApplication(std::string name = "Kelvane Host");
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    KV_VST_REFCOUNT_METHODS(HostApplication)
    tresult PLUGIN_API getName(String128 name) override;
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override;
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override;
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override;
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override;
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override;

    // Fires every registered timer whose period has passed at `nowMs` (a clock of the
    // caller's choice); with force, fires all of them. Main thread only.
    void runTimers(double nowMs, bool force = false);
    size_t timerCount() const { return timers_.size(); }
    // Calls the handlers whose descriptors are readable now (never waits). Main thread only.
    void runEventHandlers();
    size_t eventHandlerCount() const { return handlers_.size(); }
    // Whether the context answers for Linux::IRunLoop (on by default). Off, it behaves like
    // VST3 hosts that offer their run loop only on the editor's frame.
    void setOffersRunLoop(bool offers) { offersRunLoop_ = offers; }

protected:
    virtual ~HostApplication();

private:
    friend class RefCount;
    struct Timer {
        Linux::ITimerHandler* handler;
        uint64 periodMs;
        double lastMs;
    };
    struct Handler {
        Linux::IEventHandler* handler;
        int fd;
    };
    std::string name_;
    std::vector<Timer> timers_;
    std::vector<Handler> handlers_;
    bool offersRunLoop_ = true;
};

// The context handed to plug-ins by PlugProvider: set once by the host.
class PluginContextFactory {
public:
    static PluginContextFactory& instance();
    void setPluginContext(FUnknown* context) { context_ = context; }
    FUnknown* getPluginContext() const { return context_.get(); }

private:
    IPtr<FUnknown> context_;
};

// Creates a class's component and edit controller, initialises both with the plug-in
// context, connects them and hands the component's state to the controller. A
// single-object plug-in (component that is also the controller) is used as both.
class PlugProvider : public RefCount {
public:
    PlugProvider(const PluginFactory& factory, ClassInfo info, bool plugIsGlobal = true);
    uint32 addRef() { return addRefImpl(); }
    uint32 release() { return releaseImpl(this); }

    bool initialize();
    IPtr<IComponent> getComponentPtr() const { return component_; }
    IPtr<IEditController> getControllerPtr() const { return controller_; }
    // With one reference added for the caller.
    IComponent* getComponent() const;
    IEditController* getController() const;
    const ClassInfo& classInfo() const { return info_; }

    virtual ~PlugProvider();

private:
    void terminate();
    const PluginFactory& factory_;
    ClassInfo info_;
    IPtr<IComponent> component_;
    IPtr<IEditController> controller_;
    IPtr<IConnectionPoint> componentCP_, controllerCP_;
    bool separateController_ = false;
};

// One parameter's points in a block; room is reserved up front.
class ParameterValueQueue final : public IParamValueQueue {
public:
    explicit ParameterValueQueue(ParamID id, int32 capacity = 16);
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    ParamID getParameterId() override { return id_; }
    int32 getPointCount() override { return count_; }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    // Points stay sorted by offset; a point at an existing offset replaces its value.
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override;
    void clear(ParamID id) {
        id_ = id;
        count_ = 0;
    }

private:
    struct Point {
        int32 offset;
        ParamValue value;
    };
    ParamID id_;
    std::vector<Point> points_;
    int32 count_ = 0;
};

// The changes of all parameters in a block. Allocates only in setMaxParameters.
class ParameterChanges final : public IParameterChanges {
public:
    explicit ParameterChanges(int32 maxParameters = 0);
    ~ParameterChanges();
    void setMaxParameters(int32 maxParameters);
    void clearQueue() { used_ = 0; }
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getParameterCount() override { return used_; }
    IParamValueQueue* getParameterData(int32 index) override;
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override;

private:
    std::vector<std::unique_ptr<ParameterValueQueue>> queues_;
    int32 used_ = 0;
};

// Hand-over of parameter changes from the editing threads to the audio thread, without locks
// or allocation after setMaxParameters. One reader; writers may be several (the host's UI and a
// hosted plug-in's own threads both edit), so they take turns on a short spin.
class ParameterChangeTransfer {
public:
    explicit ParameterChangeTransfer(int32 maxChanges = 0);
    void setMaxParameters(int32 maxChanges);
    // Writer side, any thread. False when the ring is full, or another writer held it for
    // longer than a brief spin (the change is dropped rather than waited for).
    bool addChange(ParamID id, ParamValue value, int32 sampleOffset);
    // Reader side: moves everything into the list.
    void transferChangesTo(ParameterChanges& changes);
    // Reader side: drops everything pending.
    void removeChanges();

private:
    struct Change {
        ParamID id;
        ParamValue value;
        int32 offset;
    };
    std::vector<Change> ring_;
    std::atomic<uint32> readPos_{0}, writePos_{0};
    std::atomic_flag writing_ = ATOMIC_FLAG_INIT;
};

// A list of events with fixed room.
class EventList final : public IEventList {
public:
    explicit EventList(int32 maxSize = 50);
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getEventCount() override { return count_; }
    tresult getEvent(int32 index, Event& e) override;
    tresult addEvent(Event& e) override;
    void clear() { count_ = 0; }

private:
    std::vector<Event> events_;
    int32 count_ = 0;
};

// Process data that owns buffers for every bus of a component.
class HostProcessData : public ProcessData {
public:
    HostProcessData() = default;
    ~HostProcessData();
    HostProcessData(const HostProcessData&) = delete;
    HostProcessData& operator=(const HostProcessData&) = delete;
    // Buffers of bufferSamples for every audio bus with the channel count of its current
    // arrangement (from the processor when it offers one, else the bus info).
    bool prepare(IComponent& component, int32 bufferSamples, int32 symbolicSampleSize);
    void unprepare();
    int32 channelCount(int32 dir, int32 bus) const;
    float* channel32(int32 dir, int32 bus, int32 channel) const;
    double* channel64(int32 dir, int32 bus, int32 channel) const;
    int32 bufferSamples() const { return bufferSamples_; }
    // Zeroes every buffer of one direction and clears its silence flags.
    void clearBuffers(int32 dir);

private:
    struct Bus {
        std::vector<float> storage32;
        std::vector<double> storage64;
        std::vector<void*> pointers;
    };
    std::vector<AudioBusBuffers> inBuses_, outBuses_;
    std::vector<Bus> inStore_, outStore_;
    int32 bufferSamples_ = 0;
};

}  // namespace kv::vst::hosting

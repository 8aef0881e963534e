#pragma once
// The format wrapper: a plug-in class derived from IPlugVST3 is one object that is the
// module's component, audio processor and edit controller at once.
//
// Parameter IDs are the parameter indices; the host's bypass is the extra parameter
// kBypassParamId. Parameter changes from the host are applied at their sample offsets:
// the block is split there and ProcessBlock sees each part with the values in force.
// The state is framed: "KVPS", framing version, plug-in version, bypass, then the length
// and bytes of the plug-in's SerializeState.
//
// Threads: every host call but the audio ones holds the module lock (iplug/IPlugModule.h),
// and so does every idle tick, so the plug-in code sees one main thread at a time. Idle
// comes from the host context's run loop when it offers one, else from the editor frame's
// run loop while the editor is open there, else from the module's own idle thread.
#include <mutex>
#include <thread>

#include "iplug/IPlugAPIBase.h"
#include "iplug/IPlugModule.h"
#include "kv/vst/module_entry.h"

namespace iplug {

inline constexpr Steinberg::Vst::ParamID kBypassParamId = 65536;
inline constexpr int kMaxChannels = 32;
inline constexpr int kIdleTimerMs = 20;

class IPlugVST3 : public IPlugAPIBase,
                  public Steinberg::Vst::IComponent,
                  public Steinberg::Vst::IAudioProcessor,
                  public Steinberg::Vst::IEditController,
                  public Steinberg::Vst::IConnectionPoint,
                  public Steinberg::Vst::ChannelContext::IInfoListener,
                  public Steinberg::Linux::ITimerHandler,
                  public Steinberg::Linux::IEventHandler,
                  public OwnIdleClient,
                  public kv::vst::RefCount {
public:
    using tresult = Steinberg::tresult;
    using int32 = Steinberg::int32;
    using uint32 = Steinberg::uint32;
    using TBool = Steinberg::TBool;

    IPlugVST3(const InstanceInfo& info, const Config& config);
    ~IPlugVST3() override;

    EAPI GetAPI() const override { return kAPIVST3; }

    // ---- telling the host
    void BeginInformHostOfParamChangeFromUI(int paramIdx) override;
    void SendParameterValueFromUI(int paramIdx, double normalizedValue) override;
    void EndInformHostOfParamChangeFromUI(int paramIdx) override;
    void DirtyParametersFromUI() override;
    void SetLatency(int samples) override;
    void InformHostOfParameterDetailsChange() override;
    bool EditorResizeFromUI(int width, int height) override;
    // The host's bypass, as if the host had set it (for plug-ins that keep a bypass
    // parameter of their own in step with it).
    void SetHostBypassFromUI(bool bypassed);

    // ---- FUnknown
    tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    uint32 addRef() override { return addRefImpl(); }
    // The last reference goes with the module lock held: no idle tick meets a half-destroyed plug-in.
    uint32 release() override;

    // ---- IPluginBase
    tresult initialize(Steinberg::FUnknown* context) override;
    tresult terminate() override;

    // ---- IComponent
    tresult getControllerClassId(Steinberg::TUID classId) override;
    tresult setIoMode(int32 mode) override;
    int32 getBusCount(int32 type, int32 dir) override;
    tresult getBusInfo(int32 type, int32 dir, int32 index, Steinberg::Vst::BusInfo& bus) override;
    tresult getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo, Steinberg::Vst::RoutingInfo& outInfo) override;
    tresult activateBus(int32 type, int32 dir, int32 index, TBool state) override;
    tresult setActive(TBool state) override;
    tresult setState(Steinberg::IBStream* state) override;
    tresult getState(Steinberg::IBStream* state) override;

    // ---- IAudioProcessor
    tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, int32 numIns,
                               Steinberg::Vst::SpeakerArrangement* outputs, int32 numOuts) override;
    tresult getBusArrangement(int32 dir, int32 index, Steinberg::Vst::SpeakerArrangement& arr) override;
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 getLatencySamples() override { return uint32(std::max(GetLatency(), 0)); }
    tresult setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    tresult setProcessing(TBool state) override;
    tresult process(Steinberg::Vst::ProcessData& data) override;
    uint32 getTailSamples() override { return uint32(std::max(GetTailSize(), 0)); }

    // ---- IEditController
    tresult setComponentState(Steinberg::IBStream* state) override;
    int32 getParameterCount() override;
    tresult getParameterInfo(int32 paramIndex, Steinberg::Vst::ParameterInfo& info) override;
    tresult getParamStringByValue(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized,
                                  Steinberg::Vst::String128 string) override;
    tresult getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                  Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue normalizedParamToPlain(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue plainParamToNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::Vst::ParamValue getParamNormalized(Steinberg::Vst::ParamID id) override;
    tresult setParamNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    tresult setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* createView(Steinberg::FIDString name) override;

    // ---- IConnectionPoint (one object is component and controller: nothing to connect)
    tresult connect(Steinberg::Vst::IConnectionPoint* other) override;
    tresult disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    tresult notify(Steinberg::Vst::IMessage* message) override;

    // ---- channel context
    tresult setChannelContextInfos(Steinberg::Vst::IAttributeList* list) override;

    // ---- idle timer and the editor's window-system connection (host's run loop)
    void PLUGIN_API onTimer() override;
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;
    // The module's own idle thread (module lock held); skipped while a frame's loop ticks.
    void OwnIdleTick() override;

    // The view calls these (main thread).
    void ViewAttached(Steinberg::IPlugView* view, Steinberg::IPlugFrame* frame);
    void ViewRemoved(Steinberg::IPlugView* view);
    void ViewFrameChanged(Steinberg::IPlugView* view, Steinberg::IPlugFrame* frame);
    void ViewDiscarded(Steinberg::IPlugView* view);  // released without being attached
    IEditor* ViewEditor() { return EnsureEditor(); }

private:
    // One parameter change at a sample offset; paramIdx -1 is the host's bypass.
    struct PendingChange {
        int32 offset;
        int paramIdx;
        double normalized;
    };
    void ApplyChange(const PendingChange& c);
    void RunSubBlock(sample** in, sample** out, int offset, int nFrames, double blockSamplePos);
    void QueueUINotification(int paramIdx);
    void NotifyHostRestart(int32 flags);
    // One idle tick; the editor's part only on a host's run loop (its UI thread).
    void IdleTick(bool withEditor);
    // Whether the caller is one of the threads that ran process() and not the one that
    // initialised the plug-in: calls a host may make from its audio thread take no lock there.
    bool CalledFromAudioThread() const;
    ModuleLock LockUnlessAudioThread() const { return ModuleLock(!CalledFromAudioThread()); }
    void NoteAudioThread();

    Steinberg::IPtr<Steinberg::FUnknown> mHostContext;
    // The run loop of the host context (our hosts) drives idle for the plug-in's life; a
    // host that offers its run loop only on the editor's frame drives it while the view is
    // attached. The editor's event descriptor goes to whichever loop there is.
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> mRunLoop;
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> mViewTimerLoop;
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> mViewEventLoop;
    Steinberg::IPtr<Steinberg::Vst::IComponentHandler> mHandler;
    Steinberg::IPtr<Steinberg::Vst::IComponentHandler2> mHandler2;
    Steinberg::IPlugView* mView = nullptr;   // the view currently attached (not owned)
    Steinberg::IPlugFrame* mFrame = nullptr;  // its frame (not owned)

    int mInArrangement = 0, mOutArrangement = 0;  // channel counts of the buses
    bool mInBusActive = true, mOutBusActive = true;
    int32 mSampleSize = Steinberg::Vst::kSample32;
    bool mActive = false;

    // Preallocated in setupProcessing: the audio path allocates nothing.
    std::vector<PendingChange> mChanges;
    std::vector<double> mScratch;  // 32-bit conversion, silent inputs, dummy outputs
    int mScratchFrames = 0;

    // Audio thread to idle timer: parameters whose UI needs an update.
    std::unique_ptr<std::atomic<uint8_t>[]> mUIDirty;
    std::atomic<bool> mAnyUIDirty{false};
    std::atomic<bool> mLatencyPending{false};
    // The thread inside process(), so that host notifications made from there wait for
    // the idle tick. A member, not thread-local storage: a dlopen'ed module's thread-locals
    // are allocated (under the loader's lock) on each thread's first touch.
    std::atomic<std::thread::id> mProcessThread{};
    // The thread that initialised the plug-in (the host's main thread) and the threads that
    // have called process(), up to a bound.
    std::atomic<std::thread::id> mMainThread{};
    std::atomic<std::thread::id> mAudioThreads[16]{};
};

// Serialises plug-in construction in the process.
std::mutex& CreationMutex();

// A factory create function for a plug-in class. Constructors run under the module lock
// too, since they meet the module's other instances (taken first: a locked host call may
// create an instance).
template <class Plug>
Steinberg::FUnknown* MakePlug(void*) {
    ModuleLock moduleLock;
    std::lock_guard lock(CreationMutex());
    InstanceInfo info;
    auto* plug = new Plug(info);
    return static_cast<Steinberg::Vst::IComponent*>(plug);
}

}  // namespace iplug

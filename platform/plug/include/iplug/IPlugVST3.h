#pragma once
// The format wrapper: a plug-in class derived from IPlugVST3 is one object that is the
// module's component, audio processor and edit controller at once.
//
// Parameter IDs are the parameter indices; the host's bypass is the extra parameter
// kBypassParamId. Parameter changes from the host are applied at their sample offsets:
// the block is split there and ProcessBlock sees each part with the values in force.
// The state is framed: "KVPS", framing version, plug-in version, bypass, then the length
// and bytes of the plug-in's SerializeState.
#include <mutex>
#include <thread>

#include "iplug/IPlugAPIBase.h"
#include "kv/vst/module_entry.h"

namespace iplug {

inline constexpr kv::vst::ParamID kBypassParamId = 65536;
inline constexpr int kMaxChannels = 32;
inline constexpr int kIdleTimerMs = 20;

class IPlugVST3 : public IPlugAPIBase,
                  public kv::vst::IComponent,
                  public kv::vst::IAudioProcessor,
                  public kv::vst::IEditController,
                  public kv::vst::IConnectionPoint,
                  public kv::vst::ChannelContext::IInfoListener,
                  public kv::vst::ITimerHandler,
                  public kv::vst::RefCount {
public:
    using tresult = kv::vst::tresult;
    using int32 = kv::vst::int32;
    using uint32 = kv::vst::uint32;
    using TBool = kv::vst::TBool;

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
    tresult queryInterface(const kv::vst::TUID iid, void** obj) override;
    uint32 addRef() override { return addRefImpl(); }
    uint32 release() override { return releaseImpl(this); }

    // ---- IPluginBase
    tresult initialize(kv::vst::FUnknown* context) override;
    tresult terminate() override;

    // ---- IComponent
    tresult getControllerClassId(kv::vst::TUID classId) override;
    tresult setIoMode(int32 mode) override;
    int32 getBusCount(int32 type, int32 dir) override;
    tresult getBusInfo(int32 type, int32 dir, int32 index, kv::vst::BusInfo& bus) override;
    tresult getRoutingInfo(kv::vst::RoutingInfo& inInfo, kv::vst::RoutingInfo& outInfo) override;
    tresult activateBus(int32 type, int32 dir, int32 index, TBool state) override;
    tresult setActive(TBool state) override;
    tresult setState(kv::vst::IBStream* state) override;
    tresult getState(kv::vst::IBStream* state) override;

    // ---- IAudioProcessor
    tresult setBusArrangements(kv::vst::SpeakerArrangement* inputs, int32 numIns,
                               kv::vst::SpeakerArrangement* outputs, int32 numOuts) override;
    tresult getBusArrangement(int32 dir, int32 index, kv::vst::SpeakerArrangement& arr) override;
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 getLatencySamples() override { return uint32(std::max(GetLatency(), 0)); }
    tresult setupProcessing(kv::vst::ProcessSetup& setup) override;
    tresult setProcessing(TBool state) override;
    tresult process(kv::vst::ProcessData& data) override;
    uint32 getTailSamples() override { return uint32(std::max(GetTailSize(), 0)); }

    // ---- IEditController
    tresult setComponentState(kv::vst::IBStream* state) override;
    int32 getParameterCount() override;
    tresult getParameterInfo(int32 paramIndex, kv::vst::ParameterInfo& info) override;
    tresult getParamStringByValue(kv::vst::ParamID id, kv::vst::ParamValue valueNormalized,
                                  kv::vst::String128 string) override;
    tresult getParamValueByString(kv::vst::ParamID id, kv::vst::TChar* string,
                                  kv::vst::ParamValue& valueNormalized) override;
    kv::vst::ParamValue normalizedParamToPlain(kv::vst::ParamID id, kv::vst::ParamValue valueNormalized) override;
    kv::vst::ParamValue plainParamToNormalized(kv::vst::ParamID id, kv::vst::ParamValue plainValue) override;
    kv::vst::ParamValue getParamNormalized(kv::vst::ParamID id) override;
    tresult setParamNormalized(kv::vst::ParamID id, kv::vst::ParamValue value) override;
    tresult setComponentHandler(kv::vst::IComponentHandler* handler) override;
    kv::vst::IPlugView* createView(kv::vst::FIDString name) override;

    // ---- IConnectionPoint (one object is component and controller: nothing to connect)
    tresult connect(kv::vst::IConnectionPoint*) override { return kv::vst::kResultOk; }
    tresult disconnect(kv::vst::IConnectionPoint*) override { return kv::vst::kResultOk; }
    tresult notify(kv::vst::IMessage*) override { return kv::vst::kResultFalse; }

    // ---- channel context
    tresult setChannelContextInfos(kv::vst::IAttributeList* list) override;

    // ---- idle timer
    void onTimer() override;

    // The view calls these (main thread).
    void ViewAttached(kv::vst::IPlugView* view, kv::vst::IPlugFrame* frame);
    void ViewRemoved(kv::vst::IPlugView* view);
    void ViewFrameChanged(kv::vst::IPlugView* view, kv::vst::IPlugFrame* frame);
    void ViewDiscarded(kv::vst::IPlugView* view);  // released without being attached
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

    kv::vst::IPtr<kv::vst::FUnknown> mHostContext;
    kv::vst::IPtr<kv::vst::IRunLoop> mRunLoop;
    kv::vst::IPtr<kv::vst::IComponentHandler> mHandler;
    kv::vst::IPtr<kv::vst::IComponentHandler2> mHandler2;
    kv::vst::IPlugView* mView = nullptr;   // the view currently attached (not owned)
    kv::vst::IPlugFrame* mFrame = nullptr;  // its frame (not owned)

    int mInArrangement = 0, mOutArrangement = 0;  // channel counts of the buses
    bool mInBusActive = true, mOutBusActive = true;
    int32 mSampleSize = kv::vst::kSample32;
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
};

// Serialises plug-in construction in the process.
std::mutex& CreationMutex();

// A factory create function for a plug-in class.
template <class Plug>
kv::vst::FUnknown* MakePlug(void*) {
    std::lock_guard lock(CreationMutex());
    InstanceInfo info;
    auto* plug = new Plug(info);
    return static_cast<kv::vst::IComponent*>(plug);
}

}  // namespace iplug

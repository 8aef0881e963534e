// The module's VST3 entry: JUCE's factory, component, controller and editor view behind thin
// objects of our own. Every interface a host can reach is ours, so a host that asks any of them
// for another interface stays in front of JUCE's. What they add:
// - IComponent::setState reads the whole stream and hands JUCE's wrapper only bytes whose framing
//   and value trees are sound (JUCE 7.0.5 trusts the length of its own trailer); anything else is
//   refused and the instance keeps its state.
// - JUCE connects to an X server only as an editor is attached, to the one the host's window
//   lives on (juceruntime::openDisplayFor); the view refuses a window on no display it can name.
// - JUCE is started once for all of our objects (juceruntime::Started) and every JUCE object is
//   made and let go under JUCE's message manager lock: JUCE counts its instances in a plain int
//   and starts and stops itself with the first and last, so a host making or closing instances
//   and views on several threads at once would crash or hang it. The lock order is at startLock
//   (JuceRuntime.cpp).
// - The controller keeps nothing of its own; its getState and setState succeed (JUCE's refuse),
//   so a host that stores the controller's state can restore it.
// - JUCE's view talks to the host's frame through ours, which tells the host of our view and
//   lends JUCE the host's run loop without the reference JUCE 7.0.5 never gives back.
// Interface ids that only JUCE knows go to JUCE's objects, which is how its component and
// controller find each other through the host's connection.
#include "JuceRuntime.h"
#include "WrapperState.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstchannelcontextinfo.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

// JUCE's own entry, renamed when its wrapper is compiled (see CMakeLists.txt).
extern "C" Steinberg::IPluginFactory* PLUGIN_API JuceGetPluginFactory();

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

using parvane::juceruntime::Started;
using parvane::juceruntime::underMessageLock;

// Held while the factory is handed out or let go: JUCE's own entry keeps its factory in a plain
// pointer.
std::mutex factoryLock;

bool same(const TUID a, const TUID b) { return FUnknownPrivate::iidEqual(a, b); }

// Hands out `self` as the interface I when asked for it.
template <class I, class Self>
bool offer(const TUID iid, Self* self, void** obj) {
    if (!same(iid, I::iid)) return false;
    *obj = static_cast<I*>(self);
    self->addRef();
    return true;
}

class RefCounted {
protected:
    virtual ~RefCounted() = default;
    uint32 up() { return ++refs_; }
    uint32 down() {
        const uint32 left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<uint32> refs_{1};
};

#define KV_GUARD_REFCOUNT                                  \
    uint32 PLUGIN_API addRef() override { return up(); } \
    uint32 PLUGIN_API release() override { return down(); }

// The bytes of a state handed on to JUCE: a fixed size and every byte in one read.
class BytesStream final : public IBStream, public ISizeableStream, public RefCounted {
public:
    explicit BytesStream(std::string bytes) : bytes_(std::move(bytes)) {}
    KV_GUARD_REFCOUNT
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (offer<IBStream>(iid, this, obj) || offer<ISizeableStream>(iid, this, obj)) return kResultOk;
        if (same(iid, FUnknown::iid)) {
            *obj = static_cast<IBStream*>(this);
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        const size_t n = numBytes > 0 ? std::min(size_t(numBytes), bytes_.size() - pos_) : 0;
        if (n > 0) std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        if (numBytesRead) *numBytesRead = int32(n);
        return kResultOk;
    }
    tresult PLUGIN_API write(void*, int32, int32* numBytesWritten) override {
        if (numBytesWritten) *numBytesWritten = 0;
        return kResultFalse;
    }
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? int64(pos_) : int64(bytes_.size());
        const int64 to = base + pos;
        if (to < 0 || to > int64(bytes_.size())) return kResultFalse;
        pos_ = size_t(to);
        if (result) *result = to;
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* pos) override {
        if (!pos) return kInvalidArgument;
        *pos = int64(pos_);
        return kResultOk;
    }
    tresult PLUGIN_API getStreamSize(int64& size) override {
        size = int64(bytes_.size());
        return kResultOk;
    }
    tresult PLUGIN_API setStreamSize(int64) override { return kResultFalse; }

private:
    std::string bytes_;
    size_t pos_ = 0;
};

// The whole stream from its start, as JUCE's wrapper reads it; false when it cannot be read
// from the start or holds more than a state may.
bool readWhole(IBStream* stream, std::string& out) {
    if (stream->seek(0, IBStream::kIBSeekSet, nullptr) != kResultOk) return false;
    char chunk[65536];
    for (;;) {
        int32 got = 0;
        const tresult r = stream->read(chunk, int32(sizeof chunk), &got);
        if (got > 0) out.append(chunk, size_t(got));
        if (out.size() > parvane::kMaxComponentStateBytes) return false;
        if (r != kResultOk || got <= 0) return true;
    }
}

// The interfaces both of JUCE's objects offer; Self holds the inner pointers.
template <class Self>
struct UnitInfoForward : IUnitInfo {
    IUnitInfo& units() { return *static_cast<Self*>(this)->units_; }
    int32 PLUGIN_API getUnitCount() override { return units().getUnitCount(); }
    tresult PLUGIN_API getUnitInfo(int32 i, UnitInfo& info) override { return units().getUnitInfo(i, info); }
    int32 PLUGIN_API getProgramListCount() override { return units().getProgramListCount(); }
    tresult PLUGIN_API getProgramListInfo(int32 i, ProgramListInfo& info) override {
        return units().getProgramListInfo(i, info);
    }
    tresult PLUGIN_API getProgramName(ProgramListID list, int32 i, String128 name) override {
        return units().getProgramName(list, i, name);
    }
    tresult PLUGIN_API getProgramInfo(ProgramListID list, int32 i, Vst::CString attribute, String128 value) override {
        return units().getProgramInfo(list, i, attribute, value);
    }
    tresult PLUGIN_API hasProgramPitchNames(ProgramListID list, int32 i) override {
        return units().hasProgramPitchNames(list, i);
    }
    tresult PLUGIN_API getProgramPitchName(ProgramListID list, int32 i, int16 pitch, String128 name) override {
        return units().getProgramPitchName(list, i, pitch, name);
    }
    UnitID PLUGIN_API getSelectedUnit() override { return units().getSelectedUnit(); }
    tresult PLUGIN_API selectUnit(UnitID id) override { return units().selectUnit(id); }
    tresult PLUGIN_API getUnitByBus(MediaType type, BusDirection dir, int32 bus, int32 channel, UnitID& id) override {
        return units().getUnitByBus(type, dir, bus, channel, id);
    }
    tresult PLUGIN_API setUnitProgramData(int32 listOrUnit, int32 i, IBStream* data) override {
        return units().setUnitProgramData(listOrUnit, i, data);
    }
};

template <class Self>
struct ConnectionForward : IConnectionPoint {
    IConnectionPoint& point() { return *static_cast<Self*>(this)->point_; }
    tresult PLUGIN_API connect(IConnectionPoint* other) override { return point().connect(other); }
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override { return point().disconnect(other); }
    tresult PLUGIN_API notify(IMessage* message) override { return point().notify(message); }
};

// Asks JUCE's object for an interface it must have; null when it has not.
template <class I>
IPtr<I> interfaceOf(FUnknown* inner) {
    I* p = nullptr;
    if (inner->queryInterface(I::iid, reinterpret_cast<void**>(&p)) != kResultOk) return {};
    return owned(p);
}

class ComponentGuard final : public IComponent,
                             public IAudioProcessor,
                             public IProcessContextRequirements,
                             public UnitInfoForward<ComponentGuard>,
                             public ConnectionForward<ComponentGuard>,
                             public RefCounted {
public:
    static IPtr<ComponentGuard> wrap(FUnknown* inner) {
        auto c = interfaceOf<IComponent>(inner);
        auto a = interfaceOf<IAudioProcessor>(inner);
        auto r = interfaceOf<IProcessContextRequirements>(inner);
        auto u = interfaceOf<IUnitInfo>(inner);
        auto p = interfaceOf<IConnectionPoint>(inner);
        if (!c || !a || !r || !u || !p) return {};
        return owned(new ComponentGuard(c, a, r, u, p));
    }

    KV_GUARD_REFCOUNT
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (offer<IComponent>(iid, this, obj) || offer<IPluginBase>(iid, this, obj) ||
            offer<IAudioProcessor>(iid, this, obj) || offer<IProcessContextRequirements>(iid, this, obj) ||
            offer<IUnitInfo>(iid, this, obj) || offer<IConnectionPoint>(iid, this, obj))
            return kResultOk;
        if (same(iid, FUnknown::iid)) {
            *obj = static_cast<IComponent*>(this);
            addRef();
            return kResultOk;
        }
        return component_->queryInterface(iid, obj);
    }

    tresult PLUGIN_API initialize(FUnknown* context) override { return component_->initialize(context); }
    tresult PLUGIN_API terminate() override { return component_->terminate(); }

    tresult PLUGIN_API getControllerClassId(TUID classId) override { return component_->getControllerClassId(classId); }
    tresult PLUGIN_API setIoMode(IoMode mode) override { return component_->setIoMode(mode); }
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) override { return component_->getBusCount(type, dir); }
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 i, BusInfo& bus) override {
        return component_->getBusInfo(type, dir, i, bus);
    }
    tresult PLUGIN_API getRoutingInfo(RoutingInfo& in, RoutingInfo& out) override {
        return component_->getRoutingInfo(in, out);
    }
    tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 i, TBool state) override {
        return component_->activateBus(type, dir, i, state);
    }
    tresult PLUGIN_API setActive(TBool state) override { return component_->setActive(state); }
    tresult PLUGIN_API setState(IBStream* state) override {
        if (state == nullptr) return kInvalidArgument;
        std::string bytes;
        if (!readWhole(state, bytes) || !parvane::componentStateAcceptable(bytes.data(), bytes.size()))
            return kResultFalse;
        auto copy = owned(new BytesStream(std::move(bytes)));
        return component_->setState(copy);
    }
    tresult PLUGIN_API getState(IBStream* state) override { return component_->getState(state); }

    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* in, int32 numIn, SpeakerArrangement* out,
                                          int32 numOut) override {
        return audio_->setBusArrangements(in, numIn, out, numOut);
    }
    tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 i, SpeakerArrangement& arr) override {
        return audio_->getBusArrangement(dir, i, arr);
    }
    tresult PLUGIN_API canProcessSampleSize(int32 size) override { return audio_->canProcessSampleSize(size); }
    uint32 PLUGIN_API getLatencySamples() override { return audio_->getLatencySamples(); }
    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override { return audio_->setupProcessing(setup); }
    tresult PLUGIN_API setProcessing(TBool state) override { return audio_->setProcessing(state); }
    tresult PLUGIN_API process(ProcessData& data) override { return audio_->process(data); }
    uint32 PLUGIN_API getTailSamples() override { return audio_->getTailSamples(); }

    uint32 PLUGIN_API getProcessContextRequirements() override { return context_->getProcessContextRequirements(); }

private:
    friend struct UnitInfoForward<ComponentGuard>;
    friend struct ConnectionForward<ComponentGuard>;
    ComponentGuard(IPtr<IComponent> c, IPtr<IAudioProcessor> a, IPtr<IProcessContextRequirements> r,
                   IPtr<IUnitInfo> u, IPtr<IConnectionPoint> p)
        : component_(c), audio_(a), context_(r), units_(u), point_(p) {}
    ~ComponentGuard() override {
        underMessageLock([this] {
            component_ = nullptr;
            audio_ = nullptr;
            context_ = nullptr;
            units_ = nullptr;
            point_ = nullptr;
        });
    }
    Started started_;  // first: JUCE stays started until the rest is let go
    IPtr<IComponent> component_;
    IPtr<IAudioProcessor> audio_;
    IPtr<IProcessContextRequirements> context_;
    IPtr<IUnitInfo> units_;
    IPtr<IConnectionPoint> point_;
};

class ViewGuard;

// The host's frame as JUCE's view sees it. resizeView names our view to the host, which knows no
// other. JUCE 7.0.5 asks the frame for the host's run loop as the view is attached and removed
// and never releases what it got, so the loop is lent without a reference: this frame holds one
// while it lives.
class FrameGuard final : public IPlugFrame, public RefCounted {
public:
    FrameGuard(IPlugFrame* host, IPlugView* front) : host_(host), front_(front) {
        runLoop_ = interfaceOf<Linux::IRunLoop>(host);
    }
    KV_GUARD_REFCOUNT
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (offer<IPlugFrame>(iid, this, obj)) return kResultOk;
        if (same(iid, FUnknown::iid)) {
            *obj = static_cast<IPlugFrame*>(this);
            addRef();
            return kResultOk;
        }
        if (same(iid, Linux::IRunLoop::iid)) {
            *obj = runLoop_.get();
            return runLoop_ ? kResultOk : kNoInterface;
        }
        return host_->queryInterface(iid, obj);
    }
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect* newSize) override { return host_->resizeView(front_, newSize); }
    bool offersRunLoop() const { return runLoop_ != nullptr; }

private:
    IPtr<IPlugFrame> host_;
    IPlugView* front_;  // the view that owns this frame
    IPtr<Linux::IRunLoop> runLoop_;
};

// JUCE's editor view, let go of under the message manager lock like the other JUCE objects. On
// the host's run loop the calls a host makes while the view lives go straight to JUCE's:
// attached, above all, must not run under that lock there, since it makes the calling thread
// JUCE's message thread and stops JUCE's own. Without a run loop JUCE's own message thread goes
// on handling the window's events beside the host's UI thread, so each call runs under the lock,
// with that thread held.
class ViewGuard final : public IPlugView, public IPlugViewContentScaleSupport, public RefCounted {
public:
    // Takes over the reference to `inner`.
    explicit ViewGuard(IPlugView* inner) : inner_(owned(inner)), scale_(interfaceOf<IPlugViewContentScaleSupport>(inner)) {}

    KV_GUARD_REFCOUNT
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (offer<IPlugView>(iid, this, obj) || (scale_ && offer<IPlugViewContentScaleSupport>(iid, this, obj)))
            return kResultOk;
        if (same(iid, FUnknown::iid)) {
            *obj = static_cast<IPlugView*>(this);
            addRef();
            return kResultOk;
        }
        return inner_->queryInterface(iid, obj);
    }

    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override { return inner_->isPlatformTypeSupported(type); }
    tresult PLUGIN_API attached(void* parent, FIDString type) override {
        if (parent != nullptr && type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 &&
            !parvane::juceruntime::openDisplayFor(reinterpret_cast<uintptr_t>(parent)))
            return kResultFalse;
        return onJuceThread([&] { return inner_->attached(parent, type); });
    }
    tresult PLUGIN_API removed() override {
        return onJuceThread([&] { return inner_->removed(); });
    }
    tresult PLUGIN_API onWheel(float distance) override {
        return onJuceThread([&] { return inner_->onWheel(distance); });
    }
    tresult PLUGIN_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) override {
        return onJuceThread([&] { return inner_->onKeyDown(key, keyCode, modifiers); });
    }
    tresult PLUGIN_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) override {
        return onJuceThread([&] { return inner_->onKeyUp(key, keyCode, modifiers); });
    }
    tresult PLUGIN_API getSize(ViewRect* size) override {
        return onJuceThread([&] { return inner_->getSize(size); });
    }
    tresult PLUGIN_API onSize(ViewRect* newSize) override {
        return onJuceThread([&] { return inner_->onSize(newSize); });
    }
    tresult PLUGIN_API onFocus(TBool state) override {
        return onJuceThread([&] { return inner_->onFocus(state); });
    }
    tresult PLUGIN_API setFrame(IPlugFrame* frame) override {
        auto ours = frame ? owned(new FrameGuard(frame, this)) : IPtr<FrameGuard>();
        const tresult r = inner_->setFrame(ours);
        frame_ = ours;
        return r;
    }
    tresult PLUGIN_API canResize() override {
        return onJuceThread([&] { return inner_->canResize(); });
    }
    tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) override {
        return onJuceThread([&] { return inner_->checkSizeConstraint(rect); });
    }

    tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override {
        return onJuceThread([&] { return scale_->setContentScaleFactor(factor); });
    }

private:
    template <class Call>
    tresult onJuceThread(const Call& call) {
        if (frame_ && frame_->offersRunLoop()) return call();
        tresult r = kResultFalse;
        underMessageLock([&] { r = call(); });
        return r;
    }
    ~ViewGuard() override {
        underMessageLock([this] {
            scale_ = nullptr;
            inner_ = nullptr;
        });
    }
    Started started_;  // first: JUCE stays started until the view is let go
    IPtr<IPlugView> inner_;
    IPtr<IPlugViewContentScaleSupport> scale_;
    IPtr<FrameGuard> frame_;
};

class ControllerGuard final : public IEditController,
                              public IEditController2,
                              public IMidiMapping,
                              public ChannelContext::IInfoListener,
                              public UnitInfoForward<ControllerGuard>,
                              public ConnectionForward<ControllerGuard>,
                              public RefCounted {
public:
    static IPtr<ControllerGuard> wrap(FUnknown* inner) {
        auto e = interfaceOf<IEditController>(inner);
        auto e2 = interfaceOf<IEditController2>(inner);
        auto m = interfaceOf<IMidiMapping>(inner);
        auto i = interfaceOf<ChannelContext::IInfoListener>(inner);
        auto u = interfaceOf<IUnitInfo>(inner);
        auto p = interfaceOf<IConnectionPoint>(inner);
        if (!e || !e2 || !m || !i || !u || !p) return {};
        return owned(new ControllerGuard(e, e2, m, i, u, p));
    }

    KV_GUARD_REFCOUNT
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (offer<IEditController>(iid, this, obj) || offer<IPluginBase>(iid, this, obj) ||
            offer<IEditController2>(iid, this, obj) || offer<IMidiMapping>(iid, this, obj) ||
            offer<ChannelContext::IInfoListener>(iid, this, obj) || offer<IUnitInfo>(iid, this, obj) ||
            offer<IConnectionPoint>(iid, this, obj))
            return kResultOk;
        if (same(iid, FUnknown::iid)) {
            *obj = static_cast<IEditController*>(this);
            addRef();
            return kResultOk;
        }
        return edit_->queryInterface(iid, obj);
    }

    tresult PLUGIN_API initialize(FUnknown* context) override { return edit_->initialize(context); }
    tresult PLUGIN_API terminate() override { return edit_->terminate(); }

    tresult PLUGIN_API setComponentState(IBStream* state) override { return edit_->setComponentState(state); }
    // Everything the plug-in keeps travels in the component's state; the controller's is empty.
    tresult PLUGIN_API setState(IBStream* state) override { return state ? kResultOk : kInvalidArgument; }
    tresult PLUGIN_API getState(IBStream* state) override { return state ? kResultOk : kInvalidArgument; }
    int32 PLUGIN_API getParameterCount() override { return edit_->getParameterCount(); }
    tresult PLUGIN_API getParameterInfo(int32 i, ParameterInfo& info) override { return edit_->getParameterInfo(i, info); }
    tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue v, String128 text) override {
        return edit_->getParamStringByValue(id, v, text);
    }
    tresult PLUGIN_API getParamValueByString(ParamID id, TChar* text, ParamValue& v) override {
        return edit_->getParamValueByString(id, text, v);
    }
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID id, ParamValue v) override {
        return edit_->normalizedParamToPlain(id, v);
    }
    ParamValue PLUGIN_API plainParamToNormalized(ParamID id, ParamValue v) override {
        return edit_->plainParamToNormalized(id, v);
    }
    ParamValue PLUGIN_API getParamNormalized(ParamID id) override { return edit_->getParamNormalized(id); }
    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue v) override { return edit_->setParamNormalized(id, v); }
    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) override {
        return edit_->setComponentHandler(handler);
    }
    IPlugView* PLUGIN_API createView(FIDString name) override;

    tresult PLUGIN_API setKnobMode(KnobMode mode) override { return edit2_->setKnobMode(mode); }
    tresult PLUGIN_API openHelp(TBool onlyCheck) override { return edit2_->openHelp(onlyCheck); }
    tresult PLUGIN_API openAboutBox(TBool onlyCheck) override { return edit2_->openAboutBox(onlyCheck); }

    tresult PLUGIN_API getMidiControllerAssignment(int32 bus, int16 channel, CtrlNumber cc, ParamID& id) override {
        return midi_->getMidiControllerAssignment(bus, channel, cc, id);
    }

    tresult PLUGIN_API setChannelContextInfos(IAttributeList* list) override { return info_->setChannelContextInfos(list); }

private:
    friend struct UnitInfoForward<ControllerGuard>;
    friend struct ConnectionForward<ControllerGuard>;
    ControllerGuard(IPtr<IEditController> e, IPtr<IEditController2> e2, IPtr<IMidiMapping> m,
                    IPtr<ChannelContext::IInfoListener> i, IPtr<IUnitInfo> u, IPtr<IConnectionPoint> p)
        : edit_(e), edit2_(e2), midi_(m), info_(i), units_(u), point_(p) {}
    ~ControllerGuard() override {
        underMessageLock([this] {
            edit_ = nullptr;
            edit2_ = nullptr;
            midi_ = nullptr;
            info_ = nullptr;
            units_ = nullptr;
            point_ = nullptr;
        });
    }
    Started started_;  // first: JUCE stays started until the rest is let go
    IPtr<IEditController> edit_;
    IPtr<IEditController2> edit2_;
    IPtr<IMidiMapping> midi_;
    IPtr<ChannelContext::IInfoListener> info_;
    IPtr<IUnitInfo> units_;
    IPtr<IConnectionPoint> point_;
};

IPlugView* PLUGIN_API ControllerGuard::createView(FIDString name) {
    IPlugView* view = nullptr;
    underMessageLock([&] { view = edit_->createView(name); });
    return view ? new ViewGuard(view) : nullptr;
}

class FactoryGuard final : public IPluginFactory3, public RefCounted {
public:
    explicit FactoryGuard(IPluginFactory* inner) : inner_(inner) {
        inner_->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&inner2_));
        inner_->queryInterface(IPluginFactory3::iid, reinterpret_cast<void**>(&inner3_));
    }

    KV_GUARD_REFCOUNT
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (offer<IPluginFactory3>(iid, this, obj) || offer<IPluginFactory2>(iid, this, obj) ||
            offer<IPluginFactory>(iid, this, obj))
            return kResultOk;
        if (same(iid, FUnknown::iid)) {
            *obj = static_cast<IPluginFactory*>(this);
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override { return inner_->getFactoryInfo(info); }
    int32 PLUGIN_API countClasses() override { return inner_->countClasses(); }
    tresult PLUGIN_API getClassInfo(int32 i, PClassInfo* info) override { return inner_->getClassInfo(i, info); }
    tresult PLUGIN_API getClassInfo2(int32 i, PClassInfo2* info) override {
        return inner2_ ? inner2_->getClassInfo2(i, info) : kNotImplemented;
    }
    tresult PLUGIN_API getClassInfoUnicode(int32 i, PClassInfoW* info) override {
        return inner3_ ? inner3_->getClassInfoUnicode(i, info) : kNotImplemented;
    }
    tresult PLUGIN_API setHostContext(FUnknown* context) override {
        return inner3_ ? inner3_->setHostContext(context) : kNotImplemented;
    }

    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        const Started started;
        FUnknown* front = nullptr;
        tresult r = kResultFalse;
        underMessageLock([&] {
            FUnknown* raw = nullptr;
            r = inner_->createInstance(cid, FUnknown::iid, reinterpret_cast<void**>(&raw));
            if (r != kResultOk || raw == nullptr) {
                if (r == kResultOk) r = kResultFalse;
                return;
            }
            const auto made = owned(raw);
            if (interfaceOf<IComponent>(made)) {
                if (auto component = ComponentGuard::wrap(made)) front = static_cast<IComponent*>(component.take());
            } else if (interfaceOf<IEditController>(made)) {
                if (auto controller = ControllerGuard::wrap(made)) front = static_cast<IEditController*>(controller.take());
            }
        });
        if (r != kResultOk) return r;
        if (front == nullptr) return kNoInterface;
        r = front->queryInterface(iid, obj);
        front->release();
        return r;
    }

    static FactoryGuard* live;  // under factoryLock

private:
    ~FactoryGuard() override {
        std::lock_guard<std::mutex> guard(factoryLock);
        if (live == this) live = nullptr;
        if (inner3_) inner3_->release();
        if (inner2_) inner2_->release();
        inner_->release();
    }
    IPluginFactory* inner_;
    IPluginFactory2* inner2_ = nullptr;
    IPluginFactory3* inner3_ = nullptr;
};

FactoryGuard* FactoryGuard::live = nullptr;

}  // namespace

// Like JUCE's own entry: one factory while the host holds it, made again after it let go.
extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
    std::lock_guard<std::mutex> guard(factoryLock);
    if (FactoryGuard::live != nullptr) {
        FactoryGuard::live->addRef();
        return FactoryGuard::live;
    }
    IPluginFactory* inner = JuceGetPluginFactory();
    if (inner == nullptr) return nullptr;
    FactoryGuard::live = new FactoryGuard(inner);
    return FactoryGuard::live;
}

/*
 * Connects the plug-in to a VST3 host as a single object that is both component and edit
 * controller, with a separate view object for the editor. Host calls take the module lock, except
 * on paths made for the audio thread. In process(), parameter changes are sorted by offset and the
 * block is split at them, so that each takes effect at its sample. Work that belongs outside the
 * audio thread is marked in atomic flags and done by IdleTick, which is driven by a host timer or
 * by the module's own idle thread. Saved state is the plug-in's data behind a small checked
 * header.
 */
#include "iplug/IPlugVST3.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace iplug {

using namespace kv::vst;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {
// The audio thread stores and compares thread ids in atomics; an atomic that is not lock-free
// could make it wait on a hidden lock.
static_assert(std::atomic<std::thread::id>::is_always_lock_free);

// The first bytes of a saved state. setState refuses data that starts differently, so changing
// them makes existing states unreadable.
constexpr char kStateMagic[4] = {'K', 'V', 'P', 'S'};

// One pass without branches, so a block of ordinary audio costs next to nothing to check.
template <class T>
bool AllFinite(const T* x, int32 n) {
    // The comparison is false for NaN and for both infinities, so its negation marks them.
    // Collecting the result with |= instead of returning early keeps the loop free of branches.
    int bad = 0;
    for (int32 i = 0; i < n; ++i) bad |= !(std::fabs(x[i]) <= std::numeric_limits<T>::max());
    return bad == 0;
}

// A NaN or infinity that reached a plug-in's filters, smoothers or delays would stay there for
// good; such samples count as silence.
void ZeroNonFinite(double* x, int32 n) {
    for (int32 i = 0; i < n; ++i)
        if (!std::isfinite(x[i])) x[i] = 0.0;
}
// Version of the header around the plug-in's data, separate from the plug-in's own version.
// setState accepts exactly this number.
constexpr int32 kStateFramingVersion = 1;

// The editor view handed to the host. It holds a reference to the plug-in; the editor
// itself is created on first use and destroyed when the host removes the view.
class PlugView final : public IPlugView, public RefCount {
public:
    explicit PlugView(IPlugVST3* plug) : plug_(plug) {}
    tresult queryInterface(const TUID iid, void** obj) override {
        return queryInterfaces<PlugView, IPlugView>(this, iid, obj);
    }
    KV_VST_REFCOUNT_METHODS(PlugView)

    tresult isPlatformTypeSupported(FIDString type) override {
        ModuleLock lock;
        IEditor* e = plug_->ViewEditor();
        return e && type && e->IsPlatformTypeSupported(type) ? kResultTrue : kResultFalse;
    }
    tresult attached(void* parent, FIDString type) override {
        ModuleLock lock;
        IEditor* e = plug_->ViewEditor();
        if (!e || !type || !e->IsPlatformTypeSupported(type) || attached_) return kResultFalse;
        if (!e->Attach(parent, type)) return kResultFalse;
        attached_ = true;
        // ViewAttached asks the editor for its event descriptor, so it is called once Attach has
        // succeeded.
        plug_->ViewAttached(this, frame_);
        return kResultOk;
    }
    tresult removed() override {
        ModuleLock lock;
        if (!attached_) return kResultFalse;
        attached_ = false;
        plug_->ViewRemoved(this);
        return kResultOk;
    }
    tresult onWheel(float) override { return kResultFalse; }
    tresult onKeyDown(char16_t, int16, int16) override { return kResultFalse; }
    tresult onKeyUp(char16_t, int16, int16) override { return kResultFalse; }
    tresult getSize(ViewRect* size) override {
        ModuleLock lock;
        if (!size) return kInvalidArgument;
        IEditor* e = plug_->GetEditor();
        size->left = size->top = 0;
        // Without an editor the stored size is reported, so asking for the size does not depend on
        // one being open.
        size->right = e ? e->Width() : plug_->GetEditorWidth();
        size->bottom = e ? e->Height() : plug_->GetEditorHeight();
        return kResultOk;
    }
    tresult onSize(ViewRect* newSize) override {
        ModuleLock lock;
        if (!newSize) return kInvalidArgument;
        const int w = newSize->getWidth(), h = newSize->getHeight();
        if (IEditor* e = plug_->GetEditor()) {
            // A host may answer resizeView with a call to onSize. If the editor already has that
            // size, nothing is left to do and it is not resized again.
            if (e->Width() == w && e->Height() == h) return kResultOk;
            return e->Resize(w, h) ? kResultOk : kResultFalse;
        }
        plug_->SetEditorSize(w, h, plug_->GetEditorScale());
        return kResultOk;
    }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame* frame) override {
        ModuleLock lock;
        frame_ = frame;
        // The host can set the frame before or after attaching. The view keeps it for attached(),
        // and the plug-in takes it over at once if this view is the one already attached.
        plug_->ViewFrameChanged(this, frame);
        return kResultOk;
    }
    tresult canResize() override {
        ModuleLock lock;
        return plug_->GetConfig().plugHostResize ? kResultTrue : kResultFalse;
    }
    tresult checkSizeConstraint(ViewRect* rect) override {
        ModuleLock lock;
        if (!rect) return kInvalidArgument;
        int minW, maxW, minH, maxH;
        plug_->GetSizeConstraints(minW, maxW, minH, maxH);
        int w = rect->getWidth(), h = rect->getHeight();
        // A view the host may not resize answers with the stored size whatever was asked for.
        if (!plug_->GetConfig().plugHostResize) {
            w = plug_->GetEditorWidth();
            h = plug_->GetEditorHeight();
        } else {
            // A limit of 0 or less means no limit. With a minimum of 400 and a maximum of 0, a
            // request for 300 becomes 400 and one for 3000 stays. The maximum is applied after the
            // minimum, then the editor may adjust the result, and the plug-in has the last word.
            if (minW > 0) w = std::max(w, minW);
            if (maxW > 0) w = std::min(w, maxW);
            if (minH > 0) h = std::max(h, minH);
            if (maxH > 0) h = std::min(h, maxH);
            if (IEditor* e = plug_->GetEditor()) e->ConstrainSize(w, h);
            if (!plug_->OnHostRequestingSupportedViewConfiguration(w, h)) return kResultFalse;
        }
        // The top left corner stays where the host put it; the correction moves the right and
        // bottom edges.
        rect->right = rect->left + w;
        rect->bottom = rect->top + h;
        return kResultTrue;
    }

private:
    friend class kv::vst::RefCount;
    ~PlugView() {
        ModuleLock lock;
        // Covers a host that releases the view without calling removed(). Members are destroyed
        // after this body, so plug_ still keeps the plug-in alive during these calls.
        if (attached_) plug_->ViewRemoved(this);
        else plug_->ViewDiscarded(this);
    }
    IPtr<IPlugVST3> plug_;
    // A plain pointer without a reference of its own, replaced whenever the host calls setFrame.
    IPlugFrame* frame_ = nullptr;
    bool attached_ = false;
};
}  // namespace

std::mutex& CreationMutex() {
    // Constructed on the first call, which the language makes thread-safe, so it does not depend
    // on the order in which static objects are constructed.
    static std::mutex m;
    return m;
}

IPlugVST3::IPlugVST3(const InstanceInfo& info, const Config& config) : IPlugAPIBase(info, config) {
    // At least one entry, so the array exists even for a plug-in without parameters. The loop
    // below gives the flags their starting value.
    mUIDirty.reset(new std::atomic<uint8_t>[size_t(std::max(NParams(), 1))]);
    for (int i = 0; i < std::max(NParams(), 1); ++i) mUIDirty[size_t(i)] = 0;
    for (const auto& c : mIOConfigs) {
        // The widest output layout is the default.
        if (c.nOut >= mOutArrangement) {
            // On a tie the later layout wins: of "1-2 2-2", both with two outputs, the second is
            // taken and the input count becomes 2.
            mOutArrangement = c.nOut;
            mInArrangement = c.nIn;
        }
    }
    mInConnected = mInArrangement;
    mOutConnected = mOutArrangement;
}

IPlugVST3::~IPlugVST3() {
    // The own idle thread ticks while it holds this lock, so no tick on that thread can overlap
    // with the removal of this client.
    ModuleLock lock;
    OwnIdle::Unregister(this);  // a host that released the plug-in without terminate
}

IPlugVST3::uint32 IPlugVST3::release() {
    // Only the holder of the last reference sees a count of one.
    if (refCount() == 1) {
        // The final release destroys the object, derived parts first. Holding the lock from here
        // on keeps idle ticks out for all of that, which a lock taken in this class's destructor
        // would come too late for. The lock lives on the stack, so it outlasts the object.
        ModuleLock lock;
        return releaseImpl(this);
    }
    return releaseImpl(this);
}

tresult IPlugVST3::queryInterface(const TUID iid, void** obj) {
    if (obj && sameId(iidOf<IPluginBase>(), iid)) {  // reached through both component and controller
        // The cast goes through IComponent because IPluginBase is a base of both interfaces and a
        // direct cast would be ambiguous.
        addRef();
        *obj = static_cast<IPluginBase*>(static_cast<IComponent*>(this));
        return kResultOk;
    }
    return queryInterfaces<IPlugVST3, IComponent, IAudioProcessor, IEditController, IConnectionPoint,
                           ChannelContext::IInfoListener, Linux::ITimerHandler, Linux::IEventHandler>(this, iid, obj);
}

// ---- lifecycle

tresult IPlugVST3::initialize(FUnknown* context) {
    ModuleLock lock;
    // CalledFromAudioThread treats this thread as the main thread, even if the host later
    // processes audio on it.
    mMainThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    mHostContext = IPtr<FUnknown>(context);
    // Cleared first so that a second initialize with a host that gives no name does not keep the
    // old one.
    mHostName.clear();
    if (auto app = queryPtr<Vst::IHostApplication>(context)) {
        Vst::String128 name{};
        if (app->getName(name) == kResultOk) mHostName = kv::vst::toUtf8(reinterpret_cast<const char16_t*>(name));
    }
    mHost = LookUpHost(mHostName);
    mRunLoop = queryPtr<Linux::IRunLoop>(context);
    // One idle source is chosen here. If the own thread is chosen, ViewAttached can still find a
    // loop on the frame, and OwnIdleTick then stands back while that timer runs.
    if (mRunLoop) mRunLoop->registerTimer(this, kIdleTimerMs);
    else OwnIdle::Register(this);  // VST3 hosts on Linux offer their loop on the editor's frame only
    return kResultOk;
}

tresult IPlugVST3::terminate() {
    ModuleLock lock;
    // Idle ticks stop before anything they use is taken down. Removing the last client joins the
    // idle thread while this thread holds the module lock; that works because the idle thread
    // waits for the lock in short bounded tries and checks its stop flag in between.
    OwnIdle::Unregister(this);
    // The member is emptied before the call goes out, so a call that comes back in from the host
    // finds no loop and does not unregister twice.
    if (mViewEventLoop) std::exchange(mViewEventLoop, nullptr)->unregisterEventHandler(this);
    if (mViewTimerLoop) std::exchange(mViewTimerLoop, nullptr)->unregisterTimer(this);
    if (mRunLoop) mRunLoop->unregisterTimer(this);
    mRunLoop.reset();
    // The editor is destroyed while the handlers are still set, so an edit it finishes on closing
    // can still reach the host.
    DestroyEditor();
    mHandler2.reset();
    mHandler.reset();
    mHostContext.reset();
    return kResultOk;
}

tresult IPlugVST3::getControllerClassId(TUID) {
    const ModuleLock lock = LockUnlessAudioThread();
    // Component and controller are the same object, so there is no separate controller class to
    // name.
    return kResultFalse;
}
tresult IPlugVST3::setIoMode(int32) {
    ModuleLock lock;
    return kResultOk;
}

int32 IPlugVST3::getBusCount(int32 type, int32 dir) {
    const ModuleLock lock = LockUnlessAudioThread();
    // The answer follows the widest layout, not the current one. With "0-2 2-2" there is an input
    // bus even while 0-2 is selected; it then has no channels.
    if (type == kAudio) return MaxNChannels(dir == kOutput) > 0 ? 1 : 0;
    if (type == kEvent) return (dir == kInput ? mConfig.plugDoesMidiIn : mConfig.plugDoesMidiOut) ? 1 : 0;
    return 0;
}

tresult IPlugVST3::getBusInfo(int32 type, int32 dir, int32 index, BusInfo& bus) {
    const ModuleLock lock = LockUnlessAudioThread();
    // There is at most one bus for a type and direction, so 0 is the one index that can be valid.
    if (index != 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
    bus.mediaType = type;
    bus.direction = dir;
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    if (type == kAudio) {
        bus.channelCount = dir == kInput ? mInArrangement : mOutArrangement;
        copyString(bus.name, 128, dir == kInput ? "Input" : "Output");
    } else {
        // An event bus carries the sixteen MIDI channels.
        bus.channelCount = 16;
        copyString(bus.name, 128, dir == kInput ? "MIDI Input" : "MIDI Output");
    }
    return kResultOk;
}

tresult IPlugVST3::getRoutingInfo(RoutingInfo&, RoutingInfo&) {
    const ModuleLock lock = LockUnlessAudioThread();
    return kNotImplemented;
}

tresult IPlugVST3::activateBus(int32 type, int32 dir, int32 index, TBool state) {
    ModuleLock lock;
    if (index != 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
    // process() counts an inactive audio bus as having no connected channels. For an event bus the
    // call is accepted and nothing is stored.
    if (type == kAudio) (dir == kInput ? mInBusActive : mOutBusActive) = state != 0;
    return kResultOk;
}

tresult IPlugVST3::setActive(TBool state) {
    ModuleLock lock;
    // A repeated call with the same state does nothing, so OnReset and OnActivate run once per
    // real change. The reset comes first, so that activation starts from a fresh state.
    if (state && !mActive) {
        mActive = true;
        OnReset();
        OnActivate(true);
    } else if (!state && mActive) {
        mActive = false;
        OnActivate(false);
    }
    return kResultOk;
}

// ---- state

tresult IPlugVST3::getState(IBStream* stream) {
    ModuleLock lock;
    if (!stream) return kInvalidArgument;
    IByteChunk data;
    if (!SerializeState(data)) return kResultFalse;
    IByteChunk framed;
    // The header is five fields of four bytes: magic, framing version, plug-in version, bypass and
    // data size. With 24 bytes of plug-in data the stream gets 44. setState reads the fields in
    // this same order.
    framed.PutBytes(kStateMagic, 4);
    framed.Put(&kStateFramingVersion);
    const int version = GetPluginVersion();
    framed.Put(&version);
    const int32 bypass = GetBypassed() ? 1 : 0;
    framed.Put(&bypass);
    const int32 size = data.Size();
    framed.Put(&size);
    framed.PutChunk(&data);
    int32 written = 0;
    // A write that reports success but stores fewer bytes counts as failed, since the state could
    // not be read back.
    if (stream->write(framed.GetData(), framed.Size(), &written) != kResultOk || written != framed.Size())
        return kResultFalse;
    return kResultOk;
}

tresult IPlugVST3::setState(IBStream* stream) {
    ModuleLock lock;
    if (!stream) return kInvalidArgument;
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    for (;;) {
        int32 n = 0;
        if (stream->read(buf, sizeof buf, &n) != kResultOk) return kResultFalse;
        // A read of zero bytes marks the end; a short read just continues, because a stream may
        // deliver its data in pieces.
        if (n <= 0) break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    IByteChunk framed;
    framed.PutBytes(bytes.data(), int(bytes.size()));
    char magic[4];
    int32 framing = 0, version = 0, bypass = 0, size = 0;
    int pos = framed.GetBytes(magic, 4, 0);
    if (pos < 0 || std::memcmp(magic, kStateMagic, 4) != 0) return kResultFalse;
    pos = framed.Get(&framing, pos);
    if (pos < 0 || framing != kStateFramingVersion) return kResultFalse;
    pos = framed.Get(&version, pos);
    pos = pos < 0 ? -1 : framed.Get(&bypass, pos);
    pos = pos < 0 ? -1 : framed.Get(&size, pos);
    // The size comes from the stream, so it is checked against the bytes present before it is
    // used. The sum is done in 64 bits so that a huge size cannot wrap around. Bytes after the
    // data are ignored.
    if (pos < 0 || size < 0 || int64_t(pos) + size > framed.Size()) return kResultFalse;
    IByteChunk data;
    // The plug-in gets its own part as a separate chunk that starts at 0, so it cannot read into
    // the header or into what follows the data.
    data.PutBytes(framed.GetData() + pos, size);
    // A plug-in's UnserializeState may set some values before it finds the rest damaged:
    // what it had is kept and put back, so that a refused state changes nothing.
    IByteChunk kept;
    const bool canRestore = SerializeState(kept);
    if (UnserializeState(data, 0) < 0) {
        if (canRestore) UnserializeState(kept, 0);
        return kResultFalse;
    }
    // Bypass changes once the plug-in has accepted its data, so a refused state leaves it as it
    // was.
    mBypassed.store(bypass != 0);
    // The processing side hears of all the parameters first, then the interface side, and
    // OnRestoreState comes when both are up to date.
    OnParamReset(kPresetRecall);
    for (int i = 0; i < NParams(); ++i) {
        OnParamChangeUI(i, kPresetRecall);
        if (mEditor) mEditor->OnParamChanged(i, GetParam(i)->GetNormalized());
    }
    OnRestoreState();
    return kResultOk;
}

tresult IPlugVST3::setComponentState(IBStream*) {
    ModuleLock lock;
    return kResultOk;
}

// ---- processing

tresult IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                      int32 numOuts) {
    ModuleLock lock;
    if (numIns < 0 || numOuts < 0 || numIns > 1 || numOuts > 1) return kResultFalse;
    // The number of buses is fixed by the layouts, so the host must describe exactly the buses
    // that getBusCount reports.
    if (numIns != getBusCount(kAudio, kInput) || numOuts != getBusCount(kAudio, kOutput)) return kResultFalse;
    const int nIn = numIns ? SpeakerArr::getChannelCount(inputs[0]) : 0;
    const int nOut = numOuts ? SpeakerArr::getChannelCount(outputs[0]) : 0;
    // Only an exact pair is accepted. With "1-1 2-2", one input with two outputs is refused and
    // the current arrangement stays.
    for (const auto& c : mIOConfigs) {
        if (c.nIn == nIn && c.nOut == nOut) {
            mInArrangement = nIn;
            mOutArrangement = nOut;
            return kResultOk;
        }
    }
    return kResultFalse;
}

tresult IPlugVST3::getBusArrangement(int32 dir, int32 index, SpeakerArrangement& arr) {
    const ModuleLock lock = LockUnlessAudioThread();
    if (index != 0 || index >= getBusCount(kAudio, dir)) return kInvalidArgument;
    arr = kv::vst::arrangementForChannels(dir == kInput ? mInArrangement : mOutArrangement);
    return kResultOk;
}

tresult IPlugVST3::canProcessSampleSize(int32 size) {
    // Both sizes work because process() converts 32-bit samples to double and back. No lock is
    // needed, as no state is read.
    return size == kSample32 || size == kSample64 ? kResultOk : kResultFalse;
}

tresult IPlugVST3::setupProcessing(ProcessSetup& setup) {
    ModuleLock lock;
    // The comparison is written as !(rate > 0) so that NaN, for which every ordering comparison is
    // false, is refused too.
    if (setup.maxSamplesPerBlock <= 0 || !(setup.sampleRate > 0) || !std::isfinite(setup.sampleRate))
        return kResultFalse;
    mSampleRate = setup.sampleRate;
    mBlockSize = setup.maxSamplesPerBlock;
    mSampleSize = setup.symbolicSampleSize;
    mRenderingOffline = setup.processMode == kOffline;
    // Room for every change the host may send in one block, and for the buffers the
    // 32-bit path, silent inputs and unconnected outputs need.
    mChanges.reserve(4096);
    mScratchFrames = mBlockSize;
    // Three areas of kMaxChannels rows, each row one block long: inputs, converted outputs and
    // unconnected outputs. They are allocated here so that process() does not have to allocate.
    // Until this has run, mScratchFrames keeps process() from touching audio.
    mScratch.assign(size_t(kMaxChannels) * 3 * size_t(mScratchFrames), 0.0);
    return kResultOk;
}

tresult IPlugVST3::setProcessing(TBool) { return kResultOk; }

void IPlugVST3::ApplyChange(const PendingChange& c) {
    // A negative index stands for bypass, which has no IParam of its own.
    if (c.paramIdx < 0) {
        mBypassed.store(c.normalized >= 0.5, std::memory_order_relaxed);
        return;
    }
    IParam* p = GetParam(c.paramIdx);
    const double before = p->Value();
    p->SetNormalized(c.normalized);
    // The stored value is compared, not the incoming one, so a change that rounds to the value
    // already held causes no callback.
    if (p->Value() != before) {
        OnParamChange(c.paramIdx, kHost, c.offset);
        QueueUINotification(c.paramIdx);
    }
}

void IPlugVST3::QueueUINotification(int paramIdx) {
    // The parameter's flag is set before the common flag, which is stored with release order.
    // IdleTick clears the common flag first with acquire order, so a change that arrives during
    // its walk sets the flag again and is found at the next tick at the latest.
    mUIDirty[size_t(paramIdx)].store(1, std::memory_order_relaxed);
    mAnyUIDirty.store(true, std::memory_order_release);
}

void IPlugVST3::RunSubBlock(sample** in, sample** out, int offset, int nFrames, double blockSamplePos) {
    sample* subIn[kMaxChannels];
    sample* subOut[kMaxChannels];
    // Pointers are filled in for the widest layout even when the host connects fewer channels, so
    // a plug-in that indexes up to its declared count finds a buffer behind each one, up to
    // kMaxChannels.
    const int nIn = std::max(MaxNChannels(false), mInConnected);
    const int nOut = std::max(MaxNChannels(true), mOutConnected);
    for (int c = 0; c < nIn && c < kMaxChannels; ++c) subIn[c] = in[c] + offset;
    for (int c = 0; c < nOut && c < kMaxChannels; ++c) subOut[c] = out[c] + offset;
    // The plug-in sees the position of this piece, not of the block: in a block at 48000, the
    // piece that starts at offset 128 sees 48128. A negative position means that the host gave
    // none.
    if (blockSamplePos >= 0) mTimeInfo.mSamplePos = blockSamplePos + offset;
    // Bypass is tested for each piece, so an automated bypass switches at its own sample and not
    // at the next block.
    if (GetBypassed()) {
        for (int c = 0; c < mOutConnected; ++c)
            for (int i = 0; i < nFrames; ++i) subOut[c][i] = c < mInConnected ? subIn[c][i] : 0.0;
        return;
    }
    ProcessBlock(subIn, subOut, nFrames);
}

tresult IPlugVST3::process(ProcessData& data) {
    // The destructor clears the id on every way out of process(). SetLatency compares against it
    // to tell whether it is being called from inside processing.
    struct InProcess {
        std::atomic<std::thread::id>& thread;
        explicit InProcess(std::atomic<std::thread::id>& t) : thread(t) {
            thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        }
        ~InProcess() { thread.store(std::thread::id(), std::memory_order_relaxed); }
    } inProcess(mProcessThread);
    NoteAudioThread();

    const int32 n = data.numSamples;

    // Transport.
    if (const ProcessContext* ctx = data.processContext) {
        using PC = ProcessContext;
        if (ctx->state & PC::kTempoValid) mTimeInfo.mTempo = ctx->tempo;
        mTimeInfo.mSamplePos = double(ctx->projectTimeSamples);
        // A musical position or bar position that the host does not mark as valid becomes -1,
        // whereas an invalid tempo, loop range or time signature leaves the last known one in
        // place.
        mTimeInfo.mPPQPos = (ctx->state & PC::kProjectTimeMusicValid) ? ctx->projectTimeMusic : -1.0;
        mTimeInfo.mLastBar = (ctx->state & PC::kBarPositionValid) ? ctx->barPositionMusic : -1.0;
        if (ctx->state & PC::kCycleValid) {
            mTimeInfo.mCycleStart = ctx->cycleStartMusic;
            mTimeInfo.mCycleEnd = ctx->cycleEndMusic;
        }
        if (ctx->state & PC::kTimeSigValid) {
            mTimeInfo.mNumerator = ctx->timeSigNumerator;
            mTimeInfo.mDenominator = ctx->timeSigDenominator;
        }
        mTimeInfo.mTransportIsRunning = (ctx->state & PC::kPlaying) != 0;
        mTimeInfo.mTransportLoopEnabled = (ctx->state & PC::kCycleActive) != 0;
    }

    // Parameter changes, stably sorted by offset (insertion sort: no allocation).
    mChanges.clear();
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 nq = changes->getParameterCount();
        for (int32 q = 0; q < nq; ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (!queue) continue;
            const ParamID id = queue->getParameterId();
            // Bypass maps to -1, which ApplyChange understands, and an unknown id to -2, which is
            // skipped. The comparison is unsigned, so a very large id cannot pass for a negative
            // index.
            const int idx = id == kBypassParamId ? -1 : (id < ParamID(NParams()) ? int(id) : -2);
            if (idx == -2) continue;
            const int32 points = queue->getPointCount();
            for (int32 p = 0; p < points; ++p) {
                int32 offset = 0;
                ParamValue value = 0;
                if (queue->getPoint(p, offset, value) != kResultOk) continue;
                // Offsets outside the block are moved to its edges. A change at n itself lies
                // behind the last sample and is applied after the audio.
                const PendingChange c{std::clamp(offset, 0, std::max(n, 0)), idx, value};
                // Pushing into a full vector would allocate on the audio thread.
                if (mChanges.size() == mChanges.capacity()) {
                    ApplyChange(c);  // no room left: applied at the block start
                    continue;
                }
                mChanges.push_back(c);
                // The strict comparison keeps points with equal offsets in the order they arrived,
                // so the last one wins. After offsets 10 and 40, a second 10 moves in front of 40
                // and stays behind the first 10.
                for (size_t j = mChanges.size() - 1; j > 0 && mChanges[j - 1].offset > mChanges[j].offset; --j)
                    std::swap(mChanges[j - 1], mChanges[j]);
            }
        }
    }

    // Connected channels of this block.
    mInConnected = (data.numInputs > 0 && mInBusActive && data.inputs) ? std::min(data.inputs[0].numChannels, kMaxChannels) : 0;
    mOutConnected =
        (data.numOutputs > 0 && mOutBusActive && data.outputs) ? std::min(data.outputs[0].numChannels, kMaxChannels) : 0;

    if (n <= 0 || mScratchFrames <= 0) {
        // Hosts may send a block without samples just to deliver parameter changes, so those still
        // take effect. A scratch length of 0 must leave here too, since the loop below advances by
        // it.
        for (const auto& c : mChanges) ApplyChange(c);
        return kResultOk;
    }

    const int nInArr = std::max(MaxNChannels(false), mInConnected);
    const int nOutArr = std::max(MaxNChannels(true), mOutConnected);
    const bool is64 = data.symbolicSampleSize == kSample64;
    // Kept aside because RunSubBlock moves mSamplePos forward with each piece.
    const double blockPos = data.processContext ? mTimeInfo.mSamplePos : -1.0;
    size_t next = 0;

    // Walk the block in pieces that fit the scratch buffers.
    for (int32 chunkStart = 0; chunkStart < n; chunkStart += mScratchFrames) {
        // A block larger than announced is split: with 512 scratch frames, 1200 samples run as
        // 512, 512 and 176.
        const int32 len = std::min(mScratchFrames, n - chunkStart);
        double* scratch = mScratch.data();
        double* silentIn = scratch;  // kMaxChannels rows for inputs, then outputs
        double* convOut = scratch + size_t(kMaxChannels) * size_t(mScratchFrames);
        // Takes what the plug-in writes to output channels that the host did not connect; the
        // contents are not read back.
        double* dummyOut = convOut + size_t(kMaxChannels) * size_t(mScratchFrames);
        sample* in[kMaxChannels];
        sample* out[kMaxChannels];
        for (int c = 0; c < nInArr && c < kMaxChannels; ++c) {
            double* row = silentIn + size_t(c) * size_t(mScratchFrames);
            if (c < mInConnected && is64) {
                double* src = data.inputs[0].channelBuffers64[c] + chunkStart;
                in[c] = src;
                if (!AllFinite(src, len)) {
                    // The samples are cleaned in a copy, so the host's input buffer is not
                    // changed. Ordinary audio skips the copy and is read in place.
                    std::copy(src, src + len, row);
                    ZeroNonFinite(row, len);
                    in[c] = row;
                }
            } else if (c < mInConnected) {
                const float* src = data.inputs[0].channelBuffers32[c] + chunkStart;
                for (int32 i = 0; i < len; ++i) row[i] = src[i];
                if (!AllFinite(src, len)) ZeroNonFinite(row, len);
                in[c] = row;
            } else {
                // The row may still hold samples from a block in which this channel was connected,
                // so it is cleared for each piece.
                std::fill(row, row + len, 0.0);
                in[c] = row;
            }
        }
        for (int c = 0; c < nOutArr && c < kMaxChannels; ++c) {
            if (c < mOutConnected && is64) out[c] = data.outputs[0].channelBuffers64[c] + chunkStart;
            else if (c < mOutConnected) out[c] = convOut + size_t(c) * size_t(mScratchFrames);
            else out[c] = dummyOut + size_t(c) * size_t(mScratchFrames);
        }
        // Split at the parameter changes that fall into this piece.
        int32 pos = 0;
        // With 512 frames and changes at 0, 100, 100 and 300, the pieces are 0 to 100, 100 to 300
        // and 300 to 512. Changes due at or before pos are applied first, so the next one lies
        // beyond pos and each piece has at least one sample.
        while (pos < len) {
            while (next < mChanges.size() && mChanges[next].offset <= chunkStart + pos) ApplyChange(mChanges[next++]);
            int32 end = len;
            // Offsets count from the start of the block, pos from the start of this chunk, hence
            // the subtraction.
            if (next < mChanges.size()) end = std::min(end, mChanges[next].offset - chunkStart);
            RunSubBlock(in, out, pos, end - pos, blockPos < 0 ? -1.0 : blockPos + chunkStart);
            pos = end;
        }
        if (!is64) {
            // In 64-bit mode the plug-in has written straight into the host's buffers; here the
            // connected channels are converted back to float.
            for (int c = 0; c < mOutConnected; ++c) {
                float* dst = data.outputs[0].channelBuffers32[c] + chunkStart;
                for (int32 i = 0; i < len; ++i) dst[i] = float(out[c][i]);
            }
        }
    }
    while (next < mChanges.size()) ApplyChange(mChanges[next++]);
    // Puts the position back to the start of the block, undoing the steps made for the pieces.
    if (blockPos >= 0) mTimeInfo.mSamplePos = blockPos;
    // The output is not examined for silence, so no channel is reported as silent.
    if (data.numOutputs > 0 && data.outputs) data.outputs[0].silenceFlags = 0;
    return kResultOk;
}

// ---- edit controller

int32 IPlugVST3::getParameterCount() {
    const ModuleLock lock = LockUnlessAudioThread();
    // The extra one is bypass, which getParameterInfo places after the plug-in's own parameters.
    return NParams() + 1;
}

tresult IPlugVST3::getParameterInfo(int32 index, ParameterInfo& info) {
    const ModuleLock lock = LockUnlessAudioThread();
    info = ParameterInfo{};
    // The last index is bypass. Its id is a fixed constant and not the index, whereas for the
    // other parameters id and index are the same.
    if (index == NParams()) {
        info.id = kBypassParamId;
        copyString(info.title, 128, "Bypass");
        copyString(info.shortTitle, 128, "Bypass");
        info.stepCount = 1;
        info.defaultNormalizedValue = 0;
        info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
        return kResultOk;
    }
    const IParam* p = GetParam(index);
    if (!p) return kInvalidArgument;
    info.id = ParamID(index);
    copyString(info.title, 128, p->GetName());
    copyString(info.shortTitle, 128, p->GetName());
    copyString(info.units, 128, p->GetLabel());
    info.stepCount = p->GetStepCount();
    info.defaultNormalizedValue = p->GetDefault(true);
    int32 flags = 0;
    if (p->GetCanAutomate()) flags |= ParameterInfo::kCanAutomate;
    // A switch counts as a list when it has texts for its values, which it does if set up with
    // InitBool.
    if (p->Type() == IParam::kTypeEnum || (p->Type() == IParam::kTypeBool && p->NDisplayTexts() > 0))
        flags |= ParameterInfo::kIsList;
    info.flags = flags;
    return kResultOk;
}

tresult IPlugVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    const ModuleLock lock = LockUnlessAudioThread();
    if (id == kBypassParamId) {
        copyString(string, 128, valueNormalized >= 0.5 ? "on" : "off");
        return kResultOk;
    }
    const IParam* p = GetParam(int(id));
    if (!p) return kInvalidArgument;
    std::string text;
    p->GetDisplay(valueNormalized, true, text);
    copyString(string, 128, text);
    return kResultOk;
}

tresult IPlugVST3::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    const ModuleLock lock = LockUnlessAudioThread();
    const std::string text = toUtf8(string);
    if (id == kBypassParamId) {
        valueNormalized = (text == "on" || text == "1") ? 1.0 : 0.0;
        return kResultOk;
    }
    const IParam* p = GetParam(int(id));
    if (!p) return kInvalidArgument;
    // For a linear gain from -60 to 12, "+3 dB" is read as 3 and becomes 63 / 72 = 0.875.
    valueNormalized = p->ToNormalized(p->StringToValue(text));
    return kResultOk;
}

ParamValue IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    const ModuleLock lock = LockUnlessAudioThread();
    const IParam* p = GetParam(int(id));
    // An id without a parameter gets its value back unchanged.
    return p ? p->FromNormalized(valueNormalized) : valueNormalized;
}

ParamValue IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    const ModuleLock lock = LockUnlessAudioThread();
    const IParam* p = GetParam(int(id));
    return p ? p->ToNormalized(plainValue) : plainValue;
}

ParamValue IPlugVST3::getParamNormalized(ParamID id) {
    const ModuleLock lock = LockUnlessAudioThread();
    if (id == kBypassParamId) return GetBypassed() ? 1.0 : 0.0;
    const IParam* p = GetParam(int(id));
    return p ? p->GetNormalized() : 0.0;
}

tresult IPlugVST3::setParamNormalized(ParamID id, ParamValue value) {
    // Some hosts send automation here from their audio thread: there the main-thread half
    // waits for the next idle tick, as for changes that come through process().
    const bool audio = CalledFromAudioThread();
    // The thread is determined before locking, because on the audio thread the lock is not taken
    // at all: waiting for it could hold up the audio.
    const ModuleLock lock(!audio);
    if (id == kBypassParamId) {
        mBypassed.store(value >= 0.5);
        return kResultOk;
    }
    IParam* p = GetParam(int(id));
    if (!p) return kInvalidArgument;
    const double before = p->Value();
    p->SetNormalized(value);
    if (p->Value() != before) {
        OnParamChange(int(id), kHost);
        // On the audio thread the interface and the editor are not touched; the flag leaves them
        // to IdleTick.
        if (audio) {
            QueueUINotification(int(id));
            return kResultOk;
        }
        OnParamChangeUI(int(id), kHost);
        if (mEditor) mEditor->OnParamChanged(int(id), p->GetNormalized());
    }
    return kResultOk;
}

tresult IPlugVST3::setComponentHandler(IComponentHandler* handler) {
    ModuleLock lock;
    mHandler = IPtr<IComponentHandler>(handler);
    // Group editing is an optional interface. Without it DirtyParametersFromUI sends the same
    // edits ungrouped.
    mHandler2 = queryPtr<IComponentHandler2>(handler);
    return kResultOk;
}

IPlugView* IPlugVST3::createView(FIDString name) {
    ModuleLock lock;
    if (!name || std::strcmp(name, Steinberg::Vst::ViewType::kEditor) != 0 || !HasUI()) return nullptr;
    return new PlugView(this);
}

tresult IPlugVST3::connect(IConnectionPoint*) {
    ModuleLock lock;
    return kResultOk;
}

tresult IPlugVST3::disconnect(IConnectionPoint*) {
    ModuleLock lock;
    return kResultOk;
}

tresult IPlugVST3::notify(IMessage*) {
    ModuleLock lock;
    return kResultFalse;
}

tresult IPlugVST3::setChannelContextInfos(IAttributeList* list) {
    ModuleLock moduleLock;
    if (!list) return kInvalidArgument;
    // Taken after the module lock. GetHostTrackName and GetHostTrackColor take just this mutex, so
    // they can run while another thread holds the module lock.
    std::lock_guard lock(mTrackMutex);
    String128 name{};
    if (list->getString(ChannelContext::kChannelNameKey, name, sizeof name) == kResultOk) mTrackName = toUtf8(name);
    int64 color = 0;
    // The mask drops the top byte: 0xFF3366CC is stored as 0x3366CC. A stored colour is therefore
    // not negative, which lets GetHostTrackColor read a negative value as no colour. An attribute
    // missing from the list leaves the earlier value in place.
    if (list->getInt(ChannelContext::kChannelColorKey, color) == kResultOk) mTrackColor = int(color & 0xFFFFFF);
    return kResultOk;
}

// ---- host notifications

void IPlugVST3::BeginInformHostOfParamChangeFromUI(int paramIdx) {
    if (mHandler && GetParam(paramIdx)) mHandler->beginEdit(ParamID(paramIdx));
}

void IPlugVST3::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
    IParam* p = GetParam(paramIdx);
    if (!p) return;
    p->SetNormalized(normalizedValue);
    OnParamChange(paramIdx, kUI);
    OnParamChangeUI(paramIdx, kUI);
    // The value is read back from the parameter, so the host records what is actually held and not
    // what the control asked for. SetParameterValue places this call between the begin and end of
    // an edit, as VST3 expects.
    if (mHandler) mHandler->performEdit(ParamID(paramIdx), p->GetNormalized());
}

void IPlugVST3::EndInformHostOfParamChangeFromUI(int paramIdx) {
    if (mHandler && GetParam(paramIdx)) mHandler->endEdit(ParamID(paramIdx));
}

void IPlugVST3::SetHostBypassFromUI(bool bypassed) {
    // The state is stored even without a handler, so the switch works before the host has
    // connected one.
    mBypassed.store(bypassed);
    if (!mHandler) return;
    mHandler->beginEdit(kBypassParamId);
    mHandler->performEdit(kBypassParamId, bypassed ? 1.0 : 0.0);
    mHandler->endEdit(kBypassParamId);
}

void IPlugVST3::DirtyParametersFromUI() {
    if (!mHandler) return;
    if (mHandler2) mHandler2->startGroupEdit();
    for (int i = 0; i < NParams(); ++i) {
        mHandler->beginEdit(ParamID(i));
        // Sends the values already held, for changes made without telling the host. Each parameter
        // gets a complete edit of its own inside the group.
        mHandler->performEdit(ParamID(i), GetParam(i)->GetNormalized());
        mHandler->endEdit(ParamID(i));
    }
    if (mHandler2) mHandler2->finishGroupEdit();
}

void IPlugVST3::NotifyHostRestart(int32 flags) {
    if (mHandler) mHandler->restartComponent(flags);
}

void IPlugVST3::SetLatency(int samples) {
    // Setting the same latency again does not bother the host, for which a restart can be costly.
    if (mLatency.exchange(samples) == samples) return;
    // Asking for a restart from inside process() would call into the host from its audio thread,
    // so the request is left for the next idle tick.
    if (mProcessThread.load(std::memory_order_relaxed) == std::this_thread::get_id()) mLatencyPending.store(true);
    else NotifyHostRestart(kLatencyChanged);
}

void IPlugVST3::InformHostOfParameterDetailsChange() { NotifyHostRestart(kParamTitlesChanged); }

bool IPlugVST3::EditorResizeFromUI(int width, int height) {
    if (!mView || !mFrame) return false;
    ViewRect r{0, 0, width, height};
    // The host decides first, and a refusal leaves the stored size alone.
    if (mFrame->resizeView(mView, &r) != kResultOk) return false;
    SetEditorSize(width, height, mEditor ? mEditor->Scale() : GetEditorScale());
    return true;
}

// ---- idle and view

void PLUGIN_API IPlugVST3::onTimer() {
    ModuleLock lock;
    // This timer belongs to the host's run loop, so the editor may be served from it.
    IdleTick(true);
}

void IPlugVST3::OwnIdleTick() {
    if (mViewTimerLoop) return;  // the editor's frame ticks this instance on the host's UI thread
    // The idle thread already holds the module lock here. It is not the host's interface thread,
    // so the editor is left out.
    IdleTick(false);
}

void IPlugVST3::IdleTick(bool withEditor) {
    // The exchange clears the request before the host is called, so a latency set during the
    // restart is not lost.
    if (mLatencyPending.exchange(false)) NotifyHostRestart(kLatencyChanged);
    if (mAnyUIDirty.exchange(false, std::memory_order_acquire)) {
        for (int i = 0; i < NParams(); ++i) {
            // Clearing before the callback means that a change arriving during it is marked anew.
            if (!mUIDirty[size_t(i)].exchange(0, std::memory_order_relaxed)) continue;
            OnParamChangeUI(i, kHost);
            if (withEditor && mEditor) mEditor->OnParamChanged(i, GetParam(i)->GetNormalized());
        }
    }
    OnIdle();
    if (withEditor && mEditor) mEditor->OnIdle();
}

void IPlugVST3::onFDIsSet(Linux::FileDescriptor) {
    ModuleLock lock;
    // An event can still arrive after the editor has gone, and is then ignored.
    if (mEditor) mEditor->OnEventFd();
}

bool IPlugVST3::CalledFromAudioThread() const {
    const auto me = std::this_thread::get_id();
    // The main thread is ruled out first: a host that renders on it puts it in the table as well,
    // and its calls should still take the lock.
    if (me == mMainThread.load(std::memory_order_relaxed) || OwnIdle::OnThread()) return false;
    for (const auto& t : mAudioThreads)
        if (t.load(std::memory_order_relaxed) == me) return true;
    return false;
}

void IPlugVST3::NoteAudioThread() {
    const auto me = std::this_thread::get_id();
    for (auto& t : mAudioThreads) {
        auto seen = t.load(std::memory_order_relaxed);
        // Claims a free slot without a lock. If another thread gets there first, the exchange puts
        // that thread's id into seen and the search goes on. On success seen stays empty, which
        // ends the search below. If the table is full the thread is not recorded, and
        // CalledFromAudioThread answers false for it.
        if (seen == std::thread::id()) t.compare_exchange_strong(seen, me, std::memory_order_relaxed);
        if (seen == me || seen == std::thread::id()) return;
    }
}

void IPlugVST3::ViewAttached(IPlugView* view, IPlugFrame* frame) {
    mView = view;
    mFrame = frame;
    // On Linux the host's run loop comes with the frame; the plug-in runs no loop of its own.
    auto frameLoop = queryPtr<Linux::IRunLoop>(frame);
    // The frame's timer is used if the host context gave no loop, so the instance is not ticked
    // twice by the host. The member is set once registration has succeeded, so a later unregister
    // matches a real registration.
    if (frameLoop && !mRunLoop && frameLoop->registerTimer(this, kIdleTimerMs) == kResultOk) mViewTimerLoop = frameLoop;
    // Editor events prefer the frame's loop and fall back on the one from the host context. A
    // descriptor of -1 means there is nothing to watch.
    IPtr<Linux::IRunLoop> eventLoop = frameLoop ? frameLoop : mRunLoop;
    const int fd = mEditor ? mEditor->EventFd() : -1;
    if (eventLoop && fd >= 0 && eventLoop->registerEventHandler(this, fd) == kResultOk) mViewEventLoop = eventLoop;
    OnUIOpen();
}

void IPlugVST3::ViewRemoved(IPlugView* view) {
    // A view that is not the current one must not close the editor another view is showing.
    if (mView != view) return;
    // The loops are released before the editor, because their callbacks reach into it. Detach
    // comes before DestroyEditor, which also stores the last size for the next opening.
    if (mViewEventLoop) std::exchange(mViewEventLoop, nullptr)->unregisterEventHandler(this);
    if (mViewTimerLoop) std::exchange(mViewTimerLoop, nullptr)->unregisterTimer(this);
    if (mEditor) mEditor->Detach();
    DestroyEditor();
    mView = nullptr;
    mFrame = nullptr;
    OnUIClose();
}

void IPlugVST3::ViewDiscarded(IPlugView* view) {
    // A view that was never attached may still have caused an editor to be created, for instance
    // by asking about platform types. It is destroyed unless another view is attached.
    if (!mView || mView == view) DestroyEditor();
}

void IPlugVST3::ViewFrameChanged(IPlugView* view, IPlugFrame* frame) {
    // A frame for a view that is not attached is not taken over here; attached() passes it on
    // later.
    if (mView == view) mFrame = frame;
}

}  // namespace iplug

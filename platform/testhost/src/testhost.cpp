/*
 * Hosts VST 3 plug-ins in a test process: it finds an effect class in a loaded module or a given
 * factory, builds an instance from it, runs audio blocks through it and records what the plug-in
 * calls back. An instance does not process until setup() has succeeded. A parameter set from the
 * host is queued twice: the processor gets it with the next process() call, the controller with
 * the next Host::idle(). Edits made in the plug-in's editor pass through the handler into the next
 * block.
 */
#include "kv/testhost.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace kv::testhost {

using namespace kv::vst;
using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace kv::vst::hosting;

// Counts calls, not bits: a restart that carries several flags counts once. With recorded flags 3
// and 4, asking for 1 gives 1 and asking for 6 gives 2.
int HostReport::restartsWith(int32_t flag) const {
    return int(std::count_if(restarts.begin(), restarts.end(), [&](int32_t f) { return (f & flag) != 0; }));
}

// ---- allocation probe counters (the probe object increments them)

namespace probe {
thread_local bool armed = false;
thread_local uint64_t allocations = 0;
thread_local uint64_t locks = 0;
// One flag for the whole program, while the counters are per thread. While it is false the
// counters prove nothing, so callers ask installed() before they judge a zero.
bool installed = false;
}  // namespace probe

bool AllocationProbe::installed() { return probe::installed; }
void AllocationProbe::arm(bool on) { probe::armed = on; }
uint64_t AllocationProbe::allocations() { return probe::allocations; }
uint64_t AllocationProbe::locks() { return probe::locks; }
void AllocationProbe::reset() {
    probe::allocations = 0;
    probe::locks = 0;
}

// ---- component handler: records everything under a lock (main-thread calls)

struct Instance::Handler final : public IComponentHandler, public IComponentHandler2, public RefCount {
    tresult queryInterface(const TUID iid, void** obj) override {
        return queryInterfaces<Handler, IComponentHandler, IComponentHandler2>(this, iid, obj);
    }
    KV_VST_REFCOUNT_METHODS(Handler)
    tresult beginEdit(ParamID) override {
        std::lock_guard lock(mutex);
        ++report.beginEdits;
        return kResultOk;
    }
    tresult performEdit(ParamID id, ParamValue value) override {
        std::lock_guard lock(mutex);
        report.edits.push_back({id, value});
        // The report keeps the edit for later inspection, while this queue is emptied by the next
        // accepted process() call, which passes the edit to the processor.
        pending.push_back({id, value});
        return kResultOk;
    }
    tresult endEdit(ParamID) override {
        std::lock_guard lock(mutex);
        ++report.endEdits;
        return kResultOk;
    }
    tresult restartComponent(int32 flags) override {
        std::lock_guard lock(mutex);
        report.restarts.push_back(flags);
        report.restartTimes.push_back(std::chrono::steady_clock::now());
        return kResultOk;
    }
    tresult setDirty(TBool) override { return kResultOk; }
    tresult requestOpenEditor(FIDString) override { return kResultFalse; }
    tresult startGroupEdit() override {
        std::lock_guard lock(mutex);
        ++report.groupEditsStarted;
        return kResultOk;
    }
    tresult finishGroupEdit() override {
        std::lock_guard lock(mutex);
        ++report.groupEditsFinished;
        return kResultOk;
    }
    std::mutex mutex;
    HostReport report;
    std::vector<std::pair<ParamID, ParamValue>> pending;  // edits on their way to the processor
};

// ---- host

Host::Host(std::string name) : app_(owned(new HostApplication(std::move(name)))) {
    // The context is one slot for the whole process, so a second Host would replace the first
    // one's entry and its destructor would clear it. Keep one Host alive at a time, and create it
    // before loading modules.
    PluginContextFactory::instance().setPluginContext(static_cast<IHostApplication*>(app_.get()));
}

// Runs before app_ is released, so the context does not keep a pointer to a dead application
// object.
Host::~Host() { PluginContextFactory::instance().setPluginContext(nullptr); }

Module::Ptr Host::load(const std::string& bundlePath, std::string& error) { return Module::create(bundlePath, error); }

std::vector<ClassInfo> Host::effectClasses(const Module::Ptr& module) {
    std::vector<ClassInfo> out;
    if (!module) return out;
    for (auto& c : module->getFactory().classInfos())
        if (c.category == kVstAudioEffectClass) out.push_back(c);
    return out;
}

std::unique_ptr<Instance> Host::create(const Module::Ptr& module, const std::string& classId, std::string& error) {
    if (!module) {
        error = "No module";
        return nullptr;
    }
    auto inst = createFrom(module->getFactory(), classId, error);
    // The instance shares ownership of the module, so the library stays loaded for as long as the
    // instance lives.
    if (inst) inst->module_ = module;
    return inst;
}

std::unique_ptr<Instance> Host::createInProcess(IPluginFactory* factory, const std::string& classId, std::string& error) {
    // owned() takes over the caller's reference to the factory without adding one, so the caller
    // must not release it again, even when creation fails.
    auto wrapped = std::make_shared<kv::vst::hosting::PluginFactory>(owned(factory));
    auto inst = createFrom(*wrapped, classId, error);
    if (inst) inst->ownFactory_ = wrapped;
    return inst;
}

// An empty classId picks the first audio effect class. Registration with the host comes last, and
// the destructor tests what is set, so an early return can drop a half-built instance.
std::unique_ptr<Instance> Host::createFrom(const kv::vst::hosting::PluginFactory& factory, const std::string& classId,
                                           std::string& error) {
    std::vector<ClassInfo> classes;
    for (auto& c : factory.classInfos())
        if (c.category == kVstAudioEffectClass) classes.push_back(c);
    auto it = std::find_if(classes.begin(), classes.end(),
                           [&](const ClassInfo& c) { return classId.empty() || c.ID.toString() == classId; });
    if (it == classes.end()) {
        error = "Plugin class not found in module";
        return nullptr;
    }
    std::unique_ptr<Instance> inst(new Instance);
    inst->info_ = *it;
    inst->provider_ = owned(new PlugProvider(factory, *it));
    if (!inst->provider_->initialize()) {
        error = "Plugin failed to initialize";
        return nullptr;
    }
    inst->component_ = inst->provider_->getComponentPtr();
    inst->processor_ = queryPtr<IAudioProcessor>(inst->component_.get());
    inst->controller_ = inst->provider_->getControllerPtr();
    if (!inst->processor_) {
        error = "Plugin has no audio processor interface";
        return nullptr;
    }
    inst->handler_ = new Instance::Handler;
    if (inst->controller_) inst->controller_->setComponentHandler(inst->handler_);
    inst->inChanges_.setMaxParameters(inst->controller_ ? inst->controller_->getParameterCount() + 1 : 64);
    inst->outChanges_.setMaxParameters(64);
    inst->host_ = this;
    // instances_ holds plain pointers that the destructor removes through host_, so the Host must
    // outlive its instances.
    instances_.push_back(inst.get());
    return inst;
}

void Host::idle(int ticks) {
    for (int t = 0; t < ticks; ++t) {
        for (Instance* inst : instances_) {
            if (!inst->controller_) continue;
            // Takes the whole queue out first: if setParamNormalized() leads to another
            // setParam(), the new entry waits for the next tick and does not disturb this loop.
            auto pending = std::move(inst->controllerPending_);
            inst->controllerPending_.clear();
            for (auto& [id, v] : pending) inst->controller_->setParamNormalized(id, v);
        }
        app_->runTimers(0, true);
    }
}

// ---- instance

Instance::~Instance() {
    // Processing stops before anything is released, and the interface pointers go before the
    // provider they came from. module_ is a member, so it is let go after this body, and the code
    // called here is still loaded.
    deactivate();
    if (controller_) controller_->setComponentHandler(nullptr);
    controller_.reset();
    processor_.reset();
    component_.reset();
    provider_.reset();
    if (handler_) handler_->release();
    if (host_) std::erase(host_->instances_, this);
}

bool Instance::setup(double sampleRate, int maxBlock, int inChannels, int outChannels, bool use64, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    // VST 3 allows bus arrangements and processing setup to change only while the component is
    // inactive. A later failure leaves process() returning false until a setup() succeeds.
    deactivate();
    const int32 nInBuses = component_->getBusCount(kAudio, kInput);
    const int32 nOutBuses = component_->getBusCount(kAudio, kOutput);
    std::vector<SpeakerArrangement> ins(static_cast<size_t>(nInBuses)), outs(static_cast<size_t>(nOutBuses));
    // Starts from the plug-in's current layouts, so that only the main bus is changed and side
    // buses are offered back as they were.
    for (int32 i = 0; i < nInBuses; ++i) processor_->getBusArrangement(kInput, i, ins[size_t(i)]);
    for (int32 i = 0; i < nOutBuses; ++i) processor_->getBusArrangement(kOutput, i, outs[size_t(i)]);
    if (nInBuses > 0) ins[0] = kv::vst::arrangementForChannels(inChannels);
    if (nOutBuses > 0) outs[0] = kv::vst::arrangementForChannels(outChannels);
    if (processor_->setBusArrangements(ins.data(), nInBuses, outs.data(), nOutBuses) != kResultOk)
        return fail("Plugin refused the bus arrangement");
    // Asks again, because the plug-in's answer, not the request, decides the channel counts. A
    // direction without a bus counts as 0 channels.
    SpeakerArrangement a = 0;
    arrIn_ = nInBuses > 0 && processor_->getBusArrangement(kInput, 0, a) == kResultOk ? SpeakerArr::getChannelCount(a) : 0;
    arrOut_ = nOutBuses > 0 && processor_->getBusArrangement(kOutput, 0, a) == kResultOk ? SpeakerArr::getChannelCount(a) : 0;
    for (int32 i = 0; i < nInBuses; ++i) component_->activateBus(kAudio, kInput, i, i == 0);
    for (int32 i = 0; i < nOutBuses; ++i) component_->activateBus(kAudio, kOutput, i, i == 0);
    // A request for 64-bit falls back to 32-bit without an error when the plug-in cannot do it;
    // process() then converts.
    use64_ = use64 && processor_->canProcessSampleSize(kSample64) == kResultOk;
    ProcessSetup ps{};
    ps.processMode = kRealtime;
    ps.symbolicSampleSize = use64_ ? kSample64 : kSample32;
    ps.maxSamplesPerBlock = maxBlock;
    ps.sampleRate = sampleRate;
    if (processor_->setupProcessing(ps) != kResultOk) return fail("Plugin rejected sample rate/block size");
    if (component_->setActive(true) != kResultOk) return fail("Plugin could not be activated");
    processor_->setProcessing(true);
    active_ = true;
    sampleRate_ = sampleRate;
    maxBlock_ = maxBlock;
    // Room for everything process() needs, made here.
    const int maxCh = kMaxBlockChannels;
    // Sized for kMaxBlockChannels rather than the arranged counts, so setBlockChannels() can
    // change the counts between blocks without a new setup().
    ptr32In_.assign(size_t(maxCh), nullptr);
    ptr32Out_.assign(size_t(maxCh), nullptr);
    ptr64In_.assign(size_t(maxCh), nullptr);
    ptr64Out_.assign(size_t(maxCh), nullptr);
    // One row of maxBlock samples for each channel: with a maximum of 64, channel 1 starts at
    // element 64, however short the current block is.
    convIn_.assign(size_t(maxCh) * size_t(maxBlock), 0.0f);
    convOut_.assign(size_t(maxCh) * size_t(maxBlock), 0.0f);
    controllerPending_.reserve(4096);
    handler_->pending.reserve(4096);
    return true;
}

// Stops in the reverse order of setup(). The flag turns a repeated call into a no-op, which
// setup() and the destructor rely on.
void Instance::deactivate() {
    if (!active_) return;
    processor_->setProcessing(false);
    component_->setActive(false);
    active_ = false;
}

// Sets the channel counts that process() uses instead of the arranged ones; the plug-in is not
// asked. Both numbers are checked before either is stored, so a throw keeps the old pair. 0 is
// allowed.
void Instance::setBlockChannels(int inChannels, int outChannels) {
    // process() has room for this many channel pointers and conversion rows.
    for (int n : {inChannels, outChannels})
        if (n < 0 || n > kMaxBlockChannels)
            throw std::invalid_argument("setBlockChannels: " + std::to_string(n) + " channels outside 0.." +
                                        std::to_string(kMaxBlockChannels));
    blockIn_ = inChannels;
    blockOut_ = outChannels;
}

std::vector<ParamInfo> Instance::params() const {
    std::vector<ParamInfo> out;
    if (!controller_) return out;
    for (int32 i = 0; i < controller_->getParameterCount(); ++i) {
        Steinberg::Vst::ParameterInfo pi{};
        if (controller_->getParameterInfo(i, pi) != kResultOk) continue;
        ParamInfo p;
        p.id = pi.id;
        p.title = toUtf8(pi.title);
        p.units = toUtf8(pi.units);
        p.stepCount = pi.stepCount;
        p.defaultNormalized = pi.defaultNormalizedValue;
        // Read from the controller, so a value given to setParam() shows here only after
        // Host::idle().
        p.normalized = controller_->getParamNormalized(pi.id);
        p.valueText = paramText(pi.id, p.normalized);
        p.flags = pi.flags;
        out.push_back(p);
    }
    return out;
}

double Instance::paramNormalized(uint32_t id) const { return controller_ ? controller_->getParamNormalized(id) : 0; }
double Instance::paramPlain(uint32_t id) const {
    return controller_ ? controller_->normalizedParamToPlain(id, controller_->getParamNormalized(id)) : 0;
}

std::string Instance::paramText(uint32_t id, double normalized) const {
    String128 s{};
    if (!controller_ || controller_->getParamStringByValue(id, normalized, s) != kResultOk) return {};
    return toUtf8(s);
}

// sampleOffset counts from the start of the next block passed to process(). The value also waits
// separately for the controller, because the host must tell both halves of a VST 3 plug-in.
void Instance::setParam(uint32_t id, double normalized, int sampleOffset) {
    std::lock_guard lock(handler_->mutex);
    int32 index = 0;
    if (auto* q = inChanges_.addParameterData(id, index)) q->addPoint(sampleOffset, normalized, index);
    controllerPending_.push_back({id, normalized});
}

void Instance::setChannelContext(const std::string& trackName, int64_t argb) {
    auto listener = queryPtr<ChannelContext::IInfoListener>(controller_.get());
    if (!listener) return;
    auto list = owned<IAttributeList>(new HostAttributeList);
    const std::u16string name = toUtf16(trackName);
    list->setString(ChannelContext::kChannelNameKey, name.c_str());
    list->setInt(ChannelContext::kChannelColorKey, argb);
    listener->setChannelContextInfos(list.get());
}

bool Instance::process(const std::vector<const double*>& in, const std::vector<double*>& out, int frames) {
    // A refused block changes nothing: queued parameter points wait for the next accepted one and
    // the transport stays put.
    if (!active_ || frames <= 0 || frames > maxBlock_) return false;
    // The smaller of the wanted count and the pointers supplied: with two arranged channels and
    // one pointer, the bus carries one.
    const int nIn = std::min(blockIn_ >= 0 ? blockIn_ : arrIn_, int(in.size()));
    const int nOut = std::min(blockOut_ >= 0 ? blockOut_ : arrOut_, int(out.size()));
    AudioBusBuffers inBus, outBus;
    inBus.numChannels = nIn;
    outBus.numChannels = nOut;
    for (int c = 0; c < nIn; ++c) {
        if (use64_) {
            // The cast is needed because VST 3 declares input buffers as writable. In 64-bit the
            // plug-in works directly on the caller's arrays, without a copy.
            ptr64In_[size_t(c)] = const_cast<double*>(in[size_t(c)]);
        } else {
            float* row = convIn_.data() + size_t(c) * size_t(maxBlock_);
            for (int i = 0; i < frames; ++i) row[i] = float(in[size_t(c)][i]);
            ptr32In_[size_t(c)] = row;
        }
    }
    for (int c = 0; c < nOut; ++c) {
        if (use64_) ptr64Out_[size_t(c)] = out[size_t(c)];
        else ptr32Out_[size_t(c)] = convOut_.data() + size_t(c) * size_t(maxBlock_);
    }
    if (use64_) {
        inBus.channelBuffers64 = ptr64In_.data();
        outBus.channelBuffers64 = ptr64Out_.data();
    } else {
        inBus.channelBuffers32 = ptr32In_.data();
        outBus.channelBuffers32 = ptr32Out_.data();
    }
    ProcessData pd;
    pd.processMode = kRealtime;
    pd.symbolicSampleSize = use64_ ? kSample64 : kSample32;
    pd.numSamples = frames;
    pd.numInputs = component_->getBusCount(kAudio, kInput) > 0 ? 1 : 0;
    pd.numOutputs = component_->getBusCount(kAudio, kOutput) > 0 ? 1 : 0;
    pd.inputs = pd.numInputs ? &inBus : nullptr;
    pd.outputs = pd.numOutputs ? &outBus : nullptr;

    // Edits from the plug-in's own interface reach the processor at the block start.
    {
        // Taken before the probe is armed, so the host's own lock is not charged to the plug-in.
        std::lock_guard lock(handler_->mutex);
        for (auto& [id, v] : handler_->pending) {
            int32 index = 0;
            if (auto* q = inChanges_.addParameterData(id, index)) q->addPoint(0, v, index);
        }
        handler_->pending.clear();
    }
    pd.inputParameterChanges = &inChanges_;
    // Output changes are cleared before the call, so those of the last block stay in outChanges_
    // afterwards; input changes are cleared after it, so a point is not sent twice.
    outChanges_.clearQueue();
    pd.outputParameterChanges = &outChanges_;
    inEvents_.clear();
    outEvents_.clear();
    pd.inputEvents = &inEvents_;
    pd.outputEvents = &outEvents_;

    context_ = ProcessContext{};
    context_.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid | ProcessContext::kContTimeValid |
                     ProcessContext::kProjectTimeMusicValid | (transport_.playing ? uint32(ProcessContext::kPlaying) : 0u);
    context_.sampleRate = sampleRate_;
    context_.projectTimeSamples = transport_.samplePos;
    context_.continousTimeSamples = transport_.samplePos;
    context_.projectTimeMusic = transport_.ppqPos;
    context_.tempo = transport_.tempo;
    context_.timeSigNumerator = transport_.numerator;
    context_.timeSigDenominator = transport_.denominator;
    pd.processContext = &context_;

    // The probe counts from here to arm(false), which covers the plug-in's process() alone. The
    // counters restart for each block and are added to the instance's running totals.
    AllocationProbe::reset();
    AllocationProbe::arm(true);
    const tresult r = processor_->process(pd);
    AllocationProbe::arm(false);
    processAllocations_ += AllocationProbe::allocations();
    processLocks_ += AllocationProbe::locks();

    inChanges_.clearQueue();
    if (!use64_) {
        for (int c = 0; c < nOut; ++c)
            for (int i = 0; i < frames; ++i) out[size_t(c)][i] = ptr32Out_[size_t(c)][i];
    }
    transport_.samplePos += frames;
    // Quarter notes: seconds played times beats per second. 24000 frames at 48000 Hz and tempo 120
    // give 0.5 * 2 = 1. The position moves on even when playing is false.
    transport_.ppqPos += frames / sampleRate_ * transport_.tempo / 60.0;
    return r == kResultOk;
}

std::vector<std::vector<double>> Instance::render(const std::vector<std::vector<double>>& input, int blockSize,
                                                  const std::vector<AutomationPoint>& automation) {
    if (blockSize <= 0 || blockSize > maxBlock_)
        throw std::invalid_argument("render: block size " + std::to_string(blockSize) + " outside 1.." +
                                    std::to_string(maxBlock_) + " (the set-up maximum)");
    // The first channel sets the length, so the others must be at least as long. With no channels
    // nothing is processed; a plug-in without inputs needs a dummy channel to run.
    const size_t frames = input.empty() ? 0 : input[0].size();
    const int nOut = std::max(blockOut_ >= 0 ? blockOut_ : arrOut_, 0);
    std::vector<std::vector<double>> output(size_t(nOut), std::vector<double>(frames, 0.0));
    auto points = automation;
    // A stable sort keeps the given order of points at the same sample.
    std::stable_sort(points.begin(), points.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.sample < b.sample; });
    size_t next = 0;
    std::vector<const double*> in(input.size());
    std::vector<double*> out(output.size());
    for (size_t start = 0; start < frames; start += size_t(blockSize)) {
        const int n = int(std::min(frames - start, size_t(blockSize)));
        // Sends the points that fall before this block's end. With blocks of 64, a point at sample
        // 100 goes out with the block starting at 64, at offset 36. A negative position becomes
        // offset 0, and points past the input's end are not sent.
        while (next < points.size() && points[next].sample < int64_t(start + size_t(n))) {
            const auto& p = points[next++];
            setParam(p.id, p.value, int(std::max<int64_t>(0, p.sample - int64_t(start))));
        }
        for (size_t c = 0; c < input.size(); ++c) in[c] = input[c].data() + start;
        for (size_t c = 0; c < output.size(); ++c) out[c] = output[c].data() + start;
        // Stops at the first failed block and leaves the blocks after it at zero.
        if (!process(in, out, n)) break;
    }
    return output;
}

std::string Instance::saveState() const {
    auto stream = owned(new MemoryStream);
    if (component_->getState(stream.get()) != kResultOk) return {};
    return stream->str();
}

bool Instance::loadState(const std::string& bytes, std::string& error) {
    auto stream = owned(new MemoryStream(bytes.data(), int64(bytes.size())));
    if (component_->setState(stream.get()) != kResultOk) {
        error = "Plugin rejected component state";
        return false;
    }
    if (controller_) {
        // A second stream over the same bytes, because the component has moved the read position
        // of the first. The controller needs them too, or params() would go on showing the old
        // values.
        auto again = owned(new MemoryStream(bytes.data(), int64(bytes.size())));
        controller_->setComponentState(again.get());
    }
    return true;
}

struct EditorView::Frame final : public IPlugFrame, public RefCount {
    // Borrows the report and mutex of the instance's handler, so an EditorView must be destroyed
    // before its Instance.
    Frame(HostReport& r, std::mutex& m, Linux::IRunLoop* loop) : report(r), mutex(m), runLoop(loop) {}
    tresult queryInterface(const TUID iid, void** obj) override {
        if (runLoop && obj && sameId(iid, iidOf<Linux::IRunLoop>())) return runLoop->queryInterface(iid, obj);
        return queryInterfaces<Frame, IPlugFrame>(this, iid, obj);
    }
    KV_VST_REFCOUNT_METHODS(Frame)
    tresult resizeView(IPlugView* view, ViewRect* r) override {
        if (!view || !r) return kInvalidArgument;
        {
            std::lock_guard lock(mutex);
            report.resizeRequests.push_back({r->getWidth(), r->getHeight()});
        }
        // Called after the lock is released: the view may report back through the handler, which
        // takes the same non-recursive mutex and would deadlock. The size asked for is granted
        // unchanged.
        return view->onSize(r);
    }
    HostReport& report;
    std::mutex& mutex;
    IPtr<Linux::IRunLoop> runLoop;
};

EditorView::~EditorView() {
    if (view_) {
        view_->removed();
        view_->setFrame(nullptr);
    }
}

ViewRect EditorView::size() const {
    ViewRect r;
    if (view_) view_->getSize(&r);
    return r;
}

std::unique_ptr<EditorView> Instance::openEditor(std::string& error, const char* type, void* parent,
                                                 Linux::IRunLoop* runLoop) {
    if (!controller_) {
        error = "Plugin has no edit controller";
        return nullptr;
    }
    auto view = owned(controller_->createView(Steinberg::Vst::ViewType::kEditor));
    if (!view) {
        error = "Plugin has no editor";
        return nullptr;
    }
    if (view->isPlatformTypeSupported(type) != kResultTrue) {
        error = std::string("Plugin editor does not support ") + type;
        return nullptr;
    }
    std::unique_ptr<EditorView> ev(new EditorView);
    ev->frame_ = owned(new EditorView::Frame(handler_->report, handler_->mutex, runLoop));
    // Set before attached(), because the plug-in may ask the frame for the run loop or a new size
    // while it attaches. If attaching fails, the frame is taken off again, since it goes away with
    // ev.
    view->setFrame(ev->frame_.get());
    if (view->attached(parent, type) != kResultOk) {
        view->setFrame(nullptr);
        error = "Plugin editor could not be attached";
        return nullptr;
    }
    ev->view_ = view;
    return ev;
}

uint32_t Instance::latency() const { return processor_->getLatencySamples(); }
uint32_t Instance::tail() const { return processor_->getTailSamples(); }

// Gives direct access without the lock; while another thread may be recording, use
// reportSnapshot(), which copies under it.
HostReport& Instance::report() { return handler_->report; }

HostReport Instance::reportSnapshot() const {
    std::lock_guard lock(handler_->mutex);
    return handler_->report;
}

// ---- signals

std::vector<double> sine(double frequency, double sampleRate, int frames, double amplitude, double phase) {
    std::vector<double> s(size_t(std::max(frames, 0)));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / sampleRate + phase);
    return s;
}

std::vector<double> noise(int frames, uint32_t seed, double amplitude) {
    std::vector<double> s(size_t(std::max(frames, 0)));
    // Zero would stay zero through the shifts below, so seed 0 gives the same noise as seed 1.
    uint32_t x = seed ? seed : 1;
    for (auto& v : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // x runs over 1..4294967295, so values lie between -amplitude and amplitude. Seed 1 gives
        // x = 270369 first, which maps to about -0.99987 times amplitude.
        v = amplitude * (double(x) / 2147483648.0 - 1.0);
    }
    return s;
}

}  // namespace kv::testhost

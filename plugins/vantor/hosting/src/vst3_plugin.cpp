/*
 * Runs one VST3 plug-in for the host: loading, audio, state, parameters and the X11 editor.
 * Vst3Load calls Init, then Prepare, and Process does nothing until Prepare has succeeded.
 * Parameter edits, from the plug-in's editor or from Edit, pass through the Handler into
 * transfer_, and Process moves them to the plug-in with the next piece of audio. The Frame passes
 * the editor's size requests to onResize and its timers and event handlers to the loop HostRunLoop
 * returns.
 */
#include "pc/vst3_plugin.h"

#include <algorithm>
#include <cstring>

#include "pc/vst3_state.h"

namespace pc {

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace hosting = kv::vst::hosting;
using kv::vst::MemoryStream;

namespace {

class VantorHostApplication final : public hosting::HostApplication {
public:
    VantorHostApplication() : HostApplication("KV Vantor") {
        // Like the DAWs KV Vantor runs in, the context offers no run loop; editors find one
        // on their frame.
        setOffersRunLoop(false);
    }
    tresult PLUGIN_API getName(String128 name) override {
        kv::vst::copyString(name, 128, "KV Vantor");
        // The name buffer holds 128 characters; writing the last one keeps it terminated whatever
        // the copy did.
        name[127] = 0;
        return kResultOk;
    }
};

// Borrowed, not owned: whoever sets it must keep the loop alive until it is replaced or set back
// to null.
Linux::IRunLoop* gRunLoop = nullptr;

}  // namespace

// Asked anew on each registration, so a loop set later serves the calls that follow. Without one,
// the shared context does the job itself, although it does not offer a run loop to plug-ins.
Linux::IRunLoop& HostRunLoop() {
    if (gRunLoop) return *gRunLoop;
    return Vst3HostContext();
}

hosting::HostApplication& Vst3HostContext() {
    // Built on the first call and shared by all plug-ins of the process. owned() takes over the
    // reference that new created instead of adding another.
    static IPtr<hosting::HostApplication> context = owned<hosting::HostApplication>(new VantorHostApplication);
    return *context;
}

void SetVst3RunLoop(Linux::IRunLoop* loop) { gRunLoop = loop; }

// ---- handler and frame ----------------------------------------------------------------------

struct Vst3Plugin::Handler final : public IComponentHandler {
    explicit Handler(Vst3Plugin* p) : plugin(p) {}
    // A plain back pointer: the plug-in object owns its handler and frame, so it outlives both.
    Vst3Plugin* plugin;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (kv::vst::sameId(iid, kv::vst::iidOf<IComponentHandler>()) || kv::vst::sameId(iid, kv::vst::iidOf<FUnknown>())) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The count is constant because the owning Vst3Plugin decides the lifetime; a release from the
    // plug-in must not delete the object.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    // The edit is only queued here, at sample offset 0. Process drains the queue, so the processor
    // sees the value at the start of the next piece it renders.
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override {
        plugin->transfer_.addChange(id, value, 0);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32 flags) override {
        // The callback is optional, so it is tested before the call.
        if ((flags & kLatencyChanged) && plugin->onLatencyChanged) plugin->onLatencyChanged();
        return kResultOk;
    }
};

struct Vst3Plugin::Frame final : public IPlugFrame, public Linux::IRunLoop {
    explicit Frame(Vst3Plugin* p) : plugin(p) {}
    Vst3Plugin* plugin;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (kv::vst::sameId(iid, kv::vst::iidOf<IPlugFrame>()) || kv::vst::sameId(iid, kv::vst::iidOf<FUnknown>())) {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        if (kv::vst::sameId(iid, kv::vst::iidOf<Linux::IRunLoop>())) {
            *obj = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* rect) override {
        if (!view || !rect) return kInvalidArgument;
        // The host hears of the size first, then the view is told to lay itself out. With a
        // PluginWindow the callback only queues the request, so the X window itself changes on a
        // later idle tick.
        if (plugin->onResize) plugin->onResize(rect->getWidth(), rect->getHeight());
        view->onSize(rect);
        return kResultOk;
    }
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd) override {
        return HostRunLoop().registerEventHandler(h, fd);
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* h) override {
        return HostRunLoop().unregisterEventHandler(h);
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms) override {
        return HostRunLoop().registerTimer(h, ms);
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override { return HostRunLoop().unregisterTimer(h); }
};

// ---- adapter --------------------------------------------------------------------------------

Vst3Plugin::Vst3Plugin() : handler_(new Handler(this)), frame_(new Frame(this)) {}

// The order matters: the editor goes first, then processing stops, then the controller lets go of
// the handler that dies with this object. The interfaces are released before the module, because
// their code lives in the library that the module keeps loaded.
Vst3Plugin::~Vst3Plugin() {
    CloseEditor();
    Deactivate();
    if (controller_) controller_->setComponentHandler(nullptr);
    processor_ = nullptr;
    component_ = nullptr;
    controller_ = nullptr;
    provider_ = nullptr;
    module_.reset();
}

// Undoes the end of Prepare in reverse: processing off, then inactive. The early return also
// covers an object whose Init failed and whose processor_ may be null.
void Vst3Plugin::Deactivate() {
    if (!active_) return;
    processor_->setProcessing(false);
    component_->setActive(false);
    active_ = false;
}

bool Vst3Plugin::Init(const PluginRef& ref, std::string& error) {
    hosting::HostApplication& context = Vst3HostContext();
    hosting::PluginContextFactory::instance().setPluginContext(static_cast<IHostApplication*>(&context));
    module_ = hosting::Module::create(ref.path, error);
    if (!module_) return false;
    const hosting::PluginFactory& factory = module_->getFactory();
    hosting::ClassInfo chosen;
    bool found = false;
    for (const hosting::ClassInfo& c : factory.classInfos()) {
        if (c.category != kVstAudioEffectClass) continue;
        // An empty id, as in an entry made from a file name alone, takes the first audio effect
        // class; otherwise the text of the id must match exactly.
        if (ref.id.empty() || c.ID.toString() == ref.id) {
            chosen = c;
            found = true;
            break;
        }
    }
    if (!found) {
        error = ref.id.empty() ? "No effect in this file" : "Plugin class not found";
        return false;
    }
    provider_ = owned(new hosting::PlugProvider(factory, chosen, true));
    if (!provider_->initialize()) {
        error = "Plugin failed to start";
        return false;
    }
    component_ = provider_->getComponentPtr();
    controller_ = provider_->getControllerPtr();
    processor_ = kv::vst::queryPtr<IAudioProcessor>(component_.get());
    // The controller may be missing, and later code tests for it; a component and a processor are
    // required, and the rest of the class uses them untested once Init has succeeded.
    if (!component_ || !processor_) {
        error = "Not an audio effect";
        return false;
    }
    if (controller_) controller_->setComponentHandler(handler_.get());
    // The parameter hides the member of the same name, hence this->. Id, name and vendor come from
    // the class found, so an entry with an empty id ends up with the real one.
    this->ref.format = kVst3;
    this->ref.path = ref.path;
    this->ref.category = ref.category;
    this->ref.id = chosen.ID.toString();
    this->ref.name = chosen.name;
    this->ref.vendor = chosen.vendor;
    return true;
}

// Builds three linked layers: storage holds the samples, pointers the address of each channel, and
// buses the address of each pointer list. The outer vectors get their full size before the loop,
// because growing them later would leave those addresses dangling.
void Vst3Plugin::SetupBuses(int direction, int count, Buses& buses, Pointers& pointers, Storage& storage) {
    buses.assign(size_t(count), AudioBusBuffers{});
    pointers.assign(size_t(count), {});
    storage.assign(size_t(count), {});
    for (int b = 0; b < count; ++b) {
        SpeakerArrangement arr = 0;
        processor_->getBusArrangement(direction, b, arr);
        int channels = 0;
        // Each set bit is one speaker, and a &= a - 1 clears the lowest: stereo, 3, goes to 2 and
        // then 0, so two channels. If the query fails, arr stays 0 and the bus gets no channels.
        for (SpeakerArrangement a = arr; a; a &= a - 1) ++channels;
        // Only the first bus of each direction is switched on; the others still get silent
        // buffers, so every entry handed to the plug-in is filled in.
        component_->activateBus(kAudio, direction, b, b == 0);
        storage[size_t(b)].assign(size_t(channels), std::vector<float>(size_t(maxBlock_), 0.f));
        for (auto& ch : storage[size_t(b)]) pointers[size_t(b)].push_back(ch.data());
        buses[size_t(b)].numChannels = channels;
        buses[size_t(b)].channelBuffers32 = channels > 0 ? pointers[size_t(b)].data() : nullptr;
        buses[size_t(b)].silenceFlags = 0;
    }
}

bool Vst3Plugin::Prepare(double sampleRate, int maxBlock, int channels) {
    // Buses and setup may only change while the plug-in is inactive, so a repeated Prepare stops
    // it first.
    Deactivate();
    sampleRate_ = sampleRate;
    // At least 1, since Process advances by this amount and a step of 0 would never end.
    maxBlock_ = std::max(maxBlock, 1);
    channels_ = std::max(channels, 1);
    const SpeakerArrangement wanted = channels_ < 2 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    const int nIn = component_->getBusCount(kAudio, kInput);
    const int nOut = component_->getBusCount(kAudio, kOutput);
    std::vector<SpeakerArrangement> ins(size_t(nIn), 0), outs(size_t(nOut), 0);
    // The current arrangements are read first so that only the main buses are changed and side
    // buses ask for what they already have.
    for (int b = 0; b < nIn; ++b) processor_->getBusArrangement(kInput, b, ins[size_t(b)]);
    for (int b = 0; b < nOut; ++b) processor_->getBusArrangement(kOutput, b, outs[size_t(b)]);
    if (nIn > 0) ins[0] = wanted;
    if (nOut > 0) outs[0] = wanted;
    // The plug-in may refuse, and the answer is not needed: SetupBuses reads the arrangement back
    // and sizes the buffers to what the plug-in really uses, while Process bridges any difference
    // in channel count.
    processor_->setBusArrangements(ins.data(), nIn, outs.data(), nOut);
    SetupBuses(kInput, nIn, inBuses_, inPointers_, inStorage_);
    SetupBuses(kOutput, nOut, outBuses_, outPointers_, outStorage_);
    const int nEventIn = component_->getBusCount(kEvent, kInput);
    for (int b = 0; b < nEventIn; ++b) component_->activateBus(kEvent, kInput, b, false);
    ProcessSetup setup{kRealtime, kSample32, maxBlock_, sampleRate_};
    if (processor_->setupProcessing(setup) != kResultOk) return false;
    inChanges_.setMaxParameters(256);
    outChanges_.setMaxParameters(256);
    transfer_.setMaxParameters(1024);
    if (component_->setActive(true) != kResultOk) return false;
    processor_->setProcessing(true);
    active_ = true;
    return true;
}

int Vst3Plugin::Latency() const { return processor_ ? int(processor_->getLatencySamples()) : 0; }

void Vst3Plugin::Process(float** buffers, int channels, int frames, const Transport& transport) {
    // Without a successful Prepare the buffers pass through unchanged.
    if (frames <= 0 || !active_) return;
    // A host block longer than the prepared maximum is rendered in prepared-size pieces, each
    // with the transport of its first frame, as the chain engine splits its own blocks. A piece
    // the plug-in fails keeps its input; the pieces after it are still offered.
    for (int offset = 0; offset < frames; offset += maxBlock_) {
        // With 1000 frames and a maximum of 512 the pieces are 512 and 488 frames long.
        const int n = std::min(frames - offset, maxBlock_);
        const int last = std::max(channels, 1) - 1;
        if (!inBuses_.empty() && inBuses_[0].numChannels > 0)
            for (int i = 0; i < inBuses_[0].numChannels; ++i)
                std::memcpy(inPointers_[0][size_t(i)], buffers[std::min(i, last)] + offset, sizeof(float) * size_t(n));
        // Cleared before the transfer, so a change is delivered once: in a split block the first
        // piece carries what was waiting.
        inChanges_.clearQueue();
        transfer_.transferChangesTo(inChanges_);
        outChanges_.clearQueue();
        events_.clear();

        context_.state = ProcessContext::kProjectTimeMusicValid | ProcessContext::kTempoValid |
                         ProcessContext::kTimeSigValid | (transport.playing ? ProcessContext::kPlaying : 0);
        context_.sampleRate = sampleRate_;
        context_.projectTimeSamples = transport.samplePos + offset;
        // Offset in seconds times quarter notes per second: 480 frames at 48000 Hz and tempo 120
        // add 0.01 * 2 = 0.02 quarter notes.
        context_.projectTimeMusic = transport.ppqPos + double(offset) / sampleRate_ * transport.tempo / 60.0;
        context_.tempo = transport.tempo;
        context_.timeSigNumerator = transport.numerator;
        context_.timeSigDenominator = transport.denominator;

        ProcessData data;
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = n;
        data.numInputs = int32(inBuses_.size());
        data.numOutputs = int32(outBuses_.size());
        data.inputs = inBuses_.empty() ? nullptr : inBuses_.data();
        data.outputs = outBuses_.empty() ? nullptr : outBuses_.data();
        data.inputParameterChanges = &inChanges_;
        data.outputParameterChanges = &outChanges_;
        data.inputEvents = &events_;
        data.outputEvents = nullptr;
        data.processContext = &context_;
        for (auto& b : outBuses_) b.silenceFlags = 0;
        if (processor_->process(data) != kResultOk) continue;
        if (outBuses_.empty() || outBuses_[0].numChannels <= 0) continue;
        const int lastOut = outBuses_[0].numChannels - 1;
        // Host channels beyond the plug-in's last output repeat it, so a mono plug-in sounds on
        // both sides; surplus plug-in outputs are dropped.
        for (int i = 0; i < std::max(channels, 0); ++i)
            std::memcpy(buffers[i] + offset, outPointers_[0][size_t(std::min(i, lastOut))], sizeof(float) * size_t(n));
    }
}

void Vst3Plugin::Append(std::vector<std::uint8_t>& out, const MemoryStream& stream) {
    AppendVst3Part(out, stream.data(), size_t(stream.size()));
}

bool Vst3Plugin::GetState(std::vector<std::uint8_t>& out) {
    auto comp = owned(new MemoryStream);
    // Checked before out is cleared, so a failure leaves the caller's bytes as they were.
    if (component_->getState(comp) != kResultOk) return false;
    auto ctrl = owned(new MemoryStream);
    if (controller_) controller_->getState(ctrl);
    out.clear();
    Append(out, *comp);
    // Written even without a controller, as an empty part, so the saved data has the same two-part
    // form each time.
    Append(out, *ctrl);
    return true;
}

bool Vst3Plugin::SetState(const std::vector<std::uint8_t>& in) {
    Vst3StateParts parts;
    if (!SplitVst3State(in, parts)) return false;
    auto comp = owned(new MemoryStream(in.data() + parts.componentOffset, int64(parts.componentSize)));
    const bool ok = component_->setState(comp) == kResultOk;
    if (ok && controller_) {
        // The component has read the stream, so it is rewound before the controller reads the same
        // bytes. The controller learns the component's state first and its own state after, and
        // only the component's result decides the return value.
        comp->seek(0, IBStream::kIBSeekSet, nullptr);
        controller_->setComponentState(comp);
        if (parts.controllerSize > 0) {
            auto ctrl = owned(new MemoryStream(in.data() + parts.controllerOffset, int64(parts.controllerSize)));
            controller_->setState(ctrl);
        }
    }
    return ok;
}

void Vst3Plugin::Edit(ParamID id, ParamValue normalized) {
    // Setting the controller updates only its side, such as the editor's display; the handler
    // calls below queue the same value for the processor.
    if (controller_) controller_->setParamNormalized(id, normalized);
    handler_->beginEdit(id);
    handler_->performEdit(id, normalized);
    handler_->endEdit(id);
}

bool Vst3Plugin::HasEditor() {
    if (!controller_) return false;
    if (view_) return true;
    // A trial view, released on return. While an editor is open the answer comes from view_, so no
    // second view is made.
    IPtr<IPlugView> view = owned(controller_->createView(ViewType::kEditor));
    return view && view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) == kResultOk;
}

bool Vst3Plugin::OpenEditor(void* parent, int& width, int& height) {
    if (!controller_ || view_) return false;
    IPtr<IPlugView> view = owned(controller_->createView(ViewType::kEditor));
    if (!view || view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultOk) return false;
    // The frame must be in place before attaching, as the view may ask it for the run loop or a
    // resize during that call.
    view->setFrame(frame_.get());
    if (view->attached(parent, kPlatformTypeX11EmbedWindowID) != kResultOk) {
        view->setFrame(nullptr);
        return false;
    }
    ViewRect r;
    // If the view gives no size, width and height keep the caller's values.
    if (view->getSize(&r) == kResultOk) {
        width = r.getWidth();
        height = r.getHeight();
    }
    // Kept only after everything succeeded, so CloseEditor never calls removed() on a view that
    // was not attached.
    view_ = view;
    return true;
}

void Vst3Plugin::CloseEditor() {
    if (!view_) return;
    // The frame stays set during removed(), so the view can still take its timers and event
    // handlers off the run loop.
    view_->removed();
    view_->setFrame(nullptr);
    view_ = nullptr;
}

// On either failure the shared pointer lets the half-built plug-in go, and its destructor copes
// with whatever stage was reached. An empty error text gets a general message in its place.
LoadResult Vst3Load(const PluginRef& ref, double sampleRate, int maxBlock, int channels) {
    auto plugin = std::make_shared<Vst3Plugin>();
    std::string error;
    if (!plugin->Init(ref, error)) return {nullptr, error.empty() ? "VST3 could not be loaded" : error};
    if (!plugin->Prepare(sampleRate, maxBlock, channels))
        return {nullptr, "VST3 does not support this channel layout / sample rate"};
    return {plugin, {}};
}

}  // namespace pc

/*
 * Loads one VST3 effect, prepares it and runs it block by block, carrying parameter changes
 * between its processor and its controller. The order is load(), reset(), then process() or
 * processStereo() with exactly the block size given to reset(). Two queues hold changes:
 * handler->pending goes into the next processed block, and controllerQueue waits until idle()
 * hands it to the controller. setParameter() fills both, while values the processor reports during
 * run() go only to the second. Each queue has its own mutex, and the two are not held together
 * here.
 */
#include "vst3_plugin_impl.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kelvane::host {

using namespace kv::vst;
using namespace Steinberg;
using namespace Steinberg::Vst;
namespace hosting = kv::vst::hosting;

// Runs fn through the runner, or directly when there is none, and hands its exception to the
// caller. The exception is caught inside the lambda so that it does not unwind through the
// runner's own code. The runner must finish the call before it returns, because the lambda refers
// to fn and kept by reference.
void runChecked(const Vst3Plugin::Impl::Runner& runner, const std::function<void()>& fn) {
    if (!runner) {
        fn();
        return;
    }
    std::exception_ptr kept;
    runner([&] {
        try {
            fn();
        } catch (...) {
            kept = std::current_exception();
        }
    });
    if (kept) std::rethrow_exception(kept);
}

// ---- Impl

Vst3Plugin::Impl::~Impl() {
    // A failed load() also ends here with a half-filled Impl: active is still false then, and
    // controller may be null.
    try {
        deactivate();
        processData.unprepare();
        if (controller) controller->setComponentHandler(nullptr);
    } catch (...) {
    }
    // The provider terminates and disconnects the plug-in; the module goes last.
    for (auto release : {+[](Impl& i) { i.controller.reset(); }, +[](Impl& i) { i.processor.reset(); },
                         +[](Impl& i) { i.component.reset(); }, +[](Impl& i) { i.provider.reset(); },
                         +[](Impl& i) { i.handler.reset(); }, +[](Impl& i) { i.module.reset(); }}) {
        // Each release has its own try block, so an exception from one does not keep the later
        // ones from running.
        try {
            release(*this);
        } catch (...) {
        }
    }
}

// Does nothing when already inactive, so callers need not check. The two calls undo those of
// reset() in reverse order.
void Vst3Plugin::Impl::deactivate() {
    if (!active) return;
    processor->setProcessing(false);
    component->setActive(false);
    active = false;
}

void Vst3Plugin::Impl::configureBuses() {
    const int32 ins = component->getBusCount(kAudio, kInput);
    const int32 outs = component->getBusCount(kAudio, kOutput);
    if (ins < 1) throw std::runtime_error("Plugin has no audio input (generators are not supported)");
    if (outs < 1) throw std::runtime_error("Plugin has no audio output");
    // Only the main buses: side-chains and auxiliary outputs stay off.
    for (int32 i = 0; i < ins; ++i) component->activateBus(kAudio, kInput, i, i == 0);
    for (int32 i = 0; i < outs; ++i) component->activateBus(kAudio, kOutput, i, i == 0);
    for (int32 dir : {kInput, kOutput})
        for (int32 i = 0, n = component->getBusCount(kEvent, dir); i < n; ++i)
            component->activateBus(kEvent, dir, i, false);

    // setBusArrangements takes the arrangements of all buses at once, so the current ones are read
    // first. The offers below change only entry 0 and pass the others back as they were.
    std::vector<SpeakerArrangement> in(std::size_t(ins), SpeakerArr::kEmpty), out(std::size_t(outs), SpeakerArr::kEmpty);
    for (int32 i = 0; i < ins; ++i) processor->getBusArrangement(kInput, i, in[std::size_t(i)]);
    for (int32 i = 0; i < outs; ++i) processor->getBusArrangement(kOutput, i, out[std::size_t(i)]);
    auto offer = [&](SpeakerArrangement a, SpeakerArrangement b) {
        in[0] = a;
        out[0] = b;
        return processor->setBusArrangements(in.data(), ins, out.data(), outs) == kResultOk;
    };
    // Tries stereo to stereo, then mono to mono, then mono to stereo. The last answer is not
    // checked, because the arrangement the plug-in really has is read back next.
    if (!offer(SpeakerArr::kStereo, SpeakerArr::kStereo) && !offer(SpeakerArr::kMono, SpeakerArr::kMono))
        offer(SpeakerArr::kMono, SpeakerArr::kStereo);

    SpeakerArrangement a = SpeakerArr::kEmpty, b = SpeakerArr::kEmpty;
    processor->getBusArrangement(kInput, 0, a);
    processor->getBusArrangement(kOutput, 0, b);
    // The widths come from the plug-in's own report, not from the offer. A main bus that stayed at
    // six channels is accepted; one with nine is refused.
    inChannels = SpeakerArr::getChannelCount(a);
    outChannels = SpeakerArr::getChannelCount(b);
    if (inChannels == 0 || outChannels == 0) throw std::runtime_error("Plugin main bus has no channels");
    if (inChannels > 8 || outChannels > 8) throw std::runtime_error("Main bus wider than 8 channels is not supported");
}

// ---- Vst3Plugin

Vst3Plugin::Vst3Plugin(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because deleting through std::unique_ptr needs the complete Impl type.
Vst3Plugin::~Vst3Plugin() = default;

// Every failure inside the try block is thrown and turned into a text in error plus a null result.
// The Impl built so far is destroyed on the way out, which releases whatever it already holds.
std::unique_ptr<Vst3Plugin> Vst3Plugin::load(const PluginInfo& info, std::string& error, LoadOptions options) {
    try {
        ensureHostContext();
        if (info.subCategories.find("Instrument") != std::string::npos)
            throw std::runtime_error("Instrument plugins are not supported by this analyzer");

        auto impl = std::make_unique<Impl>();
        impl->info = info;
        impl->offline = options.offline;
        impl->runOnMainThread = std::move(options.runOnMainThread);

        std::string description;
        impl->module = hosting::Module::create(info.modulePath, description);
        if (!impl->module)
            throw std::runtime_error(description.empty() ? "Module could not be loaded" : description);

        const hosting::PluginFactory& factory = impl->module->getFactory();
        std::vector<hosting::ClassInfo> classes = classDescriptions(*impl->module);
        // An empty uid takes the first audio effect class of the module; otherwise category and
        // uid must both match.
        auto found = std::find_if(classes.begin(), classes.end(), [&](const hosting::ClassInfo& c) {
            return c.category == kVstAudioEffectClass && (info.uid.empty() || c.ID.toString() == info.uid);
        });
        if (found == classes.end()) throw std::runtime_error("Plugin class not found in module (rescan plugins)");
        // From here on info describes the class that was found, replacing the caller's entry,
        // which may hold little more than a path.
        impl->info = toInfo(info.modulePath, *found);
        // Loaded by path alone, the class's own sub-categories tell: refuse an instrument
        // before it is instantiated, as its catalog entry would have.
        if (impl->info.subCategories.find("Instrument") != std::string::npos)
            throw std::runtime_error("Instrument plugins are not supported by this analyzer");

        impl->provider = owned(new hosting::PlugProvider(factory, *found, true));
        if (!impl->provider->initialize()) throw std::runtime_error("Plugin failed to initialize");
        impl->component = impl->provider->getComponentPtr();
        impl->processor = queryPtr<IAudioProcessor>(impl->component.get());
        if (!impl->processor) throw std::runtime_error("Plugin has no audio processor interface");
        // May be null: the later code treats a plug-in without a controller as one that has no
        // parameters to list.
        impl->controller = impl->provider->getControllerPtr();

        impl->handler = owned(new ComponentHandler);
        // Set before the buses are configured, so that a notification sent by the controller
        // during that step has a receiver.
        if (impl->controller) impl->controller->setComponentHandler(impl->handler.get());
        impl->configureBuses();
        // Double precision is used whenever the plug-in accepts it; otherwise run() converts to
        // float on the way in and back on the way out.
        impl->is64Bit = impl->processor->canProcessSampleSize(kSample64) == kResultOk;

        error.clear();
        return std::unique_ptr<Vst3Plugin>(new Vst3Plugin(std::move(impl)));
    } catch (const std::exception& e) {
        // An exception with an empty text still yields a message, so a null result never comes
        // with an empty error.
        error = *e.what() ? e.what() : "Unknown error while loading plugin";
    } catch (...) {
        error = "Unknown error while loading plugin";
    }
    return nullptr;
}

std::uint64_t Vst3Plugin::latencySamples() const {
    std::uint64_t latency = 0;
    runChecked(impl_->runOnMainThread, [&] { latency = impl_->processor->getLatencySamples(); });
    return latency;
}

void Vst3Plugin::reset(double sampleRate, std::uint64_t blockSize) {
    // Checked before the plug-in is touched; the range also keeps the int32 casts below exact.
    if (blockSize < 1 || blockSize > 8192) throw std::invalid_argument("Unsupported block size");
    Impl& d = *impl_;
    runChecked(d.runOnMainThread, [&] {
        if (d.handler->reloadRequested)
            throw std::runtime_error("Plugin requested a reload (I/O changed); load it again before measuring");
        // VST3 allows setupProcessing only while the component is inactive, so a repeated reset()
        // has to switch it off first.
        d.deactivate();
        ProcessSetup setup{};
        setup.processMode = d.offline ? kOffline : kRealtime;
        setup.symbolicSampleSize = d.is64Bit ? kSample64 : kSample32;
        setup.maxSamplesPerBlock = int32(blockSize);
        setup.sampleRate = sampleRate;
        if (d.processor->setupProcessing(setup) != kResultOk)
            throw std::runtime_error("Plugin rejected sample rate/block size");
        if (!d.processData.prepare(*d.component, int32(blockSize), setup.symbolicSampleSize))
            throw std::runtime_error("Could not allocate plugin buffers");
        if (d.component->setActive(true) != kResultOk) throw std::runtime_error("Plugin could not be activated");
        // Set only after setActive succeeded. If an earlier step after deactivate() throws, active
        // stays false and run() refuses to process.
        d.active = true;
        // The answer is not tested: the SDK's base class returns kNotImplemented here, and a check
        // for kResultOk would refuse plug-ins that keep that default.
        d.processor->setProcessing(true);
    });
    d.sampleRate = sampleRate;
    d.blockSize = blockSize;
    d.processData.processMode = d.offline ? kOffline : kRealtime;
    d.processData.symbolicSampleSize = d.is64Bit ? kSample64 : kSample32;
    // processData keeps plain pointers to members of Impl, so the Impl must stay at its address
    // while they are in use.
    d.processData.inputParameterChanges = &d.inputChanges;
    d.processData.outputParameterChanges = &d.outputChanges;
    d.processData.inputEvents = &d.inputEvents;
    d.processData.outputEvents = &d.outputEvents;
    d.processData.processContext = &d.context;
    // A fresh context puts the transport back at sample 0, so positions count from the last
    // reset().
    d.context = ProcessContext{};
    d.context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                      ProcessContext::kContTimeValid;
    d.context.sampleRate = sampleRate;
    d.context.tempo = 120;
    d.context.timeSigNumerator = 4;
    d.context.timeSigDenominator = 4;
}

// The mono signal feeds both left and right inputs, and only output channel 0 comes back.
void Vst3Plugin::process(double* buffer, std::uint64_t count) { run(buffer, buffer, count, buffer, nullptr); }

void Vst3Plugin::processStereo(double* left, double* right, std::uint64_t count) {
    run(left, right, count, left, right);
}

// run() hands back at most two channels, so a six-channel main bus counts as 2 here.
int Vst3Plugin::outputChannelCount() const { return std::min(impl_->outChannels, 2); }

// Input and output may be the same memory, as process() and processStereo() rely on: all input is
// copied into the plug-in's buffers before any output is written.
void Vst3Plugin::run(const double* inLeft, const double* inRight, std::uint64_t count, double* outLeft,
                     double* outRight) {
    Impl& d = *impl_;
    if (!d.active || count != d.blockSize)
        throw std::logic_error("process() before reset() or with a different block size");
    hosting::HostProcessData& pd = d.processData;
    const std::size_t n = std::size_t(count);
    pd.numSamples = int32(count);

    for (int32 bus = 0; bus < pd.numInputs; ++bus) {
        pd.inputs[bus].silenceFlags = 0;
        for (int32 ch = 0; ch < pd.channelCount(kInput, bus); ++ch) {
            // On the main bus channel 1 gets the right signal and every other channel the left, so
            // channels 2 to 5 of a six-channel bus carry left. Other buses get zeros.
            const double* src = bus != 0 ? nullptr : ch == 1 ? inRight : inLeft;
            if (d.is64Bit) {
                double* dst = pd.channel64(kInput, bus, ch);
                if (src) std::copy_n(src, n, dst);
                else std::fill_n(dst, n, 0.0);
            } else {
                float* dst = pd.channel32(kInput, bus, ch);
                if (src) std::transform(src, src + n, dst, [](double v) { return float(v); });
                else std::fill_n(dst, n, 0.0f);
            }
        }
    }
    // Without this, a plug-in that leaves an output untouched would return the samples of the
    // previous block.
    pd.clearBuffers(kOutput);

    // The lists live as long as the Impl, so the last block's changes and events would be
    // delivered again if they were not emptied.
    d.inputChanges.clearQueue();
    d.outputChanges.clearQueue();
    d.inputEvents.clear();
    d.outputEvents.clear();
    {
        std::lock_guard lock(d.handler->mutex);
        // All waiting changes are placed at sample offset 0, so they apply from the start of this
        // block.
        for (const Change& c : d.handler->pending) {
            int32 index = 0;
            if (IParamValueQueue* queue = d.inputChanges.addParameterData(c.id, index))
                queue->addPoint(0, c.value, index);
        }
        // Emptied before the plug-in runs, so a block that fails does not send the same changes
        // again.
        d.handler->pending.clear();
    }

    if (d.processor->process(pd) != kResultOk) throw std::runtime_error("Plugin process() failed");

    const int32 outs = pd.channelCount(kOutput, 0);
    auto copyOut = [&](int32 ch, double* dst) {
        if (d.is64Bit) std::copy_n(pd.channel64(kOutput, 0, ch), n, dst);
        else std::copy_n(pd.channel32(kOutput, 0, ch), n, dst);
    };
    copyOut(0, outLeft);
    // A mono output is copied to both sides.
    if (outRight) copyOut(outs >= 2 ? 1 : 0, outRight);

    // This count is the number of changed parameters and hides the block size only inside the
    // loop; the time update below uses the block size again.
    for (int32 i = 0, count = d.outputChanges.getParameterCount(); i < count; ++i) {
        IParamValueQueue* queue = d.outputChanges.getParameterData(i);
        if (!queue || queue->getPointCount() < 1) continue;
        int32 offset = 0;
        ParamValue value = 0;
        // Only the last point is kept: with points at offsets 0, 64 and 511 the controller gets
        // the value from 511, the state at the end of the block.
        if (queue->getPoint(queue->getPointCount() - 1, offset, value) != kResultOk) continue;
        std::lock_guard lock(d.controllerMutex);
        // The controller is not called from here; idle() delivers the value later on its own
        // caller's thread.
        d.controllerQueue.push_back(Change{queue->getParameterId(), value});
    }
    // Advanced after the block, so with 512 samples the plug-in sees positions 0, 512, 1024. A
    // failed block does not move the time.
    d.context.projectTimeSamples += int64(count);
    d.context.continousTimeSamples += int64(count);
}

const PluginInfo& Vst3Plugin::info() const { return impl_->info; }
int Vst3Plugin::inputChannels() const { return impl_->inChannels; }
int Vst3Plugin::outputChannels() const { return impl_->outChannels; }
bool Vst3Plugin::processes64Bit() const { return impl_->is64Bit; }
bool Vst3Plugin::offline() const { return impl_->offline; }
// The pointer is still owned by the Impl, so it is valid only as long as this object, and it is
// null when the plug-in has no controller.
Steinberg::Vst::IEditController* Vst3Plugin::controller() const { return impl_->controller.get(); }

std::vector<Parameter> Vst3Plugin::parameters() const {
    std::vector<Parameter> list;
    Steinberg::Vst::IEditController* c = impl_->controller.get();
    if (!c) return list;
    for (int32 i = 0, n = c->getParameterCount(); i < n; ++i) {
        ParameterInfo pi{};
        if (c->getParameterInfo(i, pi) != kResultOk) continue;
        Parameter p;
        p.id = pi.id;
        p.title = toUtf8(pi.title);
        p.units = toUtf8(pi.units);
        // Read from the controller, so a value given to setParameter() shows up here only after
        // idle() has delivered it.
        p.normalized = c->getParamNormalized(pi.id);
        p.readOnly = (pi.flags & ParameterInfo::kIsReadOnly) != 0;
        p.hidden = (pi.flags & ParameterInfo::kIsHidden) != 0;
        String128 text{};
        if (c->getParamStringByValue(pi.id, p.normalized, text) == kResultOk) p.valueText = toUtf8(text);
        list.push_back(std::move(p));
    }
    return list;
}

// Queues the value twice, for the processor's next block and for the controller's next idle(), and
// calls neither directly. Values outside 0 to 1 are clamped, so 1.7 is sent as 1.
void Vst3Plugin::setParameter(std::uint32_t id, double normalized) {
    // NaN would pass any clamp; it means nothing, so it is taken as 0.
    const double value = std::isnan(normalized) ? 0.0 : std::clamp(normalized, 0.0, 1.0);
    {
        std::lock_guard lock(impl_->handler->mutex);
        impl_->handler->pending.push_back(Change{id, value});
    }
    std::lock_guard lock(impl_->controllerMutex);
    impl_->controllerQueue.push_back(Change{id, value});
}

void Vst3Plugin::idle() {
    std::vector<Change> taken;
    {
        std::lock_guard lock(impl_->controllerMutex);
        // Taking the whole queue by swap lets the plug-in be called without the lock, so run() is
        // not held up and a callback into setParameter() cannot deadlock. Order is kept, so the
        // latest value for an id is applied last.
        taken.swap(impl_->controllerQueue);
    }
    if (IEditController* c = impl_->controller.get())
        for (const Change& change : taken) c->setParamNormalized(change.id, change.value);
    // Plug-ins do their idle work on timers of the host's main loop; the idle call is that loop.
    runHostTimers();
}

std::uint64_t Vst3Plugin::editCount() const { return impl_->handler->edits.load(); }

}  // namespace kelvane::host

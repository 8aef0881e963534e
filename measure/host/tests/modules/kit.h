/*
 * Turns an EffectDef into a working VST3 effect: Component processes the audio, Controller keeps
 * the parameter values an editor would show, and makeFactory registers both classes. The two
 * objects share only the constant definition, and each has its own copy of the values. An edit
 * goes through the component handler to the host and reaches process as an input parameter change;
 * the output peak goes back as an output parameter change. The layout must be set before
 * setActive, which sizes the delay lines, and process refuses to run before that.
 */
#pragma once
// Small effect plug-ins for the host tests, written straight against the module interfaces:
// a component with its processor, and a separate edit controller, both driven by an EffectDef.
#include "kv/vst/module_entry.h"
#include "test_control.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kvtest {

using namespace kv::vst;
using namespace Steinberg;
using namespace Steinberg::Vst;

// Values are normalized, 0 to 1. The id need not match the position: values are stored and given
// to dsp by position, while the host addresses them by id.
struct ParamDef {
    ParamID id;
    const char* title;
    const char* units;
    ParamValue defaultValue;
    int32 flags;
};

// What one effect class does.
struct EffectDef {
    const char* name;
    Uid processorId;
    Uid controllerId;
    std::vector<ParamDef> params;
    // In samples. It is reported to the host and also really applied to the output by delay lines,
    // so a host that compensates for it can be checked.
    uint32 latency = 0;
    SpeakerArrangement defaultIn = SpeakerArr::kStereo;
    SpeakerArrangement defaultOut = SpeakerArr::kStereo;
    // These buses are mono, and process never reads them.
    int32 auxInputs = 0;  // side-chain buses besides the main one
    bool supports64 = true;
    // Which main-bus layouts are accepted.
    std::function<bool(SpeakerArrangement in, SpeakerArrangement out)> accepts = [](SpeakerArrangement i,
                                                                                  SpeakerArrangement o) {
        return i == o && (i == SpeakerArr::kStereo || i == SpeakerArr::kMono);
    };
    // One output sample of one channel: inputs of this sample frame (main bus), the
    // parameter values, the output channel.
    std::function<double(const std::vector<double>& in, const std::vector<double>& params, int32 ch)> dsp;
    // Empty: the class names no vendor of its own and the factory's stands for it.
    const char* vendor = "Kelvane Tests";
    // getState of the component and of the controller writes a few bytes, then reports failure.
    bool failingStateWrites = false;
    // Runs at the start of every block that carries samples, on the thread that processes.
    std::function<void()> eachBlock;
};

// The flag must come from the block's own sample size, since only the channel array of that width
// may be used.
inline double readSample(const AudioBusBuffers& b, int32 ch, int32 i, bool is64) {
    return is64 ? b.channelBuffers64[ch][i] : double(b.channelBuffers32[ch][i]);
}
inline void writeSample(AudioBusBuffers& b, int32 ch, int32 i, bool is64, double v) {
    if (is64) b.channelBuffers64[ch][i] = v;
    else b.channelBuffers32[ch][i] = float(v);
}

// Values of all parameters as doubles, in definition order: the component's state. An
// empty state keeps the current values.
inline bool readValues(IBStream* s, std::vector<double>& values) {
    // A missing stream fails. As on the other failing paths, the caller's values are not touched.
    if (!s) return false;
    // One spare double makes room for the extra byte asked for below. With three parameters 24
    // bytes are wanted, 25 requested and 32 available.
    std::vector<double> read(values.size() + 1);
    int32 got = 0;
    int32 want = int32(values.size() * sizeof(double));
    // One byte more than needed is asked for, so that an overlong state is noticed.
    if (s->read(read.data(), want + 1, &got) != kResultOk) return false;
    if (got == 0) return true;
    // A state that is too short or too long is refused whole: with three parameters, 16 bytes or
    // 25 both fail here.
    if (got != want) return false;
    // Drops the spare element, so that there is again one value for each parameter.
    read.pop_back();
    values = read;
    return true;
}
inline bool writeValues(IBStream* s, const std::vector<double>& values) {
    if (!s) return false;
    int32 done = 0;
    // The stream takes a pointer to non-const data even for writing, hence the cast.
    return s->write(const_cast<double*>(values.data()), int32(values.size() * sizeof(double)), &done) == kResultOk;
}

// A state write that breaks off: some bytes reach the stream, then the call fails.
inline tresult writeHalfAndFail(IBStream* s) {
    const char partial[] = "half";
    int32 done = 0;
    // Writes the four letters without the terminating zero. A host that looked only at the stream
    // and not at the result would take them for a state.
    if (s) s->write(const_cast<char*>(partial), 4, &done);
    return kResultFalse;
}

// The processing half. Component and processor are two interfaces of one object, so a host gets
// from one to the other through queryInterface.
class Component final : public IComponent, public IAudioProcessor, public RefCount {
public:
    explicit Component(const EffectDef& def) : def_(def), in_(def.defaultIn), out_(def.defaultOut) {
        for (const ParamDef& p : def.params) values_.push_back(p.defaultValue);
    }
    tresult queryInterface(const TUID iid, void** obj) override {
        return queryInterfaces<Component, IComponent, IAudioProcessor, IPluginBase>(this, iid, obj);
    }
    KV_VST_REFCOUNT_METHODS(Component)

    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    // Names the class the host should create as the controller; makeFactory registers it under
    // this same id.
    tresult getControllerClassId(TUID classId) override {
        def_.controllerId.copyTo(classId);
        return kResultOk;
    }
    tresult setIoMode(int32) override { return kResultOk; }
    int32 getBusCount(int32 type, int32 dir) override {
        // Only audio buses exist; for events the count is zero.
        if (type != kAudio) return 0;
        return dir == kInput ? 1 + def_.auxInputs : 1;
    }
    tresult getBusInfo(int32 type, int32 dir, int32 index, BusInfo& bus) override {
        if (type != kAudio || index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
        bus.mediaType = kAudio;
        bus.direction = dir;
        // Follows the layout accepted last, so the count changes after a successful
        // setBusArrangements.
        bus.channelCount = SpeakerArr::getChannelCount(arrangement(dir, index));
        bus.busType = index == 0 ? kMain : kAux;
        bus.flags = index == 0 ? BusInfo::kDefaultActive : 0;
        copyString(bus.name, 128, index == 0 ? "Main" : "Side");
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(int32, int32, int32, TBool) override { return kResultOk; }
    tresult setActive(TBool state) override {
        // Both switching on and switching off replace the delay lines with silence, so old audio
        // cannot leak into the next run. There is one line per output channel of the current
        // layout, each latency + 1 long. The write position may stay where it is, because that
        // length never changes.
        active_ = state;
        delay_.assign(std::size_t(SpeakerArr::getChannelCount(out_)), std::vector<double>(def_.latency + 1, 0.0));
        return kResultOk;
    }
    tresult setState(IBStream* s) override { return readValues(s, values_) ? kResultOk : kResultFalse; }
    tresult getState(IBStream* s) override {
        if (def_.failingStateWrites) return writeHalfAndFail(s);
        return writeValues(s, values_) ? kResultOk : kResultFalse;
    }

    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override {
        // The counts are checked first, so both arrays are known to have a main bus before accepts
        // looks at it. A refusal keeps the layout that was in force.
        if (numIns != 1 + def_.auxInputs || numOuts != 1 || !def_.accepts(inputs[0], outputs[0]))
            return kResultFalse;
        in_ = inputs[0];
        out_ = outputs[0];
        return kResultOk;
    }
    tresult getBusArrangement(int32 dir, int32 index, SpeakerArrangement& arr) override {
        if (index < 0 || index >= getBusCount(kAudio, dir)) return kInvalidArgument;
        arr = arrangement(dir, index);
        return kResultOk;
    }
    tresult canProcessSampleSize(int32 size) override {
        return size == kSample32 || (size == kSample64 && def_.supports64) ? kResultOk : kResultFalse;
    }
    uint32 getLatencySamples() override { return def_.latency; }
    tresult setupProcessing(ProcessSetup& setup) override {
        // Nothing is stored, since process takes sample size and length from each block.
        if (setup.sampleRate < 1000 || setup.maxSamplesPerBlock < 1) return kResultFalse;
        return kResultOk;
    }
    tresult setProcessing(TBool) override { return kResultOk; }
    tresult process(ProcessData& data) override {
        // Before activation there are no delay lines, and the loop below would index into an empty
        // vector.
        if (!active_) return kResultFalse;
        const bool is64 = data.symbolicSampleSize == kSample64;
        // Parameter points apply from their offset on; a change is only honoured at the
        // start of the block it arrived in, which is what the host promises.
        if (IParameterChanges* changes = data.inputParameterChanges) {
            for (int32 i = 0; i < changes->getParameterCount(); ++i) {
                IParamValueQueue* q = changes->getParameterData(i);
                int32 offset = 0;
                ParamValue v = 0;
                // Only the last point of each queue counts, and its value holds for the whole
                // block whatever its offset. With points 0.2 at 0 and 0.8 at 100, the block runs
                // at 0.8.
                if (!q || q->getPoint(q->getPointCount() - 1, offset, v) != kResultOk) continue;
                for (std::size_t p = 0; p < def_.params.size(); ++p)
                    if (def_.params[p].id == q->getParameterId()) values_[p] = v;
            }
        }
        // A block without samples still delivers parameter changes. Returning here, after they are
        // applied, leaves the buffers alone, as a host may pass none.
        if (data.numSamples == 0) return kResultOk;
        if (def_.eachBlock) def_.eachBlock();
        AudioBusBuffers& in = data.inputs[0];
        AudioBusBuffers& out = data.outputs[0];
        std::vector<double> frame(std::size_t(in.numChannels));
        double peak = 0;
        for (int32 i = 0; i < data.numSamples; ++i) {
            // The whole input frame is read before any output is written, so input and output may
            // use the same buffers.
            for (int32 c = 0; c < in.numChannels; ++c) frame[std::size_t(c)] = readSample(in, c, i, is64);
            for (int32 c = 0; c < out.numChannels; ++c) {
                double y = def_.dsp(frame, values_, c);
                // A delay line of the reported latency.
                auto& line = delay_[std::size_t(c)];
                line[pos_] = y;
                // Reads the oldest entry, written latency frames ago. With a latency of 2 the line
                // has 3 places: after a write to place 2, place 0 is read, which was written two
                // frames earlier. With a latency of 0 this is the sample just written.
                y = line[(pos_ + 1) % line.size()];
                peak = std::max(peak, std::fabs(y));
                writeSample(out, c, i, is64, y);
            }
            // Moves on once per frame, after the channels are done, because their lines share one
            // position.
            pos_ = (pos_ + 1) % (def_.latency + 1);
        }
        // The first read-only parameter reports the block's output peak to the controller.
        for (const ParamDef& p : def_.params) {
            if (!(p.flags & ParameterInfo::kIsReadOnly) || !data.outputParameterChanges) continue;
            int32 index = 0;
            // The value is normalized, so a peak of 1.4 is reported as 1.0. It is placed at the
            // last sample, because the peak is known only when the block is done.
            if (IParamValueQueue* q = data.outputParameterChanges->addParameterData(p.id, index))
                q->addPoint(data.numSamples - 1, std::min(peak, 1.0), index);
            break;
        }
        return kResultOk;
    }
    // The delay lines still hold that many samples after the input has ended.
    uint32 getTailSamples() override { return def_.latency; }

private:
    SpeakerArrangement arrangement(int32 dir, int32 index) const {
        if (index > 0) return SpeakerArr::kMono;
        return dir == kInput ? in_ : out_;
    }
    // A reference, so the definition must outlive each component made from it.
    const EffectDef& def_;
    SpeakerArrangement in_, out_;
    std::vector<double> values_;
    std::vector<std::vector<double>> delay_;
    std::size_t pos_ = 0;
    bool active_ = false;
};

// The editing half. It never sees audio, and its values change only through the host's calls or
// through edit, which stands in for a user moving a control.
class Controller final : public IEditController, public ITestControl, public RefCount {
public:
    explicit Controller(const EffectDef& def) : def_(def) {
        for (const ParamDef& p : def.params) values_.push_back(p.defaultValue);
    }
    tresult queryInterface(const TUID iid, void** obj) override {
        return queryInterfaces<Controller, IEditController, ITestControl, IPluginBase>(this, iid, obj);
    }
    KV_VST_REFCOUNT_METHODS(Controller)

    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override {
        // Gives up the reference to the host's handler; an edit after this returns
        // kNotInitialized.
        handler_.reset();
        return kResultOk;
    }
    tresult setComponentState(IBStream* s) override {
        // Counts calls and not successes, so a refused state is included too.
        ++componentStateCalls_;
        return readValues(s, values_) ? kResultOk : kResultFalse;
    }
    // The controller's own state: a view setting that only the controller keeps.
    tresult setState(IBStream* s) override {
        ++stateCalls_;
        int32 got = 0;
        double zoom = 0;
        // Anything but a full eight-byte double is refused, and zoom_ keeps its value.
        if (!s || s->read(&zoom, sizeof zoom, &got) != kResultOk || got != int32(sizeof zoom)) return kResultFalse;
        zoom_ = zoom;
        return kResultOk;
    }
    tresult getState(IBStream* s) override {
        if (def_.failingStateWrites) return writeHalfAndFail(s);
        int32 done = 0;
        return s && s->write(&zoom_, sizeof zoom_, &done) == kResultOk ? kResultOk : kResultFalse;
    }
    int32 getParameterCount() override { return int32(def_.params.size()); }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override {
        if (index < 0 || index >= getParameterCount()) return kInvalidArgument;
        const ParamDef& p = def_.params[std::size_t(index)];
        // Clears the fields that are not set below, so nothing left in the caller's structure
        // remains.
        info = ParameterInfo{};
        info.id = p.id;
        copyString(info.title, 128, p.title);
        copyString(info.shortTitle, 128, p.title);
        copyString(info.units, 128, p.units);
        info.defaultNormalizedValue = p.defaultValue;
        info.flags = p.flags;
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID id, ParamValue v, String128 string) override {
        if (find(id) < 0) return kInvalidArgument;
        char text[32];
        // Prints the normalized value itself, without the units: 0.5 becomes "0.50".
        std::snprintf(text, sizeof text, "%.2f", v);
        copyString(string, 128, text);
        return kResultOk;
    }
    tresult getParamValueByString(ParamID, TChar*, ParamValue&) override { return kNotImplemented; }
    ParamValue normalizedParamToPlain(ParamID, ParamValue v) override { return v; }
    ParamValue plainParamToNormalized(ParamID, ParamValue v) override { return v; }
    ParamValue getParamNormalized(ParamID id) override {
        int i = find(id);
        // An unknown id gives 0, which looks the same as a parameter set to 0.
        return i < 0 ? 0 : values_[std::size_t(i)];
    }
    tresult setParamNormalized(ParamID id, ParamValue v) override {
        int i = find(id);
        if (i < 0) return kInvalidArgument;
        // The handler is not told: this is the host's way in, and reporting the value back would
        // look like an edit by the user.
        values_[std::size_t(i)] = v;
        return kResultOk;
    }
    tresult setComponentHandler(IComponentHandler* h) override {
        handler_ = h;
        return kResultOk;
    }
    IPlugView* createView(FIDString) override { return nullptr; }

    tresult edit(ParamID id, ParamValue v) override {
        if (!handler_) return kNotInitialized;
        // The value is set before the handler hears of it, so a host that reads it back during
        // performEdit gets the new one. Begin, perform and end then form one complete edit
        // gesture.
        setParamNormalized(id, v);
        handler_->beginEdit(id);
        handler_->performEdit(id, v);
        return handler_->endEdit(id);
    }
    // In the host's ComponentHandler this flag sets reloadRequested.
    tresult requestReload() override { return handler_ ? handler_->restartComponent(kIoChanged) : kNotInitialized; }
    int32 setStateCalls() override { return stateCalls_; }
    int32 setComponentStateCalls() override { return componentStateCalls_; }

private:
    int find(ParamID id) const {
        for (std::size_t i = 0; i < def_.params.size(); ++i)
            if (def_.params[i].id == id) return int(i);
        // Not an index: callers must check for a negative result before using it.
        return -1;
    }
    const EffectDef& def_;
    std::vector<double> values_;
    IPtr<IComponentHandler> handler_;
    double zoom_ = 1.0;
    int32 stateCalls_ = 0;
    int32 componentStateCalls_ = 0;
};

// A factory with one processor and one controller class per EffectDef; the Specs must live as
// long as the module (static storage in each module).
inline IPluginFactory* makeFactory(const std::vector<const EffectDef*>& defs, const char* subCategories = "Fx") {
    auto* factory = new kv::vst::PluginFactory(makeFactoryInfo("Kelvane Tests", "", ""));
    for (const EffectDef* def : defs) {
        // The cast picks one base first, because Component inherits FUnknown by two paths and a
        // direct conversion would be ambiguous. The lambda keeps only the pointer to the
        // definition, and each call makes a new object.
        factory->registerClass(
            makeClassInfo(def->processorId, kVstAudioEffectClass, def->name, kDistributable, subCategories,
                          def->vendor, "1.0.0"),
            [def](void*) -> FUnknown* { return static_cast<IComponent*>(new Component(*def)); });
        // Same name but another category, which is how listClasses can leave the controller out.
        // Classes are registered in the order of defs, and that is the order a listing shows.
        factory->registerClass(
            makeClassInfo(def->controllerId, kVstComponentControllerClass, def->name, 0, "", "Kelvane Tests",
                          "1.0.0"),
            [def](void*) -> FUnknown* { return static_cast<IEditController*>(new Controller(*def)); });
    }
    return factory;
}

}  // namespace kvtest

/*
 * Turns a stored id into a running Audio Unit and carries audio, timing, state and an editor view
 * between it and the host. AuLoad creates the unit through Init and then configures it through
 * Prepare, which Process depends on for its buffers. Process cuts a block into pieces; each piece
 * saves the input and its transport in members, and the static callbacks read those back while
 * AudioUnitRender runs. Unit callbacks receive the AuPlugin as their user pointer, so the
 * destructor detaches the view and the latency listener before it disposes of the unit.
 */
#include "pc/au_plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "au/AUCanvasView.h"
#include "pc/au_inventory.h"
#include "pc/vst3_plugin.h"

namespace pc {

namespace {

// Views the raw bytes as the variable-length list. Prepare must have sized the storage first, and
// the pointer holds only until the vector is resized.
AudioBufferList* ListOf(std::vector<unsigned char>& storage) {
    return reinterpret_cast<AudioBufferList*>(storage.data());
}

}  // namespace

// Passes readiness of the view's file descriptor to the view. It holds a plain pointer, so it must
// be unregistered before the view is destroyed.
struct AuPlugin::ViewEvents final : public Steinberg::Linux::IEventHandler {
    AUView* view;
    explicit ViewEvents(AUView* v) : view(v) {}
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        if (kv::vst::sameId(iid, kv::vst::iidOf<Steinberg::Linux::IEventHandler>()) ||
            kv::vst::sameId(iid, kv::vst::iidOf<Steinberg::FUnknown>())) {
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // The counts are constant because viewEvents_ owns this object; references taken by the run
    // loop do not keep it alive.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor) override { view->HandleEvents(); }
};

// The view goes first because it was created on unit_ and may still use it. After a failed Init
// unit_ is null and nothing is left to release.
AuPlugin::~AuPlugin() {
    CloseEditor();
    if (unit_) {
        AudioUnitRemovePropertyListenerWithUserData(unit_, kAudioUnitProperty_Latency, LatencyListener, this);
        if (initialized_) AudioUnitUninitialize(unit_);
        AudioComponentInstanceDispose(unit_);
    }
}

// Fails on an id that is not three hex numbers, on codes that are not registered, and on a
// component that is registered but no longer on disk.
bool AuPlugin::Init(const PluginRef& ref, std::string& error) {
    unsigned type = 0, subtype = 0, manufacturer = 0;
    if (std::sscanf(ref.id.c_str(), "%x %x %x", &type, &subtype, &manufacturer) != 3) {
        error = "Invalid Audio Unit ID";
        return false;
    }
    AudioComponentDescription want;
    want.componentType = type;
    want.componentSubType = subtype;
    want.componentManufacturer = manufacturer;
    AudioComponent component = nullptr;
    // Exactly these codes: the search takes 0 for "any", which an id never means.
    while ((component = AudioComponentFindNext(component, &want))) {
        AudioComponentDescription d;
        AudioComponentGetDescription(component, &d);
        if (d.componentType == type && d.componentSubType == subtype && d.componentManufacturer == manufacturer) break;
    }
    if (!component) {
        error = "Audio Unit not found";
        return false;
    }
    // The registry's own description is used rather than the wanted one because IsPresent also
    // looks at its flags. The folders are read afresh here, before an instance is made.
    AudioComponentDescription found;
    AudioComponentGetDescription(component, &found);
    if (!IsPresent(found, ScanDisk())) {
        error = "Audio Unit not found";
        return false;
    }
    if (AudioComponentInstanceNew(component, &unit_) != noErr || !unit_) {
        // Keeps the destructor from disposing of an instance that was never properly made.
        unit_ = nullptr;
        error = "Audio Unit failed to start";
        return false;
    }
    AudioUnitAddPropertyListener(unit_, kAudioUnitProperty_Latency, LatencyListener, this);
    this->ref.format = kAudioUnit;
    this->ref.path = ref.path;
    this->ref.id = ref.id;
    this->ref.name = ref.name;
    this->ref.vendor = ref.vendor;
    this->ref.category = ref.category;
    return true;
}

// May be called again to change rate, block size or channels. On failure initialized_ stays false,
// so Process leaves the buffers as they are until a later call succeeds.
bool AuPlugin::Prepare(double sampleRate, int maxBlock, int channels) {
    // Stream format and maximum slice size are settings an Audio Unit expects to receive while
    // uninitialized.
    if (initialized_) {
        AudioUnitUninitialize(unit_);
        initialized_ = false;
    }
    sampleRate_ = sampleRate;
    // At least 1, because Process advances by this amount and would never finish with 0. The
    // channel count is held to 1 or 2 to match the two-element buffer arrays.
    maxBlock_ = std::max(maxBlock, 1);
    channels_ = std::clamp(channels, 1, 2);

    AudioStreamBasicDescription f;
    f.mSampleRate = sampleRate_;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    // Non-interleaved, so each buffer carries one channel and a frame takes 4 bytes in it,
    // whatever the channel count.
    f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4;
    f.mChannelsPerFrame = UInt32(channels_);
    f.mBitsPerChannel = 32;
    AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f, sizeof f);
    if (AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f) != noErr)
        return false;
    const auto frames = UInt32(maxBlock_);
    AudioUnitSetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                         sizeof frames);
    AURenderCallbackStruct input{InputCallback, this};
    AudioUnitSetProperty(unit_, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &input, sizeof input);
    HostCallbackInfo host;
    host.hostUserData = this;
    host.beatAndTempoProc = BeatAndTempo;
    host.musicalTimeLocationProc = MusicalTime;
    host.transportStateProc = TransportState;
    AudioUnitSetProperty(unit_, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &host, sizeof host);

    // Both channels get storage even for a mono unit, since the host's channel count in a Process
    // call can differ from the prepared one. Sizing here keeps allocation out of the audio thread.
    for (int c = 0; c < 2; ++c) {
        inputCopies_[c].assign(std::size_t(maxBlock_), 0.f);
        scratch_[c].assign(std::size_t(maxBlock_), 0.f);
    }
    bufferList_.assign(AudioBufferListSize(2), 0);
    if (AudioUnitInitialize(unit_) != noErr) return false;
    initialized_ = true;
    sampleCounter_ = 0;
    return true;
}

// The unit reports seconds; the result is rounded to whole samples at the prepared rate, so 0.01 s
// at 44100 Hz gives 441. Without a unit or an answer it is 0.
int AuPlugin::Latency() const {
    Float64 seconds = 0;
    UInt32 size = sizeof seconds;
    if (!unit_ ||
        AudioUnitGetProperty(unit_, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &seconds, &size) != noErr)
        return 0;
    return int(std::lround(seconds * sampleRate_));
}

void AuPlugin::Process(float** buffers, int channels, int frames, const Transport& transport) {
    if (frames <= 0 || !initialized_) return;
    // A host block longer than the prepared maximum is rendered in prepared-size pieces, each
    // with the transport of its first frame, as the chain engine splits its own blocks.
    for (int offset = 0; offset < frames; offset += maxBlock_) {
        Transport t = transport;
        t.samplePos += offset;
        // Moves the position on in quarter notes: an offset of 480 frames at 48000 Hz is 0.01 s,
        // which at tempo 120 adds 0.02.
        t.ppqPos += double(offset) / sampleRate_ * transport.tempo / 60.0;
        RenderPiece(buffers, channels, offset, std::min(frames - offset, maxBlock_), t);
    }
}

// Renders one piece in place, with the list rebuilt each time because the unit may have swapped
// the data pointers in the previous one.
void AuPlugin::RenderPiece(float** buffers, int channels, int offset, int n, const Transport& transport) {
    // Stored before rendering, because the timing callbacks read it from inside AudioUnitRender.
    transport_ = transport;
    inputChannels_ = std::min(channels, 2);
    // The unit writes into the same host buffers that hold the input, so the input is set aside
    // first and InputCallback serves it from the copies.
    for (int c = 0; c < inputChannels_; ++c)
        std::memcpy(inputCopies_[c].data(), buffers[c] + offset, sizeof(float) * std::size_t(n));

    AudioBufferList* list = ListOf(bufferList_);
    list->mNumberBuffers = UInt32(channels_);
    for (int i = 0; i < channels_; ++i) {
        AudioBuffer& b = list->mBuffers[i];
        b.mNumberChannels = 1;
        b.mDataByteSize = UInt32(n) * 4;
        // In place; a unit channel the host lacks this call renders into scratch, never onto
        // another host channel.
        b.mData = i < channels ? static_cast<void*>(buffers[i] + offset) : static_cast<void*>(scratch_[i].data());
    }
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp time;
    time.mSampleTime = Float64(sampleCounter_);
    time.mFlags = kAudioTimeStampSampleTimeValid;
    const OSStatus result = AudioUnitRender(unit_, &flags, &time, 0, UInt32(n), list);
    if (result == noErr) {
        // Covers two cases: a unit that answered with buffers of its own, and a host with more
        // channels than the unit. With a mono unit in a stereo call, channel 1 takes buffer 0.
        for (int i = 0; i < channels; ++i) {
            const AudioBuffer& b = list->mBuffers[std::min(i, channels_ - 1)];
            if (b.mData && b.mData != buffers[i] + offset)
                std::memcpy(buffers[i] + offset, b.mData, sizeof(float) * std::size_t(n));
        }
    }
    // Advances even when rendering failed, so the unit's sample time keeps step with the frames
    // the host has passed.
    sampleCounter_ += n;
}

// Supplies the saved input when the unit pulls it. Buffers beyond the host's channels repeat the
// last one, so a mono call feeds copy 0 to both sides of a stereo unit.
OSStatus AuPlugin::InputCallback(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                                 AudioBufferList* list) {
    auto* p = static_cast<AuPlugin*>(self);
    const int last = std::max(p->inputChannels_, 1) - 1;
    // The copies hold maxBlock_ samples, so a larger request is cut to that.
    const UInt32 n = std::min(frames, UInt32(p->maxBlock_));
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
        std::vector<float>& copy = p->inputCopies_[std::min(int(i), last)];
        AudioBuffer& b = list->mBuffers[i];
        // A null pointer means the unit brought no buffer; it is pointed at the copy, which the
        // next piece refills.
        if (b.mData)
            std::memcpy(b.mData, copy.data(), sizeof(float) * n);
        else
            b.mData = copy.data();
    }
    return noErr;
}

OSStatus AuPlugin::BeatAndTempo(void* self, Float64* beat, Float64* tempo) {
    const Transport& t = static_cast<AuPlugin*>(self)->transport_;
    if (beat) *beat = t.ppqPos;
    if (tempo) *tempo = t.tempo;
    return noErr;
}

OSStatus AuPlugin::MusicalTime(void* self, UInt32* toNextBeat, Float32* numerator, UInt32* denominator,
                               Float64* downbeat) {
    const Transport& t = static_cast<AuPlugin*>(self)->transport_;
    if (toNextBeat) *toNextBeat = 0;
    if (numerator) *numerator = Float32(t.numerator);
    if (denominator) *denominator = UInt32(t.denominator);
    if (downbeat) {
        // Bar length in quarter notes, with the downbeat rounded down to a whole bar: 6/8 gives 3,
        // so position 7.5 has its downbeat at 6. A denominator below 2 uses a length of 1, which
        // also avoids dividing by zero.
        const double bar = t.denominator < 2 ? 1.0 : t.numerator * 4.0 / t.denominator;
        *downbeat = std::floor(t.ppqPos / bar) * bar;
    }
    return noErr;
}

// Reports no cycling, and so leaves the cycle bounds unwritten.
OSStatus AuPlugin::TransportState(void* self, Boolean* playing, Boolean* changed, Float64* sample, Boolean* cycling,
                                  Float64*, Float64*) {
    const Transport& t = static_cast<AuPlugin*>(self)->transport_;
    if (playing) *playing = t.playing;
    if (changed) *changed = false;
    if (sample) *sample = Float64(t.samplePos);
    if (cycling) *cycling = false;
    return noErr;
}

// Carries no value; the host calls Latency to read the new figure.
void AuPlugin::LatencyListener(void* self, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    auto* p = static_cast<AuPlugin*>(self);
    if (p->onLatencyChanged) p->onLatencyChanged();
}

// The property hands over a property list that is freed here once serialized. On failure out is
// left untouched.
bool AuPlugin::GetState(std::vector<std::uint8_t>& out) {
    plist_t info = nullptr;
    UInt32 size = sizeof info;
    if (AudioUnitGetProperty(unit_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &info, &size) != noErr ||
        !info)
        return false;
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(info, &bytes, &length);
    plist_free(info);
    if (!bytes) return false;
    out.assign(bytes, bytes + length);
    plist_to_bin_free(bytes);
    return true;
}

bool AuPlugin::SetState(const std::vector<std::uint8_t>& in) {
    if (in.empty()) return false;
    plist_t info = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(in.data()), uint32_t(in.size()), &info);
    if (!info) return false;
    const bool ok =
        AudioUnitSetProperty(unit_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &info, sizeof info) ==
        noErr;
    plist_free(info);
    // Tells parameter listeners, such as an open view, that any value may have changed. This is
    // sent even if the unit refused the state; the result reflects only the refusal.
    AudioUnitParameter any;
    any.mAudioUnit = unit_;
    any.mParameterID = kAUParameterListener_AnyParameter;
    any.mScope = kAudioUnitScope_Global;
    any.mElement = 0;
    AUParameterListenerNotify(nullptr, nullptr, &any);
    return ok;
}

// Null when the unit offers no view, its library or symbol cannot be found, or the interface
// version differs; OpenEditor then falls back to the generic view.
std::unique_ptr<AUView> AuPlugin::CreateOwnView() {
    UInt32 size = 0;
    if (AudioUnitGetPropertyInfo(unit_, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &size, nullptr) !=
            noErr ||
        size < sizeof(AudioUnitCocoaViewInfo))
        return nullptr;
    AudioUnitCocoaViewInfo info;
    if (AudioUnitGetProperty(unit_, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size) != noErr)
        return nullptr;
    std::unique_ptr<AUView> view;
    if (info.mCocoaAUViewBundleLocation && info.mCocoaAUViewClass[0]) {
        // Kept loaded, as the unit's own code is.
        if (void* bundle = ::dlopen(info.mCocoaAUViewBundleLocation, RTLD_NOW | RTLD_LOCAL)) {
            const auto* cls = static_cast<const AUCocoaUIBase*>(::dlsym(bundle, info.mCocoaAUViewClass[0]));
            if (cls && cls->interfaceVersion == kAUCocoaUIBaseVersion && cls->uiViewForAudioUnit)
                view.reset(cls->uiViewForAudioUnit(unit_, 0, 0));
        }
    }
    // The property's strings belong to the caller, so they are freed whether or not a view was
    // made.
    std::free(info.mCocoaAUViewBundleLocation);
    std::free(info.mCocoaAUViewClass[0]);
    return view;
}

void AuPlugin::FrameChanged(void* self, int width, int height) {
    auto* p = static_cast<AuPlugin*>(self);
    if (p->onResize) p->onResize(width, height);
}

// The view stays local until it is attached, so a failed attempt destroys it and leaves view_
// null. A second call while an editor is open is refused.
bool AuPlugin::OpenEditor(void* parent, int& width, int& height) {
    if (view_) return false;
    std::unique_ptr<AUView> view = CreateOwnView();
    if (!view) view = au::AUGenericViewCreate(unit_);
    if (!view) return false;
    view->SetFrameChangedHandler(FrameChanged, this);
    if (!view->AddToParent(reinterpret_cast<unsigned long>(parent))) return false;
    view->Frame(width, height);
    if (view->FileDescriptor() >= 0) {
        viewEvents_ = std::make_unique<ViewEvents>(view.get());
        HostRunLoop().registerEventHandler(viewEvents_.get(), view->FileDescriptor());
    }
    // Handles events already waiting from the attachment, without relying on the run loop to
    // signal them.
    view->HandleEvents();
    view_ = std::move(view);
    return true;
}

// The run loop lets go of the handler before it is destroyed, and the resize callback is cleared
// before removal so that closing cannot reach onResize. Without an open view it does nothing.
void AuPlugin::CloseEditor() {
    if (!view_) return;
    if (viewEvents_) HostRunLoop().unregisterEventHandler(viewEvents_.get());
    viewEvents_.reset();
    view_->SetFrameChangedHandler(nullptr, nullptr);
    view_->RemoveFromParent();
    view_.reset();
}

// On either failure the shared pointer's release runs the destructor, which disposes of any unit
// Init had created.
LoadResult AuLoad(const PluginRef& ref, double sampleRate, int maxBlock, int channels) {
    auto plugin = std::make_shared<AuPlugin>();
    std::string error;
    if (!plugin->Init(ref, error)) return {nullptr, error};
    if (!plugin->Prepare(sampleRate, maxBlock, channels))
        return {nullptr, "Audio Unit does not support this channel layout / sample rate"};
    return {plugin, {}};
}

}  // namespace pc

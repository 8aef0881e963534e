/*
 * Implements the host-facing side of an audio effect unit: properties, parameters, saved state and
 * pull-style rendering, leaving the signal processing to ProcessFrames. The host sets the stream
 * format and maximum slice while the unit is uninitialized, then Initialize sizes the buffers from
 * them and Render relies on those sizes. Render pulls input through the host's callback and hands
 * channel pointers to ProcessFrames. Parameters are identified by their position in params_, which
 * the property calls, SetParameter and the saved state all share. Restoring state goes through
 * SetParameter, so it gets the same clamping and change notice as a host edit.
 */
#include "au/AUEffectBase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace au {

namespace {

// Bounds the pointer arrays on Render's stack; SetProperty refuses formats with more channels, so
// the two must stay in step.
constexpr int kMaxChannels = 8;
constexpr OSStatus kInitializedError = -10849;  // kAudioUnitErr_Initialized

// Copies a fixed-size property out. On entry ioSize is the caller's capacity, on success the bytes
// written; a buffer that is too small is left untouched.
template <typename T>
OSStatus Write(const T& value, void* out, UInt32* ioSize) {
    if (*ioSize < sizeof(T)) return kAudio_ParamError;
    std::memcpy(out, &value, sizeof(T));
    *ioSize = sizeof(T);
    return noErr;
}

// Class information "data": each parameter as its id and value, big-endian 32-bit words.
void PutWord(std::vector<char>& out, UInt32 w) {
    // Highest byte first, whatever the machine's own order: 0x3F000000 is stored as 3F 00 00 00.
    for (int s = 24; s >= 0; s -= 8) out.push_back(char((w >> s) & 0xff));
}
UInt32 GetWord(const unsigned char* p) { return UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | p[3]; }

// Clears ok on a missing or wrongly typed key but never sets it, so several reads can share one
// flag that is tested once at the end.
std::uint64_t UIntOf(plist_t dict, const char* key, bool& ok) {
    plist_t n = plist_dict_get_item(dict, key);
    if (!n || plist_get_node_type(n) != PLIST_UINT) {
        ok = false;
        return 0;
    }
    uint64_t v = 0;
    plist_get_uint_val(n, &v);
    return v;
}

}  // namespace

// Samples are non-interleaved, so the byte counts describe one channel's buffer: 4 bytes per frame
// whether there are 1 or 8 channels.
AudioStreamBasicDescription FloatFormat(double sampleRate, UInt32 channels) {
    AudioStreamBasicDescription f;
    f.mSampleRate = sampleRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

bool IsFloatFormat(const AudioStreamBasicDescription& f) {
    // The rate and channel count are taken from f itself, so only the sample layout is compared;
    // the rate must be above zero and the channel count at least one.
    const AudioStreamBasicDescription want = FloatFormat(f.mSampleRate, f.mChannelsPerFrame);
    return f.mSampleRate > 0 && f.mFormatID == want.mFormatID && f.mFormatFlags == want.mFormatFlags &&
           f.mBytesPerPacket == 4 && f.mFramesPerPacket == 1 && f.mBytesPerFrame == 4 && f.mBitsPerChannel == 32 &&
           f.mChannelsPerFrame >= 1;
}

AUEffectBase::AUEffectBase(const AudioComponentDescription& desc, std::string name)
    : desc_(desc), name_(std::move(name)), format_(FloatFormat(44100, 2)) {}

AUEffectBase::~AUEffectBase() = default;

// The new parameter's id is its index, so the order of these calls is part of the saved-state
// format: inserting one in the middle would make old states load into the wrong parameters.
void AUEffectBase::AddParameter(const char* name, const char* unitName, float min, float max, float def) {
    auto p = std::make_unique<Parameter>();
    // Names that are too long are cut to fit the fixed array and still end in a null.
    std::snprintf(p->info.name, sizeof p->info.name, "%s", name);
    std::snprintf(p->info.unitName, sizeof p->info.unitName, "%s", unitName);
    p->info.minValue = min;
    p->info.maxValue = max;
    p->info.defaultValue = def;
    p->info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    p->value.store(def);
    params_.push_back(std::move(p));
}

OSStatus AUEffectBase::Initialize() {
    if (initialized_) return noErr;
    const auto channels = std::size_t(format_.mChannelsPerFrame);
    // Each channel gets room for the largest slice, so Render itself need not resize anything.
    // With 2 channels and 512 frames, that is two input and two output vectors of 512 floats.
    inputStorage_.assign(channels, std::vector<float>(maxFrames_, 0.f));
    outputStorage_.assign(channels, std::vector<float>(maxFrames_, 0.f));
    inputList_.assign(AudioBufferListSize(UInt32(channels)), 0);
    // The subclass hook runs after the buffers are sized but before the unit counts as
    // initialized; if it fails, Render keeps refusing.
    const OSStatus s = OnInitialize();
    if (s != noErr) return s;
    initialized_ = true;
    return noErr;
}

OSStatus AUEffectBase::Uninitialize() {
    // The buffers stay allocated; the next Initialize replaces them, and meanwhile the format and
    // slice size may be changed again.
    initialized_ = false;
    return noErr;
}

// Central check of id, scope and element, which GetProperty reuses before it touches any data.
// Either output pointer may be null.
OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                       UInt32* outDataSize, Boolean* outWritable) {
    UInt32 size = 0;
    bool writable = false;
    switch (id) {
        case kAudioUnitProperty_ClassInfo: size = sizeof(plist_t); writable = true; break;
        case kAudioUnitProperty_ParameterList: size = UInt32(params_.size() * sizeof(AudioUnitParameterID)); break;
        case kAudioUnitProperty_ParameterInfo:
            // For this property the element carries the parameter id, so this test also protects
            // the params_ lookup in GetProperty.
            if (element >= params_.size()) return kAudioUnitErr_InvalidParameter;
            size = sizeof(AudioUnitParameterInfo);
            break;
        case kAudioUnitProperty_StreamFormat:
            if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
            if (element != 0) return kAudioUnitErr_InvalidElement;
            size = sizeof(AudioStreamBasicDescription);
            writable = true;
            break;
        case kAudioUnitProperty_Latency:
        case kAudioUnitProperty_TailTime: size = sizeof(Float64); break;
        case kAudioUnitProperty_MaximumFramesPerSlice: size = sizeof(UInt32); writable = true; break;
        case kAudioUnitProperty_SetRenderCallback: size = sizeof(AURenderCallbackStruct); writable = true; break;
        case kAudioUnitProperty_HostCallbacks: size = sizeof(HostCallbackInfo); writable = true; break;
        case kAudioUnitProperty_CocoaUI:
            // A subclass without a view class makes the property look unsupported.
            if (!ViewClassName()) return kAudioUnitErr_InvalidProperty;
            size = sizeof(AudioUnitCocoaViewInfo);
            break;
        default: return kAudioUnitErr_InvalidProperty;
    }
    if (outDataSize) *outDataSize = size;
    if (outWritable) *outWritable = writable;
    return noErr;
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   void* outData, UInt32* ioDataSize) {
    UInt32 size = 0;
    if (const OSStatus s = GetPropertyInfo(id, scope, element, &size, nullptr); s != noErr) return s;
    // Checked ahead of the switch so that nothing is allocated, such as a class-info dictionary or
    // copied strings, when the caller has no room to receive it.
    if (*ioDataSize < size) return kAudio_ParamError;
    switch (id) {
        // What is copied out is the handle of a newly built dictionary, which then belongs to the
        // caller.
        case kAudioUnitProperty_ClassInfo: return Write(MakeClassInfo(), outData, ioDataSize);
        case kAudioUnitProperty_ParameterList: {
            auto* ids = static_cast<AudioUnitParameterID*>(outData);
            for (std::size_t i = 0; i < params_.size(); ++i) ids[i] = AudioUnitParameterID(i);
            *ioDataSize = size;
            return noErr;
        }
        case kAudioUnitProperty_ParameterInfo: return Write(params_[element]->info, outData, ioDataSize);
        case kAudioUnitProperty_StreamFormat: return Write(format_, outData, ioDataSize);
        case kAudioUnitProperty_Latency: return Write(Float64(LatencySeconds()), outData, ioDataSize);
        case kAudioUnitProperty_TailTime: return Write(Float64(TailSeconds()), outData, ioDataSize);
        case kAudioUnitProperty_MaximumFramesPerSlice: return Write(maxFrames_, outData, ioDataSize);
        case kAudioUnitProperty_SetRenderCallback: return Write(input_, outData, ioDataSize);
        case kAudioUnitProperty_HostCallbacks: return Write(hostCallbacks_, outData, ioDataSize);
        case kAudioUnitProperty_CocoaUI: {
            AudioUnitCocoaViewInfo info;
            // Both strings are heap copies handed to the caller; the unit keeps no pointer to
            // them.
            info.mCocoaAUViewBundleLocation = ::strdup(ViewBundlePath().c_str());
            info.mCocoaAUViewClass[0] = ::strdup(ViewClassName());
            return Write(info, outData, ioDataSize);
        }
        default: return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   const void* inData, UInt32 inDataSize) {
    if (!inData) return kAudio_ParamError;
    switch (id) {
        case kAudioUnitProperty_ClassInfo:
            if (inDataSize < sizeof(plist_t)) return kAudio_ParamError;
            return SetClassInfo(*static_cast<const plist_t*>(inData));
        case kAudioUnitProperty_StreamFormat: {
            if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
            if (element != 0) return kAudioUnitErr_InvalidElement;
            if (inDataSize < sizeof(AudioStreamBasicDescription)) return kAudio_ParamError;
            AudioStreamBasicDescription f;
            std::memcpy(&f, inData, sizeof f);
            // The format is judged before the state, so an unsupported one gives the format error
            // even on an initialized unit.
            if (!IsFloatFormat(f) || f.mChannelsPerFrame > kMaxChannels || !SupportsChannels(f.mChannelsPerFrame))
                return kAudioUnitErr_FormatNotSupported;
            if (initialized_) return kInitializedError;
            // Both sides share one format: an effect has as many outputs as inputs.
            format_ = f;
            return noErr;
        }
        case kAudioUnitProperty_MaximumFramesPerSlice:
            if (inDataSize < sizeof(UInt32)) return kAudio_ParamError;
            // The slice size fixed the buffer lengths in Initialize, so raising it afterwards
            // would let Render run past them.
            if (initialized_) return kInitializedError;
            std::memcpy(&maxFrames_, inData, sizeof(UInt32));
            // Zero is raised to one, so each channel's buffer holds at least one frame.
            if (maxFrames_ == 0) maxFrames_ = 1;
            return noErr;
        case kAudioUnitProperty_SetRenderCallback:
            if (scope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
            if (element != 0) return kAudioUnitErr_InvalidElement;
            if (inDataSize < sizeof(AURenderCallbackStruct)) return kAudio_ParamError;
            // Accepted even while initialized, as no buffer size depends on the callback.
            std::memcpy(&input_, inData, sizeof input_);
            return noErr;
        case kAudioUnitProperty_HostCallbacks:
            // Cleared first because a host may pass a shorter structure: the fields it lacks then
            // read as zero, not as leftovers from an earlier call. A longer one is cut to the
            // known size.
            hostCallbacks_ = {};
            std::memcpy(&hostCallbacks_, inData, std::min<std::size_t>(inDataSize, sizeof hostCallbacks_));
            return noErr;
        case kAudioUnitProperty_ParameterList:
        case kAudioUnitProperty_ParameterInfo:
        case kAudioUnitProperty_Latency:
        case kAudioUnitProperty_TailTime:
        case kAudioUnitProperty_CocoaUI: return kAudioUnitErr_PropertyNotWritable;
        default: return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus AUEffectBase::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                                    AudioUnitParameterValue* outValue) {
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (id >= params_.size()) return kAudioUnitErr_InvalidParameter;
    *outValue = params_[id]->value.load(std::memory_order_relaxed);
    return noErr;
}

OSStatus AUEffectBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                                    AudioUnitParameterValue value, UInt32) {
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (id >= params_.size()) return kAudioUnitErr_InvalidParameter;
    const AudioUnitParameterInfo& info = params_[id]->info;
    // Out-of-range values are clamped, not refused: with a range of 0 to 1, setting 1.5 stores 1
    // and still returns noErr.
    params_[id]->value.store(std::clamp(value, info.minValue, info.maxValue), std::memory_order_relaxed);
    // Called after the store, so a subclass that reads the parameter here sees the new value.
    OnParameterChanged(id);
    return noErr;
}

// Builds a new dictionary that the caller must free; the nodes set into it belong to it. The type,
// subtype and manufacturer are what SetClassInfo later matches against.
plist_t AUEffectBase::MakeClassInfo() const {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "version", plist_new_uint(0));
    plist_dict_set_item(dict, "type", plist_new_uint(desc_.componentType));
    plist_dict_set_item(dict, "subtype", plist_new_uint(desc_.componentSubType));
    plist_dict_set_item(dict, "manufacturer", plist_new_uint(desc_.componentManufacturer));
    plist_dict_set_item(dict, "name", plist_new_string(name_.c_str()));
    std::vector<char> data;
    for (std::size_t i = 0; i < params_.size(); ++i) {
        const float v = params_[i]->value.load(std::memory_order_relaxed);
        UInt32 bits = 0;
        // The float's bit pattern is saved, so values come back exactly. Parameter 1 at 0.5
        // becomes the eight bytes 00 00 00 01 3F 00 00 00.
        std::memcpy(&bits, &v, 4);
        PutWord(data, UInt32(i));
        PutWord(data, bits);
    }
    plist_dict_set_item(dict, "data", plist_new_data(data.data(), data.size()));
    return dict;
}

// Checks everything before applying anything, so a rejected state leaves the parameters as they
// were. The version and name entries are not consulted.
OSStatus AUEffectBase::SetClassInfo(plist_t dict) {
    if (!dict || plist_get_node_type(dict) != PLIST_DICT) return kAudioUnitErr_InvalidPropertyValue;
    bool ok = true;
    const auto type = UIntOf(dict, "type", ok), subtype = UIntOf(dict, "subtype", ok),
               manufacturer = UIntOf(dict, "manufacturer", ok);
    if (!ok || type != desc_.componentType || subtype != desc_.componentSubType ||
        manufacturer != desc_.componentManufacturer)
        return kAudioUnitErr_InvalidPropertyValue;
    plist_t data = plist_dict_get_item(dict, "data");
    if (!data || plist_get_node_type(data) != PLIST_DATA) return kAudioUnitErr_InvalidPropertyValue;
    uint64_t length = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(plist_get_data_ptr(data, &length));
    // Records are 8 bytes, so 16 bytes hold two parameters, while a length of 12 is refused as a
    // whole.
    if (length % 8 != 0) return kAudioUnitErr_InvalidPropertyValue;
    for (uint64_t at = 0; at + 8 <= length; at += 8) {
        const UInt32 id = GetWord(bytes + at), bits = GetWord(bytes + at + 4);
        float v = 0;
        std::memcpy(&v, &bits, 4);
        // Ids this unit does not have are skipped, so a state with extra parameters still loads.
        // Parameters missing from the data keep their current values and do not return to
        // defaults.
        if (id < params_.size()) SetParameter(id, kAudioUnitScope_Global, 0, v, 0);
    }
    return noErr;
}

OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                              UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData) {
    if (!initialized_) return kAudioUnitErr_Uninitialized;
    if (inOutputBusNumber != 0) return kAudioUnitErr_InvalidElement;
    // The stored buffers hold maxFrames_ samples per channel, so a longer slice cannot be served.
    if (inNumberFrames > maxFrames_) return kAudioUnitErr_TooManyFramesToProcess;
    const int channels = Channels();
    if (int(ioData->mNumberBuffers) != channels) return kAudio_ParamError;
    if (!input_.inputProc) return kAudioUnitErr_NoConnection;

    auto* in = reinterpret_cast<AudioBufferList*>(inputList_.data());
    in->mNumberBuffers = UInt32(channels);
    for (int c = 0; c < channels; ++c) {
        // The list is filled in again for every slice, because the callback may alter its entries,
        // including the data pointers.
        in->mBuffers[c].mNumberChannels = 1;
        // Four bytes per float sample: 512 frames give 2048.
        in->mBuffers[c].mDataByteSize = inNumberFrames * 4;
        in->mBuffers[c].mData = inputStorage_[std::size_t(c)].data();
    }
    // The callback gets its own flags, so whatever it sets does not reach the caller.
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus pulled = input_.inputProc(input_.inputProcRefCon, &flags, inTimeStamp, 0, inNumberFrames, in);
    if (pulled != noErr) return pulled;

    const float* inputs[kMaxChannels] = {};
    float* outputs[kMaxChannels] = {};
    for (int c = 0; c < channels; ++c) {
        // Read back from the list, not from inputStorage_, since the callback may point a buffer
        // at its own memory instead of filling the one offered.
        inputs[c] = static_cast<const float*>(in->mBuffers[c].mData);
        if (!inputs[c]) return kAudioUnitErr_NoConnection;
        AudioBuffer& b = ioData->mBuffers[c];
        // A caller without memory of its own gets the unit's.
        if (!b.mData) b.mData = outputStorage_[std::size_t(c)].data();
        // Reports the size for this slice, which may be smaller than the buffer behind it.
        b.mDataByteSize = inNumberFrames * 4;
        outputs[c] = static_cast<float*>(b.mData);
    }
    if (ioActionFlags) *ioActionFlags = 0;
    return ProcessFrames(inputs, outputs, channels, inNumberFrames);
}

}  // namespace au

#pragma once
// The Audio Unit boundary as a version-2 host calls it: component descriptions, finding and
// registering components, instances, properties and their listeners, rendering with a pull
// callback for the input, parameters and parameter listeners, and the view a unit offers.
//
// Linux has no Audio Unit system: components are registered in process (AudioComponentRegister)
// or come from the ".component" bundles of the folders named by KV_AU_COMPONENT_PATH (a test
// set; unset, there are none). Both sides are built by this project, so a unit is a C++
// object behind AudioUnitInterface; the host sees only the opaque AudioUnit handle.
//
// Threads: finding, registering, instances, properties, parameters and listeners on the main
// thread; AudioUnitRender and the callbacks it makes (render callback, host callbacks) on the
// audio thread; property listeners run on the thread that changed the property.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <plist/plist.h>

using OSStatus = std::int32_t;
using OSType = std::uint32_t;
using UInt32 = std::uint32_t;
using SInt64 = std::int64_t;
using UInt64 = std::uint64_t;
using Float32 = float;
using Float64 = double;
using Boolean = bool;

using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;
using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = Float32;
using AudioUnitRenderActionFlags = UInt32;

constexpr OSStatus noErr = 0;
constexpr OSStatus kAudio_ParamError = -50;
constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
constexpr OSStatus kAudioUnitErr_NoConnection = -10876;
constexpr OSStatus kAudioUnitErr_FailedInitialization = -10875;
constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
constexpr OSStatus kAudioUnitErr_PropertyNotWritable = -10865;
constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
constexpr OSStatus kAudioComponentErr_InstanceInvalidated = -66749;

// Four-character codes: the first character is the most significant byte ('aufx' 0x61756678).
constexpr OSType FourCharCode(const char (&c)[5]) {
    return OSType(std::uint8_t(c[0])) << 24 | OSType(std::uint8_t(c[1])) << 16 | OSType(std::uint8_t(c[2])) << 8 |
           OSType(std::uint8_t(c[3]));
}
// The code of text whose Mac Roman form is exactly 4 bytes, as bundles' property lists write
// codes; 0 otherwise.
OSType FourCharCodeFromText(const std::string& utf8);
constexpr OSType kAudioUnitType_Effect = FourCharCode("aufx");
constexpr OSType kAudioUnitType_MusicEffect = FourCharCode("aumf");
constexpr UInt32 kAudioComponentFlag_IsV3AudioUnit = 4;

struct AudioComponentDescription {
    OSType componentType = 0;          // 0 in a search: any
    OSType componentSubType = 0;       // 0 in a search: any
    OSType componentManufacturer = 0;  // 0 in a search: any
    UInt32 componentFlags = 0;
    UInt32 componentFlagsMask = 0;  // in a search: the flag bits that must equal componentFlags
};

// ---- properties -------------------------------------------------------------------------------
enum : AudioUnitScope { kAudioUnitScope_Global = 0, kAudioUnitScope_Input = 1, kAudioUnitScope_Output = 2 };

enum : AudioUnitPropertyID {
    kAudioUnitProperty_ClassInfo = 0,              // plist_t, a dictionary; Get hands over a copy
    kAudioUnitProperty_ParameterList = 3,          // AudioUnitParameterID[]
    kAudioUnitProperty_ParameterInfo = 4,          // AudioUnitParameterInfo, element = parameter id
    kAudioUnitProperty_StreamFormat = 8,           // AudioStreamBasicDescription, input/output scope
    kAudioUnitProperty_Latency = 12,               // Float64 seconds, global
    kAudioUnitProperty_MaximumFramesPerSlice = 14, // UInt32, global
    kAudioUnitProperty_TailTime = 20,              // Float64 seconds, global
    kAudioUnitProperty_SetRenderCallback = 23,     // AURenderCallbackStruct, input scope
    kAudioUnitProperty_HostCallbacks = 27,         // HostCallbackInfo, global
    kAudioUnitProperty_CocoaUI = 31,               // AudioUnitCocoaViewInfo, global
};

constexpr UInt32 kAudioFormatLinearPCM = FourCharCode("lpcm");
enum : UInt32 {
    kAudioFormatFlagIsFloat = 1,
    kAudioFormatFlagIsPacked = 8,
    kAudioFormatFlagIsNonInterleaved = 32,
};

struct AudioStreamBasicDescription {
    Float64 mSampleRate = 0;
    UInt32 mFormatID = 0;
    UInt32 mFormatFlags = 0;
    UInt32 mBytesPerPacket = 0;
    UInt32 mFramesPerPacket = 0;
    UInt32 mBytesPerFrame = 0;
    UInt32 mChannelsPerFrame = 0;
    UInt32 mBitsPerChannel = 0;
    UInt32 mReserved = 0;
};

struct AudioBuffer {
    UInt32 mNumberChannels = 0;
    UInt32 mDataByteSize = 0;
    void* mData = nullptr;
};
// Variable length: mBuffers holds mNumberBuffers entries (storage sized by the caller).
struct AudioBufferList {
    UInt32 mNumberBuffers = 0;
    AudioBuffer mBuffers[1];
};
// Bytes for a list of n buffers.
constexpr std::size_t AudioBufferListSize(UInt32 n) {
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (n > 0 ? n : 1);
}

enum : UInt32 { kAudioTimeStampSampleTimeValid = 1 };
struct AudioTimeStamp {
    Float64 mSampleTime = 0;
    UInt64 mHostTime = 0;
    Float64 mRateScalar = 0;
    UInt64 mWordClockTime = 0;
    UInt32 mFlags = 0;  // which fields hold a value
};

struct OpaqueAudioComponent;
struct OpaqueAudioComponentInstance;
using AudioComponent = OpaqueAudioComponent*;
using AudioComponentInstance = OpaqueAudioComponentInstance*;
using AudioUnit = AudioComponentInstance;

// The unit pulls its input through this, on the audio thread inside AudioUnitRender. A buffer
// with a null mData may be pointed at the caller's own memory.
using AURenderCallback = OSStatus (*)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber, UInt32 inNumberFrames,
                                      AudioBufferList* ioData);
struct AURenderCallbackStruct {
    AURenderCallback inputProc = nullptr;
    void* inputProcRefCon = nullptr;
};

// The host's musical time, asked by the unit inside AudioUnitRender; null outputs are not wanted.
using HostCallback_GetBeatAndTempo = OSStatus (*)(void* inHostUserData, Float64* outCurrentBeat,
                                                  Float64* outCurrentTempo);
using HostCallback_GetMusicalTimeLocation = OSStatus (*)(void* inHostUserData, UInt32* outDeltaSampleOffsetToNextBeat,
                                                         Float32* outTimeSig_Numerator,
                                                         UInt32* outTimeSig_Denominator,
                                                         Float64* outCurrentMeasureDownBeat);
using HostCallback_GetTransportState = OSStatus (*)(void* inHostUserData, Boolean* outIsPlaying,
                                                    Boolean* outTransportStateChanged,
                                                    Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                                    Float64* outCycleStartBeat, Float64* outCycleEndBeat);
struct HostCallbackInfo {
    void* hostUserData = nullptr;
    HostCallback_GetBeatAndTempo beatAndTempoProc = nullptr;
    HostCallback_GetMusicalTimeLocation musicalTimeLocationProc = nullptr;
    HostCallback_GetTransportState transportStateProc = nullptr;
    void* transportStateProc2 = nullptr;  // not offered by this layer's hosts
};

enum : UInt32 { kAudioUnitParameterFlag_IsReadable = 1u << 30, kAudioUnitParameterFlag_IsWritable = 1u << 31 };
struct AudioUnitParameterInfo {
    char name[52] = {};  // UTF-8, NUL-terminated
    char unitName[12] = {};
    AudioUnitParameterValue minValue = 0;
    AudioUnitParameterValue maxValue = 1;
    AudioUnitParameterValue defaultValue = 0;
    UInt32 flags = 0;
};

// ---- views ------------------------------------------------------------------------------------
// A unit's editor as an X11 child window. Made and used on the main thread.
class AUView {
public:
    virtual ~AUView() = default;
    // Creates the child window under `parent` (an X11 window id); false when it cannot.
    virtual bool AddToParent(unsigned long parent) = 0;
    virtual void RemoveFromParent() = 0;
    virtual void Frame(int& width, int& height) const = 0;
    // A view with a connection of its own: the host watches this descriptor (-1: none) and
    // calls HandleEvents on the main thread when it is readable, and after opening the view.
    virtual int FileDescriptor() const { return -1; }
    virtual void HandleEvents() {}
    // Frame-change notifications: called with the new size whenever the view changes its frame.
    void SetFrameChangedHandler(void (*handler)(void* context, int width, int height), void* context) {
        frameChanged_ = handler;
        frameContext_ = context;
    }

protected:
    void PostFrameChanged(int width, int height) {
        if (frameChanged_) frameChanged_(frameContext_, width, height);
    }

private:
    void (*frameChanged_)(void*, int, int) = nullptr;
    void* frameContext_ = nullptr;
};

// What a view class offers: made by its bundle, looked up by name.
struct AUCocoaUIBase {
    UInt32 interfaceVersion = 0;  // kAUCocoaUIBaseVersion when the class conforms
    AUView* (*uiViewForAudioUnit)(AudioUnit unit, int width, int height) = nullptr;  // the caller owns it
};
constexpr UInt32 kAUCocoaUIBaseVersion = 2;

// Property 31: where the unit's own view class lives. Get hands over copies made with malloc;
// the caller frees the bundle location and every class name.
struct AudioUnitCocoaViewInfo {
    char* mCocoaAUViewBundleLocation = nullptr;  // a shared object's path
    char* mCocoaAUViewClass[1] = {nullptr};      // exported AUCocoaUIBase symbols; size says how many
};

// ---- the unit's side --------------------------------------------------------------------------
// Every call a host makes on an instance lands here. Implementations: au/AUEffectBase.h.
class AudioUnitInterface {
public:
    virtual ~AudioUnitInterface() = default;
    virtual OSStatus Initialize() = 0;
    virtual OSStatus Uninitialize() = 0;
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32* outDataSize, Boolean* outWritable) = 0;
    virtual OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 void* outData, UInt32* ioDataSize) = 0;
    virtual OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* inData, UInt32 inDataSize) = 0;
    virtual OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue* outValue) = 0;
    virtual OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue value, UInt32 bufferOffset) = 0;
    virtual OSStatus Render(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                            UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData) = 0;

    // The instance handle the layer made for this unit and the way to tell the host's
    // property listeners (both set before the first call). Units do not link the host side.
    AudioUnit self = nullptr;
    void (*propertyChanged)(AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) = nullptr;

protected:
    void PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
        if (propertyChanged) propertyChanged(self, id, scope, element);
    }
};

// Makes one unit for the description; null when it cannot.
using AudioComponentFactoryFunction = AudioUnitInterface* (*)(const AudioComponentDescription* desc);

// ---- finding and registering ------------------------------------------------------------------
// The next registered component after `inComponent` (null: from the first) that matches.
AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc);
OSStatus AudioComponentGetDescription(AudioComponent inComponent, AudioComponentDescription* outDesc);
// The component's name, UTF-8, into `buffer`; kAudio_ParamError when it does not fit.
OSStatus AudioComponentCopyName(AudioComponent inComponent, char* buffer, std::size_t capacity);
// Registers a component served in this process. Later components of the same codes follow
// earlier ones in searches.
AudioComponent AudioComponentRegister(const AudioComponentDescription* inDesc, const char* inName, UInt32 inVersion,
                                       AudioComponentFactoryFunction inFactory);
// The folders whose ".component" bundles are the component set: the pieces of
// KV_AU_COMPONENT_PATH (split at ':', empty pieces skipped); none when it is unset.
std::vector<std::string> AudioComponentFolders();
// A ".component" bundle of those folders whose components could not be registered, and why
// ("Info.plist is larger than 16 MiB", "... is not a regular file", "... cannot be opened",
// "... is not a property list"). The list of the current scan; main thread.
struct AudioComponentBundleProblem {
    std::string bundle;  // the bundle's path
    std::string reason;
};
std::vector<AudioComponentBundleProblem> AudioComponentBundleProblems();

// ---- instances --------------------------------------------------------------------------------
OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance);
OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance);
AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance);

OSStatus AudioUnitInitialize(AudioUnit inUnit);
OSStatus AudioUnitUninitialize(AudioUnit inUnit);
OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable);
OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize);
OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize);
OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue);
OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue, UInt32 inBufferOffset);
OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                         AudioBufferList* ioData);

// Property listeners, called on the thread that changed the property.
using AudioUnitPropertyListenerProc = void (*)(void* inRefCon, AudioUnit inUnit, AudioUnitPropertyID inID,
                                               AudioUnitScope inScope, AudioUnitElement inElement);
OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                      void* inProcUserData);
OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                     AudioUnitPropertyListenerProc inProc, void* inProcUserData);
// Tells the instance's listeners that a property changed (what a unit's PropertyChanged calls).
void AudioUnitPropertyChanged(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement);

// ---- parameter listeners ----------------------------------------------------------------------
constexpr AudioUnitParameterID kAUParameterListener_AnyParameter = 0xFFFFFFFF;
struct AudioUnitParameter {
    AudioUnit mAudioUnit = nullptr;
    AudioUnitParameterID mParameterID = 0;
    AudioUnitScope mScope = 0;
    AudioUnitElement mElement = 0;
};
struct AUListenerBase;
using AUParameterListenerRef = AUListenerBase*;
using AUParameterListenerProc = void (*)(void* inUserData, void* inObject, const AudioUnitParameter* inParameter,
                                         AudioUnitParameterValue inValue);
// Listeners are told synchronously, on the main thread, by AUParameterSet and
// AUParameterListenerNotify; the sending listener itself is skipped.
OSStatus AUListenerCreate(AUParameterListenerProc inProc, void* inUserData, AUParameterListenerRef* outListener);
OSStatus AUListenerDispose(AUParameterListenerRef inListener);
OSStatus AUListenerAddParameter(AUParameterListenerRef inListener, void* inObject, const AudioUnitParameter* inParameter);
OSStatus AUListenerRemoveParameter(AUParameterListenerRef inListener, void* inObject,
                                   const AudioUnitParameter* inParameter);
// Sets the parameter on its unit and tells the listeners.
OSStatus AUParameterSet(AUParameterListenerRef inSendingListener, void* inSendingObject,
                        const AudioUnitParameter* inParameter, AudioUnitParameterValue inValue,
                        UInt32 inBufferOffset);
// Tells the listeners that the parameter changed (kAUParameterListener_AnyParameter: every
// parameter of the unit); each is given the value the unit holds now.
OSStatus AUParameterListenerNotify(AUParameterListenerRef inSendingListener, void* inSendingObject,
                                   const AudioUnitParameter* inParameter);

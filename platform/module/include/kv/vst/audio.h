/*
 * Declares the binary interface through which a host drives a plug-in's audio. IComponent
 * describes and switches the buses and carries the state, while IAudioProcessor agrees on
 * arrangements and block setup and then receives one ProcessData per block. That structure gathers
 * the block's buffers, parameter changes, events and transport by plain pointers and owns none of
 * them. Enum values travel in int32 fields or as flag bits, so the numbers are part of the
 * contract between separately built modules.
 */
#pragma once
// Audio side of a plug-in: the component (buses, activation, state) and the audio
// processor (arrangements, setup, process data with parameter queues, events and the
// transport context).
#include "kv/vst/base.h"

namespace kv::vst {

using ParamID = uint32;
using ParamValue = double;
using SpeakerArrangement = uint64;
using Sample32 = float;
using Sample64 = double;

enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

namespace SpeakerArr {
// One bit per speaker. The shifts are done in int before widening, so a speaker at bit 31 or above
// would need a 64-bit operand.
inline constexpr SpeakerArrangement kSpeakerL = 1 << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1 << 1;
inline constexpr SpeakerArrangement kSpeakerC = 1 << 2;
inline constexpr SpeakerArrangement kSpeakerLfe = 1 << 3;
inline constexpr SpeakerArrangement kSpeakerLs = 1 << 4;
inline constexpr SpeakerArrangement kSpeakerRs = 1 << 5;
// Mono has a bit of its own, which keeps a mono bus distinct from one that carries only the left
// speaker.
inline constexpr SpeakerArrangement kSpeakerM = 1 << 19;
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
// Number of speakers (set bits) in an arrangement.
inline int32 getChannelCount(SpeakerArrangement a) {
    int32 n = 0;
    // Each step clears the lowest set bit, so the loop runs once per speaker: kStereo goes from 3
    // to 2 to 0 and gives 2.
    for (; a; a &= a - 1) ++n;
    return n;
}
// A plain arrangement of n channels: mono, stereo, or the first n speaker bits.
inline SpeakerArrangement forChannels(int32 n) {
    if (n <= 0) return kEmpty;
    // The general formula would give 1 here, which is kSpeakerL and not kMono.
    if (n == 1) return kMono;
    // Shifting a 64-bit value by 64 is undefined, so this case is taken out first. Larger counts
    // are capped too: 70 channels give an arrangement of 64.
    if (n >= 64) return ~SpeakerArrangement(0);
    // For n = 2 this is 3, the same as kStereo; for n = 6 it is 0x3F, which is L, R, C, Lfe, Ls
    // and Rs.
    return (SpeakerArrangement(1) << n) - 1;
}
}  // namespace SpeakerArr

struct BusInfo {
    enum BusFlags { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };
    int32 mediaType = kAudio;
    int32 direction = kInput;
    int32 channelCount = 0;
    // Fixed at 128 UTF-16 units, terminator included, so at most 127 units of text fit.
    String128 name{};
    int32 busType = kMain;
    uint32 flags = kDefaultActive;
};

struct RoutingInfo {
    int32 mediaType = kAudio;
    int32 busIndex = 0;
    int32 channel = 0;
};

// The order of the virtual methods is the layout that both sides are built against, here and in
// the other interfaces. Inserting or moving one breaks existing modules unless the interface gets
// a new ID.
class IComponent : public IPluginBase {
public:
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(int32 mode) = 0;
    virtual int32 getBusCount(int32 type, int32 dir) = 0;
    virtual tresult getBusInfo(int32 type, int32 dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(int32 type, int32 dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    KV_VST_INTERFACE_ID(0x2b3762fb, 0x3a056877, 0x497f28f0, 0x613cf3fb)
};

enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

struct ProcessSetup {
    int32 processMode = kRealtime;
    int32 symbolicSampleSize = kSample32;
    int32 maxSamplesPerBlock = 0;
    double sampleRate = 0;
};

struct AudioBusBuffers {
    int32 numChannels = 0;
    uint64 silenceFlags = 0;
    // Both pointers share the same storage. symbolicSampleSize in ProcessData tells which one to
    // use: kSample32 for the float channels, kSample64 for the double ones.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
    // A union has no active member by default, so the constructor nulls the pointer explicitly.
    AudioBusBuffers() : channelBuffers32(nullptr) {}
};

// One parameter's changes within a block, as (sample offset, normalised value) points.
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
    KV_VST_INTERFACE_ID(0x2a5374f7, 0xa854870a, 0x7b74ab1d, 0xc4e54cfa)
};

// The set of queues for one block, reached by index from 0 to getParameterCount() - 1. Queues come
// back as raw pointers, without an IPtr to release them.
class IParameterChanges : public FUnknown {
public:
    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
    KV_VST_INTERFACE_ID(0xe67120d5, 0x55d03764, 0xb674cc8b, 0xbeaceec0)
};

// The event bodies have no default initialisers, which keeps them trivial so that Event can hold
// them in a union.
struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};
struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};
struct DataEvent {
    uint32 size;
    uint32 type;
    // Only the pointer is stored: copying an Event does not copy these bytes, so they must outlive
    // each copy that is still read.
    const uint8* bytes;
};

struct Event {
    enum EventTypes { kNoteOnEvent = 0, kNoteOffEvent = 1, kDataEvent = 2 };
    int32 busIndex = 0;
    int32 sampleOffset = 0;
    double ppqPosition = 0;
    uint16 flags = 0;
    uint16 type = kNoteOnEvent;
    // type says which member is valid, so set it together with the body and check it before
    // reading.
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
    };
    // Zeroes the note-on body, in step with the default type kNoteOnEvent.
    Event() : noteOn{} {}
};

class IEventList : public FUnknown {
public:
    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
    KV_VST_INTERFACE_ID(0x8fa6794e, 0x4bc8ee47, 0x3673885a, 0x77d7c635)
};

// Transport and time of the block.
struct ProcessContext {
    // Bits of state. The Valid ones say whether the matching fields below hold real values, so
    // test kTempoValid before reading tempo. Playing with a known tempo is 0x2 | 0x400 = 0x402.
    enum StatesAndFlags : uint32 {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kContTimeValid = 1 << 17,
    };
    uint32 state = 0;
    double sampleRate = 0;
    int64 projectTimeSamples = 0;
    int64 systemTime = 0;
    int64 continousTimeSamples = 0;
    double projectTimeMusic = 0;
    double barPositionMusic = 0;
    double cycleStartMusic = 0;
    double cycleEndMusic = 0;
    double tempo = 0;
    int32 timeSigNumerator = 0;
    int32 timeSigDenominator = 0;
    int32 samplesToNextClock = 0;
};

struct ProcessData {
    int32 processMode = kRealtime;
    int32 symbolicSampleSize = kSample32;
    int32 numSamples = 0;
    int32 numInputs = 0;
    int32 numOutputs = 0;
    // Points to an array of numInputs buses, as outputs does for numOutputs; each bus in turn has
    // its own channel count.
    AudioBusBuffers* inputs = nullptr;
    AudioBusBuffers* outputs = nullptr;
    IParameterChanges* inputParameterChanges = nullptr;
    IParameterChanges* outputParameterChanges = nullptr;
    IEventList* inputEvents = nullptr;
    IEventList* outputEvents = nullptr;
    // Null by default like the pointers above, so a plug-in must be ready for a block without
    // transport data.
    ProcessContext* processContext = nullptr;
};

// Derives from FUnknown and not from IComponent, so a host that holds the component asks for this
// interface through queryInterface.
class IAudioProcessor : public FUnknown {
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                       SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult getBusArrangement(int32 dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
    KV_VST_INTERFACE_ID(0x1fc536fd, 0x574a90eb, 0x64fae6cb, 0x025c7910)
};

}  // namespace kv::vst

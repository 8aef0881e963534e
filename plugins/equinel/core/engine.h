#pragma once
// The audio-thread core of KV Equinel: a sender passes audio through and publishes its input
// loudness, loudness history and input audio into a link channel; a receiver follows the
// sender's loudness with a smoothed gain and can play the sender's input from the tunnel.
// Process() and what it calls never allocate, lock or call the system. The main thread may
// write autoChannel and dryDelay and read the receiver's history, input ring and published
// offset at any time (relaxed atomics; arrays copied behind the published positions).
#include <atomic>
#include <cstdint>

#include "gravenor/loudness_meter.h"
#include "link.h"

namespace equinel {

// T: the mean square of -70 LUFS, below which nothing is matched.
inline constexpr double kMatchThreshold = 1.1724653045822981e-7;
inline constexpr int kDryFrames = 8192;
inline constexpr int kMaxTunnelBlock = 16384;
inline constexpr int kMaxDryDelay = 32768;

struct EngineSettings {
    bool receive = false;
    int linkChannel = 0;  // 0 Auto, 1..16 channel index 0..15
    int measure = 0;      // 0 momentary, 1 short-term, 2 integrated
    bool match = true;
    double rangeDb = 24;
    double responseS = 0.05;
    bool playing = false;
    bool chainOff = false;
    uint64_t trackKey = 0;
};

// One call's answer; the loudness fields are meaningful only when blockDone.
struct EngineReport {
    double inputMomentary = 0, inputShortTerm = 0, inputIntegrated = 0;  // mean squares
    double senderValue = 0, ownValue = 0, outputValue = 0;              // receiver, chosen measure
    double gainDb = 0;
    int64_t nowMs = 0;  // the clock's reading at the completed block
    int channel = -1;
    bool noChannel = false;
    bool atLimit = false;
    bool tunnelReady = false;
    bool blockDone = false;
};

// The clock of Process: called once per completed 10 ms block. Tests pass their own.
struct Clock {
    int64_t (*fn)(void* ctx) = nullptr;
    void* ctx = nullptr;
    int64_t Now() const { return fn ? fn(ctx) : LinkNowMs(); }
};

// Mean squares a meter offers (0 before its first block).
double MomentaryMeanSquare(const gravenor::LoudnessMeter& m);
double ShortTermMeanSquare(const gravenor::LoudnessMeter& m);
// A block's loudness as stored in histories: at least -200, -200 for silence.
float BlockLoudness(double meanSquare);

class Engine {
public:
    enum class Mode { Send, Receive };

    Engine();
    // Sample rate for both meters; keeps the claim, gains, generation and histories.
    void Reset(double sampleRate);
    EngineReport Process(const double* const* in, int nIn, double* const* out, int nOut, int nFrames, LinkBlock& block,
                         const EngineSettings& settings, Clock clock = {});

    uint64_t id = 0;  // given by the plug-in before the first Process
    // The block of the last Process. The process's block may change once, from its local
    // fallback to the shared object: the engine then lets go of its claim in the old block and
    // claims anew in the new one before it writes there.
    LinkBlock* lastBlock = nullptr;

    // Written by the main thread.
    std::atomic<int> autoChannel{-1};
    std::atomic<int> dryDelay{0};

    // Read by the main thread (pairing and latency detection).
    float ownHistory[kHistory];       // relaxed 32-bit accesses
    std::atomic<uint64_t> ownHistoryCount{0};
    float ownRing[kRingFrames];       // receiver's mono input, relaxed 32-bit accesses
    std::atomic<int64_t> ownRingPos{0};   // frames written (release after the frames)
    std::atomic<int64_t> publishedOffset{0};
    std::atomic<bool> offsetValid{false};

    // State, read by tests and the plug-in on the audio thread.
    gravenor::LoudnessMeter inputMeter, outputMeter;
    double targetDb = 0, gainDb = 0;
    bool targetValid = false;
    double linearGain = 1, gainStep = 0;
    Mode mode = Mode::Send;
    int channel = -1;
    bool wasPlaying = false;
    int64_t generation = 1;
    uint64_t seenSenderId = 0;
    int64_t seenGeneration = 0;
    double sampleRate = 48000;
    bool senderClaimed = false;
    int64_t framesProcessed = 0;
    int64_t tunnelOffset = 0;
    bool hasOffset = false;
    uint64_t offsetSender = 0;
    float dryBuffer[2][kDryFrames];
    bool dryReady = false;
    double dryMix = 0;
    float dryHold[2] = {0, 0};  // the last dry sample of each plane, faded out when the tunnel fails

private:
    void OnSenderBlock(LinkBlock& block, const EngineSettings& s, int64_t now, EngineReport& r);
    void OnReceiverBlock(LinkBlock& block, const EngineSettings& s, int64_t now, EngineReport& r);
    TunnelRing* PrepareTunnel(LinkBlock& block, const double* const* in, int nIn, int nFrames, EngineReport& r);
    void ReadDry(const TunnelRing& ring, int g, int f, int outs);
    void MixTunnel(double* const* out, int nOut, int g, int f, bool wantDry);
    void WriteTunnel(LinkBlock& block, const double* const* in, int a, int nFrames);
    void ChangeChannel(LinkBlock& block, int wanted);
};

}  // namespace equinel

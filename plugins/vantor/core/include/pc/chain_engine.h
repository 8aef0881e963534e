#pragma once
// Four chains of eight hosted plug-ins run in parallel on every block, delayed to a common
// latency, metered, matched to the input's loudness and cross-faded to the chain listened to.
// Main thread: everything but Process. Audio thread: Process, which only try-locks the engine
// lock (a busy lock passes the block through) and allocates nothing.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gravenor/loudness_meter.h"
#include "pc/hosted_plugin.h"

namespace pc {

inline constexpr int kChains = 4;
inline constexpr int kSlots = 8;

struct SlotInfo {
    std::int32_t format = 0;
    std::string path, id, name, vendor, category;
    bool loaded = false;
    bool bypass = false;
    std::string error;
};

// One occupied slot as saved in a project. chain 0-3 and slot 0-7 for a usable record; the
// reference's category is not saved. state is the hosted plug-in's own state, maybe empty.
struct SavedSlot {
    std::int32_t chain = 0;
    std::int32_t slot = 0;
    PluginRef ref;
    bool bypass = false;
    std::vector<std::uint8_t> state;
};

// Appends v least significant byte first.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v);

// Built by the plug-in object for every host block.
struct MixSettings {
    std::int32_t mode = 0;   // 0 Chain Compare, 1 Rack
    std::int32_t chain = 0;  // listened chain in Chain Compare (below 1: A, 3 and above: D)
    std::array<double, kChains> trimDb{0, 0, 0, 0};
    std::array<bool, kChains> match{false, false, false, false};
    std::array<double, kChains> mix{1, 1, 1, 1};  // dry/wet, Rack mode only
    std::array<bool, kChains> rack{true, false, false, false};
    std::array<bool, kChains> bypass{false, false, false, false};
    std::int32_t measure = 0;  // 0 momentary, 1 short-term, 2 integrated
    double response = 0.05;    // seconds
    double range = 24;         // dB either way
};

class ChainEngine {
public:
    struct Slot {
        std::shared_ptr<HostedPlugin> plugin;
        PluginRef ref;
        std::atomic<bool> bypass{false};
        std::string error;
        std::vector<std::uint8_t> state;
    };

    explicit ChainEngine(Loader loader);
    ~ChainEngine();
    ChainEngine(const ChainEngine&) = delete;
    ChainEngine& operator=(const ChainEngine&) = delete;

    // Raised on the main thread before a slot's instance is removed, replaced or moved away.
    std::function<void(int chain, int slot)> onSlotChange;
    std::atomic<bool> resetIntegrated{false};

    void Prepare(double sampleRate, int blockSize, int channels);
    // Empty on success, else the slot's error text.
    std::string Load(int chain, int slot, const PluginRef& ref,
                     const std::optional<std::vector<std::uint8_t>>& state = std::nullopt, bool bypass = false);
    void Clear(int chain, int slot);
    void ClearAll();
    void Move(int fromChain, int fromSlot, int toChain, int toSlot);
    void CopyChain(int from, int to);
    void SetBypass(int chain, int slot, bool bypass);
    std::shared_ptr<HostedPlugin> Swap(int chain, int slot, std::shared_ptr<HostedPlugin> plugin);
    SlotInfo Info(int chain, int slot) const;
    std::shared_ptr<HostedPlugin> Plugin(int chain, int slot) const;
    int UpdateLatency();
    // True when the reported latency changed.
    bool Idle();

    // The chain blob ("VPC1", little-endian). Save asks every loaded plug-in for its state on
    // the calling thread; a slot whose load failed is saved with what it was given.
    std::vector<SavedSlot> Save() const;
    static std::vector<std::uint8_t> Serialize(const std::vector<SavedSlot>& slots);
    // Reads record by record and never sizes anything from a count or length before the bytes
    // are there. False on a wrong magic (out untouched) or a short field (out keeps the
    // records completed before it). *end receives the position after the last record.
    static bool Deserialize(const std::uint8_t* data, std::size_t size, std::vector<SavedSlot>& out,
                            std::size_t* end = nullptr);
    // Empties every slot, then loads each usable record synchronously; a later record for the
    // same slot wins, a failed load keeps its reference, bypass and state for the next save.
    void Restore(const std::vector<SavedSlot>& slots);

    // Audio thread. input and output may be the same buffers.
    void Process(const double* const* input, double* const* output, int channels, int frames,
                 const MixSettings& settings, const Transport& transport);

    // Readings, written by the audio thread once per chunk.
    float InputLufs() const { return inputLufs_.load(std::memory_order_relaxed); }
    float ChainLufs(int chain) const { return chainLufs_[chain].load(std::memory_order_relaxed); }
    float MatchDb(int chain) const { return matchDb_[chain].load(std::memory_order_relaxed); }
    int ReportedLatency() const { return reportedLatencyAtomic_.load(std::memory_order_relaxed); }
    int ChainDelay(int chain) const { return chainDelay_[chain].load(std::memory_order_relaxed); }
    float Weight(int chain) const { return weights_[chain]; }  // audio-thread state, for tests
    double SampleRate() const { return sampleRate_; }
    int MaxBlock() const { return maxBlock_; }
    int Channels() const { return channels_; }

private:
    Slot& At(int chain, int slot) { return slots_[chain * kSlots + slot]; }
    const Slot& At(int chain, int slot) const { return slots_[chain * kSlots + slot]; }
    void RunChunk(int c, int n, const MixSettings& s, const Transport& t);
    double Power(const gravenor::LoudnessMeter& m, int window) const;
    static void Feed(gravenor::LoudnessMeter& m, float* const* ch, int c, int n);

    Loader loader_;
    std::array<Slot, kChains * kSlots> slots_;
    mutable std::mutex lock_;
    double sampleRate_ = 0;
    int maxBlock_ = 0;
    int channels_ = 2;
    std::array<std::vector<float>, 2> io_;
    std::array<std::array<std::vector<float>, 2>, kChains> chainBuf_;
    std::array<std::array<std::vector<float>, 2>, kChains> chainRing_;
    std::array<int, kChains> chainPos_{};
    std::array<std::atomic<int>, kChains> chainDelay_{};
    int delayLength_ = 0;
    int reportedLatency_ = 0;
    std::atomic<int> reportedLatencyAtomic_{0};
    std::atomic<bool> latencyDirty_{false};
    std::array<std::vector<float>, 2> inputRing_;
    int inputPos_ = 0;
    std::array<float, kChains> weights_{1, 0, 0, 0};
    std::array<float, kChains> wetGain_{1, 1, 1, 1};
    std::array<float, kChains> dryGain_{0, 0, 0, 0};
    float rampStep_ = 0;
    float gainCoef_ = 0;
    std::unique_ptr<gravenor::LoudnessMeter[]> meters_;  // 9: input, chains matching, chains output
    std::array<double, kChains> matchGainDb_{};
    bool lastPlaying_ = false;
    std::atomic<float> inputLufs_{-100.f};
    std::array<std::atomic<float>, kChains> chainLufs_;
    std::array<std::atomic<float>, kChains> matchDb_;
};

}  // namespace pc

// The process-wide meeting point of all KV Levrin instances: one numbered slot per instance,
// the master's session switches, the LEARN pass, GAIN STAGE and the pink-noise trim.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "eq.h"
#include "meters.h"
#include "phase_records.h"
#include "pink.h"

namespace levrin {

class SessionRegistry {
public:
    static constexpr int kSlots = 128;
    static constexpr int kParams = 32;
    static constexpr int kCaptureLength = 262144;

    // Fields that the owner writes with plain stores and others read are relaxed atomics, so
    // a reader on another thread sees either the old or the new value, never a torn one.
    struct Slot {
        std::atomic<bool> inUse{false};
        std::atomic<int32_t> role{0};
        std::atomic<float> targetLufs{-30};
        std::atomic<float> targetPeakDb{-20};
        std::atomic<bool> peakMode{false};
        std::atomic<float> levelPlaneDb{0};
        std::atomic<int32_t> muteGroup{0};
        std::atomic<bool> lockAppliedGain{false};
        std::atomic<float> pinkMix{1};
        std::atomic<bool> bypassed{false};
        std::atomic<bool> inactive{false};
        std::atomic<bool> solo{false};
        std::atomic<float> livePeakDb{-120};
        std::atomic<float> peakHoldDb{-120};
        std::atomic<float> peakCeilingDb{-1};
        std::array<std::atomic<float>, kParams> params{};
        std::array<std::atomic<float>, kParams> requestValues{};
        std::atomic<uint32_t> requestMask{0};
        std::atomic<int32_t> undoRequest{0};
        std::atomic<int32_t> undoAvailable{0};
        std::atomic<int32_t> redoAvailable{0};
        std::atomic<bool> roleAuto{false};
        std::atomic<bool> learning{false};
        std::atomic<bool> learnReset{false};
        std::atomic<float> measuredLufs{-1.0f / 0.0f};
        std::atomic<float> learnPeakDb{-120};
        std::atomic<float> measuredPeakDb{-1.0f / 0.0f};
        std::atomic<float> learnPpmDb{-120};
        std::atomic<float> measuredPpmDb{-1.0f / 0.0f};
        std::atomic<bool> heldBack{false};
        std::atomic<bool> lowSignal{false};
        std::atomic<float> appliedGainDb{0};
        std::atomic<uint32_t> trackColour{0};
        std::atomic<bool> hasAppliedGain{false};
        std::array<std::atomic<float>, kBands> bandsDb{};
        std::atomic<float> pinkTrimDb{0};
        std::atomic<bool> isMaster{false};
        std::atomic<bool> levelPlaneRequest{false};
        std::atomic<float> levelPlaneRequestDb{0};
        std::atomic<bool> pinkMixRequest{false};
        std::atomic<float> pinkMixRequestValue{1};
        std::array<std::atomic<float>, kBands> liveBandsDb{};
        std::atomic<uint32_t> liveBandsSeq{0};
        std::atomic<double> keyFeedUntil{0};
        std::array<std::atomic<int32_t>, 8> eqKeySlot{};
        std::array<std::array<std::atomic<float>, 8>, 4> eqLive{};
        std::atomic<int32_t> eqLatency{0};
        std::atomic<uint32_t> acquireCount{0};
        LoudnessMeter learnMeter;
        Pink::BandAnalyzer learnBands;
        std::unique_ptr<float[]> captureRing;
        std::atomic<int64_t> captureStart{-1};
        std::atomic<int64_t> captureEnd{-1};
        std::atomic<double> sampleRate{48000};

        void setBands(const float* bands);
    };

    SessionRegistry();
    SessionRegistry(const SessionRegistry&) = delete;
    SessionRegistry& operator=(const SessionRegistry&) = delete;

    // The module's one registry.
    static SessionRegistry& get();

    std::atomic<bool> pinkTrimOn{false};
    std::atomic<bool> lufsMatch{true};
    std::atomic<float> pinkMatchDbValue{0};
    std::atomic<int32_t> masterIndex{-1};
    std::atomic<bool> lufsMatchOriginal{true};
    std::atomic<float> originalMatchDb{0};
    std::atomic<float> dcaDb{0};
    std::atomic<bool> scopeAll{true};
    std::atomic<int32_t> redetectEpoch{0};
    std::atomic<int32_t> learnAllEpoch{0};
    std::atomic<int32_t> redetectChanges{0};
    std::atomic<int32_t> redetectTarget{-1};
    std::atomic<bool> learnAll{false};
    std::atomic<int32_t> phaseCaptureCount{0};
    std::atomic<int32_t> changeCounter{0};
    std::array<Slot, kSlots> slots;
    std::array<std::string, kSlots> names;
    // EQ and phase tables: guarded by the mutex.
    std::array<eq::State, kSlots> eqPublished{};
    std::array<eq::State, kSlots> eqPending{};
    std::array<bool, kSlots> eqPendingFlag{};
    std::array<PhaseSettings, kSlots> phasePublished{};
    std::array<PhaseSettings, kSlots> phasePending{};
    std::array<bool, kSlots> phasePendingFlag{};
    std::array<PhaseInfo, kSlots> phaseInfo{};
    std::array<std::atomic<bool>, 17> muteGroupMuted{};
    std::mutex mutex;

    int acquireSlot();
    void releaseSlot(int slot);
    std::string getName(int slot);
    void setName(int slot, const std::string& name);
    std::vector<int> activeSlots() const;

    float groupSplitDb(int role, bool peak) const;
    void startLearn(int slot);
    void stopLearn(int slot);
    void mix(int slot);
    template <typename F>
    void forEach(int slot, F&& fn) {
        if (slot > kSlots - 1) return;
        if (slot >= 0) {
            if (slots[slot].inUse.load()) fn(slots[slot], slot);
            return;
        }
        for (int i = 0; i < kSlots; ++i)
            if (slots[i].inUse.load()) fn(slots[i], i);
    }

    // Parameter request from the master's editor: value first, then its bit.
    void request(int slot, int param, float value);

    // Pink-noise trim and LUFS match.
    std::vector<int> pinkTrackSlots() const;
    Pink::Solution solvePink(std::vector<int>* slotsOut, bool includeLevelPlane) const;
    void applyPinkTrim(float amount);
    float pinkMatchDb() const;
    float predictOriginalMatchDb() const;

private:
    void evaluateLearn(Slot& s);
    float gainWithoutPink(const Slot& s, int index, bool& counts) const;
};

// Order of the session list: non-master slots in use, tracks of one recorded source together.
std::vector<int> BrowseOrder(SessionRegistry& registry, int slot);

inline bool ValidSlot(int s) { return s >= 0 && s < SessionRegistry::kSlots; }

// The order the slot fields are read and written with.
inline constexpr auto kRelaxed = std::memory_order_relaxed;

}  // namespace levrin

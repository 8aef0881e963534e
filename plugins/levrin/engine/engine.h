// The per-instance engine of KV Levrin: the audio path (gain ramp, mute and solo, phase
// correction, unmasking EQ, live and LEARN meters), the instance's publication into its
// registry slot, and the main-thread work of the idle tick (session requests, lead-vocal
// follow, role detection from track names, EQ edits and keys, undo, saved state).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "eq.h"
#include "phase_learn_estimator.h"
#include "phase_records.h"
#include "registry.h"
#include "state_text.h"

namespace levrin {

inline constexpr int kNumParams = 20;

enum Param {
    kSource = 0,
    kTargetLufs,
    kLevelPlane,
    kPeakCeiling,
    kLockAppliedGain,
    kMuteGroup,
    kMute,
    kMasterMode,
    kPinkTrimOn,
    kPinkTrimAmount,
    kListenPink,
    kDca,
    kPinkMix,
    kPeakMode,
    kTargetPeak,
    kBypassGainStaging,
    kLufsMatch,
    kTrackColourTint,
    kSolo,
    kLufsMatchOriginal,
};

// One host parameter: kind 0 continuous, 1 switch, 2 list.
struct ParamRow {
    const char* name;
    int kind;
    float minimum, maximum, step, defaultValue;
    const char* unit;
    bool automatable;
};
extern const std::array<ParamRow, kNumParams> Info;

// A switch or list value rounded to its step (halves away from zero) and held in range.
double Conform(int index, double value);

// Seconds of the steady clock.
double SteadySeconds();

namespace eq {
// The live third-octave meter of the audio path.
struct LiveAnalyzer {
    std::array<double, kBands> b0{}, a1{}, a2{};
    std::array<std::array<double, 2>, kBands> z{};
    std::array<double, kBands> sum{}, power{};
    std::array<float, kBands> levelsDb{};
    int counter = 0;
    double smoothing = 0.1;
};
}  // namespace eq

class Engine {
public:
    using Clock = std::function<double()>;

    explicit Engine(SessionRegistry& registry, Clock clock = SteadySeconds);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- audio path
    // Never allocates: every buffer is sized at construction, so the audio thread may call it
    // when the channel count changes.
    void Prepare(double sampleRate, int channels);
    void Process(float* const* channels, int channelCount, int frames, bool playing, int64_t position);
    void Publish();
    float TotalGainDb() const;

    // ---- idle tick (main thread, every 0.1 s)
    void Idle();
    void HandleSessionRequests();
    void FollowLeadVocal();
    void SetTrackName(const std::string& name);
    bool ApplyTrackName(const std::string& name);
    bool Redetect(bool aimedHere);
    void ApplyRoleDefaults(int role);

    struct UndoState {
        std::array<float, kNumParams> params{};
        std::string text;
        bool operator==(const UndoState& o) const { return params == o.params && text == o.text; }
    };
    void UndoIdle(double now);
    UndoState MakeUndoState() const;
    void PublishUndo();
    bool Step(std::vector<UndoState>& from, std::vector<UndoState>& to);
    size_t UndoDepth() const { return undoStack_.size(); }
    // One step back (redo false) or forward through the own history.
    bool StepUndo(bool redo) { return redo ? Step(redoStack_, undoStack_) : Step(undoStack_, redoStack_); }
    size_t RedoDepth() const { return redoStack_.size(); }

    // ---- saved state
    std::string SaveState() const;
    void LoadState(const std::string& text);

    // ---- EQ editing
    void SetEq(const eq::State& state);
    static eq::State Sanitized(eq::State state);
    void PushEq();
    void ResolveEqKeys();
    void EqIdle();
    void FreezeEq();
    const eq::State& EqState() const { return eqState_; }
    const std::array<std::string, 8>& EqKeyNames() const { return eqKeyNames_; }
    int KeySlot(int band) const { return keySlots_[size_t(band)].load(std::memory_order_relaxed); }
    bool LiveOn() const { return liveOn_.load(std::memory_order_relaxed); }

    // ---- phase correction of this track and the group switches
    void SetPhaseCorrection(const PhaseSettings& s);
    const PhaseSettings& PhaseCurrent() const { return phaseCurrent_; }
    void PhaseIdle();
    void SetPhaseGroup(int slot, int which, bool value);
    void FlipPhaseInvert(int slot);
    void AutoStopLearn(double now);

    // ---- phase learn of a group
    bool StartPhaseLearn(int slot);
    void StopPhaseLearn(bool finish);
    void FinishPhaseLearn();
    int LivePhaseLight() const;
    void PublishPhaseLearn();
    bool PhaseLearnRunning() const { return phaseLearn_.running; }
    const std::vector<int32_t>& PhaseLearnMembers() const { return phaseLearn_.members; }
    double PhaseLearnHeard() const { return phaseLearn_.heard; }

    // ---- accessors
    SessionRegistry& Registry() { return registry_; }
    int Slot() const { return slot_; }
    float Param(int index) const { return params_[size_t(index)].load(std::memory_order_relaxed); }
    // The shell's mirror of a parameter's current value (any thread).
    void SetParam(int index, float value) { params_[size_t(index)].store(value, std::memory_order_relaxed); }
    // How the engine asks for a host-visible parameter change; without one it writes its mirror.
    void SetRequestParam(std::function<void(int, float)> fn) { requestParam_ = std::move(fn); }
    void SetInactive(bool v) { inactive_.store(v, std::memory_order_relaxed); }
    bool Inactive() const { return inactive_.load(std::memory_order_relaxed); }
    int Latency() const { return latency_.load(std::memory_order_relaxed); }
    double SampleRate() const { return sampleRate_; }
    int Channels() const { return channelCount_; }
    float GainDb() const { return gainDb_.load(std::memory_order_relaxed); }
    bool AutoRoleSet() const { return autoRoleSet_.load(); }
    int AutoRole() const { return autoRole_.load(); }
    bool FollowLead() const { return followLead_; }
    float MixLufs() const { return mixLufs_.load(); }
    std::string HostName() const;
    // Idle ticks left of the master hand-over, 0 when none runs.
    int MasterHandOver() const { return claimCountdown_; }
    // Starts the countdown during which the idle tick claims the master role.
    void StartMasterHandOver() { claimCountdown_ = 30; }

    int trackTab = 0;
    int masterW = 760;
    int masterH = 844;
    float uiScale = 1.0f;

private:
    void Request(int index, float value);
    void AnalyseLive(float* const* ch, int n, int frames);
    SavedState Current() const;
    void WritePhase(int slot, const PhaseSettings& s);
    PhaseSettings ReadPhase(int slot);
    void Commit(const UndoState& s);

    SessionRegistry& registry_;
    Clock clock_;
    int slot_ = -1;
    std::array<std::atomic<float>, kNumParams> params_{};
    std::function<void(int, float)> requestParam_;

    // audio path
    double sampleRate_ = 48000;
    int channelCount_ = 2;
    float gain_ = 1, gainTarget_ = 1, gainStep_ = 0;
    int rampLength_ = 2400, rampLeft_ = 0;
    std::atomic<float> gainDb_{0};
    std::atomic<bool> inactive_{false};
    std::atomic<bool> playing_{false};
    std::atomic<bool> learningNow_{false};
    eq::UnmaskEq eq_;
    eq::LiveAnalyzer live_;
    std::atomic<bool> liveOn_{false};
    std::atomic<int> latency_{0};
    std::array<std::atomic<int32_t>, 8> keySlots_{};
    std::array<uint32_t, 8> keySeq_{};
    std::array<int, 8> keyAge_{};
    std::array<std::array<float, kBands>, 8> keyBands_{};
    PhaseSettings phaseCurrent_{};
    std::mutex phaseMutex_;
    PhaseSettings phasePending_{};
    bool phasePendingFlag_ = false;
    PhaseSettings phaseActive_{};
    Corrector corrector_;

    struct PhaseLearn {
        bool running = false;
        std::vector<int32_t> members;
        std::string label;
        bool drums = false;
        std::vector<uint8_t> optional;
        std::vector<std::unique_ptr<PhaseEstimator>> estimators;
        std::vector<PhaseInfo> before;
        int64_t cursor = -1;
        double heard = 0;
        double rate = 48000;
        std::vector<float> windowA, windowB;
        double nextCheck = 2;
        int32_t light = 0;
        int32_t greens = 0;
    };
    bool ReadWindow(int slot, float* out);
    PhaseLearn phaseLearn_;

    // EQ flow
    eq::State eqState_{};
    std::array<std::string, 8> eqKeyNames_{};
    std::array<uint32_t, 8> eqKeyAcquired_{};

    // idle
    mutable std::mutex nameMutex_;
    std::string hostName_;
    bool hasHostName_ = false;
    std::atomic<bool> nameChanged_{false};
    std::atomic<bool> autoRoleSet_{false};
    std::atomic<int> autoRole_{-1};
    bool followLead_ = true;
    float followPeak_, followLufs_;
    int claimCountdown_ = 0;
    int seenRedetectEpoch_ = 0, seenLearnAllEpoch_ = 0;
    std::atomic<float> mixLufs_;
    double stoppedSince_ = -1;

    std::vector<UndoState> undoStack_, redoStack_;
    UndoState undoCommitted_, undoPending_;
    bool undoReady_ = false;
    double lastChange_ = 0;
    double nextUndoCheck_ = 0;
};

namespace ui {
// "+0.0 dB" style text of a gain, rounded to 0.1 dB.
std::string FormatDb(float db);
}  // namespace ui

}  // namespace levrin

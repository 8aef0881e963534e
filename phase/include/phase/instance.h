#pragma once
// One plug-in instance's side of the phase library: its bus slot, switches and trim, the
// correction learned from the last alignment, the job it runs or keeps, and its corrector.
//
// Threads: Process on the audio thread (no allocation, try-lock only); Push on any thread a
// parameter change comes from (blocks only for the copy into the hand-over); everything else
// on the main thread. The bus mutex and the instance mutex are never held together.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "phase/aligner.h"
#include "phase/bus.h"
#include "phase/settings.h"

namespace phase {

class Instance {
public:
    // One alignment job: the members, the aligner fed from their rings, and its progress.
    struct Job {
        std::vector<int32_t> members;  // bus slots, at most 16
        AlignHints hints;
        double nextLive = 1.0;
        int32_t outcomeId = 0;
        int32_t stableCount = 0;
        double stableSince = 0;
        Aligner aligner;
        int64_t cursor = -1;
        double rate = 48000;
        double secondsHeard = 0;
        int32_t stoppedTicks = 0;
        std::vector<std::vector<float>> windows;
    };

    // One row of the session: a bus slot with its name and published info.
    struct Row {
        int32_t slot = -1;
        std::string name;
        int32_t state = 0;
        int32_t cluster = -1;
        int32_t groupSize = 0;
        bool reference = false;
        float offset = 0;
        float delay = 0;
        bool flip = false;
        int32_t grade = 0;
        int32_t sections = 0;
        bool spectral = false;
        int32_t outcomeId = 0;
        bool own = false;
        std::string label;
        int32_t order = 0;
        bool spectralOn = true;
        bool alignOn = true;
        int32_t liveGrade = -1;
    };

    struct GroupView {
        std::string key;
        std::string label;
        int32_t order = 0;
        bool selectable = true;
        bool named = true;
        bool selected = false;
        bool aligned = false;
        int32_t liveGrade = -1;
        float heardSeconds = 0;
        std::vector<Row> rows;
    };

    explicit Instance(Bus& bus);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Audio thread, in place.
    void Process(float* const* channels, int channelCount, int frames, bool playing, int64_t position);
    // Builds the correction from learned and the switches and hands it to the audio thread.
    // Main thread: waits for the instance mutex for the copy. From the audio thread (a host
    // automation change) pass true: it only tries the mutex, and when that is busy the next
    // Process builds the correction again.
    void Push(bool audioThread = false);
    // Main thread, once per idle tick.
    void Idle();
    void SetTrackName(const std::string& name);
    void CancelAlign();

    // Alignment job. StartAlign returns the slot of a running job's owner, -1 when this
    // instance has no slot (it starts nothing), else 0.
    int StartAlign();
    void RunJob();
    bool UpdateLive();
    void FinishAlign();
    void PostOutcome(const AlignOutcome& outcome, const std::vector<int32_t>& members, int32_t id);
    void RequestMaster(int slot);
    void HandleMasterRequest();
    // The panel's ALIGN press: stop request while a job runs, otherwise StartAlign.
    void PressAlign();
    // A job runs: jobOwner is 0..63 and that slot is in use.
    bool JobRunning() const;

    // State text.
    std::string SaveState() const;
    bool LoadState(const std::string& text);

    // Session rows and group views.
    std::vector<GroupView> Session() const;
    void SelectGroup(const std::string& key);
    std::string SelectedLabel() const;

    Bus& GetBus() const { return bus_; }
    int Slot() const { return slot_; }
    const std::string& TrackName() const { return trackName_; }
    const Corrector& GetCorrector() const { return corrector_; }
    Corrector& GetCorrector() { return corrector_; }
    bool HasJob() const { return job_ != nullptr; }
    bool HasKeptJob() const { return keptJob_ != nullptr; }
    const Job* RunningJob() const { return job_.get(); }

    // Switches and trim, set directly by the plug-in from any thread; call Push afterwards.
    double rate = 48000;  // while the host is not processing
    std::atomic<bool> align{true}, spectral{true}, flip{false};
    std::atomic<float> trim{0};  // ms, never negative
    // Written on the main thread under the instance mutex (see SetLearned), read by Push.
    Settings learned;
    double learnRate = 0;
    void SetLearned(const Settings& s, double measuredAt);
    TrackInfo info;
    int32_t outcomeSeq = 0;

private:
    void Publish();
    static AlignOptions Options(bool final);
    // The correction from learned and the switches; the caller holds mutex_.
    Settings Derive() const;

    Bus& bus_;
    int slot_ = -1;
    std::string trackName_;
    std::unique_ptr<Job> job_, keptJob_;
    std::mutex mutex_;
    Settings pending_;
    std::atomic<bool> pendingFlag_{false};
    std::atomic<bool> pushAgain_{false};
    Corrector corrector_;
};

}  // namespace phase

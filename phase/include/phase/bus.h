#pragma once
// The one meeting point of all phase alignment instances of a host process: 64 slots, each
// with its track name, its mono signal ring, its switches, its last alignment info and the
// records other instances post for it; plus the state of the one alignment job.
//
// Threads: the audio thread of a slot's instance writes only that slot's playing flag, run
// positions and ring samples (relaxed atomics, torn windows detected by the run positions)
// and reads runningJobs. Everything else is written on main threads; names, infos, outcomes,
// requests, selectedGroup and live are touched only under `mutex`, for a copy in or out.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "phase/settings.h"

namespace phase {

// Alignment info of one track, as its instance last published it.
struct TrackInfo {
    int32_t state = 0;  // 0 no result, 1 aligned in a cluster, 2 took part but matched nothing
    int32_t cluster = -1;
    int32_t groupSize = 0;
    bool reference = false;
    float offset = 0;  // samples against the cluster's reference, positive when later
    float delay = 0;   // samples given to the track
    bool flip = false;
    int32_t grade = 0;
    int32_t sections = 0;
    bool spectral = false;
    int32_t outcomeId = 0;  // owner slot * 100000 + the owner's sequence number
};

class Bus {
public:
    static constexpr int kSlots = 64;
    static constexpr int kRing = 262144;
    static constexpr int kWindow = 8192;

    struct SlotState {
        std::atomic<bool> inUse{false};
        std::atomic<bool> playing{false};
        std::atomic<std::atomic<float>*> ring{nullptr};  // kRing samples, position p at p mod kRing
        std::atomic<int64_t> runStart{-1};
        std::atomic<int64_t> runEnd{-1};
        std::atomic<bool> spectralOn{true};
        std::atomic<int32_t> spectralRequest{-1};
        std::atomic<bool> alignOn{true};
        std::atomic<int32_t> alignRequest{-1};
    };
    struct Outcome {
        bool posted = false;
        Settings settings;
        TrackInfo info;
    };
    struct Request {
        bool posted = false;
        bool flipPolarity = false;
        TrackInfo info;
    };
    struct LiveGroup {
        std::string key;  // the member's slot in decimal
        int32_t grade = 0;
        float seconds = 0;
        int32_t state = 1;  // 1 no partner yet, 2 in a cluster
    };

    Bus() = default;
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // The process's bus, built on first use.
    static Bus& Shared();
    // Lowest free slot, reset to its start values; -1 when all 64 are taken. Main thread.
    int Acquire();
    // Slots in use, ascending; reads the flags without the mutex.
    std::vector<int> Active() const;
    // The slot index is 0..63 and the slot is in use.
    bool Valid(int slot) const { return slot >= 0 && slot < kSlots && slots[slot].inUse.load(); }
    // Copies the window [g, g + 8192) of a slot's ring when the run positions allow it and
    // it was not overwritten while copying. Main thread.
    bool ReadWindow(int slot, int64_t g, float* out) const;

    std::atomic<int32_t> runningJobs{0};
    std::atomic<int32_t> jobOwner{-1};
    std::atomic<int32_t> stopRequest{0};
    std::atomic<float> secondsHeard{0};
    std::atomic<int32_t> jobMembers{0};
    std::atomic<int32_t> masterRequest{-1};
    std::atomic<int32_t> keptJobOwner{-1};
    std::atomic<bool> showSamples{false};
    mutable std::mutex mutex;
    SlotState slots[kSlots];
    std::string names[kSlots];
    TrackInfo infos[kSlots];
    Outcome outcomes[kSlots];
    Request requests[kSlots];
    std::string selectedGroup;
    std::vector<LiveGroup> live;
};

}  // namespace phase

#pragma once
// Measures up to 16 tracks against each other while a job listens and solves them into one
// correction per track. Pure computation on the caller's thread; Measure, Directed and Solve
// only read and may run between any two AddWindow calls.
#include <cstdint>
#include <memory>
#include <vector>

#include "phase/allpass.h"
#include "phase/estimator.h"
#include "phase/event_match.h"

namespace phase {

struct AlignOptions {
    double maxMs = 20.0;
    bool final = true;       // run the all-pass fits
    float minGainDb = 0.3f;  // mean fit gain from which a cluster counts as spectral
    float minRatio = 1.4f;
    float minCoherence = 0.15f;
    float minSeconds = 5.0f;
};

// One entry per member track; a vector shorter than the member count switches its rule off.
struct AlignHints {
    std::vector<int32_t> eligible;     // linked only when equal and not negative
    std::vector<int32_t> pair;         // left/right pair number, 0 none
    int32_t fixedReference = -1;       // member that must be its cluster's reference
    std::vector<int32_t> kind;         // 1 close drum mic, 2 overhead, 3 room, 0 other
    std::vector<int32_t> drumSource;   // drum of a microphone, 0 none
};

// One member's outcome; enabled .. sections mirror the correction record.
struct TrackAlign {
    int32_t cluster = -1;
    bool reference = false;
    float offset = 0;  // samples against the reference, positive when later
    int32_t links = 0;
    float coherence = 0;
    int32_t grade = 0;
    bool enabled = false;
    float delay = 0;  // samples to line up with the cluster's latest member
    bool flip = false;
    bool spectral = false;
    int32_t count = 0;
    AllPass sections[4];
};

struct AlignOutcome {
    std::vector<TrackAlign> tracks;
    int32_t clusters = 0;
    float seconds = 0;
};

class Aligner {
public:
    void Start(int tracks, double rate);
    void SetRoles(const std::vector<int32_t>& kind, const std::vector<int32_t>& drumSource);
    // tracks pointers to 8192 floats, null for a track without audio.
    void AddWindow(const float* const* x, int64_t pos);
    Result Measure(int i, int j, double maxMs, const std::vector<int32_t>& kind, bool eventsAllowed) const;
    Result Directed(int a, int b, double maxMs, const std::vector<int32_t>& kind) const;
    AlignOutcome Solve(const AlignOptions& options, const AlignHints& hints) const;

    int PairIndex(int i, int j) const { return i * tracks - i * (i + 1) / 2 + (j - i - 1); }
    int32_t Tracks() const { return tracks; }
    int32_t Windows() const { return windows; }
    const Estimator& PairEstimator(int i, int j) const { return *estimators[size_t(PairIndex(i, j))]; }
    const EventMatch& Events() const { return match; }
    EventMatch& Events() { return match; }

private:
    int32_t tracks = 0;
    double rate = 48000;
    int32_t windows = 0;
    EventMatch match;
    SpectrumMaker maker;
    std::vector<Spectrum> spectra;
    std::vector<std::unique_ptr<Estimator>> estimators;
};

// The result seen from the other track: delay and band phases negated, powers exchanged.
Result Reversed(const Result& r);

}  // namespace phase

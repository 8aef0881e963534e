#pragma once
// Delay and polarity of track pairs from their attacks: onsets of each track give short
// templates, found in every other track by normalised cross-correlation within +-20 ms.
// Used by the aligner where the spectra of a pair share too little. Caller's thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "phase/fft.h"

namespace phase {

class EventMatch {
public:
    struct Onset {
        int64_t position = 0;
        float strength = 0;
    };
    struct Hit {
        float lag = 0;  // positive when track t hears the event later than track i
        float sign = 1;
        float correlation = 0;
        float weight = 0;
    };
    struct Estimate {
        bool ok = false;
        float delay = 0;
        bool flip = false;
        float correlation = 0;
        float share = 0;
        int32_t used = 0;
        int32_t total = 0;
    };
    struct TrackState {
        bool active = false;
        double hp = 0, previous = 0, fast = 0, slow = 0, peak = 0;
        bool inOnset = false;
        int64_t lastOnset = -1073741824;
        int64_t peakUntil = -1;
        std::vector<Onset> pending, history;
        std::vector<float> ring;
        int64_t ringStart = 0, ringEnd = -1;
        bool bleedCheck = false;
        int32_t source = 0;
        int32_t onsetCount = 0;
    };

    void Start(int tracks, double rate, int window, int hop);
    // One window of every track (null: no audio); pos < 0 continues the running position.
    void AddWindow(const float* const* x, int64_t pos);
    void Detect(TrackState& s, const float* x, int64_t p0, int first);
    void Measure(int track, int64_t segmentStart, float strength);
    // Templates of track row found in track col; the delay is col's against row's.
    Estimate Solve(int row, int col, double maxMs) const;

    const std::vector<Hit>& Hits(int i, int t) const { return hits[size_t(i * tracks + t)]; }

    int32_t tracks = 0;
    double rate = 48000;
    int32_t window = 8192, hop = 4096;
    int32_t pre = 0, templateLen = 0, maxLag = 0, edge = 0, segmentLen = 0, fftSize = 0, ringSize = 0;
    int64_t position = 0;
    bool reset = true;
    Fft fft;
    std::vector<TrackState> states;
    std::vector<std::vector<Hit>> hits;

private:
    float RingAt(const TrackState& s, int64_t p) const { return s.ring[size_t(p & (ringSize - 1))]; }
    std::vector<Complexf> specT_, specS_;
    std::vector<float> template_, segment_;
    std::vector<double> energy_, ncc_;
};

}  // namespace phase

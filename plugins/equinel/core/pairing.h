#pragma once
// The receiver's two main-thread decisions: which sender it belongs to on Auto
// (AutoPairer: equal track names first, else loudness histories that correlate), and how
// late the sender's audio arrives (LatencyDetector: envelope, then sample correlation).
// Both only read the link block and the engine's published receiver state.
#include <cstdint>
#include <vector>

#include "engine.h"
#include "link.h"

namespace equinel {

class AutoPairer {
public:
    int channel = -1;
    int pairedBy = 0;  // 0 none, 1 track name, 2 signal
    uint64_t pairedSenderId = 0;
    int candidate = -1;
    int wins = 0;

    void Reset() { *this = AutoPairer(); }
    // history: the receiver's newest `count` block values (oldest first, at most 256).
    AutoPairer& Update(const LinkBlock& block, uint64_t ownId, uint64_t ownTrackKey, const float* history, int count,
                       int64_t nowMs);
};

// Pearson correlation of two series, 0 when either is flat (sum of squared deviations at
// most `flat`).
double Pearson(const double* a, const double* b, int n, double flat);

class LatencyDetector {
public:
    static constexpr int kOwn = 16384;
    static constexpr int kTunnel = 49152;

    std::vector<float> ownWindow;
    std::vector<float> tunnelWindow[2];
    int latency = 0;
    int lastMeasure = -1;
    bool locked = false;

    void Reset() {
        latency = 0;
        lastMeasure = -1;
        locked = false;
    }
    // An optional new measurement on the engine's ring and the channel's tunnel; answers
    // the accepted latency in frames.
    int Update(const LinkBlock& block, int channel, const Engine& engine);
    // One raw measurement on the windows, -1 when none.
    int Measure() const;
    // log10(mean |x| + 1e-7) over 32 samples.
    static double Env(const float* x);
    // Applies a raw measurement r (>= 0) by the acceptance rule; answers latency.
    int Accept(int r);
};

}  // namespace equinel

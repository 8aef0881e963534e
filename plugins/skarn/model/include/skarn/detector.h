#pragma once
// Streaming drum-hit detector: one sample at a time over multichannel audio, owned by the one
// thread that feeds it (an analysis worker or the audio thread). Settings are fixed for its life;
// a change of settings means a new detector.
#include <cstdint>
#include <vector>

#include "skarn/records.h"

namespace skarn {

// Second-order section, transposed direct form II, single precision.
struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1 = 0, z2 = 0;

    // Cookbook designs at Q 0.7071; the corner is first limited to 0.45 x rate.
    static Biquad highPass(double f, double rate);
    static Biquad lowPass(double f, double rate);

    float operator()(float x) {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

class HitDetector {
public:
    HitDetector(int32_t channels, double rate, const DetectionSettings& settings);
    // Starts afresh with new settings. With the channel count and rate it already had, this
    // reuses every buffer and allocates nothing (the live leveller relies on that).
    void configure(int32_t channels, double rate, const DetectionSettings& settings);

    // Every channel pointer holds `frames` samples. Finished hits are appended to hits().
    void process(const float* const* channels, int32_t frames);
    // Finishes a hit still being measured with what has been measured so far.
    void closePending();

    std::vector<Hit>& hits() { return hits_; }
    int64_t sampleCounter() const { return counter_; }

private:
    void step(const float* const* channels, int32_t frame);

    int32_t channels_ = 1;
    int64_t counter_ = 0;
    float release_, slowAttack_, slowRelease_;
    float floor_, sensitivity_;
    int64_t retrigger_, peakWindow_, bandWindow_, historyLength_, onsetGap_;
    std::vector<float> history_, snapshot_;
    std::vector<Biquad> focusHigh_, focusLow_;
    bool lowOn_ = false;
    Biquad low_, mid150_, mid2500_, high_;
    float fast_ = 0, slow_ = 0;
    int64_t lastTrigger_, previousTrigger_ = 0;

    Hit pending_;
    bool pendingOn_ = false;
    int64_t windowCount_ = 0;
    float linearPeak_ = 0;
    double sumPeaks_ = 0, sumLow_ = 0, sumMid_ = 0, sumHigh_ = 0;
    std::vector<Hit> hits_;
};

}  // namespace skarn

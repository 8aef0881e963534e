// The delay estimator of KV Levrin's phase learn: the phase library's cross-spectrum
// estimator fed with two raw windows through one complex transform, with a drum mode that
// counts only windows in which the member plays, weights the correlation by the member's
// spectrum and takes a green grade after a shorter listening time.
#pragma once

#include <vector>

#include "phase/estimator.h"

namespace levrin {

class PhaseEstimator {
public:
    explicit PhaseEstimator(double rate = 48000, float gateDb = 0);
    // Windows of 8192 samples: a of the reference, b of the member. False when rejected.
    bool Add(const float* a, const float* b);
    phase::Result Solve(double maxMs) const;

    bool Drums() const { return gateDb < 0; }
    const phase::Estimator& Sums() const { return e_; }

    float gateDb = 0;  // 0 off; below 0 the drum gate below the member's running peak
    double peakRms = 0;

private:
    void Peak(const std::vector<std::complex<double>>& cross, bool weighted, double maxMs, float& delay, bool& flip,
              float& ratio) const;
    phase::Estimator e_;
    mutable std::vector<phase::Complexf> peakWork_;
};

// The delay to apply to each track of a group from its measured delays (the reference's first):
// every track waits for the latest arrival, so no delay is negative.
std::vector<float> DelaysFor(const std::vector<float>& d);

}  // namespace levrin

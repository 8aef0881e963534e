#pragma once
// The kit's own pair aligner and the band-limited correlation of tracks of one drum group.
// Both live for one analysis run on its worker thread. The aligner takes the library's name in
// its namespace; the library's own aligner never enters the same binary.
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "phase/estimator.h"
#include "phase/fft.h"
#include "skarn/kitphase.h"

namespace phase {

class Aligner {
public:
    void Start(int tracks, double rate);
    // One pointer per track to 8192 mono samples, null when the track is absent.
    void AddWindow(const std::vector<const float*>& windows);
    // Delay of b against a; for a > b the mirrored result of (b, a).
    Result PairResult(int a, int b, double maxMs) const;

    int count() const { return n_; }
    int32_t windows() const { return windows_; }

private:
    int index(int a, int b) const { return a * n_ - a * (a + 1) / 2 + (b - a - 1); }
    int n_ = 0;
    double rate_ = 48000;
    std::unique_ptr<SpectrumMaker> maker_;
    std::vector<Spectrum> spectra_;
    std::vector<std::unique_ptr<Estimator>> pairs_;
    int32_t windows_ = 0;
};

}  // namespace phase

namespace skarn {

class DrumPairs {
public:
    struct Pair {
        int32_t a = 0, b = 0;  // selected indices, a < b
        std::vector<std::complex<double>> cross;
        int32_t windows = 0;
    };
    void init(const std::vector<KitTrackInput>& tracks, const std::vector<int>& selected, double rate);
    void add(const std::vector<const float*>& windows);
    // Completes r with delay and polarity of the pair; r.valid false with fewer than 8 windows.
    void solve(int a, int b, double maxMs, phase::Result& r) const;
    bool isPair(int a, int b) const;

    const std::vector<Pair>& pairs() const { return pairs_; }

private:
    double rate_ = 48000;
    std::vector<Pair> pairs_;
    std::vector<bool> marked_, present_;
    std::vector<std::vector<phase::Complexf>> buffers_;
    phase::Fft fft_;
    std::vector<float> hann_;
};

}  // namespace skarn

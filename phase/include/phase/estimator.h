#pragma once
// Spectra of 8192-sample windows and the cross-spectrum estimator of one pair of tracks:
// delay, polarity, sharpness, coherence and the residual phase per third-octave band.
// Single-threaded values on the caller's thread; Solve and Peak only read.
#include <complex>
#include <cstdint>
#include <vector>

#include "phase/allpass.h"
#include "phase/fft.h"

namespace phase {

inline constexpr int kWindow = 8192;
inline constexpr int kBins = 4097;

struct Spectrum {
    std::vector<std::complex<double>> bins;  // 4097 after Make, bin k at k * rate / 8192 Hz
    double rms = 0;                          // 0 marks a missing window
};

class SpectrumMaker {
public:
    SpectrumMaker();
    // Reads exactly 8192 samples; the spectrum is not scaled.
    void Make(const float* x, Spectrum& out);

    Fft fft;
    std::vector<float> window;   // Hann at half-sample offsets
    std::vector<Complexf> work;
};

// One pair measurement: delay of B against A.
struct Result {
    bool valid = false;
    float delay = 0;  // samples, positive when B arrives later
    bool flip = false;
    float ratio = 0;
    float coherence = 0;
    float spread = 0;  // ms
    float seconds = 0;
    int32_t grade = 0;
    float bandPhase[kBands] = {};
    float bandCoherence[kBands] = {};
    float bandPowerA[kBands] = {};
    float bandPowerB[kBands] = {};
    float gainDb = 0;
    bool events = false;  // set by the aligner when the attacks gave the measurement
};

class Estimator {
public:
    Estimator();
    // Sums to zero, counters 0, segment delays removed, rate set.
    void Clear(double rate);
    // Adds one window pair; false (nothing changes) when it was rejected.
    bool AddSpectra(const Spectrum& a, const Spectrum& b);
    Result Solve(double maxMs) const;
    // Per-band phase, coherence and powers and the gain of the aligned sum, for r's delay and sign.
    void Bands(Result& r) const;
    // Correlation peak of a cross-spectrum; powerA and powerB both given or both null.
    void Peak(const std::vector<std::complex<double>>& cross, const std::vector<double>* powerA,
              const std::vector<double>* powerB, std::vector<float>* curve, double maxMs, float& delay, bool& flip,
              float& ratio) const;

    double rate = 48000;
    Fft fft;
    std::vector<float> window;
    std::vector<Complexf> work;
    std::vector<std::complex<double>> cross, recentCross;
    std::vector<double> powerA, powerB;
    int32_t windows = 0, recentWindows = 0;
    std::vector<float> segmentDelays;
};

// The lag of the largest correlation (the inverse transform of a weighted cross-spectrum, kWindow
// values) within maxMs: its sub-sample delay, sign and ratio to the strongest rival peak. A
// negative maxMs searches nothing and takes lag 0. curve, when given, receives the searched lags.
void PickLag(const Complexf* correlation, double rate, double maxMs, std::vector<float>* curve, float& delay,
             bool& flip, float& ratio);

// The Hann window both classes share: 0.5 - 0.5 cos(2 pi (i + 0.5) / 8192), in double, stored float.
std::vector<float> HannWindow();

}  // namespace phase

#pragma once
// Whole-file loudness and true peak of a stereo signal (loader thread). Plain values; pure
// functions. Non-finite samples are not cleaned here. Unmeasurable values are -infinity in
// the scalars and -200 in the curve points.
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kelvane {

struct LoudnessProfile {
    static constexpr double kNone = -std::numeric_limits<double>::infinity();
    double rate = 0;                // Hz of the analysed signal
    double integrated = kNone;      // LUFS
    double maxShortTerm = kNone;    // LUFS, from 3 s on
    double maxMomentary = kNone;    // LUFS, from 0.4 s on
    double loudnessRange = 0;       // LU
    double truePeak = kNone;        // dBTP
    double samplePeak = kNone;      // dBFS
    double truePeakTime = 0;        // seconds from the start
    std::vector<float> shortTerm;   // every 100 ms, LUFS or -200
    std::vector<float> momentary;   // every 100 ms, LUFS or -200
};

// 4x oversampling peak estimator: Hann-windowed sinc over 12 neighbours, each phase of unit
// DC gain.
struct TruePeak {
    double taps[4][12];
    TruePeak();
    // (sample index of the maximum, linear peak); samples outside the signal count as 0.
    std::pair<std::uint64_t, double> peak(const std::vector<float>& samples) const;
};

LoudnessProfile analyzeLoudness(const std::vector<float>& left, const std::vector<float>& right, double rate);

// The q-quantile of ascending values at q x (count - 1), linear between neighbours.
double quantileSorted(const std::vector<double>& sorted, double q);

}  // namespace kelvane

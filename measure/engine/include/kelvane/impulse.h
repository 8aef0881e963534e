#pragma once
#include <cstdint>
#include <vector>

#include "kelvane/config.h"
#include "kelvane/processor.h"
#include "kelvane/report.h"

namespace kelvane {

// Times in ms are measured from the compensated origin: the click position plus the reported latency.
struct ImpulseProbe {
    std::vector<Point> waveform;              // ms, output re the click amplitude
    std::vector<Point> envelope;              // ms, smoothed envelope in dB re its maximum (floor -120)
    std::vector<Point> decay;                 // ms from the origin on, Schroeder decay in dB (floor -120)
    std::vector<double> sliceTimes;           // ms after the origin, one per waterfall slice
    std::vector<std::vector<Point>> slices;   // Hz, dB re the peak of the first slice (floor -120)
    double waterfallMs = 0;                   // span of the waterfall: time to fall 60 dB, 5..400 ms
    std::uint64_t latency = 0;                // reported latency, samples
    double peakOffsetMs = 0;                  // largest sample re the origin
    double repeatDeviation = 0;               // RMS(first - second capture) / RMS(first)
    double levelDeviation = 0;                // RMS(first - 12 dB quieter capture) / RMS(first), both normalised
    double tailRatio = 0;                     // energy of the last 50 ms re the total
    double preRingMs = 0;                     // first excursion above -60 dB re peak before the origin
    double preRingDb = -200;                  // strongest pre-origin sample re peak; -200 when silent
    double postRingMs = 0;                    // peak to the last sample above -60 dB re peak
    bool repeatOk = false;                    // repeatDeviation < 0.001
    bool levelOk = false;                     // levelDeviation < 0.01
    bool tailSettled = false;                 // tailRatio < 1e-6
};

inline constexpr int kWaterfallSlices = 48;

// Three clicks (two at the configured level, one 12 dB lower), each after a fresh reset.
// Throws std::invalid_argument "Impulse probe needs input above -108 dBFS for level check",
// std::runtime_error "Latency exceeds impulse limit", "Latency changed; impulse origin uncertain",
// "Latency changed during impulse capture", "No measurable impulse response", and whatever
// validate() and render() throw.
ImpulseProbe probeImpulse(Processor& processor, Config config, Cancel cancel);

}  // namespace kelvane

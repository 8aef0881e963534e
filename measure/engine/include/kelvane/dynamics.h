#pragma once
#include <vector>

#include "kelvane/config.h"
#include "kelvane/processor.h"
#include "kelvane/report.h"

namespace kelvane {

struct DynamicsTone {
    double frequency = 0;             // played: the requested tone snapped to whole cycles per window, Hz
    double windowMs = 0;              // demodulation window, ms
    double probeGain = 0;             // gain at the -42 dBFS probe, dB
    double gainChange = 0;            // gain at the end of the step re probeGain, dB (negative: reduction)
    bool settled = false;             // both curves settled within their windows
    std::vector<Point> attack;        // ms after the step start (window centre), gain re probeGain in dB
    std::vector<Point> release;       // ms after the step end (window centre), gain re probeGain in dB
    std::vector<Point> staticCurve;   // input dBFS, output dBFS; only when asked for
};

// One burst: 1 s at -42 dBFS, 1 s at levelDbfs, 2 s at -42 dBFS, followed by quadrature
// demodulation over windows of whole cycles. Throws std::invalid_argument "Dynamics needs 20
// Hz–sampleRate/4 and a step above -42 dBFS", std::runtime_error "Reported latency exceeds ten
// seconds", "Probe fundamental below measurement floor", and whatever validate() and render() throw.
DynamicsTone dynamicsTone(Processor& processor, Config config, double frequency, Cancel cancel, bool withStatic);

// dynamicsTone at 60, 250, 1000, 4000 and 12000 Hz, skipping tones above sampleRate / 4.
std::vector<DynamicsTone> dynamics(Processor& processor, Config config, Cancel cancel, bool withStatic);

// Steady tone in 31 steps from -60 to 0 dBFS (2 dB apart), the device keeping its state from step
// to step; output level (sine peak, dBFS) over the last 100 ms of each step.
std::vector<Point> staticDynamics(Processor& processor, const Config& config, Cancel cancel);

}  // namespace kelvane

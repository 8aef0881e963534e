#pragma once
#include <cstdint>
#include <vector>

#include "kelvane/config.h"
#include "kelvane/processor.h"
#include "kelvane/report.h"

namespace kelvane {

struct AliasingResult {
    Grid grid;                     // 360 x 360 sweep spectrogram: input Hz across, output Hz up, dB re strongest cell
    std::vector<Mark> sweepMarks;  // strongest direct ("H" + n) and mirrored (n + "×") traces
    std::vector<Point> toneSpectrum;  // Hz from 20 Hz on, dB re the fundamental
    std::vector<Mark> toneMarks;      // in-band harmonics, then mirrored components
    double toneFrequency = 0;         // the bin-centred test tone, Hz
    double aliasDb = -300;            // power sum of all mirrored components, dB re fundamental; -300 when none
    double worstDb = -300;            // strongest mirrored component, dB re fundamental; -300 when none
    double worstFrequency = 0;        // its frequency, Hz; 0 when none
    double sweepSeconds = 0;          // 4
    std::int32_t worstOrder = 0;      // its harmonic number; 0 when none
};

inline constexpr int kSpectrogramSize = 360;

// A 4 s linear sweep from 20 Hz to Nyquist as a spectrogram with flagged mirror traces, and a
// bin-centred tone with every in-band harmonic and mirrored component. Throws std::runtime_error
// "Reported latency exceeds ten seconds", "Cancelled" (between sweep frames), "No measurable
// fundamental", and whatever validate() and render() throw.
AliasingResult aliasing(Processor& processor, Config config, Cancel cancel);

}  // namespace kelvane

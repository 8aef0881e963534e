#pragma once
#include <cstdint>
#include <vector>

#include "kelvane/config.h"
#include "kelvane/processor.h"
#include "kelvane/report.h"

namespace kelvane {

struct HarmonicResult {
    std::vector<Point> spectrum;    // in-band bins: Hz, dBFS peak (a full-scale sine reads 0 dB)
    double toneFrequency = 0;       // the bin-centred tone that was played, Hz
    double fundamental = 0;         // peak amplitude of the fundamental, linear
    double thd = 0;                 // harmonic bins (RMS sum) re the fundamental, a ratio
    double thdN = 0;                // every other in-band bin re the fundamental, a ratio
    std::int32_t harmonicCount = 0; // harmonic bins that entered thd
};

// Plays a steady sine moved onto an exact FFT bin, lets the device settle for `seconds` and
// transforms one unwindowed block of fftSize output samples.
// Throws std::invalid_argument "Tone outside FFT range" / "Tone outside measurement bandwidth",
// std::runtime_error "No measurable fundamental", and whatever validate() and render() throw.
HarmonicResult harmonic(Processor& processor, const Config& config, Cancel cancel);

}  // namespace kelvane

#pragma once
// Frequency axes for tone-based and smoothed analyses.

#include <cstddef>
#include <vector>

namespace kelvane::detail {

// `count` frequencies spaced evenly on a log axis from low to high, both ends included
// (count 1 gives {low}). low and high must be above 0.
std::vector<double> logSpacedFrequencies(double low, double high, std::size_t count);
// Frequency of FFT bin i: i x sampleRate / fftSize.
inline double binFrequency(std::size_t i, double sampleRate, std::size_t fftSize) {
    return double(i) * sampleRate / double(fftSize);
}
// Where a frequency lands after sampling at `sampleRate`: folded into 0 .. sampleRate / 2.
double foldToNyquist(double frequency, double sampleRate);
// The bin nearest to `frequency` (rounded half away from zero), at least 1 and below fftSize / 2.
std::size_t nearestBin(double frequency, double sampleRate, std::size_t fftSize);

}  // namespace kelvane::detail

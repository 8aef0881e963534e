#pragma once
// Frequency axes for tone-based and smoothed analyses.

#include <cstddef>
#include <vector>

namespace kelvane::detail {

// Where a frequency lands after sampling at `sampleRate`: folded into 0 .. sampleRate / 2.
double foldToNyquist(double frequency, double sampleRate);

}  // namespace kelvane::detail

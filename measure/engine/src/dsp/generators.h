#pragma once
// Test-signal generators shared by the page analyses. All at full scale 1.0.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvane::detail {

// `length` zeros with `amplitude` at index `at` (nothing when at >= length).
std::vector<double> impulse(std::size_t length, double amplitude, std::size_t at = 0);
// amplitude·sin(2π·frequency·j / sampleRate + phase) for j = 0 .. length-1.
std::vector<double> sine(std::size_t length, double amplitude, double frequency, double sampleRate,
                         double phase = 0.0);
// Linear sweep from f0 to f1 over `length` samples: instantaneous frequency
// f0 + (f1 - f0)·τ/T with τ = j / sampleRate, T = length / sampleRate, or T = `seconds` when
// that is above 0 (a nominal duration that the truncated sample count need not match exactly).
std::vector<double> linearSweep(std::size_t length, double amplitude, double f0, double f1,
                                double sampleRate, double seconds = 0.0);
// Exponential sweep from f0 to f1 over `length` samples (Farina).
std::vector<double> exponentialSweep(std::size_t length, double amplitude, double f0, double f1,
                                     double sampleRate);
// (uint64)(sampleRate x seconds): sample counts derived from times truncate.
std::uint64_t samplesFor(double sampleRate, double seconds);

}  // namespace kelvane::detail

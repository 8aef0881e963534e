#pragma once
#include <complex>
#include <vector>

namespace kelvane {

// In-place radix-2 transform, unscaled in both directions (forward then inverse gives n x input).
// Throws std::invalid_argument("FFT size must be a power of two") for n < 2 or n not a power of two.
void fftInPlace(std::vector<std::complex<double>>& data, bool inverse);

}  // namespace kelvane

#pragma once
// Analysis windows and fades.

#include <cstddef>
#include <numbers>
#include <vector>

namespace kelvane::detail {

// Shared by the windows here and by the analyses that shape their own tapers.
inline constexpr double kPi = std::numbers::pi;

// Periodic Hann: h[j] = 0.5 - 0.5·cos(2π·j / n), for spectra of successive frames.
std::vector<double> periodicHann(std::size_t n);
// Symmetric Hann: h[j] = 0.5 - 0.5·cos(2π·j / (n - 1)); n = 1 gives {1}.
std::vector<double> symmetricHann(std::size_t n);
// Raised-cosine fade-in gain of sample j of a fade of `length` samples: 0.5 - 0.5·cos(π·j / length),
// 1 from j >= length on.
double fadeIn(std::size_t j, std::size_t length);

}  // namespace kelvane::detail

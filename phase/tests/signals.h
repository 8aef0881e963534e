#pragma once
// Test signals made here, not by the code under test.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace phase::test {

// White noise in [-0.5, 0.5) from a fixed seed.
std::vector<float> Noise(size_t n, uint32_t seed);
// x delayed by d samples (fractional) through a Blackman-windowed sinc of 129 taps.
std::vector<float> Delayed(const std::vector<float>& x, double d);
// x through the second-order all-pass {f0, q} in double precision.
std::vector<float> ThroughAllPass(const std::vector<float>& x, double f0, double q, double rate);

}  // namespace phase::test

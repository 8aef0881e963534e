#pragma once
// Offline rational resampler: a Kaiser-windowed sinc (beta 8.6) tabulated once per rate pair,
// one row per output phase, cut off at 0.97 x the lower Nyquist frequency. Immutable after
// construction; process() may run on any number of threads at once.
#include <cstdint>
#include <vector>

namespace kelvane {

class Resampler {
public:
    // Throws std::invalid_argument("resampler rates") for a rate of 0 or fewer than 4 taps a side.
    Resampler(std::uint32_t inRate, std::uint32_t outRate, std::int32_t halfTaps);

    // One channel at outRate; output sample i sits at input time i x inRate / outRate (no
    // delay). Output length is the input length x outRate / inRate, rounded up.
    std::vector<float> process(const std::vector<float>& in) const;

    std::uint32_t inRate, outRate;
    std::uint32_t up, down;       // outRate and inRate over their greatest common divisor
    std::int32_t halfTaps;        // taps on each side of the centre
    std::vector<float> table;     // `up` rows of 2 x halfTaps coefficients
};

namespace detail {
// Modified Bessel function of order 0 by its power series (at most 49 terms).
double besselI0(double z);
}  // namespace detail

}  // namespace kelvane

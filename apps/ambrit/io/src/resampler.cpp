/*
 * The constructor prepares one row of weights for each of the `up` fractional positions an output
 * sample can have between two input samples. process() splits i x down by `up` into an input index
 * and a row, in integers so that no drift builds up, and sums the products. Both must agree on
 * which input sample tap j stands for.
 */
#include "ambrit/resampler.h"

#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace kelvane {

namespace detail {
double besselI0(double z) {
    double sum = 1, term = 1;
    for (int k = 2; k <= 98; k += 2) {
        // k runs over even numbers, so each term is the previous one times (z / 2m) squared.
        const double r = z / k;
        term *= r * r;
        sum += term;
        if (term < sum * 1e-12) break;
    }
    return sum;
}
}  // namespace detail

Resampler::Resampler(std::uint32_t inRate_, std::uint32_t outRate_, std::int32_t halfTaps_)
    : inRate(inRate_), outRate(outRate_), up(0), down(0), halfTaps(halfTaps_) {
    if (inRate == 0 || outRate == 0 || halfTaps < 4) throw std::invalid_argument("resampler rates");
    const std::uint32_t g = std::gcd(inRate, outRate);
    up = outRate / g;
    down = inRate / g;
    const std::size_t taps = std::size_t(2 * halfTaps);
    table.assign(std::size_t(up) * taps, 0.0f);
    // As a fraction of the input's Nyquist frequency: 0.485 for 96000 to 48000, and 0.97 when the
    // rate goes up.
    const double fc = std::min(double(outRate) / double(inRate), 1.0) * 0.97;
    const double i0Beta = detail::besselI0(8.6);
    for (std::uint32_t p = 0; p < up; ++p) {
        const double frac = double(p) / double(up);
        float* row = table.data() + std::size_t(p) * taps;
        double sum = 0;
        for (std::size_t j = 0; j < taps; ++j) {
            const double t = (double(j) + 1 - halfTaps) - frac;
            const double u = t / halfTaps;
            const double w = std::abs(u) >= 1 ? 0.0 : detail::besselI0(8.6 * std::sqrt(1 - u * u)) / i0Beta;
            const double x = std::numbers::pi * fc * t;
            const double s = t == 0 ? 1.0 : std::sin(x) / x;
            const double c = w * s * fc;
            row[j] = float(c);
            sum += c;
        }
        // Makes every row sum to 1, so a constant input keeps its level in all phases.
        for (std::size_t j = 0; j < taps; ++j) row[j] = float(double(row[j]) / sum);
    }
}

std::vector<float> Resampler::process(const std::vector<float>& in) const {
    // Equal rates return the samples untouched, without the filter's cutoff.
    if (inRate == outRate) return in;
    const std::uint64_t n = in.size();
    const std::uint64_t outLength = (n * up + down - 1) / down;
    std::vector<float> out(outLength);
    const std::size_t taps = std::size_t(2 * halfTaps);
    for (std::uint64_t i = 0; i < outLength; ++i) {
        const std::uint64_t pos = i * down;
        const std::uint64_t base = pos / up;
        // For 44100 to 48000 (up 160, down 147), output 2 has pos 294: input 1, row 134.
        const float* row = table.data() + std::size_t(pos % up) * taps;
        // Input index of tap j is base - halfTaps + 1 + j; taps outside the input meet silence.
        const std::int64_t first = std::int64_t(base) - halfTaps + 1;
        const std::size_t jFrom = first < 0 ? std::size_t(-first) : 0;
        // base stays below n, so this difference is at least halfTaps and never negative.
        const std::size_t jTo = std::size_t(std::min<std::int64_t>(std::int64_t(taps), std::int64_t(n) - first));
        double acc = 0;
        for (std::size_t j = jFrom; j < jTo; ++j) acc += double(row[j]) * double(in[std::size_t(first + std::int64_t(j))]);
        out[i] = float(acc);
    }
    return out;
}

}  // namespace kelvane

/*
 * Builds test signals sample by sample. The tones and sweeps compute each sample's phase directly
 * from its index rather than accumulating it, so rounding errors do not add up along the signal.
 */
#include "dsp/generators.h"

#include <cmath>
#include <numbers>

namespace kelvane::detail {

std::vector<double> impulse(std::size_t length, double amplitude, std::size_t at) {
    std::vector<double> x(length, 0.0);
    if (at < length) x[at] = amplitude;
    return x;
}

std::vector<double> sine(std::size_t length, double amplitude, double frequency, double sampleRate,
                         double phase) {
    std::vector<double> x(length);
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    for (std::size_t j = 0; j < length; ++j) x[j] = amplitude * std::sin(w * double(j) + phase);
    return x;
}

std::vector<double> linearSweep(std::size_t length, double amplitude, double f0, double f1,
                                double sampleRate, double seconds) {
    std::vector<double> x(length);
    const double T = seconds > 0 ? seconds : double(length) / sampleRate;
    // Phase is the integral of frequency, hence the half: k * t * t has slope 2 * k * t. From 100
    // to 1100 Hz in 2 s, k is 250 and the end frequency is 100 + 2 * 250 * 2 = 1100.
    const double k = T > 0 ? (f1 - f0) / (2.0 * T) : 0.0;
    for (std::size_t j = 0; j < length; ++j) {
        const double t = double(j) / sampleRate;
        x[j] = amplitude * std::sin(2.0 * std::numbers::pi * (f0 * t + k * t * t));
    }
    return x;
}

std::vector<double> exponentialSweep(std::size_t length, double amplitude, double f0, double f1,
                                     double sampleRate) {
    std::vector<double> x(length);
    const double T = double(length) / sampleRate;
    const double r = std::log(f1 / f0);
    for (std::size_t j = 0; j < length; ++j) {
        const double t = double(j) / sampleRate;
        // Equal end frequencies make r zero, which the division cannot take, so the phase then
        // advances linearly at f0.
        const double phase = r > 0 ? 2.0 * std::numbers::pi * f0 * T / r * (std::exp(t * r / T) - 1.0)
                                   : 2.0 * std::numbers::pi * f0 * t;
        x[j] = amplitude * std::sin(phase);
    }
    return x;
}

std::uint64_t samplesFor(double sampleRate, double seconds) {
    return static_cast<std::uint64_t>(sampleRate * seconds);
}

}  // namespace kelvane::detail

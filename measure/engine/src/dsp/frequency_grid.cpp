#include "dsp/frequency_grid.h"

#include <algorithm>
#include <cmath>

namespace kelvane::detail {

std::vector<double> logSpacedFrequencies(double low, double high, std::size_t count) {
    std::vector<double> f(count);
    if (count == 0) return f;
    f[0] = low;
    if (count == 1) return f;
    const double ratio = std::log(high / low) / double(count - 1);
    for (std::size_t i = 1; i + 1 < count; ++i) f[i] = low * std::exp(ratio * double(i));
    f[count - 1] = high;  // exact end, not exp's rounding of it
    return f;
}

double foldToNyquist(double frequency, double sampleRate) {
    double p = std::fmod(frequency, sampleRate);
    if (p < 0) p += sampleRate;
    if (p > 0.5 * sampleRate) p = sampleRate - p;
    return p;
}

std::size_t nearestBin(double frequency, double sampleRate, std::size_t fftSize) {
    const double k = std::round(frequency * double(fftSize) / sampleRate);
    const double top = double(fftSize / 2 > 1 ? fftSize / 2 - 1 : 1);
    return std::size_t(std::clamp(k, 1.0, top));
}

}  // namespace kelvane::detail

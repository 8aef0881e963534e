#include "dsp/window.h"

#include <cmath>
#include <numbers>

namespace kelvane::detail {

std::vector<double> periodicHann(std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t j = 0; j < n; ++j)
        w[j] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(j) / double(n));
    return w;
}

std::vector<double> symmetricHann(std::size_t n) {
    if (n == 1) return {1.0};
    std::vector<double> w(n);
    for (std::size_t j = 0; j < n; ++j)
        w[j] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(j) / double(n - 1));
    return w;
}

double fadeIn(std::size_t j, std::size_t length) {
    if (j >= length) return 1.0;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * double(j) / double(length));
}

void applyFades(std::vector<double>& signal, std::size_t length) {
    const std::size_t n = signal.size();
    for (std::size_t j = 0; j < length && j < n; ++j) {
        const double g = fadeIn(j, length);
        signal[j] *= g;
        signal[n - 1 - j] *= g;
    }
}

}  // namespace kelvane::detail

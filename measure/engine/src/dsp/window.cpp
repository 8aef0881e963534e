/*
 * Evaluates raised-cosine windows and a fade-in gain directly from the sample index.
 */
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
    // A single point would divide zero by n - 1 = 0 and yield NaN.
    if (n == 1) return {1.0};
    std::vector<double> w(n);
    for (std::size_t j = 0; j < n; ++j)
        w[j] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(j) / double(n - 1));
    return w;
}

double fadeIn(std::size_t j, std::size_t length) {
    // This also covers length 0, where every j returns 1 before the division is reached.
    if (j >= length) return 1.0;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * double(j) / double(length));
}

}  // namespace kelvane::detail

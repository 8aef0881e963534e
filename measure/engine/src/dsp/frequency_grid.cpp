/*
 * Takes the remainder, then reflects the upper half: at 48000 Hz, 50000 gives 2000 and 30000 gives
 * 18000.
 */
#include "dsp/frequency_grid.h"

#include <algorithm>
#include <cmath>

namespace kelvane::detail {

double foldToNyquist(double frequency, double sampleRate) {
    double p = std::fmod(frequency, sampleRate);
    if (p < 0) p += sampleRate;
    if (p > 0.5 * sampleRate) p = sampleRate - p;
    return p;
}

}  // namespace kelvane::detail

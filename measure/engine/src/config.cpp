/*
 * Checks each range in turn and throws one common std::invalid_argument at the first violation,
 * without adjusting a value.
 */
#include "kelvane/config.h"

#include <cmath>
#include <stdexcept>

namespace kelvane {

void Config::validate() const {
    const auto fail = [] { throw std::invalid_argument("Invalid measurement configuration"); };
    // Comparisons with NaN are false, so NaN would slip through the range checks below.
    for (double v : {sampleRate, levelDbfs, frequency, seconds, bandLow, bandHigh, reverbSeconds})
        if (!std::isfinite(v)) fail();
    if (sampleRate < 8000 || sampleRate > 384000) fail();
    // The last test demands a power of two: 1024 & 1023 is 0, 1000 & 999 is 992.
    if (fftSize < 256 || fftSize > 1048576 || (fftSize & (fftSize - 1)) != 0) fail();
    if (blockSize == 0 || blockSize > 8192) fail();
    if (levelDbfs < -120 || levelDbfs > 0) fail();
    if (frequency <= 0 || frequency >= sampleRate * 0.5) fail();
    if (seconds < 0 || seconds > 30) fail();
    if (bandLow < 0 || bandLow >= sampleRate * 0.5 || bandLow >= bandHigh) fail();
    if (reverbSeconds < 1 || reverbSeconds > 30) fail();
}

}  // namespace kelvane

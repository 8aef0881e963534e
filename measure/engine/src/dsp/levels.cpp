/*
 * Converts between amplitude and decibels and computes bin power.
 */
#include "dsp/levels.h"

#include <algorithm>
#include <cmath>

namespace kelvane::detail {

double amplitudeDb(double amplitude) { return 20.0 * std::log10(std::max(amplitude, kAmplitudeFloor)); }

double binPower(double re, double im) {
    // An infinite part wins even over a NaN partner, where the plain sum would be NaN.
    return (std::isinf(re) || std::isinf(im)) ? HUGE_VAL : re * re + im * im;
}

double dbToAmplitude(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace kelvane::detail

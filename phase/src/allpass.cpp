/*
 * Computes third-octave band centres (k = 15 gives 1000 Hz, k = 18 gives 2000 Hz) and the phase of
 * a second-order all-pass section at one frequency.
 */
#include "phase/allpass.h"

#include <complex>

namespace phase {

double BandCentre(int k) { return 1000.0 * std::pow(2.0, (k - 15) / 3.0); }

double SectionPhase(const AllPass& s, double f, double rate) {
    const double w = 2.0 * M_PI * f / rate, w0 = 2.0 * M_PI * double(s.freq) / rate;
    const double alpha = std::sin(w0) / (2.0 * double(s.q));
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    const double c = 2.0 * std::cos(w0);
    const std::complex<double> num = (1.0 - alpha) - c * z1 + (1.0 + alpha) * z2;
    const std::complex<double> den = (1.0 + alpha) - c * z1 + (1.0 - alpha) * z2;
    // Radians, wrapped to -pi..pi.
    return std::arg(num / den);
}

}  // namespace phase

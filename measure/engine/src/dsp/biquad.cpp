/*
 * Derives the normalised coefficients of a second-order low-pass or high-pass from a frequency, a
 * sample rate and d, and runs them over a signal in place. Both responses share one set of
 * intermediates and the same feedback terms, so they differ only in the b values.
 */
#include "dsp/biquad.h"

#include <cmath>
#include <numbers>

namespace kelvane::detail {

namespace {
struct Prototype {
    double cs, alpha, a0;
};
Prototype prototype(double f, double R, double d) {
    const double w0 = 2.0 * std::numbers::pi * f / R;
    const double alpha = std::sin(w0) / d;
    return {std::cos(w0), alpha, 1.0 + alpha};
}
}  // namespace

Biquad Biquad::lowPass(double f, double R, double d) {
    const Prototype p = prototype(f, R, d);
    Biquad q;
    q.b0 = q.b2 = (1.0 - p.cs) / 2.0 / p.a0;
    q.b1 = (1.0 - p.cs) / p.a0;
    q.a1 = -2.0 * p.cs / p.a0;
    q.a2 = (1.0 - p.alpha) / p.a0;
    return q;
}

Biquad Biquad::highPass(double f, double R, double d) {
    const Prototype p = prototype(f, R, d);
    Biquad q;
    q.b0 = q.b2 = (1.0 + p.cs) / 2.0 / p.a0;
    q.b1 = -(1.0 + p.cs) / p.a0;
    q.a1 = -2.0 * p.cs / p.a0;
    q.a2 = (1.0 - p.alpha) / p.a0;
    return q;
}

void Biquad::run(std::vector<double>& x) const {
    double s1 = 0, s2 = 0;
    for (double& v : x) {
        const double in = v;
        const double y = b0 * in + s1;
        // s1 is updated before s2 because it needs the s2 left by the previous sample.
        s1 = b1 * in - a1 * y + s2;
        s2 = b2 * in - a2 * y;
        v = y;
    }
}

}  // namespace kelvane::detail

/*
 * Generates deterministic test signals: seeded noise, and two filters that take a whole signal and
 * return one of equal length. Each call starts from silence and keeps no state between calls.
 */
#include "signals.h"

#include <cmath>
#include <random>

namespace phase::test {

std::vector<float> Noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (float& v : x) v = u(rng);
    return x;
}

std::vector<float> Delayed(const std::vector<float>& x, double d) {
    const int half = 64;
    // floor keeps frac in [0, 1) for negative delays too: d = -0.25 gives whole = -1 and frac =
    // 0.75.
    const long whole = long(std::floor(d));
    const double frac = d - double(whole);
    double taps[2 * half + 1];
    for (int k = -half; k <= half; ++k) {
        const double t = double(k) - frac;
        // At t = 0 the quotient would be 0/0, so its limit 1 is used.
        const double sinc = std::fabs(t) < 1e-12 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
        const double u = (t + half + 1) / (2.0 * half + 2);  // window over the taps
        const double w = 0.42 - 0.5 * std::cos(2 * M_PI * u) + 0.08 * std::cos(4 * M_PI * u);
        taps[k + half] = sinc * w;
    }
    std::vector<float> y(x.size(), 0.0f);
    for (long n = 0; n < long(x.size()); ++n) {
        double s = 0;
        for (int k = -half; k <= half; ++k) {
            const long i = n - whole - k;
            // Input outside the vector counts as zero, so output near both ends is built from
            // fewer samples.
            if (i >= 0 && i < long(x.size())) s += taps[k + half] * x[size_t(i)];
        }
        y[size_t(n)] = float(s);
    }
    return y;
}

std::vector<float> ThroughAllPass(const std::vector<float>& x, double f0, double q, double rate) {
    const double w0 = 2 * M_PI * f0 / rate, alpha = std::sin(w0) / (2 * q), c = 2 * std::cos(w0);
    // ((1 - a) - c z^-1 + (1 + a) z^-2) / ((1 + a) - c z^-1 + (1 - a) z^-2), direct form I.
    const double a0 = 1 + alpha;
    // b2 is (1 + alpha) / a0, exactly 1. q must not be zero.
    const double b0 = (1 - alpha) / a0, b1 = -c / a0, b2 = 1.0, a1 = -c / a0, a2 = (1 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::vector<float> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        const double v = b0 * x[n] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        // Feedback keeps the unrounded double; only the stored output is narrowed.
        y1 = v;
        y[n] = float(v);
    }
    return y;
}

}  // namespace phase::test

#include "kelvane/fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace kelvane {

// Iterative radix-2 decimation in time. Each stage computes one cosine/sine pair and advances
// the twiddle by complex multiplication; the stage's twiddles are built once into a table and
// shared by all its groups, which gives the same numbers as advancing them inside every group.
// Complex products are written out in real arithmetic: the library's operator* adds NaN
// recovery code (a call per product) that finite data never needs and that costs most of the time.
void fftInPlace(std::vector<std::complex<double>>& data, bool inverse) {
    const std::size_t n = data.size();
    if (n < 2 || (n & (n - 1)) != 0) throw std::invalid_argument("FFT size must be a power of two");

    // std::complex<double> is layout-compatible with double[2].
    double* d = reinterpret_cast<double*>(data.data());

    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(d[2 * i], d[2 * j]);
            std::swap(d[2 * i + 1], d[2 * j + 1]);
        }
    }

    std::vector<double> tw(n);  // n/2 complex twiddles at most
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / double(len);
        const double wr = std::cos(angle), wi = std::sin(angle);
        const std::size_t half = len >> 1;
        double cr = 1.0, ci = 0.0;
        for (std::size_t k = 0; k < half; ++k) {
            tw[2 * k] = cr;
            tw[2 * k + 1] = ci;
            const double nr = cr * wr - ci * wi;
            const double ni = cr * wi + ci * wr;
            cr = nr;
            ci = ni;
        }
        for (std::size_t s = 0; s < n; s += len) {
            double* a = d + 2 * s;
            double* b = d + 2 * (s + half);
            for (std::size_t k = 0; k < half; ++k) {
                const double xr = tw[2 * k], xi = tw[2 * k + 1];
                const double br = b[2 * k], bi = b[2 * k + 1];
                const double vr = br * xr - bi * xi;
                const double vi = br * xi + bi * xr;
                const double ur = a[2 * k], ui = a[2 * k + 1];
                a[2 * k] = ur + vr;
                a[2 * k + 1] = ui + vi;
                b[2 * k] = ur - vr;
                b[2 * k + 1] = ui - vi;
            }
        }
    }
}

}  // namespace kelvane

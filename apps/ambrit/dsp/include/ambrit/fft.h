#pragma once
// Radix-2 complex FFT with tables for one size, transforming arrays of that size in place.
// Forward is unscaled (X[k] = sum x[t] e^(-2 pi i k t / n)); inverse scales by 1/n.
// resize() allocates; transform() allocates nothing and may run on an audio thread. A const
// object may transform on several threads at once.
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

namespace kelvane {

template <class T>
struct Fft {
    std::size_t size = 0;
    std::vector<std::size_t> bitReverse;        // n entries
    std::vector<std::complex<T>> twiddles;      // n/2 entries, e^(-2 pi i k / n)

    // n must be a power of two.
    void resize(std::size_t n) {
        size = n;
        std::size_t bits = 0;
        while ((std::size_t(1) << bits) < n) ++bits;
        bitReverse.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t r = 0;
            for (std::size_t b = 0; b < bits; ++b)
                if (i & (std::size_t(1) << b)) r |= std::size_t(1) << (bits - 1 - b);
            bitReverse[i] = r;
        }
        twiddles.assign(n / 2, std::complex<T>(T(1), T(0)));
        for (std::size_t k = 0; k < n / 2; ++k) {
            const double a = -2.0 * std::numbers::pi * double(k) / double(n);
            twiddles[k] = std::complex<T>(T(std::cos(a)), T(std::sin(a)));
        }
    }

    void transform(std::complex<T>* data, bool inverse) const {
        const std::size_t n = size;
        if (n == 0) return;
        for (std::size_t j = 0; j < n; ++j)
            if (j < bitReverse[j]) std::swap(data[j], data[bitReverse[j]]);
        for (std::size_t len = 2; len <= n; len <<= 1) {
            const std::size_t step = n / len, half = len / 2;
            for (std::size_t s = 0; s < n; s += len) {
                for (std::size_t k = 0; k < half; ++k) {
                    std::complex<T> w = twiddles[step * k];
                    if (inverse) w = std::conj(w);
                    const std::complex<T> u = data[s + k];
                    const std::complex<T> v = data[s + k + half] * w;
                    data[s + k] = u + v;
                    data[s + k + half] = u - v;
                }
            }
        }
        if (inverse) {
            const T scale = T(1) / T(n);
            for (std::size_t i = 0; i < n; ++i) data[i] *= scale;
        }
    }
};

namespace onset_detail {
// Table-free FFT for one-off correlations (loader and UI threads); same results as Fft<double>
// up to the rounding of the twiddle recurrence. The length must be a power of two.
void fft(std::vector<std::complex<double>>& a, bool inverse);
}  // namespace onset_detail

}  // namespace kelvane

#include "kelvane/fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace kelvane {

// Iterative radix-2 decimation in time, unscaled.
//
// The numbers are exactly those of the textbook loop (bit-reversal swap pass, then per stage
// w_len = cos + i·sin of ±2π/len and w advanced by complex multiplication from 1), so results do
// not depend on how it is scheduled here:
// - the data is worked on as separate real and imaginary arrays, which lets the compiler run the
//   butterflies two or four at a time with the same IEEE operations (no fused multiply-add, no
//   reassociation);
// - each stage's twiddles are advanced once into a table that all its groups share; every group
//   of the textbook loop computes the same sequence;
// - complex products are written out as (ac - bd, ad + bc): the library's operator* only adds
//   NaN recovery, which finite data never reaches.
namespace {

// One group of a stage: the two halves never overlap, which the compiler is told so that it can
// run several butterflies at once.
void butterflies(double* __restrict ar, double* __restrict ai, double* __restrict br, double* __restrict bi,
                 const double* __restrict twr, const double* __restrict twi, std::size_t half) {
    for (std::size_t k = 0; k < half; ++k) {
        const double vr = br[k] * twr[k] - bi[k] * twi[k];
        const double vi = br[k] * twi[k] + bi[k] * twr[k];
        const double ur = ar[k], ui = ai[k];
        ar[k] = ur + vr;
        ai[k] = ui + vi;
        br[k] = ur - vr;
        bi[k] = ui - vi;
    }
}

}  // namespace

void fftInPlace(std::vector<std::complex<double>>& data, bool inverse) {
    const std::size_t n = data.size();
    if (n < 2 || (n & (n - 1)) != 0) throw std::invalid_argument("FFT size must be a power of two");

    // One buffer: real parts, imaginary parts, then the twiddle table (n/2 + n/2).
    std::vector<double> work(2 * n + n);
    double* re = work.data();
    double* im = re + n;
    double* twr = im + n;
    double* twi = twr + n / 2;

    // The swap pass leaves element i holding the input at the bit-reversed index j of i.
    re[0] = data[0].real();
    im[0] = data[0].imag();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        re[i] = data[j].real();
        im[i] = data[j].imag();
    }

    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / double(len);
        const double wr = std::cos(angle), wi = std::sin(angle);
        const std::size_t half = len >> 1;
        double cr = 1.0, ci = 0.0;
        for (std::size_t k = 0; k < half; ++k) {
            twr[k] = cr;
            twi[k] = ci;
            const double nr = cr * wr - ci * wi;
            const double ni = cr * wi + ci * wr;
            cr = nr;
            ci = ni;
        }
        if (half >= 8) {
            for (std::size_t s = 0; s < n; s += len)
                butterflies(re + s, im + s, re + s + half, im + s + half, twr, twi, half);
        } else {
            // Short groups: the same butterflies, walked group by group without a call each.
            for (std::size_t s = 0; s < n; s += len) {
                for (std::size_t k = 0; k < half; ++k) {
                    const std::size_t a = s + k, b = a + half;
                    const double vr = re[b] * twr[k] - im[b] * twi[k];
                    const double vi = re[b] * twi[k] + im[b] * twr[k];
                    const double ur = re[a], ui = im[a];
                    re[a] = ur + vr;
                    im[a] = ui + vi;
                    re[b] = ur - vr;
                    im[b] = ui - vi;
                }
            }
        }
    }

    for (std::size_t i = 0; i < n; ++i) data[i] = {re[i], im[i]};
}

}  // namespace kelvane

/*
 * An in-place radix-2 complex FFT in float. Init builds the twiddle and bit-reversal tables, and
 * Forward and Inverse share the butterflies in Run. Init must come first with a power of two, and
 * x must hold that many values.
 */
#include "phase/fft.h"

#include <cmath>
#include <utility>

namespace phase {

void Fft::Init(int n) {
    size = n;
    int bits = 0;
    while ((1 << bits) < n) ++bits;
    twiddles.resize(size_t(n / 2));
    for (int k = 0; k < n / 2; ++k) {
        // The angle in double, rounded to float, and the functions taken in float.
        const float theta = float(-2.0 * M_PI * double(k) / double(n));
        twiddles[size_t(k)] = {std::cos(theta), std::sin(theta)};
    }
    bitReverse.resize(size_t(n));
    for (int j = 0; j < n; ++j) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (j & (1 << b)) r |= 1 << (bits - 1 - b);
        // Reverses the index bits: for n = 8, index 3 (011) maps to 6 (110).
        bitReverse[size_t(j)] = r;
    }
}

void Fft::Run(Complexf* x, bool inverse) const {
    const int n = size;
    for (int j = 0; j < n; ++j) {
        const int r = bitReverse[size_t(j)];
        // The condition swaps each pair once; without it the second visit would undo the first.
        if (j < r) std::swap(x[j], x[r]);
    }
    for (int m = 2; m <= n; m *= 2) {
        const int h = m / 2, stride = n / m;
        for (int s = 0; s < n; s += m) {
            for (int j = 0; j < h; ++j) {
                Complexf w = twiddles[size_t(stride * j)];
                // Conjugate twiddles turn the same butterflies into the inverse transform.
                if (inverse) w.im = -w.im;
                const Complexf b = x[s + h + j];
                Complexf t;
                t.re = w.re * b.re - w.im * b.im;
                t.im = w.re * b.im + w.im * b.re;
                const Complexf a = x[s + j];
                x[s + h + j] = {a.re - t.re, a.im - t.im};
                x[s + j] = {a.re + t.re, a.im + t.im};
            }
        }
    }
}

void Fft::Forward(Complexf* x) const { Run(x, false); }

void Fft::Inverse(Complexf* x) const {
    Run(x, true);
    // Only the inverse is scaled, so Forward followed by Inverse restores the input up to
    // rounding.
    const float scale = 1.0f / float(size);
    for (int i = 0; i < size; ++i) {
        x[i].re *= scale;
        x[i].im *= scale;
    }
}

}  // namespace phase

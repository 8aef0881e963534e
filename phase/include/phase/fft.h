#pragma once
// The library's radix-2 complex transform in single precision. Its butterfly order and
// rounding are part of every result built on it, so no outside FFT stands in for it.
#include <cstdint>
#include <vector>

namespace phase {

// A complex value of two 32-bit floats; arithmetic is written out so the rounding is fixed.
struct Complexf {
    float re = 0, im = 0;
};

class Fft {
public:
    // n must be a power of two; 1 gives one bit-reversal entry and no twiddle.
    void Init(int n);
    // In place over `size` values; Forward does not scale, Inverse divides by n.
    void Forward(Complexf* x) const;
    void Inverse(Complexf* x) const;

    int32_t size = 0;
    std::vector<Complexf> twiddles;   // n/2 entries, angle -2 pi k / n
    std::vector<int32_t> bitReverse;  // n entries

private:
    void Run(Complexf* x, bool inverse) const;
};

}  // namespace phase

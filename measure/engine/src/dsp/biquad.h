#pragma once
// Second-order sections after the audio-EQ cookbook (RBJ), run in transposed direct form II.

#include <vector>

namespace kelvane::detail {

struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // normalised by a0

    // alpha = sin(w0) / d, where d is twice the section's Q.
    static Biquad lowPass(double frequency, double sampleRate, double d);
    static Biquad highPass(double frequency, double sampleRate, double d);

    // Filters the whole signal in place from zero state.
    void run(std::vector<double>& signal) const;
};

// The two sections of a 4th-order Butterworth as d values: Q 0.5411961 and 1.306563.
inline constexpr double kButterworth4D[2] = {1.0823922, 2.613126};

}  // namespace kelvane::detail

// Test signals shared by the KV Levrin tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace levrin::test {

// Pink noise (Kellet's filter over a xorshift source) scaled to a peak around `scale`.
inline std::vector<float> PinkNoise(size_t frames, uint32_t seed, float scale) {
    std::vector<float> out(frames);
    uint32_t x = seed ? seed : 1;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (float& s : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const double w = x / 2147483648.0 - 1.0;
        b0 = 0.99886 * b0 + 0.0555179 * w;
        b1 = 0.99332 * b1 + 0.0750759 * w;
        b2 = 0.969 * b2 + 0.153852 * w;
        b3 = 0.8665 * b3 + 0.3104856 * w;
        b4 = 0.55 * b4 + 0.5329522 * w;
        b5 = -0.7616 * b5 - 0.016898 * w;
        s = static_cast<float>((b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362 * w) * 0.11 * scale);
        b6 = 0.115926 * w;
    }
    return out;
}

inline std::vector<float> Sine(size_t frames, double hz, double rate, double amplitude) {
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return out;
}

}  // namespace levrin::test

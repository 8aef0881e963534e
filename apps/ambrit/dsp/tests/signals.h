#pragma once
// Generated test signals for the analysis tests: tones, noise and level steps, deterministic.
#include <cmath>
#include <cstdint>
#include <vector>

namespace ambrit_test {

// The rate the analysis tests run at unless a test says otherwise.
inline constexpr double kRate = 48000;

struct Stereo {
    std::vector<float> left, right;
};

inline std::vector<float> tone(double freq, double amplitude, double rate, std::size_t n, double phase = 0) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = float(amplitude * std::sin(2 * M_PI * freq * double(i) / rate + phase));
    return v;
}

// Uniform noise of the given amplitude, a fixed sequence per seed.
inline std::vector<float> noise(double amplitude, std::size_t n, std::uint32_t seed) {
    std::vector<float> v(n);
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = float(amplitude * (double(seed) / 2147483648.0 - 1.0));
    }
    return v;
}

// Noise whose level steps every `stepSeconds` through the given dB values, over and over.
inline std::vector<float> steppedNoise(double rate, double seconds, double stepSeconds, const std::vector<double>& levelsDb,
                                       std::uint32_t seed) {
    const std::size_t n = std::size_t(rate * seconds), step = std::size_t(rate * stepSeconds);
    std::vector<float> v = noise(1.0, n, seed);
    for (std::size_t i = 0; i < n; ++i) v[i] *= float(std::pow(10.0, levelsDb[(i / step) % levelsDb.size()] / 20));
    return v;
}

// Two tones one after the other: 20 s at dbA then 20 s at dbB (1 kHz).
inline std::vector<float> twoLevels(double rate, double dbA, double dbB) {
    const std::size_t half = std::size_t(20 * rate);
    std::vector<float> v = tone(1000, std::pow(10.0, dbA / 20), rate, 2 * half);
    for (std::size_t i = half; i < 2 * half; ++i) v[i] *= float(std::pow(10.0, (dbB - dbA) / 20));
    return v;
}

}  // namespace ambrit_test

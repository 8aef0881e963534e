#pragma once
// Noise files for the window's tests and its frame bench: stereo, 16-bit, 48 kHz.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>

namespace ambrit_test {

// `seconds` of noise at `gain`, from `seed`, the same on both sides. With `bursts`, a loud
// quarter of every half second gives the onsets that align a revision.
inline void writeNoise(const std::filesystem::path& path, int seconds, double gain, unsigned seed, bool bursts) {
    const std::uint32_t frames = 48000u * std::uint32_t(seconds), bytes = frames * 4;
    std::ofstream f(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(16);
    f.write("data", 4);
    u32(bytes);
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0, gain);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double env = !bursts || (i % 24000) < 6000 ? 1.0 : 0.3;
        const auto s = std::int16_t(std::clamp(n(rng) * env, -1.0, 1.0) * 32767);
        u16(std::uint16_t(s));
        u16(std::uint16_t(s));
    }
}

}  // namespace ambrit_test

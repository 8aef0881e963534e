#pragma once
#include <cstdint>
#include <functional>

namespace kelvane {

// Returns true when the running measurement is to stop. May be empty: an empty one never cancels.
using Cancel = std::function<bool()>;

struct Config {
    double sampleRate = 48000;        // Hz, 8000..384000
    double levelDbfs = -18;           // dBFS peak, -120..0
    double frequency = 997;           // Hz, above 0 and below sampleRate / 2
    double seconds = 1;               // s, 0..30
    double bandLow = 20;              // Hz, >= 0, below bandHigh and sampleRate / 2
    double bandHigh = 20000;          // Hz, above bandLow
    double reverbSeconds = 6;         // s, 1..30
    std::uint64_t fftSize = 32768;    // power of two, 256..1048576
    std::uint64_t blockSize = 256;    // 1..8192

    // Throws std::invalid_argument("Invalid measurement configuration") when any rule fails.
    void validate() const;
};

}  // namespace kelvane

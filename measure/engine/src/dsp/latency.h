#pragma once
// The reported-latency rules every analysis applies after resetting the processor.

#include <cstdint>
#include <stdexcept>

namespace kelvane::detail {

// More than ten seconds of reported latency is refused ("Reported latency exceeds ten seconds").
inline void checkReportedLatency(std::uint64_t latency, double sampleRate) {
    if (latency > static_cast<std::uint64_t>(10.0 * sampleRate))
        throw std::runtime_error("Reported latency exceeds ten seconds");
}

// The latency read again after the render must equal the one read before.
inline void checkLatencyUnchanged(std::uint64_t before, std::uint64_t after) {
    if (before != after)
        throw std::runtime_error("Latency changed during measurement; repeat after stabilization");
}

}  // namespace kelvane::detail

#pragma once
#include <cstdint>
#include <vector>

#include "kelvane/config.h"
#include "kelvane/processor.h"
#include "kelvane/report.h"

namespace kelvane {

struct LinearResult {
    std::vector<Point> magnitude;   // Hz, dB re the excitation
    std::vector<Point> phase;       // Hz, unwrapped degrees, reported latency removed
    std::uint64_t latency = 0;      // reported latency that was removed, samples
};

// Impulse measurement of the linear transfer function over the configured band.
LinearResult linear(Processor& processor, const Config& config, Cancel cancel);

}  // namespace kelvane

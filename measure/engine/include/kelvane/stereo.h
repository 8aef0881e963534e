#pragma once
// Stereo devices are measured once per output channel and the two reports joined into one.

#include <string>
#include <vector>

#include "kelvane/config.h"
#include "kelvane/processor.h"
#include "kelvane/report.h"

namespace kelvane {

// One output channel of a stereo processor, seen as a mono processor.
class ChannelTap final : public Processor {
public:
    Processor* inner = nullptr;  // not owned
    int outputIndex = 0;         // 0 left, 1 right
    int inputs = 3;              // bit 0: left input gets the signal, bit 1: right input
    std::vector<double> scratch; // right-channel buffer of process

    ChannelTap() = default;
    ChannelTap(Processor& processor, int output, int inputBits)
        : inner(&processor), outputIndex(output), inputs(inputBits) {}

    std::uint64_t latencySamples() const override { return inner->latencySamples(); }
    void reset(double sampleRate, std::uint64_t blockSize) override;
    void process(double* buffer, std::uint64_t count) override;
    bool renderWhole(const std::vector<double>& input, std::vector<double>& output, const Config& config,
                     const Cancel& cancel) override;
};

// Measures a page per output channel when the processor has more than one, then merges;
// a mono processor is measured once. channelNote (when not empty) becomes the first note.
Report measureStereo(Page page, Processor& processor, Config config, Cancel cancel, const std::string& channelNote);

// Energy reaching the right output from an impulse on the left input, in dB re the left output:
// -300 when the left output is silent, -200 when the right one is.
double crosstalk(Processor& processor, const Config& config);

// The left report with left and right series where the channels differ, and notes saying how.
Report mergeChannels(const Report& left, const Report& right, const std::string& channelNote, double crosstalkDb);

namespace detail {
// Unit text and decimals for a difference read off a plot with this y-axis label.
void deviationUnit(const std::string& yLabel, std::string& unit, int& decimals);
}  // namespace detail

}  // namespace kelvane

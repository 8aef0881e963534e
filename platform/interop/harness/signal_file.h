#pragma once
// Audio files of the harness, chosen by extension: .f32 and .f64 are headerless interleaved
// little-endian float32/float64 (channel count and rate come from the command line), .wav is
// read in any format JUCE reads and written as 32-bit float.
#include <string>
#include <vector>

namespace interop {

struct Signal {
    double rate = 0;                            // Hz; 0 when the file does not say (raw)
    std::vector<std::vector<double>> channels;  // one vector per channel, all the same length
    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// rawChannels is used for .f32/.f64 only; a raw file whose size is not a whole number of
// frames is refused. False with a message naming the file on any failure.
bool readSignal(const std::string& path, int rawChannels, Signal& out, std::string& error);
bool writeSignal(const std::string& path, const Signal& signal, std::string& error);

// True for the extensions above (the caller checks before running anything).
bool isSignalFileName(const std::string& path);

}  // namespace interop

#pragma once
// An analogue device patched into the audio interface, measured like a plug-in: the signal is
// played out of the send and recorded back from the return, and the recording is cut back into
// alignment with a round-trip latency measured beforehand by detectLatency.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kelvane/config.h"
#include "kelvane/processor.h"

namespace kelvane {

// One send/return route of the audio interface. Runs on the measurement worker; failures
// (cancellation, missing device, dropouts) are thrown.
class AudioDuplex {
public:
    virtual ~AudioDuplex() = default;
    // Plays `play` and records the return over the same span: `recording` ends as long as `play`.
    virtual void playRecord(const std::vector<double>& play, std::vector<double>& recording, double sampleRate,
                            const Cancel& cancel) = 0;
    virtual void playRecordStereo(const std::vector<double>& playLeft, const std::vector<double>& playRight,
                                  std::vector<double>& recordingLeft, std::vector<double>& recordingRight,
                                  double sampleRate, const Cancel& cancel) = 0;
    virtual std::string describe() const = 0;
};

class HardwareInsert final : public Processor, public WholeSignalOnly {
public:
    std::shared_ptr<AudioDuplex> duplex;
    std::uint64_t latency = 0;  // measured round trip, samples
    bool measured = false;      // latency holds a measured value
    double tail = 0.5;          // s recorded after the latency-shifted end of the signal
    double sampleRate = 48000;  // rate of the last reset
    int channels = 1;           // 1 or 2

    // The render removes the round trip itself, so a chain adds nothing for the insert.
    std::uint64_t latencySamples() const override { return 0; }
    void reset(double sampleRate, std::uint64_t blockSize) override;
    // Throws std::logic_error("Hardware insert must be rendered as a whole signal").
    void process(double* buffer, std::uint64_t count) override;
    int outputChannelCount() const override { return channels; }
    bool renderWhole(const std::vector<double>& input, std::vector<double>& output, const Config& config,
                     const Cancel& cancel) override;
    // Both inputs must have the same length (std::length_error otherwise, before any I/O).
    bool renderWholeStereo(const std::vector<double>& inputLeft, const std::vector<double>& inputRight,
                           std::vector<double>& outputLeft, std::vector<double>& outputRight, const Config& config,
                           const Cancel& cancel) override;

private:
    std::uint64_t totalLength(std::size_t inputLength, const Config& config) const;
};

struct LatencyResult {
    std::uint64_t samples = 0;  // lag of the correlation peak
    double levelDb = 0;         // normalised correlation peak in dB (0 dB: return equals send)
    double peakRatio = 0;       // peak over the largest value outside the 2 ms around it
    bool inverted = false;      // the return is polarity-inverted
};

// Plays an 85 ms chirp at levelDb and finds its round trip within maxSeconds (0..10 s).
LatencyResult detectLatency(AudioDuplex& duplex, double sampleRate, double levelDb, Cancel cancel,
                            double maxSeconds);

}  // namespace kelvane

#pragma once
// The device under test as the engine sees it, the chain of up to eight of them, and the one
// way a test signal is turned into a device's output.

#include <cstdint>
#include <string>
#include <vector>

#include "kelvane/config.h"

namespace kelvane {

class Processor {
public:
    virtual ~Processor() = default;

    virtual std::uint64_t latencySamples() const { return 0; }
    // Prepares for blocks of exactly blockSize samples.
    virtual void reset(double sampleRate, std::uint64_t blockSize) = 0;
    virtual void process(double* buffer, std::uint64_t count) = 0;
    virtual int outputChannelCount() const { return 1; }
    // Default: processes left and copies the result over right (the right input is discarded).
    virtual void processStereo(double* left, double* right, std::uint64_t count);
    // True when the processor rendered the whole signal itself and filled the output(s);
    // false asks to be driven block by block instead.
    virtual bool renderWhole(const std::vector<double>& input, std::vector<double>& output,
                             const Config& config, const Cancel& cancel);
    virtual bool renderWholeStereo(const std::vector<double>& inputLeft,
                                   const std::vector<double>& inputRight,
                                   std::vector<double>& outputLeft, std::vector<double>& outputRight,
                                   const Config& config, const Cancel& cancel);
};

// Marker of devices that can only be rendered as whole signals (the hardware insert, which
// derives from Processor and from this): a chain that contains one renders whole. Recognised
// by run-time type, so wrappers around such a device (a channel tap) do not count.
class WholeSignalOnly {
protected:
    ~WholeSignalOnly() = default;
};

class Chain final : public Processor {
public:
    struct Stage {
        Processor* processor = nullptr;  // not owned
        bool bypass = false;             // skipped by every chain operation
        std::string name;
    };

    static constexpr std::size_t kMaxStages = 8;

    // Throws std::length_error("A chain holds at most eight stages") on the ninth stage.
    void add(Processor& processor, std::string name, bool bypass);
    const std::vector<Stage>& stages() const { return stages_; }

    // A whole-signal device, or a chain with such a device among its active stages (nested too).
    static bool needsWhole(Processor& processor);

    std::uint64_t latencySamples() const override;
    void reset(double sampleRate, std::uint64_t blockSize) override;
    void process(double* buffer, std::uint64_t count) override;
    int outputChannelCount() const override;
    void processStereo(double* left, double* right, std::uint64_t count) override;
    bool renderWhole(const std::vector<double>& input, std::vector<double>& output,
                     const Config& config, const Cancel& cancel) override;
    bool renderWholeStereo(const std::vector<double>& inputLeft, const std::vector<double>& inputRight,
                           std::vector<double>& outputLeft, std::vector<double>& outputRight,
                           const Config& config, const Cancel& cancel) override;

private:
    std::vector<Stage> stages_;
};

// The entry point of every analysis: whole-signal rendering when the processor offers it, else
// block by block. Output has the input's length, latency still in it. Throws runtime errors
// "Measurement cancelled", "Non-finite plugin output", "Device returned a signal of the wrong length".
std::vector<double> render(Processor& processor, const std::vector<double>& input,
                           const Config& config, Cancel cancel);

// Full blocks of config.blockSize samples (the last one zero-padded); only the input's length is kept.
std::vector<double> renderBlocks(Processor& processor, const std::vector<double>& input,
                                 const Config& config, const Cancel& cancel);

// Both channels in place, over the left signal's length. A right signal shorter than the left
// throws std::length_error before anything is processed.
void renderBlocksStereo(Processor& processor, std::vector<double>& left, std::vector<double>& right,
                        std::uint64_t blockSize, const Cancel& cancel);

}  // namespace kelvane

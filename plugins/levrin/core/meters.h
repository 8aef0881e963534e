// The LEARN meters of KV Levrin: a K-weighted block loudness meter with a gating histogram
// and an analyser of 28 one-third-octave bands. Both work sample by sample in double
// precision from fixed members, so preparing and feeding them never allocates.
#pragma once

#include <array>
#include <cstdint>

namespace levrin {

inline constexpr int kBands = 28;
inline constexpr int kMaxMeterChannels = 8;

// Centre of third-octave band k, 1000 * 2^((k - 15) / 3) Hz.
double BandCentreHz(int k);

// Band-pass coefficients {b0, a1, a2} of band k at a rate (b1 = 0, b2 = -b0), peak 0 dB.
struct BandPass {
    double b0 = 0, a1 = 0, a2 = 0;
};
BandPass DesignBand(int k, double rate);

class LoudnessMeter {
public:
    static constexpr int kBins = 1600;

    void prepare(double sampleRate, int channels);
    void process(const float* const* channels, int channelCount, int frames);
    void clear();

    // Gated integrated loudness of the histogram: relative gate 10 LU below the ungated
    // loudness; minus infinity when nothing was counted.
    double integrated() const;

    double sampleRate() const { return rate_; }
    int channels() const { return channels_; }
    int blockLength() const { return blockLength_; }
    double lastLoudness() const { return last_; }
    const std::array<double, kBins>& energies() const { return energy_; }
    const std::array<uint32_t, kBins>& counts() const { return count_; }

private:
    double rate_ = 48000;
    int channels_ = 1;
    int blockLength_ = 4800;
    double s1b0_ = 0, s1b1_ = 0, s1b2_ = 0, s1a1_ = 0, s1a2_ = 0;
    double s2a1_ = 0, s2a2_ = 0;
    std::array<std::array<double, 4>, kMaxMeterChannels> state_{};
    std::array<double, kMaxMeterChannels> sum_{};
    int blockCounter_ = 0;
    std::array<double, 4> ring_{};
    int ringIndex_ = 0;
    int ringFill_ = 0;
    std::array<double, kBins> energy_{};
    std::array<uint32_t, kBins> count_{};
    double last_ = -1.0 / 0.0;
};

namespace Pink {

class BandAnalyzer {
public:
    void prepare(double sampleRate, int channels);
    void process(const float* const* channels, int channelCount, int frames);
    void finishHop();
    void clear();

    int hop() const { return hop_; }
    uint32_t hopCount() const { return hopCount_; }
    const std::array<double, kBands>& bandSums() const { return bandSums_; }
    // 10 log10(sum / count) per band, minus infinity where that is not above 1e-20 or no hop counted.
    std::array<float, kBands> levelsDb() const;

private:
    int channels_ = 1;
    int hop_ = 4800;
    std::array<BandPass, kBands> coef_{};
    std::array<std::array<std::array<double, 2>, kBands>, kMaxMeterChannels> z_{};
    int hopCounter_ = 0;
    std::array<double, kBands> hopSums_{};
    std::array<double, kBands> bandSums_{};
    uint32_t hopCount_ = 0;
};

}  // namespace Pink

}  // namespace levrin

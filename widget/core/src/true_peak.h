#pragma once
// True peak of one channel: the samples are oversampled by a polyphase interpolator (a
// 49-point sinc under a Hann window whose centre, point 24, passes the sample through:
// 4x below 96 kHz, 2x below 192 kHz) and the largest magnitude kept. From 192 kHz on the
// sample peak stands for the true peak.
//
// The arithmetic is that of the loudness library's own interpolator, step for step (double
// products summed in the same order, rounded to float, flush-to-zero on), so the readings
// are bit for bit the ones it gives; only several output frames are computed at once.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamsel::core {

class TruePeak {
public:
    enum class Kernel { Scalar, Avx, Avx512 };

    explicit TruePeak(std::uint32_t rate, Kernel kernel = bestKernel());

    // Feeds `frames` samples of one channel: first[0], first[stride], ... No allocation.
    void add(const float* first, std::size_t frames, std::size_t stride);

    double samplePeak() const { return samplePeak_; }                                      // linear
    double truePeak() const { return truePeak_ > samplePeak_ ? truePeak_ : samplePeak_; }  // linear

    // The fastest kernel this processor runs; the others remain selectable for tests.
    static Kernel bestKernel();
    static bool supported(Kernel kernel);

    // Largest delay of a filter point, in input frames; also the history kept between calls.
    static constexpr std::size_t kHistory = 24;
    static constexpr std::size_t kMaxTaps = 25;
    static constexpr std::size_t kBlock = 1024;

    struct Phases {
        unsigned count = 0;                    // output samples per input frame; 0: sample peak only
        unsigned taps[4] = {};                 // filter points per phase
        unsigned delay[4][kMaxTaps] = {};      // how many frames back each point reads
        double coeff[4][kMaxTaps] = {};
    };

private:
    Phases phases_;
    Kernel kernel_;
    std::vector<double> buf_;  // kHistory frames of history, then up to kBlock new frames
    double samplePeak_ = 0.0;
    double truePeak_ = 0.0;
};

}  // namespace tamsel::core

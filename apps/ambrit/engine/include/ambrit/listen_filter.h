#pragma once
// The listening filter: solo, mute or spot of one band as a linear-phase FIR filter.
// ListenFilter is the user's setting (a plain value); FirKernel::design turns it into the
// spectra of 512-tap partitions on the UI thread; ListeningFilterProcessor convolves the
// renderer's stereo sum with a kernel on the audio thread (uniformly partitioned
// overlap-save, left in the real part and right in the imaginary part of one transform).
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "ambrit/fft.h"

namespace kelvane {

struct ListenFilter {
    std::int32_t type = 0;    // 0 off, 1 solo, 2 mute, 3 spot
    std::int32_t band = -1;   // -1 none, 0..5
    std::int32_t slope = 24;  // dB per octave: 12, 24, 36, 48
    double centre = 1000.0;   // spot centre in Hz
    double edges[5] = {60.0, 200.0, 500.0, 2000.0, 6000.0};

    // Solo and mute of a band, and spot, need a kernel; everything else is off.
    bool needsKernel() const { return type == 3 || ((type == 1 || type == 2) && band >= 0 && band <= 5); }
    bool operator==(const ListenFilter&) const = default;
};

// Taps for the rate: 8192 doubled while below rate / 48000 * 8192 * 0.99.
int kernelLength(double sampleRate);

struct FirKernel {
    std::int32_t partitions = 0;                  // taps / 512
    std::vector<std::complex<float>> spectra;     // partitions x 1024

    // The zero-phase gain of the design at frequency f (before the window).
    static double idealGain(const ListenFilter& filter, double sampleRate, double f);
    // The windowed, centred taps (kernelLength(rate) of them); the kernel's spectra hold
    // their partitions.
    static std::vector<double> designTaps(const ListenFilter& filter, double sampleRate);
    static std::shared_ptr<FirKernel> design(const ListenFilter& filter, double sampleRate);
};

class ListeningFilterProcessor {
public:
    static constexpr int kBlock = 512;
    static constexpr int kSize = 1024;

    // Sizes every buffer for the rate (allocates; not on the audio thread). Keeps the
    // kernels and a crossfade in progress.
    void prepare(double sampleRate);
    // One stereo frame, filtered in place. Audio thread; allocates nothing.
    void process(float& left, float& right);
    // Code 10 of the command ring: returns the kernel that has to go back to its owner now
    // (the one held as previous), or null.
    const FirKernel* setKernel(const FirKernel* kernel);
    // After a block of frames: the previous kernel once it is no longer heard, else null.
    const FirKernel* releaseFinished();

    const FirKernel* current() const { return current_; }
    const FirKernel* previous() const { return previous_; }
    int partitions() const { return partitions_; }
    int crossfadeBlocks() const { return crossfadeBlocks_; }
    float mix() const { return mix_; }
    // Partitions the last convolution with the current kernel used.
    int usedPartitions() const { return usedPartitions_; }

private:
    void block();
    int convolve(const FirKernel* kernel, std::complex<float>* out);  // partitions used

    Fft<float> fft_;
    std::vector<std::complex<float>> history_, work_, wet_, fading_, input_, output_, dry_;
    int partitions_ = 0;
    int historyPos_ = 0;
    int pos_ = 0;
    int crossfadeBlocks_ = 0;
    float mix_ = 0.0f;
    int usedPartitions_ = 0;
    const FirKernel* current_ = nullptr;
    const FirKernel* previous_ = nullptr;
};

}  // namespace kelvane

/*
 * Turns a listening filter into a long FIR kernel and runs it on stereo audio by partitioned FFT
 * convolution. The design goes from an ideal gain curve to windowed taps and then to spectra of
 * 512-tap pieces. The processor collects samples into blocks, convolves a finished block with the
 * history of earlier ones and plays the result during the next block. prepare must run before
 * process has any effect. Kernels are borrowed pointers: setKernel and releaseFinished hand back
 * the ones no longer used so that their owner can free them.
 */
#include "ambrit/listen_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvane {

// Doubles from 8192 so that the filter spans a similar time at higher rates: 48000 Hz gives 8192
// and 96000 Hz gives 16384. The factor 0.99 keeps a rate slightly above 48000 from doubling the
// length.
int kernelLength(double sampleRate) {
    int n = 8192;
    const auto target = static_cast<long long>(sampleRate / 48000.0 * 8192.0 * 0.99);
    while (n < target) n *= 2;
    return n;
}

namespace {

// Each power of two in the exponent is about 6 dB per octave, so a slope of 24 gives 4. Slopes
// below 12 are treated as 12 and those above 48 as 48.
double exponentOf(int slope) {
    if (slope < 12) return 2.0;
    return double(std::min(slope, 48)) / 6.0;
}

// lo = 0 means no lower edge and hi = nyquist no upper one. Type 3 spans an octave either side of
// the centre, so 1000 Hz gives 500 to 2000. A band outside 0 to 5 leaves the full range.
void passBand(const ListenFilter& f, double nyquist, double& lo, double& hi) {
    lo = 0.0;
    hi = nyquist;
    if (f.type == 3) {
        lo = f.centre / 2.0;
        hi = f.centre * 2.0;
        return;
    }
    if (f.band == 0) {
        hi = f.edges[0];
    } else if (f.band >= 1 && f.band <= 4) {
        lo = f.edges[f.band - 1];
        hi = f.edges[f.band];
    } else if (f.band == 5) {
        lo = f.edges[4];
    }
}

}  // namespace

// Gain is one half at an edge, and the high-pass is the exact complement of the low-pass, so bands
// sharing an edge add up to 1 there. With slope 24, an octave above hi gives 1 / (1 + 16), about
// -25 dB. Type 2 inverts the curve and removes the band instead.
double FirKernel::idealGain(const ListenFilter& filter, double sampleRate, double f) {
    const double p = exponentOf(filter.slope);
    const double nyquist = sampleRate / 2.0;
    double lo = 0, hi = 0;
    passBand(filter, nyquist, lo, hi);
    const double fc = std::max(f, 0.001);
    double highPass = 1.0;
    if (lo <= 0.0) highPass = 1.0;
    else if (lo >= nyquist) highPass = 0.0;
    else highPass = 1.0 - 1.0 / (1.0 + std::pow(fc / lo, p));
    double lowPass = 1.0;
    if (hi < nyquist) lowPass = 1.0 / (1.0 + std::pow(fc / hi, p));
    double g = highPass * lowPass;
    if (filter.type == 2) g = 1.0 - g;
    return g;
}

// Samples the ideal curve at n frequencies, transforms back and applies a Blackman window, which
// tapers the ends to zero and so reduces ripple from cutting the response off.
std::vector<double> FirKernel::designTaps(const ListenFilter& filter, double sampleRate) {
    const int n = kernelLength(sampleRate);
    std::vector<std::complex<double>> x(std::size_t(n), {0.0, 0.0});
    for (int i = 0; i <= n / 2; ++i) {
        const double g = idealGain(filter, sampleRate, double(i) * sampleRate / double(n));
        x[std::size_t(i)] = {g, 0.0};
        // Mirroring the real gains makes the impulse response real. Bins 0 and n/2 are their own
        // mirror images.
        if (i > 0 && i < n / 2) x[std::size_t(n - i)] = {g, 0.0};
    }
    Fft<double> fft;
    fft.resize(std::size_t(n));
    fft.transform(x.data(), true);
    std::vector<double> h(static_cast<std::size_t>(n), 0.0);
    const double d = double(n - 1);
    for (int j = 0; j < n; ++j) {
        const double w = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * j / d) +
                         0.08 * std::cos(4.0 * std::numbers::pi * j / d);
        // The response is centred on index 0 and wraps around; turning it by n/2 puts the peak in
        // the middle. The filter is therefore linear-phase and delays by n/2 samples, 4096 for a
        // length of 8192.
        h[std::size_t(j)] = w * x[std::size_t((j + n / 2) % n)].real();
    }
    return h;
}

// Cuts the taps into pieces of 512, pads each to 1024 with zeros and stores its spectrum; 8192
// taps make 16 pieces. These sizes must agree with kBlock and kSize, because convolve steps
// through the spectra by kSize.
std::shared_ptr<FirKernel> FirKernel::design(const ListenFilter& filter, double sampleRate) {
    const std::vector<double> h = designTaps(filter, sampleRate);
    const int n = int(h.size());
    auto kernel = std::make_shared<FirKernel>();
    kernel->partitions = n / 512;
    kernel->spectra.resize(std::size_t(n / 512) * 1024);
    Fft<double> fft;
    fft.resize(1024);
    std::vector<std::complex<double>> buf(1024);
    for (int p = 0; p < n / 512; ++p) {
        std::fill(buf.begin(), buf.end(), std::complex<double>(0.0, 0.0));
        for (int j = 0; j < 512; ++j) buf[std::size_t(j)] = {h[std::size_t(512 * p + j)], 0.0};
        fft.transform(buf.data(), false);
        for (int j = 0; j < 1024; ++j)
            kernel->spectra[std::size_t(p) * 1024 + std::size_t(j)] =
                std::complex<float>(float(buf[std::size_t(j)].real()), float(buf[std::size_t(j)].imag()));
    }
    return kernel;
}

// Sizes the buffers for the rate and clears the audio state. The kernel pointers are left as they
// are.
void ListeningFilterProcessor::prepare(double sampleRate) {
    fft_.resize(kSize);
    partitions_ = kernelLength(sampleRate) / kBlock;
    history_.assign(std::size_t(partitions_) * kSize, {0.0f, 0.0f});
    work_.assign(kSize, {0.0f, 0.0f});
    wet_.assign(kSize, {0.0f, 0.0f});
    fading_.assign(kSize, {0.0f, 0.0f});
    input_.assign(kSize, {0.0f, 0.0f});
    output_.assign(kBlock, {0.0f, 0.0f});
    dry_.assign(kBlock, {0.0f, 0.0f});
    historyPos_ = 0;
    pos_ = 0;
    mix_ = 0.0f;
}

// Filters one stereo frame in place. Left and right travel as the real and imaginary part of one
// complex signal; since the taps are real, a single convolution filters both without mixing them.
void ListeningFilterProcessor::process(float& left, float& right) {
    if (partitions_ == 0) return;
    input_[std::size_t(kBlock + pos_)] = {left, right};
    dry_[std::size_t(pos_)] = {left, right};
    // Read before block runs, which overwrites output_ when the last slot of the block is reached.
    const std::complex<float> w = output_[std::size_t(pos_)];
    if (++pos_ == kBlock) {
        pos_ = 0;
        block();
    }
    const float target = current_ ? 1.0f : 0.0f;
    // The step is 1/512, so moving between direct and filtered sound takes 512 samples.
    if (mix_ < target) mix_ = std::min(target, mix_ + 0.001953125f);
    else if (mix_ > target) mix_ = std::max(target, mix_ - 0.001953125f);
    // With the filter off the frame passes unchanged and undelayed, yet the input was still
    // recorded above, so a new kernel starts with real history.
    if (mix_ <= 0.0f) return;
    const float s = std::sin(mix_ * 1.5707963f);
    const float c = std::cos(mix_ * 1.5707963f);
    left = w.real() * s + left * c;
    right = w.imag() * s + right * c;
}

// Starts a one-block crossfade from the present kernel to the new one; null means dry. An older
// kernel still waiting in previous_ is returned, and the caller must pass it on.
const FirKernel* ListeningFilterProcessor::setKernel(const FirKernel* kernel) {
    const FirKernel* giveBack = previous_;
    previous_ = current_;
    current_ = kernel;
    crossfadeBlocks_ = 1;
    return giveBack;
}

// Hands back the replaced kernel once its crossfade block is done and, if no kernel follows, once
// the mix has faded out fully. Returns null otherwise.
const FirKernel* ListeningFilterProcessor::releaseFinished() {
    if (crossfadeBlocks_ <= 0 && previous_ && (current_ || mix_ <= 0.0f)) {
        const FirKernel* k = previous_;
        previous_ = nullptr;
        return k;
    }
    return nullptr;
}

void ListeningFilterProcessor::block() {
    std::copy(input_.begin(), input_.end(), work_.begin());
    fft_.transform(work_.data(), false);
    // The ring is filled backwards, so historyPos_ + k is the block from k steps ago. With 16
    // partitions the position goes 0, 15, 14, and so on.
    historyPos_ = (historyPos_ + partitions_ - 1) % partitions_;
    std::copy(work_.begin(), work_.end(), history_.begin() + std::ptrdiff_t(historyPos_) * kSize);
    // The new block becomes the first half of the next input, the overlap that the convolution
    // needs.
    std::copy(input_.begin() + kBlock, input_.end(), input_.begin());
    if (current_) usedPartitions_ = convolve(current_, wet_.data());
    if (crossfadeBlocks_ > 0 && previous_) convolve(previous_, fading_.data());
    for (int i = 0; i < kBlock; ++i) {
        // The first half of the convolution is corrupted by wrap-around, so the output comes from
        // the second half.
        const std::complex<float> now = current_ ? wet_[std::size_t(kBlock + i)] : dry_[std::size_t(i)];
        if (crossfadeBlocks_ > 0) {
            const float t = (float(i) + 0.5f) / 512.0f * 1.5707963f;
            const std::complex<float> old = previous_ ? fading_[std::size_t(kBlock + i)] : dry_[std::size_t(i)];
            // Sine and cosine keep the summed power steady while old and new cross over.
            output_[std::size_t(i)] = now * std::sin(t) + old * std::cos(t);
        } else {
            output_[std::size_t(i)] = now;
        }
    }
    if (crossfadeBlocks_ > 0) --crossfadeBlocks_;
}

int ListeningFilterProcessor::convolve(const FirKernel* kernel, std::complex<float>* out) {
    std::fill(out, out + kSize, std::complex<float>(0.0f, 0.0f));
    // Limits the work to the history available, should the kernel have been designed for another
    // rate.
    const int m = std::min(kernel->partitions, partitions_);
    for (int k = 0; k < m; ++k) {
        const std::complex<float>* h = history_.data() + std::size_t((historyPos_ + k) % partitions_) * kSize;
        const std::complex<float>* s = kernel->spectra.data() + std::size_t(k) * kSize;
        // Written out: the library's complex product checks for infinities on every call.
        for (int j = 0; j < kSize; ++j) {
            const float a = h[j].real(), b = h[j].imag(), c = s[j].real(), d = s[j].imag();
            out[j] = {out[j].real() + a * c - b * d, out[j].imag() + a * d + b * c};
        }
    }
    fft_.transform(out, true);
    return m;
}

}  // namespace kelvane

/*
 * Plays one sine through the processor and derives the fundamental, THD, THD+N and an in-band
 * spectrum from a single transform of the output. The tone is first moved onto an exact bin, so
 * one pass over the bins can sort them into fundamental, harmonics and residue by index alone.
 */
#include "kelvane/harmonic.h"

#include <cmath>
#include <complex>
#include <stdexcept>

#include "dsp/generators.h"
#include "dsp/levels.h"
#include "kelvane/fft.h"

namespace kelvane {

HarmonicResult harmonic(Processor& processor, const Config& config, Cancel cancel) {
    config.validate();
    const double R = config.sampleRate;
    processor.reset(R, config.blockSize);

    const std::uint64_t Nf = config.fftSize;
    // Nearest bin to the requested tone: 1000 Hz at 48000 Hz with 65536 points gives 1365.33, so h
    // = 1365 and the tone played is 999.76 Hz.
    const long long h = std::llround(config.frequency * double(Nf) / R);
    if (h <= 0 || std::uint64_t(h) >= Nf / 2) throw std::invalid_argument("Tone outside FFT range");
    const double fT = double(h) * R / double(Nf);
    if (fT < config.bandLow || fT > config.bandHigh)
        throw std::invalid_argument("Tone outside measurement bandwidth");

    // A whole number of periods in the analysed block: the tone needs no window.
    const std::uint64_t u = detail::samplesFor(R, config.seconds);
    const std::vector<double> y =
        render(processor, detail::sine(Nf + u, detail::dbToAmplitude(config.levelDbfs), fT, R), config, cancel);

    std::vector<std::complex<double>> X(Nf);
    // The first u samples are settling time and stay out of the transform.
    for (std::uint64_t i = 0; i < Nf; ++i) X[i] = {y[u + i], 0.0};
    fftInPlace(X, false);
    // A real sine splits its energy between two mirrored bins, so 2 / Nf restores its peak
    // amplitude.
    const double scale = 2.0 / double(Nf);
    auto amplitude = [&](std::uint64_t i) { return scale * std::abs(X[i]); };

    HarmonicResult r;
    r.toneFrequency = fT;
    r.fundamental = amplitude(std::uint64_t(h));
    if (r.fundamental < 1e-12) throw std::runtime_error("No measurable fundamental");

    double harmonicSum = 0, noiseSum = 0;
    r.spectrum.reserve(Nf / 2);
    for (std::uint64_t i = 1; i < Nf / 2; ++i) {
        const double f = double(i) * R / double(Nf);
        if (f < config.bandLow || f > config.bandHigh) continue;
        const double a = amplitude(i);
        r.spectrum.push_back({f, detail::amplitudeDb(a)});
        if (i == std::uint64_t(h)) continue;
        // Harmonics are added here as well as below, so thdN covers distortion plus noise and
        // cannot fall below thd.
        noiseSum += a * a;
        if (i > std::uint64_t(h) && i % std::uint64_t(h) == 0) {
            harmonicSum += a * a;
            ++r.harmonicCount;
        }
    }
    r.thd = std::sqrt(harmonicSum) / r.fundamental;
    r.thdN = std::sqrt(noiseSum) / r.fundamental;
    return r;
}

}  // namespace kelvane

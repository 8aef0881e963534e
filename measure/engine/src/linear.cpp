#include "kelvane/linear.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "dsp/latency.h"
#include "dsp/levels.h"
#include "dsp/generators.h"
#include "kelvane/fft.h"

namespace kelvane {

LinearResult linear(Processor& processor, const Config& config, Cancel cancel) {
    config.validate();
    processor.reset(config.sampleRate, config.blockSize);
    const std::uint64_t L = processor.latencySamples();
    detail::checkReportedLatency(L, config.sampleRate);

    // Warm-up so that the device has settled before the impulse; its output is not used.
    {
        const std::vector<double> silence(detail::samplesFor(config.sampleRate, config.seconds), 0.0);
        (void)render(processor, silence, config, cancel);
    }

    const std::size_t N = static_cast<std::size_t>(config.fftSize);
    const double A = detail::dbToAmplitude(config.levelDbfs);
    const std::vector<double> y = render(processor, detail::impulse(N + L, A), config, cancel);
    detail::checkLatencyUnchanged(L, processor.latencySamples());

    // The reported latency is cut off the front; what the device does not report stays as phase slope.
    std::vector<std::complex<double>> X(N);
    for (std::size_t i = 0; i < N && L + i < y.size(); ++i) X[i] = {y[L + i], 0.0};
    fftInPlace(X, false);

    LinearResult result;
    result.latency = L;
    const std::size_t top = N / 2;
    {
        // Room for the in-band bins, so the two curves are allocated once.
        const double binHz = config.sampleRate / double(N);
        const double lo = std::max(1.0, std::ceil(config.bandLow / binHz));
        const double hi = std::min(double(top - 1), std::floor(config.bandHigh / binHz));
        if (hi >= lo) {
            result.magnitude.reserve(std::size_t(hi - lo) + 2);
            result.phase.reserve(std::size_t(hi - lo) + 2);
        }
    }

    // The phase is unwrapped over every bin, inside the band or not, so that it stays
    // continuous across the whole spectrum.
    constexpr double pi = std::numbers::pi;
    double p = 0.0, u = 0.0;
    for (std::size_t i = 1; i < top; ++i) {
        const double re = X[i].real(), im = X[i].imag();
        const double phi = std::atan2(im, re);
        double d = phi - p;
        while (d > pi) d -= 2.0 * pi;
        while (d < -pi) d += 2.0 * pi;
        u += d;
        p = phi;
        const double f = double(i) * config.sampleRate / double(N);
        if (f >= config.bandLow && f <= config.bandHigh) {
            result.magnitude.push_back({f, detail::amplitudeDb(std::hypot(re, im) / A)});
            result.phase.push_back({f, u * 180.0 / pi});
        }
    }
    return result;
}

}  // namespace kelvane

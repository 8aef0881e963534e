/*
 * Measures how a processor's gain depends on level, over time and at rest. The time part plays a
 * quiet probe tone, raises it for one second and drops it back, then slides a window of whole
 * cycles over the latency-aligned output and reads the fundamental relative to the probe's gain.
 * The static part plays one tone at rising levels and takes the RMS of each level's tail. Both
 * reset the processor first and fit whole cycles into a whole number of samples, so the tone
 * played can differ slightly from the one requested.
 */
#include "kelvane/dynamics.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "dsp/latency.h"
#include "dsp/levels.h"

namespace kelvane {

namespace {

using u64 = std::uint64_t;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
const double kProbe = std::pow(10.0, -2.1);  // -42 dBFS

// sin and cos of 2π·cycles·j / period for j = 0 .. period-1. A tone of exactly `cycles` cycles
// per `period` samples repeats these values; reducing the phase to one period keeps it exact
// however long the signal runs.
struct CycleTable {
    std::vector<double> sin, cos;
    CycleTable(u64 cycles, u64 period) : sin(period), cos(period) {
        for (u64 j = 0; j < period; ++j) {
            const double ph = kTwoPi * double((cycles * j) % period) / double(period);
            sin[j] = std::sin(ph);
            cos[j] = std::cos(ph);
        }
    }
};

}  // namespace

DynamicsTone dynamicsTone(Processor& processor, Config config, double f, Cancel cancel, bool withStatic) {
    config.frequency = f;
    config.validate();
    const double R = config.sampleRate;
    if (f < 20.0 || f > 0.25 * R || config.levelDbfs <= -42.0)
        throw std::invalid_argument("Dynamics needs 20 Hz\xE2\x80\x93sampleRate/4 and a step above -42 dBFS");

    // Whole cycles per window, so that a steady tone demodulates without ripple.
    const u64 K = std::max<u64>(u64(std::ceil(8.0 * f / R)), 1);
    // Rounding t to whole samples shifts the tone: 1000 Hz at 44100 Hz gives K = 1, t = 44 and
    // about 1002.3 Hz played. As f is at most R / 4, t is at least 8.
    const u64 t = u64(std::llround(double(K) * R / f));
    const double fPlayed = double(K) * R / double(t);

    processor.reset(R, config.blockSize);
    const u64 L = processor.latencySamples();
    detail::checkReportedLatency(L, R);

    const u64 G = u64(R);
    const double step = detail::dbToAmplitude(config.levelDbfs);
    const CycleTable tone(K, t);
    // One second of probe, one of step and two of probe, plus L samples so that the delayed output
    // still fills 4 * G.
    std::vector<double> x(L + 4 * G);
    for (u64 i = 0; i < x.size(); ++i) x[i] = tone.sin[i % t] * (i >= G && i < 2 * G ? step : kProbe);
    const std::vector<double> y = render(processor, x, config, cancel);

    // Running quadrature sums from the compensated start on: any window costs two differences.
    std::vector<double> C(4 * G + 1, 0.0), S(4 * G + 1, 0.0);
    // The leading zero makes C[s + t] - C[s] the sum over samples s to s + t - 1.
    for (u64 j = 0; j < 4 * G; ++j) {
        C[j + 1] = C[j] + tone.cos[j % t] * y[L + j];
        S[j + 1] = S[j] + tone.sin[j % t] * y[L + j];
    }
    // Valid while s + t <= 4 * G. The start s only rotates the phase, which hypot discards, and 2
    // / t scales the result to peak amplitude.
    auto amp = [&](u64 s) {
        const double a = 2.0 * std::hypot(C[s + t] - C[s], S[s + t] - S[s]) / double(t);
        if (a < 1e-12) throw std::runtime_error("Probe fundamental below measurement floor");
        return a;
    };

    DynamicsTone out;
    out.frequency = fPlayed;
    out.windowMs = double(t) * 1000.0 / R;
    out.probeGain = detail::amplitudeDb(amp(G - t)) + 42.0;

    const u64 hop = std::max<u64>(1, u64(0.002 * R));
    // Windows start at edge and end by 2 * edge, which keeps the attack inside the step and lets
    // the release run to the end of the sums.
    auto curve = [&](u64 edge, double levelDb) {
        std::vector<Point> pts;
        pts.reserve(edge / hop + 1);
        for (u64 d = 0; d + t <= edge; d += hop)
            pts.push_back({(double(t) / 2.0 + double(d)) * 1000.0 / R,
                           detail::amplitudeDb(amp(edge + d)) - levelDb - out.probeGain});
        return pts;
    };
    out.attack = curve(G, config.levelDbfs);
    out.release = curve(2 * G, -42.0);
    out.gainChange = detail::amplitudeDb(amp(2 * G - t)) - config.levelDbfs - out.probeGain;
    if (!out.attack.empty() && !out.release.empty()) {
        // Settled means the attack moved less than 0.1 dB over its last tenth (point 450 against
        // 499 when n is 500) and the release came back within 0.1 dB of the probe gain.
        const std::size_t n = out.attack.size();
        out.settled = std::abs(out.attack.back().y - out.attack[9 * n / 10].y) < 0.1 &&
                      std::abs(out.release.back().y) < 0.1;
    }

    if (withStatic) {
        config.frequency = fPlayed;
        out.staticCurve = staticDynamics(processor, config, cancel);
    }
    return out;
}

std::vector<DynamicsTone> dynamics(Processor& processor, Config config, Cancel cancel, bool withStatic) {
    std::vector<DynamicsTone> tones;
    for (double f : {60.0, 250.0, 1000.0, 4000.0, 12000.0}) {
        // dynamicsTone would throw above a quarter of the sample rate; at 44100 Hz the limit is
        // 11025, so 12000 is dropped.
        if (f > 0.25 * config.sampleRate) continue;
        tones.push_back(dynamicsTone(processor, config, f, cancel, withStatic));
    }
    return tones;
}

std::vector<Point> staticDynamics(Processor& processor, const Config& config, Cancel cancel) {
    config.validate();
    const double R = config.sampleRate;
    processor.reset(R, config.blockSize);

    const u64 m = u64(std::ceil(0.1 * R));
    // Rounding down to whole blocks removes at most blockSize - 1 samples, so at least
    // max(seconds, 0.2) seconds still precede the m measured ones.
    u64 n = u64(std::ceil(std::max(config.seconds, 0.2) * R)) + config.blockSize + m - 1;
    n -= n % config.blockSize;  // whole blocks: no padding is processed between steps
    const u64 k = std::max<u64>(1, u64(std::llround(config.frequency * double(m) / R)));
    const CycleTable tone(k, m);

    std::vector<Point> curve;
    curve.reserve(31);
    std::vector<double> x(n);
    u64 D = 0;
    for (int level = -60; level <= 0; level += 2) {
        const double a = detail::dbToAmplitude(level);
        // D carries the phase across levels, so the tone changes amplitude without a phase jump.
        for (u64 i = 0; i < n; ++i) x[i] = a * tone.sin[(D + i) % m];
        const std::vector<double> y = render(processor, x, config, cancel);
        double sum = 0;
        for (u64 i = n - m; i < n; ++i) sum += y[i] * y[i];
        // The root of twice the mean square is a sine's peak amplitude, so unity gain reads back
        // the input level. Harmonics and noise count too, unlike in amp.
        curve.push_back({double(level), detail::amplitudeDb(std::sqrt(2.0 * sum / double(m)))});
        D += n;
    }
    return curve;
}

}  // namespace kelvane

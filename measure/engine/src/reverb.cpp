/*
 * Measures how a processor's sound dies away. reverb() renders one impulse, drops the reported
 * latency, scales the output back to a unit impulse and reads peak, onset and noise floor from it.
 * Octave bands of that response, and last the unfiltered response, then go through schroeder(),
 * which builds a decay curve by backward integration, and fitTime() reads the decay times off that
 * curve. NaN stands for a time that could not be fitted and is carried as far as the validity
 * tests.
 */
#include "kelvane/reverb.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "dsp/biquad.h"
#include "dsp/generators.h"
#include "dsp/latency.h"
#include "dsp/levels.h"
#include "kelvane/translate.h"

namespace kelvane {

namespace {

using u64 = std::uint64_t;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kSqrt2 = std::sqrt(2.0);

// Reverberation time from the curve points whose level lies in [lower, upper] dB, or NaN when
// the curve does not reach `lower`, fewer than three points lie in the range, or it does not fall.
double fitTime(const std::vector<Point>& curve, double upper, double lower) {
    bool reaches = false;
    double n = 0, mx = 0, my = 0;
    for (const Point& p : curve) {
        if (p.y <= lower) reaches = true;
        if (p.y >= lower && p.y <= upper) {
            n += 1;
            // Curve times are in milliseconds; the fit runs in seconds so that the slope comes out
            // in dB per second.
            mx += p.x / 1000.0;
            my += p.y;
        }
    }
    if (!reaches || n < 3) return kNaN;
    mx /= n;
    my /= n;
    double sxy = 0, sxx = 0;
    for (const Point& p : curve)
        if (p.y >= lower && p.y <= upper) {
            const double dx = p.x / 1000.0 - mx;
            sxy += dx * (p.y - my);
            sxx += dx * dx;
        }
    if (sxx <= 0) return kNaN;
    const double slope = sxy / sxx;
    // The fitted line is extended to a fall of 60 dB whatever range it was fitted over: a slope of
    // -30 dB/s gives 2 s.
    return slope < 0 ? -60.0 / slope : kNaN;
}

double firstFinite(double a, double b, double fallback) {
    if (std::isfinite(a)) return a;
    if (std::isfinite(b)) return b;
    return fallback;
}

}  // namespace

// NaN marks a time as not measured, so a band that schroeder() returns early carries no false
// figure.
DecayBand::DecayBand() : edt(kNaN), t20(kNaN), t30(kNaN) {}

std::vector<double> octaveBand(const std::vector<double>& signal, double centre, double R) {
    std::vector<double> y = signal;
    // The edges lie half an octave to either side: a centre of 1000 Hz gives about 707 Hz and 1414
    // Hz.
    const double fl = centre / kSqrt2, fh = centre * kSqrt2;
    for (double d : detail::kButterworth4D) detail::Biquad::highPass(fl, R, d).run(y);
    // An upper edge close to Nyquist gets no low-pass. At 48 kHz the limit is 21.6 kHz, so the 16
    // kHz band, with its edge at 22.6 kHz, is only high-passed.
    if (fh < 0.45 * R)
        for (double d : detail::kButterworth4D) detail::Biquad::lowPass(fh, R, d).run(y);
    return y;
}

namespace detail {

std::string bandName(double hz) {
    if (hz >= 1000.0) return fmtGeneral(hz / 1000.0, 9) + " kHz";
    return fmt(hz, 0) + " Hz";
}

DecayBand schroeder(const std::vector<double>& h, u64 start, double R, double centre, double stepMs) {
    DecayBand band;
    band.centre = centre;
    const u64 N = h.size();
    // The mean power of the last tenth counts as noise, so the decay should be over by then. At
    // least one sample is assumed, which avoids a division by zero for short input.
    const u64 M = std::max<u64>(N / 10, 1);
    double noise = 0;
    for (u64 i = N - std::min(N, M); i < N; ++i) noise += h[i] * h[i];
    noise /= double(M);

    // Integrate only down to where the response sinks into the noise: the first 10 ms window
    // whose mean power is below twice the noise.
    u64 T = N;
    if (noise > 0) {
        const u64 W = std::max<u64>(1, u64(0.01 * R));
        for (u64 w = start;; w += W) {
            // No full window is left and none fell below the limit, so everything up to N is
            // integrated.
            if (w + W > N) {
                T = N;
                break;
            }
            double sum = 0;
            for (u64 i = w; i < w + W; ++i) sum += h[i] * h[i];
            if (sum / double(W) < 2.0 * noise) {
                T = w;
                break;
            }
        }
    }
    // The first window after the start is already noise; the caller gets an empty curve and NaN
    // times.
    if (T <= start) return band;

    std::vector<double> E(T + 1 - start, 0.0);  // E[i - start]
    // Summing backwards leaves in each entry the energy still to come, so the curve can't rise.
    // The noise share is taken off per sample and the result held at zero, since a negative term
    // would break that.
    for (u64 i = T; i-- > start;) E[i - start] = E[i + 1 - start] + std::max(h[i] * h[i] - noise, 0.0);
    const double E0 = E[0];
    if (E0 <= 0) return band;

    const u64 step = std::max<u64>(1, u64(stepMs * R / 1000.0));
    for (u64 i = start;;) {
        const double level = 10.0 * std::log10(E[i - start] / E0);
        band.curve.push_back({double(i) * 1000.0 / R, level});
        // The next energy is checked before stepping to it, which keeps zero out of log10. The
        // index test has to come first so that the lookup stays inside E.
        if (level < -120.0 || i + step >= T || E[i + step - start] <= 0) break;
        i += step;
    }
    band.range = -band.curve.back().y;
    band.edt = fitTime(band.curve, 0.0, -10.0);
    band.t20 = fitTime(band.curve, -5.0, -25.0);
    band.t30 = fitTime(band.curve, -5.0, -35.0);
    return band;
}

}  // namespace detail

ReverbResult reverb(Processor& processor, const Config& config, Cancel cancel) {
    config.validate();
    const double R = config.sampleRate;
    processor.reset(R, config.blockSize);
    const u64 L = processor.latencySamples();
    ReverbResult out;
    out.latency = L;
    detail::checkReportedLatency(L, R);

    (void)render(processor, std::vector<double>(detail::samplesFor(R, config.seconds), 0.0), config, cancel);

    const double a = detail::dbToAmplitude(config.levelDbfs);
    // The input is longer by L samples, so that cutting off the latency still leaves the full
    // reverbSeconds of response.
    const std::vector<double> y =
        render(processor, detail::impulse(L + detail::samplesFor(R, config.reverbSeconds), a), config, cancel);
    detail::checkLatencyUnchanged(L, processor.latencySamples());

    std::vector<double> h(y.begin() + long(L), y.end());
    for (double& v : h) v /= a;
    const u64 n = h.size();

    double P = 0;
    for (double v : h) P = std::max(P, std::abs(v));
    // This also stops an empty response, and it protects the logarithm and the relative onset
    // threshold below.
    if (P < 1e-12) throw std::runtime_error("No measurable impulse response");
    out.peakDb = detail::amplitudeDb(P);

    // The onset is the first sample within 20 dB of the peak. One is found in any case, since the
    // peak itself qualifies.
    u64 onset = n;
    for (u64 i = 0; i < n; ++i)
        if (std::abs(h[i]) >= 0.1 * P) {
            onset = i;
            break;
        }
    out.preDelayMs = double(onset) * 1000.0 / R;

    // The floor is the mean power of the last eightieth, relative to the peak: 3000 of 240000
    // samples. Under 80 samples m is 0 and the floor reads -300.
    const u64 m = n / 80;
    double S = 0;
    for (u64 i = n - m; i < n; ++i) S += h[i] * h[i];
    S /= double(std::max<u64>(m, 1));
    out.floorDb = S > 0 ? 10.0 * std::log10(S) - out.peakDb : -300.0;
    out.tailAtEnd = S > 0 && out.floorDb > -60.0;

    const double Ny = R / 2;
    // A unit impulse sent through the same filters shows how long they ring by themselves.
    std::vector<double> unit(detail::samplesFor(R, 1.0), 0.0);
    if (!unit.empty()) unit[0] = 1.0;
    for (double c : {63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0}) {
        if (cancel && cancel()) throw std::runtime_error("Measurement cancelled");
        if (c * kSqrt2 / 1.2 >= Ny) continue;
        DecayBand band = detail::schroeder(octaveBand(h, c, R), onset, R, c, 1.0);
        const DecayBand filter = detail::schroeder(octaveBand(unit, c, R), 0, R, c, 1.0);
        band.filterDecay = firstFinite(filter.t30, filter.t20, 0.0);
        const double own = std::isfinite(band.t30) ? band.t30 : firstFinite(band.t20, band.edt, 0.0);
        // The band has to decay clearly slower than its filter: with a filter decay of 0.04 s it
        // needs more than 0.08 s. If no time could be fitted, own is 0 and the band is invalid.
        band.valid = own > 1.5 * band.filterDecay + 0.02;
        out.bands.push_back(std::move(band));
    }
    // A centre of 0 marks the unfiltered response, which comes last in the list.
    DecayBand broad = detail::schroeder(h, onset, R, 0.0, 1.0);
    const double rt = std::isfinite(broad.t30) ? broad.t30 : broad.t20;
    broad.valid = std::isfinite(rt) && rt > 0.05;
    out.bands.push_back(std::move(broad));
    return out;
}

}  // namespace kelvane

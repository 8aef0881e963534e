/*
 * Captures the processor's impulse response three times and derives waveform, envelope, energy
 * decay, ringing times and a waterfall from the first capture. The second capture, at the same
 * level, tests repeatability, and the quieter third tests level dependence. Times in the curves
 * count from an origin placed where the impulse should emerge after the reported latency, so that
 * latency has to stay constant throughout. The ringing found after the origin sets the time span
 * of the waterfall, which is why it is computed first.
 */
#include "kelvane/impulse.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

#include "dsp/generators.h"
#include "dsp/levels.h"
#include "dsp/window.h"
#include "kelvane/fft.h"

namespace kelvane {

namespace {

using u64 = std::uint64_t;
using detail::kPi;

// Drops the fraction, so 4.8 becomes 4. v must not be negative, because converting such a value to
// unsigned is undefined.
u64 truncated(double v) { return static_cast<u64>(v); }

// Analytic magnitude |z[k]| x K of x (zero-padded to K): the transform's scale is left in and
// divided out by the caller.
std::vector<double> analyticMagnitude(const std::vector<double>& x, std::size_t K) {
    std::vector<std::complex<double>> z(K);
    for (std::size_t k = 0; k < x.size(); ++k) z[k] = {x[k], 0.0};
    fftInPlace(z, false);
    // Doubling the positive frequencies and clearing the negative ones adds the Hilbert transform
    // as imaginary part, so the magnitude becomes the envelope. Bins 0 and K/2 have no mirrored
    // partner and keep their weight.
    for (std::size_t k = 1; k < K / 2; ++k) z[k] *= 2.0;
    for (std::size_t k = K / 2 + 1; k < K; ++k) z[k] = 0.0;
    fftInPlace(z, true);
    std::vector<double> m(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) m[k] = std::abs(z[k]);
    return m;
}

// Moving average of half width S that never reaches across the origin at index a: samples
// within Q of the origin are left out of every average and keep their raw value.
std::vector<double> smoothAroundOrigin(const std::vector<double>& r, long a, long S, long Q) {
    const long G = long(r.size());
    // With a = 100 and Q = 4 this leaves out samples 96 to 103.
    auto included = [&](long k) { return k + Q < a || k >= a + Q; };
    // Running totals with a leading zero: sum[hi] - sum[lo] covers lo to hi - 1, so the cost of an
    // average does not depend on S.
    std::vector<double> sum(std::size_t(G) + 1, 0.0);
    std::vector<long> count(std::size_t(G) + 1, 0);
    for (long k = 0; k < G; ++k) {
        const bool in = included(k);
        sum[std::size_t(k) + 1] = sum[std::size_t(k)] + (in ? r[std::size_t(k)] : 0.0);
        count[std::size_t(k) + 1] = count[std::size_t(k)] + (in ? 1 : 0);
    }
    std::vector<double> m(r);
    for (long k = 0; k < G; ++k) {
        if (!included(k)) continue;
        long lo = k - std::min(S, k);
        long hi = std::min(k + S + 1, G);
        // Clips the average to its own side of the origin. With a = 100, Q = 4 and S = 24, sample
        // 90 averages 66 to 95, and sample 110 starts at 104 instead of 86.
        if (k < a)
            hi = std::min(hi, std::max(a - Q, 0L));
        else
            lo = std::max(lo, a + Q);
        if (hi <= lo) continue;
        const long n = count[std::size_t(hi)] - count[std::size_t(lo)];
        if (n > 0) m[std::size_t(k)] = (sum[std::size_t(hi)] - sum[std::size_t(lo)]) / double(n);
    }
    return m;
}

// 1/24-octave analysis frequencies from 20 Hz, by repeated multiplication.
std::vector<double> waterfallFrequencies() {
    // 24 steps double the frequency. The list ends near 19897 Hz, since the next step, 20480 Hz,
    // is past the limit.
    std::vector<double> f;
    for (double v = 20.0; v <= 20002.0; v *= 1.029302236643492) f.push_back(v);
    return f;
}

}  // namespace

ImpulseProbe probeImpulse(Processor& processor, Config config, Cancel cancel) {
    config.validate();
    // The third capture runs 12 dB lower with a floor of -120 dBFS; above -108 dBFS that floor
    // never shortens the 12 dB step.
    if (config.levelDbfs <= -108)
        throw std::invalid_argument("Impulse probe needs input above -108 dBFS for level check");
    const double R = config.sampleRate;

    ImpulseProbe out;
    processor.reset(R, config.blockSize);
    const u64 L = processor.latencySamples();
    out.latency = L;
    if (L > truncated(10.0 * R)) throw std::runtime_error("Latency exceeds impulse limit");

    const u64 D = truncated(std::max(config.seconds, 0.1) * R);
    // The impulse is played at D, which leaves one second after the origin. At 48000 Hz with 0.5 s
    // and a latency of 64: D = 24000, O = 24064, N = 72064.
    const u64 N = L + truncated(R) + D;
    const u64 O = D + L;  // compensated origin

    auto capture = [&](double levelDb) {
        // Resetting before the capture keeps the tail of the previous one out of it; the repeat
        // check relies on equal starting conditions.
        processor.reset(R, config.blockSize);
        if (processor.latencySamples() != L) throw std::runtime_error("Latency changed; impulse origin uncertain");
        const double a = detail::dbToAmplitude(levelDb);
        std::vector<double> y = render(processor, detail::impulse(N, a, D), config, cancel);
        if (processor.latencySamples() != L) throw std::runtime_error("Latency changed during impulse capture");
        // Dividing by the impulse's amplitude makes captures at different levels comparable: a
        // linear processor gives the same curve for both.
        for (double& v : y) v /= a;
        return y;
    };
    const std::vector<double> A = capture(config.levelDbfs);
    const std::vector<double> B = capture(config.levelDbfs);
    const std::vector<double> C = capture(std::max(config.levelDbfs - 12.0, -120.0));

    // Checks.
    const u64 tailStart = N - std::min(N, truncated(0.05 * R));
    double E = 0, tail = 0, ab = 0, ac = 0, P = 0;
    u64 p = 0;
    for (u64 i = 0; i < N; ++i) {
        const double e = A[i] * A[i];
        E += e;
        if (i >= tailStart) tail += e;
        ab += (A[i] - B[i]) * (A[i] - B[i]);
        ac += (A[i] - C[i]) * (A[i] - C[i]);
        // The strict comparison keeps the earliest of equal peaks.
        if (std::abs(A[i]) > P) {
            P = std::abs(A[i]);
            p = i;
        }
    }
    // Passing this test also means E is above zero, which the divisions below need.
    if (P < 1e-10) throw std::runtime_error("No measurable impulse response");
    // Deviations are RMS differences relative to the response, so the limits 0.001 and 0.01 are
    // -60 and -40 dB. The tail ratio compares energies, where 1e-6 is -60 dB.
    out.repeatDeviation = std::sqrt(ab / E);
    out.levelDeviation = std::sqrt(ac / E);
    out.tailRatio = tail / E;
    out.repeatOk = out.repeatDeviation < 0.001;
    out.levelOk = out.levelDeviation < 0.01;
    out.tailSettled = out.tailRatio < 1e-6;
    auto ms = [&](double samples) { return samples * 1000.0 / R; };
    // Converted to double before subtracting, because the peak may lie before the origin and an
    // unsigned difference would wrap.
    out.peakOffsetMs = ms(double(p) - double(O));

    // Envelope: the raw response before the origin (a Hilbert envelope there would smear the
    // click backwards), the analytic magnitude from the origin on, then smoothed on each side.
    const u64 back = truncated(0.05 * R);
    // The displayed window opens 50 ms before the impulse is played, or at sample 0 if there is
    // less lead-in. With D = 24000 and O = 24064 at 48000 Hz, s0 = 21600 and the origin sits at a
    // = 2464.
    const u64 s0 = D > back ? D - back : 0;
    const u64 G = N - s0;
    const long a = long(O - s0);
    std::size_t K = 2;
    while (K < 2 * G) K <<= 1;
    const std::vector<double> window(A.begin() + long(s0), A.end());
    const std::vector<double> analytic = analyticMagnitude(window, K);
    std::vector<double> r(G);
    for (u64 k = 0; k < G; ++k) r[k] = s0 + k < O ? std::abs(A[s0 + k]) : analytic[k] / double(K);
    // Half widths of 0.5 ms and 0.1 ms, 24 and 4 samples at 48000 Hz, and at least one sample at
    // low rates.
    const long S = long(std::max<u64>(1, truncated(5e-4 * R)));
    const long Q = long(std::max<u64>(1, truncated(1e-4 * R)));
    std::vector<double> m = smoothAroundOrigin(r, a, S, Q);
    const double mMax = std::max(1e-300, *std::max_element(m.begin(), m.end()));
    for (double& v : m) v /= mMax;

    // Schroeder backward integration, relative to the energy from the origin on.
    std::vector<double> e(G + 1, 0.0);
    // e[k] holds the energy from sample k to the end. Testing before the decrement lets the
    // unsigned index reach 0 without wrapping.
    for (u64 k = G; k-- > 0;) e[k] = e[k + 1] + A[s0 + k] * A[s0 + k];
    const double eOrigin = e[std::size_t(a)];
    for (double& v : e) v = eOrigin > 0 ? v / eOrigin : 0.0;

    out.waveform.reserve(G);
    out.envelope.reserve(G);
    out.decay.reserve(N - O);
    for (u64 n = s0; n < N; ++n) {
        const u64 k = n - s0;
        const double t = ms(double(n) - double(O));
        out.waveform.push_back({t, A[n]});
        // Floors of 1e-6 in amplitude here and 1e-12 in energy below both stop the curves at -120
        // dB and keep zero out of the logarithm.
        out.envelope.push_back({t, 20.0 * std::log10(m[k] < 1e-6 ? 1e-6 : std::abs(m[k]))});
        if (n >= O) out.decay.push_back({t, 10.0 * std::log10(std::max(1e-12, e[k]))});
    }

    // Ringing, against -60 dB re peak.
    const double T = 0.001 * P;
    const u64 w0 = D > truncated(0.2 * R) ? D - truncated(0.2 * R) : 0;
    const u64 w1 = std::min(O, N);
    if (w0 < w1) {
        // O doubles as "nothing found yet": the scan stays below O, so the first sample above the
        // threshold is kept, and without one the pre-ringing is 0 ms.
        u64 Y = O;
        double W = 0;
        for (u64 i = w0; i < w1; ++i) {
            const double v = std::abs(A[i]);
            if (v > T && Y == O) Y = i;
            W = std::max(W, v);
        }
        out.preRingMs = ms(double(O - Y));
        out.preRingDb = W > 0 ? detail::amplitudeDb(W / P) : -200.0;
    }
    // Scans backwards for the last sample above the threshold; the peak itself exceeds it, so q is
    // never earlier than p.
    u64 q = p;
    for (u64 i = N; i-- > p;)
        if (std::abs(A[i]) > T) {
            q = i;
            break;
        }
    out.postRingMs = ms(double(q - p));
    // The same scan measured from the origin instead of the peak, because the waterfall slices
    // start there.
    u64 u = O;
    for (u64 i = N; i-- > O;)
        if (std::abs(A[i]) > T) {
            u = i;
            break;
        }
    const double X = std::clamp(double(u - O) / R, 0.005, 0.4);
    out.waterfallMs = 1000.0 * X;

    // Waterfall: 48 spectra, each from its start time on, faded out over the last quarter.
    std::size_t F = 16384;
    // The transform length follows the ringing time: 0.4 s at 48000 Hz needs 48000 samples and
    // selects 65536.
    const double need = 2.5 * X * R;
    if (need > 65536)
        F = 131072;
    else if (need > 32768)
        F = 65536;
    else if (need > 16384)
        F = 32768;
    const std::size_t Fi = std::max<std::size_t>(2, std::size_t(truncated(1e-4 * R)));
    std::vector<double> fadeOut(F / 4);
    for (std::size_t j = 0; j < F / 4; ++j) fadeOut[j] = 0.5 + 0.5 * std::cos(kPi * double(j) / double(F / 4));

    // Each analysis frequency is a ±1/48-octave band of bins, or an interpolation between the
    // two nearest bins where the band holds none; both are fixed for all slices.
    struct Band {
        double f;
        bool interpolate;
        std::size_t lo, hi;  // mean over lo..hi, or bins lo and hi mixed with weight phi
        double phi;
    };
    std::vector<Band> bands;
    for (double f : waterfallFrequencies()) {
        if (f >= R / 2) break;
        // At 20 Hz, 48000 Hz and F = 16384 the band spans bins 6.73 to 6.93. That rounds to lo = 7
        // and hi = 6, so bins 6 and 7 are mixed with phi = 0.83.
        const double lo = std::ceil(f * 0.9856631986401876 * double(F) / R);
        const double hi = std::floor(f * 1.0145453349375237 * double(F) / R);
        if (lo > hi) {
            const double pos = f * double(F) / R;
            const std::size_t b = std::max<std::size_t>(1, std::size_t(std::floor(pos)));
            const std::size_t b2 = std::min(b + 1, F / 2 - 1);
            bands.push_back({f, true, b, b2, std::clamp(pos - double(b), 0.0, 1.0)});
        } else {
            bands.push_back({f, false, std::max<std::size_t>(std::size_t(lo), 1), std::min(std::size_t(hi), F / 2 - 1), 0});
        }
    }

    std::vector<std::complex<double>> seg(F);
    std::vector<double> power(F / 2 + 1);
    double ref = 0;
    out.sliceTimes.reserve(kWaterfallSlices);
    out.slices.reserve(kWaterfallSlices);
    for (int s = 0; s < kWaterfallSlices; ++s) {
        const u64 d = u64(std::llround(double(s) * R * X / kWaterfallSlices));
        out.sliceTimes.push_back(ms(double(d)));
        // Cleared for each slice, because late slices run out of capture before F samples and
        // would otherwise keep the previous spectrum in the rest.
        std::fill(seg.begin(), seg.end(), std::complex<double>{});
        for (std::size_t j = 0; j < F && O + d + j < N; ++j) {
            double w = 1.0;
            // The first slice keeps the onset at full weight. Later ones start in the middle of
            // the response, where a hard cut would spread across the spectrum.
            if (s > 0 && j < Fi) w = detail::fadeIn(j, Fi);
            if (j >= 3 * F / 4) w *= fadeOut[j - 3 * F / 4];
            seg[j] = {w * A[O + d + j], 0.0};
        }
        fftInPlace(seg, false);
        for (std::size_t k = 0; k <= F / 2; ++k) power[k] = detail::binPower(seg[k].real(), seg[k].imag());
        std::vector<Point> slice;
        slice.reserve(bands.size());
        for (const Band& b : bands) {
            double mag = 0;
            if (b.interpolate) {
                mag = std::sqrt((1.0 - b.phi) * power[b.lo] + b.phi * power[b.hi]);
            } else if (b.hi >= b.lo) {
                double sum = 0;
                for (std::size_t k = b.lo; k <= b.hi; ++k) sum += power[k];
                mag = std::sqrt(sum / double(b.hi - b.lo + 1));
            }
            slice.push_back({b.f, mag});
        }
        // The peak of the first slice becomes the 0 dB reference for all slices, so the later ones
        // show the decay.
        if (s == 0)
            for (const Point& pt : slice) ref = std::max(ref, pt.y);
        const double scale = std::max(ref, 1e-30);
        for (Point& pt : slice) pt.y = std::max(detail::amplitudeDb(std::abs(pt.y / scale)), -120.0);
        out.slices.push_back(std::move(slice));
    }
    return out;
}

}  // namespace kelvane

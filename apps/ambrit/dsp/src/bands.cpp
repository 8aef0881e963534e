/*
 * Measures how loud a stereo file is in separate frequency bands over time, and reduces such
 * curves to percentiles. Both channels are K-weighted in the time domain first, then cut into 200
 * ms windows every 100 ms, and their spectral power is summed into four wide and a set of fine
 * bands. Every second the last 30 windows are averaged into one point per band, or -200 when the
 * passage as a whole is too quiet. The statistics functions later drop those -200 points, so the
 * marker and their threshold belong together.
 */
#include "ambrit/bands.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "ambrit/fft.h"
#include "ambrit/loudness.h"
#include "gravenor/loudness_meter.h"

namespace kelvane {

const char* BandLoudness::name(int band) {
    static const char* const names[4] = {"Bass", "Tiefmitten", "Mitten", "H\xC3\xB6hen"};
    return names[std::clamp(band, 0, 3)];
}

const char* BandLoudness::range(int band) {
    // The literals are split because a hex escape takes in all hex digits that follow it; joined
    // up, the digits of the number would become part of the escape.
    static const char* const ranges[4] = {"20\xE2\x80\x93" "250 Hz", "250 Hz\xE2\x80\x93" "2 kHz",
                                          "2\xE2\x80\x93" "8 kHz", "8\xE2\x80\x93" "20 kHz"};
    return ranges[std::clamp(band, 0, 3)];
}

namespace {
// Works on copies of the filters, so the caller's coefficients and state stay untouched and each
// call starts from the state passed in. x must hold at least n samples.
std::vector<float> kWeighted(const std::vector<float>& x, std::size_t n, const gravenor::Biquad& shelf,
                             const gravenor::Biquad& highPass) {
    gravenor::Biquad s = shelf, h = highPass;
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = double(x[i]);
        const double y1 = s.b0 * v + s.z1;
        s.z1 = s.b1 * v - s.a1 * y1 + s.z2;
        s.z2 = s.b2 * v - s.a2 * y1;
        const double y2 = h.b0 * y1 + h.z1;
        h.z1 = h.b1 * y1 - h.a1 * y2 + h.z2;
        h.z2 = h.b2 * y1 - h.a2 * y2;
        out[i] = float(y2);
    }
    return out;
}
}  // namespace

BandLoudness analyzeBandLoudness(const std::vector<float>& left, const std::vector<float>& right, double rate,
                                 double integrated) {
    BandLoudness out;
    const long hopL = std::lround(0.1 * rate);
    // Rates below 5 Hz round to a hop of 0, which would divide by zero in the frame count.
    if (hopL <= 0) return out;
    const std::size_t hop = std::size_t(hopL), W = 2 * hop;
    const std::size_t n = std::min(left.size(), right.size());
    // Guards the unsigned n - W further down, which would wrap for a signal shorter than one
    // window.
    if (n < W) return out;
    std::size_t N = 1;
    while (N < W) N <<= 1;
    const std::size_t half = N / 2;

    // The meter is used only as a source of K-weighting coefficients for this rate; no audio is
    // fed to it.
    gravenor::LoudnessMeter weights;
    gravenor::prepare(weights, rate);
    const std::vector<float> kl = kWeighted(left, n, weights.shelf[0], weights.highPass[0]);
    const std::vector<float> kr = kWeighted(right, n, weights.shelf[1], weights.highPass[1]);

    std::vector<double> w(W);
    double S = 0;
    for (std::size_t i = 0; i < W; ++i) {
        // The half-sample shift makes the Hann window symmetric, with no zero at either end. S
        // collects its energy so that the scale can cancel the window's loss.
        w[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (double(i) + 0.5) / double(W));
        S += w[i] * w[i];
    }
    // Nearest bin of a frequency, capped at half. At 48 kHz W is 9600 and N 16384, so 250 Hz gives
    // 85.3, bin 85.
    auto bin = [&](double f) { return std::min<std::size_t>(std::size_t(std::lround(f * double(N) / rate)), half); };
    std::size_t bandLo[4], bandHi[4];  // inclusive bin ranges; empty when lo > hi
    for (int b = 0; b < 4; ++b) {
        bandLo[b] = std::max<std::size_t>(1, bin(BandLoudness::kEdges[b]));
        const std::size_t end = bin(BandLoudness::kEdges[b + 1]);
        // The upper edge is left to the next band, so no bin counts twice in the total. An end of
        // 0 would wrap in end - 1; it gives the empty range 1..0 instead.
        bandHi[b] = end == 0 ? 0 : end - 1;
        if (end == 0) bandLo[b] = 1;
    }
    std::size_t fineLo[BandLoudness::kFineBands], fineHi[BandLoudness::kFineBands];
    for (int i = 0; i < BandLoudness::kFineBands; ++i) {
        // Third-octave centres: i = 16 is 1000 Hz, i = 0 about 24.8 Hz, i = 28 is 16 kHz. The two
        // factors are 2^(-1/6) and 2^(1/6). At 48 kHz the 1000 Hz band covers bins 304 to 382.
        const double fc = 1000.0 * std::pow(2.0, (i - 16) / 3.0);
        const std::size_t lo = std::max<std::size_t>(1, bin(fc * 0.8908987181403393));
        // Forces at least one bin where a low band is narrower than the bin spacing.
        const std::size_t hi = std::max(bin(fc * 1.122462048309373), lo + 1);
        fineLo[i] = lo;
        fineHi[i] = std::min(hi - 1, half);
    }

    const std::size_t F = (n - W) / hop + 1;
    constexpr int kQuantities = 5 + BandLoudness::kFineBands;  // 4 bands, total, 29 fine bands
    std::vector<double> frames(F * kQuantities);
    Fft<double> fft;
    fft.resize(N);
    std::vector<std::complex<double>> X(N);
    std::vector<double> P(half + 1);
    // Dividing by S and N turns squared magnitudes into mean square, and the 2 stands in for the
    // mirrored negative frequencies. Band sums can therefore go straight into loudnessOf.
    const double scale = 2.0 / (S * double(N));
    for (std::size_t j = 0; j < F; ++j) {
        const std::size_t start = j * hop;
        // Left goes in the real part and right in the imaginary part, so one transform serves both
        // channels.
        for (std::size_t i = 0; i < W; ++i) X[i] = {w[i] * kl[start + i], w[i] * kr[start + i]};
        // The transform works in place, so the padding holds the previous frame's spectrum and
        // must be cleared every time.
        std::fill(X.begin() + std::ptrdiff_t(W), X.end(), std::complex<double>());
        fft.transform(X.data(), false);
        for (std::size_t k = 1; k <= half; ++k) {
            // Separates the two real signals again: the conjugate-symmetric part of X is left, the
            // antisymmetric part divided by i is right.
            const std::complex<double> A = X[k], B = std::conj(X[(N - k) % N]);
            const std::complex<double> L = (A + B) * 0.5;
            const std::complex<double> R = (A - B) * std::complex<double>(0, -0.5);
            P[k] = (std::norm(L) + std::norm(R)) * scale;
        }
        double* q = frames.data() + j * kQuantities;
        double total = 0;
        for (int b = 0; b < 4; ++b) {
            double s = 0;
            for (std::size_t k = bandLo[b]; k <= bandHi[b] && bandLo[b] <= bandHi[b]; ++k) s += P[k];
            q[b] = s;
            total += s;
        }
        q[4] = total;
        for (int i = 0; i < BandLoudness::kFineBands; ++i) {
            double s = 0;
            for (std::size_t k = fineLo[i]; k <= fineHi[i]; ++k) s += P[k];
            q[5 + i] = s;
        }
    }

    // 20 LU below the integrated loudness but never below -70: -14 LUFS gives a gate of -34.
    const double gate = std::isfinite(integrated) ? std::max(integrated - 20, -70.0) : -70.0;
    out.fine.assign(BandLoudness::kFineBands, {});
    // The first point needs 30 frames, which is 3.1 s of signal; shorter files leave the curves
    // empty.
    for (std::size_t e = 30; e <= F; e += 10) {
        double avg[kQuantities] = {};
        for (std::size_t j = e - 30; j < e; ++j)
            for (int k = 0; k < kQuantities; ++k) avg[k] += frames[j * kQuantities + std::size_t(k)];
        for (double& a : avg) a /= 30;
        const double total = gravenor::loudnessOf(avg[4]);
        // The gate tests the total, not the band, so a quiet band in a loud passage keeps its real
        // value. Gated points are still stored to keep all curves on the same time grid.
        auto point = [&](double energy) {
            const double v = gravenor::loudnessOf(energy);
            return total >= gate && std::isfinite(v) && v > -100 ? float(v) : -200.0f;
        };
        for (int b = 0; b < 4; ++b) out.bands[b].push_back(point(avg[b]));
        for (int i = 0; i < BandLoudness::kFineBands; ++i) out.fine[std::size_t(i)].push_back(point(avg[5 + i]));
    }
    return out;
}

// Pools the points of all curves, each shifted by its own offset in dB. Null curves are skipped
// and a missing offset counts as 0.
BandStats bandStats(const std::vector<const std::vector<float>*>& curves, const std::vector<double>& offsets) {
    std::vector<double> values;
    for (std::size_t c = 0; c < curves.size(); ++c) {
        if (!curves[c]) continue;
        const double offset = c < offsets.size() ? offsets[c] : 0.0;
        for (float v : *curves[c])
            if (v > -199) values.push_back(double(v) + offset);
    }
    BandStats s;
    // Too few points for percentiles; the result stays at its defaults. With -20, -18 and -10, p10
    // is -19.6 and p90 is -11.6.
    if (values.size() < 3) return s;
    std::sort(values.begin(), values.end());
    s.valid = true;
    s.p10 = quantileSorted(values, 0.1);
    s.p50 = quantileSorted(values, 0.5);
    s.p90 = quantileSorted(values, 0.9);
    return s;
}

BandStats bandStats(const BandLoudness& loudness, std::int32_t band, double offset) {
    return bandStats({&loudness.bands[std::clamp(band, 0, 3)]}, {offset});
}

BandStats fineBandStats(const BandLoudness& loudness, std::int32_t band, double offset) {
    // Unlike the wide bands, which clamp the index, an unknown fine band gives default statistics.
    if (band < 0 || std::size_t(band) >= loudness.fine.size()) return {};
    return bandStats({&loudness.fine[std::size_t(band)]}, {offset});
}

}  // namespace kelvane

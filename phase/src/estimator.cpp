/*
 * Estimates the delay, polarity and per-band phase between two signals from their accumulated
 * spectra. SpectrumMaker turns a window of samples into bins and an rms, and AddSpectra adds pairs
 * of these to running cross and power sums. Solve then reads the sums: Peak whitens the cross
 * spectrum and transforms it back to lags, PickLag chooses one, and Bands measures what phase is
 * left once that delay is removed. Call Clear with the real sample rate before adding spectra,
 * since the constructor assumes 48000.
 */
#include "phase/estimator.h"

#include <algorithm>
#include <cmath>

namespace phase {

std::vector<float> HannWindow() {
    std::vector<float> w(kWindow);
    for (int i = 0; i < kWindow; ++i) w[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / kWindow));
    return w;
}

SpectrumMaker::SpectrumMaker() : window(HannWindow()), work(kWindow) { fft.Init(kWindow); }

void SpectrumMaker::Make(const float* x, Spectrum& out) {
    double sum = 0;
    for (int i = 0; i < kWindow; ++i) sum += double(x[i]) * double(x[i]);
    out.rms = std::sqrt(sum / kWindow);
    out.bins.resize(kBins);
    // The negated test also catches a NaN rms. The bins are still sized and zeroed, so readers can
    // index all kBins of them.
    if (!(out.rms > 0)) {
        std::fill(out.bins.begin(), out.bins.end(), std::complex<double>(0, 0));
        return;
    }
    for (int i = 0; i < kWindow; ++i) work[size_t(i)] = {x[i] * window[size_t(i)], 0.0f};
    fft.Forward(work.data());
    for (int k = 0; k < kBins; ++k) out.bins[size_t(k)] = {double(work[size_t(k)].re), double(work[size_t(k)].im)};
}

Estimator::Estimator() : window(HannWindow()), work(kWindow) {
    fft.Init(kWindow);
    Clear(48000);
}

void Estimator::Clear(double r) {
    rate = r;
    cross.assign(kBins, {0, 0});
    recentCross.assign(kBins, {0, 0});
    powerA.assign(kBins, 0);
    powerB.assign(kBins, 0);
    windows = recentWindows = 0;
    segmentDelays.clear();
}

// Accumulates conj(a) * b, so a positive delay means b is later than a. Returns false and changes
// nothing if either signal is too quiet or has too few bins.
bool Estimator::AddSpectra(const Spectrum& a, const Spectrum& b) {
    if (a.rms < 3e-4 || b.rms < 1e-4 || a.bins.size() < size_t(kBins) || b.bins.size() < size_t(kBins)) return false;
    const double ra = a.rms, rb = b.rms, N = kWindow;
    // One pass over plain arrays with the scales as reciprocals: the same sums to within an
    // ulp of double, at a fraction of the cost of four divisions per bin.
    const double ic = 1.0 / (ra * rb * N), ia = 1.0 / (ra * ra * N), ib = 1.0 / (rb * rb * N);
    // std::complex<double> is guaranteed to be laid out as two doubles, real part first, which
    // makes this cast valid.
    const double* A = reinterpret_cast<const double*>(a.bins.data());
    const double* B = reinterpret_cast<const double*>(b.bins.data());
    double* C = reinterpret_cast<double*>(cross.data());
    double* R = reinterpret_cast<double*>(recentCross.data());
    double* PA = powerA.data();
    double* PB = powerB.data();
    for (int k = 0; k < kBins; ++k) {
        const double ar = A[2 * k], ai = A[2 * k + 1], br = B[2 * k], bi = B[2 * k + 1];
        const double cr = (ar * br + ai * bi) * ic, ci = (ar * bi - ai * br) * ic;
        C[2 * k] += cr;
        C[2 * k + 1] += ci;
        R[2 * k] += cr;
        R[2 * k + 1] += ci;
        PA[k] += (ar * ar + ai * ai) * ia;
        PB[k] += (br * br + bi * bi) * ib;
    }
    ++windows;
    ++recentWindows;
    // About five seconds of windows form a segment: at 48000 Hz, 48000 * 5 / 4096 = 58.6, so 59
    // windows. Each segment gets its own delay, and Solve uses their spread to judge how steady
    // the delay is. Segments without a clear peak are left out.
    if (recentWindows >= std::max<long>(8, std::lround(rate * 5.0 / 4096.0))) {
        float d = 0, ratio = 0;
        bool flip = false;
        Peak(recentCross, nullptr, nullptr, nullptr, 10.0, d, flip, ratio);
        if (ratio > 1.2f) segmentDelays.push_back(d);
        recentCross.assign(kBins, {0, 0});
        recentWindows = 0;
    }
    return true;
}

// Each bin is reduced to its phase, so strong frequencies do not dominate the lag curve. With pa
// and pb given, the bin is then weighted by its squared coherence, capped at 1; without them the
// weight is 1.
void Estimator::Peak(const std::vector<std::complex<double>>& cr, const std::vector<double>* pa,
                     const std::vector<double>* pb, std::vector<float>* curve, double maxMs, float& delay, bool& flip,
                     float& ratio) const {
    const int kLo = int(std::min<long>(std::lround(40.0 * kWindow / rate), 4096));
    const int kHi = int(std::clamp<long>(std::lround(std::min(0.45 * rate, 16000.0) * kWindow / rate), 0, 4096));
    std::vector<Complexf> X(kWindow);
    for (int k = kLo; k <= kHi && k < kBins; ++k) {
        const std::complex<double> c = cr[size_t(k)];
        const double mag = std::abs(c);
        if (!(mag > 0)) continue;
        double w = 1;
        if (pa && pb) {
            const double p = (*pa)[size_t(k)] * (*pb)[size_t(k)];
            w = p > 0 ? std::min(mag * mag / p, 1.0) : 0.0;
        }
        const std::complex<double> v = w * c / mag;
        X[size_t(k)] = {float(v.real()), float(v.imag())};
        // The conjugate mirror makes the inverse transform real, which is why PickLag reads only
        // the real parts.
        if (k >= 1 && k <= 4095) X[size_t(kWindow - k)] = {float(v.real()), -float(v.imag())};
    }
    fft.Inverse(X.data());
    PickLag(X.data(), rate, maxMs, curve, delay, flip, ratio);
}

void PickLag(const Complexf* X, double rate, double maxMs, std::vector<float>* curve, float& delay, bool& flip,
             float& ratio) {
    // Negative lags sit at the top end of the inverse transform, so lag -1 is read from index
    // kWindow - 1.
    auto at = [&](long lag) { return X[size_t(((lag % kWindow) + kWindow) % kWindow)].re; };
    long L = std::lround(maxMs * rate / 1000.0);
    if (curve) curve->clear();
    long best = 0;
    bool searched = L >= 0;
    if (searched) {
        // Leaves room for the neighbours at L + 1 and -L - 1 that the peak tests read.
        L = std::min<long>(L, 4094);
        if (curve)
            for (long l = -L; l <= L; ++l) curve->push_back(at(l));
        float M = std::fabs(at(-L));
        best = -L;
        for (long l = -L + 1; l <= L; ++l)
            if (std::fabs(at(l)) > M) {
                M = std::fabs(at(l));
                best = l;
            }
        // Prefers a local peak nearer zero lag if it reaches 95% of the maximum, so that a near
        // tie does not pick a distant lag. Since j runs upwards and must be strictly nearer, an
        // equal distance keeps the negative lag.
        for (long j = -L; j <= L; ++j) {
            const float v = std::fabs(at(j));
            if (std::labs(j) < std::labs(best) && v >= 0.95f * M && v >= std::fabs(at(j - 1)) &&
                v >= std::fabs(at(j + 1)))
                best = j;
        }
    }
    flip = at(best) < 0;
    const float s = flip ? -1.0f : 1.0f;
    const double y0 = s * at(best), ym = s * at(best - 1), yp = s * at(best + 1);
    const double d = ym - 2.0 * y0 + yp;
    double frac = 0;
    // Vertex of the parabola through the three points. With ym = 0.6, y0 = 1 and yp = 0.8, d is
    // -0.6 and frac is 0.17, towards the higher neighbour. A flat top keeps frac at 0.
    if (std::fabs(d) > 1e-12) frac = std::clamp(0.5 * (ym - yp) / d, -0.5, 0.5);
    delay = float(double(best) + frac);
    if (!searched) {
        // No lag searched: lag 0 with no rival peak.
        ratio = 100;
        return;
    }
    // Lags this close to the winner belong to its own peak and are not rivals: 14 samples either
    // side at 48000 Hz.
    const long guard = std::max<long>(4, std::lround(rate * 0.0003));
    float D = 0;
    for (long i = -L; i <= L; ++i) {
        if (std::labs(i - best) <= guard) continue;
        const float v = std::fabs(at(i));
        if (v >= std::fabs(at(i - 1)) && v >= std::fabs(at(i + 1))) D = std::max(D, v);
    }
    ratio = D > 0 ? std::fabs(at(best)) / D : 100.0f;
}

Result Estimator::Solve(double maxMs) const {
    Result r;
    r.seconds = float(windows * 4096.0 / rate);
    // Too few windows for a useful estimate: only seconds is filled in and valid is not set.
    if (windows <= 3) return r;
    Peak(cross, &powerA, &powerB, nullptr, maxMs, r.delay, r.flip, r.ratio);
    {
        // Averages squared coherence over a fixed range. With a window of 8192 samples the
        // constants are 200 Hz and 5000 Hz times the window length, so at 48000 Hz this covers
        // bins 34 to 853.
        const long lo = std::clamp<long>(std::lround(1638400.0 / rate), 0, 4096);
        const long hi = std::clamp<long>(std::lround(40960000.0 / rate), 0, 4096);
        double sum = 0;
        int count = 0;
        for (long k = lo; k <= hi; ++k) {
            const double p = powerA[size_t(k)] * powerB[size_t(k)];
            if (p > 0) {
                sum += std::norm(cross[size_t(k)]) / p;
                ++count;
            }
        }
        r.coherence = count ? float(sum / count) : 0.0f;
    }
    // Must follow Peak, because it reads r.delay and r.flip.
    Bands(r);
    if (segmentDelays.size() >= 2) {
        const auto [mn, mx] = std::minmax_element(segmentDelays.begin(), segmentDelays.end());
        r.spread = float((*mx - *mn) * 1000.0 / rate);
    }
    r.valid = true;
    if (r.ratio >= 1.6f && r.coherence >= 0.3f && r.spread <= 0.1f && r.seconds >= 20)
        r.grade = 2;
    else if (r.coherence >= 0.12f && r.ratio >= 1.2f)
        r.grade = 1;
    return r;
}

void Estimator::Bands(Result& r) const {
    const double sign = r.flip ? -1.0 : 1.0;
    const double edge = 1.122462048309373;
    double Ga = 0, Gr = 0;
    for (int k = 0; k < kBands; ++k) {
        const double f = BandCentre(k);
        // Half a band either side of the centre, as edge is 2^(1/6). For 1000 Hz at 48000 Hz and
        // 8192 samples, this gives bins 152 to 192.
        const long lo = std::clamp<long>(std::lround(f / edge * kWindow / rate), 1, 4096);
        const long hi = std::min<long>(std::lround(f * edge * kWindow / rate), 4096);
        std::complex<double> W(0, 0);
        double PA = 0, PB = 0, Rr = 0;
        // The rotation e^(i 2 pi j delay / 8192) advanced by one bin's step, fresh per band.
        const double step = 2.0 * M_PI * double(r.delay) / kWindow;
        std::complex<double> rot = std::polar(1.0, step * double(lo));
        const std::complex<double> advance = std::polar(1.0, step);
        for (long j = lo; j <= hi; ++j) {
            W += cross[size_t(j)] * sign * rot;
            rot *= advance;
            PA += powerA[size_t(j)];
            PB += powerB[size_t(j)];
            Rr += cross[size_t(j)].real();
        }
        const double ph = std::atan2(W.imag(), W.real());
        r.bandPhase[k] = float(ph);
        r.bandCoherence[k] = PA * PB > 0 ? float(std::sqrt(std::norm(W) / (PA * PB))) : 0.0f;
        r.bandPowerA[k] = float(PA);
        r.bandPowerB[k] = float(PB);
        // Ga totals the power of the two signals summed after alignment and Gr the power of the
        // plain sum. For PA = PB = 1, W = 1 and Rr = 0, that is 4 against 2, a gain of 3 dB.
        Ga += PA + PB + 2.0 * std::abs(W) * std::cos(ph);
        Gr += PA + PB + 2.0 * Rr;
    }
    r.gainDb = (Ga > 0 && Gr > 0) ? float(10.0 * std::log10(Ga / Gr)) : 0.0f;
}

}  // namespace phase

/*
 * Measures how far one track lags another and whether its polarity is flipped, from pairs of
 * sample windows. Add turns a window pair into normalised spectra and sums them in e_; Solve reads
 * those sums whenever a result is wanted. A negative gateDb puts both in drum mode, where quiet
 * windows are refused and the peak search favours the member's strong bins. DelaysFor converts a
 * group's measured lags into waiting times.
 */
#include "phase_learn_estimator.h"

#include <algorithm>
#include <cmath>

#include "phase/allpass.h"

namespace levrin {

using phase::kBins;
using phase::kWindow;

PhaseEstimator::PhaseEstimator(double rate, float gate) : gateDb(gate), peakWork_(kWindow) { e_.Clear(rate); }

bool PhaseEstimator::Add(const float* a, const float* b) {
    double sa = 0, sb = 0;
    for (int i = 0; i < kWindow; ++i) {
        sa += double(a[i]) * a[i];
        sb += double(b[i]) * b[i];
    }
    const double ra = std::sqrt(sa / kWindow), rb = std::sqrt(sb / kWindow);
    // Near-silent windows are refused here, which keeps a zero RMS out of the divisions below.
    if (rb < 1e-4 || ra < 3e-4) return false;
    if (Drums()) {
        // The peak takes in this window before the gate is tested, and its slow decay lets softer
        // playing pass again some time after one loud hit.
        peakRms = std::max(peakRms * 0.9995, rb);
        if (rb < std::pow(10.0, gateDb / 20.0) * peakRms) return false;
    }
    // A in the real part, B in the imaginary part: both spectra from one transform.
    std::vector<phase::Complexf>& w = e_.work;
    for (int i = 0; i < kWindow; ++i) w[size_t(i)] = {a[i] * e_.window[size_t(i)], b[i] * e_.window[size_t(i)]};
    e_.fft.Forward(w.data());
    // Dividing by the window's own levels gives loud and quiet windows the same weight in the
    // sums.
    const double ic = 1.0 / (ra * rb * kWindow), ia = 1.0 / (ra * ra * kWindow), ib = 1.0 / (rb * rb * kWindow);
    for (int k = 0; k < kBins; ++k) {
        const phase::Complexf X = w[size_t(k)], Y = w[size_t((kWindow - k) % kWindow)];
        // A = (X + conj Y) / 2, B = (X - conj Y) / (2i).
        const double ar = 0.5 * (double(X.re) + Y.re), ai = 0.5 * (double(X.im) - Y.im);
        const double br = 0.5 * (double(X.im) + Y.im), bi = -0.5 * (double(X.re) - Y.re);
        // This is conj(A) times B, whose phase carries the member's lag.
        const std::complex<double> c((ar * br + ai * bi) * ic, (ar * bi - ai * br) * ic);
        e_.cross[size_t(k)] += c;
        e_.recentCross[size_t(k)] += c;
        e_.powerA[size_t(k)] += (ar * ar + ai * ai) * ia;
        e_.powerB[size_t(k)] += (br * br + bi * bi) * ib;
    }
    ++e_.windows;
    ++e_.recentWindows;
    // At 48000 Hz a segment closes after 59 accepted windows. Its delay is kept if the peak stands
    // out enough, but the sums restart either way, so segments stay independent.
    if (e_.recentWindows >= std::max<long>(8, std::lround(e_.rate * 5.0 / 4096.0))) {
        float d = 0, ratio = 0;
        bool flip = false;
        e_.Peak(e_.recentCross, nullptr, nullptr, nullptr, 10.0, d, flip, ratio);
        if (ratio > (Drums() ? 2.0f : 1.2f)) e_.segmentDelays.push_back(d);
        std::fill(e_.recentCross.begin(), e_.recentCross.end(), std::complex<double>(0, 0));
        e_.recentWindows = 0;
    }
    return true;
}

// The estimator's correlation peak with the drum weight: bins where the member is strong count more.
void PhaseEstimator::Peak(const std::vector<std::complex<double>>& cr, bool weighted, double maxMs, float& delay,
                          bool& flip, float& ratio) const {
    if (!weighted) {
        e_.Peak(cr, &e_.powerA, &e_.powerB, nullptr, maxMs, delay, flip, ratio);
        return;
    }
    const double rate = e_.rate;
    // At 48000 Hz the search covers bins 7 to 2731, about 40 Hz to 16 kHz.
    const int kLo = int(std::min<long>(std::lround(40.0 * kWindow / rate), 4096));
    const int kHi = int(std::clamp<long>(std::lround(std::min(0.45 * rate, 16000.0) * kWindow / rate), 0, 4096));
    std::vector<phase::Complexf>& X = peakWork_;
    std::fill(X.begin(), X.end(), phase::Complexf{0, 0});
    for (int k = kLo; k <= kHi && k < kBins; ++k) {
        const std::complex<double> c = cr[size_t(k)];
        const double mag = std::abs(c);
        if (!(mag > 0)) continue;
        const double pa = e_.powerA[size_t(k)], pb = e_.powerB[size_t(k)];
        const double p = pa * pb;
        // Squared coherence, capped at 1, times the member's amplitude. Dividing c by mag below
        // leaves its phase alone, so strength counts through w.
        const double w = (p > 0 ? std::min(mag * mag / p, 1.0) : 0.0) * std::sqrt(std::max(pb, 0.0));
        const std::complex<double> v = w * c / mag;
        X[size_t(k)] = {float(v.real()), float(v.imag())};
        // The conjugate mirror makes the inverse transform real; bins 0 and 4096 are their own
        // mirrors.
        if (k >= 1 && k <= 4095) X[size_t(kWindow - k)] = {float(v.real()), -float(v.imag())};
    }
    e_.fft.Inverse(X.data());
    phase::PickLag(X.data(), rate, maxMs, nullptr, delay, flip, ratio);
}

phase::Result PhaseEstimator::Solve(double maxMs) const {
    if (!Drums()) return e_.Solve(maxMs);
    // The library's solve with the weighted peak and a shorter listening time for green.
    phase::Result r = e_.Solve(maxMs);
    if (e_.windows <= 3) return r;
    // Delay, polarity and ratio are replaced first, because the band figures and the grade are
    // then worked out anew from r.
    Peak(e_.cross, true, maxMs, r.delay, r.flip, r.ratio);
    e_.Bands(r);
    r.grade = 0;
    if (r.ratio >= 1.6f && r.coherence >= 0.3f && r.spread <= 0.1f && r.seconds >= 6)
        r.grade = 2;
    else if (r.coherence >= 0.12f && r.ratio >= 1.2f)
        r.grade = 1;
    return r;
}

std::vector<float> DelaysFor(const std::vector<float>& d) {
    std::vector<float> out;
    if (d.empty()) return out;
    // Lags of 0, 12 and -5 samples give waits of 12, 0 and 17.
    const float m = std::max(0.0f, *std::max_element(d.begin(), d.end()));
    out.reserve(d.size());
    for (float v : d) out.push_back(m - v);
    return out;
}

}  // namespace levrin

/*
 * Estimates the delay and polarity between pairs of tracks in two ways, both collecting evidence
 * window by window. The first turns each track's window into a spectrum and passes it to one
 * estimator per pair. The second sums windowed cross-spectra for tracks that share a drum group
 * and searches their correlation for its strongest peak. Start and init size the shared buffers
 * and clear earlier sums, so they come before the first window, and results are read once the
 * windows are in. Pair indices are positions in the caller's selection, not track numbers.
 */
#include "skarn/kit_aligner.h"

#include <algorithm>
#include <cmath>

namespace phase {

// Creates one estimator for each unordered pair, six for four tracks. index() numbers them row by
// row: with four tracks the pair (1, 3) is 4 - 1 + 1 = 4. The spectrum maker is kept between runs.
void Aligner::Start(int tracks, double rate) {
    n_ = std::clamp(tracks, 0, 16);
    rate_ = rate;
    if (!maker_) maker_ = std::make_unique<SpectrumMaker>();
    spectra_.assign(size_t(n_), Spectrum{});
    pairs_.clear();
    for (int i = 0; i < n_ * (n_ - 1) / 2; ++i) {
        pairs_.push_back(std::make_unique<Estimator>());
        pairs_.back()->Clear(rate);
    }
    windows_ = 0;
}

void Aligner::AddWindow(const std::vector<const float*>& windows) {
    for (int t = 0; t < n_; ++t) {
        if (size_t(t) < windows.size() && windows[size_t(t)]) maker_->Make(windows[size_t(t)], spectra_[size_t(t)]);
        else spectra_[size_t(t)].rms = 0;
    }
    for (int a = 0; a < n_; ++a)
        for (int b = a + 1; b < n_; ++b) pairs_[size_t(index(a, b))]->AddSpectra(spectra_[size_t(a)], spectra_[size_t(b)]);
    ++windows_;
}

Result Aligner::PairResult(int a, int b, double maxMs) const {
    if (a == b || a < 0 || b < 0 || a >= n_ || b >= n_) return Result{};
    if (a < b) return pairs_[size_t(index(a, b))]->Solve(maxMs);
    // Only a < b is stored. Swapping the roles negates the delay and the band phases and exchanges
    // the band powers, while polarity and quality stay as they are.
    Result r = pairs_[size_t(index(b, a))]->Solve(maxMs);
    r.delay = -r.delay;
    for (int k = 0; k < kBands; ++k) {
        r.bandPhase[k] = -r.bandPhase[k];
        std::swap(r.bandPowerA[k], r.bandPowerB[k]);
    }
    return r;
}

}  // namespace phase

namespace skarn {

void DrumPairs::init(const std::vector<KitTrackInput>& tracks, const std::vector<int>& selected, double rate) {
    rate_ = rate;
    pairs_.clear();
    const size_t n = selected.size();
    marked_.assign(n, false);
    present_.assign(n, false);
    for (size_t a = 0; a < n; ++a)
        for (size_t b = a + 1; b < n; ++b) {
            const int32_t ga = tracks[size_t(selected[a])].group, gb = tracks[size_t(selected[b])].group;
            if (ga == gb && ga > 0) {
                pairs_.push_back({int32_t(a), int32_t(b), std::vector<std::complex<double>>(4097), 0});
                // Marks tracks with at least one partner, so that add() spends no transform on the
                // others.
                marked_[a] = marked_[b] = true;
            }
        }
    buffers_.clear();
    if (pairs_.empty()) return;
    fft_.Init(8192);
    hann_.resize(8192);
    // The half-sample offset makes the window symmetric, with equal first and last values.
    for (int i = 0; i < 8192; ++i) hann_[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / 8192));
    buffers_.assign(n, std::vector<phase::Complexf>(8192));
}

void DrumPairs::add(const std::vector<const float*>& windows) {
    if (pairs_.empty()) return;
    for (size_t t = 0; t < marked_.size(); ++t) {
        present_[t] = false;
        if (!marked_[t] || t >= windows.size() || !windows[t]) continue;
        auto& buf = buffers_[t];
        for (int i = 0; i < 8192; ++i) buf[size_t(i)] = {windows[t][i] * hann_[size_t(i)], 0.0f};
        fft_.Forward(buf.data());
        present_[t] = true;
    }
    // Bin limits for 30 Hz up to 8 kHz, or 0.45 of the rate if that is lower. At 48 kHz they are
    // bins 5 and 1365.
    const long lo = std::min(4096L, std::lround(30 * 8192 / rate_));
    const long hi = std::min(4096L, std::lround(std::min(0.45 * rate_, 8000.0) * 8192 / rate_));
    for (Pair& p : pairs_) {
        if (!present_[size_t(p.a)] || !present_[size_t(p.b)]) continue;
        const auto& A = buffers_[size_t(p.a)];
        const auto& B = buffers_[size_t(p.b)];
        for (long k = std::max(lo, 1L); k <= hi; ++k) {
            const std::complex<double> x(A[size_t(k)].re, A[size_t(k)].im), y(B[size_t(k)].re, B[size_t(k)].im);
            // With the conjugate on a, a positive lag of the correlation peak means that b hears
            // the sound later than a.
            p.cross[size_t(k)] += std::conj(x) * y;
        }
        ++p.windows;
    }
}

bool DrumPairs::isPair(int a, int b) const {
    for (const Pair& p : pairs_)
        if (p.a == a && p.b == b) return true;
    return false;
}

void DrumPairs::solve(int a, int b, double maxMs, phase::Result& r) const {
    const Pair* pair = nullptr;
    for (const Pair& p : pairs_)
        if (p.a == a && p.b == b) pair = &p;
    if (!pair || pair->windows < 8) {
        r.valid = false;
        return;
    }
    std::vector<phase::Complexf> s(8192);
    for (int k = 0; k <= 4096; ++k) s[size_t(k)] = {float(pair->cross[size_t(k)].real()), float(pair->cross[size_t(k)].imag())};
    // Mirrors the conjugate bins into the upper half so that the inverse transform is real. Bins 0
    // and 4096 are their own mirrors.
    for (int k = 1; k <= 4095; ++k) s[size_t(8192 - k)] = {s[size_t(k)].re, -s[size_t(k)].im};
    fft_.Inverse(s.data());
    // Negative lags lie at the end of the buffer: lag -5 is read from index 8187.
    auto c = [&](long tau) { return s[size_t(((tau % 8192) + 8192) % 8192)].re; };
    long L = std::min(std::lround(maxMs * rate_ / 1000), 4094L);
    if (L < 0) L = 0;
    long best = 0;
    // The magnitude is compared so that a reversed track is found by its negative peak. Starting
    // at lag 0 with a strict comparison keeps 0 on a tie.
    for (long tau = -L; tau <= L; ++tau)
        if (std::fabs(c(tau)) > std::fabs(c(best))) best = tau;
    const float sign = c(best) < 0 ? -1.0f : 1.0f;
    const float ym = sign * c(best - 1), y0 = sign * c(best), yp = sign * c(best + 1);
    const float den = ym - 2 * y0 + yp;
    float frac = 0;
    // Parabola through the peak and its neighbours: 0.8, 1.0, 0.9 give 0.5 x -0.1 / -0.3, about
    // 0.17 samples later. The clamp matters at the edge of the search range, where a neighbour can
    // exceed the peak.
    if (std::fabs(den) > 1e-12f) frac = std::clamp(0.5f * (ym - yp) / den, -0.5f, 0.5f);
    r.delay = float(best) + frac;
    r.flip = c(best) < 0;
    r.valid = true;
    // analyse() drops the correction of a track whose grade is 0 or less, so a solved drum pair
    // gets at least 1.
    if (r.grade <= 0) r.grade = 1;
}

}  // namespace skarn

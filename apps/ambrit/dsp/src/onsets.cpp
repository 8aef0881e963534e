/*
 * Finds how far one recording is shifted in time against another. onsetCurves reduces each to six
 * curves of level rises; alignOnsets correlates the two sets over a range of lags, picks the
 * strongest and grades it with bandScore; refineOffsetOnWaveform can then move an offset to the
 * best whole sample using the waveforms themselves. A lag pairs step t of a with step t + lag of b
 * throughout, so a positive offset means the same event comes later in b. Both curve sets must
 * share one hop.
 */
#include "ambrit/onsets.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "ambrit/fft.h"

namespace kelvane {

namespace onset_detail {

// In-place radix-2 transform; the size must be a power of two. Only the inverse divides by n, so
// forward then inverse gives the input back.
void fft(std::vector<std::complex<double>>& a, bool inverse) {
    const std::size_t n = a.size();
    if (n > 1) {
        // Bit-reversed order comes from counting j from the top bit down: for n = 8, i = 1, 2, 3
        // give j = 4, 2, 6. The test i < j swaps each pair once instead of twice.
        for (std::size_t i = 1, j = 0; i < n; ++i) {
            std::size_t bit = n >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j |= bit;
            if (i < j) std::swap(a[i], a[j]);
        }
        for (std::size_t len = 2; len <= n; len <<= 1) {
            const double angle = 2 * std::numbers::pi / double(len) * (inverse ? 1 : -1);
            const std::complex<double> wlen(std::cos(angle), std::sin(angle));
            for (std::size_t s = 0; s < n; s += len) {
                std::complex<double> w(1, 0);
                for (std::size_t k = 0; k < len / 2; ++k) {
                    const std::complex<double> u = a[s + k];
                    const std::complex<double> v = a[s + k + len / 2] * w;
                    a[s + k] = u + v;
                    a[s + k + len / 2] = u - v;
                    w *= wlen;
                }
            }
        }
    }
    if (inverse)
        for (auto& v : a) v /= double(n);
}

std::vector<double> whitenedCorrelation(const std::vector<float>& x, const std::vector<float>& y, std::int32_t L,
                                        double power) {
    std::vector<double> out(std::size_t(2 * std::int64_t(L) + 1), 0.0);
    if (x.size() < 2 || y.size() < 2) return out;
    // M is at least the sum of both lengths, so positive and negative lags do not wrap onto each
    // other.
    std::size_t M = 1;
    while (M < x.size() + y.size()) M <<= 1;
    auto centred = [M](const std::vector<float>& v) {
        double mean = 0;
        for (float s : v) mean += s;
        mean /= double(v.size());
        std::vector<std::complex<double>> c(M);
        for (std::size_t i = 0; i < v.size(); ++i) c[i] = double(v[i]) - mean;
        fft(c, false);
        return c;
    };
    const auto X = centred(x);
    auto C = centred(y);
    for (std::size_t k = 0; k < M; ++k) {
        // conj(X) * Y correlates x[t] with y[t + tau]. Dividing by mag^power flattens the
        // spectrum: at 0.9 a bin keeps only mag^0.1, so a few strong bins cannot dominate. Bins
        // near zero are cleared, as the division would mostly amplify rounding noise.
        const std::complex<double> c = std::conj(X[k]) * C[k];
        const double mag = std::abs(c);
        C[k] = mag > 1e-12 ? c / std::pow(mag, power) : std::complex<double>();
    }
    fft(C, true);
    for (std::int64_t tau = -L; tau <= L; ++tau) {
        const std::int64_t m = std::int64_t(M);
        // Negative lags sit at the end of the inverse transform: with M = 16, tau = -3 reads index
        // 13.
        out[std::size_t(L + tau)] = C[std::size_t(((tau % m) + m) % m)].real();
    }
    double mean = 0, squares = 0;
    for (double v : out) {
        mean += v;
        squares += v * v;
    }
    mean /= double(out.size());
    // Values become standard deviations from the mean over all lags. A flat result comes back as
    // zeros, which alignOnsets takes as a band without information.
    const double sigma = std::sqrt(std::max(0.0, squares / double(out.size()) - mean * mean));
    for (double& v : out) v = sigma > 0 ? (v - mean) / sigma : 0.0;
    return out;
}

// Averages the correlation coefficient of each band over steps first to end - 1 of a, paired with
// b at the given lag. Bands with fewer than 8 shared steps or almost no variation are skipped, and
// if none remain the score is -1. The second value is the number of bands used.
std::pair<double, double> bandScore(const OnsetCurves& a, const OnsetCurves& b, std::int32_t first, std::int32_t end,
                                    std::int32_t lag) {
    if (first >= end) return {-1.0, 1e-9};
    double sum = 0;
    int used = 0;
    for (int band = 0; band < 6; ++band) {
        const auto& x = a.curves[band];
        const auto& y = b.curves[band];
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        std::int64_t count = 0;
        for (std::int64_t t = first; t < end; ++t) {
            const std::int64_t u = t + lag;
            if (t < 0 || t >= std::int64_t(x.size()) || u < 0 || u >= std::int64_t(y.size())) continue;
            const double p = x[std::size_t(t)], q = y[std::size_t(u)];
            sx += p;
            sy += q;
            sxx += p * p;
            syy += q * q;
            sxy += p * q;
            ++count;
        }
        if (count < 8) continue;
        const double n = double(count);
        const double vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
        if (!(vx > n * 1e-9) || !(vy > n * 1e-9)) continue;
        sum += (sxy - sx * sy / n) / std::sqrt(vx * vy);
        ++used;
    }
    if (used == 0) return {-1.0, 1e-9};
    return {sum / used, double(used)};
}

}  // namespace onset_detail

OnsetCurves onsetCurves(const std::vector<float>& left, const std::vector<float>& right, double rate, double hop) {
    static constexpr double kCentre[6] = {70, 200, 550, 1500, 4000, 10000};
    OnsetCurves out;
    out.hop = hop;
    const std::size_t H = std::size_t(std::max<long>(1, std::lround(hop * rate)));
    const std::size_t n = std::min(left.size(), right.size());
    const std::size_t F = n / H;
    std::vector<double> mono(F * H);
    for (std::size_t i = 0; i < F * H; ++i) {
        const double x = (double(left[i]) + double(right[i])) / 2;
        // A single NaN would stay in the recursive filter state and spoil the rest of the curve,
        // so it becomes 0.
        mono[i] = std::isfinite(x) ? x : 0.0;
    }
    std::vector<double> e(F), c(F);
    for (int k = 0; k < 6; ++k) {
        const double f = std::min(kCentre[k], 0.42 * rate);
        const double w = 2 * std::numbers::pi * f / rate;
        const double alpha = std::sin(w) / 2.2;
        const double a0 = 1 + alpha;
        const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
        double z1 = 0, z2 = 0, loudest = 0;
        for (std::size_t j = 0; j < F; ++j) {
            double sum = 0;
            for (std::size_t i = j * H; i < (j + 1) * H; ++i) {
                const double x = mono[i];
                const double y = b0 * x + z1;
                z1 = -a1 * y + z2;  // b1 is 0
                z2 = b2 * x - a2 * y;
                sum += y * y;
            }
            e[j] = sum / double(H);
            loudest = std::max(loudest, e[j]);
        }
        // Levels are floored 60 dB below the loudest step, so noise in silence rises nowhere.
        const double floor = std::max(1e-14, loudest * 1e-6);
        // Starting at the floor makes sound at the very beginning count as a rise. A jump from
        // silence to the loudest step gives about 60 dB, which the smoothing below spreads as 15,
        // 30, 15.
        double previous = 10 * std::log10(floor);
        for (std::size_t j = 0; j < F; ++j) {
            const double level = 10 * std::log10(e[j] + floor);
            c[j] = std::max(0.0, level - previous);
            previous = level;
        }
        auto& curve = out.curves[k];
        curve.resize(F);
        for (std::size_t j = 0; j < F; ++j) {
            const double before = j > 0 ? c[j - 1] : 0.0, after = j + 1 < F ? c[j + 1] : 0.0;
            curve[j] = float(0.25 * before + 0.5 * c[j] + 0.25 * after);
        }
    }
    return out;
}

AlignResult alignOnsets(const OnsetCurves& a, const OnsetCurves& b, double maxLag) {
    AlignResult none;
    const double hop = a.hop;
    if (!(hop > 0) || std::abs(b.hop - hop) > 1e-12 || !(maxLag >= 0) || !std::isfinite(maxLag)) return none;
    // Six seconds of curve are required, 600 steps at a 0.01 s hop. The small subtraction keeps
    // rounding in the division from asking for one step more.
    const std::int64_t need = std::int64_t(std::ceil(6 / hop - 1e-9));
    const std::int64_t nA = std::int64_t(a.curves[0].size()), nB = std::int64_t(b.curves[0].size());
    if (nA < need || nB < need) return none;
    // A lag must leave this many steps in common, since a short overlap can correlate well by
    // chance.
    const std::int64_t O = std::max(need, std::min(nA, nB) / 2);
    const std::int64_t L = std::min<std::int64_t>(std::max(nA, nB), std::int64_t(maxLag / hop));

    std::vector<double> avg(std::size_t(2 * L + 1), 0.0);
    int counted = 0;
    for (int band = 0; band < 6; ++band) {
        const auto w = onset_detail::whitenedCorrelation(a.curves[band], b.curves[band], std::int32_t(L), 0.9);
        if (std::all_of(w.begin(), w.end(), [](double v) { return v == 0; })) continue;
        for (std::size_t i = 0; i < w.size(); ++i) avg[i] += w[i];
        ++counted;
    }
    if (counted == 0) return none;
    for (double& v : avg) v /= counted;
    auto value = [&](std::int64_t tau) { return avg[std::size_t(tau + L)]; };
    // Number of shared steps: with nA = 1000, nB = 800 and tau = 300, steps 0 to 499 of a have
    // partners, which makes 500.
    auto overlap = [&](std::int64_t tau) { return std::min(nB - tau, nA) - std::max<std::int64_t>(0, -tau); };

    std::int64_t V = 0;
    bool found = false;
    double P = 0;
    for (std::int64_t tau = -L; tau <= L; ++tau) {
        if (overlap(tau) < O) continue;
        if (!found || value(tau) > P) {
            found = true;
            V = tau;
            P = value(tau);
        }
    }
    if (!found) return none;
    // Lags within about 0.1 s belong to the same peak and must not count as its rival in Q.
    const std::int64_t near = std::int64_t(0.1 / hop) >= 3 ? std::int64_t(0.1 / hop) : 2;
    double Q = 0;
    for (std::int64_t tau = -L; tau <= L; ++tau)
        if (overlap(tau) >= O && std::abs(tau - V) > near) Q = std::max(Q, value(tau));
    // A parabola through the peak and its neighbours gives a fraction of a step: values 6, 10, 8
    // give d = -6 and delta = 0.5 * (6 - 8) / -6 = 0.17. With d >= 0 there is no peak shape and
    // the whole step stands.
    double delta = 0;
    if (V > -L && V < L) {
        const double d = value(V - 1) - 2 * P + value(V + 1);
        if (d < 0) delta = std::clamp(0.5 * (value(V - 1) - value(V + 1)) / d, -0.5, 0.5);
    }

    AlignResult r;
    const std::int64_t s = std::max<std::int64_t>(0, -V), e = std::min(nB - V, nA);
    r.score = onset_detail::bandScore(a, b, std::int32_t(s), std::int32_t(e), std::int32_t(V)).first;
    // Each third of the overlap is scored at the same lag, so a match carried by one passage alone
    // does not reach agree = 3.
    const std::int64_t Z = e - s, k1 = Z / 3, k2 = 2 * Z / 3;
    const std::int64_t parts[4] = {s, s + k1, s + k2, e};
    const double bar = std::max(0.5 * r.score, 0.05);
    for (int p = 0; p < 3; ++p) {
        const bool empty = p == 0 && Z < 3;
        const double c = empty ? -1.0
                               : onset_detail::bandScore(a, b, std::int32_t(parts[p]), std::int32_t(parts[p + 1]),
                                                         std::int32_t(V))
                                     .first;
        if (c >= bar) ++r.agree;
    }
    r.offset = hop * (double(V) + delta);
    // ratio tells how far the best peak exceeds its rival: P = 8 and Q = 4 give 1. Status 2 needs
    // all four tests to pass; any other lag found gets 1.
    r.ratio = Q > 0 ? P / Q - 1 : P;
    r.status = r.agree == 3 && r.score >= 0.1 && r.ratio >= 0.6 && P >= 6 ? 2 : 1;
    return r;
}

namespace {
// Second difference of the mid signal at j; samples before the start count as 0. Computed where
// needed: whole-file arrays of it would cost more than the search itself.
struct Curvature {
    // Held by reference, so the vectors must outlive the object. Only negative indexes are
    // guarded; callers keep j inside both channels.
    const std::vector<float>& l;
    const std::vector<float>& r;
    double mid(std::int64_t j) const {
        return j < 0 ? 0.0 : (double(l[std::size_t(j)]) + double(r[std::size_t(j)])) / 2;
    }
    double operator()(std::int64_t j) const { return mid(j) - 2 * mid(j - 1) + mid(j - 2); }
};
}  // namespace

// Returns the best-matching whole-sample offset within about window seconds either side, or the
// given offset unchanged when the evidence is too thin.
double refineOffsetOnWaveform(const std::vector<float>& aLeft, const std::vector<float>& aRight,
                              const std::vector<float>& bLeft, const std::vector<float>& bRight, double rate,
                              double offset, double window) {
    const std::int64_t I = std::llround(rate * offset);
    const std::int64_t R = std::max<std::int64_t>(1, std::int64_t(window * rate));
    const std::int64_t nA = std::int64_t(std::min(aLeft.size(), aRight.size()));
    const std::int64_t nB = std::int64_t(std::min(bLeft.size(), bRight.size()));
    if (nA < 8192 || nB < 8192) return offset;
    const std::int64_t G = std::max<std::int64_t>(2048, std::int64_t(2 * rate));
    // s0 and the loop limit below keep reads inside both signals: b is read from I + q - R, which
    // is at least 0, up to I + q + R + kWin - 1, which is below nB.
    const std::int64_t s0 = R + std::max<std::int64_t>(0, -I);
    const std::int64_t P = std::min(nB - I, nA);
    constexpr std::int64_t kWin = 2048;

    const Curvature dA{aLeft, aRight}, dB{bLeft, bRight};

    std::vector<onset_detail::Cand> cands;
    for (std::int64_t seg = s0; seg + G + R + kWin < P; seg += G) {
        // Each stretch of G samples offers its most energetic window, estimated from every fourth
        // value, which spreads the candidates over the recording. Starting at -1 lets a silent
        // stretch offer one too.
        onset_detail::Cand best{seg, -1};
        for (std::int64_t q = seg; q < seg + G; q += 1024) {
            double energy = 0;
            for (std::int64_t j = q; j < q + kWin; j += 4) {
                const double d = dA(j);
                energy += d * d;
            }
            if (energy > best.energy) best = {q, energy};
        }
        cands.push_back(best);
    }
    std::stable_sort(cands.begin(), cands.end(),
                     [](const onset_detail::Cand& x, const onset_detail::Cand& y) { return x.energy > y.energy; });
    if (cands.size() < 3) return offset;
    const std::size_t K = std::min<std::size_t>(6, cands.size());

    const std::int64_t lags = 2 * R + 1;
    std::vector<double> acc(std::size_t(lags), 0.0);
    int accepted = 0;
    std::int64_t reference = 0;
    bool consistent = true;
    std::vector<double> a(kWin), b(std::size_t(lags + kWin - 1));
    for (std::size_t c = 0; c < K; ++c) {
        const std::int64_t q = cands[c].position;
        double EA = 0;
        for (std::int64_t m = 0; m < kWin; ++m) {
            a[std::size_t(m)] = dA(q + m);
            EA += a[std::size_t(m)] * a[std::size_t(m)];
        }
        if (EA <= 1e-12) continue;
        for (std::size_t k = 0; k < b.size(); ++k) b[k] = dB(I + q - R + std::int64_t(k));
        double EB = 0;
        for (std::int64_t m = 0; m < kWin; ++m) EB += b[std::size_t(m)] * b[std::size_t(m)];
        std::int64_t bestW = -2;
        double bestR = -std::numeric_limits<double>::infinity();
        for (std::int64_t w = 0; w < lags; ++w) {
            if (w > 0) {
                // Adding the value that enters and removing the one that leaves keeps EB current
                // without a full sum at each lag.
                const double in = b[std::size_t(w + kWin - 1)], out = b[std::size_t(w - 1)];
                EB += in * in - out * out;
            }
            double dot = 0;
            for (std::int64_t m = 0; m < kWin; ++m) dot += a[std::size_t(m)] * b[std::size_t(w + m)];
            const double r = EB > 1e-12 ? dot / std::sqrt(EA * EB) : 0.0;
            acc[std::size_t(w)] += r;
            if (bestW == -2 || r > bestR) {
                bestW = w;
                bestR = r;
            }
        }
        // Windows that correlate well must peak within 2 samples of the first such window, or the
        // result is rejected.
        if (bestR >= 0.3) {
            if (accepted == 0) reference = bestW;
            else if (std::abs(bestW - reference) >= 3) consistent = false;
            ++accepted;
        }
    }
    const std::int64_t t = std::max_element(acc.begin(), acc.end()) - acc.begin();
    const double D = acc[std::size_t(t)];
    // Skipped silent windows still count in K and so weigh against acceptance. With I = 24000, R =
    // 480 and t = 485 the lag is 24005 samples.
    if (consistent && 2 * std::size_t(accepted) >= K && D / double(K) >= 0.3) return double(I + t - R) / rate;
    return offset;
}

}  // namespace kelvane

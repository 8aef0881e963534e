/*
 * Measures a whole stereo file in one pass through the streaming meter, then in further passes
 * over the samples for the peaks. The meter is fed 100 ms at a time and read after each step,
 * which yields the two curves, their maxima and the powers for the loudness range. The remaining
 * tail is fed before the integrated value is read, so that it counts there too. The right channel
 * must be at least as long as the left, whose length drives the loops.
 */
#include "ambrit/loudness.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gravenor/loudness_meter.h"

namespace kelvane {

TruePeak::TruePeak() {
    for (int p = 0; p < 4; ++p) {
        double raw[12], sum = 0;
        for (int k = 0; k < 12; ++k) {
            // Distance from tap k to the point p/4 of a sample after the centre sample, which sits
            // at k = 5. For p = 1 the taps run from -5.25 to 5.75.
            const double x = double(k - 5) - p / 4.0;
            const double w = std::abs(x / 6) < 1 ? 0.5 * (1 + std::cos(std::numbers::pi * x / 6)) : 0.0;
            const double s = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            raw[k] = w * s;
            sum += raw[k];
        }
        // A truncated sinc does not sum to exactly 1; without this a constant signal would read
        // differently in each phase.
        for (int k = 0; k < 12; ++k) taps[p][k] = raw[k] / sum;
    }
}

std::pair<std::uint64_t, double> TruePeak::peak(const std::vector<float>& x) const {
    const std::int64_t n = std::int64_t(x.size());
    double best = 0;
    std::uint64_t at = 0;
    auto consider = [&](double v, std::int64_t i) {
        // The strict comparison keeps the earliest of equal peaks and lets NaN drop out. An empty
        // or silent signal returns (0, 0).
        if (v > best) {
            best = v;
            at = std::uint64_t(i);
        }
    };
    for (std::int64_t i = 0; i < n; ++i) {
        // Phase 0 would only reproduce the sample itself, so the sample is used directly and the
        // filters run for phases 1 to 3.
        consider(std::abs(double(x[std::size_t(i)])), i);
        // The three phases share one pass over the neighbourhood; each still sums k = 0..11.
        double acc[4] = {0, 0, 0, 0};
        // Fast path while all twelve neighbours, i - 5 to i + 6, lie inside the signal; near the
        // ends the other branch skips the missing ones.
        if (i >= 5 && i + 6 < n) {
            const float* w = x.data() + (i - 5);
            for (int k = 0; k < 12; ++k) {
                const double v = double(w[k]);
                acc[1] += taps[1][k] * v;
                acc[2] += taps[2][k] * v;
                acc[3] += taps[3][k] * v;
            }
        } else {
            for (int k = 0; k < 12; ++k) {
                const std::int64_t j = i + k - 5;
                if (j < 0 || j >= n) continue;
                const double v = double(x[std::size_t(j)]);
                acc[1] += taps[1][k] * v;
                acc[2] += taps[2][k] * v;
                acc[3] += taps[3][k] * v;
            }
        }
        // An interpolated peak is reported at the sample before it, so its position can be up to
        // three quarters of a sample early.
        consider(std::abs(acc[1]), i);
        consider(std::abs(acc[2]), i);
        consider(std::abs(acc[3]), i);
    }
    return {at, best};
}

// v must be ascending and not empty, since size() - 1 would wrap, and q must lie in 0..1. Five
// values at q = 0.95 give x = 3.8, so 0.2 v[3] + 0.8 v[4]; the last value has no right neighbour
// and is returned as is.
double quantileSorted(const std::vector<double>& v, double q) {
    const double x = q * double(v.size() - 1);
    const std::size_t i = std::size_t(std::floor(x));
    const double f = x - double(i);
    return i + 1 < v.size() ? (1 - f) * v[i] + f * v[i + 1] : v[i];
}

namespace {
// Feeds samples [from, to) of both channels, cut at the meter's block boundaries.
void feed(gravenor::LoudnessMeter& m, const float* l, const float* r, std::size_t from, std::size_t to) {
    const float* chans[2] = {l, r};
    while (from < to) {
        // At least 1 on every pass, because the meter resets blockFill when a block completes; the
        // loop therefore always advances.
        const std::size_t n = std::min<std::size_t>(std::size_t(m.blockLength - m.blockFill), to - from);
        m.ProcessSegment(chans, 2, std::int32_t(from), std::int32_t(n));
        from += n;
    }
}
}  // namespace

LoudnessProfile analyzeLoudness(const std::vector<float>& left, const std::vector<float>& right, double rate) {
    LoudnessProfile out;
    out.rate = rate;
    gravenor::LoudnessMeter meter;
    gravenor::prepare(meter, rate);
    // Need not be a whole number of meter blocks; a block left open by one step is continued by
    // the next.
    const std::size_t hop = std::size_t(std::max<long>(1, std::lround(0.1 * rate)));
    const std::size_t n = left.size();
    // The meter takes 32-bit offsets, so each step is fed from its own start pointer.
    std::vector<double> shortTermPowers;
    std::size_t b = hop;
    for (; b <= n; b += hop) {
        feed(meter, left.data() + (b - hop), right.data() + (b - hop), 0, hop);
        const double S = gravenor::shortTermLoudness(meter);
        const double M = gravenor::momentaryLoudness(meter);
        out.shortTerm.push_back(std::isfinite(S) ? float(S) : -200.0f);
        out.momentary.push_back(std::isfinite(M) ? float(M) : -200.0f);
        const double t = double(b) / rate;
        // Earlier readings average only the audio so far. They appear in the curve but must not
        // set the maximum or enter the loudness range.
        if (t >= 3) {
            shortTermPowers.push_back(gravenor::shortTermMeanSquare(meter));
            if (std::isfinite(S)) out.maxShortTerm = std::max(out.maxShortTerm, S);
        }
        if (t >= 0.4 && std::isfinite(M)) out.maxMomentary = std::max(out.maxMomentary, M);
    }
    // Samples already fed, as b has run one hop past the last full step. The tail adds no curve
    // point.
    const std::size_t rest = b - hop;
    if (rest < n) feed(meter, left.data() + rest, right.data() + rest, 0, n - rest);
    out.integrated = gravenor::integratedLoudness(meter);

    std::vector<double> kept;
    double sum = 0;
    for (double v : shortTermPowers)
        if (v > 0 && 10 * std::log10(v) - 0.691 > -70) {
            kept.push_back(v);
            sum += v;
        }
    if (!kept.empty()) {
        const double mean = sum / double(kept.size());
        // Relative gate 20 LU below the mean power of what passed -70: a mean of -18 LUFS keeps
        // levels above -38. The mean is taken over powers, not over decibels.
        const double gate = gravenor::loudnessOf(mean) - 20;
        std::vector<double> levels;
        for (double v : kept) {
            const double L = 10 * std::log10(v) - 0.691;
            if (L > gate) levels.push_back(L);
        }
        if (levels.size() >= 2) {
            std::sort(levels.begin(), levels.end());
            // Spread between the 10th and 95th percentile, so brief extremes have little effect.
            // With fewer than two levels the range stays 0.
            out.loudnessRange = quantileSorted(levels, 0.95) - quantileSorted(levels, 0.1);
        }
    }

    float peak = 0;
    for (std::size_t i = 0; i < n; ++i) peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    out.samplePeak = peak > 0 ? 20 * std::log10(double(peak)) : LoudnessProfile::kNone;

    const TruePeak tp;
    const auto l = tp.peak(left);
    const auto r = tp.peak(right);
    // Equal peaks go to the left channel.
    const auto& win = r.second > l.second ? r : l;
    out.truePeak = win.second > 0 ? 20 * std::log10(win.second) : LoudnessProfile::kNone;
    out.truePeakTime = double(win.first) / rate;
    return out;
}

}  // namespace kelvane

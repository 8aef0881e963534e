/*
 * Measures a running stereo mix: spectrum curves, band levels, correlation, true peak, short-term
 * loudness and the gap between the last two. prepare must run before feed, which takes the samples
 * in order, calling frame about every 1024 samples and step every 0.1 s. frame turns the ring of
 * recent input into curves and band averages; step reads those averages, the meter and the
 * collected peaks and appends a history point. A changed band or edge in the settings makes feed
 * rebuild its filters first. negativeStretches only reads the resulting history.
 */
#include "ambrit/mix_analyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "ambrit/live_analysis.h"
#include "ambrit/loudness.h"

namespace kelvane {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPowerScale = 1.0 / 4194304.0;  // 2^-22: a full-scale sine on a bin centre reads 1
}  // namespace

const char* BandSplit::name(int band) {
    static const char* const names[6] = {"Sub", "Bass", "Low Mid", "Mid", "High Mid", "High"};
    return names[band < 0 ? 5 : std::min(band, 5)];
}

namespace spectral_detail {
StreamPeak::StreamPeak() {
    const TruePeak table;
    std::copy(&table.taps[0][0], &table.taps[0][0] + 48, &taps[0][0]);
}

// After the write, next is the oldest of the twelve samples, so j runs from oldest to newest.
// Phases 1 to 3 are filter sums for points between samples; phase 0 is the stored sample at
// position 6, which puts the result five samples behind the input.
double StreamPeak::push(float x) {
    samples[next] = x;
    next = (next + 1) % 12;
    double v[4] = {0, 0, 0, 0};
    for (int j = 0; j < 12; ++j) {
        const double h = double(samples[(next + j) % 12]);
        v[1] += taps[1][j] * h;
        v[2] += taps[2][j] * h;
        v[3] += taps[3][j] * h;
    }
    const double h6 = std::abs(double(samples[(next + 6) % 12]));
    return std::max({h6, std::abs(v[1]), std::abs(v[2]), std::abs(v[3])});
}
}  // namespace spectral_detail

MixAnalyzer::MixAnalyzer() : psr(kNaN) {
    for (auto& c : curves) c.fill(-200.0f);
}

void MixAnalyzer::prepare(double newRate) {
    rate = newRate;
    fft.resize(kSize);
    spectrum.assign(kSize, {});
    ringLeft.assign(kSize, 0.0f);
    ringRight.assign(kSize, 0.0f);
    window.resize(kSize);
    // Dividing by kSize rather than kSize - 1 makes the Hann window periodic, so a sine on a bin
    // centre touches only that bin and its two neighbours.
    for (int i = 0; i < kSize; ++i) window[std::size_t(i)] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kSize);
    powerLeft.assign(kBins, 0.0);
    powerRight.assign(kBins, 0.0);
    crossPower.assign(kBins, 0.0);
    // Points are evenly spaced in pitch: k = 0 gives 20 Hz and k = 239 gives 20 * 1000 = 20000 Hz.
    for (int k = 0; k < kPoints; ++k) frequencies[std::size_t(k)] = 20.0 * std::pow(1000.0, k / 239.0);
    reset();
}

// Keeps the buffer sizes, window and frequencies that prepare made. The meter is prepared again
// from the stored rate, so prepare sets rate before calling this.
void MixAnalyzer::reset() {
    std::fill(ringLeft.begin(), ringLeft.end(), 0.0f);
    std::fill(ringRight.begin(), ringRight.end(), 0.0f);
    ringPos = ringFill = frameCount = stepCount = 0;
    hasFrame = false;
    for (auto& c : curves) c.fill(-200.0f);
    for (auto& t : holdTimers) t.fill(0.0);
    averageLeft.fill(0.0);
    averageRight.fill(0.0);
    averageCross.fill(0.0);
    bandLeft.fill(0.0);
    bandRight.fill(0.0);
    bandCross.fill(0.0);
    meanSquare[0] = meanSquare[1] = 0;
    crossMean = 0;
    history.clear();
    scope.clear();
    recentPeaks.clear();
    gravenor::prepare(meter, rate);
    for (auto* p : {&peakLeft, &peakRight}) {
        std::fill(std::begin(p->samples), std::end(p->samples), 0.0f);
        p->next = 0;
    }
    stepPeak = 0;
    psr = kNaN;
    shortTerm = -200;
    peak = -200;
    // -2 differs from -1 and from 0 to 5, so the next feed with one of those bands calls
    // configureBand.
    band = -2;
}

namespace {
// Second-order section with alpha = sin(w) / (2Q) at Q = 1/sqrt(2), 3 dB down at f. configureBand
// runs two in a row, so a band edge lies 6 dB down.
gravenor::Biquad butterworth(double f, double rate, bool highPass) {
    const double w = 2 * std::numbers::pi * f / rate;
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double a0 = 1 + alpha, cw = std::cos(w);
    gravenor::Biquad b;
    if (highPass) {
        b.b0 = (1 + cw) / 2 / a0;
        b.b1 = -(1 + cw) / a0;
    } else {
        b.b0 = (1 - cw) / 2 / a0;
        b.b1 = (1 - cw) / a0;
    }
    b.b2 = b.b0;
    b.a1 = -2 * cw / a0;
    b.a2 = (1 - alpha) / a0;
    return b;
}

// Each section keeps its state in z1 and z2 between calls, so left and right need separate filter
// arrays. z1 is updated first because it needs the old z2.
inline float runStages(gravenor::Biquad* f, int stages, float in) {
    double x = in;
    for (int s = 0; s < stages; ++s) {
        gravenor::Biquad& b = f[s];
        const double y = b.b0 * x + b.z1;
        b.z1 = b.b1 * x - b.a1 * y + b.z2;
        b.z2 = b.b2 * x - b.a2 * y;
        x = y;
    }
    return float(x);
}
}  // namespace

void MixAnalyzer::configureBand(const AnalysisSettings& settings) {
    band = settings.band;
    std::copy(std::begin(settings.edges), std::end(settings.edges), std::begin(edges));
    stages = 0;
    if (band < 0) return;  // all bands: filters off, the running meter stays
    // The lowest band gets no high-pass and the highest no low-pass, so they need 2 stages and the
    // bands between up to 4. Cutoffs are held between 10 Hz and 0.45 of the rate, 21600 Hz at 48
    // kHz.
    const int b = std::min(band, 5);
    const double low = b == 0 ? 0.0 : edges[b - 1];
    const double high = b <= 4 ? edges[b] : rate / 2;
    const double fmax = 0.45 * rate;
    if (low > 0) {
        const gravenor::Biquad hp = butterworth(low < 10 ? 10 : std::min(fmax, low), rate, true);
        for (int s = 0; s < 2; ++s) filterLeft[s] = filterRight[s] = hp;
        stages = 2;
    }
    if (high < rate / 2) {
        const gravenor::Biquad lp = butterworth(high < 10 ? 10 : std::min(fmax, high), rate, false);
        for (int s = stages; s < stages + 2; ++s) filterLeft[s] = filterRight[s] = lp;
        stages += 2;
    }
    // Loudness and peaks gathered through the previous filters would not compare with the new
    // band, so both start again.
    gravenor::prepare(meter, rate);
    recentPeaks.clear();
    stepPeak = 0;
}

void MixAnalyzer::feed(const float* left, const float* right, const double* times, int count,
                       const AnalysisSettings& settings) {
    if (settings.band != band || !std::equal(std::begin(settings.edges), std::end(settings.edges), std::begin(edges)))
        configureBand(settings);
    // One-pole smoothing: after averaging seconds a mean has covered about 63 % of the way to a
    // new steady level. The 0.02 s minimum avoids a division by zero.
    const double a = std::exp(-1.0 / (std::max(settings.averaging, 0.02) * rate));
    const std::int32_t stepLength = std::int32_t(std::max<long>(1, std::lround(0.1 * rate)));
    for (int i = 0; i < count; ++i) {
        const float l = left[i], r = right[i];
        ringLeft[std::size_t(ringPos)] = l;
        ringRight[std::size_t(ringPos)] = r;
        ringPos = (ringPos + 1) % kSize;
        ringFill = std::min(ringFill + 1, kSize);

        meanSquare[0] += (double(l) * l - meanSquare[0]) * (1 - a);
        meanSquare[1] += (double(r) * r - meanSquare[1]) * (1 - a);
        crossMean += (double(l) * r - crossMean) * (1 - a);

        // The selected band affects only the meter and the peaks; the ring, mean squares and scope
        // keep the unfiltered input.
        float bl = l, br = r;
        if (settings.band >= 0 && stages > 0) {
            bl = runStages(filterLeft, stages, l);
            br = runStages(filterRight, stages, r);
        }
        const float* chans[2] = {&bl, &br};
        meter.ProcessSegment(chans, 2, 0, 1);

        stepPeak = std::max({stepPeak, peakLeft.push(bl), peakRight.push(br)});

        // The count keeps growing until the ring is half full, so with a ring of 8192 the first
        // frame comes at sample 4096 and later ones every 1024. The unfilled half is still zero
        // then.
        if (frameCount++ >= 1023 && ringFill >= kSize / 2) {
            frameCount = 0;
            frame(settings, 1024.0 / rate);
        }
        if (++stepCount >= stepLength) {
            stepCount = 0;
            step(settings, times ? times[i] : 0.0);
        }
        if (scope.size() >= kScopePoints) scope.pop_front();
        if (i % 2 == 0) scope.push_back({l, r});
    }
}

double MixAnalyzer::frame(const AnalysisSettings& settings, double dt) {
    // ringPos is the oldest sample, so this unrolls the ring in time order. Left goes into the
    // real part and right into the imaginary part, letting one transform serve both.
    for (int i = 0; i < kSize; ++i) {
        const std::size_t at = std::size_t((ringPos + i) % kSize);
        spectrum[std::size_t(i)] = {window[std::size_t(i)] * ringLeft[at], window[std::size_t(i)] * ringRight[at]};
    }
    fft.transform(spectrum.data(), false);
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (int k = 0; k < kBins; ++k) {
        const std::complex<double> A = spectrum[std::size_t(k)];
        // The spectrum of a real signal mirrors as X[N-k] = conj(X[k]), so the sum with the
        // mirrored bin isolates left and the difference times -i/2 isolates right. The modulo maps
        // k = 0 onto itself.
        const std::complex<double> B = std::conj(spectrum[std::size_t((kSize - k) % kSize)]);
        const std::complex<double> L = (A + B) * 0.5;
        const std::complex<double> R = (A - B) * std::complex<double>(0, -0.5);
        // A power with an infinite component is stored as +infinity.
        const bool infL = std::isinf(L.real()) || std::isinf(L.imag());
        const bool infR = std::isinf(R.real()) || std::isinf(R.imag());
        powerLeft[std::size_t(k)] = infL ? inf : std::norm(L) * kPowerScale;
        powerRight[std::size_t(k)] = infR ? inf : std::norm(R) * kPowerScale;
        crossPower[std::size_t(k)] = infL || infR ? inf : (L * std::conj(R)).real() * kPowerScale;
    }

    const double binWidth = rate / kSize;
    const double s = std::max(settings.smoothing, 1.0 / 48);
    const double lowFactor = std::pow(2.0, -s / 2), highFactor = std::pow(2.0, s / 2);
    const double fall = settings.decay * dt;
    const double c = 1 - std::exp(-dt / std::max(settings.averaging, 0.02));
    constexpr int last = kBins - 1;  // 4096
    for (int k = 0; k < kPoints; ++k) {
        const double f = frequencies[std::size_t(k)];
        const double loD = std::ceil(lowFactor * f / binWidth), hiD = std::floor(highFactor * f / binWidth);
        double PL = 0, PR = 0, PX = 0;
        // When no whole bin lies inside the smoothing range, two bins are interpolated. At 48 kHz
        // with 8192 samples, 20 Hz lies at bin 3.41 and a 1/48 octave range spans 3.39 to 3.44, so
        // bins 3 and 4 get weights 0.59 and 0.41.
        if (hiD < loD || loD < 1) {
            const double x = f / binWidth;
            const int n = std::clamp(int(std::trunc(x)), 1, last - 1);
            const double t = x - n;
            PL = (1 - t) * powerLeft[std::size_t(n)] + t * powerLeft[std::size_t(n) + 1];
            PR = (1 - t) * powerRight[std::size_t(n)] + t * powerRight[std::size_t(n) + 1];
            PX = (1 - t) * crossPower[std::size_t(n)] + t * crossPower[std::size_t(n) + 1];
        } else {
            const long lo = long(loD), hi = long(std::min<double>(hiD, last));
            for (long b = lo; b <= hi; ++b) {
                PL += powerLeft[std::size_t(b)];
                PR += powerRight[std::size_t(b)];
                PX += crossPower[std::size_t(b)];
            }
            const double n = double(std::max(0L, hi - lo) + 1);
            PL /= n;
            PR /= n;
            PX /= n;
        }
        // Mid is (L + R) / 2, so its power is (PL + PR + 2 PX) / 4. Equal channels of power 1 give
        // mid 1 and side 0; rounding can push side below 0, hence the test before the logarithm.
        const double mid = (PL + PR + 2 * PX) / 4, side = (PL + PR - 2 * PX) / 4;
        const double v[4] = {mid > 0 ? 10 * std::log10(mid + 1e-20) : -200.0,
                             side > 0 ? 10 * std::log10(side + 1e-20) : -200.0, 10 * std::log10(PL + 1e-20),
                             10 * std::log10(PR + 1e-20)};
        for (int q = 0; q < 4; ++q) {
            // Curves 0 to 3 are mid, side, left and right, and 4 to 7 their held peaks. A curve
            // rises at once but drops by at most fall per frame.
            float& cur = curves[std::size_t(q)][std::size_t(k)];
            cur = hasFrame ? float(std::max(double(cur) - fall, v[q])) : float(v[q]);
            float& held = curves[std::size_t(q) + 4][std::size_t(k)];
            double& timer = holdTimers[std::size_t(q)][std::size_t(k)];
            if (settings.hold <= 0) {
                held = -200.0f;
            } else if (v[q] >= double(held)) {
                held = float(v[q]);
                timer = 0;
            } else {
                // The held level stays until more than hold seconds have passed since it was last
                // reached, then drops straight to the present level.
                timer += dt;
                if (timer > settings.hold) {
                    held = float(v[q]);
                    timer = 0;
                }
            }
        }
        averageLeft[std::size_t(k)] += (PL - averageLeft[std::size_t(k)]) * c;
        averageRight[std::size_t(k)] += (PR - averageRight[std::size_t(k)]) * c;
        averageCross[std::size_t(k)] += (PX - averageCross[std::size_t(k)]) * c;
    }
    for (int b = 0; b < 6; ++b) {
        const double lowF = b == 0 ? 0.0 : settings.edges[b - 1];
        const double highF = b <= 4 ? settings.edges[b] : rate / 2;
        // Bin 0 is left out, and a bin lying exactly on an edge counts in both neighbouring bands.
        const double from = std::max(1.0, std::ceil(lowF / binWidth));
        const double to = std::min(std::floor(highF / binWidth), double(last));
        double sl = 0, sr = 0, sx = 0;
        for (long i = long(from); double(i) <= to; ++i) {
            sl += powerLeft[std::size_t(i)];
            sr += powerRight[std::size_t(i)];
            sx += crossPower[std::size_t(i)];
        }
        // A sine on a bin centre puts 1 in its bin and 0.25 in each neighbour, so dividing the sum
        // of 1.5 by 1.5 gives 1 again.
        bandLeft[std::size_t(b)] += (sl / 1.5 - bandLeft[std::size_t(b)]) * c;
        bandRight[std::size_t(b)] += (sr / 1.5 - bandRight[std::size_t(b)]) * c;
        bandCross[std::size_t(b)] += (sx / 1.5 - bandCross[std::size_t(b)]) * c;
    }
    hasFrame = true;
    return 1.5;  // noise bandwidth of the Hann window, in bins
}

namespace {
double correlationOf(double mL, double mR, double cross) {
    // At or below -80 dB mean power there is no usable ratio and the result is NaN; the negated
    // test sends NaN input the same way.
    if (!(10 * std::log10((mL + mR) / 2 + 1e-30) > -80)) return kNaN;
    return std::clamp(cross / std::sqrt(mL * mR + 1e-30), -1.0, 1.0);
}
}  // namespace

void MixAnalyzer::step(const AnalysisSettings& settings, double time) {
    // Thirty peaks of 0.1 s cover 3 s, the span of short-term loudness, so psr compares equal
    // stretches of time. It stays NaN until 15 steps, or 1.5 s, are in.
    recentPeaks.push_back(stepPeak);
    stepPeak = 0;
    while (recentPeaks.size() > 30) recentPeaks.pop_front();
    double P = 0;
    for (double p : recentPeaks) P = std::max(P, p);
    shortTerm = gravenor::shortTermLoudness(meter);
    peak = P > 0 ? 20 * std::log10(P) : -std::numeric_limits<double>::infinity();
    psr = std::isfinite(shortTerm) && shortTerm > -70 && recentPeaks.size() >= 15 ? peak - shortTerm : kNaN;

    HistoryPoint h;
    h.time = time;
    h.psr = float(psr);
    h.loudness = std::isfinite(shortTerm) ? float(shortTerm) : -200.0f;
    h.peak = std::isfinite(peak) ? float(peak) : -200.0f;
    h.correlation = float(correlationOf(meanSquare[0], meanSquare[1], crossMean));
    for (int b = 0; b < 6; ++b)
        h.bandCorrelation[b] =
            float(correlationOf(bandLeft[std::size_t(b)], bandRight[std::size_t(b)], bandCross[std::size_t(b)]));
    history.push_back(h);
    const std::size_t most = std::size_t(std::max(settings.historyLength, 5.0) / 0.1);
    while (history.size() > most) history.pop_front();
}

std::vector<std::pair<double, double>> LiveAnalysis::negativeStretches(const MixAnalyzer& analyzer, double minSeconds) {
    std::vector<std::pair<double, double>> out;
    bool open = false;
    double start = 0, end = 0;
    for (const auto& h : analyzer.history) {
        // A NaN correlation counts as not negative, so a quiet passage ends a stretch. Length runs
        // from the first to the last negative point, which gives a lone point length 0.
        const bool negative = std::isfinite(h.correlation) && h.correlation < 0;
        if (negative) {
            if (!open) {
                open = true;
                start = h.time;
            }
            end = h.time;
        } else if (open) {
            open = false;
            if (end - start >= minSeconds) out.emplace_back(start, end);
        }
    }
    if (open && end - start >= minSeconds) out.emplace_back(start, end);
    return out;
}

}  // namespace kelvane

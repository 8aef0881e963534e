/*
 * Turns a stream of samples into two running statistics, a gated loudness and a mean power per
 * frequency band. In both meters prepare derives the rate-dependent values and ends in clear, and
 * process then carries filter state and partial sums from call to call, so the caller's buffer
 * size does not affect the result. Each gathers about 100 ms of squared filter output before
 * deciding whether that power counts. The readers integrated and levelsDb work from the
 * accumulated sums alone and change nothing.
 */
#include "meters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace levrin {

namespace {
constexpr double kNegInf = -std::numeric_limits<double>::infinity();
}

double BandCentreHz(int k) { return 1000.0 * std::pow(2.0, (k - 15) / 3.0); }

BandPass DesignBand(int k, double rate) {
    // The cap keeps the centre below half the sample rate. At 32000 Hz the top band moves from
    // 16000 to 14400 Hz; at lower rates several top bands can share one centre.
    const double fk = std::min(0.45 * rate, BandCentreHz(k));
    const double w = 2.0 * M_PI * fk / rate;
    // The divisor is 2Q with Q = 4.318, the value for a one-third-octave bandwidth.
    const double alpha = std::sin(w) / 8.636;
    BandPass b;
    b.b0 = alpha / (1 + alpha);
    b.a1 = -2 * std::cos(w) / (1 + alpha);
    b.a2 = (1 - alpha) / (1 + alpha);
    return b;
}

void LoudnessMeter::prepare(double sampleRate, int channels) {
    rate_ = sampleRate > 0 ? sampleRate : 48000;
    channels_ = std::clamp(channels, 1, kMaxMeterChannels);
    // 44100 Hz gives 4410 samples. The floor of 1 keeps the later division by this length valid.
    blockLength_ = std::max(1, static_cast<int>(std::lround(0.1 * rate_)));
    {
        // First stage, a high shelf with unity gain at DC and gain Vh, about +4 dB, at the top.
        // The tangent prewarps the corner frequency so that it stays put at every rate.
        const double K = std::tan(5284.078578647628 / rate_);
        const double Vh = 1.5848647011308556, Vb = 1.2587209302325617, Q = 0.7071752369554196;
        const double a0 = 1 + K / Q + K * K;
        s1b0_ = (Vh + Vb * K / Q + K * K) / a0;
        s1b1_ = 2 * (K * K - Vh) / a0;
        s1b2_ = (Vh - Vb * K / Q + K * K) / a0;
        s1a1_ = 2 * (K * K - 1) / a0;
        s1a2_ = (1 - K / Q + K * K) / a0;
    }
    {
        // Second stage, a high-pass. Its numerator is always 1, -2, 1, so process has it written
        // in and only a1 and a2 are kept.
        const double K = std::tan(119.8061151453059 / rate_);
        const double Q = 0.5003270373238773;
        const double a0 = 1 + K / Q + K * K;
        s2a1_ = 2 * (K * K - 1) / a0;
        s2a2_ = (1 - K / Q + K * K) / a0;
    }
    clear();
}

void LoudnessMeter::clear() {
    for (auto& s : state_) s.fill(0);
    sum_.fill(0);
    blockCounter_ = 0;
    ring_.fill(0);
    ringIndex_ = 0;
    ringFill_ = 0;
    energy_.fill(0);
    count_.fill(0);
    last_ = kNegInf;
}

void LoudnessMeter::process(const float* const* channels, int channelCount, int frames) {
    const int c = std::max(0, std::min(channels_, channelCount));
    for (int f = 0; f < frames; ++f) {
        for (int ch = 0; ch < c; ++ch) {
            // z[0] and z[1] belong to the shelf, z[2] and z[3] to the high-pass. Each output is
            // computed before its states, and the first state takes the old value of the second,
            // so these lines must keep their order.
            auto& z = state_[ch];
            const double x = channels[ch][f];
            const double y1 = s1b0_ * x + z[0];
            z[0] = s1b1_ * x - s1a1_ * y1 + z[1];
            z[1] = s1b2_ * x - s1a2_ * y1;
            const double y2 = y1 + z[2];
            z[2] = -2 * y1 - s2a1_ * y2 + z[3];
            z[3] = y1 - s2a2_ * y2;
            sum_[ch] += y2 * y2;
        }
        if (++blockCounter_ < blockLength_) continue;
        double power = 0;
        // Channel powers are added with equal weight, not averaged: the same signal on two
        // channels reads about 3 dB higher than on one.
        for (int ch = 0; ch < c; ++ch) power += sum_[ch] / blockLength_;
        sum_.fill(0);
        blockCounter_ = 0;
        ring_[ringIndex_] = power;
        ringIndex_ = (ringIndex_ + 1) % 4;
        if (ringFill_ < 4) ++ringFill_;
        // A loudness value spans four blocks, 400 ms, and is renewed every 100 ms. The first three
        // blocks after clear therefore yield none.
        if (ringFill_ < 4) continue;
        const double P = (ring_[0] + ring_[1] + ring_[2] + ring_[3]) / 4;
        if (P > 0) {
            const double L = 10 * std::log10(P) - 0.691;
            last_ = L;
            if (L > -70) {
                // The absolute gate above keeps the index from going negative. A loudness of
                // -22.98 lands in bin 940, and anything from +10 upwards shares the last bin.
                const int bin = std::min(kBins - 1, static_cast<int>(std::floor((L + 70) / 0.05)));
                // The bin receives the exact power, so the 0.05 dB steps limit only where the gate
                // falls, not the precision of the mean.
                energy_[bin] += P;
                count_[bin] += 1;
            }
        } else {
            last_ = kNegInf;
        }
    }
}

double LoudnessMeter::integrated() const {
    double E = 0;
    double N = 0;
    for (int i = 0; i < kBins; ++i) {
        E += energy_[i];
        N += count_[i];
    }
    if (N <= 0) return kNegInf;
    if (!(E / N > 0)) return kNegInf;
    const double ungated = 10 * std::log10(E / N) - 0.691;
    // An ungated -19.98 puts the gate at -29.98, bin 800. That bin is counted whole, and a gate
    // below -70 starts at bin 0.
    const double g = std::floor((ungated - 10 + 70) / 0.05);
    if (g > kBins - 1) return kNegInf;
    double E2 = 0, N2 = 0;
    for (int i = static_cast<int>(std::max(g, 0.0)); i < kBins; ++i) {
        E2 += energy_[i];
        N2 += count_[i];
    }
    if (N2 > 0 && E2 / N2 > 0) return 10 * std::log10(E2 / N2) - 0.691;
    return kNegInf;
}

namespace Pink {

void BandAnalyzer::prepare(double sampleRate, int channels) {
    const double rate = sampleRate > 0 ? sampleRate : 48000;
    channels_ = std::clamp(channels, 1, kMaxMeterChannels);
    hop_ = std::max(1, static_cast<int>(std::lround(0.1 * rate)));
    for (int k = 0; k < kBands; ++k) coef_[k] = DesignBand(k, rate);
    clear();
}

void BandAnalyzer::clear() {
    for (auto& ch : z_)
        for (auto& s : ch) s = {0, 0};
    hopCounter_ = 0;
    hopSums_.fill(0);
    bandSums_.fill(0);
    hopCount_ = 0;
}

void BandAnalyzer::process(const float* const* channels, int channelCount, int frames) {
    const int c = std::max(0, std::min(channels_, channelCount));
    for (int f = 0; f < frames; ++f) {
        for (int ch = 0; ch < c; ++ch) {
            const double x = channels[ch][f];
            auto& zs = z_[ch];
            for (int k = 0; k < kBands; ++k) {
                const BandPass& b = coef_[k];
                auto& z = zs[k];
                const double y = b.b0 * x + z[0];
                z[0] = -b.a1 * y + z[1];
                // With b1 = 0 and b2 = -b0 the input enters only the output and this second state.
                z[1] = -b.b0 * x - b.a2 * y;
                hopSums_[k] += y * y;
            }
        }
        if (++hopCounter_ >= hop_) finishHop();
    }
}

void BandAnalyzer::finishHop() {
    double total = 0;
    for (double& s : hopSums_) {
        s /= hop_;
        total += s;
    }
    // Hops whose power over all bands is at most 1e-7, -70 dB, are left out of both sum and count,
    // so pauses do not pull the averages down.
    if (total > 1e-7) {
        for (int k = 0; k < kBands; ++k) bandSums_[k] += hopSums_[k];
        ++hopCount_;
    }
    hopSums_.fill(0);
    hopCounter_ = 0;
}

std::array<float, kBands> BandAnalyzer::levelsDb() const {
    std::array<float, kBands> out;
    for (int k = 0; k < kBands; ++k) {
        const double r = hopCount_ > 0 ? bandSums_[k] / hopCount_ : 0;
        out[k] = r > 1e-20 ? static_cast<float>(10 * std::log10(r)) : -std::numeric_limits<float>::infinity();
    }
    return out;
}

}  // namespace Pink

}  // namespace levrin

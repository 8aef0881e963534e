#pragma once
// The corrector's voices and processing, written over any settings record that has the
// fields enabled, delay, flip, spectral, count and sections[4] {freq, q}. Each record type
// supplies SettingsEqual(a, b) beside it, which decides whether Set starts a crossfade.
// Audio thread only: fixed storage, no allocation, no lock.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace phase {

class CorrectorVoice {
public:
    struct Biquad {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1[2] = {0, 0}, z2[2] = {0, 0};
    };

    bool enabled = false;
    bool flip = false;
    int32_t wholeDelay = 0;
    double coefficient = 0;     // first-order all-pass giving the fractional delay
    bool fractionOn = false;
    double fractionState[2] = {0, 0};
    int32_t sectionCount = 0;
    Biquad sections[4];

    template <class S>
    void Set(const S& s, double rate) {
        enabled = s.enabled;
        flip = s.flip;
        double d = double(s.delay);
        if (!(d > 0)) d = 0;  // negative, and NaN, as no delay
        d = std::min(d, 8188.0);
        if (d >= 0.5) {
            const double c = std::floor(d - 0.5);
            const double f = d - c;
            coefficient = (1.0 - f) / (1.0 + f);
            fractionOn = std::fabs(f - 1.0) > 0.0001;
            wholeDelay = int32_t(fractionOn ? c : c + 1);
        } else {
            wholeDelay = 0;
            fractionOn = d > 0.0001;
            coefficient = fractionOn ? (1.0 - d) / (1.0 + d) : 0.0;
        }
        sectionCount = 0;
        if (s.spectral && s.count > 0) {
            const int n = std::min<int>(s.count, 4);
            for (int k = 0; k < n; ++k) {
                double f0 = s.sections[k].freq;
                f0 = f0 < 10.0 ? 10.0 : std::min(f0, 0.49 * rate);
                const double w = 2.0 * M_PI * f0 / rate;
                const double alpha = std::sin(w) / (2.0 * std::max(double(s.sections[k].q), 0.1));
                Biquad& b = sections[k];
                b.b0 = (1.0 - alpha) / (1.0 + alpha);
                b.b1 = -2.0 * std::cos(w) / (1.0 + alpha);
                b.b2 = 1.0;
                b.a1 = b.b1;
                b.a2 = b.b0;
                sectionCount = k + 1;
            }
        }
    }

    void ClearStates() {
        fractionState[0] = fractionState[1] = 0;
        for (Biquad& b : sections) b.z1[0] = b.z1[1] = b.z2[0] = b.z2[1] = 0;
    }

    void Clear() {
        enabled = flip = fractionOn = false;
        wholeDelay = 0;
        coefficient = 0;
        sectionCount = 0;
        fractionState[0] = fractionState[1] = 0;
        for (Biquad& b : sections) b = Biquad{};
    }
};

template <class S>
class BasicCorrector {
public:
    static constexpr int kLine = 8192;
    using Voice = CorrectorVoice;

    // Audio thread. Equal settings change nothing; others start a 50 ms crossfade.
    void Set(const S& s) {
        if (SettingsEqual(s, current_)) return;
        current_ = s;
        const int n = 1 - active_;
        voices_[n].Set(s, rate_);
        voices_[n].ClearStates();
        active_ = n;
        length_ = std::max(1, int(std::lround(rate_ * 0.05)));
        remaining_ = length_;
    }

    // While the host is not processing. The current settings carry over to the new rate.
    void Reset(double rate) {
        rate_ = rate;
        std::fill(std::begin(line_[0]), std::end(line_[0]), 0.0f);
        std::fill(std::begin(line_[1]), std::end(line_[1]), 0.0f);
        write_ = 0;
        voices_[0].Clear();
        voices_[1].Clear();
        active_ = 0;
        voices_[0].Set(current_, rate);
        remaining_ = 0;
    }

    // Audio thread; in place on the first min(c, 2) channels.
    void Process(float* const* ch, int c, int n) {
        c = std::min(c, 2);
        if (n <= 0) return;
        if (c <= 0) {
            write_ = int32_t((write_ + n) % kLine);
            remaining_ = std::max(0, remaining_ - n);
            return;
        }
        // A NaN or infinity in the line or the all-passes would come out for good: such
        // samples count as silence. Checked once a block, without branches.
        for (int j = 0; j < c; ++j) {
            int bad = 0;
            for (int i = 0; i < n; ++i) bad |= !(std::fabs(ch[j][i]) <= std::numeric_limits<float>::max());
            if (bad)
                for (int i = 0; i < n; ++i)
                    if (!std::isfinite(ch[j][i])) ch[j][i] = 0.0f;
        }
        for (int i = 0; i < n; ++i) {
            line_[0][write_] = ch[0][i];
            if (c != 1) line_[1][write_] = ch[1][i];
            const bool fading = remaining_ > 0;
            for (int j = 0; j < c; ++j) {
                const float x = ch[j][i];
                const float y = Run(voices_[active_], j, x);
                if (fading) {
                    const float o = Run(voices_[1 - active_], j, x);
                    const float m = float(remaining_) / float(length_);
                    ch[j][i] = y * (1.0f - m) + o * m;
                } else {
                    ch[j][i] = y;
                }
            }
            if (fading) --remaining_;
            write_ = (write_ + 1) % kLine;
        }
    }

    const S& Current() const { return current_; }
    bool Fading() const { return remaining_ > 0; }
    int Remaining() const { return remaining_; }
    int Length() const { return length_; }
    double Rate() const { return rate_; }
    const Voice& ActiveVoice() const { return voices_[active_]; }

private:
    float Run(Voice& v, int j, float x) {
        if (!v.enabled) return x;
        double u = line_[j][(write_ - v.wholeDelay + 2 * kLine) % kLine];
        if (v.fractionOn) {
            const double p = line_[j][(write_ - v.wholeDelay - 1 + 2 * kLine) % kLine];
            u = v.coefficient * u + p - v.coefficient * v.fractionState[j];
            v.fractionState[j] = u;
        }
        for (int k = 0; k < v.sectionCount; ++k) {
            Voice::Biquad& b = v.sections[k];
            const double out = b.b0 * u + b.z1[j];
            b.z1[j] = b.b1 * u - b.a1 * out + b.z2[j];
            b.z2[j] = b.b2 * u - b.a2 * out;
            u = double(float(out));
        }
        float r = float(u);
        return v.flip ? -r : r;
    }

    double rate_ = 48000;
    float line_[2][kLine] = {};
    int32_t write_ = 0;
    Voice voices_[2];
    int32_t active_ = 0;
    int32_t remaining_ = 0;
    int32_t length_ = 1;
    S current_{};
};

}  // namespace phase

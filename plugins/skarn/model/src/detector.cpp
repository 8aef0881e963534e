/*
 * Turns a sample stream into hits by comparing a fast and a slow envelope of the band-filtered
 * input, then measuring level and band content from each trigger onwards. configure sizes the
 * filters and the history ring and resets all state, so it has to run before process; step then
 * carries that state from sample to sample, which makes the result independent of block size.
 * closePending finishes a hit when its window is full, when a new trigger cuts it short, or when
 * the caller ends the stream; without that last call a hit with an open window is not listed.
 */
#include "skarn/detector.h"

#include <algorithm>
#include <cmath>

namespace skarn {

namespace {
struct Design {
    double cw, a0, alpha;
};
// The corner is held at 0.45 of the rate to stay below Nyquist: 6000 Hz at a rate of 8000 becomes
// 3600. Dividing by 1.4142 gives a Q of about 0.707, a response without a resonant peak.
Design design(double f, double rate) {
    f = std::min(f, 0.45 * rate);
    const double w0 = 6.28318530717958 * f / rate;
    const double alpha = std::sin(w0) / 1.4142;
    return {std::cos(w0), 1 + alpha, alpha};
}
Biquad finish(const Design& d, double b0, double b1) {
    Biquad q;
    q.b0 = float(b0);
    q.b1 = float(b1);
    q.b2 = float(b0);
    q.a1 = float(-2 * d.cw / d.a0);
    q.a2 = float((1 - d.alpha) / d.a0);
    return q;
}
int64_t truncSamples(double ms, double rate) {
    const double v = ms / 1000.0 * rate;
    if (!(v > 0)) return 0;
    return v > 1e15 ? int64_t(1e15) : int64_t(v);
}
}  // namespace

Biquad Biquad::highPass(double f, double rate) {
    const Design d = design(f, rate);
    return finish(d, (1 + d.cw) / 2 / d.a0, -(1 + d.cw) / d.a0);
}

Biquad Biquad::lowPass(double f, double rate) {
    const Design d = design(f, rate);
    return finish(d, (1 - d.cw) / 2 / d.a0, (1 - d.cw) / d.a0);
}

HitDetector::HitDetector(int32_t channels, double rate, const DetectionSettings& s) {
    configure(channels, rate, s);
}

void HitDetector::configure(int32_t channels, double rate, const DetectionSettings& s) {
    channels_ = std::max(1, channels);
    counter_ = 0;
    fast_ = slow_ = 0;
    previousTrigger_ = 0;
    pending_ = Hit{};
    pendingOn_ = false;
    windowCount_ = 0;
    linearPeak_ = 0;
    sumPeaks_ = sumLow_ = sumMid_ = sumHigh_ = 0;
    hits_.clear();
    release_ = float(std::exp(-1.0 / (rate * s.releaseMs / 1000.0)));
    slowAttack_ = float(std::exp(-1.0 / (rate * s.slowAttackMs / 1000.0)));
    slowRelease_ = float(std::exp(-1.0 / (rate * s.slowReleaseMs / 1000.0)));
    floor_ = float(std::pow(10.0, s.floorDb / 20.0));
    sensitivity_ = float(std::pow(10.0, s.sensitivityDb / 20.0));
    retrigger_ = truncSamples(s.retriggerMs, rate);
    peakWindow_ = std::max<int64_t>(1, truncSamples(s.peakWindowMs, rate));
    // Hits close at the end of the band window, so a shorter one would cut the peak measurement
    // off.
    bandWindow_ = std::max(peakWindow_, truncSamples(s.bandWindowMs, rate));
    historyLength_ = std::max<int64_t>(8, int64_t(0.01 * rate));
    onsetGap_ = std::max<int64_t>(4, int64_t(0.002 * rate));
    history_.assign(size_t(historyLength_), 0.0f);
    snapshot_.assign(size_t(historyLength_), 0.0f);

    double hp = 40, lp = 0;
    switch (s.focus) {
        case 1: hp = 30; lp = 160; break;
        case 2: hp = 160; lp = 4000; break;
        case 3: hp = 60; lp = 1500; break;
        case 4: hp = 6000; lp = 18000; break;
        default: break;
    }
    // A low-pass whose corner comes too close to Nyquist is left out instead of being moved down.
    lowOn_ = lp > 0 && lp < 0.45 * rate;
    focusHigh_.assign(size_t(channels_), Biquad::highPass(hp, rate));
    focusLow_.assign(size_t(channels_), lowOn_ ? Biquad::lowPass(lp, rate) : Biquad{});
    low_ = Biquad::lowPass(150, rate);
    mid150_ = Biquad::highPass(150, rate);
    mid2500_ = Biquad::lowPass(2500, rate);
    high_ = Biquad::highPass(6000, rate);
    // Lets sample 0 trigger: 0 - (-r - 1) is r + 1, which passes the retrigger test.
    lastTrigger_ = -retrigger_ - 1;
}

void HitDetector::process(const float* const* channels, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) step(channels, i);
}

void HitDetector::step(const float* const* ch, int32_t i) {
    const int64_t n = counter_;
    float u = 0, p = 0, sum = 0;
    for (int32_t c = 0; c < channels_; ++c) {
        const float x = ch[c][i];
        float f = focusHigh_[size_t(c)](x);
        if (lowOn_) f = focusLow_[size_t(c)](f);
        u = std::max(u, std::fabs(f));
        p = std::max(p, std::fabs(x));
        sum += x;
    }
    const float m = sum / float(channels_);
    // The ring keeps the unfiltered peak, so the onset search is not affected by the focus
    // filters.
    history_[size_t(n % historyLength_)] = p;
    const float lo = low_(m);
    const float mid = mid2500_(mid150_(m));
    const float hi = high_(m);

    if (u > fast_) fast_ = u;
    else fast_ *= release_;
    const float k = fast_ > slow_ ? slowAttack_ : slowRelease_;
    slow_ = k * slow_ + (1 - k) * fast_;

    if (fast_ > floor_ && fast_ > slow_ * sensitivity_ && n - lastTrigger_ >= retrigger_) {
        // The old hit has to close first: it still needs its own snapshot_, previousTrigger_ and
        // sums, which are overwritten below.
        closePending();
        pending_ = Hit{};
        pending_.position = n;
        // Oldest first; the last entry is this sample.
        for (int64_t j = 0; j < historyLength_; ++j)
            snapshot_[size_t(j)] = history_[size_t((n + 1 + j) % historyLength_)];
        previousTrigger_ = lastTrigger_;
        lastTrigger_ = n;
        windowCount_ = 0;
        linearPeak_ = 0;
        sumPeaks_ = sumLow_ = sumMid_ = sumHigh_ = 0;
        pendingOn_ = true;
        // Lifting the slow envelope to the fast one means the signal must rise by the sensitivity
        // again before it can trigger.
        slow_ = fast_;
    }
    if (pendingOn_) {
        if (windowCount_ < peakWindow_) {
            linearPeak_ = std::max(linearPeak_, p);
            sumPeaks_ += double(p) * double(p);
        }
        sumLow_ += double(lo) * double(lo);
        sumMid_ += double(mid) * double(mid);
        sumHigh_ += double(hi) * double(hi);
        if (++windowCount_ >= bandWindow_) closePending();
    }
    ++counter_;
}

void HitDetector::closePending() {
    if (!pendingOn_ || windowCount_ <= 0) return;
    Hit& h = pending_;
    h.peakDb = levelDb(linearPeak_);
    // A hit cut short by a retrigger has fewer samples than the peak window, so the mean uses the
    // smaller count.
    h.rmsDb = levelDb(std::sqrt(sumPeaks_ / double(std::min(peakWindow_, windowCount_))));
    h.lowDb = levelDb(std::sqrt(sumLow_ / double(windowCount_)));
    h.midDb = levelDb(std::sqrt(sumMid_ / double(windowCount_)));
    h.highDb = levelDb(std::sqrt(sumHigh_ / double(windowCount_)));

    // About 15 dB below the hit's peak.
    const float limit = 0.18f * linearPeak_;
    const int64_t trigger = h.position;
    int64_t onset = trigger;
    int64_t misses = 0;
    // Walks back from the trigger to the earliest loud sample, bridging quiet gaps of up to
    // onsetGap_ samples, 96 at 48 kHz.
    for (int64_t j = historyLength_ - 1; j >= 0; --j) {
        if (snapshot_[size_t(j)] > limit) {
            onset = trigger - (historyLength_ - 1 - j);
            misses = 0;
        } else {
            if (misses >= onsetGap_) break;
            ++misses;
        }
    }
    // Keeps positions strictly ascending: with a 1440 sample retrigger time the onset lies at
    // least 720 samples after the previous trigger.
    h.position = std::max(onset, previousTrigger_ + std::max<int64_t>(1, retrigger_ / 2));
    hits_.push_back(h);
    pendingOn_ = false;
    windowCount_ = 0;
}

}  // namespace skarn

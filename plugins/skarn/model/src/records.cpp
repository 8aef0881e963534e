/*
 * Computes the levelling gain of single hits, joins those gains into a ramped curve, and marks
 * hits whose band balance differs from that of the loudest ones. classifyBleed has to run before
 * build if its verdicts are to count, since build leaves bleed hits out. build stores ramps in
 * ascending order, and gainAt depends on that order for its binary search.
 */
#include "skarn/records.h"

#include <algorithm>
#include <cmath>

namespace skarn {

float levelDb(double amplitude) {
    return amplitude > 1e-9 ? float(20.0 * std::log10(amplitude)) : -180.0f;
}

// With target -12, levelling 0.5 and a peak of -20 the gain is 8 * 0.5 = 4 dB; at -30 it would be
// 9 and the boost limit makes it 6. The hit's own gainDb is added after the limits, so they do not
// restrict it. An inactive hit ignores gainDb as well.
float keyGainDb(const Hit& hit, const LevelSettings& s) {
    if (!hit.active) return 0;
    const float level = s.measure != 0 ? hit.rmsDb : hit.peakDb;
    if (s.targetDb - level > s.thresholdRangeDb) return hit.gainDb;
    const float t = hit.levelling >= -1 ? hit.levelling : s.levelling;
    if (t == 0) return hit.gainDb;
    float c = std::min(s.targetDb + s.ceilingRangeDb - level, (s.targetDb - level) * t);
    if (c < -s.maxCutDb) c = -s.maxCutDb;
    if (c > s.maxBoostDb) c = s.maxBoostDb;
    return c + hit.gainDb;
}

float GainEnvelope::gainAt(int64_t s) const {
    if (bypass) return 1.0f;
    if (points.empty()) return outputGain;
    // Last point whose start is at or before s; among equal starts the later one.
    auto it = std::upper_bound(points.begin(), points.end(), s,
                               [](int64_t v, const Point& p) { return v < p.start; });
    if (it == points.begin()) return outputGain;
    const Point& p = *(it - 1);
    if (s < p.end) {
        const float x = float(s - p.start) / float(p.end - p.start);
        const float w = 0.5f - 0.5f * std::cos(3.14159265358979f * x);
        return (p.startGain + (p.endGain - p.startGain) * w) * outputGain;
    }
    return p.endGain * outputGain;
}

namespace {
struct Key {
    int64_t position;
    float gain;
};

// The minimum of 1 keeps ramps from being empty and gives the clamp in fadeLength a valid range.
int64_t samplesOf(double ms, double rate) {
    const double v = ms / 1000.0 * rate;
    // Limited before conversion so no setting can overflow the integer.
    if (!(v > 1)) return 1;
    if (v > 4.0e15) return int64_t(4.0e15);
    return std::max<int64_t>(1, int64_t(v));
}
}  // namespace

void GainEnvelope::build(const std::vector<Hit>& hits, const LevelSettings& s, double rate) {
    outputGain = float(std::pow(10.0, double(s.outputDb) * 0.05));
    bypass = s.bypass;
    points.clear();
    points.reserve(hits.size() * 2);
    const int64_t g = samplesOf(s.fadeMs, rate);
    const int64_t r = samplesOf(std::max(double(s.recoveryMs), 0.1), rate);
    const int64_t h = samplesOf(std::max(double(s.holdMs), 0.0), rate);

    std::vector<Key> keys;
    keys.reserve(hits.size());
    for (const Hit& hit : hits) {
        // A bleed hit gets no key, so the curve runs on through it. An inactive hit does get one,
        // at unity gain.
        if ((hit.bleedOverride < 0 && hit.bleed) || hit.bleedOverride == 1) continue;
        keys.push_back({hit.position, float(std::pow(10.0, double(keyGainDb(hit, s)) * 0.05))});
    }
    if (keys.empty()) return;

    // At most half the distance to the previous hit: with a 48 sample fade, hits 60 samples apart
    // get 30.
    auto fadeLength = [g](int64_t position, int64_t previous) {
        return std::clamp<int64_t>((position - previous) / 2, 1, g);
    };
    // Far enough back for a first hit at sample 0 or later to get its full fade.
    int64_t prevPos = -2 * g;
    float prevGain = 1;
    for (size_t i = 0; i < keys.size(); ++i) {
        const Key& k = keys[i];
        const int64_t u = fadeLength(k.position, prevPos);
        points.push_back({k.position - u, k.position, prevGain, k.gain});
        prevPos = k.position;
        prevGain = k.gain;
        if (s.holdMs < 500 && std::fabs(k.gain - 1.0f) > 1e-6f) {
            const int64_t holdEnd = k.position + h;
            int64_t room = r;
            if (i + 1 < keys.size()) {
                const int64_t next = keys[i + 1].position;
                room = (next - fadeLength(next, k.position)) - holdEnd;
            }
            // Recovery must end before the next fade starts. With hits at 0 and 4800, hold 2400
            // and fade 48, it has 4752 - 2400 = 2352 samples. If there is less room than one fade,
            // the gain holds and the next fade starts from it.
            if (room >= g) {
                points.push_back({holdEnd, holdEnd + std::min(room, r), k.gain, 1.0f});
                prevGain = 1;
            }
        }
    }
}

void classifyBleed(std::vector<Hit>& hits, float threshold) {
    const size_t n = hits.size();
    if (n <= 3) {
        for (Hit& h : hits) {
            h.bleedScore = 0;
            h.bleed = false;
        }
        return;
    }
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return hits[a].peakDb > hits[b].peakDb; });
    // A quarter of the hits, but at least three, so that one odd hit cannot set the median.
    const size_t refCount = std::max<size_t>(3, n / 4);
    std::vector<float> fl, fm, fh;
    fl.reserve(refCount);
    fm.reserve(refCount);
    fh.reserve(refCount);
    for (size_t i = 0; i < refCount; ++i) {
        const Hit& h = hits[order[i]];
        // Subtracting the peak leaves only the shape: a quieter hit with the same balance scores
        // 0.
        fl.push_back(h.lowDb - h.peakDb);
        fm.push_back(h.midDb - h.peakDb);
        fh.push_back(h.highDb - h.peakDb);
    }
    auto median = [](std::vector<float>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const float ml = median(fl), mm = median(fm), mh = median(fh);
    for (Hit& h : hits) {
        const float dl = h.lowDb - h.peakDb - ml;
        const float dm = h.midDb - h.peakDb - mm;
        const float dh = h.highDb - h.peakDb - mh;
        // Differences of 6, 8 and 0 dB give a score of 10.
        h.bleedScore = std::sqrt(dh * dh + (dl * dl + dm * dm));
        h.bleed = h.bleedScore > threshold;
    }
}

}  // namespace skarn

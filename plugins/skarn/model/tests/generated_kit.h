#pragma once
// Generated drum tracks whose hit positions, peaks and bleed gains are known.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace skarn::testkit {
constexpr double kRate = 48000;

// One drum's stroke: a decaying tone (plus a fixed noise burst for the snare) with an
// attack of 2 ms.
inline std::vector<float> stroke(int kind) {
    std::vector<float> v(size_t(kRate * 0.24));
    uint32_t seed = 12345;
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = double(i) / kRate;
        double x = 0;
        if (kind == 0) x = std::cos(2 * M_PI * 55 * t) * std::exp(-t / 0.04);
        if (kind == 1) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = double(int32_t(seed)) / 2147483648.0;
            x = (0.75 * std::cos(2 * M_PI * 180 * t) + 0.25 * noise) * std::exp(-t / 0.03);
        }
        if (kind == 2) x = std::cos(2 * M_PI * 400 * t) * std::exp(-t / 0.04);
        // A 2 ms attack, as a stick's contact takes, puts the peak after the first samples.
        if (t < 0.002) x *= t / 0.002;
        // Fade out over the last 40 ms so the end of the stroke is no event of its own.
        if (t > 0.2) x *= 0.5 + 0.5 * std::cos(M_PI * (t - 0.2) / 0.04);
        v[i] = float(x);
    }
    return v;
}

struct Track {
    std::vector<float> samples;
    std::vector<int64_t> own, bleed;  // hit starts
    float ownPeakDb = 0, bleedPeakDb = 0;
};

// Kick, snare and tom strokes interleaved every 250 ms; each track hears the other two drums
// at bleedDb.
inline std::vector<Track> kit(double seconds, float bleedDb) {
    const size_t n = size_t(seconds * kRate);
    const float amp[3] = {0.8f, 0.6f, 0.7f};
    const float bleedGain = float(std::pow(10.0, bleedDb / 20.0));
    std::vector<Track> tracks(3);
    std::vector<std::vector<float>> strokes = {stroke(0), stroke(1), stroke(2)};
    for (auto& t : tracks) t.samples.assign(n, 0.0f);
    int k = 0;
    for (int64_t start = int64_t(0.1 * kRate); start + int64_t(strokes[0].size()) < int64_t(n);
         start += int64_t(0.25 * kRate), ++k) {
        const int drum = k % 3;
        for (int t = 0; t < 3; ++t) {
            const float g = amp[drum] * (t == drum ? 1.0f : bleedGain);
            for (size_t i = 0; i < strokes[size_t(drum)].size(); ++i)
                tracks[size_t(t)].samples[size_t(start) + i] += g * strokes[size_t(drum)][i];
            (t == drum ? tracks[size_t(t)].own : tracks[size_t(t)].bleed).push_back(start);
        }
    }
    for (int t = 0; t < 3; ++t) {
        float peak = 0;
        for (size_t i = 0; i < 480; ++i) peak = std::max(peak, std::fabs(strokes[size_t(t)][i]));
        tracks[size_t(t)].ownPeakDb = float(20 * std::log10(amp[t] * peak));
    }
    return tracks;
}

}  // namespace skarn::testkit

/*
 * Computes per-track gains that bring the strongest bands of the tracks to a common height above a
 * pink-noise spectrum, with the total loudness held. The noise is synthesised and measured once,
 * then shifted to the loudness of the mix. solve compares each track's bands with it, shares one
 * offset among the free tracks and expresses the resulting levels relative to the noise. The
 * overlap functions read those relative levels, in which 0 dB is the noise itself.
 */
#include "pink.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "float_consts.h"

namespace levrin::Pink {

Calibration measureCalibration() {
    LoudnessMeter meter;
    BandAnalyzer bands;
    meter.prepare(48000, 1);
    bands.prepare(48000, 1);
    // The fixed seed makes each run produce the same noise and so the same calibration.
    uint32_t x = 2654435769u;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    auto next = [&]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const double w = static_cast<float>(x) / 2147483648.0f - 1.0f;
        // Parallel one-pole filters with staggered corners add up to a slope close to 3 dB down
        // per octave. b6 is read before it is set, so it contributes the previous white sample.
        b0 = 0.99886 * b0 + 0.0555179 * w;
        b1 = 0.99332 * b1 + 0.0750759 * w;
        b2 = 0.969 * b2 + 0.153852 * w;
        b3 = 0.8665 * b3 + 0.3104856 * w;
        b4 = 0.55 * b4 + 0.5329522 * w;
        b5 = -0.7616 * b5 - 0.016898 * w;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362 * w;
        b6 = 0.115926 * w;
        return static_cast<float>(pink * 0.11);
    };
    // The slowest filter has a time constant of about 877 samples, so the start-up stretch is
    // dropped before metering.
    for (int i = 0; i < 1000; ++i) next();
    std::vector<float> block(4800);
    for (int b = 0; b < 200; ++b) {
        for (float& s : block) s = next();
        const float* ch[1] = {block.data()};
        meter.process(ch, 1, 4800);
        bands.process(ch, 1, 4800);
    }
    Calibration c;
    c.lufs = static_cast<float>(meter.integrated());
    c.bandsDb = bands.levelsDb();
    return c;
}

namespace {

// Both levels must also lie above the noise, where a band counts as audible.
bool Near(float a, float b) { return a > 0 && b > 0 && std::fabs(a - b) < 6.0f; }

bool SameId(const std::vector<int>* ids, size_t a, size_t b) {
    if (ids == nullptr || a >= ids->size() || b >= ids->size()) return false;
    // Ids below 1 mean no shared source, so two tracks with id 0 are not treated as related.
    return (*ids)[a] >= 1 && (*ids)[a] == (*ids)[b];
}

}  // namespace

Solution::Solution() { noiseDb.fill(kNegInfF); }

const Calibration& calibration() {
    // The first call pays for the whole measurement; the static's initialisation holds back
    // concurrent callers until it is done.
    static const Calibration c = measureCalibration();
    return c;
}

Bands noiseBands(float lufs) {
    const Calibration& c = calibration();
    Bands out;
    for (int k = 0; k < kBands; ++k) out[k] = c.bandsDb[k] + (lufs - c.lufs);
    return out;
}

float currentMixLufs(const std::vector<Track>& tracks) {
    double sum = 0;
    for (const Track& t : tracks) {
        const double p = std::pow(10.0, (t.lufs + t.appliedGainDb + t.levelPlaneDb) / 10.0);
        // A silent track at minus infinity adds zero power, while NaN or infinite power is left
        // out. Two tracks at -20 give about -17.
        if (std::isfinite(p)) sum += p;
    }
    if (tracks.empty() || !(sum > 0)) return kNegInfF;
    return static_cast<float>(10 * std::log10(sum));
}

Solution solve(const std::vector<Track>& tracks, float M) {
    Solution sol;
    const size_t n = tracks.size();
    sol.trimDb.assign(n, 0.0f);
    sol.solvedTrack.assign(n, false);
    Bands none;
    none.fill(kNegInfF);
    sol.levelsDb.assign(n, none);
    sol.overlap.assign(n, 0.0f);
    // With no loudness to hold, the result stays unsolved with trims of 0.
    if (!std::isfinite(M)) return sol;
    sol.mixLufs = M;
    sol.noiseDb = noiseBands(M);
    std::vector<float> e(n, kNegInfF);
    double F = 0, V = 0;
    for (size_t i = 0; i < n; ++i) {
        const Track& t = tracks[i];
        // Tracks that are not solved keep their present gain as their trim.
        sol.trimDb[i] = t.appliedGainDb;
        if (!std::isfinite(t.lufs)) continue;
        std::vector<float> d;
        for (int k = 0; k < kBands; ++k)
            if (std::isfinite(t.bandsDb[k])) d.push_back(t.bandsDb[k] - sol.noiseDb[k]);
        std::sort(d.begin(), d.end(), std::greater<float>());
        if (!d.empty()) {
            // The mean of the three largest excesses, or of fewer if fewer bands are finite, so
            // one narrow peak does not decide alone.
            const size_t m = std::min<size_t>(d.size(), 3);
            double s = 0;
            for (size_t j = 0; j < m; ++j) s += d[j];
            e[i] = static_cast<float>(s / m);
        }
        // F gathers the power that stays fixed: locked tracks and those without a usable band. V
        // is the power of the free tracks once each excess is taken off, before the common offset.
        if (t.locked || !std::isfinite(e[i])) {
            F += std::pow(10.0, (t.lufs + t.appliedGainDb + t.levelPlaneDb) / 10.0);
        } else {
            sol.solvedTrack[i] = true;
            V += std::pow(10.0, (t.lufs - e[i] + t.levelPlaneDb) / 10.0);
        }
    }
    if (V > 0) {
        double R = std::pow(10.0, M / 10.0) - F;
        // When the fixed tracks alone reach M nothing is left to share, so the free ones get a
        // total 20 dB below M and the logarithm stays finite.
        if (!(R > 0)) R = std::pow(10.0, (M - 20) / 10.0);
        sol.offsetDb = static_cast<float>(10 * std::log10(R / V));
        // Two free tracks at -20 with excesses of 6 and 0 and M at -17 give an offset of about 2,
        // so trims of about -4 and +2, which again sum to -17.
        for (size_t i = 0; i < n; ++i)
            if (sol.solvedTrack[i]) sol.trimDb[i] = std::clamp(sol.offsetDb - e[i], -60.0f, 40.0f);
        sol.solved = true;
    }
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < kBands; ++k)
            sol.levelsDb[i][k] = tracks[i].bandsDb[k] + sol.trimDb[i] + tracks[i].levelPlaneDb - sol.noiseDb[k];
    sol.overlap = overlaps(sol.levelsDb);
    return sol;
}

std::vector<float> overlaps(const std::vector<Bands>& levels, const std::vector<int>* ids) {
    const size_t n = levels.size();
    std::vector<float> out(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        int audible = 0, masked = 0;
        for (int k = 0; k < kBands; ++k) {
            if (!(levels[i][k] > 0)) continue;
            ++audible;
            for (size_t l = 0; l < n; ++l) {
                if (l == i || SameId(ids, i, l)) continue;
                if (Near(levels[i][k], levels[l][k])) {
                    ++masked;
                    // One neighbour is enough: a band is counted once however many tracks crowd
                    // it. Four audible bands with one masked give 0.25.
                    break;
                }
            }
        }
        out[i] = audible > 0 ? static_cast<float>(masked) / audible : 0.0f;
    }
    return out;
}

std::vector<PairOverlap> pairOverlaps(const std::vector<Bands>& levels, size_t a, const std::vector<int>* ids) {
    std::vector<PairOverlap> out;
    if (a >= levels.size()) return out;
    for (size_t i = 0; i < levels.size(); ++i) {
        if (i == a || SameId(ids, a, i)) continue;
        PairOverlap p;
        p.track = i;
        for (int k = 0; k < kBands; ++k) {
            if (!Near(levels[a][k], levels[i][k])) continue;
            // The first and last band mark the outer limits; bands between them need not overlap.
            if (p.bands == 0) p.firstBand = k;
            p.lastBand = k;
            ++p.bands;
        }
        if (p.bands >= 1) out.push_back(p);
    }
    // The stable sort keeps track order among equal counts.
    std::stable_sort(out.begin(), out.end(), [](const PairOverlap& x, const PairOverlap& y) { return x.bands > y.bands; });
    return out;
}

}  // namespace levrin::Pink

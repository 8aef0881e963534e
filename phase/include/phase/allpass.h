#pragma once
// Second-order all-pass sections and their fit to the residual band phase of a pair
// measurement. The fit is a template over the measurement record, because the gain-staging
// plug-in carries its own record with the same band fields; nothing here keeps state.
#include <cmath>
#include <cstdint>
#include <vector>

namespace phase {

// One section. kind 0: applied to track B (the one being aligned); 1: applied to track A.
struct AllPass {
    float freq = 1000.0f;  // Hz
    float q = 0.7f;
    int32_t kind = 0;
};

// Result of a fit: at most four sections in the order found, and the fit's gain in dB.
struct Spectral {
    std::vector<AllPass> sections;
    float gainDb = 0;
};

inline constexpr int kBands = 28;

// Centre of third-octave band k: 1000 * 2^((k - 15) / 3) Hz.
double BandCentre(int k);

// Phase in radians of one section at frequency f (the standard all-pass, magnitude 1).
double SectionPhase(const AllPass& s, double f, double rate);

namespace detail {

template <class R>
double SectionSum(const std::vector<AllPass>& S, double f, double rate) {
    double sum = 0;
    for (const AllPass& s : S) sum += (s.kind == 1 ? -1.0 : 1.0) * SectionPhase(s, f, rate);
    return sum;
}

// Band weights of the fit; returns their sum.
template <class R>
double Weights(const R& r, double rate, double (&w)[kBands]) {
    double W = 0;
    const double top = std::min(0.45 * rate, 12000.0);
    for (int k = 0; k < kBands; ++k) {
        const double f = BandCentre(k);
        w[k] = 0;
        if (f >= 30 && f <= top) {
            const double c = r.bandCoherence[k];
            w[k] = std::sqrt(std::max(double(r.bandPowerA[k]) * double(r.bandPowerB[k]), 0.0)) * c * c;
        }
        W += w[k];
    }
    return W;
}

template <class R>
double Cost(const R& r, const double (&w)[kBands], double W, const std::vector<AllPass>& S, double rate) {
    double cost = 0;
    for (int k = 0; k < kBands; ++k) {
        if (!(w[k] > 0)) continue;
        const double f = BandCentre(k);
        cost += w[k] * (1.0 - std::cos(double(r.bandPhase[k]) + SectionSum<R>(S, f, rate))) / W;
    }
    return cost;
}

}  // namespace detail

// Summed band power of A + B with the sections applied, bands up to 0.45 * rate.
template <class R>
double SumPower(const R& r, const std::vector<AllPass>& S, double rate) {
    double sum = 0;
    for (int k = 0; k < kBands; ++k) {
        const double f = BandCentre(k);
        if (f > 0.45 * rate) break;
        const double pa = r.bandPowerA[k], pb = r.bandPowerB[k];
        sum += pa + pb +
               2.0 * double(r.bandCoherence[k]) * std::sqrt(pa * pb) *
                   std::cos(double(r.bandPhase[k]) + detail::SectionSum<R>(S, f, rate));
    }
    return sum;
}

// Up to four sections that bring the residual band phase of r nearest to zero.
// allowReference lets the fit propose sections applied to track A (kind 1).
template <class R>
Spectral FitAllPass(const R& r, double rate, bool allowReference) {
    Spectral out;
    double w[kBands];
    const double W = detail::Weights(r, rate, w);
    if (!r.valid || !(W > 0)) return out;
    std::vector<AllPass> S;
    auto cost = [&](const std::vector<AllPass>& set) { return detail::Cost(r, w, W, set, rate); };
    const double c0 = cost(S);
    double current = c0;
    const double minStep = 0.01 * std::max(c0, 1e-9);
    static constexpr float kQs[5] = {0.5f, 0.7f, 1.0f, 1.4f, 2.0f};
    for (int round = 0; round < 4; ++round) {
        double best = current;
        AllPass bestSection;
        bool found = false;
        std::vector<AllPass> trial = S;
        trial.push_back({});
        for (int kind = 0; kind <= (allowReference ? 1 : 0); ++kind) {
            for (int t = 0; t < 48; ++t) {
                const float f = float(25.0 * std::pow(2.0, t / 5.0));
                if (f > 0.45 * rate) break;
                for (float q : kQs) {
                    trial.back() = {f, q, kind};
                    const double c = cost(trial);
                    if (c < best) {
                        best = c;
                        bestSection = trial.back();
                        found = true;
                    }
                }
            }
        }
        if (!found || best > current - minStep - 0.0001) break;
        S.push_back(bestSection);
        current = best;
    }
    if (!S.empty()) {
        for (int pass = 0; pass < 3; ++pass) {
            for (size_t i = 0; i < S.size(); ++i) {
                for (double factor : {1.06, 1.0 / 1.06}) {
                    for (int step = 0; step < 6; ++step) {
                        const AllPass keep = S[i];
                        S[i].freq = float(std::min(std::max(double(S[i].freq) * factor, 20.0), 0.45 * rate));
                        double c = cost(S);
                        if (c < current) {
                            current = c;
                            continue;
                        }
                        S[i] = keep;
                        S[i].q = float(std::min(std::max(double(S[i].q) * factor, 0.5), 2.0));
                        c = cost(S);
                        if (c < current) {
                            current = c;
                            continue;
                        }
                        S[i] = keep;
                        break;
                    }
                }
            }
        }
    }
    out.sections = S;
    const double with = SumPower(r, S, rate), without = SumPower(r, {}, rate);
    if (with > 0 && without > 0) out.gainDb = float(10.0 * std::log10(with / without));
    return out;
}

}  // namespace phase

#pragma once
// Devices under test for the page analyses, with behaviour simple enough to predict in the
// tests: memoryless curves, FIR responses, a compressor and a gate with known time constants.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kelvane/processor.h"
#include "kelvane/report.h"
#include "kelvane/translate.h"

namespace kvpage {

// y = f(x), sample by sample.
struct Memoryless : kelvane::Processor {
    std::function<double(double)> curve;
    explicit Memoryless(std::function<double(double)> f) : curve(std::move(f)) {}
    void reset(double, std::uint64_t) override {}
    void process(double* b, std::uint64_t n) override {
        for (std::uint64_t i = 0; i < n; ++i) b[i] = curve(b[i]);
    }
};

inline Memoryless tanhSaturator(double drive) {
    return Memoryless([drive](double x) { return std::tanh(drive * x); });
}
inline Memoryless hardClipper(double ceiling) {
    return Memoryless([ceiling](double x) { return std::clamp(x, -ceiling, ceiling); });
}

// Convolution with a fixed response. Input is usually a click, so only its non-zero samples cost
// work; the response is spread into a ring of pending output.
struct Fir : kelvane::Processor {
    std::vector<double> response;
    std::uint64_t reported = 0;
    std::vector<double> ring;
    std::size_t pos = 0;
    explicit Fir(std::vector<double> h, std::uint64_t latency = 0) : response(std::move(h)), reported(latency) {}
    std::uint64_t latencySamples() const override { return reported; }
    void reset(double, std::uint64_t) override {
        ring.assign(response.size(), 0.0);
        pos = 0;
    }
    void process(double* b, std::uint64_t n) override {
        const std::size_t L = ring.size();
        for (std::uint64_t i = 0; i < n; ++i) {
            const double x = b[i];
            if (x != 0.0) {
                for (std::size_t k = 0, j = pos; k < L; ++k) {
                    ring[j] += x * response[k];
                    if (++j == L) j = 0;
                }
            }
            b[i] = ring[pos];
            ring[pos] = 0.0;
            if (++pos == L) pos = 0;
        }
    }
};

// Deterministic white noise in [-1, 1).
struct Lcg {
    std::uint64_t state;
    explicit Lcg(std::uint64_t seed = 12345) : state(seed) {}
    double next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }
};

// Noise whose energy falls by 60 dB in rt60 seconds (amplitude 10^(-3 t / rt60)), `seconds` long.
inline std::vector<double> exponentialDecay(double rt60, double seconds, double fs, std::uint64_t seed = 7) {
    Lcg noise(seed);
    std::vector<double> h(std::size_t(seconds * fs));
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = noise.next() * std::pow(10.0, -3.0 * double(i) / fs / rt60);
    return h;
}

// Feed-forward compressor: the detector holds the input's peak over `holdMs` (so a steady sine
// reads its amplitude), the gain computer is threshold/ratio in dB, and the gain in dB follows
// its target through one pole with the attack or release time constant. The gain therefore
// reaches 90 % of a step after tau·ln 10; a drop in level starts to release after the hold.
struct Compressor : kelvane::Processor {
    double thresholdDb, ratio, attackMs, releaseMs, holdMs;
    double fs = 48000, gainDb = 0;
    std::size_t hold = 1, t = 0;
    std::deque<std::pair<std::size_t, double>> peaks;  // sliding maximum of |x|
    Compressor(double threshold, double r, double attack, double release, double holdTime = 20)
        : thresholdDb(threshold), ratio(r), attackMs(attack), releaseMs(release), holdMs(holdTime) {}
    void reset(double rate, std::uint64_t) override {
        fs = rate;
        gainDb = 0;
        hold = std::max<std::size_t>(1, std::size_t(holdMs * 1e-3 * fs));
        t = 0;
        peaks.clear();
    }
    double targetDb(double levelDb) const {
        return levelDb > thresholdDb ? (thresholdDb - levelDb) * (1.0 - 1.0 / ratio) : 0.0;
    }
    void process(double* b, std::uint64_t n) override {
        const double ka = 1.0 - std::exp(-1000.0 / (attackMs * fs));
        const double kr = 1.0 - std::exp(-1000.0 / (releaseMs * fs));
        for (std::uint64_t i = 0; i < n; ++i, ++t) {
            const double v = std::abs(b[i]);
            while (!peaks.empty() && peaks.back().second <= v) peaks.pop_back();
            peaks.emplace_back(t, v);
            while (peaks.front().first + hold <= t) peaks.pop_front();
            const double level = 20.0 * std::log10(std::max(peaks.front().second, 1e-15));
            const double target = targetDb(level);
            gainDb += (target - gainDb) * (target < gainDb ? ka : kr);
            b[i] *= std::pow(10.0, gainDb / 20.0);
        }
    }
};

// Gate with a finite range: below the threshold the gain falls to -rangeDb (never to silence).
struct Gate : Compressor {
    double rangeDb;
    Gate(double threshold, double range) : Compressor(threshold, 1, 1, 5, 20), rangeDb(range) {}
    void process(double* b, std::uint64_t n) override {
        const double k = 1.0 - std::exp(-1000.0 / (attackMs * fs));
        for (std::uint64_t i = 0; i < n; ++i, ++t) {
            const double v = std::abs(b[i]);
            while (!peaks.empty() && peaks.back().second <= v) peaks.pop_back();
            peaks.emplace_back(t, v);
            while (peaks.front().first + hold <= t) peaks.pop_front();
            const double level = 20.0 * std::log10(std::max(peaks.front().second, 1e-15));
            const double target = level >= thresholdDb ? 0.0 : -rangeDb;
            gainDb += (target - gainDb) * k;
            b[i] *= std::pow(10.0, gainDb / 20.0);
        }
    }
};

// Adds white noise of the given RMS level to whatever passes.
struct NoiseAdder : kelvane::Processor {
    double amplitude;
    Lcg noise;
    explicit NoiseAdder(double rmsDb) : amplitude(std::pow(10.0, rmsDb / 20.0) * std::sqrt(3.0)) {}
    void reset(double, std::uint64_t) override { noise = Lcg(); }
    void process(double* b, std::uint64_t n) override {
        for (std::uint64_t i = 0; i < n; ++i) b[i] += amplitude * noise.next();
    }
};

// |X(bin)| x 2 / n by a direct sum: an independent check of the transform-based analyses.
inline double dftAmplitude(const std::vector<double>& y, std::size_t bin) {
    const std::size_t n = y.size();
    double re = 0, im = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double ph = 2.0 * std::numbers::pi * double((bin * i) % n) / double(n);
        re += y[i] * std::cos(ph);
        im -= y[i] * std::sin(ph);
    }
    return 2.0 * std::hypot(re, im) / double(n);
}

// Rate `rate`, tones at -6 dBFS, everything else at its default.
inline kelvane::Config configAt(double rate) {
    kelvane::Config c;
    c.sampleRate = rate;
    c.levelDbfs = -6;
    return c;
}

template <class E>
void expectError(const std::function<void()>& f, const char* message) {
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const E& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

// Every fixed text of a report must be a key of the translation table: a typo in a title or a
// note template would otherwise show in English in every language.
// Series names listed in `verbatim` (abbreviations such as "EDT") are shown as they are.
inline void expectAllTextsTranslate(const kelvane::Report& r, const std::vector<std::string>& verbatim = {}) {
    auto known = [](const std::string& key) {
        if (key.empty()) return true;
        for (const kelvane::Translation& t : kelvane::engineTranslations())
            if (key == t.en) return true;
        return false;
    };
    EXPECT_TRUE(known(r.title)) << r.title;
    for (const kelvane::Plot& p : r.plots) {
        EXPECT_TRUE(known(p.title)) << p.title;
        EXPECT_TRUE(known(p.xLabel)) << p.xLabel;
        EXPECT_TRUE(known(p.yLabel)) << p.yLabel;
        for (const kelvane::Series& s : p.series)
            if (!s.name.empty() && !std::isdigit(static_cast<unsigned char>(s.name[0])) && s.name[0] != '-' &&
                std::find(verbatim.begin(), verbatim.end(), s.name) == verbatim.end()) {
                EXPECT_TRUE(known(s.name)) << s.name;
            }
    }
    std::function<void(const kelvane::Note&)> note = [&](const kelvane::Note& n) {
        EXPECT_TRUE(known(n.text)) << n.text;
        for (const kelvane::Note& c : n.children) note(c);
    };
    for (const kelvane::Note& n : r.notes) note(n);
}

}  // namespace kvpage

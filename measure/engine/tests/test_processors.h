#pragma once
// Small devices under test, written here so that their exact behaviour is known.

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "kelvane/processor.h"

namespace kvtest {

struct Unity : kelvane::Processor {
    int resets = 0;
    std::vector<std::uint64_t> counts;  // count of every process call
    void reset(double, std::uint64_t) override { ++resets; }
    void process(double*, std::uint64_t count) override { counts.push_back(count); }
};

struct Gain : kelvane::Processor {
    double gain;
    explicit Gain(double g) : gain(g) {}
    void reset(double, std::uint64_t) override {}
    void process(double* b, std::uint64_t n) override {
        for (std::uint64_t i = 0; i < n; ++i) b[i] *= gain;
    }
};

// Delays by `delay` samples across blocks; reports `reported` samples of latency.
struct Delay : kelvane::Processor {
    std::uint64_t delay, reported;
    std::vector<double> line;
    std::size_t pos = 0;
    Delay(std::uint64_t d, std::uint64_t r) : delay(d), reported(r) {}
    std::uint64_t latencySamples() const override { return reported; }
    void reset(double, std::uint64_t) override {
        line.assign(delay, 0.0);
        pos = 0;
    }
    void process(double* b, std::uint64_t n) override {
        if (delay == 0) return;
        for (std::uint64_t i = 0; i < n; ++i) {
            const double out = line[pos];
            line[pos] = b[i];
            b[i] = out;
            pos = (pos + 1) % delay;
        }
    }
};

// y[n] = (1 - a) x[n] + a y[n-1], a = exp(-2π fc / fs): H(z) = (1 - a) / (1 - a z^-1).
struct OnePole : kelvane::Processor {
    double cutoff, a = 0, state = 0;
    explicit OnePole(double fc) : cutoff(fc) {}
    void reset(double fs, std::uint64_t) override {
        a = std::exp(-2.0 * std::numbers::pi * cutoff / fs);
        state = 0;
    }
    void process(double* b, std::uint64_t n) override {
        for (std::uint64_t i = 0; i < n; ++i) b[i] = state = (1.0 - a) * b[i] + a * state;
    }
    double magnitudeDb(double f, double fs) const {
        const double w = 2.0 * std::numbers::pi * f / fs;
        const double re = 1.0 - a * std::cos(w), im = a * std::sin(w);
        return 20.0 * std::log10((1.0 - a) / std::hypot(re, im));
    }
    double phaseDeg(double f, double fs) const {
        const double w = 2.0 * std::numbers::pi * f / fs;
        return -std::atan2(a * std::sin(w), 1.0 - a * std::cos(w)) * 180.0 / std::numbers::pi;
    }
};

// Writes a NaN at absolute sample index `at` (counted over all process calls since reset).
struct NanAt : kelvane::Processor {
    std::uint64_t at, seen = 0;
    explicit NanAt(std::uint64_t a) : at(a) {}
    void reset(double, std::uint64_t) override { seen = 0; }
    void process(double* b, std::uint64_t n) override {
        for (std::uint64_t i = 0; i < n; ++i, ++seen)
            if (seen == at) b[i] = std::numeric_limits<double>::quiet_NaN();
    }
};

// Records every call in a shared log so tests can check the order of stage operations.
struct Logger : kelvane::Processor {
    std::vector<std::string>* log;
    std::string id;
    double add;
    int channels;
    std::uint64_t latency;
    Logger(std::vector<std::string>& l, std::string i, double a = 0, int ch = 1, std::uint64_t lat = 0)
        : log(&l), id(std::move(i)), add(a), channels(ch), latency(lat) {}
    std::uint64_t latencySamples() const override { return latency; }
    int outputChannelCount() const override { return channels; }
    void reset(double, std::uint64_t) override { log->push_back(id + ".reset"); }
    void process(double* b, std::uint64_t n) override {
        log->push_back(id + ".process");
        for (std::uint64_t i = 0; i < n; ++i) b[i] += add;
    }
};

// A device that only renders whole signals, as an insert through an audio interface does.
struct WholeOnly : kelvane::Processor, kelvane::WholeSignalOnly {
    std::vector<std::string>* log;
    std::string id;
    double add;
    int channels;
    long lengthChange = 0;  // returned signal is this much longer (to test length checks)
    WholeOnly(std::vector<std::string>& l, std::string i, double a = 0, int ch = 1)
        : log(&l), id(std::move(i)), add(a), channels(ch) {}
    int outputChannelCount() const override { return channels; }
    void reset(double, std::uint64_t) override { log->push_back(id + ".reset"); }
    void process(double*, std::uint64_t) override { throw std::logic_error("whole signals only"); }
    bool renderWhole(const std::vector<double>& in, std::vector<double>& out, const kelvane::Config&,
                     const kelvane::Cancel&) override {
        log->push_back(id + ".whole" + std::to_string(in.size()));
        out = in;
        for (double& v : out) v += add;
        out.resize(std::size_t(long(out.size()) + lengthChange), 0.0);
        return true;
    }
    bool renderWholeStereo(const std::vector<double>& inL, const std::vector<double>& inR, std::vector<double>& outL,
                           std::vector<double>& outR, const kelvane::Config&, const kelvane::Cancel&) override {
        log->push_back(id + ".wholeStereo");
        outL = inL;
        outR = inR;
        for (double& v : outL) v += add;
        for (double& v : outR) v += add;
        outR.resize(std::size_t(long(outR.size()) + lengthChange), 0.0);
        return true;
    }
};

}  // namespace kvtest

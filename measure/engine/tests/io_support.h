#pragma once
// Shared by the CSV, stereo, comparison and hardware tests: a short configuration, an error
// matcher, stereo devices with known behaviour, and an audio route looped back in software.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kelvane/hardware.h"
#include "kelvane/processor.h"

namespace kvtest {

// 8 kHz, 1024-point transform, tiny warm-up: a Frequency page costs a few milliseconds.
inline kelvane::Config shortConfig() {
    kelvane::Config c;
    c.sampleRate = 8000;
    c.fftSize = 1024;
    c.seconds = 0.01;
    c.frequency = 500;
    c.blockSize = 64;
    return c;
}

template <class E>
void expectError(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.what(), message);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong kind of error: " << e.what();
    }
}

// Stereo device: each output is gain x its own input plus `cross` x the other input, then a
// one-pole low-pass with its own state per channel (so the right pass sees the right state).
struct StereoDevice : kelvane::Processor {
    double gainL = 1, gainR = 1, crossLR = 0;  // crossLR: left input into the right output
    double cutoff = 1000;
    double a = 0, stateL = 0, stateR = 0;
    int resets = 0;
    int outputChannelCount() const override { return 2; }
    void reset(double fs, std::uint64_t) override {
        a = std::exp(-2.0 * 3.141592653589793 * cutoff / fs);
        stateL = stateR = 0;
        ++resets;
    }
    void process(double* b, std::uint64_t n) override {
        for (std::uint64_t i = 0; i < n; ++i) b[i] = stateL = (1 - a) * gainL * b[i] + a * stateL;
    }
    void processStereo(double* l, double* r, std::uint64_t n) override {
        for (std::uint64_t i = 0; i < n; ++i) {
            const double inL = l[i], inR = r[i];
            l[i] = stateL = (1 - a) * gainL * inL + a * stateL;
            r[i] = stateR = (1 - a) * (gainR * inR + crossLR * inL) + a * stateR;
        }
    }
};

// A send/return route looped back in software: delay, gain, polarity, an optional echo,
// optional noise, and an optional cross-feed from the left send into the right return.
struct LoopbackDuplex : kelvane::AudioDuplex {
    std::size_t delay = 0;
    double gain = 1;
    bool invert = false;
    std::size_t echoDelay = 0;  // after the direct path; 0 = no echo
    double echoGain = 0;
    double noise = 0;           // RMS of added white noise
    double crossLR = 0;
    long lengthError = 0;       // recordings come back this much longer
    int calls = 0;
    std::size_t lastPlayLength = 0;
    std::mt19937 rng{1234};

    std::vector<double> loop(const std::vector<double>& play) {
        std::vector<double> rec(play.size(), 0.0);
        const double g = invert ? -gain : gain;
        for (std::size_t i = 0; i < play.size(); ++i) {
            if (i + delay < rec.size()) rec[i + delay] += g * play[i];
            if (echoDelay > 0 && i + delay + echoDelay < rec.size()) rec[i + delay + echoDelay] += g * echoGain * play[i];
        }
        if (noise > 0) {
            std::normal_distribution<double> d(0.0, noise);
            for (double& v : rec) v += d(rng);
        }
        rec.resize(std::size_t(long(rec.size()) + lengthError), 0.0);
        return rec;
    }
    void playRecord(const std::vector<double>& play, std::vector<double>& recording, double,
                    const kelvane::Cancel& cancel) override {
        ++calls;
        lastPlayLength = play.size();
        if (cancel && cancel()) throw std::runtime_error("Measurement cancelled");
        recording = loop(play);
    }
    void playRecordStereo(const std::vector<double>& pl, const std::vector<double>& pr, std::vector<double>& rl,
                          std::vector<double>& rr, double, const kelvane::Cancel& cancel) override {
        ++calls;
        lastPlayLength = pl.size();
        if (cancel && cancel()) throw std::runtime_error("Measurement cancelled");
        rl = loop(pl);
        std::vector<double> mixed = pr;
        for (std::size_t i = 0; i < mixed.size() && i < pl.size(); ++i) mixed[i] += crossLR * pl[i];
        rr = loop(mixed);
    }
    std::string describe() const override { return "Loop-back"; }
};

}  // namespace kvtest

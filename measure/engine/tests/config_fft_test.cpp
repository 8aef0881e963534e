/*
 * Tests the two foundations of a measurement: Config::validate, which accepts or refuses the
 * settings, and fftInPlace, which transforms a vector in place. The settings are tried at their
 * limits and just beyond them, starting from valid defaults. The transform is held against known
 * results, a direct sum and a plain loop that it must equal to the last bit. It does not scale in
 * either direction, so forward followed by inverse gives the input times n.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>

#include "kelvane/config.h"
#include "kelvane/fft.h"

using namespace kelvane;

namespace {
// All rules share one message, so the text in what is the only hint as to which case failed. An
// exception of another type is not caught here and fails the test.
void expectInvalid(const Config& c, const char* what) {
    try {
        c.validate();
        ADD_FAILURE() << what << " was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid measurement configuration") << what;
    }
}
}  // namespace

TEST(Config, AcceptsDefaultsAndEveryLimit) {
    EXPECT_NO_THROW(Config{}.validate());
    // The limits themselves are valid. At a rate of 8000 the test frequency must stay below 4000,
    // hence 3999 in the first case.
    const std::function<void(Config&)> limits[] = {
        [](Config& c) { c.sampleRate = 8000; c.bandLow = 0; c.frequency = 3999; },
        [](Config& c) { c.sampleRate = 384000; },
        [](Config& c) { c.levelDbfs = 0; },
        [](Config& c) { c.levelDbfs = -120; },
        [](Config& c) { c.seconds = 0; },
        [](Config& c) { c.seconds = 30; },
        [](Config& c) { c.reverbSeconds = 1; },
        [](Config& c) { c.reverbSeconds = 30; },
        [](Config& c) { c.fftSize = 256; },
        [](Config& c) { c.fftSize = 1048576; },
        [](Config& c) { c.blockSize = 1; },
        [](Config& c) { c.blockSize = 8192; },
        [](Config& c) { c.bandHigh = 1e9; },  // not tested against the Nyquist frequency
        [](Config& c) { c.bandLow = 0; },
    };
    // A fresh Config for each case keeps one change from hiding or causing the failure of another.
    for (const auto& set : limits) {
        Config c;
        set(c);
        EXPECT_NO_THROW(c.validate());
    }
}

TEST(Config, RejectsEveryBrokenRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each case should break a single rule. That is why a low band edge of 24000 comes with a high
    // edge of 30000: otherwise low < high would fail first. NaN needs its own cases because
    // comparisons such as x < min and x > max are both false for it, so a plain range test would
    // let it through. An infinite upper edge is refused although 1e9 is accepted.
    const std::pair<const char*, std::function<void(Config&)>> cases[] = {
        {"rate 7999", [](Config& c) { c.sampleRate = 7999; }},
        {"rate 384001", [](Config& c) { c.sampleRate = 384001; }},
        {"fft 32767", [](Config& c) { c.fftSize = 32767; }},
        {"fft 128", [](Config& c) { c.fftSize = 128; }},
        {"fft 2097152", [](Config& c) { c.fftSize = 2097152; }},
        {"block 0", [](Config& c) { c.blockSize = 0; }},
        {"block 8193", [](Config& c) { c.blockSize = 8193; }},
        {"level 0.1", [](Config& c) { c.levelDbfs = 0.1; }},
        {"level -120.1", [](Config& c) { c.levelDbfs = -120.1; }},
        {"frequency at half the rate", [](Config& c) { c.frequency = 24000; }},
        {"frequency 0", [](Config& c) { c.frequency = 0; }},
        {"seconds -0.1", [](Config& c) { c.seconds = -0.1; }},
        {"seconds 30.5", [](Config& c) { c.seconds = 30.5; }},
        {"band low = high", [](Config& c) { c.bandLow = c.bandHigh = 1000; }},
        {"band low negative", [](Config& c) { c.bandLow = -1; }},
        {"band low at half the rate", [](Config& c) { c.bandLow = 24000; c.bandHigh = 30000; }},
        {"reverb 0.5", [](Config& c) { c.reverbSeconds = 0.5; }},
        {"reverb 31", [](Config& c) { c.reverbSeconds = 31; }},
        {"NaN rate", [=](Config& c) { c.sampleRate = nan; }},
        {"NaN level", [=](Config& c) { c.levelDbfs = nan; }},
        {"NaN frequency", [=](Config& c) { c.frequency = nan; }},
        {"NaN seconds", [=](Config& c) { c.seconds = nan; }},
        {"NaN band low", [=](Config& c) { c.bandLow = nan; }},
        {"NaN band high", [=](Config& c) { c.bandHigh = nan; }},
        {"NaN reverb", [=](Config& c) { c.reverbSeconds = nan; }},
        {"infinite band high", [=](Config& c) { c.bandHigh = inf; }},
    };
    for (const auto& [what, set] : cases) {
        Config c;
        set(c);
        expectInvalid(c, what);
    }
}

TEST(Fft, RefusesLengthsThatAreNotPowersOfTwo) {
    // 1 is a power of two but is refused as well, just like the empty vector.
    for (std::size_t n : {0, 1, 6, 12}) {
        std::vector<std::complex<double>> v(n);
        try {
            fftInPlace(v, false);
            ADD_FAILURE() << n;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "FFT size must be a power of two");
        }
    }
}

TEST(Fft, TwoPointsAndKnownTransforms) {
    for (bool inverse : {false, true}) {
        // With two points the transform is just the sum and the difference, (3+1, 1+2) and (3-1,
        // 1-2). Both directions agree, which also shows that the inverse does not divide by n.
        std::vector<std::complex<double>> v = {{3, 1}, {1, 2}};
        fftInPlace(v, inverse);
        EXPECT_EQ(v[0], std::complex<double>(4, 3));
        EXPECT_EQ(v[1], std::complex<double>(2, -1));
    }
    const std::size_t n = 64;
    std::vector<std::complex<double>> imp(n);
    imp[0] = 1;
    fftInPlace(imp, false);
    for (auto x : imp) EXPECT_EQ(x, std::complex<double>(1, 0));

    // A tone turning in the positive direction puts its whole sum of 64 into bin 5. With the sign
    // of the exponent reversed it would land in bin 59.
    const std::size_t k = 5;
    std::vector<std::complex<double>> e(n);
    for (std::size_t j = 0; j < n; ++j) e[j] = std::polar(1.0, 2 * std::numbers::pi * double(k * j) / double(n));
    fftInPlace(e, false);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(std::abs(e[i] - (i == k ? double(n) : 0.0)), 0.0, 1e-12) << i;
}

TEST(Fft, MatchesADirectTransformAndRoundTrips) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (std::size_t n : {2u, 8u, 256u, 4096u}) {
        std::vector<std::complex<double>> x(n);
        for (auto& v : x) v = {u(rng), u(rng)};
        auto X = x;
        fftInPlace(X, false);
        // The direct sum takes n * n steps, so it is limited to the smaller sizes; 4096 is checked
        // by the round trip alone.
        if (n <= 256) {
            for (std::size_t k = 0; k < n; ++k) {
                std::complex<double> s = 0;
                // Taking j * k modulo n keeps the angle within one turn, so the reference does not
                // lose precision to large arguments.
                for (std::size_t j = 0; j < n; ++j)
                    s += x[j] * std::polar(1.0, -2 * std::numbers::pi * double((j * k) % n) / double(n));
                EXPECT_NEAR(std::abs(X[k] - s), 0.0, 1e-11 * double(n));
            }
        }
        fftInPlace(X, true);
        for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(std::abs(X[j] - x[j] * double(n)), 0.0, 1e-10 * double(n));
    }
}

// The transform must give exactly the numbers of the plain textbook loop, whatever is done to
// make it fast: swap pass, then w advanced by std::complex multiplication inside every group.
TEST(Fft, EqualsTheTextbookLoopBitForBit) {
    const auto textbook = [](std::vector<std::complex<double>>& a, bool inverse) {
        const std::size_t n = a.size();
        // j runs through the bit-reversed values of i by adding one from the top bit downwards.
        // For n = 8, i = 1, 2, 3 gives j = 4, 2, 6. The test i < j swaps each pair once; a second
        // swap would undo the first.
        for (std::size_t i = 1, j = 0; i < n; ++i) {
            std::size_t bit = n >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) std::swap(a[i], a[j]);
        }
        for (std::size_t len = 2; len <= n; len <<= 1) {
            const double angle = (inverse ? 2 : -2) * std::numbers::pi / double(len);
            const std::complex<double> wlen(std::cos(angle), std::sin(angle));
            for (std::size_t s = 0; s < n; s += len) {
                // w restarts at 1 in every group, so its rounding errors grow within a group but
                // don't carry over to the next. Factors taken directly from cos and sin would
                // round differently and fail the comparison.
                std::complex<double> w(1, 0);
                for (std::size_t k = 0; k < len / 2; ++k) {
                    // Both values are read before either slot is written, since the results
                    // overwrite the inputs.
                    const std::complex<double> u = a[s + k], v = a[s + k + len / 2] * w;
                    a[s + k] = u + v;
                    a[s + k + len / 2] = u - v;
                    w *= wlen;
                }
            }
        }
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    for (std::size_t n : {2u, 4u, 16u, 1024u, 32768u}) {
        for (bool inverse : {false, true}) {
            std::vector<std::complex<double>> x(n);
            // The size 1024 gets purely real input, so zero imaginary parts are covered too.
            for (auto& v : x) v = {u(rng), n == 1024 ? 0.0 : u(rng)};
            // The swap pass moves this element to slot 1, where it is multiplied by w = 1.
            // Negative zeros matter because that product can change the sign of a zero, which ==
            // would not notice but memcmp does.
            x[n / 2] = {-0.0, -0.0};
            auto expected = x;
            textbook(expected, inverse);
            fftInPlace(x, inverse);
            // Counting the differences gives one message per run instead of up to 32768.
            std::size_t differing = 0;
            for (std::size_t i = 0; i < n; ++i)
                differing += std::memcmp(&x[i], &expected[i], sizeof x[i]) != 0;
            EXPECT_EQ(differing, 0u) << "n = " << n << (inverse ? " inverse" : " forward");
        }
    }
}

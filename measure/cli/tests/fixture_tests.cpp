/*
 * Checks the five fixtures that Fixture::create builds by name, comparing their output with
 * closed-form values. Most cases go through two helpers: made creates a fixture and resets it for
 * a sample rate, then run pushes a signal through process and returns the result. A fixture keeps
 * its state between run calls, so the tests reset it before starting an unrelated signal. The
 * reverb tests also read the public delay lines, positions and gains directly.
 */
#include "kelvane/fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using kelvane::Fixture;

namespace {

// Taking x by value lets process overwrite the copy in place, so the caller's input survives for
// comparison with the output.
std::vector<double> run(Fixture& f, std::vector<double> x) {
    f.process(x.data(), x.size());
    return x;
}

std::unique_ptr<Fixture> made(const char* name, double rate = 48000) {
    auto f = Fixture::create(name);
    EXPECT_NE(f, nullptr) << name;
    f->reset(rate, 256);
    return f;
}

}  // namespace

TEST(Fixture, NamesAreExactAndLowerCase) {
    const std::pair<const char*, Fixture::Kind> known[] = {{"unity", Fixture::Kind::Unity},
                                                           {"lowpass", Fixture::Kind::Lowpass},
                                                           {"saturator", Fixture::Kind::Saturator},
                                                           {"compressor", Fixture::Kind::Compressor},
                                                           {"reverb", Fixture::Kind::Reverb}};
    for (const auto& [name, kind] : known) {
        auto f = Fixture::create(name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->kind, kind);
    }
    // A wrong case, an empty name, a trailing space or an unknown word must yield null, not a
    // nearest match.
    for (const char* bad : {"Lowpass", "UNITY", "", "reverb ", "limiter"}) EXPECT_EQ(Fixture::create(bad), nullptr) << bad;
}

TEST(Fixture, UnityLowpassAndSaturator) {
    auto unity = made("unity");
    const std::vector<double> odd = {0.1, -0.7, 1e-300, -0.0, 3.0, std::nextafter(1.0, 2.0)};
    const auto same = run(*unity, odd);
    // Equality treats -0.0 and 0.0 as the same, so the sign needs its own check before the vectors
    // are compared.
    for (std::size_t i = 0; i < odd.size(); ++i) EXPECT_EQ(std::signbit(same[i]), std::signbit(odd[i]));
    EXPECT_EQ(same, odd);

    auto lowpass = made("lowpass");
    // One-pole coefficient for 3000 Hz: a is about 0.6752, so a unit step gives 0.3248 first, then
    // 0.3248 + 0.6752 * 0.3248 = 0.5441.
    const double a = std::exp(-2.0 * std::numbers::pi * 3000.0 / 48000.0);
    const auto y = run(*lowpass, std::vector<double>(2000, 1.0));
    EXPECT_NEAR(y[0], 1.0 - a, 1e-15);
    EXPECT_NEAR(y[0], 0.3248, 5e-5);
    EXPECT_NEAR(y[1], (1.0 - a) + a * y[0], 1e-15);
    EXPECT_NEAR(y.back(), 1.0, 1e-12);
    // Reset clears the state: the first output repeats.
    lowpass->reset(48000, 256);
    EXPECT_NEAR(run(*lowpass, {1.0})[0], 1.0 - a, 1e-15);

    auto sat = made("saturator");
    const auto s = run(*sat, {0.0, 0.1, 100.0, -100.0, 1e6});
    EXPECT_EQ(s[0], 0.0);
    EXPECT_NEAR(s[1], std::tanh(0.3) / 3.0, 1e-15);
    EXPECT_NEAR(s[2], 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(s[3], -1.0 / 3.0, 1e-12);
    // The bound is inclusive because tanh rounds to exactly 1 in double for large inputs such as
    // 100.
    for (double v : s) EXPECT_LE(std::fabs(v), 1.0 / 3.0);
}

TEST(Fixture, CompressorPassesQuietSignalsAndSettlesLoudOnes) {
    auto comp = made("compressor");
    EXPECT_EQ(run(*comp, std::vector<double>(100, 0.0)), std::vector<double>(100, 0.0));

    // -20 dB stays under the -18 dB threshold: untouched.
    comp->reset(48000, 256);
    const std::vector<double> quiet(4800, 0.1);
    // Exact equality holds only if the gain below the threshold is exactly 1.
    EXPECT_EQ(run(*comp, quiet), quiet);

    // A constant 0.5 (-6.02 dB) is 12.04 dB over; the output sits 3/4 of that lower.
    comp->reset(48000, 256);
    const auto y = run(*comp, std::vector<double>(48000, 0.5));
    EXPECT_NEAR(comp->envelope, 0.5, 1e-9);
    // With the envelope settled at 0.5, the reduction is 0.75 * (18 - 6.02) = 8.98 dB, which
    // brings 0.5 down to about 0.1777.
    EXPECT_NEAR(y.back(), 0.5 * std::pow(10.0, -0.75 * (20 * std::log10(0.5) + 18.0) / 20.0), 1e-9);
    EXPECT_NEAR(y.back(), 0.1777, 5e-4);
    // The attack is not instant: the first sample is barely reduced.
    EXPECT_GT(y[0], 0.49);
}

TEST(Fixture, ReverbLinesAndFirstEcho) {
    struct Case {
        double rate;
        std::vector<std::size_t> lengths;
    };
    const Case cases[] = {
        {48000, {960, 1695, 1760, 1623, 1548, 1390, 1476, 245, 605}},
        {44100, {882, 1557, 1617, 1491, 1422, 1277, 1356, 225, 556}},
    };
    for (const Case& c : cases) {
        auto rev = made("reverb", c.rate);
        // The first pass checks the state left by made, the second the state after a reset of used
        // lines.
        for (int twice = 0; twice < 2; ++twice) {
            ASSERT_EQ(rev->lines.size(), 9u);
            for (std::size_t i = 0; i < 9; ++i) {
                EXPECT_EQ(rev->lines[i].size(), c.lengths[i]) << c.rate << " line " << i;
                for (double v : rev->lines[i]) ASSERT_EQ(v, 0.0);
                EXPECT_EQ(rev->positions[i], 0u);
            }
            EXPECT_EQ(rev->gains[0], 0.0);
            for (std::size_t k = 1; k <= 6; ++k)
                EXPECT_NEAR(rev->gains[k], std::pow(10.0, -3.0 * double(c.lengths[k]) / (1.2 * c.rate)), 1e-15);
            EXPECT_EQ(rev->gains[7], 0.5);
            EXPECT_EQ(rev->gains[8], 0.5);
            // Dirty the lines, then reset again: same lines, all zero.
            run(*rev, std::vector<double>(3000, 0.3));
            rev->reset(c.rate, 256);
        }
    }

    auto rev = made("reverb");
    std::vector<double> impulse(2000, 0.0);
    impulse[0] = 1.0;
    const auto y = run(*rev, impulse);
    for (std::size_t i = 0; i < 960; ++i) ASSERT_EQ(y[i], 0.0) << i;
    EXPECT_DOUBLE_EQ(y[960], 0.25);
}

TEST(Fixture, ReverbNeverResetBuildsItsLinesForTheDefaultRate) {
    // Skips made on purpose, since that helper calls reset; the 960-sample line shows the default
    // matches 48000 Hz.
    auto rev = Fixture::create("reverb");
    std::vector<double> impulse(1000, 0.0);
    impulse[0] = 1.0;
    const auto y = run(*rev, impulse);
    ASSERT_EQ(rev->lines.size(), 9u);
    EXPECT_EQ(rev->lines[0].size(), 960u);
    EXPECT_EQ(y[959], 0.0);
    EXPECT_DOUBLE_EQ(y[960], 0.25);
}

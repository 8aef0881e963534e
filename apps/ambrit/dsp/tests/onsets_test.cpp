// Onset alignment: B made from A by sox (delayed, quieter) is found and refined to the sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ambrit/onsets.h"
#include "ambrit/readers.h"
#include "signals.h"

using namespace ambrit_test;

namespace {

// Twenty seconds of hits at irregular times: noise bursts, low thumps and high ticks.
Stereo material(double seconds, std::uint32_t seed) {
    const std::size_t n = std::size_t(kRate * seconds);
    Stereo s{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
    const std::vector<float> hiss = noise(1.0, n, seed);
    // The first hit starts 9600 samples in, so the signal opens with 0.2 s of silence.
    std::size_t at = std::size_t(0.2 * kRate);
    std::uint32_t r = seed;
    while (at < n) {
        r = r * 1664525u + 1013904223u;
        // The top two bits choose the hit: 0 gives a thump of 60 to 119 Hz, 1 a tick of 400 to
        // 1199 Hz, and 2 and 3 leave freq at 0, which selects noise below.
        const int kind = int(r >> 30);
        const double freq = kind == 0 ? 60 + (r >> 20) % 60 : kind == 1 ? 400 + (r >> 16) % 800 : 0;
        const double decay = kind == 0 ? 12 : 30;
        // A hit lasts 0.25 s (12000 samples) or until the buffer ends. Starts can be only 0.12 s
        // apart, so hits may overlap and are added rather than assigned.
        for (std::size_t i = 0; i < std::size_t(0.25 * kRate) && at + i < n; ++i) {
            const double t = double(i) / kRate, env = std::exp(-decay * t);
            const double v = freq > 0 ? std::sin(2 * M_PI * freq * t) : hiss[at + i];
            s.left[at + i] += float(0.3 * env * v);
            // Right takes its noise backwards from the end of hiss, so bursts differ between the
            // channels while tones differ only in level.
            s.right[at + i] += float(0.25 * env * (freq > 0 ? v : hiss[n - 1 - at - i]));
        }
        // The gap runs from 0.12 s to just under 0.57 s; a remainder of 500 gives 0.12 + 0.225 =
        // 0.345 s, or 16560 samples.
        at += std::size_t((0.12 + double((r >> 8) % 1000) / 1000.0 * 0.45) * kRate);
    }
    return s;
}

// Fields and samples go out in the machine's own byte order, which must be little-endian for RIFF.
// The stream closes on return, so the file is complete before sox opens it.
void writeFloatWav(const std::filesystem::path& p, const Stereo& s) {
    std::ofstream out(p, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    // Two 4-byte samples make 8 bytes a frame: 20 s is 960000 frames or 7680000 bytes.
    const std::uint32_t data = std::uint32_t(s.left.size() * 8);
    out.write("RIFF", 4);
    u32(36 + data);
    out.write("WAVEfmt ", 8);
    u32(16);
    // Format tag 3 means IEEE float samples.
    u16(3);
    u16(2);
    u32(std::uint32_t(kRate));
    u32(std::uint32_t(kRate) * 8);
    u16(8);
    u16(32);
    out.write("data", 4);
    u32(data);
    for (std::size_t i = 0; i < s.left.size(); ++i) {
        out.write(reinterpret_cast<const char*>(&s.left[i]), 4);
        out.write(reinterpret_cast<const char*>(&s.right[i]), 4);
    }
}

// Curves can only be aligned when their hops are equal, so the tests share this 0.01 s.
kelvane::OnsetCurves curves(const Stereo& s) { return kelvane::onsetCurves(s.left, s.right, kRate, 0.01); }

}  // namespace

TEST(Alignment, FindsBDelayedBySoxAndRefinesItToTheSample) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed (Debian package sox)";
    // The process id keeps test runs at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("ambrit-align-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const Stereo a = material(20, 77);
    writeFloatWav(dir / "a.wav", a);
    struct Case {
        const char* name;
        const char* effects;
    };
    const Case cases[] = {{"delayed 1.5 s", "pad 1.5"}, {"delayed 1.5 s and 6 dB quieter", "pad 1.5 vol -6dB"}};
    for (const Case& c : cases) {
        // The -D option turns off sox's dither. The effects stay outside the quotes so that the
        // shell splits them into separate arguments.
        const std::string cmd = "sox -D '" + (dir / "a.wav").string() + "' '" + (dir / "b.wav").string() + "' " + c.effects;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const kelvane::WaveAudio b = kelvane::readAudio(dir / "b.wav", 0);
        ASSERT_EQ(b.sampleRate, 48000u);
        const Stereo bs{b.left, b.right};
        const kelvane::AlignResult r = kelvane::alignOnsets(curves(a), curves(bs), 30);
        EXPECT_EQ(r.status, 2) << c.name << " score " << r.score << " ratio " << r.ratio << " agree " << r.agree;
        // The coarse offset may miss by one hop, 0.01 s or 480 samples; the waveform refinement
        // has to close that gap.
        EXPECT_NEAR(r.offset, 1.5, 0.01) << c.name;
        const double refined = kelvane::refineOffsetOnWaveform(a.left, a.right, bs.left, bs.right, kRate, r.offset, 0.012);
        // 1.5 s at 48 kHz is 72000 samples, compared exactly, so a result one sample off fails.
        EXPECT_EQ(refined * kRate, 72000.0) << c.name;
    }
    std::filesystem::remove_all(dir);
}

TEST(Alignment, GivesNoResultWithoutEnoughMaterial) {
    const Stereo a = material(20, 5);
    // The same seed gives the same hits as the start of a, so it is the length, not different
    // material, that must prevent a result.
    const Stereo shortB = material(5.9, 5);
    const std::size_t n = std::size_t(kRate * 20);
    const Stereo silence{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
    struct Case {
        const char* name;
        kelvane::OnsetCurves a, b;
        double maxLag;
    };
    kelvane::OnsetCurves otherHop = kelvane::onsetCurves(a.left, a.right, kRate, 0.02);
    const Case cases[] = {
        {"silence against material", curves(a), curves(silence), 30},
        {"silence against silence", curves(silence), curves(silence), 30},
        {"B under 6 s", curves(a), curves(shortB), 30},
        {"A under 6 s", curves(shortB), curves(a), 30},
        {"different hops", curves(a), otherHop, 30},
        {"negative lag limit", curves(a), curves(a), -1},
        {"lag limit not finite", curves(a), curves(a), INFINITY},
    };
    for (const Case& c : cases) {
        const kelvane::AlignResult r = kelvane::alignOnsets(c.a, c.b, c.maxLag);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.offset, 0.0) << c.name;
    }
    for (const auto& curve : curves(silence).curves)
        for (float v : curve) ASSERT_EQ(v, 0.0f) << "silence has no onsets";
    // The same file against itself: offset 0, confident; refinement keeps it.
    const kelvane::AlignResult self = kelvane::alignOnsets(curves(a), curves(a), 30);
    EXPECT_EQ(self.status, 2);
    EXPECT_NEAR(self.offset, 0, 1e-9);
    EXPECT_EQ(kelvane::refineOffsetOnWaveform(a.left, a.right, a.left, a.right, kRate, 0.0, 0.012), 0.0);
    // Too short for a refinement: the coarse offset comes back unchanged.
    const std::vector<float> tiny(8000, 0.1f);
    EXPECT_EQ(kelvane::refineOffsetOnWaveform(tiny, tiny, a.left, a.right, kRate, 0.25, 0.012), 0.25);
}

TEST(Alignment, OnsetCurvesRiseAtHitsAndHaveOnePointAStep) {
    const Stereo a = material(3, 9);
    const kelvane::OnsetCurves c = kelvane::onsetCurves(a.left, a.right, kRate, 0.01);
    EXPECT_EQ(c.hop, 0.01);
    for (const auto& curve : c.curves) {
        // 3 s at a hop of 0.01 s make 300 points.
        ASSERT_EQ(curve.size(), 300u);
        // Comparing a value with itself fails only for NaN.
        EXPECT_EQ(curve[0], curve[0]);
        EXPECT_GT(*std::max_element(curve.begin(), curve.end()), 10.0f) << "a hit rises by tens of dB";
    }
    // Non-finite samples count as silence.
    Stereo bad = a;
    bad.left[1000] = NAN;
    bad.right[1000] = INFINITY;
    for (const auto& curve : kelvane::onsetCurves(bad.left, bad.right, kRate, 0.01).curves)
        for (float v : curve) ASSERT_TRUE(std::isfinite(v));
}

TEST(Alignment, WhitenedCorrelationPeaksAtTheShiftInStandardDeviations) {
    std::vector<float> x = noise(1.0, 500, 3), y(500, 0.0f);
    // y is x delayed by 7 samples: its first 7 stay zero and the last 7 of x are dropped.
    for (std::size_t i = 0; i + 7 < 500; ++i) y[i + 7] = x[i];
    const std::vector<double> w = kelvane::onset_detail::whitenedCorrelation(x, y, 20, 0.9);
    // Lags from -20 to 20 make 41 values, with lag 0 at index 20. A later second signal has a
    // positive lag, so the peak belongs at index 27.
    ASSERT_EQ(w.size(), 41u);
    EXPECT_EQ(std::max_element(w.begin(), w.end()) - w.begin(), 20 + 7);
    double mean = 0;
    for (double v : w) mean += v;
    EXPECT_NEAR(mean / 41, 0, 1e-12);
    // A one-sample input still returns the full 2 * 5 + 1 = 11 lags, all zero.
    EXPECT_EQ(kelvane::onset_detail::whitenedCorrelation({1.0f}, y, 5, 0.9), std::vector<double>(11, 0.0));
}

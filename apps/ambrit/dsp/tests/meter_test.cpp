// gravenor::LoudnessMeter against its closed forms and against libebur128 on the same signals.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "gravenor/loudness_meter.h"
#include "kv/testhost.h"
#include "signals.h"

using namespace ambrit_test;
using gravenor::LoudnessMeter;

namespace {

// Feeds [from, to) cut at block boundaries, calling `each` after every completed block.
template <class F>
void feed(LoudnessMeter& m, const float* l, const float* r, int nch, std::size_t n, F each) {
    // For mono the caller may pass a null r, as nch is then 1.
    const float* chans[2] = {l, r};
    std::size_t at = 0;
    while (at < n) {
        // Takes no more than the room left in the current block, so one call completes at most one
        // block and `each` sees the meter right at the boundary. With 480-sample blocks and an
        // empty block, 4800 samples take ten calls.
        const std::size_t c = std::min<std::size_t>(std::size_t(m.blockLength - m.blockFill), n - at);
        if (m.ProcessSegment(chans, nch, std::int32_t(at), std::int32_t(c))) each();
        at += c;
    }
}
// The same path with a callback that does nothing.
void feed(LoudnessMeter& m, const float* l, const float* r, int nch, std::size_t n) {
    feed(m, l, r, nch, n, [] {});
}

std::unique_ptr<LoudnessMeter> prepared(double rate) {
    auto m = std::make_unique<LoudnessMeter>();
    gravenor::prepare(*m, rate);
    return m;
}

}  // namespace

TEST(LoudnessMeter, PreparesTheBs1770CoefficientsAt48k) {
    const auto m = prepared(48000);
    // A block is 10 ms, so 40 blocks make the momentary window and 300 the short-term one.
    EXPECT_EQ(m->blockLength, 480);
    // Listed as b0, b1, b2, a1, a2, with a0 normalised to 1.
    const double shelf[5] = {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585};
    for (int c = 0; c < 2; ++c) {
        const gravenor::Biquad& s = m->shelf[c];
        const double got[5] = {s.b0, s.b1, s.b2, s.a1, s.a2};
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(got[i], shelf[i], 1e-12) << "shelf " << i;
        // The numerator is exactly 1, -2, 1 without any gain scaling, so it is compared without a
        // tolerance.
        EXPECT_EQ(m->highPass[c].b0, 1.0);
        EXPECT_EQ(m->highPass[c].b1, -2.0);
        EXPECT_EQ(m->highPass[c].b2, 1.0);
        EXPECT_NEAR(m->highPass[c].a1, -1.99004745483398, 1e-12);
        EXPECT_NEAR(m->highPass[c].a2, 0.99007225036621, 1e-12);
    }
    struct Case {
        double rate;
        int blockLength;
    };
    // The length is a hundredth of the rate, rounded, and at least 1. 22050 gives 220.5 and so
    // 221; 0.5 gives 0.005, which would round to an empty block.
    for (const Case& c : {Case{44100, 441}, Case{96000, 960}, Case{22050, 221}, Case{50, 1}, Case{0.5, 1}})
        EXPECT_EQ(prepared(c.rate)->blockLength, c.blockLength) << c.rate;
}

TEST(LoudnessMeter, ReadsTheClosedFormsOfSilenceAndA997HzTone) {
    const double rate = 48000;
    const auto silent = prepared(rate);
    const std::vector<float> zeros(size_t(rate * 5), 0.0f);
    feed(*silent, zeros.data(), zeros.data(), 2, zeros.size());
    EXPECT_EQ(gravenor::momentaryLoudness(*silent), -INFINITY);
    EXPECT_EQ(gravenor::shortTermLoudness(*silent), -INFINITY);
    EXPECT_EQ(gravenor::integratedLoudness(*silent), -INFINITY);
    EXPECT_EQ(silent->gatedMeanSquare, 0.0);

    // Amplitude 0.1 has a mean square of 0.005. Two such channels add up to 0.01, or -20 dB, and
    // at 997 Hz the gain of the weighting filters cancels the -0.691 offset.
    const std::vector<float> t = tone(997, 0.1, rate, size_t(rate * 4));
    const auto m = prepared(rate);
    const auto mono = prepared(rate);
    int blocks = 0;
    feed(*m, t.data(), t.data(), 2, t.size(), [&] {
        ++blocks;
        // The first gating measurement needs a full 400 ms, so with 39 blocks the gated mean is
        // still empty.
        if (blocks == 39) {
            EXPECT_EQ(m->gatedMeanSquare, 0.0) << "no histogram entry before the 40th block";
        }
        if (blocks == 40) {
            EXPECT_NEAR(gravenor::momentaryLoudness(*m), -20.0, 0.01);
            EXPECT_NEAR(gravenor::integratedLoudness(*m), -20.0, 0.01) << "from the first histogram entry on";
        }
        // 300 blocks are 3 s, the first moment at which the short-term window is full.
        if (blocks == 300) {
            EXPECT_NEAR(gravenor::shortTermLoudness(*m), -20.0, 0.01);
        }
    });
    feed(*mono, t.data(), nullptr, 1, t.size());
    // Energies add over channels, so two equal channels read 3.01 dB above one. The tolerance is
    // tiny because both meters filter the same samples.
    EXPECT_NEAR(gravenor::momentaryLoudness(*m) - gravenor::momentaryLoudness(*mono), 10 * std::log10(2.0), 1e-9);
    EXPECT_NEAR(gravenor::integratedLoudness(*m), -20.0, 0.01);
}

TEST(LoudnessMeter, RecomputingTheSumsEvery300BlocksKeepsIdenticalBlocksExact) {
    // One sample a block, a constant energy: the running sums and the recomputed ones agree.
    auto m = prepared(48000);
    // With one sample per block the test can set the block energy itself and leave the filters
    // out.
    m->blockLength = 1;
    double before[2] = {0, 0};
    for (int b = 1; b <= 600; ++b) {
        // 0.25 and its sums are exact in binary, for example 300 x 0.25 = 75. Adding and
        // subtracting therefore brings no rounding that could hide or imitate a difference.
        m->blockEnergy = 0.25;
        m->blockFill = 1;
        m->CompleteBlock();
        // Taken one block before the first recomputation. The short-term window then holds 299
        // blocks, so the equality at block 300 also requires a mean over the blocks present and
        // not over a fixed 300.
        if (b == 299) {
            before[0] = gravenor::momentaryLoudness(*m);
            before[1] = gravenor::shortTermLoudness(*m);
        }
        if (b == 300 || b == 600) {
            // The write position wraps at 300 and 600, the two points where the sums are computed
            // afresh.
            EXPECT_EQ(m->writeIndex, 0);
            EXPECT_EQ(gravenor::momentaryLoudness(*m), before[0]) << b;
            EXPECT_EQ(gravenor::shortTermLoudness(*m), before[1]) << b;
        }
    }
    // The fill count stops at the window size while the count of finished blocks runs on.
    EXPECT_EQ(m->filled, 300);
    EXPECT_EQ(m->blocksDone, 600);
}

TEST(LoudnessMeter, TheHistogramGatesAtMinus70AndClampsAtPlus10) {
    struct Case {
        double lufs;
        int bin;  // -1: not entered
    };
    // Bins are 0.1 LU wide and start at -70. -69.95 is half a bin up and lands in 0, and -20 is 50
    // LU up and lands in 500. 10.0 would be bin 800, one past the end, so it goes into 799
    // together with all louder values.
    const Case cases[] = {{-70.01, -1}, {-69.95, 0}, {-20.0, 500}, {9.95, 799}, {10.0, 799}, {25.0, 799}};
    for (const Case& c : cases) {
        auto m = prepared(48000);
        m->blockLength = 1;
        // Inverts loudness = -0.691 + 10 log10(energy). For -20 this gives 10^-1.9309, about
        // 0.0117.
        const double energy = std::pow(10.0, (c.lufs + 0.691) / 10);
        // Forty equal blocks produce exactly one gating measurement, so at most one bin can be
        // filled.
        for (int b = 0; b < 40; ++b) {
            m->blockEnergy = energy;
            m->CompleteBlock();
        }
        std::uint64_t total = 0;
        // Stays at -1 when no bin is filled, which matches the table entry for a gated value.
        int at = -1;
        for (int i = 0; i < gravenor::kHistogramBins; ++i) {
            total += m->histogramCount[i];
            if (m->histogramCount[i]) at = i;
        }
        EXPECT_EQ(total, c.bin < 0 ? 0u : 1u) << c.lufs;
        EXPECT_EQ(at, c.bin) << c.lufs;
    }
}

TEST(LoudnessMeter, ClearingTheIntegratedMeasurementKeepsTheWindowsRunning) {
    const double rate = 48000;
    auto m = prepared(rate);
    const std::vector<float> t = tone(997, 0.1, rate, size_t(rate * 4));
    feed(*m, t.data(), t.data(), 2, t.size());
    // Saved before the clear and compared exactly afterwards: the windows must be left alone, not
    // rebuilt.
    const double momentary = gravenor::momentaryLoudness(*m), shortTerm = gravenor::shortTermLoudness(*m);
    gravenor::clearIntegrated(*m);
    EXPECT_EQ(gravenor::integratedLoudness(*m), -INFINITY);
    // The block count starts over, so the next histogram entry again has to wait for 40 blocks.
    EXPECT_EQ(m->blocksDone, 0);
    EXPECT_EQ(gravenor::momentaryLoudness(*m), momentary);
    EXPECT_EQ(gravenor::shortTermLoudness(*m), shortTerm);
    // 0.4 s is just those 40 blocks. The first 4 s held 3988 whole cycles, so starting the tone
    // again from its beginning causes no jump.
    feed(*m, t.data(), t.data(), 2, size_t(rate * 0.4));
    EXPECT_NEAR(gravenor::integratedLoudness(*m), -20.0, 0.01) << "measures again from the 40th block on";
}

TEST(LoudnessMeter, MatchesLibebur128OnTonesAndSteppedNoise) {
    struct Case {
        const char* name;
        double rate;
        int channels;
        int signal;  // 0 tone, 1 stepped noise, 2 quiet tone and loud noise
    };
    const Case cases[] = {
        {"tone 48k stereo", 48000, 2, 0},   {"noise 48k stereo", 48000, 2, 1}, {"noise 44.1k stereo", 44100, 2, 1},
        {"noise 96k stereo", 96000, 2, 1},  {"tone 44.1k mono", 44100, 1, 0},  {"noise 48k mono", 48000, 1, 1},
        {"mixed 96k stereo", 96000, 2, 2},
    };
    for (const Case& c : cases) {
        const double seconds = 12;
        const std::size_t n = std::size_t(c.rate * seconds);
        std::vector<float> l, r;
        if (c.signal == 0) {
            l = tone(440, 0.3, c.rate, n);
            r = tone(2500, 0.05, c.rate, n);
        } else {
            l = steppedNoise(c.rate, seconds, 0.7, {-12, -30, -18, -45, -24}, 1);
            r = steppedNoise(c.rate, seconds, 1.1, {-15, -20, -60, -10}, 2);
            // Scales the left noise down by 14 dB and adds a 60 Hz sine of amplitude 0.1, so one
            // channel mixes low-frequency content with the stepped noise.
            if (c.signal == 2)
                for (std::size_t i = 0; i < n; ++i) l[i] = l[i] * 0.2f + float(0.1 * std::sin(2 * M_PI * 60 * double(i) / c.rate));
        }
        auto m = prepared(c.rate);
        ebur128_state* st = ebur128_init(unsigned(c.channels), static_cast<unsigned long>(c.rate), EBUR128_MODE_I | EBUR128_MODE_S);
        ASSERT_NE(st, nullptr);
        // 100 ms is ten whole blocks at each of the listed rates, for example 4410 = 10 x 441. The
        // meter thus stands on a block boundary whenever it is compared.
        const std::size_t hop = std::size_t(c.rate / 10);
        std::vector<float> inter(hop * std::size_t(c.channels));
        int checked = 0;
        double worstM = 0, worstS = 0;
        for (std::size_t b = hop; b <= n; b += hop) {
            feed(*m, l.data() + (b - hop), r.data() + (b - hop), c.channels, hop);
            for (std::size_t i = 0; i < hop; ++i) {
                inter[i * std::size_t(c.channels)] = l[b - hop + i];
                // For mono the stride is 1 and the right signal is left out, as it is in the
                // meter.
                if (c.channels == 2) inter[i * 2 + 1] = r[b - hop + i];
            }
            ebur128_add_frames_float(st, inter.data(), hop);
            double M, S;
            ebur128_loudness_momentary(st, &M);
            ebur128_loudness_shortterm(st, &S);
            const double t = double(b) / c.rate;
            // Comparison starts when each window is full, at the 4th step for momentary and the
            // 30th for short-term.
            if (t >= 0.4 - 1e-9) worstM = std::max(worstM, std::abs(gravenor::momentaryLoudness(*m) - M));
            if (t >= 3 - 1e-9) worstS = std::max(worstS, std::abs(gravenor::shortTermLoudness(*m) - S));
            ++checked;
        }
        double I;
        // Must come before the destroy call, which frees the state.
        ebur128_loudness_global(st, &I);
        ebur128_destroy(&st);
        // 12 s gives 120 steps. Without this check, a loop that never ran would leave both worst
        // values at 0 and pass.
        EXPECT_GT(checked, 100) << c.name;
        EXPECT_LE(worstM, 0.01) << c.name << ": momentary";
        EXPECT_LE(worstS, 0.01) << c.name << ": short-term";
        // Wider than the 0.01 of the windows: the gate works on histogram bins that are themselves
        // 0.1 LU wide.
        EXPECT_NEAR(gravenor::integratedLoudness(*m), I, 0.1) << c.name << ": integrated";
    }
}

TEST(LoudnessMeter, FeedingAllocatesNothing) {
    // Without the probe the counters would prove nothing, so the test is skipped instead of
    // passing.
    if (!kv::testhost::AllocationProbe::installed()) GTEST_SKIP() << "the allocation probe is not linked";
    const std::vector<float> t = tone(997, 0.5, 48000, 48000 * 5);
    // Signal and meter are created before the probe is armed, because their own allocations are
    // not what is measured.
    auto m = prepared(48000);
    kv::testhost::AllocationProbe::reset();
    kv::testhost::AllocationProbe::arm(true);
    feed(*m, t.data(), t.data(), 2, t.size());
    gravenor::clearIntegrated(*m);
    // Preparing again for another rate is part of the armed stretch, so a change of block length
    // must not allocate either.
    gravenor::prepare(*m, 44100);
    feed(*m, t.data(), t.data(), 2, t.size());
    // Disarmed before the expectations, so that nothing the test framework allocates can be
    // counted.
    kv::testhost::AllocationProbe::arm(false);
    EXPECT_EQ(kv::testhost::AllocationProbe::allocations(), 0u);
    EXPECT_EQ(kv::testhost::AllocationProbe::locks(), 0u);
}

// The live leveller against closed forms: delayed input times the gain rule's factor, and the
// ramp, bleed and queue rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "skarn/leveller.h"

using namespace skarn;

namespace {
constexpr double kRate = 48000;

// Strokes of a decaying 200 Hz tone every `spacing` seconds, each at its own amplitude.
std::vector<float> strokes(const std::vector<float>& amps, double spacing, double seconds) {
    std::vector<float> x(size_t(seconds * kRate), 0.0f);
    for (size_t k = 0; k < amps.size(); ++k) {
        // The first stroke starts at sample 2400; with a spacing of 0.2 s the second starts at
        // 12000.
        const size_t start = size_t((0.05 + spacing * double(k)) * kRate);
        // Each stroke lasts 3840 samples. With a 15 ms decay constant it has fallen to about 0.5%
        // by then, so cutting it off leaves a negligible step.
        for (size_t i = 0; i < size_t(0.08 * kRate) && start + i < x.size(); ++i) {
            const double t = double(i) / kRate;
            x[start + i] = float(amps[k] * std::sin(2 * M_PI * 200 * t) * std::exp(-t / 0.015));
        }
    }
    return x;
}

// Takes the signal by value because process works in place: the caller keeps its input for
// comparison and gets the output back. The last block may be short, as with 24000 samples in
// blocks of 512, which end with one of 448.
std::vector<float> run(RealtimeLeveller& lev, std::vector<float> x, int block = 512) {
    for (size_t at = 0; at < x.size(); at += size_t(block)) {
        float* ch[1] = {x.data() + at};
        lev.process(ch, 1, int32_t(std::min<size_t>(size_t(block), x.size() - at)));
    }
    return x;
}
}  // namespace

TEST(Leveller, OutputIsTheDelayedInputTimesTheRulesGain) {
    // One stroke: after its fade the output must be input(n - look-ahead) x 10^(gain/20)
    // x output gain, with the gain of the rule for the level the detector measured.
    struct Case {
        const char* name;
        float amp, outputDb;
        int32_t measure;
    } cases[] = {{"quiet stroke boosted", 0.1f, 0, 0}, {"loud stroke cut", 0.9f, 0, 0},
                 {"output gain applies on top", 0.1f, -3, 0}, {"RMS measure", 0.5f, 0, 1}};
    for (const Case& c : cases) {
        RealtimeLeveller lev;
        lev.prepare(kRate, 1);
        lev.level.outputDb = c.outputDb;
        lev.level.measure = c.measure;
        const std::vector<float> in = strokes({c.amp}, 1, 0.5);
        const std::vector<float> out = run(lev, in);
        ASSERT_EQ(lev.logCount(), 1) << c.name;
        RealtimeLeveller::LogValue hit;
        ASSERT_TRUE(lev.readLog(0, hit));
        Hit h;
        // The log keeps a single level, whichever measure was chosen. Filling both fields lets
        // keyGainDb find it under either setting.
        h.peakDb = h.rmsDb = hit.levelDb;
        EXPECT_NEAR(hit.gainDb, keyGainDb(h, lev.level), 1e-5) << c.name;
        const float g = float(std::pow(10.0, hit.gainDb * 0.05) * std::pow(10.0, c.outputDb * 0.05));
        const int64_t L = lev.lookAhead();
        EXPECT_EQ(L, int64_t(0.026 * kRate));
        const int64_t onset = hit.position;
        // The logged position is on the output timeline, so the look-ahead is subtracted before
        // comparing with the stroke's start. The detector may be up to 1 ms, or 48 samples, off.
        EXPECT_NEAR(double(onset - L), 0.05 * kRate, kRate / 1000) << c.name;
        // The check runs to the end of the buffer, so it relies on the default hold setting
        // leaving the gain in place; a recovery ramp would make it fail.
        for (int64_t n = onset; n < int64_t(out.size()); ++n)
            ASSERT_NEAR(out[size_t(n)], in[size_t(n - L)] * g, 1e-6) << c.name << " at " << n;
        for (int64_t n = 0; n < L; ++n) ASSERT_EQ(out[size_t(n)], 0.0f) << "the first look-ahead is silent";
    }
}

// The -6 dB output gain is set so that it would show if bypass let it through. Blocks of 100 are
// shorter than the look-ahead, so the delay has to carry samples across several calls.
TEST(Leveller, BypassPassesTheDelayedSignalUnchanged) {
    RealtimeLeveller lev;
    lev.prepare(kRate, 1);
    lev.level.bypass = true;
    lev.level.outputDb = -6;
    const std::vector<float> in = strokes({0.05f, 0.9f}, 0.2, 0.5);
    const std::vector<float> out = run(lev, in, 100);
    const int64_t L = lev.lookAhead();
    // Exact equality holds because bypass copies the delayed sample without multiplying it.
    for (int64_t n = L; n < int64_t(out.size()); ++n) ASSERT_EQ(out[size_t(n)], in[size_t(n - L)]) << n;
}

TEST(Leveller, HoldBelow500RecoversToUnityAfterEveryHit) {
    RealtimeLeveller lev;
    lev.prepare(kRate, 1);
    lev.level.holdMs = 20;
    lev.level.recoveryMs = 10;
    const std::vector<float> in = strokes({0.1f}, 1, 0.5);
    std::vector<float> out = run(lev, in);
    RealtimeLeveller::LogValue hit;
    ASSERT_TRUE(lev.readLog(0, hit));
    // The stroke must be boosted first, or finding unity gain afterwards would prove nothing.
    EXPECT_GT(hit.gainDb, 1.0f);
    EXPECT_EQ(lev.currentGain(), 1.0f) << "back at unity after hold and recovery";
    const int64_t L = lev.lookAhead();
    // Hold and recovery take 20 + 10 ms, or 1440 samples from the hit's output position. Looking
    // at 31 ms leaves a margin of about 48 samples.
    const int64_t after = hit.position + int64_t(0.031 * kRate);
    EXPECT_EQ(out[size_t(after)], in[size_t(after - L)]);
}

TEST(Leveller, LiveBleedMemoryRules) {
    RealtimeLeveller lev;
    lev.prepare(kRate, 1);
    auto hitOf = [](float peak, float dl, float dm, float dh) {
        Hit h;
        h.peakDb = peak;
        h.lowDb = peak + dl;
        h.midDb = peak + dm;
        h.highDb = peak + dh;
        return h;
    };
    // The first four are stored unconditionally, whatever their shape.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(lev.isBleed(i == 3 ? hitOf(-10, -30, 0, -50) : hitOf(-3, -3, -20, -50)).first) << i;
    // Fill with a common shape: now 8 and more stored, the reference set is the loudest half.
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(lev.isBleed(hitOf(-3, -3, -20, -50)).first) << i;
    // The odd hit stored earlier peaks at -10, below the common -3, so it sorts behind the
    // reference set and the medians are -3, -20 and -50. The distances are -27 low, 20 mid and 0
    // high, which gives a score of about 33.6.
    const auto odd = lev.isBleed(hitOf(-10, -30, 0, -50));
    EXPECT_TRUE(odd.first);
    EXPECT_NEAR(odd.second, std::sqrt(27.0f * 27 + 20.0f * 20), 1e-3);
    // The peak is 1 dB lower but the bands moved with it, so the relative shape is identical and
    // the score is 0.
    EXPECT_FALSE(lev.isBleed(hitOf(-4, -3, -20, -50)).first) << "its own shape is never bleed";
}

TEST(Leveller, ABleedHitLeavesTheGainAndIsLogged) {
    RealtimeLeveller lev;
    lev.prepare(kRate, 1);
    // Turns the recovery ramp off, so the gain set by the eighth stroke is still in force when the
    // burst arrives.
    lev.level.holdMs = 500;
    std::vector<float> amps(8, 0.1f);
    std::vector<float> in = strokes(amps, 0.15, 1.4);
    // Add a high burst after the eighth stroke: another drum's shape.
    const size_t at = size_t((0.05 + 0.15 * 8) * kRate);
    // A fixed seed repeats the same noise on each run. Unsigned arithmetic wraps by definition,
    // and dividing by 2^31 scales the value to the range -1 to 1 before the 0.05 amplitude is
    // applied.
    uint32_t seed = 7;
    for (size_t i = 0; i < size_t(0.01 * kRate); ++i) {
        seed = seed * 1664525u + 1013904223u;
        in[at + i] = float(double(int32_t(seed)) / 2147483648.0 * 0.05 * (i % 2 ? 1 : -1));
    }
    run(lev, in);
    // Eight strokes and the burst: bleed is logged like other hits even though it queues no ramp.
    ASSERT_EQ(lev.logCount(), 9);
    RealtimeLeveller::LogValue prev, last;
    ASSERT_TRUE(lev.readLog(7, prev));
    ASSERT_TRUE(lev.readLog(8, last));
    EXPECT_TRUE(last.bleed);
    EXPECT_NEAR(last.gainDb, prev.gainDb, 1e-4) << "logged with the gain in force";
    EXPECT_NEAR(20 * std::log10(lev.currentGain()), prev.gainDb, 1e-4);
}

TEST(Leveller, ADetectionChangeRebuildsTheDetectorFromTheCurrentSample) {
    RealtimeLeveller lev;
    lev.prepare(kRate, 1);
    std::vector<float> in = strokes({0.5f, 0.5f}, 0.3, 0.6);
    // Change the detection between the two strokes: the second hit's output position still
    // lands on its onset plus the look-ahead.
    const size_t half = size_t(0.2 * kRate);
    // The split is at sample 9600 and the second stroke starts at 16800. The rebuilt detector sees
    // that stroke about 7200 samples into its own count, so a missing offset would put the logged
    // position 9600 samples too early.
    float* ch[1] = {in.data()};
    lev.process(ch, 1, int32_t(half));
    DetectionSettings d;
    d.sensitivityDb = 8;
    lev.setDetection(d);
    ch[0] = in.data() + half;
    lev.process(ch, 1, int32_t(in.size() - half));
    ASSERT_EQ(lev.logCount(), 2);
    RealtimeLeveller::LogValue second;
    ASSERT_TRUE(lev.readLog(1, second));
    EXPECT_NEAR(double(second.position - lev.lookAhead()), 0.35 * kRate, kRate / 1000);
}

// An unprepared leveller returns before it touches the buffer or advances its clock.
TEST(Leveller, NothingHappensBeforePrepare) {
    RealtimeLeveller lev;
    std::vector<float> x(64, 0.5f);
    float* ch[1] = {x.data()};
    lev.process(ch, 1, 64);
    EXPECT_EQ(x[0], 0.5f);
    EXPECT_EQ(lev.sampleCounter(), 0);
}

TEST(Leveller, TheEditorHistoryHoldsEachEntrysPeakBeforeAndAfterTheGain) {
    RealtimeLeveller lev;
    lev.prepare(kRate, 1);
    lev.level.outputDb = -6;
    const std::vector<float> in = strokes({0.1f, 0.9f}, 0.2, 0.5);
    const std::vector<float> out = run(lev, in, 100);
    const int64_t L = lev.lookAhead();
    const int64_t per = RealtimeLeveller::kFramesPerEntry;
    // Integer division drops the unfinished entry at the end, which the leveller has not published
    // either.
    ASSERT_EQ(lev.historyCount(), int64_t(in.size()) / per);
    bool differs = false;
    for (int64_t e = 0; e < lev.historyCount(); ++e) {
        float peakIn = 0, peakOut = 0;
        for (int64_t n = e * per; n < (e + 1) * per; ++n) {
            // The input history is measured behind the delay, so entry e is compared with input
            // from L samples earlier, and with silence during the first L samples.
            peakIn = std::max(peakIn, n < L ? 0.0f : std::fabs(in[size_t(n - L)]));
            peakOut = std::max(peakOut, std::fabs(out[size_t(n)]));
        }
        ASSERT_EQ(lev.inputHistory(e), peakIn) << "entry " << e;
        ASSERT_EQ(lev.outputHistory(e), peakOut) << "entry " << e;
        differs = differs || peakIn != peakOut;
    }
    EXPECT_TRUE(differs) << "the output gain shows in the output history";
}

// The matrix engine on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "matrix_engine.h"

using namespace brann;

namespace {
struct Stereo {
    std::vector<double> l, r;
};

// Repeatable noise from a xorshift generator, in -0.5..0.5. The seed must not be 0: the shifts
// would keep it at 0 and every sample would be -0.5.
Stereo noisePair(int n, uint32_t seed) {
    Stereo s{std::vector<double>(size_t(n)), std::vector<double>(size_t(n))};
    uint32_t x = seed;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return double(x) / 4294967296.0 - 0.5;
    };
    // Both channels draw in turn from one generator, so they differ and the side is not empty.
    for (int i = 0; i < n; ++i) {
        s.l[size_t(i)] = next();
        s.r[size_t(i)] = next();
    }
    return s;
}

// Feeds the whole input as a single block after one configure. The engine comes by reference, so
// its glides, filter and meters carry over to the next call; out starts as a copy only to get its
// size.
Stereo run(MatrixEngine& e, const Settings& s, const Stereo& in) {
    Stereo out{in.l, in.r};
    const double* ins[2] = {in.l.data(), in.r.data()};
    double* outs[2] = {out.l.data(), out.r.data()};
    e.configure(s);
    e.process(ins, outs, int32_t(in.l.size()));
    return out;
}

// The reset makes configure snap, so the output shows the settled settings from sample 0, with no
// glide to wait for.
Stereo runFresh(const Settings& s, const Stereo& in, double rate = 48000) {
    MatrixEngine e;
    e.reset(rate);
    return run(e, s, in);
}
}  // namespace

// Even the defaults go through encode and decode, which can round in the last bit; hence a
// tolerance and not equality.
TEST(MatrixEngine, DefaultsAreTheIdentity) {
    const Stereo in = noisePair(512, 1);
    const Stereo out = runFresh(Settings{}, in);
    for (size_t i = 0; i < in.l.size(); ++i) {
        ASSERT_NEAR(out.l[i], in.l[i], 1e-15);
        ASSERT_NEAR(out.r[i], in.r[i], 1e-15);
    }
}

// The encoder halves and the decoder does not, so the pair has unity gain: 0.5 and 0.25 become mid
// 0.375 and side 0.125, whose sum and difference are 0.5 and 0.25 again.
TEST(MatrixEngine, EncodeThenDecodeReturnsTheInput) {
    const Stereo in = noisePair(512, 2);
    Settings enc, dec;
    enc.routing = 1;
    dec.routing = 2;
    const Stereo ms = runFresh(enc, in);
    EXPECT_NEAR(ms.l[10], (in.l[10] + in.r[10]) / 2, 1e-15);  // mid on channel 1
    EXPECT_NEAR(ms.r[10], (in.l[10] - in.r[10]) / 2, 1e-15);  // side on channel 2
    const Stereo back = runFresh(dec, ms);
    for (size_t i = 0; i < in.l.size(); ++i) {
        ASSERT_NEAR(back.l[i], in.l[i], 1e-15);
        ASSERT_NEAR(back.r[i], in.r[i], 1e-15);
    }
}

TEST(MatrixEngine, TargetsFollowTheLimits) {
    struct Case {
        const char* what;
        void (*set)(Settings&);
        // The one coefficient slot checked; the others are not looked at in that case.
        int coef;
        double want;
    } cases[] = {
        {"gain -70 acts as -60", [](Settings& s) { s.mid_gain = -70; }, kMidGain, 0.001},
        {"gain +30 acts as +24", [](Settings& s) { s.output = 30; }, kOutGain, std::pow(10.0, 24.0 / 20)},
        {"mono bass 19.9 is off", [](Settings& s) { s.mono_bass = 19.9; }, kBassOn, 0},
        {"mono bass 20 is on", [](Settings& s) { s.mono_bass = 20; }, kBassOn, 1},
        {"mono bass 800 acts as 500", [](Settings& s) { s.mono_bass = 800; }, kBassCoef,
         std::tan(std::numbers::pi * 500 / 48000)},
        {"rotation below -180 is -180", [](Settings& s) { s.rotation = -400; }, kRotCos, -1},
        {"width 300 is 200", [](Settings& s) { s.width = 300; }, kWidthFactor, 2},
        {"solo side mutes mid", [](Settings& s) { s.solo_side = true; }, kMidGain, 0},
        {"both solos keep mid", [](Settings& s) { s.solo_side = s.solo_mid = true; }, kMidGain, 1},
        {"solo side out of place", [](Settings& s) { s.solo_side = true, s.solo_in_place = false; }, kSideSignR, 1},
        {"balance +50 lowers left", [](Settings& s) { s.balance = 50; }, kBalL, std::cos(std::numbers::pi / 4)},
        {"mute left", [](Settings& s) { s.mute_left = true; }, kBalL, 0},
        {"invert right input", [](Settings& s) { s.invert_right = true; }, kInGainR, -1},
    };
    for (const auto& c : cases) {
        Settings s;
        c.set(s);
        double t[kNumCoefs];
        // Static, so the targets are checked without an engine, a snap or a glide.
        MatrixEngine::computeTargets(s, 48000, t);
        EXPECT_NEAR(t[c.coef], c.want, 1e-12) << c.what;
    }
}

TEST(MatrixEngine, SoloMatrix) {
    struct Case {
        bool left, right, inPlace;
        // First letter the processed channel, second the output it feeds: lr = 1 sends the left
        // signal to output 2.
        double ll, lr, rl, rr;
    } cases[] = {
        {true, false, true, 1, 0, 0, 0},  {true, false, false, 1, 1, 0, 0}, {false, true, true, 0, 0, 0, 1},
        {false, true, false, 0, 0, 1, 1}, {true, true, true, 1, 0, 0, 1},   {false, false, false, 1, 0, 0, 1},
    };
    for (const auto& c : cases) {
        Settings s;
        s.solo_left = c.left;
        s.solo_right = c.right;
        s.solo_in_place = c.inPlace;
        double t[kNumCoefs];
        MatrixEngine::computeTargets(s, 48000, t);
        // Exact comparison is right here, since the matrix is built from the literals 0 and 1
        // alone.
        EXPECT_EQ(t[kSoloLL], c.ll);
        EXPECT_EQ(t[kSoloLR], c.lr);
        EXPECT_EQ(t[kSoloRL], c.rl);
        EXPECT_EQ(t[kSoloRR], c.rr);
    }
}

TEST(MatrixEngine, ImageOperations) {
    const Stereo in = noisePair(256, 3);
    Stereo mono{in.l, in.l};
    {
        Settings s;
        // With side 0, the rotation gives mid 0.707x and side -0.707x: their sum, the left, is 0
        // and their difference, the right, is 1.414x.
        s.rotation = 45;  // a centred signal moves fully to the right
        const Stereo out = runFresh(s, mono);
        for (size_t i = 0; i < 256; ++i) {
            ASSERT_NEAR(out.l[i], 0, 1e-15);
            ASSERT_NEAR(out.r[i], mono.l[i] * std::sqrt(2.0), 1e-14);
        }
    }
    {
        Settings s;
        // The side is multiplied by 0, so both outputs are the same mid and must match.
        s.width = 0;
        const Stereo out = runFresh(s, in);
        for (size_t i = 0; i < 256; ++i) ASSERT_DOUBLE_EQ(out.l[i], out.r[i]);
    }
    {
        Settings s;
        // The side (l - r) / 2 doubles to l - r, and left minus right is twice the side, so the
        // difference is 2 (l - r).
        s.width = 200;
        const Stereo out = runFresh(s, in);
        for (size_t i = 0; i < 256; ++i) ASSERT_NEAR(out.l[i] - out.r[i], 2 * (in.l[i] - in.r[i]), 1e-14);
    }
    {
        Settings s;
        s.solo_side = true;
        s.solo_in_place = false;  // the side in phase on both speakers
        const Stereo out = runFresh(s, in);
        for (size_t i = 0; i < 256; ++i) {
            ASSERT_NEAR(out.l[i], (in.l[i] - in.r[i]) / 2, 1e-15);
            ASSERT_NEAR(out.r[i], (in.l[i] - in.r[i]) / 2, 1e-15);
        }
    }
}

// The flipped path is -x, so with wet gain w the output is x (1 - 2w). After j + 1 steps w is 1 -
// (j + 1) / 480; at j = 239 the two paths cancel, and at j = 479 w is exactly 0.
TEST(MatrixEngine, BypassFadesOverExactlyTheGlideAndIsThenBitExact) {
    const Stereo in = noisePair(2000, 4);
    MatrixEngine e;
    e.reset(48000);
    Settings s;
    s.flip = true;  // the processed path is the inverted input
    // Uses up the snap left by reset; otherwise the bypass would switch at once instead of fading.
    run(e, s, noisePair(64, 9));
    s.bypass = true;
    const Stereo out = run(e, s, in);
    ASSERT_EQ(e.rampSamples, 480);
    for (int j = 0; j < 2000; ++j) {
        if (j < 479) {
            // The ramp adds its step again and again, so rounding builds up and a small tolerance
            // is needed.
            ASSERT_NEAR(out.l[size_t(j)], in.l[size_t(j)] * (2.0 * (j + 1) / 480 - 1), 1e-12) << j;
        } else {
            // The last step copies the target instead of adding, so wet is a true 0 and the input
            // comes back bit for bit.
            ASSERT_EQ(out.l[size_t(j)], in.l[size_t(j)]) << j;
            ASSERT_EQ(out.r[size_t(j)], in.r[size_t(j)]) << j;
        }
    }
    // The dry path ignores the output mute.
    s.mute_left = true;
    // The bypass glide is over by now. The mute scales only the processed path, already 0, so even
    // its own glide leaves no trace.
    const Stereo muted = run(e, s, in);
    for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(muted.l[i], in.l[i]);
}

// Cuts a 480-sample glide after 200 samples and turns back. The gain heads for 0.063 and has
// reached about 0.610; the way back must start there and take a full 480 samples again, not the
// 200 already spent.
TEST(MatrixEngine, ChangeMidGlideRestartsFromTheValueReached) {
    const Stereo ones{std::vector<double>(200, 1.0), std::vector<double>(200, 1.0)};
    const Stereo ones2{std::vector<double>(600, 1.0), std::vector<double>(600, 1.0)};
    MatrixEngine e;
    e.reset(48000);
    Settings s;
    // This first run takes the snap, so that the change to -24 dB below glides.
    run(e, s, ones);
    s.output = -24;
    const double g = std::pow(10.0, -24.0 / 20);
    const Stereo first = run(e, s, ones);
    const double reached = 1 + 200 * (g - 1) / 480;
    EXPECT_NEAR(first.l[199], reached, 1e-12);
    s.output = 0;
    const Stereo second = run(e, s, ones2);
    for (int j = 0; j < 600; ++j) {
        // Index 479 is the 480th step, where the ramp lands on its target, so from there on the
        // value is exactly 1.
        const double want = j < 479 ? reached + (j + 1) * (1 - reached) / 480 : 1.0;
        if (j < 479) ASSERT_NEAR(second.l[size_t(j)], want, 1e-12) << j;
        else ASSERT_EQ(second.l[size_t(j)], 1.0) << j;
    }
}

TEST(MatrixEngine, ZeroFramesTouchNothing) {
    MatrixEngine e;
    e.reset(44100);
    ScopeBuffer scope;
    e.scope = &scope;
    Settings s;
    run(e, s, noisePair(100, 6));  // meters and filter running
    s.output = -6;
    // No samples follow this call, so the ramp still has its full length to go and any step taken
    // by process would show in remaining.
    e.configure(s);  // a glide under way
    double x = 0.25, y = 0.5;
    const double* in[2] = {&x, &y};
    double* out[2] = {&x, &y};
    const Ramp before = e.ramps[kOutGain];
    ASSERT_EQ(before.remaining, e.rampSamples);
    const double meanSqL = e.meanSqL, peak = e.peak, bass = e.bassState;
    // A negative count must act like 0: process returns before it touches a ramp, a sample or the
    // ring.
    for (int32_t frames : {0, -3}) {
        e.process(in, out, frames);
        EXPECT_EQ(x, 0.25);
        EXPECT_EQ(y, 0.5);
        EXPECT_EQ(e.ramps[kOutGain].remaining, before.remaining);
        EXPECT_EQ(e.ramps[kOutGain].current, before.current);
        EXPECT_EQ(e.meanSqL, meanSqL);
        EXPECT_EQ(e.peak, peak);
        EXPECT_EQ(e.bassState, bass);
        // The 100 pairs come from the run above alone.
        EXPECT_EQ(scope.writeCount.load(), 100u);
    }
}

TEST(MatrixEngine, ScopeRingHoldsTheMeteredOutput) {
    MatrixEngine e;
    e.reset(48000);
    ScopeBuffer scope;
    e.scope = &scope;
    Settings s;
    s.routing = 1;  // M/S out: the scope shows it as L/R again
    const Stereo in = noisePair(3000, 5);
    run(e, s, in);
    EXPECT_EQ(scope.writeCount.load(), 3000u);
    // 3000 pairs have wrapped the 2048 slots once, so the last one, number 2999, lies in slot 951.
    const auto& p = scope.pairs[2999 % ScopeBuffer::kSize];
    // The ring stores floats, hence the wider tolerance. Mid plus side gives left and mid minus
    // side gives right, so the input shows up again.
    EXPECT_NEAR(p.left.load(), in.l[2999], 1e-6);
    EXPECT_NEAR(p.right.load(), in.r[2999], 1e-6);
}

TEST(MatrixEngine, ResetKeepsTheRateAtLeast8000) {
    MatrixEngine e;
    // The member defaults must equal what a reset to 48000 Hz would compute, so an engine never
    // reset has a matching glide and decay.
    EXPECT_EQ(e.rampSamples, 480);
    EXPECT_DOUBLE_EQ(e.decay, 0.9999305579667652);
    e.reset(4000);
    EXPECT_EQ(e.sampleRate, 8000);
    EXPECT_EQ(e.rampSamples, 80);
    // The decay follows the raised rate: 0.3 s at 8000 Hz is 2400 samples.
    EXPECT_DOUBLE_EQ(e.decay, std::exp(-1.0 / 2400));
    EXPECT_TRUE(e.snap);
}

TEST(MatrixEngine, MetersReadTheOutputAsLeftRightDecayAndFlushToZero) {
    MatrixEngine e;
    e.reset(8000);
    Settings s;
    s.routing = 1;  // M/S out: a mono input carries mid only, yet meters both speakers
    const Stereo in = noisePair(400, 7);
    const Stereo mono{in.l, in.l};
    const Stereo out = run(e, s, mono);
    for (size_t i = 0; i < 400; ++i) ASSERT_EQ(out.r[i], 0.0);  // no side
    EXPECT_GT(e.meanSqR, 0.0);
    // With output 2 at 0, the meters see mid + 0 and mid - 0, the same signal twice, so all three
    // averages agree.
    EXPECT_DOUBLE_EQ(e.meanSqL, e.meanSqR);
    EXPECT_DOUBLE_EQ(e.meanLR, e.meanSqL);
    double outPeak = 0;
    for (double v : out.l) outPeak = std::max(outPeak, std::fabs(v));
    // The loudest sample sets the peak and at most 400 decays follow it, which bounds the reading
    // from both sides.
    EXPECT_GE(e.peak, outPeak * std::pow(e.decay, 400));
    EXPECT_LE(e.peak, outPeak);

    // Silence: the peak falls by the decay factor per sample ...
    const double p0 = e.peak;
    const Stereo quiet{std::vector<double>(100, 0.0), std::vector<double>(100, 0.0)};
    run(e, s, quiet);
    EXPECT_NEAR(e.peak, p0 * std::pow(e.decay, 100), 1e-15);
    // ... and after long enough every accumulator is exactly 0, never a denormal.
    const Stereo longQuiet{std::vector<double>(8000 * 60, 0.0), std::vector<double>(8000 * 60, 0.0)};
    // 60 s are 480000 samples or 200 time constants, far past the 1e-30 threshold where process
    // writes a true 0; a peak near 0.5 crosses it after roughly 21 s.
    run(e, s, longQuiet);
    EXPECT_EQ(e.meanSqL, 0.0);
    EXPECT_EQ(e.meanSqR, 0.0);
    EXPECT_EQ(e.meanLR, 0.0);
    EXPECT_EQ(e.peak, 0.0);
    EXPECT_EQ(e.bassState, 0.0);
}

TEST(MatrixEngine, MonoBassRemovesLowSideOnly) {
    // A 40 Hz side tone against a 2 kHz one with mono bass at 200 Hz: the low one is cut
    // hard, the high one passes nearly untouched, and the mid is never touched.
    const int n = 48000;
    auto sideTone = [&](double hz) {
        Stereo st{std::vector<double>(size_t(n)), std::vector<double>(size_t(n))};
        for (int i = 0; i < n; ++i) {
            // Added to the left and taken from the right, v is exactly the side, and the mid stays
            // 0.25.
            const double v = 0.5 * std::sin(2 * std::numbers::pi * hz * i / 48000.0);
            st.l[size_t(i)] = 0.25 + v;  // constant mid of 0.25 plus the side
            st.r[size_t(i)] = 0.25 - v;
        }
        return st;
    };
    auto sideRms = [&](const Stereo& o) {
        double sum = 0;
        // Half the difference recovers the side. The first half second is left out, so the
        // filter's start-up does not count.
        for (int i = n / 2; i < n; ++i) sum += std::pow((o.l[size_t(i)] - o.r[size_t(i)]) / 2, 2);
        return std::sqrt(sum / (n / 2));
    };
    Settings s;
    s.mono_bass = 200;
    const Stereo low = runFresh(s, sideTone(40));
    const Stereo high = runFresh(s, sideTone(2000));
    const double full = 0.5 / std::sqrt(2.0);
    // Taking the low-pass away leaves a one-pole high-pass: at 40 Hz against 200 Hz it passes
    // about 0.2 of the side, at 2000 Hz about 0.995, so both limits leave some room.
    EXPECT_LT(sideRms(low), 0.25 * full);
    EXPECT_GT(sideRms(high), 0.95 * full);
    for (int i = n / 2; i < n; ++i) ASSERT_NEAR((low.l[size_t(i)] + low.r[size_t(i)]) / 2, 0.25, 1e-12);
    // Below the 20 Hz threshold the filter still runs, but nothing is subtracted from the side.
    s.mono_bass = 19;  // off: the side passes whole
    const Stereo off = runFresh(s, sideTone(40));
    EXPECT_NEAR(sideRms(off), full, 1e-3);
}

TEST(MatrixEngine, ANonFiniteBlockLeavesTheFilterAndMetersUsable) {
    const double bad[] = {std::nan(""), INFINITY, -INFINITY};
    for (const double value : bad) {
        MatrixEngine e;
        e.reset(48000);
        Settings s;
        s.mono_bass = 120;  // the low-pass is heard, not only run
        run(e, s, noisePair(256, 3));
        // Both mid and side mix the two channels, so one bad channel reaches the filter and the
        // meters. The output of this block is not checked; process clears the five state values at
        // its end.
        run(e, s, Stereo{std::vector<double>(64, value), std::vector<double>(64, 0.25)});
        // Silence in must now give finite samples; the ramps never depend on the audio, so only
        // the filter state could carry the bad value over.
        const Stereo out = run(e, s, Stereo{std::vector<double>(64, 0.0), std::vector<double>(64, 0.0)});
        for (size_t i = 0; i < out.l.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << value << " at " << i;
        }
        // fmax drops a NaN operand, so the peak alone would not show a NaN; the averages and the
        // filter state do.
        for (const double meter : {e.bassState, e.meanSqL, e.meanSqR, e.meanLR, e.peak})
            EXPECT_TRUE(std::isfinite(meter)) << value;
    }
}

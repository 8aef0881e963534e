// The unmasking EQ: phase modes and their latencies, band responses measured from impulse
// responses, the amount, the dry fade, listening and the dynamics of self- and key-driven bands.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "eq.h"
#include "signals.h"

using namespace levrin::eq;

namespace {

constexpr double kRate = 48000;

// Runs a stereo signal through the EQ in blocks of 512; both channels get the same input.
std::vector<float> Feed(UnmaskEq& eq, std::vector<float> x, const float* own = nullptr,
                       const float* const* key = nullptr) {
    // Only the left channel is returned, as both get the same input. The own and key levels are
    // not advanced with the signal, so each block sees the same constant levels.
    std::vector<float> r = x;
    for (size_t at = 0; at < x.size(); at += 512) {
        const int n = static_cast<int>(std::min<size_t>(512, x.size() - at));
        float* io[2] = {x.data() + at, r.data() + at};
        eq.Process(io, 2, n, own, key);
    }
    return x;
}

std::unique_ptr<UnmaskEq> Make(const State& s) {
    auto eq = std::make_unique<UnmaskEq>();
    eq->Prepare(kRate);
    eq->Push(s);
    return eq;
}

// One bin of a Fourier transform over the impulse response. Only the magnitude is used, so a
// mode's latency does not matter as long as the response is long enough to hold the delayed tail.
double GainDbAt(const std::vector<float>& h, size_t from, double hz) {
    std::complex<double> sum = 0;
    for (size_t i = from; i < h.size(); ++i) sum += static_cast<double>(h[i]) * std::polar(1.0, -2 * M_PI * hz * (i - from) / kRate);
    return 20 * std::log10(std::abs(sum));
}

std::vector<float> Impulse(size_t n, size_t at = 0) {
    std::vector<float> x(n, 0.0f);
    x[at] = 1;
    return x;
}

Band Bell(float hz, float gain, float q) {
    Band b;
    b.used = true;
    b.freqHz = hz;
    b.gainDb = gain;
    b.q = q;
    return b;
}

}  // namespace

TEST(UnmaskEq, WithoutBandsEachModeIsItsLatency) {
    const auto x = levrin::test::PinkNoise(20000, 99, 1.0f);
    // Mode 0 without bands must return its input bit for bit, hence the tolerance of zero, while
    // mode 2 may differ by small rounding errors.
    struct Case {
        int mode;
        int delay;
        double tolerance;
    } cases[] = {{0, 0, 0.0}, {2, 3072, 1e-5}};
    for (const Case& c : cases) {
        State s;
        s.mode = c.mode;
        auto eq = Make(s);
        const auto y = Feed(*eq, x);
        for (size_t i = c.delay; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i - c.delay], c.tolerance) << c.mode << " at " << i;
        EXPECT_EQ(kLatency[c.mode], c.delay);
    }
    // Minimum phase: the half-band pair delays by 31 and leaves a 1 kHz tone as it was.
    State s;
    s.mode = 1;
    auto eq = Make(s);
    const auto tone = levrin::test::Sine(8000, 1000, kRate, 0.5);
    const auto y = Feed(*eq, tone);
    for (size_t i = 200; i < tone.size(); ++i) ASSERT_NEAR(y[i], tone[i - 31], 1e-3) << i;
    EXPECT_EQ(kLatency[1], 31);
}

TEST(UnmaskEq, ABellAt1kHzGives6DbInEveryMode) {
    struct Case {
        int mode;
        double tolerance;
    } cases[] = {{0, 0.05}, {1, 0.05}, {2, 0.2}};
    for (const Case& c : cases) {
        State s;
        s.mode = c.mode;
        s.bands[0] = Bell(1000, 6, 0.71f);
        auto eq = Make(s);
        // 32768 samples hold the 3072 of latency in mode 2 and the tail of the bell. The checks at
        // 30 Hz and 15 kHz show that the boost stays local.
        const auto h = Feed(*eq, Impulse(32768));
        EXPECT_NEAR(GainDbAt(h, 0, 1000), 6.0, c.tolerance) << c.mode;
        EXPECT_NEAR(GainDbAt(h, 0, 30), 0.0, 0.2) << c.mode;
        EXPECT_NEAR(GainDbAt(h, 0, 15000), 0.0, 0.2) << c.mode;
    }
}

TEST(UnmaskEq, AnalogueMagnitudesOfEveryType) {
    struct Case {
        int type;
        double hz;
        // Types 1 and 2 ignore the gain of 6: they are 3 dB down at the corner and, being second
        // order, 40 dB down a decade away. Types 3 and 4 are shelves that give the 6 dB at the low
        // or the high end.
        double db;
    } cases[] = {{0, 1000, 6}, {0, 10, 0}, {1, 1000, -3.0}, {1, 100, -40}, {2, 1000, -3.0}, {2, 10000, -40},
                 {3, 10, 6}, {3, 20000, 0}, {4, 20000, 6}, {4, 10, 0}};
    for (const Case& c : cases) {
        Band b = Bell(1000, 6, 0.7071f);
        b.type = c.type;
        EXPECT_NEAR(20 * std::log10(BandMag(b, c.hz, 0)), c.db, 0.1) << c.type << " at " << c.hz;
    }
    Band off = Bell(1000, 6, 0.71f);
    off.on = false;
    EXPECT_EQ(BandMag(off, 1000, 0), 1.0);
    // The last argument is a gain offset in dB, so -6 cancels the bell's +6.
    EXPECT_NEAR(20 * std::log10(BandMag(Bell(1000, 6, 0.71f), 1000, -6)), 0.0, 1e-9);
}

TEST(UnmaskEq, AmountScalesGainsButNotCuts) {
    struct Case {
        int type;
        float amount;
        double hz;
        // An amount of 0.5 turns 6 dB into 3, and 0 removes a bell or shelf. The type 1 filter
        // still cuts 40 dB at amount 0.
        double db;
    } cases[] = {{0, 0.5f, 1000, 3}, {0, 0.0f, 1000, 0}, {4, 0.0f, 15000, 0}, {1, 0.0f, 100, -40}};
    for (const Case& c : cases) {
        State s;
        s.amount = c.amount;
        s.bands[0] = Bell(1000, 6, 0.7071f);
        s.bands[0].type = c.type;
        auto eq = Make(s);
        const auto h = Feed(*eq, Impulse(32768));
        EXPECT_NEAR(GainDbAt(h, 0, c.hz), c.db, 0.3) << c.type << " amount " << c.amount;
    }
}

TEST(UnmaskEq, NeutralFadesToTheDelayedDrySignalIn50Ms) {
    for (int mode : {0, 1, 2}) {
        State s;
        s.mode = mode;
        s.bands[0] = Bell(1000, 12, 1.0f);
        auto eq = Make(s);
        eq->neutral = true;
        const auto x = levrin::test::Sine(20000, 1000, kRate, 0.5);
        const auto y = Feed(*eq, x);
        EXPECT_EQ(eq->dryMix, 1.0f);
        const int d = kLatency[mode];
        // The fade takes 2400 samples at 48 kHz. The latency and 50 spare samples are added before
        // the output must match the delayed input, so mode 2 is compared from sample 5522 on.
        for (size_t i = 2400 + d + 50; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i - d], 1e-6) << mode << " at " << i;
    }
}

TEST(UnmaskEq, ListeningToABand) {
    const auto x = levrin::test::PinkNoise(8192, 5, 1.0f);
    State s;
    s.bands[0] = Bell(1000, 6, 0.71f);
    s.bands[1] = Bell(200, 0, 0.71f);
    s.bands[1].type = 1;
    s.listenBand = 3;  // not active: normal output
    auto normal = Make(s);
    State plain = s;
    plain.listenBand = -1;
    auto reference = Make(plain);
    EXPECT_EQ(Feed(*normal, x), Feed(*reference, x));
    // Band 1 cuts what lies below 200 Hz, and listening plays the part it removes. The bell in
    // band 0 must not be heard in it, since the reference below filters the bare input.
    s.listenBand = 1;
    auto listen = Make(s);
    const auto y = Feed(*listen, x);
    // The low-pass at the band's corner, by the same state-variable filter written out here.
    const double g = std::tan(M_PI * 200 / kRate), k = 1 / 0.71;
    const float a1 = static_cast<float>(1 / (1 + g * (g + k))), a2 = static_cast<float>(g * a1), a3 = static_cast<float>(g * g * a1);
    float s1 = 0, s2 = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const float u = x[i] - s2;
        const float b = a1 * s1 + a2 * u;
        const float l = s2 + a2 * s1 + a3 * u;
        // The states follow the trapezoidal rule, twice the new output minus the old state, so
        // they may only change after b and l are known.
        s1 = 2 * b - s1;
        s2 = 2 * l - s2;
        ASSERT_NEAR(y[i], l, 1e-5) << i;
    }
}

TEST(UnmaskEq, AutomaticTimesFollowTheBandFrequency) {
    EXPECT_FLOAT_EQ(AutoAttackMs(40), 50);
    // 10 Hz gives the same 50 ms as 40 Hz, so the attack stops growing towards low frequencies.
    EXPECT_FLOAT_EQ(AutoAttackMs(10), 50);
    EXPECT_FLOAT_EQ(AutoAttackMs(20000), 4);
    EXPECT_NEAR(AutoReleaseMs(120), 220, 1e-3);
    const float r = AutoReleaseMs(1000);
    EXPECT_GT(r, 120);
    EXPECT_LT(r, 160);
}

namespace {

std::array<float, 28> LevelsAt15(float db) {
    std::array<float, 28> l;
    // The other entries are far below any threshold used here, so entry 15 alone drives the 1 kHz
    // band under test.
    l.fill(-200);
    l[15] = db;
    return l;
}

}  // namespace

TEST(UnmaskEq, SelfDrivenBandsCutByTheirKnee) {
    struct Case {
        float above;  // band level over the manual threshold
        float range;
        float cut;
    } cases[] = {{9, -3, 3}, {2, -3, 1.25f}, {-4, -6, 0}, {9, -12, 5.4f}, {9, 0, 0}};
    for (const Case& c : cases) {
        State s;
        s.bands[0] = Bell(1000, 0, 0.71f);
        s.bands[0].dynamic = true;
        s.bands[0].autoThreshold = false;
        s.bands[0].thresholdDb = -30;
        s.bands[0].rangeDb = c.range;
        auto eq = Make(s);
        const auto own = LevelsAt15(-30 + c.above);
        Feed(*eq, std::vector<float>(48000, 0.0f), own.data());
        EXPECT_NEAR(eq->Live()[1][0], -c.cut, 0.02) << c.above << " " << c.range;
        EXPECT_FLOAT_EQ(eq->Live()[3][0], -30);
    }
}

TEST(UnmaskEq, KeyedBandsMakeRoomWhileTheKeyPlays) {
    struct Case {
        float keyAboveThreshold;
        float ownAboveKey;
        bool keyPresent;
        // The cut equals the key's height over the threshold, limited by the range: 3 gives 3, and
        // 9 gives 6. A track 8 dB below its key needs no cut, and neither does one whose key is
        // absent.
        float cut;
    } cases[] = {{6, 10, true, 6}, {9, 10, true, 6}, {3, 10, true, 3}, {0, 10, true, 0}, {6, 10, false, 0}, {6, -8, true, 0}};
    for (const Case& c : cases) {
        State s;
        s.bands[2] = Bell(1000, 0, 0.71f);
        s.bands[2].dynamic = true;
        s.bands[2].keySlot = 4;
        s.bands[2].autoThreshold = false;
        s.bands[2].thresholdDb = -40;
        s.bands[2].rangeDb = -6;
        auto eq = Make(s);
        const float J = -40 + c.keyAboveThreshold;
        const auto key = LevelsAt15(J);
        const auto own = LevelsAt15(J + c.ownAboveKey);
        const float* keys[8] = {};
        // The key array is indexed by band, not by the key's slot, so band 2 reads entry 2
        // although its keySlot is 4.
        if (c.keyPresent) keys[2] = key.data();
        Feed(*eq, std::vector<float>(96000, 0.0f), own.data(), keys);
        EXPECT_NEAR(eq->Live()[1][2], -c.cut, 0.02) << c.keyAboveThreshold << " " << c.ownAboveKey << " " << c.keyPresent;
    }
}

TEST(UnmaskEq, ALostKeyReleasesAndANewKeyKeepsTheReduction) {
    State s;
    s.bands[0] = Bell(1000, 0, 0.71f);
    s.bands[0].dynamic = true;
    s.bands[0].keySlot = 1;
    s.bands[0].rangeDb = -6;
    s.bands[0].autoThreshold = false;
    s.bands[0].thresholdDb = -40;
    auto eq = Make(s);
    const auto key = LevelsAt15(-30), own = LevelsAt15(-20);
    const float* keys[8] = {key.data()};
    Feed(*eq, std::vector<float>(48000, 0.0f), own.data(), keys);
    const float held = eq->Dynamics()[0].reduction;
    // The key is 10 dB over the threshold, so the range of 6 sets the limit.
    EXPECT_NEAR(held, 6, 0.02);
    s.bands[0].keySlot = 2;
    eq->Push(s);
    const float* none[8] = {};
    float silence[32] = {};
    float* io[1] = {silence};
    eq->Process(io, 1, 1, own.data(), none);  // adopts the new key, one sample of release
    // The reduction carries on across the change of key to avoid a jump in gain, while the
    // detector's crest and fast level start afresh. Two seconds without a key then bring the
    // reduction to exactly zero.
    EXPECT_NEAR(eq->Dynamics()[0].reduction, held, 0.05);
    EXPECT_EQ(eq->Dynamics()[0].crest, 3.0f);
    EXPECT_LT(eq->Dynamics()[0].fast, -100);
    Feed(*eq, std::vector<float>(96000, 0.0f), own.data(), none);
    EXPECT_EQ(eq->Dynamics()[0].reduction, 0.0f);
}

TEST(UnmaskEq, PrepareAndModeSwitchesKeepTheSettingsAndGiveFiniteOutput) {
    State s;
    s.bands[0] = Bell(1000, 6, 0.71f);
    auto eq = Make(s);
    Feed(*eq, levrin::test::PinkNoise(4096, 3, 1.0f));
    eq->Prepare(96000);
    // Preparing for another rate must keep the band without a second Push.
    EXPECT_EQ(eq->Active().bands[0].gainDb, 6.0f);
    for (int mode : {2, 1, 0, 2}) {
        s.mode = mode;
        eq->Push(s);
        // The pushed mode is taken over while audio is processed, so Active is read only after
        // this Feed.
        const auto y = Feed(*eq, levrin::test::PinkNoise(8192, 4, 1.0f));
        for (float v : y) ASSERT_TRUE(std::isfinite(v));
        EXPECT_EQ(eq->Active().mode, mode);
    }
}

// Kit phase measurement on generated kits with known delays and polarities, and the
// correction's closed forms on impulses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "skarn/kitphase.h"

using namespace skarn;

namespace {
constexpr double kRate = 48000;

// Drum-like material: noise bursts with a decay every 150 ms, different each time.
std::vector<float> kitSignal(size_t n) {
    std::vector<float> x(n, 0.0f);
    // The fixed seed makes every run build the same signal, so the tolerances below stay
    // repeatable. The unsigned multiply may wrap, which is well defined.
    uint32_t seed = 99;
    for (size_t start = 100; start < n; start += size_t(0.15 * kRate)) {
        for (size_t i = 0; i < size_t(0.1 * kRate) && start + i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The signed reading of the seed divided by 2^31 lies in -1 to 1, so no sample exceeds
            // 0.5 in size.
            x[start + i] += float(double(int32_t(seed)) / 2147483648.0 * 0.5 * std::exp(-double(i) / (0.02 * kRate)));
        }
    }
    return x;
}

std::vector<float> delayed(const std::vector<float>& x, int d, float gain) {
    std::vector<float> y(x.size(), 0.0f);
    // Starting at d keeps the unsigned index from wrapping below zero; d must not be negative. The
    // first d samples stay 0 and the last d of x are dropped, so both tracks keep one length.
    for (size_t i = size_t(d); i < x.size(); ++i) y[i] = gain * x[i - size_t(d)];
    return y;
}

// Stores only a pointer to the samples, so x has to outlive the call to analyse.
KitTrackInput input(const std::vector<float>& x, int32_t group = 0) {
    KitTrackInput in;
    in.channels = {x.data()};
    in.length = int64_t(x.size());
    in.group = group;
    return in;
}
}  // namespace

TEST(KitPhase, ADelayedInvertedCopyIsAlignedToItsSource) {
    // Unrelated tracks go through the pair estimator; tracks of one drum group through the
    // band-limited correlation. Both must find the same placement.
    for (int32_t group : {0, 2}) {
        const std::vector<float> a = kitSignal(size_t(10 * kRate));
        // Ten samples late and upside down, so putting it right takes an advance of 10 and an
        // inversion. The level of 0.7 checks that a gain difference does not disturb either.
        const std::vector<float> b = delayed(a, 10, -0.7f);
        std::atomic<float> progress{0};
        const auto out = KitPhase::analyse({input(a, group), input(b, group)}, kRate, nullptr, &progress);
        ASSERT_EQ(out.size(), 2u);
        // The source is expected to be the reference, status 2, which is never moved or inverted;
        // the copy that follows it gets status 3.
        EXPECT_EQ(out[0].status, 2) << "group " << group;
        EXPECT_EQ(out[1].status, 3) << "group " << group;
        EXPECT_NEAR(out[1].advance, 10.0, 0.1) << "group " << group;
        EXPECT_TRUE(out[1].invert) << "group " << group;
        EXPECT_EQ(out[0].advance, 0.0f);
        EXPECT_FALSE(out[0].invert);
        // Only equality is tested, because the number given to the linked group is not part of the
        // rule.
        EXPECT_EQ(out[0].group, out[1].group);
        EXPECT_EQ(progress.load(), 1.0f);
    }
}

TEST(KitPhase, SelectionAndLengthRulesGiveFreshOrUnlinkedRecords) {
    struct Case {
        const char* name;
        size_t length;
        bool trigger;
        int wantStatus;
    } cases[] = {
        {"3 window positions: fresh records", 20479, false, 0},
        {"4 positions but under 3 s heard: no link", 20480, false, 1},
        {"a trigger track leaves fewer than two: fresh", size_t(10 * kRate), true, 0},
        {"too short to hold one window: fresh", 8192, false, 0},
    };
    for (const Case& c : cases) {
        const std::vector<float> a = kitSignal(c.length);
        const std::vector<float> b = delayed(a, 3, 1.0f);
        KitTrackInput ib = input(b);
        // Only the second track is marked as a trigger, yet the first also stays fresh, since one
        // remaining track has nothing to be compared with.
        ib.trigger = c.trigger;
        const auto out = KitPhase::analyse({input(a), ib}, kRate, nullptr, nullptr);
        ASSERT_EQ(out.size(), 2u) << c.name;
        EXPECT_EQ(out[0].status, c.wantStatus) << c.name;
        EXPECT_EQ(out[1].status, c.trigger ? 0 : c.wantStatus) << c.name;
    }
}

TEST(KitPhase, ACancelledRunReturnsNothing) {
    const std::vector<float> a = kitSignal(size_t(5 * kRate));
    // The flag is set before the call, so the run has to notice it by itself. An empty result sets
    // a cancelled run apart from one that found no link, which still returns a record per track.
    std::atomic<bool> cancel{true};
    EXPECT_TRUE(KitPhase::analyse({input(a), input(a)}, kRate, &cancel, nullptr).empty());
}

TEST(KitPhaseApply, ShiftsInvertsAndInterpolatesAnImpulse) {
    const int64_t n = 256;
    std::vector<float> x(size_t(n), 0.0f), y(static_cast<size_t>(n));
    // An advance reads the input later, so output i takes input i + advance and the impulse moves
    // towards the start: 100 - 3 = 97.
    x[100] = 1.0f;
    struct Case {
        const char* name;
        float advance;
        bool invert;
        int64_t at;     // where the largest value lands
        float value;
    } cases[] = {
        {"whole advance moves the impulse", 3.00005f, false, 97, 1.0f},
        {"inverted", 10.0f, true, 90, -1.0f},
        {"negative advance counts as 0", -3.0f, false, 100, 1.0f},
        {"a NaN advance counts as 0", std::nanf(""), false, 100, 1.0f},
    };
    for (const Case& c : cases) {
        KitTrackPhase r;
        r.advance = c.advance;
        r.invert = c.invert;
        KitPhase::apply(x.data(), y.data(), n, r, kRate);
        EXPECT_EQ(y[size_t(c.at)], c.value) << c.name;
        double energy = 0;
        for (float v : y) energy += double(v) * v;
        // One sample of 1 or -1 already accounts for the whole energy. As y is reused between
        // cases, a value left over from the previous case would show up here too.
        EXPECT_EQ(energy, 1.0) << c.name;
    }

    // Whole advance: the last samples read past the end and are 0.
    std::vector<float> ones(size_t(n), 1.0f);
    KitTrackPhase r;
    r.advance = 3.00005f;
    KitPhase::apply(ones.data(), y.data(), n, r, kRate);
    // With n = 256, output 252 reads input 255, the last one; outputs 253 to 255 would read 256 to
    // 258.
    EXPECT_EQ(y[size_t(n - 4)], 1.0f);
    for (int64_t i = n - 3; i < n; ++i) EXPECT_EQ(y[size_t(i)], 0.0f) << i;

    // An advance beyond the samples gives silence, whatever its size.
    for (float huge : {float(n), 1e30f}) {
        r.advance = huge;
        KitPhase::apply(ones.data(), y.data(), n, r, kRate);
        for (float v : y) ASSERT_EQ(v, 0.0f) << huge;
    }
}

TEST(KitPhaseApply, HalfSampleAdvanceIsASymmetricWindowedSinc) {
    const int64_t n = 256;
    std::vector<float> x(size_t(n), 0.0f), y(static_cast<size_t>(n));
    x[100] = 1.0f;
    KitTrackPhase r;
    r.advance = 2.5f;
    KitPhase::apply(x.data(), y.data(), n, r, kRate);
    // The impulse belongs at 97.5, halfway between these two samples, so a symmetric kernel gives
    // both the same value.
    EXPECT_EQ(y[97], y[98]);
    for (int64_t i = 0; i < n; ++i)
        if (i != 97 && i != 98) {
            EXPECT_LT(std::fabs(y[size_t(i)]), y[97]) << i;
        }
    // Taps add up to one: a constant passes unchanged away from the edges.
    std::vector<float> ones(size_t(n), 1.0f);
    KitPhase::apply(ones.data(), y.data(), n, r, kRate);
    // Sample 128 reads inputs 115 to 146, well inside the buffer, so no tap falls on the zeros
    // beyond the ends.
    EXPECT_NEAR(y[128], 1.0f, 1e-6);
    // The windowed sinc read 2.5 samples later: tap k at (k - 15) - 0.5, Blackman over 32.
    double want[32], sum = 0;
    for (int k = 0; k < 32; ++k) {
        // t runs from -15.5 to 15.5 in whole steps and never hits 0, so the division by t below
        // needs no special case.
        const double t = (k - 15) - 0.5, u = (t + 16) / 32;
        want[k] = std::sin(M_PI * t) / (M_PI * t) * (0.42 - 0.5 * std::cos(2 * M_PI * u) + 0.08 * std::cos(4 * M_PI * u));
        sum += want[k];
    }
    KitPhase::apply(x.data(), y.data(), n, r, kRate);
    // Output i reads input i + 2 + k - 15 through tap k. Setting that to 100 gives i = 113 - k, so
    // the taps appear in reverse order from 113 down to 82. Dividing by the sum matches the unit
    // gain checked above.
    for (int k = 0; k < 32; ++k) EXPECT_NEAR(y[size_t(100 - 2 - k + 15)], want[k] / sum, 1e-6) << k;
}

TEST(KitPhaseApply, AllPassSectionsKeepEnergyAndLimitTheirSettings) {
    const int64_t n = 48000;
    std::vector<float> x(size_t(n), 0.0f), y(static_cast<size_t>(n)), z(static_cast<size_t>(n));
    x[10] = 1.0f;
    auto run = [&](float f, float q, std::vector<float>& out) {
        KitTrackPhase r;
        r.allPassOn = true;
        r.sectionCount = 1;
        r.sections[0] = {f, q};
        KitPhase::apply(x.data(), out.data(), n, r, kRate);
    };
    // Each row runs two settings that should be limited to the same value, so the outputs must
    // match exactly. For the second row the limit is 0.49 x 48000 = 23520 Hz, below both 30000 and
    // 40000.
    struct Case {
        const char* name;
        float f, q, sameF, sameQ;
    } cases[] = {
        {"below 10 Hz runs at 10 Hz", 5, 0.7f, 10, 0.7f},
        {"every frequency above 0.49 x rate runs there", 30000, 0.7f, 40000, 0.7f},
        {"every Q below 0.1 runs at 0.1", 1000, 0.01f, 1000, 0.05f},
    };
    for (const Case& c : cases) {
        run(c.f, c.q, y);
        run(c.sameF, c.sameQ, z);
        EXPECT_EQ(y, z) << c.name;
    }
    run(200, 0.7f, y);
    double energy = 0;
    for (float v : y) energy += double(v) * v;
    // A second of output leaves the section's tail time to die away, so almost none of the energy
    // is cut off at the end.
    EXPECT_NEAR(energy, 1.0, 1e-3) << "an all-pass keeps the impulse's energy";
    EXPECT_NE(y[10], 1.0f) << "and changes its shape";
    // Switched off, the sections are ignored.
    KitTrackPhase off;
    off.sectionCount = 1;
    KitPhase::apply(x.data(), y.data(), n, off, kRate);
    EXPECT_EQ(y[10], 1.0f);
}

// A correction needs a linked track (status 2 or 3), the track switch on, and at least one real
// change: an advance that matters, an inversion, or switched-on sections that exist. The last two
// rows carry an advance and an inversion to show that the switch and the status override them.
TEST(KitPhase, NeedRuleAsksForACacheOnlyForARealCorrection) {
    struct Case {
        const char* name;
        int32_t status;
        float advance;
        bool invert, allPass, phaseOn;
        int32_t sections;
        bool want;
    } cases[] = {
        {"aligned with advance", 3, 4.0f, false, false, true, 0, true},
        {"advance 0.0005 alone needs none", 3, 0.0005f, false, false, true, 0, false},
        {"inverted key", 2, 0, true, false, true, 0, true},
        {"sections switched on", 3, 0, false, true, true, 2, true},
        {"sections on but none", 3, 0, false, true, true, 0, false},
        {"track switch off", 3, 4.0f, true, false, false, 0, false},
        {"unlinked track", 1, 4.0f, true, false, true, 0, false},
    };
    for (const Case& c : cases) {
        KitTrackPhase r;
        r.status = c.status;
        r.advance = c.advance;
        r.invert = c.invert;
        r.allPassOn = c.allPass;
        r.phaseOn = c.phaseOn;
        r.sectionCount = c.sections;
        EXPECT_EQ(needsPhaseCache(r), c.want) << c.name;
    }
}

// Pink-noise trim: the reference spectrum, the solve, overlaps and the two LUFS matches.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "pink.h"
#include "registry.h"

using namespace levrin;
using Pink::Bands;

namespace {

// Checks the pink-noise trim in two layers. The first tests call the solver and the overlap counts
// directly on hand-made band levels; the later ones fill slots of a session registry and read the
// trims and loudness matches it derives from them. Expected loudness comes from adding track
// powers, not decibels. Each registry case starts from a new registry, so no slot or trim carries
// over.
Bands Flat(float v) {
    Bands b;
    b.fill(v);
    return b;
}

// Band levels of a track standing `excess` dB over the reference of a mix at `mix` LUFS
// in its strongest bands.
Bands OverNoise(float mix, float excess) {
    // Bands 10 to 12 end up exactly `excess` dB over the reference and the others 10 dB lower.
    // With an excess of 12 that is 12 against 2, so the three strongest bands are known and their
    // mean is `excess` itself.
    Bands b = Pink::noiseBands(mix);
    for (float& v : b) v += excess - 10;
    b[10] += 10;
    b[11] += 10;
    b[12] += 10;
    return b;
}

// Loudness of the mix after the trims: each track's level in dB becomes a power, the powers are
// added, and the sum goes back to dB. Two tracks at -23 therefore give about -20.
float MixOf(const std::vector<Pink::Track>& tracks, const Pink::Solution& s) {
    double sum = 0;
    for (size_t i = 0; i < tracks.size(); ++i) sum += std::pow(10.0, (tracks[i].lufs + s.trimDb[i] + tracks[i].levelPlaneDb) / 10);
    return static_cast<float>(10 * std::log10(sum));
}

}  // namespace

TEST(PinkCalibration, ReferenceNoiseIsFlatPerThirdOctaveAndScalesWithTheMix) {
    const Pink::Calibration& c = Pink::calibration();
    EXPECT_TRUE(std::isfinite(c.lufs));
    EXPECT_GT(c.lufs, -30);
    EXPECT_LT(c.lufs, -10);
    // Pink noise carries equal power per band of constant relative width.
    float lo = 1e9f, hi = -1e9f;
    // The lowest bands and those from 26 up are left out of the flatness check, and the rest may
    // spread by less than 3 dB.
    for (int k = 3; k < 26; ++k) {
        lo = std::min(lo, c.bandsDb[k]);
        hi = std::max(hi, c.bandsDb[k]);
    }
    EXPECT_LT(hi - lo, 3.0f);
    // A mix 3 LU louder must lift the reference by 3 dB in every band, which shows that the
    // loudness only shifts the curve and does not reshape it.
    const Bands a = Pink::noiseBands(-20), b = Pink::noiseBands(-17);
    for (int k = 0; k < kBands; ++k) EXPECT_NEAR(b[k] - a[k], 3.0f, 1e-4) << k;
}

TEST(PinkSolve, TopBandExcessIsTheMeanOfTheThreeStrongestFiniteBands) {
    const float M = -20;
    Pink::Track t;
    // With just two finite bands, at +10 and +8, the mean must divide by two and give 9. Dividing
    // by three, or letting an infinite band in, would spoil the offset.
    t.bandsDb = Flat(-INFINITY);
    const Bands noise = Pink::noiseBands(M);
    t.bandsDb[4] = noise[4] + 10;
    t.bandsDb[9] = noise[9] + 8;
    t.lufs = -25;
    const Pink::Solution s = Pink::solve({t}, M);
    ASSERT_TRUE(s.solved);
    // One free track alone is brought to the mix loudness: trim = offset - e with e = 9.
    EXPECT_NEAR(s.offsetDb - s.trimDb[0], 9.0f, 1e-4);
    // The track goes from -25 to -20, so its trim is 5 and the offset 14.
    EXPECT_NEAR(-25 + s.trimDb[0], M, 1e-3);
}

TEST(PinkSolve, CasesOfFreeLockedAndMissingTracks) {
    const float M = -18;
    struct Case {
        const char* what;
        std::vector<Pink::Track> tracks;
        bool solved;
        std::vector<bool> solvedTrack;
    };
    // Tracks a and b share bands and loudness and differ only in one number, 3 against -2. The
    // check after the loop requires equal trims for them all the same.
    Pink::Track a{OverNoise(M, 12), -24, 3, 0, false};
    Pink::Track b{OverNoise(M, 12), -24, -2, 0, false};
    Pink::Track locked{OverNoise(M, 4), -28, 2, 0, true};
    Pink::Track noBands{Flat(-INFINITY), -27, 1, 0, false};
    Pink::Track unmeasured{OverNoise(M, 3), -INFINITY, 2, 0, false};
    Case cases[] = {
        {"two equal free tracks", {a, b}, true, {true, true}},
        {"a locked track counts as fixed", {a, locked}, true, {true, false}},
        {"a track without bands is fixed", {a, noBands}, true, {true, false}},
        {"an unmeasured track is skipped", {a, unmeasured}, true, {true, false}},
        {"only locked tracks", {locked}, false, {false}},
        {"no tracks", {}, false, {}},
    };
    for (const Case& c : cases) {
        const Pink::Solution s = Pink::solve(c.tracks, M);
        EXPECT_EQ(s.solved, c.solved) << c.what;
        ASSERT_EQ(s.trimDb.size(), c.tracks.size()) << c.what;
        EXPECT_EQ(s.solvedTrack, c.solvedTrack) << c.what;
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            // A track the solver did not solve reports the gain it already has as its trim, so the
            // sum below can treat solved and fixed tracks alike.
            if (!c.solvedTrack[i]) {
                EXPECT_EQ(s.trimDb[i], c.tracks[i].appliedGainDb) << c.what;
            }
        }
        // Without a solved track nothing can be moved to reach the mix loudness, so the sum is
        // checked only for solved cases.
        if (!c.solved) continue;
        double total = 0;
        for (size_t i = 0; i < c.tracks.size(); ++i)
            if (std::isfinite(c.tracks[i].lufs))
                total += std::pow(10.0, (c.tracks[i].lufs + s.trimDb[i] + c.tracks[i].levelPlaneDb) / 10);
        EXPECT_NEAR(10 * std::log10(total), M, 1e-3) << c.what;
    }
    const Pink::Solution two = Pink::solve({a, b}, M);
    EXPECT_NEAR(two.trimDb[0], two.trimDb[1], 1e-5);
    EXPECT_NEAR(MixOf({a, b}, two), M, 1e-3);
}

TEST(PinkSolve, FixedTracksLouderThanTheMixLeaveARemainder20DbDown) {
    const float M = -20;
    // The locked track at -10 is already 10 dB over the mix of -20, so no power is left for the
    // free one. The solver gives it a remainder at M - 20 = -40 instead of taking the log of a
    // negative number, which makes its trim -10.
    Pink::Track loudLocked{OverNoise(M, 0), -10, 0, 0, true};
    Pink::Track free{OverNoise(M, 5), -30, 0, 0, false};
    const Pink::Solution s = Pink::solve({loudLocked, free}, M);
    ASSERT_TRUE(s.solved);
    EXPECT_NEAR(-30 + s.trimDb[1], M - 20, 1e-3);
}

TEST(PinkSolve, NoFiniteMixSolvesNothing) {
    Pink::Track t{OverNoise(-20, 5), -20, 0, 0, false};
    // An infinite mix loudness must come back as unsolved with levels of -INFINITY, not as NaN. An
    // empty list of tracks has that same loudness.
    const Pink::Solution s = Pink::solve({t}, -INFINITY);
    EXPECT_FALSE(s.solved);
    EXPECT_EQ(s.mixLufs, -INFINITY);
    EXPECT_EQ(s.levelsDb[0][0], -INFINITY);
    EXPECT_EQ(Pink::currentMixLufs({}), -INFINITY);
}

TEST(PinkOverlap, SharesOfMaskedAudibleBands) {
    Bands a = Flat(-10), b = Flat(-10);
    for (int k = 0; k < 6; ++k) a[k] = 10;               // six audible bands
    for (int k = 0; k < 3; ++k) b[k] = 14;               // within 6 dB in three of them
    b[4] = 20;                                           // 10 dB away: not masking
    b[20] = 5;
    struct Case {
        std::vector<int> ids;
        bool useIds;
        // Band 4 is 10 dB apart and bands 3 and 5 are 20 dB apart, so 3 of the 6 audible bands
        // count and the share is 0.5. Tracks with the same id do not mask each other, but id 0
        // means no group: {0, 0} still gives 0.5.
        float shareA;
    } cases[] = {{{}, false, 0.5f}, {{1, 1}, true, 0.0f}, {{1, 2}, true, 0.5f}, {{0, 0}, true, 0.5f}};
    for (const Case& c : cases) {
        const auto o = Pink::overlaps({a, b}, c.useIds ? &c.ids : nullptr);
        EXPECT_FLOAT_EQ(o[0], c.shareA);
    }
    const auto none = Pink::overlaps({Flat(-3)});
    EXPECT_EQ(none[0], 0.0f);
}

TEST(PinkOverlap, PairsAreOrderedByCountThenTrack) {
    Bands a = Flat(10), b = Flat(-10), c = Flat(-10), d = Flat(-10);
    for (int k = 5; k < 7; ++k) b[k] = 12;
    for (int k = 2; k < 9; ++k) c[k] = 8;
    for (int k = 20; k < 22; ++k) d[k] = 11;
    // Overlaps are taken against track 0. Track 2 leads with 7 bands, 2 to 8; tracks 1 and 3 tie
    // at 2 bands, so the lower index comes first.
    const auto p = Pink::pairOverlaps({a, b, c, d}, 0);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].track, 2u);
    EXPECT_EQ(p[0].bands, 7);
    EXPECT_EQ(p[0].firstBand, 2);
    EXPECT_EQ(p[0].lastBand, 8);
    EXPECT_EQ(p[1].track, 1u);
    EXPECT_EQ(p[2].track, 3u);
    // Track 2 now shares id 4 with track 0 and drops out, which leaves two pairs.
    const std::vector<int> ids = {4, 0, 4, 0};
    EXPECT_EQ(Pink::pairOverlaps({a, b, c, d}, 0, &ids).size(), 2u);
}

namespace {

// Fills a newly acquired slot as if it had been measured and returns its index. The bands are
// relative to a mix of -20 LUFS, and the default role 1 takes part in the solve.
int Track(SessionRegistry& r, float lufs, float excess, float gain, int role = 1) {
    const int i = r.acquireSlot();
    auto& s = r.slots[i];
    s.role = role;
    s.measuredLufs = lufs;
    s.appliedGainDb = gain;
    s.hasAppliedGain = true;
    const Bands b = OverNoise(-20, excess);
    s.setBands(b.data());
    return i;
}

}  // namespace

TEST(PinkTrim, SlotsTakeTheirShareScaledByPinkMixAndAmount) {
    struct Case {
        float amount, mixA;
        bool factor;  // expected trim of A is (solved trim - applied gain) * mixA * amount
    } cases[] = {{1, 1, true}, {1, 0.5f, true}, {0.5f, 1, true}, {0, 1, true}};
    for (const Case& c : cases) {
        auto r = std::make_unique<SessionRegistry>();
        const int a = Track(*r, -26, 14, 3);
        const int b = Track(*r, -27, 6, 5);
        const int bus = Track(*r, -20, 0, 0, 21);
        r->slots[a].pinkMix = c.mixA;
        std::vector<int> part;
        // Entries in the solution follow the order of `part`, not the slot numbers, so s.trimDb[0]
        // belongs to slot a. The bus with role 21 must be missing from `part`.
        const Pink::Solution s = r->solvePink(&part, false);
        ASSERT_EQ(part, (std::vector<int>{a, b}));
        r->applyPinkTrim(c.amount);
        // The solved trim is a total gain, so the gain already applied is taken off before
        // scaling. A solved trim of 1 over an applied gain of 3 at half mix and full amount would
        // give (1 - 3) * 0.5 = -1.
        EXPECT_NEAR(r->slots[a].pinkTrimDb.load(), (s.trimDb[0] - 3) * c.mixA * c.amount, 1e-4);
        EXPECT_NEAR(r->slots[b].pinkTrimDb.load(), (s.trimDb[1] - 5) * c.amount, 1e-4);
        EXPECT_EQ(r->slots[bus].pinkTrimDb.load(), 0.0f);
    }
}

TEST(PinkTrim, MasterAndBusesTakeNoPart) {
    auto r = std::make_unique<SessionRegistry>();
    const int m = Track(*r, -20, 5, 0);
    r->masterIndex = m;
    Track(*r, -20, 5, 0, 24);
    const int t = Track(*r, -20, 5, 0, 20);
    const int none = Track(*r, -20, 5, 0, 0);
    // Role 20 is still a track while 21 and 24 are not, and a slot with role 0 takes part too. The
    // master is left out by its index, although its role is that of a track.
    EXPECT_EQ(r->pinkTrackSlots(), (std::vector<int>{t, none}));
}

TEST(LufsMatch, CompensatesThePinkTrimAndClamps) {
    struct Case {
        float trimA, trimB;
        // The match undoes the change in mix loudness: two equal tracks trimmed by -2 lower the
        // sum by 2, so it is +2. It stops at 24 dB either way.
        float expected;
    } cases[] = {{-2, -2, 2}, {0, 0, 0}, {-40, -40, 24}, {30, 30, -24}};
    for (const Case& c : cases) {
        auto r = std::make_unique<SessionRegistry>();
        const int a = Track(*r, -26, 5, 0);
        const int b = Track(*r, -26, 5, 0);
        r->slots[a].pinkTrimDb = c.trimA;
        r->slots[b].pinkTrimDb = c.trimB;
        EXPECT_NEAR(r->pinkMatchDb(), c.expected, 1e-4) << c.trimA;
    }
}

TEST(LufsMatch, OriginalMatchCountsGainsAndOnlyActiveTrim) {
    auto r = std::make_unique<SessionRegistry>();
    const int a = Track(*r, -26, 5, 4);
    const int b = Track(*r, -26, 5, 4);
    r->slots[a].pinkTrimDb = -3;
    r->slots[b].pinkTrimDb = -3;
    EXPECT_NEAR(r->predictOriginalMatchDb(), -4, 1e-4);  // pink trim off: only the gains
    r->pinkTrimOn = true;
    EXPECT_NEAR(r->predictOriginalMatchDb(), -4, 1e-4);  // no master: the trim is not on
    const int m = Track(*r, -10, 0, 0, 24);
    r->masterIndex = m;
    r->dcaDb = 0;
    // With a master the trim counts: 4 - 3 = 1 dB louder than the original, so the match is -1.
    // The master's own -10 LUFS must stay out of the sum.
    EXPECT_NEAR(r->predictOriginalMatchDb(), -1, 1e-4);
    r->slots[b].bypassed = true;  // its gain counts as 0 and its trim not at all
    const double O = 10 * std::log10(2 * std::pow(10.0, -2.6));
    // Slot a plays at -26 + 4 - 3 = -25 and the bypassed b at its original -26. O is about -22.99
    // and P about -22.46, so the match is about -0.53.
    const double P = 10 * std::log10(std::pow(10.0, (-26 + 4 - 3) / 10.0) + std::pow(10.0, -2.6));
    EXPECT_NEAR(r->predictOriginalMatchDb(), O - P, 1e-4);
    auto empty = std::make_unique<SessionRegistry>();
    // With no tracks both matches are exactly 0, where a ratio of two empty sums would give NaN.
    EXPECT_EQ(empty->predictOriginalMatchDb(), 0.0f);
    EXPECT_EQ(empty->pinkMatchDb(), 0.0f);
}

// Closed forms of the envelope evaluation, the key gain rule and bleed classification.
#include <gtest/gtest.h>

#include <cmath>

#include "skarn/records.h"

using namespace skarn;

namespace {
// Fills only the levels a test needs. rmsDb sits 3 dB below the peak, so reading the wrong measure
// shifts the result instead of passing unnoticed. The band levels default to -190 dB, for tests
// that never look at bleed.
Hit hitAt(int64_t pos, float peak, float low = -190, float mid = -190, float high = -190) {
    Hit h;
    h.position = pos;
    h.peakDb = peak;
    h.rmsDb = peak - 3;
    h.lowDb = low;
    h.midDb = mid;
    h.highDb = high;
    return h;
}
// Raised cosine from a at x = 0 to b at x = 1. Halfway it gives the mean, so raised(1.0, 0.5, 0.5)
// is 0.75.
float raised(float a, float b, double x) { return a + (b - a) * float(0.5 - 0.5 * std::cos(M_PI * x)); }
}  // namespace

TEST(Envelope, EvaluationFollowsRampsHoldsAndOutputGain) {
    GainEnvelope e;
    e.outputGain = 2;
    // Each point is start, end, start gain, end gain. Between two points the last end gain holds,
    // so sample 199 reads 0.5 x 2 = 1.0. Sample 320 lies halfway through the third ramp and reads
    // 0.625 x 2 = 1.25.
    e.points = {{100, 110, 1.0f, 0.5f}, {200, 200, 0.5f, 0.25f}, {300, 340, 0.25f, 1.0f}};
    struct Case {
        int64_t s;
        float want;
    } cases[] = {
        {0, 2.0f},                                 // before the first ramp: output gain
        {99, 2.0f},
        {100, 2.0f},                               // ramp start reads its start gain
        {105, raised(1.0f, 0.5f, 0.5) * 2},
        {110, 1.0f},                               // ramp end reached
        {199, 1.0f},
        {200, 0.5f},                               // zero-length point never divides
        {320, raised(0.25f, 1.0f, 0.5) * 2},
        {10000, 2.0f},                             // after the last: its end gain x output
    };
    for (const Case& c : cases) EXPECT_NEAR(e.gainAt(c.s), c.want, 1e-6) << "sample " << c.s;
    e.bypass = true;
    EXPECT_EQ(e.gainAt(105), 1.0f) << "a bypassed envelope ignores even the output gain";
    e.bypass = false;
    // With no points left, the output gain applies alone.
    e.points.clear();
    EXPECT_EQ(e.gainAt(5), 2.0f);
}

// Both points have zero length and the same start, so only their order in the vector decides which
// end gain is read.
TEST(Envelope, AmongEqualStartsTheLaterPointWins) {
    GainEnvelope e;
    e.points = {{50, 50, 1.0f, 0.1f}, {50, 50, 1.0f, 0.3f}};
    EXPECT_FLOAT_EQ(e.gainAt(50), 0.3f);
}

// The basic rule is (target - level) x levelling, with the default target of -12 dB: at -20 dB and
// levelling 0.5 that is 8 x 0.5 = 4 dB. The limits then act on it: at -29 dB and full levelling 17
// dB is cut to 6, and at +20 dB a cut of 32 dB is held to 12. A hit levelling of -2 or -1.5 falls
// back to the group's value, while -1 is used as it stands.
TEST(KeyGain, RuleCoversLevellingThresholdCeilingAndLimits) {
    struct Case {
        const char* name;
        float level, levelling, hitLevelling, gainDb;
        bool active;
        int32_t measure;
        float want;
    } cases[] = {
        {"boost limited by levelling", -20, 0.5f, -2, 0, true, 0, 4},
        {"ghost note far below target keeps only manual gain", -40, 0.5f, -2, 1.5f, true, 0, 1.5f},
        {"expansion held by the ceiling", -6, 0.5f, -0.5f, 0, true, 0, 0},
        {"cut limited by max cut", 20, 1.0f, -2, 0, true, 0, -12},
        {"boost limited by max boost", -29, 1.0f, -2, 0, true, 0, 6},
        {"zero levelling gives the manual gain", -20, 0.0f, -2, 2, true, 0, 2},
        {"per-hit levelling -1 is real full expansion", -10, 0.5f, -1, 0, true, 0, 2},
        {"per-hit -1.5 means the group's", -20, 0.5f, -1.5f, 0, true, 0, 4},
        {"inactive hit is unity", -20, 0.5f, -2, 3, false, 0, 0},
        {"measure RMS reads rmsDb", -17, 0.5f, -2, 0, true, 1, 4},
    };
    for (const Case& c : cases) {
        LevelSettings s;
        s.levelling = c.levelling;
        s.measure = c.measure;
        Hit h;
        h.peakDb = c.level;
        // The RMS case depends on this offset: a level of -17 gives an RMS of -20 and thus 4 dB,
        // where the peak would give 2.5 dB.
        h.rmsDb = c.level - 3;
        h.levelling = c.hitLevelling;
        h.gainDb = c.gainDb;
        h.active = c.active;
        EXPECT_NEAR(keyGainDb(h, s), c.want, 1e-5) << c.name;
    }
}

TEST(Envelope, BuildMakesFadesRecoveriesAndSkipsBleed) {
    LevelSettings s;  // target -12, levelling 0.5, fade 1 ms, hold 500
    const double rate = 48000;
    std::vector<Hit> hits = {hitAt(1000, -20), hitAt(1010, -20), hitAt(5000, -4)};
    GainEnvelope e;
    e.build(hits, s, rate);
    ASSERT_EQ(e.points.size(), 3u) << "hold 500 ms makes no recovery points";
    const float boost = float(std::pow(10.0, 4 * 0.05));
    // The fade ends exactly on the hit and starts 1 ms earlier, which is 48 samples at 48 kHz.
    EXPECT_EQ(e.points[0].start, 1000 - 48);
    EXPECT_EQ(e.points[0].end, 1000);
    EXPECT_EQ(e.points[1].start, 1005) << "two hits 10 samples apart: fade of 5 samples";
    // A fade starts from the gain the previous point ended on, so the envelope has no jump between
    // two close hits.
    EXPECT_FLOAT_EQ(e.points[1].startGain, boost);
    EXPECT_NEAR(e.points[2].endGain, std::pow(10.0, -4 * 0.05), 1e-6);
    // The sample is far later than 500 ms after the last hit at 5000, and the hit's gain still
    // stands: at this hold setting the gain never returns to unity by itself.
    EXPECT_NEAR(e.gainAt(999999), std::pow(10.0, -4 * 0.05), 1e-6);

    struct Case {
        const char* name;
        bool bleed;
        int32_t override_;
        size_t points;
    } cases[] = {
        {"bleed hit dropped", true, -1, 0}, {"override 0 keeps a bleed hit", true, 0, 1},
        {"override 1 drops a clean hit", false, 1, 0}, {"clean hit kept", false, -1, 1},
        {"override 2 keeps", true, 2, 1},
    };
    // An override of -1 follows the bleed flag, 1 drops the hit, and 0 and 2 keep it whatever the
    // flag says. The envelope is reused between cases, so the counts also require build to replace
    // the old points rather than append to them.
    for (const Case& c : cases) {
        std::vector<Hit> one = {hitAt(100, -20)};
        one[0].bleed = c.bleed;
        one[0].bleedOverride = c.override_;
        e.build(one, s, rate);
        EXPECT_EQ(e.points.size(), c.points) << c.name;
    }
}

TEST(Envelope, RecoveryNeedsRoomAndUnityHitsGetNone) {
    LevelSettings s;
    s.holdMs = 0;
    s.recoveryMs = 10;
    const double rate = 48000;
    GainEnvelope e;
    e.build({hitAt(1000, -20)}, s, rate);
    ASSERT_EQ(e.points.size(), 2u);
    EXPECT_EQ(e.points[1].start, 1001) << "hold 0 recovers one sample after the hit";
    // A recovery of 10 ms is 480 samples at 48 kHz.
    EXPECT_EQ(e.points[1].end, 1001 + 480);
    EXPECT_FLOAT_EQ(e.points[1].endGain, 1.0f);

    // Next hit 30 samples later: its fade starts at 1030 - 15; room 14 < fade 48, no recovery.
    e.build({hitAt(1000, -20), hitAt(1030, -20)}, s, rate);
    // The three points are the fades into both hits and the recovery after the second, which has
    // no later hit to limit its room.
    EXPECT_EQ(e.points.size(), 3u);
    // Inactive hit: fade to unity and no recovery.
    Hit off = hitAt(1000, -20);
    off.active = false;
    e.build({off}, s, rate);
    ASSERT_EQ(e.points.size(), 1u);
    EXPECT_FLOAT_EQ(e.points[0].endGain, 1.0f);
    // Tiny settings never give counts below one sample.
    s.fadeMs = 0.0001f;
    // A fade of 0.0001 ms is about 0.005 samples and the recovery is zero, so both would round to
    // empty ramps without a lower limit of one sample.
    s.recoveryMs = 0;
    e.build({hitAt(1000, -20)}, s, rate);
    ASSERT_EQ(e.points.size(), 2u);
    EXPECT_EQ(e.points[0].end - e.points[0].start, 1);
    EXPECT_GE(e.points[1].end - e.points[1].start, 1);
}

TEST(Bleed, ReferenceSetAndScoresFollowTheLoudestHits) {
    // n hits of one shape, the quietest one with another shape; the reference set is
    // max(3, n/4) loudest, so the odd one is scored against the common shape.
    for (int n : {4, 16, 100}) {
        std::vector<Hit> hits;
        for (int i = 0; i < n; ++i) {
            Hit h;
            h.position = i * 1000;
            h.peakDb = -6 - float(i) * 0.1f;
            h.lowDb = h.peakDb - 3;
            h.midDb = h.peakDb - 20;
            h.highDb = h.peakDb - 60;
            hits.push_back(h);
        }
        // The odd hit is the last and quietest, so it stays outside the reference set for each n:
        // the set holds 3 of 4, 4 of 16 and 25 of 100 hits.
        Hit& odd = hits.back();
        odd.lowDb = odd.peakDb - 20;
        odd.midDb = odd.peakDb - 3;
        classifyBleed(hits, 9);
        EXPECT_FLOAT_EQ(hits[0].bleedScore, 0) << n;
        EXPECT_FALSE(hits[0].bleed) << n;
        // Relative to its peak the odd hit differs by 17 dB in the low band and 17 dB in the mid
        // band. The score is the Euclidean distance, about 24.04, which lies above the first
        // threshold of 9 and below the second of 30.
        EXPECT_NEAR(hits.back().bleedScore, std::sqrt(17.0f * 17 * 2), 1e-4) << n;
        EXPECT_TRUE(hits.back().bleed) << n;
        classifyBleed(hits, 30);
        EXPECT_FALSE(hits.back().bleed) << "strictly greater than the threshold, n=" << n;
    }
    // A flag and score left from an earlier run must be cleared, even with so few hits that the
    // reference set takes in all of them.
    std::vector<Hit> three(3);
    three[0].bleed = true;
    three[0].bleedScore = 5;
    classifyBleed(three, 0);
    EXPECT_FALSE(three[0].bleed);
    EXPECT_EQ(three[0].bleedScore, 0);
}

TEST(HitEdit, OnlyAllDefaultsCountAsNoEdit) {
    HitEdit e;
    EXPECT_TRUE(e.isDefault());
    // -1 is a real per-hit levelling and so counts as an edit, whereas -1.5 means the group's
    // value and counts as none.
    e.levelling = -1;
    EXPECT_FALSE(e.isDefault());
    e.levelling = -1.5f;
    EXPECT_TRUE(e.isDefault());
    e.bleedOverride = 0;
    EXPECT_FALSE(e.isDefault());
}

TEST(Envelope, ExtremeTimesGiveOrderedFinitePoints) {
    // Settings restored from an archive may hold any finite value; none may overflow the
    // sample counts or break the point order.
    struct Case {
        const char* name;
        float fadeMs, holdMs, recoveryMs;
    } cases[] = {
        {"huge fade", 1e30f, 0, 10},
        {"huge recovery", 1, 0, 1e30f},
        {"huge hold is a hold until the next hit", 1, 1e30f, 10},
        {"negative times", -1e30f, -5, -1e30f},
        {"infinite fade", INFINITY, 10, INFINITY},
    };
    for (const Case& c : cases) {
        LevelSettings s;
        s.fadeMs = c.fadeMs;
        s.holdMs = c.holdMs;
        s.recoveryMs = c.recoveryMs;
        GainEnvelope e;
        // At 48 kHz a time of 1e30 ms is 4.8e31 samples, far beyond int64_t, so a time has to be
        // limited before it becomes a sample count.
        e.build({hitAt(1000, -20), hitAt(50000, -30), hitAt(90000, -2)}, s, 48000);
        ASSERT_FALSE(e.points.empty()) << c.name;
        for (size_t i = 0; i < e.points.size(); ++i) {
            EXPECT_LE(e.points[i].start, e.points[i].end) << c.name;
            // A point may begin where the previous one ends but may not overlap it.
            if (i) {
                EXPECT_LE(e.points[i - 1].end, e.points[i].start) << c.name << " point " << i;
            }
            EXPECT_TRUE(std::isfinite(e.points[i].endGain)) << c.name;
        }
        EXPECT_TRUE(std::isfinite(e.gainAt(70000))) << c.name;
    }
}

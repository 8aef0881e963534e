// The aligner on signals made here: delayed copies of broadband noise, and hints as the
// track names would give them.
#include <gtest/gtest.h>

#include "phase/aligner.h"
#include "signals.h"

using namespace phase;

namespace {
// Feeds whole tracks to a fresh aligner in 8192-sample windows at a hop of 4096.
void Listen(Aligner& al, const std::vector<std::vector<float>>& tracks, double rate = 48000) {
    // Start begins a new measurement, so a test can call Listen again on the same aligner with
    // other signals.
    al.Start(int(tracks.size()), rate);
    // The first track sets the length, so the others must be at least as long. A rest shorter than
    // a window is dropped: 30 s at 48000 give 350 windows.
    for (size_t p = 0; p + kWindow <= tracks[0].size(); p += 4096) {
        std::vector<const float*> x;
        for (const auto& t : tracks) x.push_back(t.data() + p);
        al.AddWindow(x.data(), int64_t(p));
    }
}
}  // namespace

// The number of tracks is clamped to 0 to 16. Pairs are numbered row by row with the lower track
// first: with six tracks, row 0 takes 0 to 4, row 1 takes 5 to 8, and (2, 5) is the third of row
// 2, hence 11. The last of the 15 pairs is 14.
TEST(Aligner, StartLimitsTracksAndMakesOneEstimatorPerPair) {
    struct Case {
        int asked, tracks;
    } cases[] = {{20, 16}, {1, 1}, {-3, 0}, {6, 6}};
    for (const Case& c : cases) {
        Aligner al;
        al.Start(c.asked, 48000);
        EXPECT_EQ(al.Tracks(), c.tracks);
    }
    Aligner al;
    al.Start(6, 48000);
    EXPECT_EQ(al.PairIndex(2, 5), 11);
    EXPECT_EQ(al.PairIndex(0, 1), 0);
    EXPECT_EQ(al.PairIndex(4, 5), 14);
}

TEST(Aligner, ThreeDelayedCopiesLineUpWithTheLatest) {
    const auto a = test::Noise(30 * 48000, 31);
    const auto b = test::Delayed(a, 10), c = test::Delayed(a, 25);
    Aligner al;
    Listen(al, {a, b, c});
    const AlignOutcome o = al.Solve(AlignOptions{}, AlignHints{});
    ASSERT_EQ(o.tracks.size(), 3u);
    EXPECT_EQ(o.clusters, 1);
    // Offsets count from the reference, delays up to the latest track: 25 - 0, 25 - 10 and 25 -
    // 25. A delay can therefore not be negative here, though an offset can.
    const float offsets[3] = {0, 10, 25}, delays[3] = {25, 15, 0};
    for (int t = 0; t < 3; ++t) {
        const TrackAlign& x = o.tracks[size_t(t)];
        EXPECT_EQ(x.cluster, 0) << t;
        EXPECT_EQ(x.reference, t == 0) << t;
        // Three tracks have three pairs, and as copies of one noise they link in each of them, so
        // every track takes part in two links.
        EXPECT_EQ(x.links, 2) << t;
        EXPECT_NEAR(x.offset, offsets[t], 0.1) << t;
        EXPECT_NEAR(x.delay, delays[t], 0.1) << t;
        EXPECT_FALSE(x.flip) << t;
        EXPECT_EQ(x.grade, 2) << t;
        EXPECT_TRUE(x.enabled) << t;
    }
    // A fixed reference wins over links and arrival.
    AlignHints fixed;
    fixed.fixedReference = 2;
    // Solve leaves the gathered windows in place, so other hints can be tried on the same
    // material. Moving the reference to track 2 shifts the offset of track 0 to 0 - 25, while its
    // delay stays 25 because the latest track is the same.
    const AlignOutcome f = al.Solve(AlignOptions{}, fixed);
    EXPECT_TRUE(f.tracks[2].reference);
    EXPECT_NEAR(f.tracks[0].offset, -25, 0.1);
    EXPECT_NEAR(f.tracks[0].delay, 25, 0.1);
    // The live preview fits nothing.
    AlignOptions preview;
    preview.final = false;
    for (const TrackAlign& t : al.Solve(preview, AlignHints{}).tracks) {
        EXPECT_EQ(t.count, 0);
        EXPECT_FALSE(t.spectral);
    }
}

TEST(Aligner, FewerThanFiveSecondsOrTracksThatMustStayAloneGiveNoCluster) {
    // Four seconds hold 45 whole windows, and 45 hops of 4096 samples are 3.84 s of measurement.
    const auto a = test::Noise(4 * 48000, 32);
    const auto b = test::Delayed(a, 7);
    Aligner al;
    Listen(al, {a, b});
    for (const TrackAlign& t : al.Solve(AlignOptions{}, AlignHints{}).tracks) EXPECT_EQ(t.cluster, -1);

    const auto a2 = test::Noise(8 * 48000, 33);
    const auto b2 = test::Delayed(a2, 7);
    Listen(al, {a2, b2});
    // The same material does form a cluster without hints, which shows that the -1 below is what
    // keeps the tracks apart.
    EXPECT_EQ(al.Solve(AlignOptions{}, AlignHints{}).clusters, 1);
    AlignHints alone;
    // With track 1 excluded, no partner is left for track 0, so not even a cluster of one is
    // counted.
    alone.eligible = {0, -1};
    EXPECT_EQ(al.Solve(AlignOptions{}, alone).clusters, 0);
}

TEST(Aligner, OverheadBecomesTheReference) {
    const auto oh = test::Noise(12 * 48000, 34);
    const auto x = test::Delayed(oh, -0.0), y = test::Delayed(oh, 6), z = test::Delayed(oh, 14);
    Aligner al;
    // The overhead goes in last, so the reference cannot come from track order. Its kind, 2,
    // stands at the same index in h.kind.
    Listen(al, {y, z, x});
    AlignHints h;
    h.kind = {0, 0, 2};
    const AlignOutcome o = al.Solve(AlignOptions{}, h);
    EXPECT_TRUE(o.tracks[2].reference);
    EXPECT_NEAR(o.tracks[0].offset, 6, 0.1);
    EXPECT_NEAR(o.tracks[1].offset, 14, 0.1);
}

TEST(Aligner, DirectedIsTheReverseOfMeasure) {
    const auto a = test::Noise(8 * 48000, 35);
    const auto b = test::Delayed(a, 4), c = test::Delayed(a, 9);
    Aligner al;
    Listen(al, {a, b, c, a});
    // Track 1 lags the undelayed copy in track 3 by 4 samples, so measuring from 1 to 3 gives -4.
    const Result m = al.Measure(1, 3, 20, {}, true);
    const Result d = al.Directed(3, 1, 20, {});
    EXPECT_FLOAT_EQ(d.delay, -m.delay);
    EXPECT_NEAR(m.delay, -4, 0.1);
    // Swapping the two sides negates the phase and exchanges the band powers, so A of one result
    // is B of the other.
    EXPECT_FLOAT_EQ(d.bandPhase[10], -m.bandPhase[10]);
    EXPECT_FLOAT_EQ(d.bandPowerA[10], m.bandPowerB[10]);
}

TEST(Aligner, StereoPairSharesTheCorrectionOfItsBetterLinkedChannel) {
    const auto src = test::Noise(12 * 48000, 36);
    const auto r = test::Delayed(src, 3), l = test::Delayed(src, 5), m = test::Delayed(src, 20);
    Aligner al;
    Listen(al, {m, l, r});
    AlignHints h;
    // Tracks with the same non-zero number form a stereo pair; the 0 of track 0 means no partner.
    h.pair = {0, 1, 1};
    const AlignOutcome o = al.Solve(AlignOptions{}, h);
    // The channels really lie at 5 and 3 samples, so exact equality can come only from one
    // correction being used for both.
    EXPECT_EQ(o.tracks[1].offset, o.tracks[2].offset);
    EXPECT_EQ(o.tracks[1].flip, o.tracks[2].flip);
}

TEST(Aligner, CloseAndFarMicsAreMeasuredByTheirAttacksWithGradesByEvidence) {
    // Independent noise on a kick close mic (kind 1) and an overhead (kind 2): the spectra
    // link nothing, so the hits put into the matcher decide.
    struct Case {
        // Read against the first two rows, the third shows that 10 s cap the grade at 1 even with
        // 25 hits at 0.5, and the last that seven hits are too few however well they correlate.
        double seconds;
        int hits;
        float correlation;
        int grade;
    } cases[] = {{30, 10, 0.35f, 1}, {30, 25, 0.5f, 2}, {10, 25, 0.5f, 1}, {30, 7, 0.9f, -1}};
    for (const Case& c : cases) {
        const auto a = test::Noise(size_t(c.seconds * 48000) + 8192, 40), b = test::Noise(size_t(c.seconds * 48000) + 8192, 41);
        Aligner al;
        Listen(al, {a, b});
        auto& list = al.Events().hits[1];  // templates of track 0 found in track 1
        // Whatever the matcher found in the noise by itself must go, or the number of hits would
        // not be the one in the table. This has to follow Listen, which restarts the matcher.
        list.clear();
        for (int i = 0; i < c.hits; ++i) list.push_back({48.0f, 1, c.correlation, 1});
        const Result r = al.Measure(0, 1, 20, {1, 2}, false);
        if (c.grade < 0) {
            EXPECT_FALSE(r.events) << c.hits;
            continue;
        }
        ASSERT_TRUE(r.events) << c.hits;
        EXPECT_NEAR(r.delay, 48, 1e-3);
        EXPECT_FLOAT_EQ(r.ratio, 5.0f);  // 1 + 4 x share 1
        EXPECT_EQ(r.grade, c.grade) << c.hits << " hits over " << c.seconds << " s";
    }
}

TEST(Aligner, PairOfTwoMovesAnAllPassOfTheLaterTrackOntoTheReference) {
    // B is A through an all-pass and 20 samples later: only a section on A (kind 1) can undo
    // it, so in a cluster of two the reference carries it, stored as kind 0.
    const auto a = test::Noise(30 * 48000, 42);
    // The all-pass comes before the delay, so B differs from A by both, and the delay alone cannot
    // align them.
    const auto b = test::Delayed(test::ThroughAllPass(a, 800, 0.7, 48000), 20);
    Aligner al;
    Listen(al, {a, b});
    const AlignOutcome o = al.Solve(AlignOptions{}, AlignHints{});
    ASSERT_EQ(o.clusters, 1);
    const TrackAlign &ref = o.tracks[0], &late = o.tracks[1];
    EXPECT_TRUE(ref.reference);
    ASSERT_GE(ref.count, 1);
    EXPECT_EQ(ref.sections[0].kind, 0);
    EXPECT_NEAR(ref.sections[0].freq, 800, 160);
    EXPECT_EQ(late.count, 0);
    // Both members have the flag set, although the sections sit on one of them.
    EXPECT_TRUE(ref.spectral && late.spectral);
    // Three tracks: no section moves to the reference.
    const auto c = test::Delayed(a, 5);
    // The third track takes away the special case of a cluster of two, though A and B are
    // unchanged.
    Listen(al, {a, b, c});
    EXPECT_EQ(al.Solve(AlignOptions{}, AlignHints{}).tracks[0].count, 0);
}

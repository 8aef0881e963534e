// KV Skarn's document controller driven through the scripted ARA host: grouping, loading,
// analysis runs and their notifications, setters, the archive and destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>

#include "../../model/tests/generated_kit.h"
#include "document_fixture.h"
#include "skarn/archive.h"

using namespace skarn;
using namespace skarn::testdoc;

namespace {

// The host takes one vector per channel, so a single track of samples is wrapped once.
std::vector<std::vector<float>> mono(std::vector<float> v) { return {std::move(v)}; }
// Each channel holds n zeros. Silent tracks give tests a loaded source without the cost or the
// hits of real drums.
std::vector<std::vector<float>> silence(size_t n, int channels = 1) {
    return std::vector<std::vector<float>>(size_t(channels), std::vector<float>(n, 0.0f));
}

// Id 0 marks a private group, which several sources can have at once, each its own. A name without
// a numbered group still sets the focus: "Kick Trigger" gets group 0 with focus 1, and "Tom"
// without a number gets group 0 with focus 3.
TEST(SkarnDocument, TrackNamesFormTheDrumGroupsWithTheirFocus) {
    Doc d;
    const auto t = d.add({{"Kick In", silence(100)}, {"Snare Top", silence(100)}, {"Tom 2", silence(100)},
                          {"Snare Bottom", silence(100)}, {"Kick Trigger", silence(100)}, {"HiHat", silence(100)},
                          {"Room L", silence(100)}, {"Overheads", silence(100)}, {"Tom", silence(100)},
                          {"Bass", silence(100)}});
    struct Want {
        int track, group, focus;
    } wants[] = {{0, 1, 1}, {1, 2, 2}, {2, 4, 3}, {3, 2, 2}, {4, 0, 1}, {5, 0, 4}, {6, 7, 0}, {7, 8, 0}, {8, 0, 3}, {9, 0, 2}};
    for (const auto& w : wants) {
        SkarnAudioSource* s = d.source(t[size_t(w.track)]);
        // Asserted because the next lines read through the pointer.
        ASSERT_NE(s->group, nullptr) << s->getName();
        EXPECT_EQ(s->group->id, w.group) << s->getName();
        EXPECT_EQ(s->group->detection.focus, w.focus) << s->getName();
    }
    // Compares the pointers, since equal ids alone would not prove that both sources share one
    // Group object.
    EXPECT_EQ(d.source(t[1])->group, d.source(t[3])->group) << "a second snare microphone joins group 2";
}

// A group chosen through setSourceGroup outranks the name. The rename happens in an edit cycle of
// its own, so that ending the cycle has the chance to regroup the source wrongly.
TEST(SkarnDocument, AMovedSourceIsNeverRegroupedByItsName) {
    Doc d;
    const auto t = d.add({{"Kick In", silence(100)}});
    d.dc().setSourceGroup(d.source(t[0]), 3);
    d.host->beginEditing();
    d.host->renameTrack(t[0], "Snare Top");
    d.host->endEditing();
    EXPECT_EQ(d.source(t[0])->group->id, 3);
    EXPECT_EQ(d.source(t[0])->guess.kind, 2) << "the guess still follows the name";
    EXPECT_NE(d.dc().findGroup(1, nullptr), nullptr) << "a numbered group stays when emptied";
}

// Runs a real analysis on generated drums whose true hit positions are known, then checks the
// hits, the bleed marks and the notifications that follow.
TEST(SkarnDocument, AGroupsAnalysisFindsHitsOnTheGroupTimelineAndTellsTheHost) {
    const auto kit = testkit::kit(3.0, -14);
    Doc d;
    // Two kick microphones, the second region starting 1 s later on the song.
    const auto t = d.add({{"Kick In", mono(kit[0].samples)}, {"Kick Out", mono(kit[0].samples), 1.0},
                          {"Snare Top", mono(kit[1].samples)}});
    // Drops the notifications caused by adding the tracks, so the counts below include only those
    // from the finished analysis.
    d.host->clearNotifications();
    d.settle();
    Group* kicks = d.source(t[0])->group;
    ASSERT_EQ(kicks->id, 1);
    // The region starts 1 s later, which is 48000 samples at 48 kHz.
    EXPECT_EQ(d.source(t[1])->groupOffset, 48000);
    EXPECT_EQ(kicks->analysisState, 2);
    const auto hits = kicks->getEditedHits();
    // Every true kick of either member, on the group timeline (the second one 48000 later).
    for (int64_t at : kit[0].own) {
        // Both members hold the same samples, so each true kick must appear twice on the group
        // timeline, at its own position and 48000 samples later. The tolerance of 48 samples is 1
        // ms.
        for (int64_t shift : {int64_t(0), int64_t(48000)}) {
            bool found = false;
            for (const auto& h : hits) found = found || std::llabs(h.position - (at + shift)) <= 48;
            EXPECT_TRUE(found) << "kick at " << at + shift;
        }
    }
    Group* snares = d.source(t[2])->group;
    // A hit counts as the snare's own within 1 ms of a true one. None of those may be marked as
    // bleed, and at least one of the others must be.
    size_t trueHits = 0, bleedMarked = 0;
    for (const auto& h : snares->getEditedHits()) {
        bool own = false;
        for (int64_t at : kit[1].own) own = own || std::llabs(h.position - at) <= 48;
        trueHits += own;
        EXPECT_FALSE(own && h.bleed) << "true snare hit at " << h.position << " marked bleed";
        bleedMarked += !own && h.bleed;
    }
    // A missed hit lowers this sum and a second detection of the same hit raises it.
    EXPECT_EQ(trueHits, kit[1].own.size());
    EXPECT_GT(bleedMarked, 0u);
    // Each member's modification and region heard "samples changed" in the model-update call.
    for (int track : t) {
        // Kind 1 is counted for the modification and kind 2 for the region; each must be told
        // exactly once per track.
        int mods = 0, regions = 0;
        for (const auto& n : d.host->notifications()) {
            if (n.track != track) continue;
            EXPECT_EQ(n.scope, 30u);
            mods += n.kind == 1;
            regions += n.kind == 2;
        }
        EXPECT_EQ(mods, 1) << track;
        EXPECT_EQ(regions, 1) << track;
    }
}

// The length is one frame more than a read block, so that loading needs a second read which can be
// made to fail on its own.
TEST(SkarnDocument, ReadsGoToTheHostInBlocksAndAFailedReadMarksTheGroup) {
    Doc d;
    d.host->beginEditing();
    const int a = d.host->addTrack("Kick In", "k", 48000, silence(65537, 2));
    d.host->endEditing();
    EXPECT_FALSE(d.source(a)->loaded) << "no samples access yet";
    EXPECT_EQ(d.source(a)->group->analysisState, 0);
    // Turning access on is enough to load the source; no further edit cycle is needed.
    d.host->enableSamplesAccess(a, true);
    EXPECT_TRUE(d.source(a)->loaded);
    EXPECT_EQ(d.host->readCalls(a), 2);
    // 65537 frames give 1025 overview values, the last one covering a single frame.
    EXPECT_EQ(d.source(a)->overview.size(), size_t((65537 + 63) / 64));
    d.settle();

    std::vector<std::vector<float>> louder = silence(65537, 2);
    louder[0][5] = 0.5f;
    d.host->setSamples(a, louder);
    // The flag says the signal did not change, so no reload may be scheduled. The update with 0
    // below makes no such promise and must schedule one.
    d.host->updateContent(a, ARA::kARAContentUpdateSignalScopeRemainsUnchanged);
    EXPECT_FALSE(d.source(a)->reloadPending) << "the signal stays unchanged";
    d.host->updateContent(a, 0);
    EXPECT_TRUE(d.source(a)->reloadPending);
    EXPECT_EQ(d.source(a)->group->analysisState, 0);
    // The first block, which holds the changed sample 5, is still read; only the second fails.
    // Finding the old value afterwards proves that partly read audio is not committed.
    d.host->failReadsFrom(a, 65536);
    d.dc().prepareSource(d.source(a));
    EXPECT_EQ(d.source(a)->group->analysisState, 3);
    EXPECT_EQ(d.source(a)->samples[5], 0.0f) << "the previous audio stays";
    d.host->failReadsFrom(a, -1);
    // The reload is still pending because the failed attempt did not commit. An edit cycle without
    // any change is enough to carry it out.
    d.host->beginEditing();
    d.host->endEditing();
    EXPECT_EQ(d.source(a)->samples[5], 0.5f);
}

// Setters called twice with the same value must notify once, and derived data must be rebuilt only
// as far as the changed setting requires.
TEST(SkarnDocument, SettersChangeTheModelAndNotifyOnlyRealChanges) {
    Doc d;
    const auto t = d.add({{"Kick In", silence(4800)}, {"Snare Top", silence(4800)}});
    d.settle();
    d.host->clearNotifications();
    d.dc().setBypassAll(true);
    d.dc().setBypassAll(true);
    d.host->notifyModelUpdates();
    EXPECT_EQ(d.host->notifications().size(), 4u) << "two tracks, modification and region each, once";
    d.host->clearNotifications();
    // A null source must be ignored; only the second track may show up below, and only once
    // despite the repeated call.
    d.dc().setTrackBypass(nullptr, true);
    d.dc().setTrackBypass(d.source(t[1]), true);
    d.dc().setTrackBypass(d.source(t[1]), true);
    d.host->notifyModelUpdates();
    EXPECT_EQ(d.host->notifiedTracks(), std::vector<int>{t[1]});

    Group* g = d.source(t[0])->group;
    HitEdit e;
    d.dc().setHitEdit(g, 100, e);
    EXPECT_EQ(g->edits.count(100), 1u) << "setHitEdit stores even a default edit";
    HitEdit louder;
    louder.gainDb = 3;
    // The same default edit that setHitEdit stored is removed here, while the edit that changes
    // the gain is kept.
    d.dc().setHitEdits(g, {{100, e}, {200, louder}});
    EXPECT_EQ(g->edits.count(100), 0u) << "setHitEdits removes a default edit";
    EXPECT_EQ(g->edits.count(200), 1u);
    // Kept to compare pointers: changing the level must publish a new envelope object instead of
    // altering the one a renderer may be reading.
    const auto before = g->envelope.load();
    LevelSettings l = g->level;
    l.outputDb = -6;
    d.dc().setLevelSettings(g, l);
    EXPECT_NE(g->envelope.load(), before);
    EXPECT_EQ(g->previousEnvelope, before) << "the replaced envelope stays alive until the next rebuild";
    // -6 dB is a factor of 10^(-6/20), about 0.5012.
    EXPECT_NEAR(g->envelope.load()->outputGain, 0.5012f, 1e-3);

    // The two changes are made one after the other on purpose: the first must leave the finished
    // state 2, the second must leave it behind.
    DetectionSettings det = g->detection;
    det.bleedDb = 4;
    d.dc().setDetection(g, det);
    EXPECT_EQ(g->analysisState, 2) << "a bleed threshold only re-marks bleed";
    det.sensitivityDb = 9;
    d.dc().setDetection(g, det);
    EXPECT_NE(g->analysisState, 2) << "a new sensitivity needs a new run";
    d.settle();
    EXPECT_EQ(g->analysisState, 2);
}

// Ten milliseconds are 480 samples at 48 kHz. A finished run is set up by hand, so the hits are
// known exactly.
TEST(SkarnDocument, EditsMoveToTheNearestNewHitWithinTenMilliseconds) {
    Doc d;
    const auto t = d.add({{"Kick In", silence(4800)}});
    d.settle();
    Group* g = d.source(t[0])->group;
    HitEdit e;
    e.gainDb = 2;
    // Each edit tests one rule. 1000 and 1100 compete for one hit, 5000 lies midway between two,
    // 20000 has none near, and 100000 has two within reach at different distances.
    g->edits = {{100000, e}, {1000, e}, {1100, e}, {5000, e}, {20000, e}};
    // A different gain shows which of the two competing edits won.
    g->edits[1100].gainDb = 5;
    std::vector<Hit> hits(4);
    hits[0].position = 1050;
    hits[1].position = 4800;
    hits[2].position = 5200;
    hits[3].position = 99700;
    std::vector<Hit> later = hits;
    later.push_back(Hit{});
    later.back().position = 100400;
    // A finished run, as its worker would leave it.
    g->workerHits = later;
    g->workerDone = true;
    g->workerCancel = false;
    // An empty thread makes the worker joinable, the state in which a finished run waits to be
    // taken over.
    g->worker = std::thread([] {});
    d.dc().processFinishedAnalyses();
    std::map<int64_t, float> got;
    for (const auto& [p, edit] : g->edits) got[p] = edit.gainDb;
    // 1000 and 1100 are both 50 away from 1050, and the earlier edit wins with gain 2. 5000 is 200
    // from both 4800 and 5200 and goes to the later. 20000 finds no hit and stays. 100000 goes to
    // 99700, 300 away, rather than 100400, 400 away.
    const std::map<int64_t, float> want = {{1050, 2}, {5200, 2}, {20000, 2}, {99700, 2}};
    EXPECT_EQ(got, want);
}

TEST(SkarnDocument, ArchivesStoreAndRestoreTheSameModel) {
    const auto kit = testkit::kit(2.0, -14);
    // The first archive outlives its document, which is destroyed at the end of the inner block
    // before the fresh one is made.
    std::vector<uint8_t> first, second;
    {
        Doc d;
        const auto t = d.add({{"Kick In", mono(kit[0].samples)}, {"Snare Top", mono(kit[1].samples)},
                              {"Snare Bottom", mono(kit[1].samples)}, {"Shaker", mono(kit[2].samples)}});
        d.settle();
        HitEdit e;
        e.gainDb = -3;
        // at(1) throws if the analysis found fewer than two hits, so the test cannot go on without
        // a real hit to edit.
        d.dc().setHitEdit(d.source(t[0])->group, d.source(t[0])->group->hits.at(1).position, e);
        d.dc().setTrackBypass(d.source(t[3]), true);
        ASSERT_TRUE(d.host->store(first));
    }
    Doc fresh;
    // The tracks get the same persistent ids as before, and the archive is restored in the same
    // edit cycle. Samples access is never switched on, so the finished state below can come only
    // from the archive.
    fresh.host->beginEditing();
    const char* names[] = {"Kick In", "Snare Top", "Snare Bottom", "Shaker"};
    for (int i = 0; i < 4; ++i) fresh.host->addTrack(names[i], std::string("id-") + names[i], 48000, mono(kit[size_t(std::min(i, 2))].samples));
    ASSERT_TRUE(fresh.host->restore(first));
    fresh.host->endEditing();
    EXPECT_EQ(fresh.source(0)->group->analysisState, 2) << "restored hits need no new run";
    EXPECT_EQ(fresh.source(1)->group->id, 2);
    EXPECT_TRUE(fresh.source(3)->bypass);
    ASSERT_TRUE(fresh.host->store(second));
    EXPECT_EQ(first, second);

    // Wrong magic changes nothing; a cut archive keeps what was read and reports false.
    std::vector<uint8_t> wrong = first;
    // Flipping the lowest bit of the first byte changes the magic number.
    wrong[0] ^= 1;
    EXPECT_FALSE(fresh.host->restore(wrong));
    std::vector<uint8_t> cut(first.begin(), first.begin() + 100);
    EXPECT_FALSE(fresh.host->restore(cut));
    fresh.host->failWritesFrom(64);
    EXPECT_FALSE(fresh.host->store(second));
}

TEST(SkarnDocument, AnArchiveWithADamagedHitCountStillSettlesTheGroups) {
    // The archive moves the kick trigger from its private group into group 1, then breaks in
    // group 1's hit count: the move stays, and the restore itself still removes the private
    // group left empty, gives group 1 its sample rate and publishes its envelope. All of it is
    // checked before the edit cycle ends, since ending it settles the groups as well.
    Doc d;
    const auto t = d.add({{"Kick Trigger", silence(480)}});
    ASSERT_EQ(d.source(t[0])->group->id, 0);
    archive::Model m;
    m.sources = {{"id-Kick Trigger", 1}};
    archive::GroupRecord g;
    g.id = 1;
    g.analysed = true;
    Hit marked;
    // A position with eight different bytes is easy to find again in the stored archive.
    marked.position = 0x0123456789ABCDEF;
    g.hits = {marked};
    m.groups = {g};
    archive::Bytes bytes;
    ASSERT_TRUE(archive::store(m, bytes));
    uint8_t mark[8];
    std::memcpy(mark, &marked.position, 8);
    const auto found = std::search(bytes.data.begin(), bytes.data.end(), mark, mark + 8);
    ASSERT_NE(found, bytes.data.end());
    const uint64_t damaged = uint64_t(1) << 60;  // the hit count, just before the first hit
    // The count takes the 8 bytes in front of the first hit, so the found place minus 8 is where
    // it starts. 1 << 60 is far above the limit, and the restore stops there.
    std::memcpy(&*(found - 8), &damaged, 8);
    // The cycle stays open until all checks are done, so the results below come from the restore
    // alone.
    d.host->beginEditing();
    EXPECT_FALSE(d.host->restore(bytes.data));
    Group* kicks = d.source(t[0])->group;
    ASSERT_NE(kicks, nullptr);
    EXPECT_EQ(kicks->id, 1);
    EXPECT_EQ(kicks->sampleRate, 48000);
    EXPECT_NE(kicks->previousEnvelope, nullptr) << "group 1 not rebuilt: its first envelope was never replaced";
    for (auto& group : d.dc().groups) EXPECT_FALSE(group->id == 0 && group->sources.empty()) << "an empty private group";
    d.host->endEditing();
}

// A solo target must not point to an object that has been destroyed. It can be a source or a
// group, and the two live for different lengths of time.
TEST(SkarnDocument, DestroyingTheSoloedSourceClearsTheSolo) {
    Doc d;
    const auto t = d.add({{"Kick In", silence(480)}, {"Bass", silence(480)}});
    d.dc().soloTarget = d.source(t[1]);
    d.host->beginEditing();
    d.host->removeTrack(t[1]);
    d.host->endEditing();
    EXPECT_EQ(d.dc().soloTarget.load(), nullptr);
    // Removing "Bass" also removes its group with id 0, leaving only kick group 1.
    EXPECT_EQ(d.dc().groups.size(), 1u) << "the private group went with its source";
    d.dc().soloTarget = d.source(t[0]);
    // The solo now lies on the group, which survives losing its last source, so the target must
    // stay set.
    d.dc().soloTarget = d.source(t[0])->group;
    d.host->beginEditing();
    d.host->removeTrack(t[0]);
    d.host->endEditing();
    EXPECT_EQ(d.dc().soloTarget.load(), d.dc().findGroup(1, nullptr)) << "a numbered group lives on";
}

// The host may ask whether a modification leaves the signal as it is. The answer depends on the
// group's settings, the track's bypass and the solo together.
TEST(SkarnDocument, SignalPreservationFollowsProcessingAndSolo) {
    Doc d;
    const auto t = d.add({{"Kick In", silence(4800)}, {"Snare Top", silence(4800)}});
    d.settle();
    auto preserving = [&](int track) {
        return d.host->controller()->isAudioModificationPreservingAudioSourceSignal(d.host->modificationRef(track));
    };
    EXPECT_TRUE(preserving(t[0])) << "no hits, output 0 dB";
    LevelSettings l;
    l.outputDb = 1;
    d.dc().setLevelSettings(d.source(t[0])->group, l);
    EXPECT_FALSE(preserving(t[0]));
    // Bypass wins over the 1 dB output gain, so the signal counts as unchanged again.
    d.dc().setTrackBypass(d.source(t[0]), true);
    EXPECT_TRUE(preserving(t[0]));
    d.dc().soloTarget = d.source(t[1])->group;
    // The first track is still bypassed, but a solo on the other group takes precedence and
    // changes what is heard of it.
    EXPECT_FALSE(preserving(t[0]));
    EXPECT_TRUE(preserving(t[1]));
}

// An edit cycle keeps renderers out until it ends. Code that locks and allows in a pair, such as
// prepareSource, must therefore not let them in while a cycle is open. Outside a cycle the pair
// works directly.
TEST(SkarnDocument, LockOutInsideAnEditCycleLeavesTheFlagAlone) {
    Doc d;
    d.host->beginEditing();
    EXPECT_FALSE(d.dc().renderersAllowed);
    d.dc().allowRenderers();
    EXPECT_FALSE(d.dc().renderersAllowed);
    d.host->endEditing();
    EXPECT_TRUE(d.dc().renderersAllowed);
    d.dc().lockOutRenderers();
    EXPECT_FALSE(d.dc().renderersAllowed);
    d.dc().allowRenderers();
    EXPECT_TRUE(d.dc().renderersAllowed);
}

}  // namespace

namespace {

// Noise bursts every 150 ms; the second track hears them 10 samples later, inverted.
std::vector<float> bursts(size_t n) {
    // Bursts of 4800 samples start every 7200 samples, so a silent gap separates them.
    std::vector<float> x(n, 0.0f);
    // A fixed seed gives the same noise in each run of the test.
    uint32_t seed = 99;
    for (size_t start = 100; start < n; start += 7200)
        for (size_t i = 0; i < 4800 && start + i < n; ++i) {
            // The unsigned product wraps modulo 2^32, which is well defined and part of how this
            // generator works.
            seed = seed * 1664525u + 1013904223u;
            // The signed value is scaled to -1..1, halved, and faded by a factor of e every 960
            // samples, or 20 ms at 48 kHz.
            x[start + i] += float(double(int32_t(seed)) / 2147483648.0 * 0.5 * std::exp(-double(i) / 960.0));
        }
    return x;
}

TEST(SkarnKitPhase, ARunAlignsTheLateInvertedTrackAndItsSwitchesTakeEffect) {
    const auto a = bursts(size_t(6 * 48000));
    std::vector<float> b(a.size(), 0.0f);
    // Starts at 10 so that the index i - 10 never goes below zero; the first ten samples remain
    // silent.
    for (size_t i = 10; i < a.size(); ++i) b[i] = -0.7f * a[i - 10];
    Doc d;
    const auto t = d.add({{"Snare Top", mono(a)}, {"Snare Bottom", mono(b)}});
    d.settle();
    d.host->clearNotifications();
    d.dc().startKitPhase();
    EXPECT_EQ(d.dc().phaseState, 1);
    // settle() watches only the groups' workers, so the phase thread needs its own loop. The
    // model-update calls take its result over, and the limit of 4000 rounds of 5 ms ends the wait
    // after roughly 20 s.
    for (int i = 0; i < 4000 && d.dc().phaseThread.joinable(); ++i) {
        d.host->notifyModelUpdates();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(d.dc().phaseState, 2);
    SkarnAudioSource* late = d.source(t[1]);
    EXPECT_EQ(late->phase.status, 3);
    // The second track is 10 samples late, so it must be read 10 samples earlier.
    EXPECT_NEAR(late->phase.advance, 10.0, 0.1);
    EXPECT_TRUE(late->phase.invert);
    ASSERT_TRUE(late->phaseCacheInUse);
    EXPECT_NEAR(late->phaseCache[2000], -0.7f * a[2000], 0.02) << "read 10 samples earlier, polarity back";
    EXPECT_EQ(d.host->notifiedTracks(), (std::vector<int>{t[0], t[1]})) << "both tracks got new results";

    // Switching phase off changes only whether the cache is used, so switching it on again needs
    // no new computation.
    d.dc().setPhaseOn(false);
    EXPECT_FALSE(late->phaseCacheInUse);
    EXPECT_FALSE(late->phaseCache.empty()) << "the cache stays for switching back on";
    d.dc().setPhaseOn(true);
    EXPECT_TRUE(late->phaseCacheInUse);
    // With both switches off the track needs no phase cache any more, so it is emptied and not
    // merely left unused.
    d.dc().setTrackPhase(late, false, false);
    EXPECT_TRUE(late->phaseCache.empty());
    EXPECT_FALSE(late->phaseCacheInUse);

    d.dc().startKitPhase();
    // Cancelling right after the start must return to state 2 and not stay at 1, because the
    // results of the first run still exist.
    d.dc().cancelKitPhase();
    EXPECT_EQ(d.dc().phaseState, 2) << "earlier results are still present";
    d.settle();
}

}  // namespace

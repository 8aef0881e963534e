// The view model over a document made with the scripted ARA host: view data, knobs,
// selection, hit edits, level lines, locator, playhead, tracks and scopes, insert mode.
#include <gtest/gtest.h>

#include <algorithm>

#include "skarn/document.h"
#include "skarn/leveller.h"
#include "skarn/ui/hittest.h"
#include "viewmodel_fixture.h"

using namespace skarn;
using namespace skarn::testvm;
namespace L = skarn::ui::layout;

// The opening view is the shorter of 6 s and the source. The 0.02 s source is shown whole although
// clampView lets a longer source zoom no closer than 0.05 s; its 960 samples then spread over 1174
// columns, less than one sample each.
TEST(SkarnViewModel, TheFirstViewCoversSixSecondsOrTheWholeShorterSource) {
    struct Case {
        double length, wantView;
    } cases[] = {{3, 3}, {20, 6}, {0.02, 0.02}};
    for (const Case& c : cases) {
        Kit k(c.length);
        k.refresh();
        EXPECT_NEAR(k.vm.viewLength, c.wantView, 1e-9) << c.length;
        EXPECT_EQ(k.vm.viewStartSource, 0);
        EXPECT_NEAR(k.vm.data.secondsPerPixel, c.wantView / 1174, 1e-12);
        EXPECT_EQ(k.vm.data.colTop.size(), 1174u);
        // The tone's amplitude is 0.3, so 0.25 leaves room for columns that miss the exact crest
        // but still fails if the columns stay at zero.
        EXPECT_GT(*std::max_element(k.vm.data.colTop.begin(), k.vm.data.colTop.end()), 0.25f)
            << "the tone shows in the columns";
        EXPECT_GT(*std::max_element(k.vm.data.colBottom.begin(), k.vm.data.colBottom.end()), 0.25f);
    }
}

TEST(SkarnViewModel, ViewRangesAreClampedToTheSource) {
    Kit k(10);
    // The length is limited first, then the start: a 30 s view shrinks to the 10 s source. The
    // view 9 s + 4 s would end at 13 s, so it slides back to 6 s and keeps its length. A start of
    // -2 s becomes 0, and a length of 0.01 s grows to 0.05 s.
    struct Case {
        double start, length, wantStart, wantLength;
    } cases[] = {{0, 30, 0, 10}, {9, 4, 6, 4}, {-2, 4, 0, 4}, {1, 0.01, 1, 0.05}};
    for (const Case& c : cases) {
        k.vm.viewStartSource = c.start;
        k.vm.viewLength = c.length;
        k.vm.clampView(10);
        EXPECT_DOUBLE_EQ(k.vm.viewStartSource, c.wantStart) << c.start << "+" << c.length;
        EXPECT_DOUBLE_EQ(k.vm.viewLength, c.wantLength) << c.start << "+" << c.length;
    }
}

TEST(SkarnViewModel, HitsAtBothViewEdgesAreShownAndCountedInOrder) {
    Kit k(10);
    k.vm.viewStartSource = 1;
    k.vm.viewLength = 2;
    // Of the seven hits, those at 0.5 s and 3.5 s lie outside the 1 s to 3 s view, and those at 1
    // s and 3 s lie exactly on its edges.
    Hit before = hitAt(0.5, -10);
    Hit bleed = hitAt(1.5, -20, true);
    Hit forced = hitAt(2.5, -15);
    // The hit's own bleed flag is false; the override alone makes it count as bleed.
    forced.bleedOverride = 1;
    k.setHits({before, hitAt(1, -8), bleed, hitAt(2, -9), forced, hitAt(3, -7), hitAt(3.5, -6)});
    // A hit is identified by its sample position, here 144000, so the peak level passed to hitAt
    // does not matter.
    k.vm.inspected = hitAt(3, 0).position;
    k.refresh();
    const auto& d = k.vm.data;
    ASSERT_EQ(d.hits.size(), 5u) << "1 s to 3 s, both edges included";
    EXPECT_FLOAT_EQ(d.hits.front().x, L::kWave.x);
    EXPECT_NEAR(d.hits.back().x, L::kWave.x + 1174, 1e-3);
    // The totals cover the whole source, not the view, and hitCount includes bleed. The overview
    // lists split the same seven hits into five real ones and two bleed ones.
    EXPECT_EQ(d.hitCount, 7);
    EXPECT_EQ(d.bleedCount, 2);
    EXPECT_TRUE(d.hits[1].bleed);
    EXPECT_TRUE(d.hits[3].bleed) << "bleed override 1";
    EXPECT_EQ(d.selectedIndex, 4);
    // The number counts 0.5, 1, 2 and 3 s and skips the two bleed hits. selectedIndex is something
    // else: the place among the drawn hits, bleed included.
    EXPECT_EQ(d.selectedNumber, 4) << "non-bleed hits up to the inspected one, the one before the view included";
    EXPECT_NEAR(d.selectedTime, 3.0, 1e-9);
    EXPECT_EQ(d.selectedCount, 0);
    // hitPositions has one entry for each drawn hit, so an index into data.hits can be turned into
    // a sample position.
    EXPECT_EQ(k.vm.hitPositions.size(), d.hits.size());
    EXPECT_EQ(d.overviewHits.size(), 5u);
    EXPECT_EQ(d.overviewBleed.size(), 2u);
}

// The overview's columns are the shown track's block peaks, kept while nothing they come from
// changes: a zoom keeps them, another track or its phase-corrected peaks give new ones.
TEST(SkarnViewModel, TheOverviewShowsTheShownTracksPeaksThroughZoomsAndChanges) {
    // Kit sets the layout size itself; this test builds its own document for tones of different
    // loudness, so it has to do that here.
    ui::layout::SetSize(1280, 760);
    testdoc::Doc doc;
    const std::vector<int> tracks = doc.add({{"Snare Top", tone(10, 0.3f)}, {"Kick In", tone(10, 0.8f)}});
    doc.settle();
    ViewModel vm;
    vm.controller = &doc.dc();
    vm.source = doc.source(tracks[0]);
    // The lambda reads the overview as it is at the time of the call, so call it after a refresh.
    // It dereferences the largest element and needs a non-empty overview, which the first ASSERT
    // makes sure of.
    auto peak = [&vm] { return *std::max_element(vm.data.overview.begin(), vm.data.overview.end()); };
    vm.refresh();
    ASSERT_FALSE(vm.data.overview.empty());
    EXPECT_NEAR(peak(), 0.3f, 0.01f);
    const std::vector<float> first = vm.data.overview;
    vm.viewLength = 2;
    // viewLength is written directly, so the change has to be flagged by hand before the refresh.
    vm.dirty = true;
    vm.refresh();
    EXPECT_EQ(vm.data.overview, first) << "zoomed in";
    // Chips are sorted by group, so a chip index need not match the order in which tracks were
    // added; the source pointer finds the right one.
    for (size_t i = 0; i < vm.trackSources.size(); ++i)
        if (vm.trackSources[i] == doc.source(tracks[1])) vm.pickTrack(int32_t(i));
    ASSERT_EQ(vm.source, doc.source(tracks[1]));
    vm.refresh();
    EXPECT_NEAR(peak(), 0.8f, 0.01f) << "Kick In shown";
    SkarnAudioSource* kick = doc.source(tracks[1]);
    // Halved copies of the 0.8 peaks should show as 0.4. The fields are changed behind the
    // controller's back, so modelVersion has to be raised to tell the view model that its kept
    // columns are stale.
    kick->phaseOverview = kick->overview;
    for (float& v : kick->phaseOverview) v *= 0.5f;
    kick->phaseCacheInUse = true;
    doc.dc().modelVersion.fetch_add(1);
    vm.refresh();
    EXPECT_NEAR(peak(), 0.4f, 0.01f) << "its phase-corrected peaks";
}

TEST(SkarnViewModel, ChipsPutKitGroupsFirstInIdOrder) {
    Kit k;
    k.refresh();
    const auto& t = k.vm.data.tracks;
    ASSERT_EQ(t.size(), 4u);
    // Kick In leads with group id 1, the two snare tracks follow with id 2 in the order they were
    // added, and the ungrouped Bass comes last although its id is 0.
    const char* want[] = {"Kick In", "Snare Top", "Snare Bottom", "Bass"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(t[i].name, want[i]) << i;
    EXPECT_TRUE(t[1].shown);
    EXPECT_EQ(t[1].groupId, 2);
    EXPECT_EQ(k.vm.data.trackCount, 4);
    EXPECT_EQ(k.vm.data.drumName, "SNARE");
    EXPECT_EQ(k.vm.data.micName, "TOP");
    EXPECT_EQ(k.vm.data.groupSize, 2);
}

TEST(SkarnViewModel, NothingShownGivesTheGuidanceAndDefaultKnobs) {
    Kit k;
    // Two empty states are told apart: a controller without a source asks for a clip, while a view
    // model with no controller at all asks to be opened as an ARA extension.
    k.vm.source = nullptr;
    k.refresh();
    EXPECT_EQ(k.vm.data.hintTitle, "SELECT A CLIP");
    EXPECT_EQ(k.vm.data.trackName, "-");
    EXPECT_EQ(k.vm.data.knobs[0].text, "60 %");
    ViewModel alone;
    alone.refresh();
    EXPECT_EQ(alone.data.hintTitle, "OPEN SKARN AS ARA EXTENSION");
}

TEST(SkarnViewModel, KnobsReadAndWriteTheShownGroup) {
    Kit k;
    k.refresh();
    EXPECT_EQ(k.vm.data.knobs[3].text, "50 %");
    // Levelling may go below zero, and the same knob then changes its label to EXPANSION.
    k.vm.setKnob(3, -0.1f);
    k.refresh();
    EXPECT_STREQ(k.vm.data.knobs[3].label, "EXPANSION");
    EXPECT_FLOAT_EQ(k.snare()->level.levelling, -0.1f);
    k.vm.setKnob(5, 99);
    EXPECT_FLOAT_EQ(k.snare()->level.maxCutDb, 24) << "limited to the knob's range";
    // Half-way along the knob gives 7 dB while a reset gives 6 dB, so the default is not the
    // middle of the range.
    k.vm.setKnobNorm(0, 0.5f);
    EXPECT_FLOAT_EQ(k.snare()->detection.sensitivityDb, 7);
    k.vm.resetKnob(0);
    EXPECT_FLOAT_EQ(k.snare()->detection.sensitivityDb, 6);
    k.vm.setKnob(9, 500);
    k.refresh();
    EXPECT_EQ(k.vm.data.knobs[9].text, "OFF");

    k.setHits({hitAt(1, -10), hitAt(2, -10)});
    const int64_t p = hitAt(1, 0).position;
    k.vm.inspected = p;
    // From here the levelling knob has two targets. With a hit inspected it shows and writes that
    // hit's edit, and without one it works on the group.
    HitEdit own;
    own.levelling = 0.3f;
    k.doc.dc().setHitEdit(k.snare(), p, own);
    k.refresh();
    EXPECT_EQ(k.vm.data.knobs[3].text, "30 %") << "the inspected hit's own levelling";
    // The two escaped bytes are the UTF-8 form of the middle dot.
    EXPECT_EQ(k.vm.data.knobs[3].sub, "SELECTION  \xC2\xB7  1 HIT");
    k.vm.setKnob(3, 0.2f);
    EXPECT_FLOAT_EQ(k.snare()->edits.at(p).levelling, 0.2f) << "with a hit inspected the knob edits the hit";
    EXPECT_FLOAT_EQ(k.snare()->level.levelling, -0.1f) << "the group's value stays";
    // Reset puts the hit's levelling back to following the group. That leaves nothing in the edit
    // that differs from the defaults, so the entry is erased rather than kept.
    k.vm.resetKnob(3);
    EXPECT_EQ(k.snare()->edits.count(p), 0u) << "back to the group's levelling";
}

TEST(SkarnViewModel, BoxAndSpanSelectByHandleAndOnset) {
    Kit k;
    k.setHits({hitAt(1, -10), hitAt(2, -10), hitAt(3, -10, true), hitAt(4, -10)});
    k.refresh();
    const auto& d = k.vm.data;
    const ui::HitHandle h1 = ui::HitHandleOf(d, 1, false);
    // The box goes by the drawn handle, so a 4 by 4 pixel box around it catches just the hit at 2
    // s. A single catch is inspected and leaves the selection empty.
    k.vm.selectBox(h1.x - 2, h1.x + 2, h1.yOut - 2, h1.yOut + 2);
    EXPECT_EQ(k.vm.inspected, hitAt(2, 0).position) << "one hit in the box becomes the inspected one";
    EXPECT_TRUE(k.vm.selection.empty());
    // A box that catches nothing clears the inspected hit as well.
    k.vm.selectBox(0, 1, 0, 1);
    EXPECT_EQ(k.vm.inspected, ViewModel::kNone);
    ASSERT_EQ(d.hits.size(), 4u);
    // The span runs over all four onsets but skips the bleed hit at 3 s, and the earliest selected
    // hit becomes the inspected one.
    k.vm.selectSpan(d.hits[0].x, d.hits[3].x);
    EXPECT_EQ(k.vm.selection.size(), 3u) << "bleed hits are never spanned";
    EXPECT_EQ(k.vm.inspected, hitAt(1, 0).position);
    k.refresh();
    EXPECT_EQ(k.vm.data.selectedCount, 3);
    EXPECT_TRUE(k.vm.data.hits[0].selected);
    EXPECT_FALSE(k.vm.data.hits[2].selected);
    EXPECT_EQ(k.vm.data.knobs[3].sub, "SELECTION  \xC2\xB7  3 HITS");
    EXPECT_FLOAT_EQ(k.vm.data.selX0, k.vm.data.hits[0].x);

    k.vm.inspected = hitAt(4, 0).position;
    k.vm.selection.clear();
    // The range runs backwards from the inspected hit at 4 s to drawn hit 0. The result is still
    // in time order and leaves out the bleed hit.
    k.vm.selectRangeTo(0);
    EXPECT_EQ(k.vm.selection, (std::vector<int64_t>{hitAt(1, 0).position, hitAt(2, 0).position, hitAt(4, 0).position}));
    EXPECT_EQ(k.vm.hitAt(k.vm.data.hits[1].x + 9), 1);
    // In a 6 s view, hits 1 s apart lie about 195.7 pixels apart, so 98 pixels is roughly midway
    // between two of them. The nearest hit is therefore not taken at just any distance.
    EXPECT_EQ(k.vm.hitAt(k.vm.data.hits[1].x + 98), -1);
}

TEST(SkarnViewModel, NeighboursStepThroughTheGroupAndMoveTheView) {
    Kit k;
    k.setHits({hitAt(1, -10), hitAt(2, -10), hitAt(8, -10)});
    k.refresh();
    k.vm.selectNeighbour(-1);
    EXPECT_EQ(k.vm.inspected, hitAt(1, 0).position) << "nothing inspected: the first hit";
    k.vm.selectNeighbour(+1);
    k.vm.selectNeighbour(+1);
    EXPECT_EQ(k.vm.inspected, hitAt(8, 0).position);
    // The start is 8 - 1.8 = 6.2 s, read before any refresh. clampView would hold a 6 s view of
    // this 10 s source at 4 s or earlier.
    EXPECT_NEAR(k.vm.viewStartSource, 8 - 0.3 * 6, 1e-9) << "the hit sits at 30 % of the view";
    k.vm.selectNeighbour(+1);
    EXPECT_EQ(k.vm.inspected, hitAt(8, 0).position) << "stays at the last hit";
}

TEST(SkarnViewModel, GainEditsRoundToATenthAndStayWithinTwentyFourDb) {
    Kit k;
    k.setHits({hitAt(1, -10), hitAt(2, -10)});
    const int64_t p1 = hitAt(1, 0).position, p2 = hitAt(2, 0).position;
    struct Case {
        float start, step, want;
    } cases[] = {{23.95f, 0.5f, 24.0f}, {0.04f, 0.05f, 0.1f}, {-23.8f, -0.5f, -24}, {1.0f, -0.25f, 0.8f}};
    for (const Case& c : cases) {
        HitEdit e;
        e.gainDb = c.start;
        k.doc.dc().setHitEdit(k.snare(), p1, e);
        k.vm.inspected = p1;
        k.vm.nudgeSelected(c.step);
        EXPECT_FLOAT_EQ(k.snare()->edits.at(p1).gainDb, c.want) << c.start << " + " << c.step;
    }
    HitEdit a, b;
    a.gainDb = 1;
    b.gainDb = -2;
    k.doc.dc().setHitEdit(k.snare(), p1, a);
    k.doc.dc().setHitEdit(k.snare(), p2, b);
    k.vm.selection = {p1, p2};
    // The nudge is one offset added to each hit's own gain at the start: 1 + 3.04 rounds to 4.0
    // and -2 + 3.04 rounds to 1.0, so the 3 dB between the hits is kept.
    k.vm.beginSelectionNudge();
    k.vm.setSelectionNudge(3.04f);
    EXPECT_FLOAT_EQ(k.snare()->edits.at(p1).gainDb, 4.0f);
    EXPECT_FLOAT_EQ(k.snare()->edits.at(p2).gainDb, 1.0f);
    // An edit's levelling of -2 means that the hit follows its group, and an amount as low as -1.5
    // is stored as that value. Ordinary amounts are rounded to hundredths.
    k.vm.setSelectionAmount(-1.5f);
    EXPECT_FLOAT_EQ(k.snare()->edits.at(p1).levelling, -2) << "back to the group's levelling";
    k.vm.setSelectionAmount(0.333f);
    EXPECT_FLOAT_EQ(k.snare()->edits.at(p2).levelling, 0.33f);
    k.vm.setSelectionBleed(true);
    EXPECT_EQ(k.snare()->edits.at(p2).bleedOverride, 1);
    k.vm.resetSelection();
    EXPECT_EQ(k.snare()->edits.count(p1), 0u) << "a reset edit is no edit";
}

TEST(SkarnViewModel, BypassAndBleedTogglesKeepTheRestOfTheEdit) {
    Kit k;
    k.setHits({hitAt(1, -10)});
    const int64_t p = hitAt(1, 0).position;
    k.vm.inspected = p;
    k.vm.toggleSelectedBypass();
    // The hit had no edit, so the toggle creates one. Apart from active it holds the defaults: no
    // gain, no bleed override (-1) and the group's levelling (-2).
    const HitEdit e = k.snare()->edits.at(p);
    EXPECT_FALSE(e.active);
    EXPECT_EQ(e.gainDb, 0);
    EXPECT_EQ(e.bleedOverride, -1);
    EXPECT_EQ(e.levelling, -2);
    k.vm.toggleSelectedBypass();
    // Toggling back leaves the entry in the map, as at() would throw without it; resetSelected is
    // what erases it.
    EXPECT_TRUE(k.snare()->edits.at(p).active);
    k.refresh();
    k.vm.toggleSelectedBleed();
    EXPECT_EQ(k.snare()->edits.at(p).bleedOverride, 1);
    k.refresh();
    k.vm.toggleSelectedBleed();
    // The override goes from -1 to 1 and then to 0. The second toggle states outright that the hit
    // is no bleed and does not return to -1.
    EXPECT_EQ(k.snare()->edits.at(p).bleedOverride, 0);
    k.vm.resetSelected();
    EXPECT_EQ(k.snare()->edits.count(p), 0u);
}

TEST(SkarnViewModel, LineDragsKeepTheirLimits) {
    struct Case {
        int line;
        float v;
        float target, threshold, ceiling;  // resulting lines in dB
    } cases[] = {
        {1, -40, -29, -30, -6},      // down to the threshold: stops 1 dB above it
        {1, -3, -6.5f, -30, -6},     // up: 0.5 dB below the ceiling
        {1, -13.2f, -13, -30, -6},   // snaps to half a dB
        {3, -20, -12, -30, -11.5f},  // ceiling below the target stays 0.5 dB above
        {2, -60, -12, -48, -6},      // threshold at most 36 dB below
        {2, -11.8f, -12, -13, -6},   // and at least 1 dB below
        {7, -3, -12, -30, -6},       // no such line
    };
    for (const Case& c : cases) {
        Kit k;
        k.vm.setLineDb(c.line, c.v);
        const LevelSettings& l = k.snare()->level;
        EXPECT_FLOAT_EQ(l.targetDb, c.target) << c.line << " " << c.v;
        EXPECT_FLOAT_EQ(l.targetDb - l.thresholdRangeDb, c.threshold) << c.line << " " << c.v;
        EXPECT_FLOAT_EQ(l.targetDb + l.ceilingRangeDb, c.ceiling) << c.line << " " << c.v;
    }
    Kit top;
    // The ceiling goes to 0 dB first. A target of 5 dB is then stopped by the ceiling's 0.5 dB
    // gap, at -0.5 dB.
    top.vm.setLineDb(3, 0);
    top.vm.setLineDb(1, 5);
    EXPECT_FLOAT_EQ(top.snare()->level.targetDb, -0.5f) << "0.5 dB below the ceiling at 0 dB";
}

TEST(SkarnViewModel, ALocatorClickIsAskedOnceAndOnlyOfAHostThatOffersIt) {
    Kit k;
    k.refresh();
    // The middle of the wave in a 6 s view that starts at 0 is 3 s.
    const float x = L::kWave.x + L::kWave.w / 2;
    EXPECT_TRUE(k.vm.setLocatorAt(x));
    // Repeating the click at the same place still reports success but sends the host no second
    // request.
    EXPECT_TRUE(k.vm.setLocatorAt(x));
    ASSERT_EQ(k.doc.host->playbackRequests().size(), 1u);
    EXPECT_EQ(k.doc.host->playbackRequests()[0].kind, 2);
    EXPECT_NEAR(k.doc.host->playbackRequests()[0].seconds, 3.0, 1e-6);
    EXPECT_NEAR(k.vm.data.playhead, 3.0, 1e-6) << "shown before the host answers";

    testdoc::Doc mute;
    // The host is replaced before any track is added, since tracks belong to the host that created
    // them. The same x lies inside this view too, so the refusal comes from the host and not from
    // the position.
    mute.host = std::make_unique<ARA::Host::TestHost>(SkarnDocumentController::getARAFactory(), true, false);
    const auto t = mute.add({{"Snare Top", tone(4)}});
    mute.settle();
    ViewModel vm;
    vm.controller = &mute.dc();
    vm.source = mute.source(t[0]);
    vm.refresh();
    EXPECT_FALSE(vm.setLocatorAt(x)) << "no playback controller";
}

TEST(SkarnViewModel, ThePlayheadEasesTowardsSmallLeadsAndJumpsOverLargeOnes) {
    struct Case {
        double lead;
        bool jumps;
    } cases[] = {{0.3, false}, {0.6, true}};
    for (const Case& c : cases) {
        Kit k;
        k.refresh();
        int64_t now = 1'000'000'000;
        // The lambda holds now by reference, so adding to the local variable advances the view
        // model's clock. The unit is nanoseconds, which makes 16'000'000 one 16 ms tick.
        k.vm.clock = [&] { return now; };
        k.vm.data.playing = k.vm.hostPlaying = true;
        k.vm.data.playhead = 1.0;
        k.vm.lastTick = now;
        k.vm.hostPlayhead = 1.0 + c.lead;
        k.vm.hostPlayheadTime = now;
        now += 16'000'000;
        k.vm.tickPlayhead();
        // The host's last report is carried forward by the elapsed 16 ms. A lead of 0.6 s lands
        // exactly on that prediction, 1.616 s. A lead of 0.3 s moves past 1.016 s, faster than
        // real time, but stays under 1.116 s.
        const double shown = k.vm.data.playhead, predicted = 1.0 + c.lead + 0.016;
        if (c.jumps) {
            EXPECT_DOUBLE_EQ(shown, predicted);
        } else {
            EXPECT_GT(shown, 1.016);
            EXPECT_LT(shown, predicted - 0.2) << "it catches up gradually";
        }
    }
    Kit back;
    back.refresh();
    int64_t now = 0;
    back.vm.clock = [&] { return now; };
    back.vm.data.playing = back.vm.hostPlaying = true;
    back.vm.data.playhead = 2.0;
    // The host is 0.1 s behind what is shown, so even with the tick added it has not reached 2.0
    // s, and the playhead waits.
    back.vm.hostPlayhead = 1.9;
    now += 16'000'000;
    back.vm.tickPlayhead();
    EXPECT_GE(back.vm.data.playhead, 2.0) << "a small lag never runs the playhead backwards";
    back.vm.hostPlayhead = 8.5;  // outside the 0..6 s view: the view follows
    back.vm.tickPlayhead();
    // A 6 s view in a 10 s source can start no later than 4 s, and 4 s to 10 s still contains the
    // playhead at 8.5 s.
    EXPECT_NEAR(back.vm.viewStartSource, 4.0, 1e-9) << "followed, then held inside the 10 s source";
    EXPECT_TRUE(back.vm.dirty);
}

TEST(SkarnViewModel, ChipsLinkAndUnlinkIntoGroups) {
    Kit k;
    k.refresh();  // chips: Kick In (A), Snare Top (B), Snare Bottom (B), Bass (-)
    // Both arguments are chip indices from the last refresh. Linking re-sorts the chips, so each
    // step refreshes before it uses an index again.
    EXPECT_TRUE(k.vm.linkTracks(3, 0)) << "Bass dragged onto Kick In";
    EXPECT_EQ(k.source(3)->group->id, 1);
    k.refresh();  // Kick In, Bass (A), Snare Top, Snare Bottom (B)
    EXPECT_EQ(k.vm.data.tracks[1].name, "Bass");
    k.vm.unlinkTracks(1);
    EXPECT_EQ(k.source(3)->group->id, 0);
    EXPECT_EQ(k.source(1)->group->id, 0) << "a group of two dissolves";
    k.refresh();  // Snare Top, Snare Bottom (B), Kick In, Bass
    // Neither track has a group, so a new one is made. Id 2 is still held by the snares and id 1
    // became free when the pair dissolved.
    EXPECT_TRUE(k.vm.linkTracks(2, 3));
    EXPECT_EQ(k.source(1)->group->id, 1) << "the lowest free id";
    EXPECT_FALSE(k.vm.linkTracks(1, 1));
    EXPECT_FALSE(k.vm.linkTracks(0, 9));
}

TEST(SkarnViewModel, SoloAndBypassActOnTheirScopes) {
    Kit k;
    k.refresh();
    SkarnDocumentController& dc = k.doc.dc();
    k.vm.toggleSolo();
    // soloTarget is one untyped pointer that holds either a group or a source, so its address
    // alone tells which scope is soloed.
    EXPECT_EQ(dc.soloTarget.load(), static_cast<const void*>(k.snare())) << "automatic scope on a kit track: group";
    k.vm.toggleSolo();
    EXPECT_EQ(dc.soloTarget.load(), nullptr);
    k.vm.toggleSoloScope(0);
    EXPECT_EQ(dc.soloTarget.load(), static_cast<const void*>(k.source(0)));
    k.refresh();
    EXPECT_TRUE(k.vm.data.soloTrack);
    EXPECT_TRUE(k.vm.data.tracks[0].mutedBySolo);

    // The three bypass switches are separate: one in the group's settings, one for the document
    // and one on the source. bypassScope reports the scope used last, while Kick In and Bass show
    // as bypassed through the document's switch.
    k.vm.toggleBypass();  // automatic: group
    EXPECT_TRUE(k.snare()->level.bypass);
    k.vm.toggleBypassScope(2);
    EXPECT_TRUE(dc.bypassAll.load());
    k.vm.toggleBypassScope(0);
    EXPECT_TRUE(k.source(0)->bypass.load());
    k.refresh();
    EXPECT_EQ(k.vm.data.bypassScope, 0);
    for (const auto& c : k.vm.data.tracks) EXPECT_TRUE(c.bypassed) << c.name;

    k.vm.pickTrack(3);  // Bass, no kit group
    // -1 is the automatic scope. For an ungrouped track it resolves to 0, the track itself, in the
    // refreshed data, while the member keeps -1.
    k.vm.soloScope = -1;
    k.vm.toggleSoloScope(1);
    EXPECT_EQ(k.vm.soloScope, -1) << "the GROUP row does nothing without a kit group";
    k.refresh();
    EXPECT_EQ(k.vm.data.soloScope, 0);
    k.vm.setFocus(7);
    // An ungrouped track still has a Group object, with id 0, to hold its settings. A focus above
    // the range is limited to 4, but a measure out of range falls back to 0 and not to the nearest
    // value.
    EXPECT_EQ(k.source(3)->group->detection.focus, 4);
    k.vm.setMeasure(1);
    EXPECT_EQ(k.source(3)->group->level.measure, 1);
    k.vm.setMeasure(2);
    EXPECT_EQ(k.source(3)->group->level.measure, 0);
}

TEST(SkarnViewModel, PickingAChipShowsItsTrackFromTheStart) {
    Kit k;
    k.refresh();
    k.vm.viewStartSource = 2;
    // No hit lies at position 5; it is only a mark that shows whether picking a chip clears the
    // inspected hit.
    k.vm.inspected = 5;
    k.vm.pickTrack(1);  // Snare Top, already shown
    EXPECT_EQ(k.vm.viewStartSource, 2) << "the shown chip changes nothing";
    // Picking the shown chip keeps the view but still records the choice in pickedSource.
    EXPECT_EQ(k.vm.pickedSource, k.source(0));
    k.vm.pickTrack(0);
    EXPECT_EQ(k.vm.source, k.source(1));
    EXPECT_EQ(k.vm.viewStartSource, 0);
    EXPECT_EQ(k.vm.inspected, ViewModel::kNone);
}

TEST(SkarnViewModel, ChipsOfARemovedSourceChangeNothing) {
    Kit k;
    k.refresh();  // Kick In, Snare Top, Snare Bottom, Bass
    k.vm.linkTracks(3, 0);
    k.refresh();  // Kick In, Bass (A), ...
    k.doc.host->beginEditing();
    k.doc.host->removeTrack(k.tracks[3]);
    k.doc.host->endEditing();
    // The version is read after the removal, which may raise it itself. No refresh follows, so
    // chip 1 still points to a destroyed source, and the setters must notice that before they
    // touch it.
    const uint64_t after = k.doc.dc().modelVersion.load();
    k.vm.unlinkTracks(1);  // the chip list still names the removed Bass
    k.vm.toggleTrackPhase(1, false);
    EXPECT_EQ(k.doc.dc().modelVersion.load(), after) << "no setter ran on a destroyed source";

    // Kick In keeps its group id because the refused unlink did not dissolve the group.
    EXPECT_EQ(k.source(1)->group->id, 1);
}

TEST(SkarnViewModel, TrackPhaseSwitchesReachTheController) {
    Kit k;
    k.refresh();
    k.source(0)->phase.status = 3;
    k.source(0)->phase.phaseOn = true;
    // The last argument picks the switch: false is the phase part and true the all-pass part.
    k.vm.toggleTrackPhase(1, false);
    EXPECT_FALSE(k.source(0)->phase.phaseOn);
    k.vm.toggleTrackPhase(1, true);
    EXPECT_FALSE(k.source(0)->phase.allPassOn) << "no sections: the spectral part stays off";
}

namespace {
// A link for insert mode without a plug-in around it. Setters only store the settings, which the
// test reads back from the public members; they are not passed on to the leveller, which the test
// feeds itself.
class FakeLink final : public RealtimeLink {
public:
    LevelSettings lv;
    DetectionSettings det;
    RealtimeLeveller live;
    LevelSettings level() const override { return lv; }
    DetectionSettings detection() const override { return det; }
    void setLevel(const LevelSettings& l) override { lv = l; }
    void setDetection(const DetectionSettings& d) override { det = d; }
    const RealtimeLeveller* leveller() const override { return &live; }
};
}  // namespace

TEST(SkarnViewModel, InsertModeShowsTheLiveHistory) {
    L::SetSize(1280, 760);
    // The link is declared before the view model that points to it, so it is destroyed after it.
    FakeLink link;
    link.live.prepare(48000, 1);
    std::vector<float> block(4800);
    for (int b = 0; b < 20; ++b) {  // 2 s: a loud burst every 0.5 s on a quiet tone
        for (size_t i = 0; i < block.size(); ++i) {
            // n counts across blocks, so the sine runs on without breaks and the bursts keep their
            // spacing. Each lasts 400 samples, about 8 ms, and they start at 0, 0.5, 1 and 1.5 s.
            const size_t n = size_t(b) * block.size() + i;
            const bool burst = n % 24000 < 400;
            block[i] = (burst ? 0.8f : 0.02f) * float(std::sin(double(n) * 0.3));
        }
        float* ch[1] = {block.data()};
        link.live.process(ch, 1, int32_t(block.size()));
    }
    ViewModel vm;
    vm.realtime = &link;
    ASSERT_TRUE(vm.outOfDate());
    vm.refresh();
    const auto& d = vm.data;
    EXPECT_TRUE(d.insertMode);
    EXPECT_EQ(d.trackName, "INSERT");
    ASSERT_EQ(d.tracks.size(), 1u);
    EXPECT_EQ(d.tracks[0].name, "REAL-TIME  \xC2\xB7  INSERT");
    ASSERT_EQ(d.colTop.size(), 1174u);
    EXPECT_TRUE(d.colBottom.empty());
    // The newest audio is at the right edge and the 2 s fed fill the right half, from column 587
    // of 1174. Columns 100 and 550 are older than that and stay at zero.
    EXPECT_EQ(d.colTop[100], 0) << "no history that old";
    EXPECT_EQ(d.colTop[550], 0);
    EXPECT_GT(d.colTop[1100], 0);
    EXPECT_GT(d.hitCount, 0);
    for (size_t i = 1; i < d.hits.size(); ++i) EXPECT_GT(d.hits[i].x, d.hits[i - 1].x) << "time order";
    // The 2 pixels allow for rounding, as the first burst sits right at the start of the fed
    // audio.
    for (const auto& h : d.hits) EXPECT_GE(h.x, L::kWave.x + 587 - 2) << "only the last 2 s hold hits";
    EXPECT_FALSE(vm.outOfDate());
    vm.setKnob(2, -20);
    EXPECT_FLOAT_EQ(link.lv.targetDb, -20);
    EXPECT_TRUE(vm.outOfDate());
    vm.toggleBypass();
    EXPECT_TRUE(link.lv.bypass);
    vm.setLineDb(3, -10);
    // The ceiling is stored as a distance from the target, which the knob has just set to -20 dB:
    // -10 - (-20) = 10.
    EXPECT_FLOAT_EQ(link.lv.ceilingRangeDb, 10);
}

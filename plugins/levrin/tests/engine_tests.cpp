// The engine on a registry of its own: gain ramp, mute, solo and bypass, slots for many
// instances, session requests and the master claim, role detection from track names, the
// lead-vocal follow, undo, the EQ editing flow, the phase group switch and the saved state.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine.h"
#include "presets.h"
#include "signals.h"

using namespace levrin;

namespace {

// Time that a test moves by hand through now. The returned function holds a pointer to this
// object, so a Clock has to be declared before the engines that read it and outlive them.
struct Clock {
    double now = 100;
    Engine::Clock fn() {
        return [this] { return now; };
    }
};

// A registry per test keeps slots, claims and names from leaking into the next one. It must
// outlive its engines, because an engine's destructor still writes to it, for instance to give the
// master index back.
std::unique_ptr<SessionRegistry> Fresh() { return std::make_unique<SessionRegistry>(); }

// Runs a stereo (or mono) signal through the engine in chunks of 256, as the shell does.
void Feed(Engine& e, std::vector<float>& l, std::vector<float>* r, bool playing = true, int64_t start = 0) {
    const int n = r ? 2 : 1;
    // The buffers are overwritten in place, so callers that need the input again pass copies. Only
    // the length of l bounds the loop, so r must be at least as long. A length of 4800 gives 18
    // full chunks and a last one of 192. Stopped playback is passed on as position -1.
    for (size_t o = 0; o < l.size(); o += 256) {
        const int m = int(std::min<size_t>(256, l.size() - o));
        float* ch[2] = {l.data() + o, r ? r->data() + o : nullptr};
        e.Process(ch, n, m, playing, playing ? start + int64_t(o) : -1);
    }
}

std::vector<float> Ones(size_t n, float v = 0.5f) { return std::vector<float>(n, v); }

// Integrated loudness measured by libebur128 rather than by the engine, so the tests have an
// outside reference. The library takes interleaved frames, which is why both channels are first
// woven into one buffer.
double Lufs(const std::vector<float>& l, const std::vector<float>& r, double rate) {
    ebur128_state* st = ebur128_init(2, unsigned(rate), EBUR128_MODE_I);
    std::vector<float> inter(l.size() * 2);
    for (size_t i = 0; i < l.size(); ++i) {
        inter[2 * i] = l[i];
        inter[2 * i + 1] = r[i];
    }
    ebur128_add_frames_float(st, inter.data(), l.size());
    double out = 0;
    ebur128_loudness_global(st, &out);
    ebur128_destroy(&st);
    return out;
}

}  // namespace

TEST(EngineAudio, MuteRampsToSilenceOverFiftyMillisecondsAndBack) {
    auto reg = Fresh();
    Engine e(*reg);
    e.Prepare(48000, 2);
    e.SetParam(kMute, 1);
    auto l = Ones(4800), r = Ones(4800);
    Feed(e, l, &r);
    // The first sample still has the old gain: the ramp starts from where the gain was and does
    // not jump.
    EXPECT_NEAR(l[0], 0.5f, 1e-6);
    EXPECT_NEAR(l[1200], 0.25f, 0.01);  // half way through the 2400-sample ramp
    // The ramp's last chunk (2304..2559) closes it; silence from there on.
    for (size_t i = 2560; i < l.size(); ++i) ASSERT_EQ(l[i], 0.0f) << i;
    e.SetParam(kMute, 0);
    l = Ones(4800), r = Ones(4800);
    Feed(e, l, &r);
    // The way up takes the same 2400 samples, so sample 1200 is again at half of 0.5. The way down
    // was checked to its end on the left channel and this one on the right, which covers both.
    EXPECT_NEAR(l[1200], 0.25f, 0.01);
    for (size_t i = 2560; i < l.size(); ++i) ASSERT_FLOAT_EQ(r[i], 0.5f) << i;
    EXPECT_EQ(ui::FormatDb(e.GainDb()), "+0.0 dB");
}

TEST(EngineAudio, SoloSilencesOtherTracksButNotBusesReturnsOrTheMaster) {
    auto reg = Fresh();
    struct Track {
        int role;
        bool solo, master, audible;
    } rows[] = {
        {2, true, false, true},    // the soloed kick
        {3, false, false, false},  // a snare falls silent
        {20, false, false, true},  // reverb return
        {21, false, false, true},  // drum bus
        {36, false, false, true},  // acoustic guitar bus
        {17, false, true, true},   // the master
    };
    // Engines are held by pointer so that each keeps its address and its slot while the vector
    // grows.
    std::vector<std::unique_ptr<Engine>> engines;
    for (const Track& t : rows) {
        engines.push_back(std::make_unique<Engine>(*reg));
        Engine& e = *engines.back();
        e.SetParam(kSource, float(t.role));
        e.SetParam(kSolo, t.solo ? 1.0f : 0.0f);
        e.SetParam(kMasterMode, t.master ? 1.0f : 0.0f);
        // All six engines publish before any audio runs, because the others learn of the first
        // row's solo through the registry.
        e.Publish();
    }
    for (size_t i = 0; i < engines.size(); ++i) {
        auto l = Ones(4800), r = Ones(4800);
        Feed(*engines[i], l, &r);
        // Only the last sample is judged, which gives a fade 4800 samples to finish. A silenced
        // track has to reach exactly zero, not just a low level.
        EXPECT_EQ(l.back() != 0.0f, rows[i].audible) << "role " << rows[i].role;
    }
}

TEST(EngineAudio, BypassedOrInactiveTrackPlaysAtUnityWhileTheMasterKeepsItsGain) {
    auto reg = Fresh();
    Engine master(*reg), track(*reg);
    master.SetParam(kMasterMode, 1);
    master.Publish();
    for (Engine* e : {&master, &track}) {
        // The gain is written straight into the slot in place of a learn and a mix. The flag goes
        // with it to mark the value as a real one.
        reg->slots[size_t(e->Slot())].appliedGainDb = -6;
        reg->slots[size_t(e->Slot())].hasAppliedGain = true;
        e->SetParam(kBypassGainStaging, 1);
    }
    auto l = Ones(9600), r = Ones(9600);
    Feed(track, l, &r);
    EXPECT_FLOAT_EQ(l.back(), 0.5f);
    l = Ones(9600), r = Ones(9600);
    Feed(master, l, &r);
    // The same bypass parameter is on for both engines, yet the master still plays at -6 dB: 0.5 *
    // 0.501 is about 0.251, where the track stayed at 0.5.
    EXPECT_NEAR(l.back(), 0.5f * std::pow(10.0f, -6.0f / 20), 1e-5);

    // The parameter goes off before the track is made inactive, so the unity gain that follows can
    // only come from SetInactive. Once active again, the track returns to -6 dB without a new mix,
    // because the slot kept its gain.
    track.SetParam(kBypassGainStaging, 0);
    track.SetInactive(true);
    l = Ones(9600), r = Ones(9600);
    Feed(track, l, &r);
    EXPECT_FLOAT_EQ(l.back(), 0.5f);
    track.SetInactive(false);
    l = Ones(9600), r = Ones(9600);
    Feed(track, l, &r);
    EXPECT_NEAR(l.back(), 0.5f * std::pow(10.0f, -6.0f / 20), 1e-5);
}

// The order of the two Publish calls decides the claim. The first engine holds the master index,
// so the second one's Publish changes neither the index nor the shared DCA value, which stays at 3
// instead of going to -7.
TEST(EngineAudio, TheSecondMasterModeInstanceDoesNotTakeTheSessionSwitches) {
    auto reg = Fresh();
    Engine a(*reg), b(*reg);
    a.SetParam(kMasterMode, 1);
    a.SetParam(kDca, 3);
    a.Publish();
    b.SetParam(kMasterMode, 1);
    b.SetParam(kDca, -7);
    b.Publish();
    EXPECT_EQ(reg->masterIndex.load(), a.Slot());
    EXPECT_FALSE(reg->slots[size_t(b.Slot())].isMaster.load());
    EXPECT_FLOAT_EQ(reg->dcaDb.load(), 3.0f);
}

TEST(EngineAudio, TheMastersMixLoudnessCountsEachTracksLevelPlane) {
    auto reg = Fresh();
    Engine master(*reg), a(*reg), b(*reg);
    master.SetParam(kMasterMode, 1);
    master.Publish();
    ASSERT_EQ(reg->masterIndex.load(), master.Slot());
    struct Track {
        Engine& e;
        float lufs, levelPlane;
    } tracks[] = {{a, -20, 6}, {b, -20, -3}};
    // Loudness adds up as power, not in dB. The tracks count as -20 + 6 = -14 and -20 - 3 = -23,
    // which gives 0.0398 + 0.0050 = 0.0448 and so about -13.5 LUFS for the mix.
    double power = 0;
    for (const Track& t : tracks) {
        t.e.SetParam(kLevelPlane, t.levelPlane);
        t.e.Publish();
        // Stored directly to stand for a finished learn. The level plane is not part of this
        // number, so the master has to add it itself.
        reg->slots[size_t(t.e.Slot())].measuredLufs.store(t.lufs);
        power += std::pow(10.0, (t.lufs + t.levelPlane) / 10.0);
    }
    master.Idle();
    EXPECT_NEAR(master.MixLufs(), 10 * std::log10(power), 0.01);
}

TEST(EngineAudio, ManyInstancesTakeTheSlotsAndTheRestLeaveAudioUntouched) {
    auto reg = Fresh();
    std::vector<std::unique_ptr<Engine>> engines;
    for (int i = 0; i < 130; ++i) engines.push_back(std::make_unique<Engine>(*reg));
    // Slots are handed out from the lowest free one up, so the first 128 engines get their own
    // index and the last two get none.
    for (int i = 0; i < 128; ++i) ASSERT_EQ(engines[size_t(i)]->Slot(), i);
    for (int i = 128; i < 130; ++i) {
        Engine& e = *engines[size_t(i)];
        EXPECT_EQ(e.Slot(), -1);
        e.SetParam(kMute, 1);
        // Noise compared for exact equality shows any gain, delay or filter at work. The mute is
        // on as well, so a slotless engine must ignore even that.
        const auto in = test::PinkNoise(2000, uint32_t(i), 0.5f);
        auto l = in, r = in;
        Feed(e, l, &r);
        EXPECT_EQ(l, in);
        EXPECT_EQ(e.SaveState().find("appliedGainDb"), std::string::npos);
    }
    // A freed slot goes to the next engine that is constructed. The two that found no slot earlier
    // do not take it here, though they are still alive.
    engines[57].reset();
    Engine again(*reg);
    EXPECT_EQ(again.Slot(), 57);
}

TEST(EngineAudio, LiveBandsOfSilenceSettleAtTheFloor) {
    auto reg = Fresh();
    Engine e(*reg);
    eq::State s;
    s.bands[0].used = true;
    // A used dynamic band is what makes EqIdle switch the live levels on, and without it the Feed
    // below would have nothing to publish.
    s.bands[0].dynamic = true;
    e.SetEq(s);
    e.EqIdle();
    ASSERT_TRUE(e.LiveOn());
    const uint32_t before = reg->slots[size_t(e.Slot())].liveBandsSeq.load();
    auto l = Ones(4800, 0.0f), r = Ones(4800, 0.0f);
    Feed(e, l, &r);
    // The counter has to move, which shows that the levels read next were written by this Feed and
    // are not left over from before.
    EXPECT_GT(reg->slots[size_t(e.Slot())].liveBandsSeq.load(), before);
    for (int k = 0; k < kBands; ++k) EXPECT_EQ(reg->slots[size_t(e.Slot())].liveBandsDb[size_t(k)].load(), -120.0f);
}

TEST(EngineAudio, ABassDiAloneAtMinus35PlaysAtItsTargetAfterLearnAndGainStage) {
    auto reg = Fresh();
    Engine e(*reg);
    e.ApplyRoleDefaults(37);
    ASSERT_FLOAT_EQ(e.Param(kTargetLufs), Presets::roles[37].targetLufs);
    const double rate = 48000;
    auto l = test::PinkNoise(size_t(rate * 12), 7, 1.0f), r = test::PinkNoise(size_t(rate * 12), 8, 1.0f);
    // Turns the distance to -35 into a factor: noise measured at -11 LUFS would be scaled by
    // 10^(-24 / 20), about 0.063. Both channels share the factor, so their balance stays.
    const double scale = std::pow(10.0, (-35 - Lufs(l, r, rate)) / 20);
    for (size_t i = 0; i < l.size(); ++i) l[i] = float(l[i] * scale), r[i] = float(r[i] * scale);
    ASSERT_NEAR(Lufs(l, r, rate), -35, 0.05);
    reg->startLearn(e.Slot());
    // Feed overwrites its buffers, so each pass starts from a fresh copy of the -35 LUFS signal.
    auto a = l, b = r;
    Feed(e, a, &b);
    reg->stopLearn(e.Slot());
    // The mix turns what the learn measured into an applied gain, so it has to come after
    // stopLearn. The next pass takes in the ramp to that gain, and only the pass after it is
    // measured.
    reg->mix(-1);
    a = l, b = r;
    Feed(e, a, &b);
    a = l, b = r;
    Feed(e, a, &b);
    // The Bass DI's target with the split of a bass pair whose other half is missing.
    EXPECT_NEAR(Lufs(a, b, rate), -23, 0.1);
}

TEST(EngineRequests, AnotherInstanceSetsParametersButCannotSwitchMasterModeOn) {
    auto reg = Fresh();
    Engine e(*reg);
    // Requests only wait in the registry until HandleSessionRequests applies them on the engine's
    // own side. 40 is cut to the parameter's upper limit of 15. The refused master request must
    // not stop the mute that follows it.
    reg->request(e.Slot(), kLevelPlane, 40);  // held in range
    reg->request(e.Slot(), kMasterMode, 1);
    reg->request(e.Slot(), kMute, 1);
    e.HandleSessionRequests();
    EXPECT_FLOAT_EQ(e.Param(kLevelPlane), 15);
    EXPECT_FLOAT_EQ(e.Param(kMute), 1);
    EXPECT_FLOAT_EQ(e.Param(kMasterMode), 0);
    e.SetParam(kMasterMode, 1);
    // The refusal works in one direction only: another instance may still switch master mode off.
    reg->request(e.Slot(), kMasterMode, 0);
    e.HandleSessionRequests();
    EXPECT_FLOAT_EQ(e.Param(kMasterMode), 0);

    // A requested source brings its role's defaults along, here peak mode. The pink mix arrives as
    // a fraction and becomes a whole number: 0.426 * 100 = 42.6, rounded to 43.
    reg->request(e.Slot(), kSource, 39);
    reg->slots[size_t(e.Slot())].pinkMixRequestValue = 0.426f;
    reg->slots[size_t(e.Slot())].pinkMixRequest = true;
    e.HandleSessionRequests();
    EXPECT_FLOAT_EQ(e.Param(kSource), 39);
    EXPECT_FLOAT_EQ(e.Param(kPeakMode), 1);
    EXPECT_FLOAT_EQ(e.Param(kPinkMix), 43);
}

TEST(EngineRequests, RoleDefaultsIgnoreRolesOutsideTheTable) {
    auto reg = Fresh();
    Engine e(*reg);
    // A target of -12 is set first so that a rejected role that still wrote defaults would show.
    // Both the source and the target must stay as they were.
    e.SetParam(kTargetLufs, -12);
    for (int role : {-1, -40, 43, 1000}) {
        e.ApplyRoleDefaults(role);
        EXPECT_FLOAT_EQ(e.Param(kSource), 0) << role;
        EXPECT_FLOAT_EQ(e.Param(kTargetLufs), -12) << role;
    }
}

TEST(EngineNames, RenamedTrackTakesTheDetectedRoleUnlessChosenByHand) {
    auto reg = Fresh();
    Engine detected(*reg), chosen(*reg);
    // Applying a role directly counts as a choice by hand, so the names that follow must not
    // replace it.
    chosen.ApplyRoleDefaults(17);
    for (Engine* e : {&detected, &chosen}) {
        e->SetTrackName("Snare Top");
        e->Idle();
        // The second name shows that a role found from a name is not final: the next rename may
        // replace it, and the new role's target and peak mode come with it.
        e->SetTrackName("Kick In");
        e->Idle();
    }
    EXPECT_FLOAT_EQ(detected.Param(kSource), 39);
    EXPECT_FLOAT_EQ(detected.Param(kTargetLufs), Presets::roles[39].targetLufs);
    EXPECT_FLOAT_EQ(detected.Param(kPeakMode), 1);
    // The registry shows the automatic mark to other instances, so it is read from the slot after
    // a Publish.
    detected.Publish();
    EXPECT_TRUE(reg->slots[size_t(detected.Slot())].roleAuto.load());
    EXPECT_EQ(reg->getName(detected.Slot()), "Kick In");
    EXPECT_FLOAT_EQ(chosen.Param(kSource), 17);
}

TEST(EngineNames, ASecondMasterBusDoesNotTakeTheMasterFromTheFirst) {
    auto reg = Fresh();
    Clock clock;
    Engine a(*reg, clock.fn()), b(*reg, clock.fn());
    a.SetTrackName("Master Bus");
    // The first engine gets its ticks before the second has a name, so it already holds the master
    // index when the second one asks.
    a.Idle();
    a.Idle();
    ASSERT_EQ(reg->masterIndex.load(), a.Slot());
    b.SetTrackName("Master Bus");
    b.Idle();
    // The target is written before the epoch moves, so an engine that notices the new epoch reads
    // the target that belongs to it. Forty ticks of 0.1 s then give both engines four seconds to
    // detect again, and the claim must survive that.
    reg->redetectTarget = -1;
    reg->redetectEpoch.fetch_add(1);
    for (int i = 0; i < 40; ++i) {
        clock.now += 0.1;
        a.Idle();
        b.Idle();
    }
    EXPECT_EQ(reg->masterIndex.load(), a.Slot());
    EXPECT_FLOAT_EQ(b.Param(kMasterMode), 0);
}

TEST(EngineNames, DestroyingTheMasterFreesTheMasterIndex) {
    auto reg = Fresh();
    auto a = std::make_unique<Engine>(*reg);
    a->SetParam(kMasterMode, 1);
    a->Publish();
    ASSERT_EQ(reg->masterIndex.load(), a->Slot());
    // The destructor has to put the index back to -1. Otherwise it would go on naming a slot whose
    // engine is gone, and the next claim would meet a master that no longer exists.
    a.reset();
    EXPECT_EQ(reg->masterIndex.load(), -1);
    Engine b(*reg);
    b.SetParam(kMasterMode, 1);
    b.Publish();
    EXPECT_EQ(reg->masterIndex.load(), b.Slot());
}

TEST(EngineNames, ADoubledLeadVocalFollowsTheLeadUntilItsTargetIsSetByHand) {
    auto reg = Fresh();
    Engine lead(*reg), dbl(*reg);
    lead.ApplyRoleDefaults(17);
    dbl.ApplyRoleDefaults(18);
    lead.SetParam(kTargetLufs, -26);
    lead.SetParam(kTargetPeak, -15);
    lead.Publish();
    // The lead's values travel through its slot, so it publishes first. The double sits 5 below in
    // both measures: -26 gives -31 and -15 gives -20.
    dbl.FollowLeadVocal();
    EXPECT_FLOAT_EQ(dbl.Param(kTargetLufs), -31);
    EXPECT_FLOAT_EQ(dbl.Param(kTargetPeak), -20);
    // Setting the target on the double itself ends the following, so the lead's move to -20 no
    // longer reaches it. Applying the role again starts it anew, with -20 - 5 = -25.
    dbl.SetParam(kTargetLufs, -35);
    lead.SetParam(kTargetLufs, -20);
    lead.Publish();
    dbl.FollowLeadVocal();
    EXPECT_FALSE(dbl.FollowLead());
    EXPECT_FLOAT_EQ(dbl.Param(kTargetLufs), -35);
    dbl.ApplyRoleDefaults(18);
    dbl.FollowLeadVocal();
    EXPECT_FLOAT_EQ(dbl.Param(kTargetLufs), -25);
}

TEST(EngineUndo, QuickChangesBecomeOneStepAndAnEarlyUndoCommitsFirst) {
    auto reg = Fresh();
    Engine e(*reg);
    double now = 10;
    // The first tick records the starting state, with the level plane at 0, which later undo steps
    // lead back to.
    e.UndoIdle(now);
    for (int i = 1; i <= 5; ++i) {
        e.SetParam(kLevelPlane, float(i));
        now += 0.1;
        e.UndoIdle(now);
    }
    // The five changes came only 0.1 s apart and were never left alone long enough to be stored
    // one by one. These 0.8 s of quiet close them into a single step from 0 to 5.
    for (int i = 0; i < 8; ++i) e.UndoIdle(now += 0.1);
    EXPECT_EQ(e.UndoDepth(), 1u);
    EXPECT_EQ(reg->slots[size_t(e.Slot())].undoAvailable.load(), 1);

    // The undo comes 0.1 s after the change to 9, before that change has become a step. It is
    // committed first, so undo returns to 5 and 9 is kept for the redo instead of being lost.
    e.SetParam(kLevelPlane, 9);
    e.UndoIdle(now += 0.1);
    reg->slots[size_t(e.Slot())].undoRequest = 1;
    e.UndoIdle(now += 0.1);
    EXPECT_FLOAT_EQ(e.Param(kLevelPlane), 5);
    EXPECT_EQ(e.RedoDepth(), 1u);
    reg->slots[size_t(e.Slot())].undoRequest = -1;
    e.UndoIdle(now += 0.1);
    EXPECT_FLOAT_EQ(e.Param(kLevelPlane), 9);
    // From 9, a request of 2 lands on 0, past the 5 that lies between.
    reg->slots[size_t(e.Slot())].undoRequest = 2;
    e.UndoIdle(now += 0.1);
    EXPECT_FLOAT_EQ(e.Param(kLevelPlane), 0);
    // A new change after an undo opens another branch, so the steps that could have been redone
    // are dropped.
    e.SetParam(kMute, 1);
    for (int i = 0; i < 10; ++i) e.UndoIdle(now += 0.1);
    EXPECT_EQ(e.RedoDepth(), 0u);
}

TEST(EngineUndo, TheHistoryKeepsSixtyFourStepsAndRestoresEqButNotTheWindow) {
    auto reg = Fresh();
    Engine e(*reg);
    double now = 0;
    e.UndoIdle(now);
    for (int i = 0; i < 66; ++i) {
        // The alternating sign makes each value differ from the last: 0, 0.1, -0.2, 0.3 and so on.
        // The first equals the starting value, which still leaves 65 changes, more than the 64
        // steps kept. The eight ticks after each one let it settle into a step of its own.
        e.SetParam(kLevelPlane, float(i % 2 ? 1 : -1) * float(i) * 0.1f);
        for (int k = 0; k < 8; ++k) e.UndoIdle(now += 0.1);
    }
    EXPECT_EQ(e.UndoDepth(), 64u);

    eq::State s;
    s.bands[2].used = true;
    s.bands[2].gainDb = 4;
    e.SetEq(s);
    for (int k = 0; k < 8; ++k) e.UndoIdle(now += 0.1);
    // Window size and tab change after the EQ step was stored. The undo takes the EQ back but must
    // leave these two alone, so that stepping through the history never moves the editor.
    e.masterW = 1200;
    e.trackTab = 2;
    reg->slots[size_t(e.Slot())].undoRequest = 1;
    e.UndoIdle(now += 0.1);
    EXPECT_FALSE(e.EqState().bands[2].used);
    EXPECT_EQ(e.masterW, 1200);
    EXPECT_EQ(e.trackTab, 2);
    reg->slots[size_t(e.Slot())].undoRequest = -1;
    e.UndoIdle(now += 0.1);
    EXPECT_TRUE(e.EqState().bands[2].used);
    EXPECT_FLOAT_EQ(e.EqState().bands[2].gainDb, 4);
}

TEST(EngineEq, SettingsAreClampedAndUnusedBandsReset) {
    eq::State s;
    s.mode = 7;
    // NaN fails every ordering comparison, so a plain clamp would let it through. It needs its own
    // fallback, here 1 for the amount and 150 ms for the release.
    s.amount = std::nanf("");
    s.bands[0].used = true;
    s.bands[0].freqHz = 5;
    s.bands[0].q = 50;
    s.bands[0].releaseMs = std::nanf("");
    s.bands[1].used = true;
    s.bands[1].type = 1;
    // Type 1 is a cut filter and cannot be dynamic, so the flag is expected to be cleared.
    s.bands[1].dynamic = true;
    // An unused band goes back to its defaults as a whole, so old gain and type values cannot
    // return when it is used again.
    s.bands[2].used = false;
    s.bands[2].gainDb = 9;
    s.bands[2].type = 3;
    s.bands[3].used = true;
    s.bands[3].type = -4;
    s.bands[3].gainDb = 40;
    const eq::State t = Engine::Sanitized(s);
    EXPECT_EQ(t.mode, 2);
    EXPECT_FLOAT_EQ(t.amount, 1);
    EXPECT_FLOAT_EQ(t.bands[0].freqHz, 20);
    EXPECT_FLOAT_EQ(t.bands[0].q, 18);
    EXPECT_FLOAT_EQ(t.bands[0].releaseMs, 150);
    EXPECT_FALSE(t.bands[1].dynamic);
    EXPECT_FLOAT_EQ(t.bands[2].gainDb, 0);
    EXPECT_EQ(t.bands[2].type, 0);
    EXPECT_EQ(t.bands[3].type, 0);
    EXPECT_FLOAT_EQ(t.bands[3].gainDb, 15);
}

TEST(EngineEq, EveryPushReportsTheLatencyOfTheMode) {
    auto reg = Fresh();
    Engine e(*reg);
    // Mode 0 comes last, so the latency has to come down again as well as go up. The slot must
    // report the same number as the engine.
    for (int mode : {1, 2, 0}) {
        eq::State s;
        s.mode = mode;
        e.SetEq(s);
        EXPECT_EQ(e.Latency(), eq::kLatency[mode]);
        EXPECT_EQ(reg->slots[size_t(e.Slot())].eqLatency.load(), eq::kLatency[mode]);
    }
}

TEST(EngineEq, AnEditForAnotherTrackArrivesOnItsNextTick) {
    auto reg = Fresh();
    Engine a(*reg), b(*reg);
    eq::State s;
    s.bands[4].used = true;
    s.bands[4].gainDb = -4;
    {
        // State and flag are written together under the registry's mutex, and the block ends the
        // lock before any engine runs. The edit stays invisible until the receiving engine's own
        // EqIdle adopts it, publishes it and clears the flag.
        std::lock_guard<std::mutex> lock(reg->mutex);
        reg->eqPending[size_t(b.Slot())] = s;
        reg->eqPendingFlag[size_t(b.Slot())] = true;
    }
    EXPECT_FALSE(a.EqState().bands[4].used);
    EXPECT_FALSE(b.EqState().bands[4].used);
    b.EqIdle();
    EXPECT_TRUE(b.EqState().bands[4].used);
    EXPECT_TRUE(reg->eqPublished[size_t(b.Slot())].bands[4].used);
    EXPECT_FALSE(reg->eqPendingFlag[size_t(b.Slot())]);
}

TEST(EngineEq, KeysFollowTheirTrackByNameAcrossRemovalRenameAndReuse) {
    auto reg = Fresh();
    Engine own(*reg);
    auto key = std::make_unique<Engine>(*reg);
    reg->setName(key->Slot(), "Bass DI");
    const int keySlot = key->Slot();
    eq::State s;
    s.bands[0].used = true;
    s.bands[0].dynamic = true;
    s.bands[0].keySlot = keySlot;
    own.SetEq(s);
    EXPECT_EQ(own.EqKeyNames()[0], "Bass DI");
    EXPECT_EQ(own.KeySlot(0), keySlot);

    // While the key track lives, the slot identifies it, so a rename only updates the stored name.
    reg->setName(keySlot, "Bass DI 2");
    own.EqIdle();
    EXPECT_EQ(own.EqKeyNames()[0], "Bass DI 2");
    EXPECT_EQ(own.EqState().bands[0].keySlot, keySlot);

    // With the key gone the slot number becomes -1, but the name stays, as it is the only way to
    // find the track again.
    key.reset();
    own.EqIdle();
    EXPECT_EQ(own.EqState().bands[0].keySlot, -1);
    EXPECT_EQ(own.KeySlot(0), -1);
    EXPECT_EQ(reg->slots[size_t(own.Slot())].eqKeySlot[0].load(), -1);
    EXPECT_EQ(own.EqKeyNames()[0], "Bass DI 2");

    Engine other(*reg);  // takes the freed slot under its default name
    ASSERT_EQ(other.Slot(), keySlot);
    own.EqIdle();
    EXPECT_EQ(own.EqState().bands[0].keySlot, -1);
    // The same slot number was not enough under another name. Once the name matches, the key
    // connects again, and the key track is asked to supply its levels until keyFeedUntil.
    reg->setName(other.Slot(), "Bass DI 2");
    own.EqIdle();
    EXPECT_EQ(own.EqState().bands[0].keySlot, keySlot);
    EXPECT_GT(reg->slots[size_t(keySlot)].keyFeedUntil.load(), 0.0);
}

TEST(EngineEq, FreezeTurnsTheAverageReductionIntoAFixedGain) {
    struct Case {
        // The reduction is divided by the amount, since the amount scales the fixed gain
        // afterwards: -1 + -2 / 0.5 = -5, and 0.5 * -5 equals the former 0.5 * -1 - 2. An amount
        // of 0 leaves the gain alone, and -14 - 3 = -17 is held at -15.
        float amount, gain, reduction, want;
    } cases[] = {{0.5f, -1, -2, -5}, {0, -1, -2, -1}, {1, -14, -3, -15}};
    for (const Case& c : cases) {
        auto reg = Fresh();
        Engine e(*reg);
        eq::State s;
        s.amount = c.amount;
        s.bands[1].used = true;
        s.bands[1].dynamic = true;
        s.bands[1].unmask = true;
        s.bands[1].gainDb = c.gain;
        e.SetEq(s);
        reg->slots[size_t(e.Slot())].eqLive[2][1] = c.reduction;
        e.FreezeEq();
        EXPECT_FLOAT_EQ(e.EqState().bands[1].gainDb, c.want) << c.amount;
        EXPECT_FALSE(e.EqState().bands[1].dynamic);
        EXPECT_FALSE(e.EqState().bands[1].unmask);
    }
}

TEST(EngineEq, LiveMeterStopsASecondAfterTheLastKeyingInstanceStops) {
    auto reg = Fresh();
    Clock clock;
    Engine keyed(*reg, clock.fn()), keying(*reg, clock.fn());
    eq::State s;
    s.bands[0].used = true;
    s.bands[0].dynamic = true;
    s.bands[0].keySlot = keyed.Slot();
    keying.SetEq(s);
    // The keying engine ticks first, so its demand is in the registry when the keyed one looks.
    // The keyed engine has no dynamic band itself and is live only for the other's sake.
    keying.EqIdle();
    keyed.EqIdle();
    EXPECT_TRUE(keyed.LiveOn());
    keying.SetEq(eq::State{});
    keying.EqIdle();
    clock.now += 0.5;
    keyed.EqIdle();
    EXPECT_TRUE(keyed.LiveOn());
    // This makes 1.1 s since the last demand. At 0.5 s the meter was still on, so a short gap does
    // not switch it off.
    clock.now += 0.6;
    keyed.EqIdle();
    EXPECT_FALSE(keyed.LiveOn());
}

TEST(EnginePhase, KickInAndAFlippedDelayedKickOutMatchOnceThePhaseGroupIsOn) {
    auto reg = Fresh();
    Engine in(*reg), out(*reg);
    in.SetTrackName("Kick In");
    out.SetTrackName("Kick Out");
    in.Idle();
    out.Idle();
    // The correction a learn gives this pair: Kick In waits 37 samples, Kick Out flips.
    PhaseSettings a, b;
    a.delay = 37;
    b.flip = true;
    in.SetPhaseCorrection(a);
    {
        std::lock_guard<std::mutex> lock(reg->mutex);
        reg->phasePending[size_t(out.Slot())] = b;
        reg->phasePendingFlag[size_t(out.Slot())] = true;
    }
    out.PhaseIdle();
    EXPECT_TRUE(out.PhaseCurrent().flip);
    EXPECT_FALSE(out.PhaseCurrent().enabled);

    // The switch acts at once on the engine that is called, while the other group member gets its
    // part through the registry on its next PhaseIdle.
    in.SetPhaseGroup(in.Slot(), 0, true);
    in.PhaseIdle();
    out.PhaseIdle();
    ASSERT_TRUE(in.PhaseCurrent().enabled);
    ASSERT_TRUE(out.PhaseCurrent().enabled);

    const auto src = test::PinkNoise(24000, 3, 0.5f);
    auto x = src, xr = src;
    std::vector<float> y(src.size()), yr;
    // The second signal is the source, 37 samples late and inverted. Its flip undoes the inversion
    // and the first track waits 37 samples, so both end up as src[i - 37].
    for (size_t i = 0; i < src.size(); ++i) y[i] = i >= 37 ? -src[i - 37] : 0.0f;
    yr = y;
    Feed(in, x, &xr);
    Feed(out, y, &yr);
    double sxy = 0, sxx = 0, syy = 0;
    // The first 4800 samples are left out, so the switch-on of the correction does not count in
    // the correlation.
    for (size_t i = 4800; i < src.size(); ++i) {
        sxy += double(x[i]) * y[i];
        sxx += double(x[i]) * x[i];
        syy += double(y[i]) * y[i];
    }
    EXPECT_NEAR(sxy / std::sqrt(sxx * syy), 1.0, 1e-6);

    // Naming the other member's slot switches the whole group off, including the engine that makes
    // the call.
    in.SetPhaseGroup(out.Slot(), 0, false);
    out.PhaseIdle();
    EXPECT_FALSE(in.PhaseCurrent().enabled);
    EXPECT_FALSE(out.PhaseCurrent().enabled);
    in.FlipPhaseInvert(in.Slot());
    EXPECT_TRUE(in.PhaseCurrent().flip);
    EXPECT_TRUE(reg->phaseInfo[size_t(in.Slot())].inverted);
}

TEST(EngineLearn, LearnEndsFiveSecondsAfterPlaybackStops) {
    auto reg = Fresh();
    Clock clock;
    Engine e(*reg, clock.fn());
    reg->startLearn(e.Slot());
    // A tick before any audio must not start the countdown, or the learn could end before playback
    // begins.
    e.AutoStopLearn(clock.now);  // nothing measured yet
    auto l = test::PinkNoise(48000, 1, 0.5f), r = l;
    Feed(e, l, &r, true);
    e.AutoStopLearn(clock.now);
    EXPECT_TRUE(reg->slots[size_t(e.Slot())].learning.load());
    Feed(e, l, &r, false);
    // This tick is the first to see playback stopped, and the five seconds count from here: 4.9 s
    // is still learning and 5.1 s is not.
    e.AutoStopLearn(clock.now);
    clock.now += 4.9;
    e.AutoStopLearn(clock.now);
    EXPECT_TRUE(reg->slots[size_t(e.Slot())].learning.load());
    clock.now += 0.2;
    e.AutoStopLearn(clock.now);
    EXPECT_FALSE(reg->slots[size_t(e.Slot())].learning.load());
    EXPECT_TRUE(std::isfinite(reg->slots[size_t(e.Slot())].measuredLufs.load()));
}

TEST(EngineLearn, ALearnWithoutPlaybackIsNotStoppedAutomatically) {
    auto reg = Fresh();
    Engine e(*reg);
    reg->startLearn(e.Slot());
    auto l = test::PinkNoise(9600, 1, 0.5f), r = l;
    Feed(e, l, &r, false);
    // Twenty seconds go by, far more than the five that end a learn after playback. Since the
    // transport never ran, there is no stop to count from.
    for (double t = 0; t < 20; t += 1) e.AutoStopLearn(t);
    EXPECT_TRUE(reg->slots[size_t(e.Slot())].learning.load());
}

TEST(EngineState, TheTextRoundTripsAndTheHostNameWinsOverTheSavedName) {
    auto reg = Fresh();
    Engine a(*reg), b(*reg);
    SessionRegistry::Slot& sa = reg->slots[size_t(a.Slot())];
    sa.appliedGainDb = -7.5f;
    sa.hasAppliedGain = true;
    sa.measuredLufs = -31.25f;
    reg->setName(a.Slot(), "Overheads");
    eq::State s;
    s.mode = 1;
    s.bands[3].used = true;
    s.bands[3].gainDb = 3;
    a.SetEq(s);
    PhaseSettings p;
    p.delay = 12;
    p.flip = true;
    a.SetPhaseCorrection(p);
    a.masterW = 1300;
    const std::string text = a.SaveState();

    // The host's name arrives before the state is loaded and must survive it. The third engine has
    // no name from the host, so it takes the saved one.
    b.SetTrackName("Room L");
    b.LoadState(text);
    SessionRegistry::Slot& sb = reg->slots[size_t(b.Slot())];
    EXPECT_FLOAT_EQ(sb.appliedGainDb.load(), -7.5f);
    EXPECT_TRUE(sb.hasAppliedGain.load());
    EXPECT_FLOAT_EQ(sb.measuredLufs.load(), -31.25f);
    EXPECT_EQ(b.EqState().mode, 1);
    EXPECT_EQ(b.Latency(), 31);
    EXPECT_FLOAT_EQ(b.EqState().bands[3].gainDb, 3);
    EXPECT_FLOAT_EQ(b.PhaseCurrent().delay, 12);
    EXPECT_TRUE(b.PhaseCurrent().flip);
    EXPECT_EQ(b.masterW, 1300);
    EXPECT_EQ(reg->getName(b.Slot()), "Room L");

    Engine c(*reg);
    c.LoadState(text);
    EXPECT_EQ(reg->getName(c.Slot()), "Overheads");
}

TEST(EngineState, FormatDbRoundsToATenthWithASign) {
    struct Case {
        // -0.04 rounds to zero and must not come out as -0.0, while -0.05 rounds away from zero.
        float db;
        const char* text;
    } cases[] = {{0.04f, "+0.0 dB"}, {-0.04f, "+0.0 dB"}, {-3.46f, "-3.5 dB"}, {6, "+6.0 dB"}, {-0.05f, "-0.1 dB"}};
    for (const Case& c : cases) EXPECT_EQ(ui::FormatDb(c.db), c.text) << c.db;
}

TEST(EngineThreads, AudioThreadsRunWhileTheMainThreadEditsAndTicks) {
    auto reg = Fresh();
    Clock clock;
    Engine master(*reg, clock.fn()), track(*reg, clock.fn());
    master.SetParam(kMasterMode, 1);
    master.Publish();
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};
    auto audio = [&](Engine& e, uint32_t seed) {
        const auto src = test::PinkNoise(256, seed, 0.5f);
        std::vector<float> l(256), r(256);
        int64_t pos = 0;
        while (!stop.load()) {
            l = src;
            r = src;
            float* ch[2] = {l.data(), r.data()};
            e.Process(ch, 2, 256, true, pos);
            pos += 256;
            for (float v : l) finite = finite && std::isfinite(v);
            blocks.fetch_add(1);
        }
    };
    std::thread a(audio, std::ref(master), 1u), b(audio, std::ref(track), 2u);
    eq::State s;
    s.mode = 1;
    s.bands[0].used = true;
    s.bands[0].dynamic = true;
    s.bands[0].keySlot = track.Slot();
    PhaseSettings p;
    p.enabled = true;
    p.delay = 20;
    // Runs for at least 200 rounds and until the audio threads have done 400 blocks together, so
    // that edits and audio really overlap even on a slow machine.
    for (int i = 0; i < 200 || blocks.load() < 400; ++i) {
        s.bands[0].gainDb = float(i % 7);
        master.SetEq(s);
        p.delay = float(i % 40);
        track.SetPhaseCorrection(p);
        reg->request(track.Slot(), kLevelPlane, float(i % 5));
        // Cycles through -1, 0 and 1, so redo and undo requests mix with the direct edits.
        reg->slots[size_t(track.Slot())].undoRequest = i % 3 - 1;
        clock.now += 0.1;
        master.Idle();
        track.Idle();
        if (i % 50 == 0) track.LoadState(master.SaveState());
    }
    stop = true;
    // Both threads hold references to the engines and to the flags on this stack, so they must end
    // before the test returns.
    a.join();
    b.join();
    EXPECT_TRUE(finite.load());
    EXPECT_EQ(master.Latency(), 31);
}

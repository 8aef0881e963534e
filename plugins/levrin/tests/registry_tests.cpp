// The session registry: slot claims, the LEARN evaluation, GAIN STAGE with its group split
// and the session list order.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "presets.h"
#include "registry.h"
#include "signals.h"

using levrin::Presets;
using levrin::SessionRegistry;

namespace {

std::unique_ptr<SessionRegistry> Fresh() { return std::make_unique<SessionRegistry>(); }

// Claims the lowest free slot and copies the role's preset targets into it, so a test only has to
// add measurements. The index is used without a check for -1, so a slot must be free.
int Claim(SessionRegistry& r, int role, bool peak = false) {
    const int i = r.acquireSlot();
    r.slots[i].role = role;
    r.slots[i].peakMode = peak;
    r.slots[i].targetLufs = Presets::roles[role].targetLufs;
    r.slots[i].targetPeakDb = Presets::roles[role].targetPeakDb;
    return i;
}

}  // namespace

TEST(SessionRegistry, SlotsAreClaimedLowestFirstNamedAndReused) {
    auto r = Fresh();
    // ASSERT, not EXPECT: the rest of the test needs a registry in which slots 0 to 127 are taken.
    for (int i = 0; i < 128; ++i) ASSERT_EQ(r->acquireSlot(), i);
    EXPECT_EQ(r->acquireSlot(), -1);
    EXPECT_EQ(r->getName(0), "Instance 1");
    EXPECT_EQ(r->getName(11), "Instance 12");
    // 128 is one past the last index. Outside 0 to 127 the name is empty, while a valid index
    // gives index + 1, as in 11 to "Instance 12".
    EXPECT_EQ(r->getName(128), "");
    EXPECT_EQ(r->getName(-1), "");
    // These calls only have to return without touching memory outside the slots.
    r->setName(-1, "x");
    r->setName(200, "x");
    // Slot 40 gets a non-default value in several kinds of per-slot state, so that claiming it
    // again shows what is reset and what would leak to the next owner.
    r->slots[40].appliedGainDb = 7;
    r->slots[40].hasAppliedGain = true;
    r->masterIndex = 40;
    r->eqPublished[40].mode = 2;
    r->eqPendingFlag[40] = true;
    r->phasePublished[40].enabled = true;
    r->phasePendingFlag[40] = true;
    r->phaseInfo[40].state = 3;
    r->phaseInfo[40].why = "Messung unklar";
    r->releaseSlot(40);
    // A second, higher hole: 128 - 2 leaves 126 active slots, and the later claims must fill 40
    // before 90.
    r->releaseSlot(90);
    // The master pointed at the released slot. Left at 40, it would make the next owner of that
    // slot the master.
    EXPECT_EQ(r->masterIndex.load(), -1);
    EXPECT_EQ(r->activeSlots().size(), 126u);
    // Read between release and new claim. The index alone cannot tell two owners of slot 40 apart;
    // the count goes up by one with the claim.
    const uint32_t before = r->slots[40].acquireCount.load();
    EXPECT_EQ(r->acquireSlot(), 40);
    EXPECT_EQ(r->slots[40].acquireCount.load(), before + 1);
    EXPECT_EQ(r->slots[40].appliedGainDb.load(), 0.0f);
    EXPECT_FALSE(r->slots[40].hasAppliedGain.load());
    EXPECT_NE(r->slots[40].captureRing, nullptr);
    EXPECT_EQ(r->eqPublished[40].mode, 0);
    EXPECT_FALSE(r->eqPendingFlag[40]);
    EXPECT_FALSE(r->phasePublished[40].enabled);
    EXPECT_FALSE(r->phasePendingFlag[40]);
    EXPECT_EQ(r->phaseInfo[40].state, 0);
    EXPECT_EQ(r->phaseInfo[40].why, "");
    // The reset is not a plain zero fill: limit starts at 60.
    EXPECT_EQ(r->phaseInfo[40].limit, 60.0f);
    EXPECT_EQ(r->acquireSlot(), 90);
}

TEST(SessionRegistry, LearnOfSilenceLeavesNothingAndGainStageKeepsTheGain) {
    auto r = Fresh();
    const int i = Claim(*r, 17);
    auto& s = r->slots[i];
    // A gain from an earlier staging, which a failed measurement must not wipe out.
    s.appliedGainDb = 4;
    s.hasAppliedGain = true;
    r->startLearn(i);
    EXPECT_TRUE(s.learning.load());
    std::vector<float> zero(48000, 0.0f);
    const float* ch[2] = {zero.data(), zero.data()};
    // The test feeds the learn meters itself, between startLearn and stopLearn, with one second of
    // zeros at 48 kHz.
    s.learnMeter.process(ch, 2, 48000);
    s.learnBands.process(ch, 2, 48000);
    r->stopLearn(i);
    EXPECT_FALSE(s.learning.load());
    // Silence is stored as -INFINITY, for the loudness and for each band, not as 0, which would
    // read as a very loud track.
    EXPECT_EQ(s.measuredLufs.load(), -INFINITY);
    for (auto& b : s.bandsDb) EXPECT_EQ(b.load(), -INFINITY);
    EXPECT_TRUE(s.lowSignal.load());
    // With no usable loudness there is nothing to compute a gain from, so mix has to leave both
    // the 4 dB and its flag alone.
    r->mix(i);
    EXPECT_EQ(s.appliedGainDb.load(), 4.0f);
    EXPECT_TRUE(s.hasAppliedGain.load());
}

TEST(SessionRegistry, StoppingTwiceEvaluatesOnce) {
    auto r = Fresh();
    const int i = Claim(*r, 17);
    auto& s = r->slots[i];
    // Index -1 addresses the whole registry, so the claimed slot starts learning too.
    r->startLearn(-1);
    EXPECT_TRUE(s.learning.load());
    const auto x = levrin::test::Sine(48000, 1000, 48000, 0.3);
    const float* ch[2] = {x.data(), x.data()};
    s.learnMeter.process(ch, 2, 48000);
    r->stopLearn(i);
    const float first = s.measuredLufs.load();
    EXPECT_TRUE(std::isfinite(first));
    // An emptied meter makes a second evaluation visible: it would replace the finite loudness.
    // The unchanged value shows that stopLearn does nothing once learning is off.
    s.learnMeter.clear();
    r->stopLearn(i);
    EXPECT_EQ(s.measuredLufs.load(), first);
}

TEST(SessionRegistry, ALoudBlockShiftsTheRelativeGate) {
    // Quiet blocks alone are all kept; one loud stretch moves the gate above them.
    auto r = Fresh();
    const int i = Claim(*r, 17);
    auto& s = r->slots[i];
    const auto quiet = levrin::test::Sine(48000 * 4, 1000, 48000, 0.01);
    const auto loud = levrin::test::Sine(48000 * 1, 1000, 48000, 0.5);
    const float* q[2] = {quiet.data(), quiet.data()};
    const float* l[2] = {loud.data(), loud.data()};
    r->startLearn(i);
    s.learnMeter.process(q, 2, static_cast<int>(quiet.size()));
    r->stopLearn(i);
    const float quietOnly = s.measuredLufs.load();
    r->startLearn(i);
    // Empties the meter so that the second result comes only from the blocks fed below.
    s.learnMeter.clear();
    s.learnMeter.process(q, 2, static_cast<int>(quiet.size()));
    s.learnMeter.process(l, 2, static_cast<int>(loud.size()));
    r->stopLearn(i);
    const float withLoud = s.measuredLufs.load();
    // 0.5 is 34 dB above 0.01: the gated result sits near the loud level, not the power mean.
    EXPECT_NEAR(quietOnly, -40.0, 0.3);  // a 1 kHz sine at 0.01 on both channels
    // In numbers: quiet is about -40, loud about -6. One loud second in five gives a plain power
    // mean near -13, which would fail the -10 bound set here; only a result without the quiet
    // blocks passes.
    EXPECT_GT(withLoud, quietOnly + 30);
}

TEST(GainStage, AppliesTargetsCeilingAndClamps) {
    // One row per rule. In LUFS mode the wanted gain is target minus measured loudness, so -20 -
    // (-30) = +10; a ceiling of -1 over a peak of -3 then leaves only +2. Peak mode takes the ppm
    // instead: -20 - (-12) = -8.
    struct Case {
        const char* what;
        int role;
        bool peak, locked, master;
        float measuredLufs, measuredPeak, measuredPpm, ceiling, target;
        float gain;
        // heldBack reports the ceiling, not the range clamp: +55 cut to +40 stays false. changed
        // is false where the slot is skipped, as at -61 LUFS, while -59 is still staged.
        bool heldBack, changed;
    } cases[] = {
        {"ceiling limits +10 to +2", 1, false, false, false, -30, -3, -3, -1, -20, 2, true, true},
        {"plain lift", 1, false, false, false, -30, -20, -20, -1, -20, 10, false, true},
        {"no sample peak, no limit", 1, false, false, false, -30, -INFINITY, -20, -1, -20, 10, false, true},
        {"clamped to +40", 1, false, false, false, -59, -80, -80, 0, -4, 40, false, true},
        {"clamped to -60", 1, false, false, false, -10, -1, -1, 100, -85, -60, false, true},
        {"peak mode uses the ppm", 1, true, false, false, -30, -12, -12, 0, -20, -8, false, true},
        {"too quiet", 1, false, false, false, -61, -40, -40, -1, -20, 5, false, false},
        {"locked", 1, false, true, false, -30, -20, -20, -1, -20, 5, false, false},
        {"no role", 0, false, false, false, -30, -20, -20, -1, -20, 5, false, false},
        {"master", 1, false, false, true, -30, -20, -20, -1, -20, 5, false, false},
    };
    for (const Case& c : cases) {
        auto r = Fresh();
        const int i = Claim(*r, c.role, c.peak);
        auto& s = r->slots[i];
        // A start value that tells a skipped slot from a staged one: rows with changed false must
        // still show 5.
        s.appliedGainDb = 5;
        s.lockAppliedGain = c.locked;
        s.isMaster = c.master;
        s.measuredLufs = c.measuredLufs;
        s.measuredPeakDb = c.measuredPeak;
        s.measuredPpmDb = c.measuredPpm;
        s.peakCeilingDb = c.ceiling;
        // Both targets replace the presets that Claim set, so the row's target holds in either
        // mode.
        s.targetLufs = c.target;
        s.targetPeakDb = c.target;
        s.peakHoldDb = -3;
        // Index -1 stages the whole registry; here that is one slot.
        r->mix(-1);
        EXPECT_FLOAT_EQ(s.appliedGainDb.load(), c.gain) << c.what;
        EXPECT_EQ(s.hasAppliedGain.load(), c.changed) << c.what;
        // A skipped slot gets no new heldBack or peak hold, so these are checked only after a gain
        // change, which drops the held -3 to -120.
        if (c.changed) {
            EXPECT_EQ(s.heldBack.load(), c.heldBack) << c.what;
            EXPECT_EQ(s.peakHoldDb.load(), -120.0f) << c.what;
        }
    }
}

TEST(GainStage, GroupSplitFollowsMicPairsAndPeakClasses) {
    struct Case {
        const char* what;
        std::vector<int> roles;
        // Applies to the claimed slots and to the question alike.
        bool peak;
        int roleAsked;
        // For a mic of a pair this is its own target minus that of the whole source, so Snare Top
        // alone gives -29 - (-27) = -2, and 0 once the partner is present. For a class in peak
        // mode it is 10 * log10(n): three vocals give 4.77 dB, a single one 0.
        float split;
    } cases[] = {
        {"kick in alone", {39}, false, 39, -5},
        {"kick in with kick out", {39, 40}, false, 39, 0},
        {"snare bottom alone in peak mode", {42}, true, 42, -9},
        {"snare top alone, lufs: Snare -27 over Snare Top -29", {41}, false, 41, -2},
        {"snare top alone in peak mode: Snare -5 over -7", {41}, true, 41, -2},
        {"kick out beside kick in in peak mode", {39, 40}, true, 40, 0},
        {"lone kick out in peak mode: Kick -5 over -10", {40}, true, 40, -5},
        {"bass di alone", {37}, false, 37, -5},
        {"three background vocals in peak mode", {19, 19, 19}, true, 19, 10 * std::log10(3.0f)},
        {"three background vocals in lufs mode", {19, 19, 19}, false, 19, 0},
        {"one background vocal in peak mode", {19}, true, 19, 0},
        {"guitars of both kinds share a class", {10, 11}, true, 10, 10 * std::log10(2.0f)},
        {"no class", {17, 17}, true, 17, 0},
        {"out of range role", {17}, true, 99, 0},
        {"negative role", {17}, true, -3, 0},
    };
    for (const Case& c : cases) {
        auto r = Fresh();
        for (int role : c.roles) Claim(*r, role, c.peak);
        // The role asked for need not be claimed or even exist: 99 and -3 must give 0 rather than
        // index the presets.
        EXPECT_NEAR(r->groupSplitDb(c.roleAsked, c.peak), c.split, 1e-5) << c.what;
    }
}

TEST(GainStage, LoneKickInIsStagedToTheKickTarget) {
    auto r = Fresh();
    const int i = Claim(*r, 39);
    auto& s = r->slots[i];
    s.measuredLufs = -40;
    s.measuredPeakDb = -30;
    // Leaves room for 29 dB above the peak of -30, so the ceiling does not shape the gains below.
    s.peakCeilingDb = -1;
    r->mix(i);
    EXPECT_FLOAT_EQ(s.appliedGainDb.load(), 15);  // to -25 LUFS, not -30
    // A claimed partner is enough, it needs no measurement. The split goes from -5 to 0, the
    // target from -25 back to -30, and the gain from 15 to 10.
    const int j = Claim(*r, 40);
    (void)j;
    r->mix(i);
    EXPECT_FLOAT_EQ(s.appliedGainDb.load(), 10);
}

TEST(SessionList, TracksOfOneSourceFollowTheFirstOfThem) {
    struct Case {
        std::vector<const char*> names;
        int master;
        // Slot indices in list order. Kick Out moves up behind Kick In, past what lay between, and
        // the master is left out: with master 0 the list is 1, 3, 2.
        std::vector<int> order;
    } cases[] = {
        {{"Kick In", "Bass DI", "Kick Out"}, -1, {0, 2, 1}},
        {{"Kick In", "Bass DI", "Kick Out", "Bass Amp"}, -1, {0, 2, 1, 3}},
        {{"Mix", "Kick In", "Vox", "Kick Out"}, 0, {1, 3, 2}},
        {{"Gtr 1", "Gtr 2"}, -1, {0, 1}},
    };
    for (const Case& c : cases) {
        auto r = Fresh();
        for (const char* n : c.names) {
            const int i = r->acquireSlot();
            r->setName(i, n);
            // match is negative for a name it does not know; role 0 stands for no role.
            r->slots[i].role = levrin::SourceMatcher::match(n) < 0 ? 0 : levrin::SourceMatcher::match(n);
        }
        r->masterIndex = c.master;
        EXPECT_EQ(levrin::BrowseOrder(*r, 0), c.order) << c.names[0];
    }
}

TEST(SessionRegistry, RequestsStoreTheValueBeforeTheBitAndIgnoreBadIndices) {
    auto r = Fresh();
    const int i = r->acquireSlot();
    r->request(i, 3, 0.25f);
    // Bit 32 does not fit a 32-bit mask, and shifting 1u that far is undefined, so the request
    // must be dropped. Slots -1 and 128 lie just outside the valid range.
    r->request(i, 19, 1.0f);
    r->request(i, 32, 1.0f);
    r->request(-1, 3, 1.0f);
    r->request(128, 3, 1.0f);
    EXPECT_EQ(r->slots[i].requestMask.load(), (1u << 3) | (1u << 19));
    EXPECT_EQ(r->slots[i].requestValues[3].load(), 0.25f);
}

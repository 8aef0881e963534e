// The bus, the instance, the alignment job, the session rows and the state text, each
// test on a bus of its own.
#include <gtest/gtest.h>

#include <clocale>
#include <atomic>
#include <cmath>
#include <thread>

#include "phase/instance.h"
#include "signals.h"

using namespace phase;

namespace {
// Runs one block of mono audio through an instance with the transport at pos.
void Play(Instance& in, const float* x, int n, int64_t pos, bool playing = true) {
    // Process takes writable channel pointers, so it gets a copy and the caller's samples can be
    // played again or compared later.
    std::vector<float> buf(x, x + n);
    float* ch[1] = {buf.data()};
    in.Process(ch, 1, n, playing, pos);
}
}  // namespace

// A slot outlives the instance that held it, so whatever one owner leaves behind must be reset
// before the next one uses it. The test dirties slot 0, frees it and looks at what a newcomer
// finds there.
TEST(Bus, SlotsAreTakenLowestFirstAndReusedWithStartValues) {
    Bus bus;
    EXPECT_TRUE(bus.Active().empty());
    auto a = std::make_unique<Instance>(bus);
    auto b = std::make_unique<Instance>(bus);
    EXPECT_EQ(a->Slot(), 0);
    EXPECT_EQ(b->Slot(), 1);
    EXPECT_EQ(bus.names[0], "Track 1");
    // Setting the counter by hand makes the ring record without starting a real job.
    bus.runningJobs = 1;
    const auto n = test::Noise(10000, 1);
    Play(*a, n.data(), 10000, 0);
    EXPECT_EQ(bus.slots[0].runEnd.load(), 10000);
    bus.slots[0].alignOn = false;
    // Destroying the instance gives its slot back, and slot 0 is then the lowest free one although
    // slot 1 is still in use.
    a.reset();
    EXPECT_EQ(bus.Active(), std::vector<int>{1});
    auto c = std::make_unique<Instance>(bus);
    EXPECT_EQ(c->Slot(), 0);
    EXPECT_EQ(bus.slots[0].runStart.load(), -1);
    EXPECT_EQ(bus.slots[0].runEnd.load(), -1);
    EXPECT_TRUE(bus.slots[0].alignOn.load());
    // ReadWindow fills 8192 samples. The 10000 played earlier would cover a window at position 0,
    // so the refusal below comes from the reset run and not from a lack of audio.
    std::vector<float> w(8192);
    EXPECT_FALSE(bus.ReadWindow(0, 0, w.data()));  // old samples are unreadable
}

// The bus has 64 slots, 0 to 63. An instance beyond them must still be constructible and is marked
// by slot -1.
TEST(Bus, SixtyFifthInstanceWorksWithoutASlot) {
    Bus bus;
    std::vector<std::unique_ptr<Instance>> all;
    for (int i = 0; i < 65; ++i) all.push_back(std::make_unique<Instance>(bus));
    EXPECT_EQ(all[63]->Slot(), 63);
    EXPECT_EQ(bus.names[63], "Track 64");
    EXPECT_EQ(all[64]->Slot(), -1);
    // Mend: without a slot the instance starts no job, which every panel would read as none.
    EXPECT_EQ(all[64]->StartAlign(), -1);
    EXPECT_EQ(bus.jobOwner.load(), -1);
    EXPECT_EQ(bus.runningJobs.load(), 0);
    EXPECT_FALSE(all[64]->HasJob());
}

// Three conditions are needed together: a running job, a playing transport and a position that is
// not negative. The first three rows each break one and leave runEnd at -1; the last meets all and
// ends at 4096 + 512 = 4608.
TEST(Bus, RingIsWrittenOnlyWhileAJobListensAndTheTransportRuns) {
    struct Case {
        int jobs;
        bool playing;
        int64_t pos;
        int64_t runEnd;
    } cases[] = {{0, true, 0, -1}, {1, false, 0, -1}, {1, true, -1, -1}, {1, true, 4096, 4096 + 512}};
    const auto n = test::Noise(512, 2);
    for (const Case& c : cases) {
        Bus bus;
        Instance in(bus);
        bus.runningJobs = c.jobs;
        Play(in, n.data(), 512, c.pos, c.playing);
        EXPECT_EQ(bus.slots[0].runEnd.load(), c.runEnd) << c.jobs << c.playing << c.pos;
        // The playing flag is published even when no audio is recorded, which lets a job notice
        // that the transport has stopped.
        EXPECT_EQ(bus.slots[0].playing.load(), c.playing);
    }
}

// Positions are transport samples, not ring indices. A run covers the span from runStart up to,
// but not including, runEnd, and a window is readable when it lies wholly inside that span.
TEST(Bus, TransportJumpStartsANewRunAndWindowsFollowTheRunPositions) {
    Bus bus;
    Instance in(bus);
    bus.runningJobs = 1;
    const auto n = test::Noise(40000, 3);
    // The loop plays 79 blocks of 256, which is 20224 samples, so the run ends at position 21224.
    for (int p = 0; p < 20000; p += 256) Play(in, n.data() + p, 256, 1000 + p);
    EXPECT_EQ(bus.slots[0].runStart.load(), 1000);
    std::vector<float> w(8192);
    ASSERT_TRUE(bus.ReadWindow(0, 1000, w.data()));
    // Position 1000 holds n[0], so entry 5 of the window is n[5].
    EXPECT_EQ(w[5], n[5]);
    EXPECT_FALSE(bus.ReadWindow(0, 999, w.data()));
    const int64_t end = bus.slots[0].runEnd.load();
    // The last full window starts 8192 before the end; one sample later it would need a sample
    // that has not been played.
    EXPECT_TRUE(bus.ReadWindow(0, end - 8192, w.data()));
    EXPECT_FALSE(bus.ReadWindow(0, end - 8191, w.data()));
    // The next expected position was 21224, so 500000 counts as a jump. The earlier run is given
    // up as a whole, even though its samples were readable a moment before.
    Play(in, n.data(), 256, 500000);
    EXPECT_EQ(bus.slots[0].runStart.load(), 500000);
    EXPECT_FALSE(bus.ReadWindow(0, 1000, w.data()));
}

// ---- instance

TEST(Instance, PushDerivesTheCorrectionFromLearnedAndSwitches) {
    struct Case {
        const char* what;
        bool align, spectral, flip;
        // Trim is in milliseconds: 5 at 48000 Hz is 240 samples, so a learned 10 becomes 250, and
        // 8100 + 240 = 8340 is cut to the limit of 8184.
        float trim;
        // The learned delay is scaled by rate / learnRate, as in 100 * 96000 / 48000 = 200. A
        // learnRate of 0 means unknown and leaves the delay as it is, as does a difference of half
        // a hertz.
        double rate, learnRate;
        float learnedDelay;
        // The learned flip and the flip switch cancel each other, so both set gives no inversion.
        bool learnedFlip;
        bool wantEnabled, wantFlip, wantSpectral;
        float wantDelay;
    } cases[] = {
        {"align off, flip on: trim only, inverted", false, true, true, 0, 48000, 48000, 100, false, true, true, false, 0},
        {"spectral off keeps sections out", true, false, false, 0, 48000, 48000, 10, false, true, false, false, 10},
        {"rate doubled doubles the delay", true, true, false, 0, 96000, 48000, 100, false, true, false, true, 200},
        {"half a hertz away stays", true, true, false, 0, 48000.5, 48000, 100, false, true, false, true, 100},
        {"unknown learn rate stays", true, true, false, 0, 96000, 0, 100, false, true, false, true, 100},
        {"trim adds 240 samples", true, true, false, 5, 48000, 48000, 10, false, true, false, true, 250},
        {"trim clamps at 8184", true, true, false, 5, 48000, 48000, 8100, false, true, false, true, 8184},
        {"flip inverts a learned flip", true, true, true, 0, 48000, 48000, 10, true, true, false, true, 10},
    };
    for (const Case& c : cases) {
        Bus bus;
        Instance in(bus);
        in.align = c.align;
        in.spectral = c.spectral;
        in.flip = c.flip;
        in.trim = c.trim;
        in.rate = c.rate;
        in.learnRate = c.learnRate;
        in.learned.enabled = true;
        in.learned.delay = c.learnedDelay;
        in.learned.flip = c.learnedFlip;
        in.learned.spectral = true;
        in.learned.count = 4;
        in.GetCorrector().Reset(c.rate);
        in.Push();
        std::vector<float> x(16, 0.0f);
        // A short silent block runs between Push and the checks, since the settings are meant for
        // the audio side. Position -1 keeps the block out of the ring.
        Play(in, x.data(), 16, -1);
        const Settings& s = in.GetCorrector().Current();
        EXPECT_EQ(s.enabled, c.wantEnabled) << c.what;
        EXPECT_EQ(s.flip, c.wantFlip) << c.what;
        EXPECT_EQ(s.spectral, c.wantSpectral && c.spectral) << c.what;
        EXPECT_FLOAT_EQ(s.delay, c.wantDelay) << c.what;
        // Turning the sections off clears the spectral flag but not their count, so the four
        // sections stay with the settings.
        EXPECT_EQ(s.count, 4) << c.what;
    }
}

// Outcomes and requests are one-place mailboxes on the bus, emptied by Idle. Taken in the other
// order, the request's flip and reference mark would be overwritten by the outcome that follows.
TEST(Instance, OutcomeIsAdoptedBeforeTheRequestAndOnlyTheLastOutcomeCounts) {
    Bus bus;
    Instance in(bus);
    Bus::Outcome o;
    o.posted = true;
    o.settings.enabled = true;
    o.settings.delay = 5;
    o.info.state = 1;
    o.info.outcomeId = 7;
    bus.outcomes[0] = o;
    o.settings.delay = 9;
    o.info.outcomeId = 8;
    bus.outcomes[0] = o;  // a second post replaces the first
    Bus::Request r;
    r.posted = true;
    r.flipPolarity = true;
    r.info = o.info;
    r.info.reference = true;
    bus.requests[0] = r;
    in.Idle();
    EXPECT_FLOAT_EQ(in.learned.delay, 9);
    EXPECT_TRUE(in.learned.flip);  // the request's flip applies to the adopted settings
    EXPECT_EQ(in.info.outcomeId, 8);
    EXPECT_TRUE(in.info.reference);
    // The merged info is also published on the bus, where the other panels can read it.
    EXPECT_TRUE(bus.infos[0].reference);
    // Adopting an outcome records the instance's rate as the rate of the learned delay, which Push
    // later needs for scaling.
    EXPECT_DOUBLE_EQ(in.learnRate, 48000);
    EXPECT_FALSE(bus.outcomes[0].posted);
}

TEST(Instance, TrackNameIsPublishedOnlyWhenNewAndNotEmpty) {
    Bus bus;
    Instance in(bus);
    in.SetTrackName("");
    EXPECT_EQ(bus.names[0], "Track 1");
    in.SetTrackName("Kick In");
    EXPECT_EQ(bus.names[0], "Kick In");
}

// ---- state text

TEST(StateText, FreshInstanceWritesTheFourStartLines) {
    Bus bus;
    Instance in(bus);
    EXPECT_EQ(in.SaveState(), "pa 1\nlearned 0 0 0 0 0\ninfo 0 -1 0 0 0 0 0 0 0 0 0\nrate 0\n");
}

// Loading is strict about the mark "pa" and lenient about the rest. A different version number,
// unknown lines and short lines are accepted, while each bad value is replaced, clamped or dropped
// by itself.
TEST(StateText, LinesAreReadAsWrittenAndBadValuesAreRefused) {
    struct Case {
        const char* what;
        const char* text;
        bool accepted;
        float delay;
        int count;
        double rate;
        int state;
    } cases[] = {
        {"another version", "pa 2\nlearned 1 1 0 12.5 1 300 0.7\nrate 44100\n", true, 12.5f, 1, 44100, 0},
        {"wrong mark", "pb 1\nlearned 1 1 0 12 0\n", false, 0, 0, 0, 0},
        {"empty", "", false, 0, 0, 0, 0},
        {"delay above the line", "pa 1\nlearned 1 0 0 9000 0\n", true, 8184, 0, 0, 0},
        {"delay not a number", "pa 1\nlearned 1 0 0 nan 0\n", true, 0, 0, 0, 0},
        {"delay words", "pa 1\nlearned 1 0 0 x 0\n", true, 0, 0, 0, 0},
        {"six announced, two held", "pa 1\nlearned 1 1 0 3 6 100 0.7 200 1\n", true, 3, 2, 0, 0},
        {"non-finite frequency", "pa 1\nlearned 1 1 0 3 2 inf 0.7 200 1\n", true, 3, 1, 0, 0},
        {"non-finite q", "pa 1\nlearned 1 1 0 3 2 100 nan 200 1\n", true, 3, 1, 0, 0},
        {"second learned adds", "pa 1\nlearned 1 1 0 3 2 100 1 200 1\nlearned 1 1 0 4 3 1 1 2 2 3 3\n", true, 4, 4, 0,
         0},
        {"non-finite rate", "pa 1\nrate inf\n", true, 0, 0, 0, 0},
        {"negative rate", "pa 1\nrate -5\n", true, 0, 0, 0, 0},
        {"unknown lines", "pa 1\nfoo 1 2\ninfo 1 0 3 1 -4 4 0 2 1 1 100001\n", true, 0, 0, 0, 1},
        {"short info", "pa 1\ninfo 2\n", true, 0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        Bus bus;
        Instance in(bus);
        // The 77 tells two cases apart. Refused text must leave it untouched, while accepted text
        // starts from fresh settings, so even a text with no learned line brings the delay to 0.
        in.learned.delay = 77;
        EXPECT_EQ(in.LoadState(c.text), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_FLOAT_EQ(in.learned.delay, 77) << c.what;
            continue;
        }
        EXPECT_FLOAT_EQ(in.learned.delay, c.delay) << c.what;
        // The count is that of the sections actually kept, not the announced one. A section with a
        // non-finite number is dropped as a whole, and a second learned line appends: 2 held plus
        // 3 offered stops at 4, while its delay of 4 replaces the 3.
        EXPECT_EQ(in.learned.count, c.count) << c.what;
        EXPECT_DOUBLE_EQ(in.learnRate, c.rate) << c.what;
        EXPECT_EQ(in.info.state, c.state) << c.what;
        for (int k = 0; k < in.learned.count; ++k) {
            EXPECT_TRUE(std::isfinite(in.learned.sections[k].freq)) << c.what;
            EXPECT_TRUE(std::isfinite(in.learned.sections[k].q)) << c.what;
        }
        EXPECT_EQ(bus.infos[0].state, c.state) << c.what;
    }
}

// A decimal comma would break the text both ways: numbers would be written as "137,25" and reading
// "137.25" would stop at the point. Saving and loading therefore both happen under the German
// locale.
TEST(StateText, RoundTripsAnAdoptedOutcomeUnderADecimalCommaLocale) {
    Bus bus;
    Instance in(bus);
    Bus::Outcome o;
    o.posted = true;
    o.settings = {true, 137.25f, true, true, 2, {{120, 0.7f, 0}, {520, 0.7f, 0}}};
    o.info.state = 1;
    o.info.offset = -96;
    o.info.delay = 137.25f;
    o.info.outcomeId = 100001;
    bus.outcomes[0] = o;
    in.Idle();
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/setup makes it)";
    const std::string text = in.SaveState();
    // Nine significant digits are enough to bring a float back exactly, which is why 0.7f appears
    // as 0.699999988.
    EXPECT_NE(text.find("learned 1 1 1 137.25 2 120 0.699999988 520 0.699999988\n"), std::string::npos) << text;
    EXPECT_NE(text.find("rate 48000\n"), std::string::npos);
    Bus bus2;
    Instance back(bus2);
    ASSERT_TRUE(back.LoadState(text));
    // The locale belongs to the whole process, so it is put back before later tests run. Saving
    // again under "C" also shows that the text does not depend on it.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(back.SaveState(), text);
    EXPECT_FLOAT_EQ(back.info.offset, -96);
}

// ---- job and session

namespace {
// Three instances on one bus hearing A, A delayed 10 and A delayed 25 while the transport runs.
struct Session3 : testing::Test {
    Bus bus;
    std::unique_ptr<Instance> in[3];
    std::vector<float> src[3];
    // The shared noise gives the job a known answer: track 2 arrives last, so the others must be
    // delayed by 25, 15 and 0 samples to meet it.
    void SetUp() override {
        const auto a = test::Noise(48000 * 40, 41);
        src[0] = a;
        src[1] = test::Delayed(a, 10);
        src[2] = test::Delayed(a, 25);
        const char* names[3] = {"Gtr A", "Gtr B", "Gtr C"};
        for (int i = 0; i < 3; ++i) {
            in[i] = std::make_unique<Instance>(bus);
            in[i]->SetTrackName(names[i]);
        }
    }
    // Plays `seconds` from pos, idling every instance every 4096 frames.
    int64_t Run(int64_t pos, double seconds, bool playing = true) {
        const int64_t end = pos + int64_t(seconds * 48000);
        for (; pos < end; pos += 512) {
            for (int i = 0; i < 3; ++i) {
                std::vector<float> block(512);
                // The sources hold 40 s and wrap around, so longer runs never read past their end.
                for (int k = 0; k < 512; ++k) block[size_t(k)] = src[i][size_t((pos + k) % int64_t(src[i].size()))];
                Play(*in[i], block.data(), 512, pos, playing);
            }
            // Positions must start on a multiple of 512. From another start the remainder would
            // never be 0, no instance would idle and a job would make no progress.
            if (pos % 4096 == 0)
                for (auto& x : in) x->Idle();
        }
        return pos;
    }
};
}  // namespace

// With less than ten seconds heard, a stop yields no result at all, so the members keep state 0.
TEST_F(Session3, AlignPressedTwiceBeforeTenSecondsCancels) {
    in[0]->PressAlign();
    EXPECT_EQ(bus.jobOwner.load(), 0);
    EXPECT_EQ(bus.jobMembers.load(), 3);
    EXPECT_EQ(bus.runningJobs.load(), 1);
    Run(0, 8);
    EXPECT_NEAR(bus.secondsHeard.load(), 8, 0.3);
    // A panel that does not own the job can only leave a request on the bus. The job ends when its
    // owner, instance 0, idles next.
    in[1]->PressAlign();  // any panel stops the running job
    EXPECT_EQ(bus.stopRequest.load(), 1);
    in[0]->Idle();
    EXPECT_EQ(bus.jobOwner.load(), -1);
    EXPECT_EQ(bus.runningJobs.load(), 0);
    EXPECT_TRUE(bus.live.empty());
    for (auto& x : in) {
        x->Idle();
        EXPECT_EQ(x->info.state, 0);
    }
}

// Once enough has been heard, a stopped transport ends the job with results. The owner waits for
// five idle ticks, so a brief halt does not end it.
TEST_F(Session3, StoppingTheTransportFinishesOnTheFifthTickAndEveryMemberLinesUp) {
    in[0]->PressAlign();
    const int64_t pos = Run(0, 12);
    EXPECT_FALSE(bus.live.empty());
    for (int tick = 1; tick <= 5; ++tick) {
        // The blocks carry playing = false, which is how the members report the stop; just the
        // owner needs to idle here, as it counts the ticks.
        for (int i = 0; i < 3; ++i) Play(*in[i], src[i].data(), 512, pos, false);
        in[0]->Idle();
        EXPECT_EQ(bus.jobOwner.load(), tick < 5 ? 0 : -1) << tick;
    }
    EXPECT_EQ(bus.jobOwner.load(), -1);
    EXPECT_EQ(bus.keptJobOwner.load(), 0);
    // The finished job has posted one outcome per member, and each instance adopts its own when it
    // idles.
    for (auto& x : in) x->Idle();
    const float delays[3] = {25, 15, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(in[i]->info.state, 1) << i;
        EXPECT_EQ(in[i]->info.groupSize, 3) << i;
        // An outcome id is slot * 100000 plus the number of the owner's job, so the first job of
        // slot 0 has id 1.
        EXPECT_EQ(in[i]->info.outcomeId, 1) << i;
        EXPECT_NEAR(in[i]->learned.delay, delays[i], 0.2) << i;
        EXPECT_EQ(in[i]->info.reference, i == 0) << i;
    }
    // The session shows one aligned view of the three, reference first.
    const auto views = in[1]->Session();
    ASSERT_EQ(views.size(), 1u);
    // The key is built from the outcome id and the cluster, which keeps groups of different jobs
    // apart.
    EXPECT_EQ(views[0].key, "align 1 0");
    EXPECT_TRUE(views[0].aligned);
    EXPECT_EQ(views[0].label, "GUITAR A");  // one role: the first row's label
    EXPECT_EQ(views[0].rows[0].slot, 0);
    // SET MASTER from another panel moves the reference through the keeper's re-solve.
    in[2]->RequestMaster(2);
    EXPECT_EQ(bus.masterRequest.load(), 2);
    // Two rounds are run because the keeper first has to take the request and solve again, and the
    // members can adopt the new outcomes only after that.
    for (auto& x : in) x->Idle();
    for (auto& x : in) x->Idle();
    EXPECT_TRUE(in[2]->info.reference);
    EXPECT_FALSE(in[0]->info.reference);
    // Offsets are measured from the reference: track 0 arrives 25 samples before track 2. Its
    // delay is still 25, since a new reference does not change how the tracks line up.
    EXPECT_NEAR(in[0]->info.offset, -25, 0.2);
    EXPECT_NEAR(in[0]->learned.delay, 25, 0.2);
}

// With no kept job there is nothing to solve again, so the move is worked out from the published
// infos and sent to the members as requests.
TEST_F(Session3, SetMasterWithoutKeeperMovesReferenceAndPolarity) {
    // Results as if a job owned by a gone instance had posted them; track 2 inverted.
    const float offsets[3] = {0, 10, 25};
    for (int i = 0; i < 3; ++i) {
        Bus::Outcome o;
        o.posted = true;
        o.settings.enabled = true;
        o.settings.delay = 25 - offsets[i];
        o.settings.flip = i == 2;
        // The id 500001 belongs to slot 5, which is empty here, so no instance can answer as the
        // keeper. The delay is the largest offset minus the track's own, which gives 25, 15 and 0.
        o.info = {1, 0, 3, i == 0, offsets[i], 25 - offsets[i], i == 2, 2, 0, false, 500001};
        bus.outcomes[i] = o;
    }
    for (auto& x : in) x->Idle();
    in[0]->RequestMaster(2);
    // One round is enough, because the requests are already in the members' mailboxes when they
    // idle.
    for (auto& x : in) x->Idle();
    EXPECT_TRUE(in[2]->info.reference);
    EXPECT_FALSE(in[2]->learned.flip);  // the new reference ends up not inverted
    // Track 2 was the inverted one. Inverting all three makes it upright and keeps their polarity
    // relative to each other, so tracks 0 and 1 now carry the flip.
    EXPECT_TRUE(in[0]->learned.flip);
    EXPECT_TRUE(in[0]->info.flip);
    EXPECT_FLOAT_EQ(in[0]->info.offset, -25);
    EXPECT_FLOAT_EQ(in[0]->learned.delay, 25);  // delays stay
    // Asking for the reference again, or for a track without result, changes nothing.
    in[1]->RequestMaster(2);
    in[1]->RequestMaster(40);
    for (auto& x : in) x->Idle();
    EXPECT_TRUE(in[2]->info.reference);
}

// Aligned groups come first, and the tracks left over are grouped by name. A track is listed once:
// with both guitars aligned, their name group disappears and just the vocals remain.
TEST(Session, RowsAndViewsFollowNamesAndOutcomes) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<int> cluster;  // -1: no result
        // An aligned group of drums is named as a kit, and drums with a bass as a band. Tracks of
        // one role take the first row's label, and other mixtures, such as kick with bass, get a
        // numbered name.
        std::vector<std::string> labels;
    } cases[] = {
        {"no tracks", {}, {}, {}},
        {"one unknown", {"Zither"}, {-1}, {"OTHER"}},
        {"drum kit", {"Kick", "Snare", "OH L"}, {0, 0, 0}, {"DRUM KIT"}},
        {"band in one room", {"Kick", "Snare", "Bass"}, {0, 0, 0}, {"BAND \xC2\xB7 ONE ROOM"}},
        {"kick and bass", {"Kick", "Bass"}, {0, 0}, {"GROUP 1"}},
        {"two unknowns", {"Zither", "Lute"}, {0, 0}, {"GROUP 1"}},
        {"two basses", {"Bass DI", "Bass Amp"}, {0, 0}, {"BASS"}},
        {"aligned pair and the rest by name", {"Kick", "Snare", "Snare Bottom"}, {0, 0, -1}, {"DRUM KIT", "SNARE"}},
        {"aligned group empties its name group", {"Gtr L", "Gtr R", "Vox"}, {0, 0, -1}, {"GUITAR L", "VOCALS"}},
    };
    for (const Case& c : cases) {
        Bus bus;
        std::vector<std::unique_ptr<Instance>> in;
        for (size_t i = 0; i < c.names.size(); ++i) {
            in.push_back(std::make_unique<Instance>(bus));
            in.back()->SetTrackName(c.names[i]);
            if (c.cluster[i] >= 0) {
                Bus::Outcome o;
                o.posted = true;
                // All aligned tracks share id 9, so the cluster number alone decides which belong
                // together; the first track is the reference.
                o.info = {1, c.cluster[i], 0, i == 0, float(i), 0, false, 2, 0, false, 9};
                bus.outcomes[i] = o;
                in.back()->Idle();
            }
        }
        if (in.empty()) {
            // Session is asked through an instance, so the empty case needs one, and that one
            // shows up as a view of its own.
            Instance probe(bus);
            EXPECT_EQ(probe.Session().size(), 1u) << c.what;  // the probe itself
            continue;
        }
        std::vector<std::string> labels;
        for (const auto& v : in[0]->Session()) labels.push_back(v.label);
        EXPECT_EQ(labels, c.labels) << c.what;
    }
}

// Rows after the reference are sorted by the size of the offset without its sign: slot 1 at -3
// comes before slot 0 at 5.
TEST(Session, ReferenceFirstThenByDistanceAndLiveGradesOfRunningJobs) {
    Bus bus;
    std::vector<std::unique_ptr<Instance>> in;
    const float offsets[3] = {5, -3, 0};
    const char* names[3] = {"Zither", "Lute", "Harp"};
    for (int i = 0; i < 3; ++i) {
        in.push_back(std::make_unique<Instance>(bus));
        in.back()->SetTrackName(names[i]);
        Bus::Outcome o;
        o.posted = true;
        o.info = {1, 0, 3, i == 2, offsets[i], 0, false, 2, 0, false, 4};
        bus.outcomes[i] = o;
        in.back()->Idle();
    }
    auto views = in[0]->Session();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].rows[0].slot, 2);
    EXPECT_EQ(views[0].rows[1].slot, 1);
    EXPECT_EQ(views[0].rows[2].slot, 0);
    // The own mark depends on which instance asks; here that is instance 0, which sits in the last
    // row.
    EXPECT_TRUE(views[0].rows[2].own);
    EXPECT_EQ(views[0].liveGrade, -1);
    // A running job's live list: grades 2, 1 and none give the view 1 with the heard seconds.
    bus.jobOwner = 1;
    bus.secondsHeard = 7.5f;
    // The view shows the lowest grade among its tracks, 1 out of 2 and 1. Slot 2 has no live entry
    // and does not pull the grade down to -1, which stands for no live data.
    bus.live = {{"0", 2, 7.5f, 2}, {"1", 1, 7.5f, 2}};
    views = in[0]->Session();
    EXPECT_EQ(views[0].liveGrade, 1);
    EXPECT_FLOAT_EQ(views[0].heardSeconds, 7.5f);
    // Select, replace and clear the shared selection; a stale key names nothing.
    in[0]->SelectGroup("align 4 0");
    EXPECT_EQ(in[1]->SelectedLabel(), "GROUP 1");
    EXPECT_TRUE(in[2]->Session()[0].selected);
    // Selecting the key that is already selected clears it, even from a different panel, because
    // the selection lives on the bus.
    in[1]->SelectGroup("align 4 0");
    EXPECT_EQ(bus.selectedGroup, "");
    // No track holds outcome id 3, so the key is stored but finds no group and its label is empty.
    in[1]->SelectGroup("align 3 0");
    EXPECT_EQ(in[1]->SelectedLabel(), "");
}

TEST(Threads, AudioThreadsFeedRingsWhileTheMainThreadRunsTheJobAndPushes) {
    // Two instances, each with an audio thread; the main thread starts a job, idles, loads
    // state and changes switches meanwhile. Under ThreadSanitizer this shows what is shared.
    Bus bus;
    Instance a(bus), b(bus);
    a.SetTrackName("Gtr A");
    b.SetTrackName("Gtr B");
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    // Each thread has its own noise, buffer and position, so the instance and the bus are what it
    // shares with the main thread.
    auto audio = [&](Instance& in, uint32_t seed) {
        const auto n = test::Noise(48000, seed);
        std::vector<float> buf(256);
        float* ch[1] = {buf.data()};
        int64_t pos = 0;
        while (!stop.load()) {
            for (int i = 0; i < 256; ++i) buf[size_t(i)] = n[size_t((pos + i) % 48000)];
            in.Process(ch, 1, 256, true, pos);
            pos += 256;
            blocks.fetch_add(1);
        }
    };
    std::thread ta(audio, std::ref(a), 1), tb(audio, std::ref(b), 1);
    a.PressAlign();
    for (int i = 0; i < 200; ++i) {
        a.Idle();
        b.Idle();
        // The main thread changes the plain switch and then calls Push, which is the way the new
        // value reaches the running audio thread.
        b.flip = (i % 2) == 1;
        b.Push();
        if (i == 100) {
            ASSERT_TRUE(b.LoadState("pa 1\nlearned 1 1 0 12 1 300 0.7\nrate 48000\n"));
        }
        std::this_thread::yield();
    }
    while (blocks.load() < 400) std::this_thread::yield();
    stop = true;
    // Both threads are joined before the job is cancelled and the fields are read, and before the
    // instances they use go out of scope.
    ta.join();
    tb.join();
    a.CancelAlign();
    EXPECT_EQ(bus.runningJobs.load(), 0);
    // The delay of 12 comes from the text loaded halfway; a cancelled job posts no outcome that
    // could replace it.
    EXPECT_FLOAT_EQ(b.learned.delay, 12);
}

TEST_F(Session3, LivePreviewThatTurnsGoodFinishesSoonAfterSixtySeconds) {
    in[0]->PressAlign();
    // The transport never stops here, so the job has to end by itself. The limit of 80 s keeps the
    // loop from running forever if it does not.
    int64_t pos = 0;
    while (in[0]->HasJob() && pos < 48000 * 80) pos = Run(pos, 1);
    EXPECT_FALSE(in[0]->HasJob());
    EXPECT_GE(bus.secondsHeard.load(), 60.0f);
    // The job is looked at after each second of audio, and the narrow range shows that it ends
    // soon after the sixty seconds and not at some later limit.
    EXPECT_LT(bus.secondsHeard.load(), 62.0f);
    // A kept job shows that it finished with results and was not cancelled.
    EXPECT_EQ(bus.keptJobOwner.load(), in[0]->Slot());
}

// Without a selection a job takes the lowest active slots up to 16, so slots 16 to 19 are left
// out. A selected group replaces that choice.
TEST(Job, MembersAreTheFirstSixteenActiveSlotsOrTheSelectedGroup) {
    Bus bus;
    std::vector<std::unique_ptr<Instance>> in;
    for (int i = 0; i < 20; ++i) {
        in.push_back(std::make_unique<Instance>(bus));
        in.back()->SetTrackName(i < 3 ? "Snare" : "Zither " + std::to_string(i));
    }
    in[5]->PressAlign();
    EXPECT_EQ(bus.jobMembers.load(), 16);
    // This refers to the list inside the running job, so it has to be read before CancelAlign ends
    // that job.
    const auto& members = in[5]->RunningJob()->members;
    EXPECT_EQ(members.front(), 0);
    EXPECT_EQ(members.back(), 15);
    in[5]->CancelAlign();
    in[5]->SelectGroup("snare");
    // Instance 7 is not a snare: the owner runs the job for the selected group without being a
    // member of it.
    in[7]->PressAlign();
    EXPECT_EQ(in[7]->RunningJob()->members, (std::vector<int32_t>{0, 1, 2}));
    // A second press from any panel while it runs asks it to stop instead of starting another.
    EXPECT_EQ(in[9]->StartAlign(), 7);
    in[9]->PressAlign();
    EXPECT_EQ(bus.stopRequest.load(), 1);
    EXPECT_FALSE(in[9]->HasJob());
}

TEST_F(Session3, OnlyTheKeeperOfTheLatestJobAnswersSetMaster) {
    // Instance 0 finishes a job, then instance 1 finishes another; both keep theirs.
    in[0]->PressAlign();
    int64_t pos = Run(0, 12);
    in[1]->PressAlign();  // asks 0's job to stop: finished with 12 s heard
    // The 0.1 s spans one idle round, which is enough for the owner to see the stop request and
    // finish.
    pos = Run(pos, 0.1);
    EXPECT_TRUE(in[0]->HasKeptJob());
    in[1]->PressAlign();
    pos = Run(pos, 12);
    in[0]->PressAlign();
    pos = Run(pos, 0.1);
    ASSERT_TRUE(in[1]->HasKeptJob());
    EXPECT_EQ(bus.keptJobOwner.load(), in[1]->Slot());
    const int latest = in[2]->info.outcomeId;
    // Instance 1 sits in slot 1 and this is its first job, so the id is 1 * 100000 + 1 = 100001.
    EXPECT_EQ(latest, in[1]->Slot() * 100000 + 1);
    in[2]->RequestMaster(in[2]->Slot());
    for (int i = 0; i < 3; ++i)
        for (auto& x : in) x->Idle();  // instance 0 idles first, and leaves it alone
    EXPECT_TRUE(in[2]->info.reference);
    // A solve for a new reference keeps the job's id. Had instance 0 answered with its older job,
    // the members would have gone back to id 1.
    for (auto& x : in) EXPECT_EQ(x->info.outcomeId, latest);
}

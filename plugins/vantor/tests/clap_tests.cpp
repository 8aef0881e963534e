// The CLAP adapter's edge cases over a CLAP file made for them (tests/fixtures/clap_fixture.cpp).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "pc/chain_engine.h"
#include "pc/clap_plugin.h"
#include "pc/scanner.h"
#include "fixture_record.h"

using namespace vantor_test;

namespace {

// An empty id leaves the choice to the loader, which takes the fixture's plain effect. A failed
// load is recorded but still returns null, so callers that go on to use the pointer assert it
// first.
std::shared_ptr<pc::HostedPlugin> Load(const std::string& id = "", int block = 256) {
    pc::LoadResult r = pc::LoadPlugin(Ref(pc::kClap, kFixture, id), 48000, block, 2);
    EXPECT_TRUE(r.plugin) << r.error;
    return r.plugin;
}
}  // namespace

TEST(ClapAdapter, InstrumentsAreSkippedUnlessTheyAreAlsoEffects) {
    VANTOR_NEED(kFixture);
    // An instrument is refused with the same text as an id that does not exist, and one that is
    // also an effect is accepted.
    struct Case {
        const char* id;
        const char* name;  // empty: refused
    } cases[] = {
        {"", "Fixture Effect"},
        {"fixture.both", "Fixture Both"},
        {"fixture.synth", ""},
        {"fixture.nothing", ""},
    };
    for (const Case& c : cases) {
        pc::LoadResult r = pc::LoadPlugin(Ref(pc::kClap, kFixture, c.id), 48000, 256, 2);
        if (*c.name) {
            ASSERT_TRUE(r.plugin) << c.id << ": " << r.error;
            EXPECT_EQ(r.plugin->ref.name, c.name);
            EXPECT_EQ(r.plugin->ref.vendor, "Fixture Makers");
        } else {
            EXPECT_FALSE(r.plugin) << c.id;
            EXPECT_EQ(r.error, "Plugin not found in this file") << c.id;
        }
    }
    std::string error;
    std::vector<std::string> names;
    // The listing must leave out the same instrument that loading refuses, and it keeps a fixed
    // order.
    for (const auto& r : pc::ListClasses(Ref(pc::kClap, kFixture), error)) names.push_back(r.id);
    EXPECT_EQ(names, (std::vector<std::string>{"fixture.effect", "fixture.both"}));
}

TEST(ClapAdapter, APluginWithoutStateSavesNothingAndTakesAnything) {
    VANTOR_NEED(kFixture);
    auto p = Load();
    ASSERT_TRUE(p);
    // The vector starts with bytes in it to show that GetState empties it and does not merely
    // leave it alone.
    std::vector<std::uint8_t> state{1, 2, 3};
    EXPECT_TRUE(p->GetState(state));
    EXPECT_TRUE(state.empty());
    EXPECT_TRUE(p->SetState({9, 9, 9}));
    EXPECT_TRUE(p->SetState({}));
}

TEST(ClapAdapter, PortsMapStereoAndMonoHostsOntoTheMainPorts) {
    VANTOR_NEED(kFixture);
    // The fixture scales left by 0.5 and right by 0.25, so swapped channels would show. A mono
    // host gets the left result.
    struct Case {
        int channels;
        std::vector<float> expect;  // per host channel for an input of 1
    } cases[] = {{2, {0.5f, 0.25f}}, {1, {0.5f}}};
    for (const Case& c : cases) {
        pc::LoadResult r = pc::LoadPlugin(Ref(pc::kClap, kFixture), 48000, 64, c.channels);
        ASSERT_TRUE(r.plugin);
        std::vector<std::vector<float>> bufs(size_t(c.channels), std::vector<float>(64, 1.f));
        // A mono host has no second buffer; the null entry goes with a channel count of 1.
        float* io[2] = {bufs[0].data(), c.channels > 1 ? bufs[1].data() : nullptr};
        r.plugin->Process(io, c.channels, 64, pc::Transport{});
        // Exact comparison works because both factors are powers of two, which floats hold without
        // rounding.
        for (int ch = 0; ch < c.channels; ++ch) EXPECT_EQ(bufs[size_t(ch)][63], c.expect[size_t(ch)]) << c.channels;
    }
}

TEST(ClapAdapter, TheTransportReachesThePluginInItsOwnUnits) {
    VANTOR_NEED(kFixture);
    auto p = Load();
    ASSERT_TRUE(p);
    // CLAP counts beats in fixed point with 2^31 to the beat, so 2.5 becomes 5368709120 and a
    // position before the start stays negative. The flags 1, 2 and 8 say that tempo, beat position
    // and time signature are present, and 16 is added only while playing; 11 is the first three
    // together.
    struct Case {
        double ppq;
        bool playing;
        long long beats;
        unsigned flags;
    } cases[] = {{2.5, true, 5368709120LL, 1 | 2 | 8 | 16}, {0.0, false, 0, 1 | 2 | 8}, {-1.0, false, -2147483648LL, 11}};
    for (const Case& c : cases) {
        pc::Transport t;
        t.ppqPos = c.ppq;
        t.playing = c.playing;
        std::vector<float> l(16), r(16);
        float* io[2] = {l.data(), r.data()};
        p->Process(io, 2, 16, t);
        EXPECT_EQ(Record().songPosBeats.load(), c.beats) << c.ppq;
        EXPECT_EQ(Record().transportFlags.load(), c.flags) << c.ppq;
    }
}

TEST(ClapAdapter, EachPieceOfALongCallCarriesItsOwnBeatAndSteadyTime) {
    VANTOR_NEED(kFixture);
    // The block limit of 64 makes the later call of 224 frames split into 64, 64, 64 and 32.
    auto p = Load("", 64);
    ASSERT_TRUE(p);
    std::vector<float> l(224, 1.f), r(224, 1.f);
    float* io[2] = {l.data(), r.data()};
    // This short call moves the steady time to 16, so the pieces checked later cannot pass by
    // counting from zero.
    p->Process(io, 2, 16, pc::Transport{});
    pc::Transport t;
    t.tempo = 90;
    t.ppqPos = 2;
    t.playing = true;
    // Clears the log count, so that only the pieces of the next call are counted.
    Record().logged = 0;
    // Processing works in place, so the first 16 frames now hold output and must be set to ones
    // again.
    std::fill(l.begin(), l.end(), 1.f);
    std::fill(r.begin(), r.end(), 1.f);
    p->Process(io, 2, 224, t);
    // At 90 beats a minute and 48 kHz a beat lasts 32000 samples; steady time runs on from the
    // 16 frames before.
    struct Piece {
        long long steady;
        double beat;
        unsigned frames;
    } pieces[] = {{16, 2, 64}, {80, 2 + 64 / 32000.0, 64}, {144, 2 + 128 / 32000.0, 64}, {208, 2 + 192 / 32000.0, 32}};
    ASSERT_EQ(Record().logged.load(), 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Record().loggedSteady[k].load(), pieces[k].steady) << "piece " << k;
        // The second piece starts 64 / 32000 = 0.002 beats after the first; both sides are rounded
        // to the same fixed-point unit.
        EXPECT_EQ(Record().loggedBeats[k].load(), std::llround(pieces[k].beat * 2147483648.0)) << "piece " << k;
        EXPECT_EQ(Record().loggedFrames[k].load(), pieces[k].frames) << "piece " << k;
    }
    // Every frame is checked because one processed twice would read 0.25 on the left, and one
    // skipped would still read 1.
    for (int i = 0; i < 224; ++i) {
        ASSERT_EQ(l[size_t(i)], 0.5f) << "frame " << i;
        ASSERT_EQ(r[size_t(i)], 0.25f) << "frame " << i;
    }
}

TEST(ClapAdapter, ARestartAskedForOnTheAudioThreadHappensOnTheNextIdle) {
    VANTOR_NEED(kFixture);
    pc::ChainEngine e(pc::LoadPlugin);
    e.Prepare(48000, 256, 2);
    ASSERT_EQ(e.Load(0, 0, Ref(pc::kClap, kFixture)), "");
    std::vector<double> l(256, 1.0), r(256, 1.0);
    double* io[2] = {l.data(), r.data()};
    e.Process(io, io, 2, 256, pc::MixSettings{}, pc::Transport{});
    // The counts are taken after a first block, once the plug-in is active and processing, so the
    // later differences come from the restart alone.
    const int activations = Record().activations, starts = Record().starts;
    Record().restartFromAudio = true;
    e.Process(io, io, 2, 256, pc::MixSettings{}, pc::Transport{});
    // Activation belongs to the main thread in CLAP, so the request made during the block must not
    // be carried out inside it.
    EXPECT_EQ(Record().activations.load(), activations);
    e.Idle();
    EXPECT_EQ(Record().activations.load(), activations + 1);
    // Idle only activates again. Starting to process belongs to the audio thread, so it waits for
    // the next block.
    EXPECT_EQ(Record().starts.load(), starts);
    std::fill(l.begin(), l.end(), 1.0);
    e.Process(io, io, 2, 256, pc::MixSettings{}, pc::Transport{});
    EXPECT_EQ(Record().starts.load(), starts + 1);
    EXPECT_NEAR(l[255], 0.5, 1e-6);
}

TEST(ClapAdapter, AFileIsInitialisedOnceAndReleasedAfterItsLastInstance) {
    VANTOR_NEED(kFixture);
    auto a = Load();
    // Counts are compared with these values because earlier tests in the same process may already
    // have raised them.
    const int inits = Record().inits, deinits = Record().deinits;
    auto b = Load("fixture.both");
    EXPECT_EQ(Record().inits.load(), inits);
    // The second instance still uses the file, so letting go of the first must not deinitialise
    // it.
    a.reset();
    EXPECT_EQ(Record().deinits.load(), deinits);
    b.reset();
    EXPECT_EQ(Record().deinits.load(), deinits + 1);
    // The next instance opens the file again.
    auto c = Load();
    EXPECT_EQ(Record().inits.load(), inits + 1);
}

TEST(ClapAdapter, EachFailureOfAFileOrAPluginHasItsText) {
    VANTOR_NEED(kFixture);
    Load().reset();  // the file is open (and stays loaded) so that its record can be reached
    // Each row names a switch in the fixture's record through a pointer to member. A refused entry
    // init and a refused plug-in init share one text, so the row's label tells them apart when a
    // check fails.
    struct Case {
        const char* what;
        std::atomic<bool> FixtureRecord::*flag;
        const char* error;
    } cases[] = {
        {"entry init refused", &FixtureRecord::refuseEntryInit, "CLAP plugin failed to start"},
        {"no plug-in factory", &FixtureRecord::hideFactory, "CLAP file contains no plugins"},
        {"plug-in init refused", &FixtureRecord::refusePluginInit, "CLAP plugin failed to start"},
        {"activation refused", &FixtureRecord::refuseActivate, "CLAP plugin failed to activate"},
    };
    for (const Case& c : cases) {
        (Record().*c.flag) = true;
        // The switch is on for this one load only and goes off before any check, so the following
        // load and the next row meet a fixture that works.
        pc::LoadResult r = pc::LoadPlugin(Ref(pc::kClap, kFixture), 48000, 256, 2);
        (Record().*c.flag) = false;
        EXPECT_FALSE(r.plugin) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        // Nothing of the failed load stays: the next load works.
        EXPECT_TRUE(pc::LoadPlugin(Ref(pc::kClap, kFixture), 48000, 256, 2).plugin) << c.what;
    }
}

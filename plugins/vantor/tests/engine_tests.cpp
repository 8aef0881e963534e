// The chain engine with plug-ins made in the test: pass-through, latency alignment and its
// limit, slot operations, chunking and transport, cross-fades, Rack blends and loudness matching.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>

#include "fake_plugin.h"
#include "pc/chain_engine.h"

using pc::ChainEngine;
using pc::MixSettings;
using pc::PluginRef;
using vantor_test::FakePlugin;

namespace {

// "fake:GAIN_DB:LATENCY" loads a FakePlugin; "missing" fails without a text; anything else
// fails with "no such plug-in".
pc::LoadResult FakeGainLatencyLoader(const PluginRef& ref, double rate, int block, int channels) {
    // Both fields must parse, so "fake:-6" without a latency falls through to the failures below.
    double gain = 0;
    int latency = 0;
    if (std::sscanf(ref.path.c_str(), "fake:%lf:%d", &gain, &latency) == 2) {
        auto p = std::make_shared<FakePlugin>(gain, latency);
        p->ref = ref;
        // Preparing here sizes the fake's rings, so a loaded instance can process audio at once.
        p->Prepare(rate, block, channels);
        return {p, {}};
    }
    // No instance and no text: the caller has to supply the message, which
    // FailedLoadsKeepTheReferenceStateAndATextForTheSlot checks.
    if (ref.path == "missing") return {};
    return {nullptr, "no such plug-in"};
}

// Writes the path that FakeGainLatencyLoader parses. %g keeps six significant digits, so 20 *
// log10(0.5) travels as -6.0206, close enough for the tolerances used here.
PluginRef Fake(double gainDb, int latency) {
    PluginRef r;
    char buf[64];
    std::snprintf(buf, sizeof buf, "fake:%g:%d", gainDb, latency);
    r.path = buf;
    r.name = "Fake";
    return r;
}

// Runs a mono or stereo signal through the engine in host blocks; returns channel 0.
std::vector<double> RunBlocks(ChainEngine& e, const std::vector<double>& in, int block, const MixSettings& s,
                        int channels = 2, pc::Transport t = {}) {
    // Both channels start as copies of the input and are processed in place, so the input stays
    // intact for comparison.
    std::vector<double> l = in, r = in, out(in.size());
    for (size_t off = 0; off < in.size(); off += size_t(block)) {
        // The last block is whatever remains: 4000 samples in blocks of 512 end with one of 416.
        const int n = int(std::min(in.size() - off, size_t(block)));
        double* io[2] = {l.data() + off, r.data() + off};
        e.Process(io, io, channels, n, s, t);
        // Only the sample position advances between blocks. The transport is a by-value copy, so
        // the next RunBlocks call starts from its own again.
        t.samplePos += n;
    }
    return l;
}

// The fixed seed makes equal calls return equal samples, so results repeat from run to run.
std::vector<double> Noise(size_t n, double amp, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-amp, amp);
    std::vector<double> x(n);
    for (auto& v : x) v = d(rng);
    return x;
}

}  // namespace

TEST(ChainEngine, EmptyChainsPassTheInputUnchangedAtAnyBlockSize) {
    struct Case {
        // Host blocks longer than maxBlock have to be cut: 1000 becomes 512 + 488, or fifteen
        // chunks of 64 and one of 40. The last case goes down to chunks of a single sample.
        int channels, maxBlock, hostBlock;
    } cases[] = {{2, 512, 512}, {2, 512, 1000}, {1, 64, 1000}, {2, 1, 7}};
    for (const Case& c : cases) {
        ChainEngine e(FakeGainLatencyLoader);
        e.Prepare(48000, c.maxBlock, c.channels);
        EXPECT_EQ(e.UpdateLatency(), 0);
        const auto in = Noise(4000, 0.5);
        const auto out = RunBlocks(e, in, c.hostBlock, MixSettings{}, c.channels);
        // The tolerance leaves room for rounding to float, the sample type plug-ins are handed.
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], in[i], 1e-7) << "channels " << c.channels << " block " << c.hostBlock << " at " << i;
    }
}

// Prepare is left out on purpose. The comparison is exact, so the doubles may not even take a
// round trip through float.
TEST(ChainEngine, UnpreparedEnginePassesAudioThrough) {
    ChainEngine e(FakeGainLatencyLoader);
    const auto in = Noise(100, 0.5);
    const auto out = RunBlocks(e, in, 100, MixSettings{});
    EXPECT_EQ(out, in);
}

// The reported latency is that of the slowest chain, and each chain's delay is what it lacks to
// reach it: 1024 - 1024 = 0 for the first, 1024 - 0 = 1024 for the second.
TEST(ChainEngine, ChainsAreDelayedToTheSlowestAndImpulsesLeaveTogether) {
    ChainEngine e(FakeGainLatencyLoader);
    e.Prepare(48000, 512, 2);
    EXPECT_EQ(e.Load(0, 0, Fake(0, 1024)), "");
    EXPECT_EQ(e.Load(1, 0, Fake(0, 0)), "");
    EXPECT_EQ(e.ReportedLatency(), 1024);
    EXPECT_EQ(e.ChainDelay(0), 0);
    EXPECT_EQ(e.ChainDelay(1), 1024);

    // Listen to each chain alone after its fade-in; the impulse at 5000 leaves at 6024.
    for (int chain : {0, 1}) {
        // A new engine for each chain keeps delay lines and fade weights of the previous run out
        // of the result.
        ChainEngine f(FakeGainLatencyLoader);
        f.Prepare(48000, 512, 2);
        f.Load(0, 0, Fake(0, 1024));
        f.Load(1, 0, Fake(0, 0));
        MixSettings s;
        s.chain = chain;
        std::vector<double> in(8000, 0.0);
        in[5000] = 1.0;
        const auto out = RunBlocks(f, in, 512, s);
        // The strict comparison keeps the earliest of equal peaks, so an impulse that came out
        // twice would be found at its first place.
        size_t peak = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
        EXPECT_EQ(peak, 6024u) << "chain " << chain;
        EXPECT_NEAR(out[peak], 1.0, 1e-6) << "chain " << chain;
    }
}

// SetBypass belongs to a slot and takes its plug-in out of the latency sum. The bypass in
// MixSettings belongs to a chain and arrives with each block, so the reported latency stays put
// when it is switched.
TEST(ChainEngine, BypassesChangeTheReportedLatencyAsSlotsButNotAsChains) {
    ChainEngine e(FakeGainLatencyLoader);
    e.Prepare(48000, 512, 2);
    e.Load(0, 0, Fake(0, 1024));
    e.Load(1, 0, Fake(0, 0));
    e.SetBypass(0, 0, true);
    EXPECT_EQ(e.ReportedLatency(), 0);
    e.SetBypass(0, 0, false);
    EXPECT_EQ(e.ReportedLatency(), 1024);

    // A bypassed chain runs none of its plug-ins and is delayed by the whole latency.
    MixSettings s;
    s.bypass[0] = true;
    std::vector<double> in(4000, 0.0);
    in[100] = 1.0;
    const auto out = RunBlocks(e, in, 512, s);
    EXPECT_EQ(e.ReportedLatency(), 1024);
    // The impulse went in at 100 and leaves 1024 samples later, at 1124.
    EXPECT_NEAR(out[1124], 1.0, 1e-6);
}

// The limit is two seconds of samples less one: 2 * 48000 - 1 = 95999 and 2 * 44100 - 1 = 88199.
// The middle case sits exactly on it.
TEST(ChainEngine, LatencyBeyondTheDelayLinesIsReportedAtTheirLimit) {
    struct Case {
        double rate;
        int block, latency, reported;
    } cases[] = {{48000, 512, 200000, 95999}, {48000, 512, 95999, 95999}, {44100, 64, 100000, 88199}};
    for (const Case& c : cases) {
        ChainEngine e(FakeGainLatencyLoader);
        e.Prepare(c.rate, c.block, 2);
        e.Load(0, 0, Fake(0, c.latency));
        EXPECT_EQ(e.ReportedLatency(), c.reported) << c.latency;
        // The slowest chain gets no extra delay even when its own latency is above the limit.
        EXPECT_EQ(e.ChainDelay(0), 0);
    }
}

TEST(ChainEngine, NegativeLatencyCountsAsNone) {
    ChainEngine e(FakeGainLatencyLoader);
    e.Prepare(48000, 512, 2);
    auto p = std::make_shared<FakePlugin>(0, 0);
    // Set after construction and brought in by Swap, not by the loader: the loader calls Prepare,
    // which would size the rings from size_t(-50) + 1.
    p->setLatency(-50);
    e.Swap(0, 0, p);
    EXPECT_EQ(e.UpdateLatency(), 0);
}

// The first case has a loader that gives no text, so the engine's own wording must appear; the
// second must hand the loader's text on unchanged.
TEST(ChainEngine, FailedLoadsKeepTheReferenceStateAndATextForTheSlot) {
    struct Case {
        const char* path;
        const char* error;
    } cases[] = {{"missing", "Plugin could not be loaded"}, {"nothing", "no such plug-in"}};
    for (const Case& c : cases) {
        ChainEngine e(FakeGainLatencyLoader);
        e.Prepare(48000, 512, 2);
        PluginRef ref;
        ref.path = c.path;
        ref.name = "Gone";
        const std::vector<std::uint8_t> state{1, 2, 3};
        EXPECT_EQ(e.Load(2, 5, ref, state, true), c.error);
        const pc::SlotInfo info = e.Info(2, 5);
        EXPECT_FALSE(info.loaded);
        // The bypass flag passed to Load is kept although no plug-in came of it.
        EXPECT_TRUE(info.bypass);
        EXPECT_EQ(info.path, c.path);
        EXPECT_EQ(info.error, c.error);
        // A copy keeps the missing plug-in's settings too.
        e.CopyChain(2, 3);
        EXPECT_EQ(e.Info(3, 5).error, c.error);
    }
}

TEST(ChainEngine, SlotOperationsCarryInstancesReferencesAndState) {
    ChainEngine e(FakeGainLatencyLoader);
    e.Prepare(48000, 512, 2);
    std::vector<std::pair<int, int>> changes;
    // Records each announced slot as a (chain, slot) pair, so the checks can see which slots were
    // announced and in what order.
    e.onSlotChange = [&](int c, int s) { changes.emplace_back(c, s); };

    // The state comes from a temporary fake at -3 dB while the path loaded below says 0 dB.
    // Reading -3 afterwards can therefore only come from the state.
    const std::vector<std::uint8_t> minus3 = [] {
        std::vector<std::uint8_t> v;
        FakePlugin(-3).GetState(v);
        return v;
    }();
    e.Load(0, 0, Fake(0, 10), minus3);
    EXPECT_EQ(std::static_pointer_cast<FakePlugin>(e.Plugin(0, 0))->gainDb(), -3);
    e.Load(0, 1, Fake(0, 20), std::nullopt, true);
    ASSERT_EQ(changes.size(), 2u);

    // Move onto itself does nothing; onto an empty slot leaves the source empty.
    changes.clear();
    e.Move(0, 0, 0, 0);
    EXPECT_TRUE(changes.empty());
    e.Move(0, 0, 1, 4);
    // A move announces the source first and then the destination.
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{0, 0}, {1, 4}}));
    EXPECT_FALSE(e.Info(0, 0).loaded);
    EXPECT_TRUE(e.Info(1, 4).loaded);
    EXPECT_EQ(e.ReportedLatency(), 10);  // slot 2 of A (20) is bypassed
    // Onto an occupied slot exchanges the two, bypass flags with them.
    e.Move(0, 1, 1, 4);
    // The slot in chain 1 now holds the bypassed plug-in of 20 samples and the one in chain 0 the
    // active one of 10, so the latency stays 10 until that bypass is lifted.
    EXPECT_TRUE(e.Info(1, 4).bypass);
    EXPECT_FALSE(e.Info(0, 1).bypass);
    EXPECT_EQ(e.ReportedLatency(), 10);
    e.SetBypass(1, 4, false);
    EXPECT_EQ(e.ReportedLatency(), 20);
    // Bypassed again so that only the plug-in of 10 samples counts in what follows.
    e.SetBypass(1, 4, true);

    // CopyChain makes new instances with the live state and empties what the source lacks.
    e.Load(2, 2, Fake(0, 0));
    e.CopyChain(0, 2);
    EXPECT_FALSE(e.Info(2, 2).loaded);
    EXPECT_TRUE(e.Info(2, 1).loaded);
    // Different pointers show a new instance. Its gain of -3 dB shows that the state was copied as
    // well, since its path alone would give 0 dB.
    EXPECT_NE(e.Plugin(2, 1), e.Plugin(0, 1));
    EXPECT_EQ(std::static_pointer_cast<FakePlugin>(e.Plugin(2, 1))->gainDb(), -3);
    changes.clear();
    e.CopyChain(2, 2);
    EXPECT_TRUE(changes.empty());

    changes.clear();
    e.ClearAll();
    // One call for each of the 4 * 8 slots, the empty ones included.
    EXPECT_EQ(changes.size(), 32u);
    EXPECT_EQ(changes.front(), std::make_pair(0, 0));
    EXPECT_EQ(changes.back(), std::make_pair(3, 7));
    for (int c = 0; c < pc::kChains; ++c)
        for (int s = 0; s < pc::kSlots; ++s) EXPECT_FALSE(e.Info(c, s).loaded);
    EXPECT_EQ(e.ReportedLatency(), 0);
}

TEST(ChainEngine, PrepareReachesEverySlotAndIdleCatchesReportedLatencyChanges) {
    ChainEngine e(FakeGainLatencyLoader);
    e.Prepare(48000, 512, 2);
    e.Load(0, 0, Fake(0, 0));
    e.Load(3, 7, Fake(0, 0));
    // A bypassed plug-in must still be prepared, or lifting its bypass later would run it at the
    // old rate and block size.
    e.SetBypass(3, 7, true);
    e.Prepare(96000, 256, 1);
    auto a = std::static_pointer_cast<FakePlugin>(e.Plugin(0, 0));
    auto d = std::static_pointer_cast<FakePlugin>(e.Plugin(3, 7));
    EXPECT_EQ(a->rate_, 96000);
    EXPECT_EQ(d->maxBlock_, 256);
    EXPECT_EQ(d->channels_, 1);

    EXPECT_FALSE(e.Idle());  // Prepare raised the flag, nothing changed
    // This changes only the reported number and leaves the fake's rings at their old size, so no
    // audio may be run after it.
    a->setLatency(300);
    EXPECT_FALSE(e.Idle());  // nobody told the engine
    // Only this callback makes Idle look at the latencies again; it returns true when the reported
    // total has changed.
    a->onLatencyChanged();
    EXPECT_TRUE(e.Idle());
    EXPECT_EQ(e.ReportedLatency(), 300);
}

TEST(ChainEngine, HostBlocksAreCutIntoChunksWithTransportsAdvancedToEachChunk) {
    ChainEngine e(FakeGainLatencyLoader);
    e.Prepare(48000, 512, 2);
    e.Load(0, 0, Fake(0, 0));
    auto p = std::static_pointer_cast<FakePlugin>(e.Plugin(0, 0));
    pc::Transport t;
    t.tempo = 120;
    t.ppqPos = 4;
    t.samplePos = 1000;
    std::vector<double> l(1000), r(1000);
    double* io[2] = {l.data(), r.data()};
    e.Process(io, io, 2, 1000, MixSettings{}, t);
    // 1000 samples with a maximum of 512 give two calls, of 512 and 488 frames.
    ASSERT_EQ(p->calls, 2);
    EXPECT_EQ(p->lastFrames, 488);
    EXPECT_EQ(p->transports[0].samplePos, 1000);
    EXPECT_EQ(p->transports[1].samplePos, 1512);
    // The second chunk starts 512 samples later, which at 120 beats a minute is 512 / 48000 * 2,
    // about 0.0213 quarter notes.
    EXPECT_NEAR(p->transports[1].ppqPos - 4.0, 512.0 / 48000.0 * 120.0 / 60.0, 1e-12);
}

TEST(ChainEngine, ABusyEngineLockPassesTheBlockThroughUnprocessed) {
    ChainEngine e(FakeGainLatencyLoader);
    e.Prepare(48000, 512, 2);
    e.Load(0, 0, Fake(-20, 0));
    auto p = std::static_pointer_cast<FakePlugin>(e.Plugin(0, 0));
    const auto in = Noise(256, 0.5);
    // Filled by the audio thread inside the hook and read only after that thread has been joined.
    std::vector<double> out;
    // Prepare holds the lock while it prepares the slots: an audio block meanwhile passes.
    p->onPrepare = [&] {
        std::thread audio([&] { out = RunBlocks(e, in, 256, MixSettings{}); });
        // The join happens while Prepare still holds the lock. A Process that waited for the lock
        // would hang the test here, so it has to give up at once.
        audio.join();
    };
    e.Prepare(48000, 512, 2);
    // Exact equality shows that neither the -20 dB gain nor any float conversion touched the
    // block.
    EXPECT_EQ(out, in);
    EXPECT_EQ(p->calls, 0);
}

TEST(ChainEngine, SwitchingTheListenedChainFadesLinearlyOver30Milliseconds) {
    ChainEngine e(FakeGainLatencyLoader);
    e.Prepare(48000, 480, 1);
    // -1000 dB is a factor of 1e-50, below the smallest float, so the gain becomes exactly 0 and
    // the end of the fade can be compared with 0.0.
    e.Load(1, 0, Fake(-1000, 0));  // chain B is silent
    std::vector<double> ones(4000, 1.0);
    MixSettings s;
    // Plays the first chain on its own before the switch, so the fade measured below starts from a
    // settled weight of 1.
    RunBlocks(e, std::vector<double>(2000, 1.0), 480, s, 1);
    s.chain = 1;
    const auto out = RunBlocks(e, ones, 480, s, 1);
    // A's weight falls by 1/1440 per sample: after k samples it is 1 - k/1440.
    for (int k : {1, 360, 720, 1439})
        EXPECT_NEAR(out[size_t(k - 1)], 1.0 - k / 1440.0, 2e-4) << k;
    EXPECT_LT(out[1439], 1e-3);
    EXPECT_EQ(out[1440], 0.0);
    // The weights must land on exactly 0 and 1, not merely near them.
    EXPECT_EQ(e.Weight(0), 0.f);
    EXPECT_EQ(e.Weight(1), 1.f);
}

TEST(ChainEngine, RackBlendsTheSelectedChainsEquallyAndNoneGivesTheAlignedInput) {
    struct Case {
        std::array<bool, 4> rack;
        double expect;  // output for an input of 1 with chains A = 1, B = 0.5, C = 0.25
    } cases[] = {
        {{true, false, true, false}, (1.0 + 0.25) / 2},
        {{true, true, true, false}, (1.0 + 0.5 + 0.25) / 3},
        {{false, false, false, false}, 1.0},
    };
    for (const Case& c : cases) {
        ChainEngine e(FakeGainLatencyLoader);
        e.Prepare(48000, 512, 2);
        // The first chain stays empty and so passes 1. The loaded chains scale by 0.5 and 0.25,
        // which makes the first case (1 + 0.25) / 2 = 0.625.
        e.Load(1, 0, Fake(20 * std::log10(0.5), 0));
        e.Load(2, 0, Fake(20 * std::log10(0.25), 0));
        MixSettings s;
        s.mode = 1;
        s.rack = c.rack;
        const auto out = RunBlocks(e, std::vector<double>(6000, 1.0), 512, s);
        // The last of 6000 samples lies well past the 1440-sample fade, so only settled weights
        // count.
        EXPECT_NEAR(out.back(), c.expect, 1e-5);
    }
}

TEST(ChainEngine, MatchingBringsAQuieterChainToTheInputWithinItsRange) {
    struct Case {
        double chainDb, range;
        bool match;
        // The gain that MatchDb should reach: the opposite of chainDb, held within plus or minus
        // range, or 0 with matching off.
        double settles;
    } cases[] = {{-6, 24, true, 6}, {-6, 3, true, 3}, {4, 24, true, -4}, {-6, 24, false, 0}};
    for (const Case& c : cases) {
        ChainEngine e(FakeGainLatencyLoader);
        e.Prepare(48000, 512, 2);
        e.Load(0, 0, Fake(c.chainDb, 0));
        MixSettings s;
        s.match[0] = c.match;
        s.range = c.range;
        const auto in = Noise(48000 * 3, 0.3);
        const auto out = RunBlocks(e, in, 512, s);
        EXPECT_NEAR(e.MatchDb(0), c.settles, 0.05) << c.chainDb << " range " << c.range;
        // ChainLufs includes the match gain. With a range of 3 the chain stays at -6 + 3 = -3 dB
        // against the input, and with matching off at the full -6.
        if (c.match && c.range > 6)
            EXPECT_NEAR(e.ChainLufs(0), e.InputLufs(), 0.1) << c.chainDb;
        else
            EXPECT_NEAR(e.ChainLufs(0), e.InputLufs() + c.chainDb + c.settles, 0.1) << c.chainDb;
    }
}

TEST(ChainEngine, MatchGainMovesByTheResponseShareOfTheDistancePerChunk) {
    struct Case {
        // The share is 1 - exp(-chunk time / response). A chunk of 512 lasts about 10.7 ms, so
        // 0.05 s gives 0.192, or 1.15 dB of 6. A response of 0 counts as 1 ms and covers nearly
        // all of it in one step.
        double response, share;
    } cases[] = {{0.05, 1 - std::exp(-512.0 / 48000 / 0.05)}, {0.0, 1 - std::exp(-512.0 / 48000 / 0.001)}};
    for (const Case& c : cases) {
        ChainEngine e(FakeGainLatencyLoader);
        e.Prepare(48000, 512, 2);
        e.Load(0, 0, Fake(-6, 0));
        MixSettings s;
        s.response = c.response;
        const auto in = Noise(48000, 0.3);
        RunBlocks(e, in, 512, s);  // meters filled, matching off
        s.match[0] = true;
        // Exactly one chunk, so MatchDb shows a single step of the gain.
        std::vector<double> l(in.begin(), in.begin() + 512), r = l;
        double* io[2] = {l.data(), r.data()};
        e.Process(io, io, 2, 512, s, {});
        // The first step towards about +6 dB covers `share` of it.
        EXPECT_NEAR(e.MatchDb(0), 6.0 * c.share, 0.15) << c.response;
    }
}

TEST(ChainEngine, SilenceReadsMinus100AndMatchedChainsHoldTheirGain) {
    ChainEngine e(FakeGainLatencyLoader);
    e.Prepare(48000, 512, 2);
    e.Load(0, 0, Fake(-6, 0));
    MixSettings s;
    s.match[0] = true;
    RunBlocks(e, Noise(48000 * 2, 0.3), 512, s);
    const float held = e.MatchDb(0);
    // Makes sure the gain had really moved, since holding a gain of 0 would prove nothing.
    EXPECT_GT(held, 5.5f);
    RunBlocks(e, std::vector<double>(48000, 0.0), 512, s);
    EXPECT_EQ(e.InputLufs(), -100.f);
    EXPECT_EQ(e.ChainLufs(0), -100.f);
    // Compared exactly: during silence the gain may not drift at all.
    EXPECT_EQ(e.MatchDb(0), held);
}

// The VST3 and CLAP adapters and the chain engine with plug-ins nobody here wrote: DPF's VST3
// and CLAP builds of one delay-gain peer, JUCE's gain peer, and KV Orvane; checked sample by
// sample and against libebur128.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>

#include "pc/chain_engine.h"
#include "pc/clap_plugin.h"
#include "pc/scanner.h"
#include "pc/vst3_plugin.h"
#include "peer_support.h"

using namespace vantor_test;
using pc::ChainEngine;
using pc::MixSettings;

namespace {

// Feeds the same signal to both channels in place and returns the left one. `right` is filled only
// when given, for checks that need both channels.
std::vector<double> RunStereo(ChainEngine& e, const std::vector<double>& in, const MixSettings& s,
                              std::vector<double>* right = nullptr, int block = 512) {
    std::vector<double> l = in, r = in;
    pc::Transport t;
    for (size_t off = 0; off < in.size(); off += size_t(block)) {
        const int n = int(std::min(in.size() - off, size_t(block)));
        double* io[2] = {l.data() + off, r.data() + off};
        e.Process(io, io, 2, n, s, t);
        t.samplePos += n;
    }
    if (right) *right = r;
    return l;
}

// Integrated loudness of the stereo signal from sample `from` on, which lets a caller leave out
// the time a gain needs to settle. The rate is fixed at 48000, so the engine must be prepared with
// the same.
double Loudness(const std::vector<double>& l, const std::vector<double>& r, size_t from) {
    ebur128_state* st = ebur128_init(2, 48000, EBUR128_MODE_I);
    std::vector<double> inter;
    for (size_t i = from; i < l.size(); ++i) {
        inter.push_back(l[i]);
        inter.push_back(r[i]);
    }
    // The library counts frames, not samples: one frame is a left and right pair, hence half the
    // size.
    ebur128_add_frames_double(st, inter.data(), inter.size() / 2);
    double lufs = 0;
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    return lufs;
}

// One build of a peer; `what` only names it in failure messages.
struct Peer {
    const char* what;
    int format;
    std::string path;
};
// Two formats of the same peer, so one set of expectations can be run against both adapters.
const Peer kDpfPeers[] = {{"DPF VST3", pc::kVst3, kDpfVst3}, {"DPF CLAP", pc::kClap, kDpfClap}};

}  // namespace

TEST(Hosting, EachFormatLoadsItsPeerAndNamesIt) {
    struct Case {
        const char* what;
        int format;
        std::string path;
        const char* name;
        const char* vendor;
    } cases[] = {
        {"DPF VST3", pc::kVst3, kDpfVst3, "Delay Gain DPF", "Interop Peers"},
        {"DPF CLAP", pc::kClap, kDpfClap, "Delay Gain DPF", "Interop Peers"},
        {"JUCE VST3", pc::kVst3, kJuceVst3, "Interop Gain JUCE", "Interop Peers"},
    };
    for (const Case& c : cases) {
        VANTOR_NEED(c.path);
        pc::LoadResult r = pc::LoadPlugin(Ref(c.format, c.path), 48000, 512, 2);
        // Stops the test here, because the lines below go through the pointer.
        ASSERT_TRUE(r.plugin) << c.what << ": " << r.error;
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.plugin->ref.format, c.format);
        EXPECT_EQ(r.plugin->ref.name, c.name) << c.what;
        EXPECT_EQ(r.plugin->ref.vendor, c.vendor) << c.what;
        // The reference went in without an id, so the loader must have filled in the one it found.
        EXPECT_FALSE(r.plugin->ref.id.empty()) << c.what;
        // Loading again by the id found names the same class.
        pc::LoadResult again = pc::LoadPlugin(Ref(c.format, c.path, r.plugin->ref.id), 48000, 512, 2);
        ASSERT_TRUE(again.plugin) << again.error;
        EXPECT_EQ(again.plugin->ref.id, r.plugin->ref.id);
    }
}

TEST(Hosting, LoadFailuresAnswerEachFormatsText) {
    const std::string foreign = TestPlugin("KV Test Foreign.vst3");
    const std::string empty = TestPlugin("KV Test Empty.vst3");
    struct Case {
        const char* what;
        pc::PluginRef ref;
        std::string error;  // exact, or a prefix ending in "…" below
        // Set where the text goes on with details that differ between systems, so only its
        // beginning is compared.
        bool prefix = false;
    } cases[] = {
        {"format 3", Ref(3, kDpfVst3), "Format not supported on this system"},
        {"format -1", Ref(-1, kDpfVst3), "Format not supported on this system"},
        {"VST3 id not in the module", Ref(pc::kVst3, kDpfVst3, "00000000000000000000000000000000"), "Plugin class not found"},
        {"VST3 module without an effect", Ref(pc::kVst3, empty), "No effect in this file"},
        {"not a VST3 module", Ref(pc::kVst3, foreign), "Not a VST3 module: ", true},
        {"CLAP id not in the file", Ref(pc::kClap, kDpfClap, "org.nobody.nothing"), "Plugin not found in this file"},
        {"a VST3 binary named as CLAP", Ref(pc::kClap, kDpfVst3 + "/Contents/x86_64-linux/Delay Gain DPF.so"), "Not a CLAP file"},
        {"missing CLAP file", Ref(pc::kClap, "/nonexistent/x.clap"), "Not a CLAP file"},
    };
    for (const Case& c : cases) {
        // A test file that is absent would also fail to load and could blur what the case is
        // about, so it is reported separately. The /nonexistent path is exempt because being
        // absent is its purpose.
        if (c.ref.path.rfind("/nonexistent", 0) != 0 && !std::filesystem::exists(c.ref.path)) {
            ADD_FAILURE() << c.what << ": " << c.ref.path << " missing" ;
            continue;
        }
        pc::LoadResult r = pc::LoadPlugin(c.ref, 48000, 512, 2);
        EXPECT_FALSE(r.plugin) << c.what;
        // rfind with position 0 finds the text only at the very start, which makes it a prefix
        // test.
        if (c.prefix)
            EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.what << ": " << r.error;
        else
            EXPECT_EQ(r.error, c.error) << c.what;
    }
}

TEST(Hosting, EmptyChainsAndOrvaneAtItsDefaultsPassAudioUnchanged) {
    VANTOR_NEED(kOrvane);
    for (bool withOrvane : {false, true}) {
        ChainEngine e(pc::LoadPlugin);
        e.Prepare(48000, 512, 2);
        if (withOrvane) {
            ASSERT_EQ(e.Load(0, 0, Ref(pc::kVst3, kOrvane)), "");
        }
        // A latency of 0 is what allows out[i] to be compared with in[i] without an offset.
        EXPECT_EQ(e.ReportedLatency(), 0);
        const auto in = Noise(48000, 0.5);
        const auto out = RunStereo(e, in, MixSettings{});
        // Keeps the largest deviation, so a failure prints one number instead of one line per
        // sample.
        double worst = 0;
        for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::fabs(out[i] - in[i]));
        EXPECT_LT(worst, 1e-6) << (withOrvane ? "KV Orvane" : "empty");
    }
}

TEST(Hosting, APeersLatencyIsAlignedAcrossFormatsAndDropsWithItsBypass) {
    VANTOR_NEED(kDpfVst3);
    VANTOR_NEED(kDpfClap);
    std::vector<size_t> peaks;
    for (int chain : {0, 1}) {
        ChainEngine e(pc::LoadPlugin);
        e.Prepare(48000, 512, 2);
        // The state sets 1024 samples and 0 dB on the VST3 peer. The CLAP peer gets 0 samples, so
        // its chain needs the full 1024 as added delay.
        ASSERT_EQ(e.Load(0, 0, Ref(pc::kVst3, kDpfVst3), PeerState(pc::kVst3, 1024, 0)), "");
        ASSERT_EQ(e.Load(1, 0, Ref(pc::kClap, kDpfClap), PeerState(pc::kClap, 0, 0)), "");
        EXPECT_EQ(e.ReportedLatency(), 1024);
        EXPECT_EQ(e.ChainDelay(1), 1024);
        MixSettings s;
        s.chain = chain;
        std::vector<double> in(12000, 0.0);
        // Placed at 6000 so that the fade to the chosen chain is over before the impulse arrives.
        in[6000] = 1.0;
        const auto out = RunStereo(e, in, s);
        size_t peak = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
        EXPECT_NEAR(out[peak], 1.0, 1e-6);
        peaks.push_back(peak);
        // With the slow slot bypassed, the peer left active has no latency and the total falls to
        // 0.
        e.SetBypass(0, 0, true);
        EXPECT_EQ(e.ReportedLatency(), 0);
    }
    // 6000 + 1024 = 7024 whichever chain is heard: the peer's own delay and the engine's delay
    // line must agree to the sample.
    EXPECT_EQ(peaks, (std::vector<size_t>{7024, 7024}));
}

TEST(Hosting, LatencyAboveTheDelayLinesIsReportedAtTheirLimit) {
    VANTOR_NEED(kDpfClap);
    ChainEngine e(pc::LoadPlugin);
    e.Prepare(48000, 512, 2);
    ASSERT_EQ(e.Load(0, 0, Ref(pc::kClap, kDpfClap), PeerState(pc::kClap, 200000, 0)), "");
    // The adapter still gives the peer's true figure; the limit of 2 * 48000 - 1 is applied by the
    // engine.
    EXPECT_EQ(e.Plugin(0, 0)->Latency(), 200000);
    EXPECT_EQ(e.ReportedLatency(), 95999);
}

TEST(Hosting, JucesPeerIsDelayedByWhatItReports) {
    VANTOR_NEED(kJuceVst3);
    ChainEngine e(pc::LoadPlugin);
    e.Prepare(48000, 512, 2);
    ASSERT_EQ(e.Load(0, 0, Ref(pc::kVst3, kJuceVst3)), "");
    EXPECT_EQ(e.ReportedLatency(), 64);
    const auto in = Noise(20000, 0.5);
    const auto out = RunStereo(e, in, MixSettings{});
    // Starts at 64, as earlier outputs have no input sample to match. The step of 97 shares no
    // factor with the block of 512, so the checks fall at changing places within the blocks.
    for (size_t i = 64; i < in.size(); i += 97) ASSERT_NEAR(out[i], in[i - 64], 1e-6) << i;
}

TEST(Hosting, MatchingBringsAQuietPeerToTheInputsLoudness) {
    struct Case {
        int format;
        // The peer is 6 dB too quiet. A range of 24 lets the gain reach 6, while a range of 3
        // stops it at 3 and leaves the output 6 - 3 = 3 dB below the input.
        double range, settles;
    } cases[] = {{pc::kVst3, 24, 6}, {pc::kClap, 24, 6}, {pc::kVst3, 3, 3}};
    for (const Case& c : cases) {
        const std::string path = c.format == pc::kVst3 ? kDpfVst3 : kDpfClap;
        VANTOR_NEED(path);
        ChainEngine e(pc::LoadPlugin);
        e.Prepare(48000, 512, 2);
        ASSERT_EQ(e.Load(0, 0, Ref(c.format, path), PeerState(c.format, 0, -6)), "");
        MixSettings s;
        s.match[0] = true;
        s.range = c.range;
        // Eight seconds leave six to measure after the first two are skipped.
        const auto in = Noise(48000 * 8, 0.3);
        std::vector<double> right;
        const auto out = RunStereo(e, in, s, &right);
        EXPECT_NEAR(e.MatchDb(0), c.settles, 0.05);
        // After the gain has settled, libebur128 hears the output as loud as the input,
        // less what the range held back.
        const double inLufs = Loudness(in, in, 48000 * 2);
        const double outLufs = Loudness(out, right, 48000 * 2);
        EXPECT_NEAR(outLufs, inLufs - (6 - c.settles), 0.1) << c.format << " range " << c.range;
    }
}

TEST(Hosting, StateMovesAPeersSettingsIntoANewInstance) {
    for (const Peer& p : kDpfPeers) {
        VANTOR_NEED(p.path);
        pc::LoadResult a = pc::LoadPlugin(Ref(p.format, p.path), 48000, 512, 2);
        ASSERT_TRUE(a.plugin) << a.error;
        ASSERT_TRUE(a.plugin->SetState(PeerState(p.format, 300, -12)));
        // Filled with two stray bytes first: GetState has to replace the contents, since appending
        // would put them in front of the saved state.
        std::vector<std::uint8_t> saved{9, 9};
        ASSERT_TRUE(a.plugin->GetState(saved)) << p.what;
        pc::LoadResult b = pc::LoadPlugin(Ref(p.format, p.path), 48000, 512, 2);
        ASSERT_TRUE(b.plugin) << b.error;
        // The new instance starts without latency, so the 300 read below can only come from the
        // saved state.
        EXPECT_EQ(b.plugin->Latency(), 0);
        ASSERT_TRUE(b.plugin->SetState(saved)) << p.what;
        EXPECT_EQ(b.plugin->Latency(), 300) << p.what;
        std::vector<float> l(512, 0.f), r(512, 0.f);
        l[0] = r[0] = 1.f;
        float* io[2] = {l.data(), r.data()};
        b.plugin->Process(io, 2, 512, pc::Transport{});
        // An impulse at sample 0 comes out at 300, scaled by 10^(-12/20), about 0.251. The block
        // of 512 is long enough to hold it.
        EXPECT_NEAR(l[300], std::pow(10.0, -12.0 / 20.0), 1e-5) << p.what;
    }
}

TEST(Hosting, Vst3StatesThatDoNotAddUpAreRefusedUntouched) {
    VANTOR_NEED(kDpfVst3);
    pc::LoadResult a = pc::LoadPlugin(Ref(pc::kVst3, kDpfVst3), 48000, 512, 2);
    ASSERT_TRUE(a.plugin);
    // Carries a latency of 10, so a refused state that was partly applied would show as a latency
    // other than 0.
    const auto good = PeerState(pc::kVst3, 10, 0);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"three bytes", {1, 0, 0}},
        {"component runs past the end", std::vector<std::uint8_t>(good.begin(), good.end() - 6)},
        {"controller length missing", std::vector<std::uint8_t>(good.begin(), good.end() - 4)},
        {"controller runs past the end", [&] {
             auto v = good;
             // Changes the controller's length to claim bytes that do not follow.
             v[v.size() - 4] = 9;
             return v;
         }()},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(a.plugin->SetState(c.bytes)) << c.what;
        EXPECT_EQ(a.plugin->Latency(), 0) << c.what;
    }
    // The earlier refusals must not stop the same instance from taking a complete state.
    EXPECT_TRUE(a.plugin->SetState(good));
    EXPECT_EQ(a.plugin->Latency(), 10);
}

TEST(Hosting, OneClapFileIsOpenedOnceForAllItsInstances) {
    VANTOR_NEED(kDpfClap);
    std::string error;
    auto first = pc::ClapLibrary::Open(kDpfClap, error);
    auto second = pc::ClapLibrary::Open(kDpfClap, error);
    ASSERT_TRUE(first);
    // Two opens of one path must share one library object, not merely equal ones.
    EXPECT_EQ(first.get(), second.get());
    pc::LoadResult a = pc::LoadPlugin(Ref(pc::kClap, kDpfClap), 48000, 512, 2);
    pc::LoadResult b = pc::LoadPlugin(Ref(pc::kClap, kDpfClap), 48000, 512, 2);
    ASSERT_TRUE(a.plugin && b.plugin);
    // Watches the library without keeping it alive. The two handles above must be released first,
    // or they would hide whether the instances hold it.
    std::weak_ptr<pc::ClapLibrary> weak = first;
    first.reset();
    second.reset();
    EXPECT_FALSE(weak.expired());  // the instances hold it
    a.plugin.reset();
    b.plugin.reset();
    // Releasing the last instance must also release the library.
    EXPECT_TRUE(weak.expired());
}

// The peer is prepared for one channel and keeps its default settings, under which the samples
// have to come back unchanged.
TEST(Hosting, MonoChainsFeedStereoPeersBothInputsAndTakeTheLeftOutput) {
    for (const Peer& p : kDpfPeers) {
        VANTOR_NEED(p.path);
        pc::LoadResult a = pc::LoadPlugin(Ref(p.format, p.path), 48000, 256, 1);
        ASSERT_TRUE(a.plugin) << a.error;
        std::vector<float> mono(256);
        for (int i = 0; i < 256; ++i) mono[size_t(i)] = float(std::sin(i * 0.1));
        // Process overwrites the buffer, so the input is copied first.
        const auto in = mono;
        float* io[1] = {mono.data()};
        a.plugin->Process(io, 1, 256, pc::Transport{});
        for (int i = 0; i < 256; ++i) ASSERT_NEAR(mono[size_t(i)], in[size_t(i)], 1e-6) << p.what;
    }
}

TEST(Hosting, CallsLongerThanTheMaximumBlockAreRenderedWhole) {
    // The delay-gain peer at 100 samples, prepared for 64: calls of 3.5 times that must leave the
    // same samples as the same signal in calls of 16, to the last one, in both formats.
    constexpr int kMax = 64, kLong = kMax * 7 / 2, kDelay = 100;
    const auto noise = Noise(size_t(kLong) * 2, 0.5);
    struct Case {
        const char* what;
        // Each list adds up to 448 samples: 28 * 16, 224 + 224, 32 + 224 + 192, and 6 * 65 + 58.
        std::vector<int> blocks;  // call lengths, one after another
    };
    const Case cases[] = {
        {"calls of 16", std::vector<int>(size_t(kLong) * 2 / 16, 16)},
        {"calls of 3.5 times the maximum", {kLong, kLong}},
        {"one short call, then long ones", {kMax / 2, kLong, kLong - kMax / 2}},
        {"calls one past the maximum", {65, 65, 65, 65, 65, 65, 2 * kLong - 6 * 65}},
    };
    for (const Peer& p : kDpfPeers) {
        VANTOR_NEED(p.path);
        for (const Case& c : cases) {
            // A new instance for each case starts with an empty delay line, so the first 100
            // outputs must be zero.
            pc::LoadResult a = pc::LoadPlugin(Ref(p.format, p.path), 48000, kMax, 2);
            ASSERT_TRUE(a.plugin) << p.what << ": " << a.error;
            ASSERT_TRUE(a.plugin->SetState(PeerState(p.format, kDelay, 0))) << p.what;
            std::vector<float> l(noise.begin(), noise.end()), r = l;
            int at = 0;
            for (int n : c.blocks) {
                float* io[2] = {l.data() + at, r.data() + at};
                a.plugin->Process(io, 2, n, pc::Transport{});
                at += n;
            }
            // Guards the table itself: a list that fell short would leave the last samples
            // unprocessed, and a longer one would run past the buffers.
            ASSERT_EQ(at, int(l.size())) << c.what;
            EXPECT_EQ(l, r) << p.what << ", " << c.what;
            for (int i = 0; i < at; ++i)
                ASSERT_EQ(l[size_t(i)], i < kDelay ? 0.f : float(noise[size_t(i - kDelay)]))
                    << p.what << ", " << c.what << ", sample " << i;
        }
    }
}

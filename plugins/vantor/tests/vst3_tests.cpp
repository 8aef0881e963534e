// The VST3 adapter's edge cases over the platform's test modules: bus layouts a chain cannot
// give, side-chains, edits from the hosted editor and states a component fails to write; and
// over this folder's fixture module, the text of each step of a load that fails and the
// transport each piece of a long call carries.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "pc/scanner.h"
#include "pc/vst3_plugin.h"
#include "peer_support.h"

using namespace vantor_test;

namespace {
const std::string kGain = TestPlugin("KV Test Gain.vst3");
const std::string kPair = TestPlugin("KV Test Pair.vst3");
const std::string kLatency = TestPlugin("KV Test Latency.vst3");
const std::string kVst3Fixture = TestPlugin("Vantor VST3 Fixture.vst3");
}  // namespace

TEST(Vst3Adapter, ChainsOfOneOrTwoChannelsMeetPluginsThatKeepTheirOwnLayout) {
    VANTOR_NEED(kPair);
    std::string error;
    const auto classes = pc::ListClasses(Ref(pc::kVst3, kPair), error);
    ASSERT_EQ(classes.size(), 2u);
    struct Case {
        const char* what;
        std::string id;
        int channels;
        float left, right;    // host input
        float outL, outR;     // host output
    } cases[] = {
        // Pair Cut is stereo only: a mono chain feeds both inputs and takes the left output.
        {"stereo effect, mono chain", classes[0].id, 1, 1.0f, 0.0f, 0.5011872f, 0.0f},
        {"stereo effect, stereo chain", classes[0].id, 2, 1.0f, 0.5f, 0.5011872f, 0.2505936f},
    };
    for (const Case& c : cases) {
        pc::LoadResult r = pc::LoadPlugin(Ref(pc::kVst3, kPair, c.id), 48000, 64, c.channels);
        ASSERT_TRUE(r.plugin) << c.what << ": " << r.error;
        std::vector<float> l(64, c.left), rr(64, c.right);
        float* io[2] = {l.data(), rr.data()};
        r.plugin->Process(io, c.channels, 64, pc::Transport{});
        EXPECT_NEAR(l[10], c.outL, 1e-6) << c.what;
        if (c.channels == 2) {
            EXPECT_NEAR(rr[10], c.outR, 1e-6) << c.what;
        }
    }
}

TEST(Vst3Adapter, EditsFromTheHostedEditorReachTheProcessorInTheNextCall) {
    VANTOR_NEED(kGain);
    pc::LoadResult r = pc::LoadPlugin(Ref(pc::kVst3, kGain), 48000, 64, 2);
    ASSERT_TRUE(r.plugin) << r.error;
    auto* p = static_cast<pc::Vst3Plugin*>(r.plugin.get());
    std::vector<float> l(64, 0.25f), rr(64, 0.25f);
    float* io[2] = {l.data(), rr.data()};
    p->Process(io, 2, 64, pc::Transport{});
    EXPECT_NEAR(l[0], 0.25, 1e-6);  // unity at the default, the side-chain bus idle
    p->Edit(1, 0.75);               // +12 dB
    std::fill(l.begin(), l.end(), 0.25f);
    p->Process(io, 2, 64, pc::Transport{});
    EXPECT_NEAR(l[0], 0.25 * std::pow(10.0, 12.0 / 20.0), 1e-5);
    // The new value travels with the state.
    std::vector<std::uint8_t> state;
    ASSERT_TRUE(p->GetState(state));
    pc::LoadResult again = pc::LoadPlugin(Ref(pc::kVst3, kGain), 48000, 64, 2);
    ASSERT_TRUE(again.plugin->SetState(state));
    std::fill(l.begin(), l.end(), 0.25f);
    again.plugin->Process(io, 2, 64, pc::Transport{});
    EXPECT_NEAR(l[0], 0.25 * std::pow(10.0, 12.0 / 20.0), 1e-5);
}

TEST(Vst3Adapter, AStateTheComponentFailsToWriteLeavesTheCallersBytes) {
    VANTOR_NEED(kLatency);
    pc::LoadResult r = pc::LoadPlugin(Ref(pc::kVst3, kLatency), 48000, 64, 2);
    ASSERT_TRUE(r.plugin) << r.error;
    EXPECT_EQ(r.plugin->Latency(), 64);
    std::vector<std::uint8_t> stored{7, 7, 7};
    EXPECT_FALSE(r.plugin->GetState(stored));
    EXPECT_EQ(stored, (std::vector<std::uint8_t>{7, 7, 7}));
}

TEST(Vst3Adapter, EachStepOfALoadThatFailsHasItsText) {
    VANTOR_NEED(kVst3Fixture);
    std::string error;
    std::map<std::string, std::string> ids;  // class name -> id
    for (const pc::PluginRef& r : pc::Vst3ListClasses(kVst3Fixture, error)) ids[r.name] = r.id;
    ASSERT_EQ(ids.size(), 8u) << error;
    const std::string layout = "VST3 does not support this channel layout / sample rate";
    struct Case {
        const char* name;
        double rate;
        int channels;
        std::string error;  // empty: loads
    };
    const Case cases[] = {
        {"Passes Through", 48000, 2, ""},
        {"Refuses To Start", 48000, 2, "Plugin failed to start"},
        {"Cannot Be Made", 48000, 2, "Plugin failed to start"},
        {"Not A Processor", 48000, 2, "Not an audio effect"},
        {"Refuses Setup", 48000, 2, layout},
        {"Refuses Activation", 48000, 1, layout},
        {"Only Up To 48k", 48000, 1, ""},
        {"Only Up To 48k", 96000, 2, layout},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ids.count(c.name)) << c.name;
        pc::LoadResult r = pc::LoadPlugin(Ref(pc::kVst3, kVst3Fixture, ids[c.name]), c.rate, 256, c.channels);
        EXPECT_EQ(r.error, c.error) << c.name << " at " << c.rate;
        EXPECT_EQ(bool(r.plugin), c.error.empty()) << c.name << " at " << c.rate;
    }
}

TEST(Vst3Adapter, EachPieceOfALongCallCarriesItsOwnSampleAndBeatPosition) {
    VANTOR_NEED(kVst3Fixture);
    std::string error;
    std::string id;
    for (const pc::PluginRef& r : pc::Vst3ListClasses(kVst3Fixture, error))
        if (r.name == "Writes Its Time") id = r.id;
    ASSERT_FALSE(id.empty()) << error;
    pc::LoadResult r = pc::LoadPlugin(Ref(pc::kVst3, kVst3Fixture, id), 48000, 64, 2);
    ASSERT_TRUE(r.plugin) << r.error;
    pc::Transport t;
    t.tempo = 90;
    t.ppqPos = 2;
    t.samplePos = 1000;
    t.playing = true;
    struct Case {
        const char* what;
        int frames;
    } cases[] = {
        {"a call within the maximum", 50}, {"a call of 3.5 times the maximum", 224}, {"one frame past it", 65}};
    for (const Case& c : cases) {
        std::vector<float> l(size_t(c.frames), -1.f), rr(size_t(c.frames), -1.f);
        float* io[2] = {l.data(), rr.data()};
        r.plugin->Process(io, 2, c.frames, t);
        // At 90 beats a minute and 48 kHz a beat lasts 32000 samples; each piece of 64 starts
        // where the one before it ended.
        for (int i = 0; i < c.frames; ++i) {
            ASSERT_EQ(l[size_t(i)], float(1000 + i)) << c.what << ", frame " << i;
            ASSERT_NEAR(rr[size_t(i)], 2 + (i / 64 * 64) / 32000.0, 1e-6) << c.what << ", frame " << i;
        }
    }
}

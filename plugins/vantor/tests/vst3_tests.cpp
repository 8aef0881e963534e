// The VST3 adapter's edge cases over the platform's test modules: bus layouts a chain cannot
// give, side-chains, edits from the hosted editor and states a component fails to write.
#include <gtest/gtest.h>

#include <cmath>

#include "pc/scanner.h"
#include "pc/vst3_plugin.h"
#include "peer_support.h"

using namespace vantor_test;

namespace {
const std::string kGain = TestPlugin("KV Test Gain.vst3");
const std::string kPair = TestPlugin("KV Test Pair.vst3");
const std::string kLatency = TestPlugin("KV Test Latency.vst3");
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

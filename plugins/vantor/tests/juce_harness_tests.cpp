// KV Vantor in JUCE's VST3 host (the interop harness): a state whose chain A holds the DPF
// peer delaying 1024 samples, installed in ~/.vst3 of a temporary home, restores there with
// its latency and renders the input delayed; a state the harness saves restores in our host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "KVVantor.h"
#include "kv/scoped_env.h"
#include "kv/testhost.h"
#include "peer_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBuild(KV_BINARY_DIR);
const fs::path kHarness = kBuild / "testplugins/bin/juce-vst3-harness";
const fs::path kBundle = kBuild / "plugins/KV Vantor.vst3";
const fs::path kPeer = kBuild / "testplugins/Delay Gain DPF.vst3";

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the harness with HOME set; answers its exit code, standard output in out.
int Harness(const fs::path& home, const std::vector<std::string>& args, std::string& out) {
    std::string cmd = "HOME=" + Quoted(home.string()) + " CLAP_PATH= " + Quoted(kHarness.string());
    for (const auto& a : args) cmd += " " + Quoted(a);
    cmd += " >" + Quoted((home / "stdout").string()) + " 2>" + Quoted((home / "stderr").string());
    const int status = std::system(cmd.c_str());
    out = Slurp(home / "stdout") + Slurp(home / "stderr");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(VantorInJuce, AStateWithTheDelayingPeerRestoresWithItsLatencyAndDelaysTheInput) {
    for (const fs::path& p : {kHarness, kBundle, kPeer})
        if (!fs::exists(p)) GTEST_SKIP() << p << " was not built (needs juce-modules-source / dpf-source)";
    kv::test::TempHome home("vantor-juce");
    kv::test::ScopedEnv clap("CLAP_PATH", std::nullopt);
    const fs::path installed = home.root / ".vst3" / "Delay Gain DPF.vst3";
    fs::create_directories(installed.parent_path());
    fs::copy(kPeer, installed, fs::copy_options::recursive);

    // The state, made by KV Vantor in our test host: the peer in chain A at 1024 samples, match off.
    kv::testhost::Host host;
    std::string error, state;
    {
        auto inst = host.createInProcess(vantor::createFactory(), "", error);
        ASSERT_TRUE(inst) << error;
        ASSERT_TRUE(inst->setup(48000, 512, 2, 2, true, &error)) << error;
        auto* plug = static_cast<KVVantor*>(static_cast<iplug::IPlugVST3*>(inst->component()));
        pc::SavedSlot slot;
        slot.ref = vantor_test::Ref(pc::kVst3, installed.string());
        slot.ref.name = "Delay Gain DPF";
        slot.state = vantor_test::PeerState(pc::kVst3, 1024, 0);
        plug->Engine().Restore({slot});
        plug->ToggleMatch(0);
        ASSERT_TRUE(plug->Engine().Info(0, 0).loaded) << plug->Engine().Info(0, 0).error;
        state = inst->saveState();
    }
    std::ofstream(home.root / "state.bin", std::ios::binary) << state;

    const std::vector<double> l = vantor_test::Noise(8192, 0.5, 5), r = vantor_test::Noise(8192, 0.5, 6);
    {
        std::ofstream in(home.root / "in.f32", std::ios::binary);
        for (size_t i = 0; i < l.size(); ++i)
            for (double v : {l[i], r[i]}) {
                const float f = float(v);
                in.write(reinterpret_cast<const char*>(&f), sizeof f);
            }
    }
    std::string out;
    ASSERT_EQ(Harness(home.root,
                      {"render", kBundle.string(), "--in", (home.root / "in.f32").string(), "--out",
                       (home.root / "out.f32").string(), "--state-in", (home.root / "state.bin").string(),
                       "--state-out", (home.root / "saved.bin").string(), "--block", "512"},
                      out),
              0)
        << out;
    EXPECT_NE(out.find("\"latency\": 1024"), std::string::npos) << out;
    const std::string bytes = Slurp(home.root / "out.f32");
    ASSERT_EQ(bytes.size(), l.size() * 2 * sizeof(float));
    double worst = 0;
    for (size_t i = 0; i < l.size(); ++i)
        for (size_t c = 0; c < 2; ++c) {
            float v;
            std::memcpy(&v, bytes.data() + (i * 2 + c) * sizeof v, sizeof v);
            const double want = i >= 1024 ? double(float((c ? r : l)[i - 1024])) : 0.0;
            worst = std::max(worst, std::fabs(double(v) - want));
        }
    EXPECT_LT(worst, 1e-6);

    // The state the harness saved restores in our test host, through the bundle.
    auto module = kv::testhost::Host::load(kBundle.string(), error);
    ASSERT_TRUE(module) << error;
    auto inst = host.create(module, "", error);
    ASSERT_TRUE(inst) << error;
    ASSERT_TRUE(inst->setup(48000, 512, 2, 2, true, &error)) << error;
    ASSERT_TRUE(inst->loadState(Slurp(home.root / "saved.bin"), error)) << error;
    EXPECT_EQ(inst->latency(), 1024u);
}

// Every plug-in of the suite, built as a bundle and driven through the test host: one block of
// NaN, +inf or -inf must not stay in any filter, smoother or delay. After such a block the next
// block of silence already comes out finite, at every rate and block size a host may pick, in
// one instance swept through them all as a host's settings would.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "kv/testhost.h"

using namespace kv::testhost;

namespace {

const char* const kBundles[] = {"KV Orvane", "KV Cohera",        "KV Levrin",  "KV Horvel", "KV Skarn",
                                "KV Vantor", "KV Pausanne Link", "KV Equinel", "KV Parvane"};

std::string bundlePath(const std::string& name) { return std::string(KV_BINARY_DIR) + "/plugins/" + name + ".vst3"; }

// The first sample of the channels that is not finite, as "channel:frame", or "".
std::string firstNonFinite(const std::vector<std::vector<double>>& channels) {
    for (size_t c = 0; c < channels.size(); ++c)
        for (size_t i = 0; i < channels[c].size(); ++i)
            if (!std::isfinite(channels[c][i])) return std::to_string(c) + ":" + std::to_string(i);
    return "";
}

class NonFiniteInput : public testing::TestWithParam<const char*> {};

TEST_P(NonFiniteInput, LeavesNoStateThatKeepsTheOutputNonFinite) {
    const std::string name = GetParam();
    if (!std::filesystem::exists(bundlePath(name))) GTEST_SKIP() << name << " is not built here";
    Host host;
    std::string error;
    const Module::Ptr module = Host::load(bundlePath(name), error);
    ASSERT_TRUE(module) << error;
    const std::unique_ptr<Instance> plug = host.create(module, "", error);
    ASSERT_TRUE(plug) << error;

    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const int block : {1, 64, 512}) {
            ASSERT_TRUE(plug->setup(rate, block, 2, 2, true, &error)) << error;
            for (const double value : bad) {
                SCOPED_TRACE(name + " at " + std::to_string(int(rate)) + " Hz, blocks of " + std::to_string(block) +
                             ", a block of " + std::to_string(value));
                // Music first, so that every filter and meter holds something.
                const int musicFrames = std::max(block, 2048 / block * block);
                const std::vector<double> tone = sine(997, rate, musicFrames);
                plug->render({tone, tone}, block);
                // The bad block: its own output may be anything.
                plug->render({std::vector<double>(size_t(block), value), std::vector<double>(size_t(block), value)},
                             block);
                // The very next block, and a while after it, are finite.
                const int silentFrames = std::max(block * 4, 1024 / block * block);
                const std::vector<double> silence(size_t(silentFrames), 0.0);
                const auto out = plug->render({silence, silence}, block);
                const std::string where = firstNonFinite(out);
                EXPECT_EQ(where, "") << "non-finite output (channel:frame) after the bad block";
                if (!where.empty()) return;  // one setup is enough to show it
            }
        }
    }
}

std::string testName(const testing::TestParamInfo<const char*>& info) {
    std::string n = info.param;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Suite, NonFiniteInput, testing::ValuesIn(kBundles), testName);

}  // namespace

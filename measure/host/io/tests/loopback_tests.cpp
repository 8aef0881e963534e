// The duplex route through a real sound server: a private JACK server on its dummy backend
// with the stream's outputs patched to its own inputs. Latency detection must find the
// same round trip each time, and a hardware insert over that route must measure flat.
#include "jack_loopback.h"
#include "kelvane/hardware.h"
#include "kelvane/measure.h"
#include "kelvane/processor.h"
#include "sk_io/duplex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace {

using namespace sk_io;

constexpr double kRate = 48000;
constexpr const char* kDropout = "Audio dropout during the measurement: raise the buffer size under Audio I/O and repeat";

std::shared_ptr<RtDuplex> jackRoute(std::uint32_t channels) {
    Settings s;
    s.driver = "Jack";
    s.output = "system";
    s.input = "system";
    s.rate = std::uint32_t(kRate);
    s.buffer = 2048;
    return std::make_shared<RtDuplex>(s, 0, channels, 0, channels);
}

class JackLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        if (!server_.start(reason)) GTEST_SKIP() << "no sound server: " << reason;
        // The route must see the server's "system" device through RtAudio's JACK support.
        std::vector<Driver> drivers = listDrivers();
        Settings s = jackRoute(1)->settings;
        const Driver* d = nullptr;
        const Device* out = nullptr;
        const Device* in = nullptr;
        ASSERT_TRUE(resolve(drivers, s, d, out, in) && d->name == "Jack" && out->name == "system")
            << "the private JACK server is not visible through RtAudio";
        EXPECT_EQ(out->rate, std::uint32_t(kRate));
    }
    void TearDown() override { dropouts_.tell(); }

    // The result of `f`, called again after a dropout (see sk_io_test::Dropouts); none when
    // every attempt dropped out, after the test was failed or skipped for it.
    template <class F>
    std::optional<std::invoke_result_t<F&>> withoutDropout(const std::string& what, F f) {
        std::optional<std::invoke_result_t<F&>> result;
        const bool ran = dropouts_.run([&] {
            try {
                result = f();
                return false;
            } catch (const std::runtime_error& e) {
                if (std::string(e.what()) != kDropout) throw;
                return true;
            }
        });
        if (!ran) dropouts_.giveUp(what);
        return result;
    }

    sk_io_test::JackServer server_;
    sk_io_test::Dropouts dropouts_{server_};
};

TEST_F(JackLoopback, LatencyDetectionFindsTheSameRoundTripEachTime) {
    auto route = jackRoute(1);
    auto detect = [&] { return kelvane::detectLatency(*route, kRate, -12, {}, 1.0); };
    // Unpatched, the dummy backend returns silence: the detection must say so.
    try {
        if (!withoutDropout("the unpatched detection", detect)) return;
        ADD_FAILURE() << "a return was found without the loop-back patch";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No return signal (below -60 dB): check cabling, the send output and the return input");
    }

    sk_io_test::LoopbackPatch patch;
    ASSERT_TRUE(patch.ok());
    const auto first = withoutDropout("the first detection", detect);
    if (!first) return;
    EXPECT_GT(first->samples, 0u);
    EXPECT_LT(first->samples, 4096u) << "a loop-back inside the server is a few periods at most";
    EXPECT_NEAR(first->levelDb, 0.0, 0.1);
    EXPECT_FALSE(first->inverted);
    EXPECT_GT(first->peakRatio, 1.5);
    for (int i = 0; i < 2; ++i) {
        const auto again = withoutDropout("detection " + std::to_string(i + 2), detect);
        if (!again) return;
        EXPECT_EQ(again->samples, first->samples) << "round trip changed on run " << i + 2;
    }
}

TEST_F(JackLoopback, HardwareInsertOverTheLoopMeasuresFlat) {
    sk_io_test::LoopbackPatch patch;
    ASSERT_TRUE(patch.ok());
    auto route = jackRoute(1);
    const auto latency =
        withoutDropout("the detection", [&] { return kelvane::detectLatency(*route, kRate, -12, {}, 1.0); });
    if (!latency) return;

    kelvane::HardwareInsert insert;
    insert.duplex = route;
    insert.latency = latency->samples;
    insert.measured = true;
    kelvane::Chain chain;
    chain.add(insert, "Loop", false);
    kelvane::Config config;
    config.sampleRate = kRate;
    const auto measured =
        withoutDropout("the measurement", [&] { return kelvane::measure(kelvane::Page::Frequency, chain, config, {}); });
    if (!measured) return;
    const kelvane::Report& report = *measured;

    ASSERT_GE(report.plots.size(), 2u);
    const auto& magnitude = report.plots[0].series.at(0).points;
    const auto& phase = report.plots[1].series.at(0).points;
    ASSERT_FALSE(magnitude.empty());
    int inBand = 0;
    for (const auto& p : magnitude) {
        if (p.x < 20 || p.x > 20000) continue;
        ++inBand;
        EXPECT_NEAR(p.y, 0.0, 0.05) << "at " << p.x << " Hz";
    }
    EXPECT_GT(inBand, 10);
    for (const auto& p : phase) {
        if (p.x < 20 || p.x > 20000) continue;
        EXPECT_NEAR(p.y, 0.0, 1.0) << "phase at " << p.x << " Hz: misaligned";
    }
}

}  // namespace

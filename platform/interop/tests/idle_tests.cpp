// The suite's plug-ins idle in a host that offers its run loop only on the editor's frame, as
// JUCE's hosting does, with no editor open: the harness processes in real time while its
// message thread runs, and the plug-ins' background work happens all the same.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "idle_support.h"

namespace {

namespace fs = std::filesystem;
using interop_test::Result;
using interop_test::Desktop;
using interop_test::Scratch;
using nlohmann::json;

const fs::path kPlugins = fs::path(KV_BINARY_DIR) / "plugins";
const fs::path kProbe = fs::path(KV_BINARY_DIR) / "test-fixtures" / "KV Probe.vst3";

Result harness(const interop_test::Desktop& desktop, std::vector<std::string> args) {
    args.insert(args.begin(), interop_test::kHarness.string());
    return desktop.run(args);
}

json answer(const Result& r) {
    EXPECT_EQ(r.code, 0) << r.err;
    return json::parse(r.out, nullptr, false);
}

TEST(IdleWithoutAHostRunLoop, PausanneLinkStartsTheAppOnceAfterTwoAndAHalfSeconds) {
    Desktop desktop;
    const json a = answer(harness(desktop, {"run", (kPlugins / "KV Pausanne Link.vst3").string(), "--seconds", "6"}));
    ASSERT_TRUE(a.is_object());
    const auto calls = desktop.opened();
    ASSERT_EQ(calls.size(), 1u) << "xdg-open calls: " << Scratch::slurp(desktop.scratch / "opened.log");
    EXPECT_EQ(calls[0].args, "pausanne://start");
    // The plug-in times from its making, which lies between the two stamps; the stand-in stamps its
    // own start after the spawn, which a loaded machine can delay by a good part of a second.
    EXPECT_GE(calls[0].unixMs - a["loading"].get<double>(), 2500.0);
    EXPECT_LE(calls[0].unixMs - a["created"].get<double>(), 2500.0 + 1500.0);
}

TEST(IdleWithoutAHostRunLoop, HorvelCountsFiveSecondsOfPlayingTransportIntoItsState) {
    Desktop desktop;
    const fs::path state = desktop.scratch / "horvel.state";
    const json a = answer(harness(desktop, 
        {"run", (kPlugins / "KV Horvel.vst3").string(), "--seconds", "5", "--playing", "--state-out", state.string()}));
    ASSERT_TRUE(a.is_object());
    EXPECT_NEAR(interop_test::horvelProjectSeconds(Scratch::slurp(state)), 5.0, 0.5);
}

TEST(IdleWithoutAHostRunLoop, LatencyChangedOnTheAudioThreadReachesTheHostWithin100ms) {
    Desktop desktop;
    const json a = answer(harness(desktop, {"run", kProbe.string(), "--class", "KV Probe Latency", "--seconds", "2"}));
    ASSERT_TRUE(a.is_object());
    ASSERT_EQ(a["latencyMade"].size(), 1u);
    ASSERT_EQ(a["latencyReported"].size(), 1u) << a.dump(2);
    EXPECT_EQ(a["latencyReported"][0]["latency"], 64);
    EXPECT_EQ(a["latency"], 64);
    const double lag = a["latencyReported"][0]["ms"].get<double>() - a["latencyMade"][0]["ms"].get<double>();
    EXPECT_LE(lag, 100.0);
}

}  // namespace

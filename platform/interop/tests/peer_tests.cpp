// The JUCE host harness against the JUCE- and DPF-built peers: what it finds in each bundle,
// what comes out of each plug-in (against the closed form of a delayed gain), their states,
// and the JUCE peer's editor in a window of its own under Xvfb.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "interop_support.h"
#include "kv/gfx/testing/xvfb.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using interop_test::readRaw;
using interop_test::Scratch;
using interop_test::writeRaw;
using HarnessRun = interop_test::Result;
const fs::path kPeers = interop_test::kTestPlugins;
// In samples. The tests require each peer both to report this latency and to delay by it, so a
// change in the plug-ins has to be matched here.
constexpr int kLatency = 64;
// 0 dB sits at 60/72 = 0.8333 of this range and -6 dB at 54/72 = 0.75.
constexpr double kMinDb = -60, kMaxDb = 12;  // both peers' gain range, linear in dB

// What the tests expect of one plug-in. The name serves twice, as the bundle's file name and as
// the class name the scan must report.
struct Peer {
    const char* name;
    bool hasEditor, processesDoubles;
    bool splitController;  // component and controller are separate classes of the factory
};
// The order matters: the tests of refusals and of the editor take entry 0 as the JUCE peer and
// entry 1 as the DPF one.
const Peer kPeersUnderTest[] = {{"Interop Gain JUCE", true, true, true}, {"Interop Gain DPF", false, false, false}};

fs::path bundleOf(const Peer& p) { return kPeers / (std::string(p.name) + ".vst3"); }

// Parses without exceptions, so output that is not JSON gives a discarded value. A wrong exit code
// is recorded with the program's error output, but the test goes on, since a function that returns
// a value cannot use ASSERT_.
json answer(const HarnessRun& r) {
    EXPECT_EQ(r.code, 0) << r.err;
    return json::parse(r.out, nullptr, false);
}

// Two channels that differ: a sine on the left, a deterministic noise on the right.
std::vector<std::vector<double>> testSignal(size_t frames) {
    std::vector<std::vector<double>> s(2, std::vector<double>(frames));
    uint32_t seed = 12345;
    for (size_t i = 0; i < frames; ++i) {
        s[0][i] = 0.5 * std::sin(2 * M_PI * 997.0 * double(i) / 48000.0);
        // The unsigned product wraps modulo 2^32, which is well defined, so the noise is the same
        // on every machine and run.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits give steps of 2^-24 from -0.5 up to just below 0.5. A float holds each
        // of these exactly, so writing this channel as 32-bit samples loses nothing.
        s[1][i] = (double(seed >> 8) / double(1u << 24)) - 0.5;
    }
    return s;
}

// Full precision, so that a value reaches the plug-in exactly as the test computes with it.
std::string exact(double v) {
    char buf[32];
    // 17 significant digits are enough to read any double back unchanged, and the longest such
    // text fits in the 32 bytes.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

double normalisedOfDb(double db) { return (db - kMinDb) / (kMaxDb - kMinDb); }
// Goes back to dB first, then to a factor: 0.75 is -6 dB, about 0.501, and 1 is +12 dB, about
// 3.98.
double gainOfNormalised(double v) { return std::pow(10.0, (kMinDb + v * (kMaxDb - kMinDb)) / 20.0); }

// Returns a pointer into params, so that document must outlive it; null when no parameter has the
// name.
const json* paramNamed(const json& params, const std::string& name) {
    for (const auto& p : params)
        if (p["name"] == name) return &p;
    return nullptr;
}

// The first sample where out differs from gain(i) * in[i - delay], or -1.
long firstMismatch(const std::vector<std::vector<double>>& in, const std::vector<std::vector<double>>& out, int delay,
                   const std::function<double(size_t)>& gain, double tolerance, std::string& detail) {
    // Goes through a whole channel before the next, so the result is the first mismatch of the
    // lowest channel at fault, and detail names that channel. Each channel of out must be at least
    // as long as that of in.
    for (size_t c = 0; c < in.size(); ++c)
        for (size_t i = 0; i < in[c].size(); ++i) {
            // Silence is expected until the delay has passed: with a delay of 64, samples 0 to 63
            // must be 0 and sample 64 is in[0] times gain(64). The gain is taken at the output's
            // index, not the input's.
            const double want = i >= size_t(delay) ? gain(i) * in[c][i - size_t(delay)] : 0.0;
            if (std::abs(out[c][i] - want) > tolerance) {
                detail = "channel " + std::to_string(c) + " sample " + std::to_string(i) + ": " +
                         std::to_string(out[c][i]) + " instead of " + std::to_string(want);
                return long(i);
            }
        }
    return -1;
}

TEST(InteropPeers, EveryPeerShowsOneEffectWithItsGainLatencyBypassAndShape) {
    Scratch s;
    for (const auto& peer : kPeersUnderTest) {
        SCOPED_TRACE(peer.name);
        const json scan = answer(s.harness({"scan", bundleOf(peer).string()}));
        // ASSERT_ leaves the whole test, so a peer with a different number of classes also ends
        // the checks for the peers after it.
        ASSERT_EQ(scan["classes"].size(), 1u) << scan.dump(2);
        const json& c = scan["classes"][0];
        EXPECT_EQ(c["name"], peer.name);
        EXPECT_FALSE(c["instrument"].get<bool>());
        EXPECT_NE(c["category"].get<std::string>().find("Fx"), std::string::npos) << c["category"];
        // A VST3 class id is 16 bytes, written here as two hex digits each.
        EXPECT_EQ(c["cid"].get<std::string>().size(), 32u);
        EXPECT_EQ(c["inputs"], 2);
        EXPECT_EQ(c["outputs"], 2);
        EXPECT_EQ(c["latency"], kLatency);
        EXPECT_EQ(c["hasEditor"], peer.hasEditor);
        const json* gain = paramNamed(c["parameters"], "Gain");
        ASSERT_NE(gain, nullptr) << c["parameters"].dump(2);
        EXPECT_EQ((*gain)["label"], "dB");
        EXPECT_NEAR((*gain)["default"].get<double>(), normalisedOfDb(0), 1e-6);
        EXPECT_TRUE((*gain)["automatable"].get<bool>());
        ASSERT_FALSE(c["bypass"].is_null()) << "no parameter flagged as the bypass";
        int flagged = 0;
        // Counts the parameters that are flagged and also carry the id reported as the bypass. The
        // sum must be 1, so a missing flag fails, and so does an id used twice.
        for (const auto& p : c["parameters"]) flagged += p["bypass"].get<bool>() && p["id"] == c["bypass"];
        EXPECT_EQ(flagged, 1);
        int controllers = 0;
        for (const auto& f : scan["factory"]) controllers += f["category"] == "Component Controller Class";
        EXPECT_EQ(controllers, peer.splitController ? 1 : 0) << scan["factory"].dump();
    }
}

TEST(InteropPeers, OutputIsTheInputDelayedByTheLatencyTimesTheGain) {
    struct Case {
        const char* what;
        double normalised;
        bool f64;
        int block;
    };
    // The block sizes are chosen around the 3000 frames and the latency of 64: 512 leaves a short
    // last block, 100 divides evenly, 1 spreads the delay over 64 blocks, and 4096 is larger than
    // the whole signal.
    const Case cases[] = {
        {"unity in 32-bit blocks of 512", normalisedOfDb(0), false, 512},
        {"-6 dB in 64-bit blocks of 100", normalisedOfDb(-6), true, 100},
        {"+12 dB (the top) in single samples", 1.0, false, 1},
        {"-60 dB (the bottom) in blocks of 4096", 0.0, true, 4096},
    };
    Scratch s;
    const auto in = testSignal(3000);
    // The same signal in both sample formats, written once and read by every case.
    writeRaw<float>(s / "in.f32", in);
    writeRaw<double>(s / "in.f64", in);
    for (const auto& peer : kPeersUnderTest)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(peer.name) + ": " + c.what);
            const std::string ext = c.f64 ? ".f64" : ".f32";
            std::vector<std::string> args{"render", bundleOf(peer).string(), "--in", (s / ("in" + ext)).string(),
                                          "--out", (s / ("out" + ext)).string(), "--block", std::to_string(c.block),
                                          "--param", "Gain=" + exact(c.normalised)};
            if (c.f64) args.push_back("--double");
            const json info = answer(s.harness(args));
            // Asking for doubles is no error for a peer that lacks them: the files stay 64-bit
            // while the processing is reported as 32-bit.
            EXPECT_EQ(info["precision"], c.f64 && peer.processesDoubles ? 64 : 32);
            EXPECT_EQ(info["latency"], kLatency);
            EXPECT_EQ(info["frames"], in[0].size());
            const auto out = c.f64 ? readRaw<double>(s / "out.f64", 2) : readRaw<float>(s / "out.f32", 2);
            ASSERT_EQ(out.size(), 2u);
            // firstMismatch indexes out by the length of in, so the sizes have to agree before it
            // is called.
            ASSERT_EQ(out[0].size(), in[0].size());
            std::string detail;
            const double g = gainOfNormalised(c.normalised);
            // Rounding errors of 32-bit samples grow with the gain, so the tolerance does too:
            // about 4e-6 at +12 dB, and never below 1e-6. At -60 dB the signal still peaks near
            // 5e-4, far above the tolerance.
            EXPECT_EQ(firstMismatch(in, out, kLatency, [&](size_t) { return g; }, 1e-6 * std::max(1.0, g), detail), -1)
                << detail;
        }
}

TEST(InteropPeers, AutomationTakesEffectAtItsSampleAndCompensationRemovesTheDelay) {
    Scratch s;
    const auto in = testSignal(4000);
    writeRaw<float>(s / "in.f32", in);
    {
        std::ofstream a(s / "gain.txt");
        // The comment line, the blank line and the trailing comment must all be skipped by the
        // harness. With blocks of 256, sample 1000 is at offset 232 of its block and 3001 at
        // offset 185, so a gain applied only at block starts would fail.
        a << "# sample param value\n1000 Gain " << exact(normalisedOfDb(-6)) << "\n\n3001 Gain 1  # the top\n";
    }
    // Before sample 1000 nothing sets the gain, so the factor of 1.0 relies on the parameter's
    // default being 0 dB.
    auto gainAt = [](size_t i) { return i < 1000 ? 1.0 : i < 3001 ? gainOfNormalised(normalisedOfDb(-6)) : gainOfNormalised(1); };
    for (const auto& peer : kPeersUnderTest) {
        SCOPED_TRACE(peer.name);
        for (const bool compensate : {false, true}) {
            SCOPED_TRACE(compensate ? "compensated" : "as it comes");
            std::vector<std::string> args{"render",       bundleOf(peer).string(), "--in",    (s / "in.f32").string(),
                                          "--out",        (s / "out.f32").string(), "--block", "256",
                                          "--automation", (s / "gain.txt").string()};
            if (compensate) args.push_back("--compensate");
            const json info = answer(s.harness(args));
            // The length stays that of the input either way. A compensated render must therefore
            // also deliver the last 64 input samples, which leave the plug-in only after the input
            // has ended.
            EXPECT_EQ(info["frames"], in[0].size());
            const auto out = readRaw<float>(s / "out.f32", 2);
            std::string detail;
            // The gain changes where the output sample is made; compensation moves the output,
            // so then the change lands on the input sample's time less the latency.
            const int delay = compensate ? 0 : kLatency;
            // Compensated output sample 936 was made at 936 + 64 = 1000, so it is the first one at
            // -6 dB.
            auto gain = [&](size_t i) { return gainAt(compensate ? i + kLatency : i); };
            EXPECT_EQ(firstMismatch(in, out, delay, gain, 4e-6, detail), -1) << detail;
        }
    }
}

TEST(InteropPeers, BypassPassesTheSignalWithTheSameDelay) {
    Scratch s;
    const auto in = testSignal(2000);
    writeRaw<float>(s / "in.f32", in);
    for (const auto& peer : kPeersUnderTest) {
        SCOPED_TRACE(peer.name);
        // A gain of 0.25 is -42 dB, a factor of about 0.008, so a bypass that still applied the
        // gain could not pass for the unity expected below.
        answer(s.harness({"render", bundleOf(peer).string(), "--in", (s / "in.f32").string(), "--out",
                          (s / "out.f32").string(), "--param", "Gain=0.25", "--bypass"}));
        const auto out = readRaw<float>(s / "out.f32", 2);
        std::string detail;
        EXPECT_EQ(firstMismatch(in, out, kLatency, [](size_t) { return 1.0; }, 1e-6, detail), -1) << detail;
    }
}

TEST(InteropPeers, AStateSavedWithAGainRestoresThatGainInANewInstance) {
    Scratch s;
    const auto in = testSignal(1000);
    writeRaw<float>(s / "in.f32", in);
    // 0.75 differs from the default of 0.8333, so a state that was silently ignored would show.
    const double v = normalisedOfDb(-6);
    for (const auto& peer : kPeersUnderTest) {
        SCOPED_TRACE(peer.name);
        const auto state = s / "gain.state";
        answer(s.harness({"state", bundleOf(peer).string(), "--param", "Gain=" + exact(v), "--out", state.string()}));
        ASSERT_GT(fs::file_size(state), 0u);

        // Every harness call is a process of its own, so only the state file can carry the gain
        // over.
        const json restored = answer(s.harness({"state", bundleOf(peer).string(), "--state-in", state.string()}));
        const json* gain = paramNamed(restored["parameters"], "Gain");
        ASSERT_NE(gain, nullptr);
        EXPECT_NEAR((*gain)["value"].get<double>(), v, 1e-6);

        // The restored gain is what the audio gets, and a render saves the same state again.
        answer(s.harness({"render", bundleOf(peer).string(), "--in", (s / "in.f32").string(), "--out",
                          (s / "out.f32").string(), "--state-in", state.string(), "--state-out",
                          (s / "again.state").string()}));
        std::string detail;
        const double g = gainOfNormalised(v);
        EXPECT_EQ(firstMismatch(in, readRaw<float>(s / "out.f32", 2), kLatency, [&](size_t) { return g; }, 1e-6, detail), -1)
            << detail;
        const json again = answer(s.harness({"state", bundleOf(peer).string(), "--state-in", (s / "again.state").string()}));
        EXPECT_NEAR((*paramNamed(again["parameters"], "Gain"))["value"].get<double>(), v, 1e-6);
    }
}

TEST(InteropPeers, BadUseIsRefusedWithAMessageThatSaysWhy) {
    Scratch s;
    writeRaw<float>(s / "in.f32", testSignal(100));
    {
        // Each temporary stream is flushed and closed at the end of its statement, so the files
        // are complete before the harness reads them.
        std::ofstream(s / "three.f32", std::ios::binary) << "abc";
        std::ofstream(s / "bad.txt") << "10 Gain 0.5\n20 Gain\n";
        std::ofstream(s / "loud.txt") << "10 Gain 1.5\n";
        std::ofstream(s / "text.vst3") << "not a plug-in\n";
        std::ofstream(s / "text.state") << "not a state\n";
        std::ofstream(s / "empty.state");
    }
    const std::string juce = bundleOf(kPeersUnderTest[0]).string(), dpf = bundleOf(kPeersUnderTest[1]).string();
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    };
    // Exit code 2 stands for a command line that is wrong in itself, 1 for trouble met in a file
    // or a plug-in. Neither in.mp3 nor the two missing files are ever made; for in.mp3 the
    // expected message is about its type, not about its absence.
    const Case cases[] = {
        {{"play", juce}, 2, "unknown command 'play'"},
        {{"render", juce, "--in", (s / "in.f32").string()}, 2, "render needs --in and --out"},
        {{"render", juce, "--in", (s / "in.mp3").string(), "--out", (s / "o.f32").string()}, 2, "unknown audio file type"},
        {{"render", juce, "--in", (s / "in.f32").string(), "--out", (s / "o.f32").string(), "--block", "0"}, 2,
         "--block takes a whole number from 1"},
        {{"render", juce, "--in", (s / "three.f32").string(), "--out", (s / "o.f32").string()}, 1,
         "3 bytes are not whole frames"},
        {{"render", juce, "--in", (s / "in.f32").string(), "--out", (s / "o.f32").string(), "--automation",
          (s / "bad.txt").string()},
         1, "bad.txt:2: expected SAMPLE PARAM VALUE"},
        {{"render", juce, "--in", (s / "in.f32").string(), "--out", (s / "o.f32").string(), "--automation",
          (s / "loud.txt").string()},
         1, "outside 0..1"},
        {{"render", juce, "--in", (s / "in.f32").string(), "--out", (s / "o.f32").string(), "--param", "Volume=0.5"}, 1,
         "no parameter 'Volume'"},
        {{"scan", (s / "missing.vst3").string()}, 1, "Cannot open"},
        {{"scan", (s / "text.vst3").string()}, 1, "no VST3 classes"},
        {{"state", juce, "--class", "Nothing"}, 1, "no class 'Nothing' (it has Interop Gain JUCE)"},
        {{"state", juce, "--state-in", (s / "missing.state").string()}, 1, "Cannot open"},
        {{"state", juce, "--state-in", (s / "empty.state").string()}, 1, "empty.state: the plug-in refused the state"},
        {{"state", dpf, "--state-in", (s / "text.state").string()}, 1, "text.state: the plug-in refused the state"},
        {{"editor", dpf}, 1, "'Interop Gain DPF' has no editor"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const HarnessRun r = s.harness(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A refused call prints nothing on standard output, so a reader of the JSON never sees
        // part of an answer.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST(InteropPeers, TheJucePeerEditorOpensInItsOwnWindowAndAClickOnInvertReachesTheHost) {
    std::string reason;
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    Scratch s;
    const std::string bundle = bundleOf(kPeersUnderTest[0]).string();

    const json opened = answer(s.harness({"editor", bundle}));
    EXPECT_EQ(opened["width"], 360);
    EXPECT_EQ(opened["height"], 120);
    EXPECT_EQ(opened["window"]["width"], 360);
    EXPECT_EQ(opened["window"]["height"], 120);
    EXPECT_TRUE(opened["window"]["viewable"].get<bool>());
    EXPECT_GE(opened["window"]["children"].get<int>(), 1) << "the plug-in's view is not embedded";
    // Merely opening the editor must not touch a parameter, or a host would record changes the
    // user never made.
    EXPECT_TRUE(opened["edits"].empty()) << opened["edits"].dump();

    // A second run with a fresh instance, so the edits listed come from this one click.
    const json clicked = answer(s.harness({"editor", bundle, "--click", "70,80"}));
    const json* invert = paramNamed(clicked["parameters"], "Invert");
    ASSERT_NE(invert, nullptr);
    EXPECT_EQ((*invert)["value"], 1.0);
    // Keeps only the edits of Invert, in order. The value is compared as JSON text, so it must be
    // the floating-point 1.0; an integer would print as 1 and fail.
    std::vector<std::string> seen;
    for (const auto& e : clicked["edits"])
        if (e["id"] == (*invert)["id"]) seen.push_back(e["edit"].get<std::string>() + (e.contains("value") ? "=" + e["value"].dump() : ""));
    // A host needs the change wrapped in a begin and an end to treat it as one gesture, so the
    // order and the single perform both count.
    EXPECT_EQ(seen, (std::vector<std::string>{"begin", "perform=1.0", "end"})) << clicked["edits"].dump();
}

}  // namespace

// The suite's side of the boundary against outside VST3 code: KV Orvane in JUCE's host (the
// harness) compared with our test host, and our tools (plugin-validate, strakel-cli) on the
// JUCE- and DPF-built peers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interop_support.h"
#include "kv/gfx/testing/xvfb.h"
#include "kv/testhost.h"

namespace {

namespace fs = std::filesystem;
using interop_test::readRaw;
using interop_test::Result;
using interop_test::Scratch;
using interop_test::writeRaw;
using nlohmann::json;

// These paths point into the build tree named by KV_BINARY_DIR, which is fixed at compile time.
// The tests build nothing themselves, so the plug-ins and tools must be built before they run.
const fs::path kOrvane = fs::path(KV_BINARY_DIR) / "plugins" / "KV Orvane.vst3";
const fs::path kJucePeer = interop_test::kTestPlugins / "Interop Gain JUCE.vst3";
const fs::path kDpfPeer = interop_test::kTestPlugins / "Interop Gain DPF.vst3";
const fs::path kValidate = fs::path(KV_BINARY_DIR) / "bin" / "plugin-validate";
const fs::path kStrakelCli = fs::path(KV_BINARY_DIR) / "bin" / "strakel-cli";
// The id of the parameter that the host sees flagged as the bypass. The BYPASS switch clicked in
// the editor test is parameter 14, a different parameter.
constexpr uint32_t kOrvaneBypassId = 65536;

// A bad exit code is recorded with EXPECT, because ASSERT needs a function returning void. Parsing
// has exceptions turned off, so malformed output gives a discarded json value and the caller's
// lookups are what fail.
json answer(const Result& r) {
    EXPECT_EQ(r.code, 0) << r.err;
    return json::parse(r.out, nullptr, false);
}

// Seventeen significant digits bring any IEEE double back unchanged from its text, so both hosts
// start from the same value. std::to_string would cut 2/3 to 0.666667. The longest result, such as
// -1.7976931348623157e+308, has 24 characters and fits the buffer.
std::string exact(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// The two channels differ on purpose, a 440 Hz sine at 48 kHz on the left and noise on the right,
// so swapped or merged channels show up in a comparison. Both stay within 0.4 of zero, and the
// fixed seed makes every run identical.
std::vector<std::vector<double>> testSignal(size_t frames) {
    std::vector<std::vector<double>> s(2, std::vector<double>(frames));
    uint32_t seed = 977;
    for (size_t i = 0; i < frames; ++i) {
        s[0][i] = 0.4 * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0);
        // The product wraps modulo 2^32, which is well defined for unsigned arithmetic. The upper
        // 24 bits then become a fraction in [0, 1): the first step gives 2640145148, shifted to
        // 10313066, about 0.6147, so the first sample is about 0.0918.
        seed = seed * 1664525u + 1013904223u;
        s[1][i] = 0.8 * ((double(seed >> 8) / double(1u << 24)) - 0.5);
    }
    return s;
}

// Orvane's parameters by id, as the harness reports them (ids are decimal text there).
std::map<uint32_t, json> harnessParams(const json& params) {
    std::map<uint32_t, json> byId;
    // An id that is not decimal text makes std::stoul throw. A repeated id keeps the later entry,
    // so the map comes out smaller than the list it was made from.
    for (const auto& p : params) byId[uint32_t(std::stoul(p["id"].get<std::string>()))] = p;
    return byId;
}

struct OrvaneInTestHost {
    // Members are destroyed in reverse order: the instance goes first, then the module reference,
    // then the host. Keep this order, so that the instance never outlives the module its code
    // comes from.
    kv::testhost::Host host;
    kv::testhost::Module::Ptr module;
    std::unique_ptr<kv::testhost::Instance> inst;
    // ASSERT cannot be used in a constructor, so failures are only recorded here. A test must
    // check `inst` before using it, since it stays null when loading or creation fails.
    explicit OrvaneInTestHost(int block) {
        std::string error;
        module = kv::testhost::Host::load(kOrvane.string(), error);
        EXPECT_TRUE(module) << error;
        if (module) inst = host.create(module, "", error);
        EXPECT_TRUE(inst) << error;
        if (inst) {
            EXPECT_TRUE(inst->setup(48000, block, 2, 2, true, &error)) << error;
        }
    }
};

TEST(OrvaneInJuce, TheHarnessFindsOneEffectWithOrvanesParametersAndTheBypass) {
    Scratch s;
    const json scan = answer(s.harness({"scan", kOrvane.string()}));
    ASSERT_EQ(scan["classes"].size(), 1u) << scan.dump(2);
    const json& c = scan["classes"][0];
    EXPECT_EQ(c["name"], "KV Orvane");
    EXPECT_EQ(c["vendor"], "Kelvane Audio");
    EXPECT_FALSE(c["instrument"].get<bool>());
    EXPECT_EQ(c["inputs"], 2);
    EXPECT_EQ(c["outputs"], 2);
    EXPECT_TRUE(c["hasEditor"].get<bool>());
    EXPECT_EQ(c["bypass"], std::to_string(kOrvaneBypassId));

    // Every parameter our own host lists, with its title, steps and default, and no other.
    OrvaneInTestHost ours(512);
    ASSERT_TRUE(ours.inst);
    const auto theirs = harnessParams(c["parameters"]);
    const auto params = ours.inst->params();
    // Equal sizes, together with the loop finding each of our ids in JUCE's map, rule out an extra
    // parameter on JUCE's side.
    EXPECT_EQ(theirs.size(), params.size());
    for (const auto& p : params) {
        SCOPED_TRACE(p.title);
        // This has to stop the test, because the lookup with at() below throws on a missing id.
        ASSERT_TRUE(theirs.count(p.id)) << "JUCE does not list parameter " << p.id;
        const json& t = theirs.at(p.id);
        EXPECT_EQ(t["name"], p.title);
        EXPECT_EQ(t["steps"], p.stepCount);
        EXPECT_NEAR(t["default"].get<double>(), p.defaultNormalized, 1e-6);
        EXPECT_EQ(t["bypass"].get<bool>(), p.id == kOrvaneBypassId);
    }
}

TEST(OrvaneInJuce, RendersTheSameSignalAsOurTestHostWithTheSameValuesAndAutomation) {
    Scratch s;
    // 6000 frames are exactly six blocks of 1000, but 23 blocks of 256 with 112 frames left over,
    // so the smaller size also covers an incomplete last block.
    const auto in = testSignal(6000);
    writeRaw<double>(s / "in.f64", in);
    // Continuous and switched parameters set before the first block, then automation that
    // falls inside blocks, on both kinds.
    const std::vector<std::pair<uint32_t, double>> settings = {{1, 0.3}, {3, 0.7}, {19, 0.6}, {22, 0.55}};
    // The point at sample 1000 is at offset 232 of the fourth 256-frame block, yet at offset 0 of
    // the second 1000-frame block. Parameter 19 is also in the settings, so it moves from 0.6 to
    // 0.35 at sample 5003.
    const std::vector<kv::testhost::AutomationPoint> automation = {
        {1000, 2, 0.8}, {2500, 23, 0.2}, {3001, 10, 1.0}, {4100, 0, 1.0}, {5003, 19, 0.35}};
    {
        // The enclosing braces close the stream, and so flush it, before the harness reads the
        // file.
        std::ofstream a(s / "points.txt");
        for (const auto& p : automation) a << p.sample << " " << p.id << " " << exact(p.value) << "\n";
    }
    for (const int block : {256, 1000}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        std::vector<std::string> args{"render", kOrvane.string(), "--in", (s / "in.f64").string(), "--out",
                                      (s / "out.f64").string(), "--double", "--block", std::to_string(block),
                                      "--automation", (s / "points.txt").string()};
        for (const auto& [id, v] : settings) {
            args.push_back("--param");
            args.push_back(std::to_string(id) + "=" + exact(v));
        }
        const json info = answer(s.harness(args));
        EXPECT_EQ(info["frames"], in[0].size());
        const auto theirs = readRaw<double>(s / "out.f64", 2);

        // A new instance for each block size starts again from the defaults, so the automation's
        // end values from the first pass cannot leak into the second.
        OrvaneInTestHost ours(block);
        ASSERT_TRUE(ours.inst);
        for (const auto& [id, v] : settings) ours.inst->setParam(id, v);
        const auto mine = ours.inst->render(in, block, automation);
        ASSERT_EQ(mine.size(), 2u);
        // The loop below indexes JUCE's samples by our length, so a mismatch must stop the test
        // here.
        ASSERT_EQ(theirs[0].size(), mine[0].size());
        double worst = 0, energy = 0;
        size_t at = 0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < mine[c].size(); ++i) {
                // Two silent outputs would agree perfectly, so the energy is summed as well. For
                // scale, the input's sine alone has 6000 x 0.4² / 2 = 480, far above the limit of
                // 1.0.
                energy += mine[c][i] * mine[c][i];
                if (std::abs(mine[c][i] - theirs[c][i]) > worst) {
                    worst = std::abs(mine[c][i] - theirs[c][i]);
                    at = i;
                }
            }
        EXPECT_LE(worst, 1e-6) << "largest difference at sample " << at;
        EXPECT_GT(energy, 1.0) << "the plug-in put out (nearly) silence";
    }
}

TEST(OrvaneInJuce, AStateSavedInEitherHostRestoresInTheOther) {
    Scratch s;
    const std::vector<std::pair<uint32_t, double>> settings = {{1, 0.25}, {5, 0.4}, {6, 1.0}, {0, 2.0 / 3.0},
                                                               {kOrvaneBypassId, 1.0}};
    // JUCE saves, our test host restores.
    {
        std::vector<std::string> args{"state", kOrvane.string(), "--out", (s / "juce.state").string()};
        for (const auto& [id, v] : settings) {
            args.push_back("--param");
            args.push_back(std::to_string(id) + "=" + exact(v));
        }
        const json saved = answer(s.harness(args));
        const auto theirs = harnessParams(saved["parameters"]);
        OrvaneInTestHost ours(512);
        ASSERT_TRUE(ours.inst);
        std::string error;
        ASSERT_TRUE(ours.inst->loadState(Scratch::slurp(s / "juce.state"), error)) << error;
        for (const auto& [id, v] : settings) {
            SCOPED_TRACE("parameter " + std::to_string(id));
            // Checking the value in JUCE first separates a parameter that was never set there from
            // one that our host failed to restore.
            EXPECT_NEAR(theirs.at(id)["value"].get<double>(), v, 1e-6);
            EXPECT_NEAR(ours.inst->paramNormalized(id), v, 1e-6);
        }
    }
    // Our test host saves, JUCE restores.
    {
        OrvaneInTestHost ours(512);
        ASSERT_TRUE(ours.inst);
        const std::vector<std::pair<uint32_t, double>> other = {{2, 0.9}, {3, 0.15}, {12, 1.0}, {0, 1.0 / 3.0}};
        for (const auto& [id, v] : other) ours.inst->setParam(id, v);
        // VST3 hands parameter changes to the processor with a process call, so one silent block
        // is rendered between setting the values and saving the state.
        ours.inst->render(std::vector<std::vector<double>>(2, std::vector<double>(512)), 512);
        ours.host.idle();
        {
            // The temporary stream is destroyed at the end of this statement, so the file is
            // complete before the harness opens it. Binary mode keeps the state's bytes unchanged.
            std::ofstream(s / "ours.state", std::ios::binary) << ours.inst->saveState();
        }
        const json restored = answer(s.harness({"state", kOrvane.string(), "--state-in", (s / "ours.state").string()}));
        const auto theirs = harnessParams(restored["parameters"]);
        // All parameters are compared, not just the four that were set, so a restore that disturbs
        // another one is noticed. The loop after it checks the set values themselves, in case both
        // hosts agree on a wrong one.
        for (const auto& p : ours.inst->params()) {
            SCOPED_TRACE(p.title);
            ASSERT_TRUE(theirs.count(p.id));
            EXPECT_NEAR(theirs.at(p.id)["value"].get<double>(), p.normalized, 1e-6);
        }
        for (const auto& [id, v] : other) EXPECT_NEAR(theirs.at(id)["value"].get<double>(), v, 1e-6);
    }
}

TEST(OrvaneInJuce, TheEditorOpensAt900x522InItsOwnWindowAndAClickOnBypassReachesTheHost) {
    std::string reason;
    // The display must be up before the harness opens a window. Where it cannot start, the test is
    // skipped with the reason instead of failing.
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    Scratch s;
    const json opened = answer(s.harness({"editor", kOrvane.string()}));
    EXPECT_EQ(opened["width"], 900);
    EXPECT_EQ(opened["height"], 522);
    EXPECT_EQ(opened["window"]["width"], 900);
    EXPECT_EQ(opened["window"]["height"], 522);
    EXPECT_TRUE(opened["window"]["viewable"].get<bool>());
    EXPECT_GE(opened["window"]["children"].get<int>(), 1) << "the editor is not embedded";
    // Merely opening the editor must not send the host any edit.
    EXPECT_TRUE(opened["edits"].empty()) << opened["edits"].dump();

    // The panel's BYPASS switch (parameter 14) is at (214, 73) of its 600-wide layout, drawn
    // at 1.5 times that size.
    const json clicked = answer(s.harness({"editor", kOrvane.string(), "--click", "321,110"}));
    std::vector<std::string> seen;
    for (const auto& e : clicked["edits"])
        seen.push_back(e["edit"].get<std::string>() + " " + e["id"].get<std::string>() +
                       (e.contains("value") ? "=" + e["value"].dump() : ""));
    // The click must give exactly one complete gesture, in this order. The value is compared as
    // JSON text, so an integer 1 would not match "1.0".
    EXPECT_EQ(seen, (std::vector<std::string>{"begin 14", "perform 14=1.0", "end 14"})) << clicked["edits"].dump();
    EXPECT_EQ(harnessParams(clicked["parameters"]).at(14)["value"], 1.0);
}

TEST(SuiteToolsOnPeers, PluginValidatePassesOrvaneAndBothPeers) {
    struct Case {
        fs::path bundle;
        std::vector<std::string> options;
        const char* why;
    };
    const Case cases[] = {
        {kOrvane, {}, "our own plug-in, every check strict"},
        {kDpfPeer, {}, "DPF's wrapper, every check strict"},
        // JUCE's VST3 wrapper takes its callback lock and sets up a channel list on every
        // process call: true findings, but none the plug-in can change.
        {kJucePeer, {"--realtime-warnings"}, "JUCE's wrapper, allocations and locks as warnings"},
    };
    Scratch s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle.filename().string() + ": " + c.why);
        std::vector<std::string> args{c.bundle.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = s.run(kValidate, args);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        // The exit code alone would not show that the state check ran, so its message is required
        // too.
        EXPECT_NE(r.out.find("restored in a new instance and after reloading"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
        // For output shorter than five characters, size() - 5 would wrap to a huge position and
        // substr would throw, so the whole text is compared instead.
        EXPECT_EQ(r.out.substr(r.out.size() >= 5 ? r.out.size() - 5 : 0), "PASS\n") << r.out;
    }
    // Without the option the JUCE peer's findings fail, named.
    const Result strict = s.run(kValidate, {kJucePeer.string()});
    EXPECT_EQ(strict.code, 1);
    EXPECT_NE(strict.out.find("FAILED: process() took a blocking lock"), std::string::npos) << strict.out;
}

// strakel-cli params: one "ID<TAB>title<TAB>text<TAB>normalised[<TAB>flags]" line a parameter.
std::map<std::string, std::string> paramIdsByTitle(const std::string& listing) {
    std::map<std::string, std::string> ids;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        // With no tab in the line, `tab` is npos and tab + 1 wraps to 0; the second search then
        // fails too and the line is skipped. For "12<TAB>Gain<TAB>0.0", the tabs are at 2 and 7,
        // giving "Gain" the id "12". A repeated title keeps the last id.
        const auto tab = line.find('\t'), tab2 = line.find('\t', tab + 1);
        if (tab != std::string::npos && tab2 != std::string::npos) ids[line.substr(tab + 1, tab2 - tab - 1)] = line.substr(0, tab);
    }
    return ids;
}

TEST(SuiteToolsOnPeers, StrakelCliListsThePeersParameters) {
    struct Case {
        fs::path bundle;
        std::vector<std::string> titles;
    };
    const Case cases[] = {{kJucePeer, {"Gain", "Invert", "Bypass"}}, {kDpfPeer, {"Gain", "Bypass"}}};
    Scratch s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle.filename().string());
        const Result r = s.run(kStrakelCli, {"params", c.bundle.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        const auto ids = paramIdsByTitle(r.out);
        for (const auto& t : c.titles) EXPECT_TRUE(ids.count(t)) << t << " missing in\n" << r.out;
        EXPECT_NE(r.out.find("\tGain\t0.0"), std::string::npos) << "the gain's text at its default:\n" << r.out;
    }
}

TEST(SuiteToolsOnPeers, StrakelCliMeasuresTheJucePeerFlatAtItsGainWithItsLatencyCompensated) {
    Scratch s;
    const Result listing = s.run(kStrakelCli, {"params", kJucePeer.string()});
    ASSERT_EQ(listing.code, 0) << listing.err;
    // A missing title makes operator[] return an empty string, which the next check catches.
    const std::string gainId = paramIdsByTitle(listing.out)["Gain"];
    ASSERT_FALSE(gainId.empty()) << listing.out;
    struct Case {
        double normalised, db;
    };
    // The three pairs lie on one line, dB = 72 x normalised - 60: for example, 0.75 gives 54 - 60
    // = -6.
    for (const Case c : {Case{5.0 / 6.0, 0.0}, Case{0.75, -6.0}, Case{0.5, -24.0}}) {
        SCOPED_TRACE(std::to_string(c.db) + " dB");
        const Result r = s.run(kStrakelCli, {"measure", kJucePeer.string(), "--page", "frequency", "--set",
                                          gainId + "=" + exact(c.normalised), "--out", (s / "f.csv").string()});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string report = Scratch::slurp(s / "f.csv");
        EXPECT_NE(report.find("Reported latency 64 samples is removed"), std::string::npos) << report.substr(0, 2000);
        std::istringstream in(report);
        size_t magnitudes = 0, phases = 0;
        double worstDb = 0, worstPhase = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> f;
            std::istringstream l(line);
            for (std::string x; std::getline(l, x, ',');) f.push_back(x);
            // Only rows of four fields count, with the curve's name in the first and the value in
            // the last. Other names fall through both branches below.
            if (f.size() != 4) continue;
            if (f[0] == "Magnitude") {
                ++magnitudes;
                worstDb = std::max(worstDb, std::abs(std::stod(f[3]) - c.db));
            } else if (f[0] == "Phase") {
                ++phases;
                worstPhase = std::max(worstPhase, std::abs(std::stod(f[3])));
            }
        }
        // With no rows read, both worst values would stay 0 and pass, so a minimum number of
        // points is required for each curve.
        EXPECT_GT(magnitudes, 1000u);
        EXPECT_GT(phases, 1000u);
        EXPECT_LE(worstDb, 0.01);
        // A delay of one sample turns the phase by 360 x f / rate degrees, which passes 0.1 above
        // rate / 3600, about 13 Hz at 48 kHz. Even one uncompensated sample therefore fails.
        EXPECT_LE(worstPhase, 0.1) << "degrees: the 64 samples of latency are not compensated";
    }
}

TEST(SuiteToolsOnPeers, StrakelCliScanOfAFolderWithBothPeersAndOrvaneCatalogsAllThree) {
    Scratch s;
    fs::create_directory(s / "vst3");
    for (const auto& b : {kJucePeer, kDpfPeer, kOrvane})
        fs::copy(b, s / "vst3" / b.filename(), fs::copy_options::recursive);
    const Result r = s.run(kStrakelCli, {"scan", "--folder", (s / "vst3").string(), "--catalog", (s / "c.tsv").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("3 effect classes, 0 failures"), std::string::npos) << r.out;
    // A second process reads the catalog back, so this checks what the scan wrote to disk and not
    // just what it printed.
    const Result list = s.run(kStrakelCli, {"list", "--catalog", (s / "c.tsv").string()});
    ASSERT_EQ(list.code, 0) << list.err;
    for (const char* name : {"Interop Gain JUCE\tInterop Peers", "Interop Gain DPF\tInterop Peers", "KV Orvane\tKelvane Audio"})
        EXPECT_NE(list.out.find(name), std::string::npos) << name << " missing in\n" << list.out;
}

}  // namespace

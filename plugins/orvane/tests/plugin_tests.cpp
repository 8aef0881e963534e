// KV Orvane through the test host: the built bundle, and the same factory linked into
// this program where a test reads the meter snapshot behind the interfaces.
#include <gtest/gtest.h>

#include <cmath>

#include "Orvane.h"
#include "kv/sys.h"
#include "kv/testhost.h"

using namespace kv::testhost;

namespace {
const std::string kBundle = std::string(KV_BINARY_DIR) + "/plugins/KV Orvane.vst3";
// Positions in the parameter table, which the tests also pass to the host as parameter ids.
// Reordering the rows means changing these too.
constexpr uint32_t kRouting = 0, kOutput = 5, kBypass = 14, kFlip = 16, kSoloInPlace = 26;

// Maps a plain value linearly onto the 0 to 1 scale that setParam and automation points take.
// Output trim runs from -24 to 12, so norm(5, 0) is 24 / 36 = 0.667. Nothing is clamped, so the
// caller must stay inside the row's range.
double norm(int index, double plain) {
    const auto& r = brann::paramInfo(index);
    return (plain - r.min) / (r.max - r.min);
}

// Each test gets a fresh fixture, so the bundle is loaded anew and no instance carries over from
// one test to the next.
struct OrvaneHost : testing::Test {
    Host host;
    Module::Ptr module;
    void SetUp() override {
        std::string error;
        module = Host::load(kBundle, error);
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use module
        // without checking it.
        ASSERT_TRUE(module) << error;
    }
    std::unique_ptr<Instance> make(double rate = 48000, int block = 64) {
        std::string error;
        auto inst = host.create(module, "", error);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(inst) << error;
        if (inst) {
            EXPECT_TRUE(inst->setup(rate, block, 2, 2, true, &error)) << error;
        }
        return inst;
    }
    // Same plug-in, built into this program, so the object can be looked at.
    std::pair<std::unique_ptr<Instance>, Orvane*> makeInProcess(double rate = 48000, int block = 64) {
        std::string error;
        auto inst = host.createInProcess(orvane::createFactory(), "", error);
        EXPECT_TRUE(inst) << error;
        // The empty pair holds two null pointers, which the callers catch with ASSERT_TRUE(plug).
        if (!inst) return {};
        EXPECT_TRUE(inst->setup(rate, block, 2, 2, true, &error)) << error;
        // static_cast checks nothing at run time. It is valid here because the instance comes from
        // the factory linked into this program. The pointer is taken before inst is moved from,
        // and it lives only as long as the returned instance.
        auto* plug = static_cast<Orvane*>(static_cast<iplug::IPlugVST3*>(inst->component()));
        return {std::move(inst), plug};
    }
};
}  // namespace

TEST_F(OrvaneHost, FactoryClassAndParameters) {
    const auto fi = module->getFactory().info();
    EXPECT_EQ(fi.vendor, "Kelvane Audio");
    EXPECT_EQ(fi.flags, 16);
    const auto classes = module->getFactory().classInfos();
    ASSERT_EQ(classes.size(), 1u);
    const auto& c = classes[0];
    EXPECT_EQ(c.name, "KV Orvane");
    EXPECT_EQ(c.category, "Audio Module Class");
    EXPECT_EQ(c.subCategoriesString(), "Fx|Tools");
    EXPECT_EQ(c.version, "0.4.1");
    EXPECT_EQ(c.sdkVersion, "VST 3.8.1");
    EXPECT_EQ(c.vendor, "");
    EXPECT_EQ(c.classFlags, 2u);
    EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
    // Skips the first 16 hex digits, so only the last eight bytes of the ID are compared.
    EXPECT_EQ(c.ID.toString().substr(16), "4272486F4F72766E");  // "BrHo" "Orvn"

    // Scanners read the bundle's metadata without loading it.
    std::string info, plist, error;
    ASSERT_TRUE(kv::sys::readFile(kBundle + "/Contents/Resources/moduleinfo.json", info, error)) << error;
    // The match includes the line break and the six spaces of indent, so a change in the JSON
    // layout fails here even when the data stays the same.
    EXPECT_NE(info.find("\"Category\": \"Audio Module Class\",\n      \"Name\": \"KV Orvane\""), std::string::npos);
    EXPECT_NE(info.find("\"Sub Categories\": [\"Fx\", \"Tools\"]"), std::string::npos);
    ASSERT_TRUE(kv::sys::readFile(kBundle + "/Contents/Info.plist", plist, error)) << error;
    EXPECT_NE(plist.find("<string>audio.kelvane.orvane</string>"), std::string::npos);

    auto inst = make();
    const auto params = inst->params();
    ASSERT_EQ(params.size(), 30u);  // 29 and the host's bypass
    // The table as hosts and the engine's settings see it.
    struct Row {
        const char* name;
        const char* id;
        int kind;
        double min, max, def, step;
        const char* unit;
    };
    // A row's position is its parameter index. The loop below holds it against both the engine's
    // table and the host's list, so all three must keep the same order.
    const Row rows[29] = {
        {"Routing", "routing", 2, 0, 3, 0, 1, ""},
        {"Mid gain", "mid_gain", 0, -24, 24, 0, 0.1, "dB"},
        {"Side gain", "side_gain", 0, -24, 24, 0, 0.1, "dB"},
        {"Stereo width", "width", 0, 0, 200, 100, 1, "%"},
        {"Mono bass", "mono_bass", 0, 0, 500, 0, 1, "Hz"},
        {"Output trim", "output", 0, -24, 12, 0, 0.1, "dB"},
        {"Mute mid", "mute_mid", 1, 0, 1, 0, 1, ""},
        {"Mute side", "mute_side", 1, 0, 1, 0, 1, ""},
        {"Solo mid", "solo_mid", 1, 0, 1, 0, 1, ""},
        {"Solo side", "solo_side", 1, 0, 1, 0, 1, ""},
        {"Invert mid", "invert_mid", 1, 0, 1, 0, 1, ""},
        {"Invert side", "invert_side", 1, 0, 1, 0, 1, ""},
        {"Swap L/R", "swap", 1, 0, 1, 0, 1, ""},
        {"Mono check", "mono", 1, 0, 1, 0, 1, ""},
        {"Bypass", "bypass", 1, 0, 1, 0, 1, ""},
        {"Swap inputs", "input_swap", 1, 0, 1, 0, 1, ""},
        {"Flip 180", "flip", 1, 0, 1, 0, 1, ""},
        {"Mid pan", "mid_pan", 0, -100, 100, 0, 1, "%"},
        {"Side pan", "side_pan", 0, -100, 100, 0, 1, "%"},
        {"Rotation", "rotation", 0, -180, 180, 0, 1, "deg"},
        {"Mute left", "mute_left", 1, 0, 1, 0, 1, ""},
        {"Mute right", "mute_right", 1, 0, 1, 0, 1, ""},
        {"Input gain", "input_gain", 0, -24, 24, 0, 0.1, "dB"},
        {"Balance", "balance", 0, -100, 100, 0, 1, "%"},
        {"Solo left", "solo_left", 1, 0, 1, 0, 1, ""},
        {"Solo right", "solo_right", 1, 0, 1, 0, 1, ""},
        {"Solo in place", "solo_in_place", 1, 0, 1, 1, 1, ""},
        {"Invert left", "invert_left", 1, 0, 1, 0, 1, ""},
        {"Invert right", "invert_right", 1, 0, 1, 0, 1, ""},
    };
    for (int i = 0; i < 29; ++i) {
        const Row& want = rows[i];
        const brann::ParamRow& got = brann::paramInfo(i);
        EXPECT_STREQ(got.name, want.name) << i;
        EXPECT_STREQ(got.id, want.id) << i;
        EXPECT_EQ(got.kind, want.kind) << i;
        // Exact comparison works for fractions such as the 0.1 steps too, since the same literal
        // rounds to the same double on both sides.
        EXPECT_EQ(got.min, want.min) << i;
        EXPECT_EQ(got.max, want.max) << i;
        EXPECT_EQ(got.def, want.def) << i;
        EXPECT_EQ(got.step, want.step) << i;
        EXPECT_STREQ(got.unit, want.unit) << i;
        const auto& p = params[size_t(i)];
        EXPECT_EQ(p.title, want.name) << i;
        EXPECT_EQ(p.units, want.unit) << i;
        // Continuous rows (kind 0) report no steps. The others report one step fewer than they
        // have choices: 3 for the four routings, 1 for a switch.
        EXPECT_EQ(p.stepCount, want.kind == 0 ? 0 : int(want.max - want.min)) << i;
        EXPECT_DOUBLE_EQ(p.defaultNormalized, (want.def - want.min) / (want.max - want.min)) << i;
        // The plain value comes back through the normalized scale, so a few units of rounding in
        // the last place are allowed.
        EXPECT_DOUBLE_EQ(inst->paramPlain(uint32_t(i)), want.def) << i;
    }
    EXPECT_EQ(params[0].valueText, "Stereo");
    // Normalized 1.0 is plain 3, the last of the four routings.
    EXPECT_EQ(inst->paramText(kRouting, 1.0), "M/S in and out");
    EXPECT_EQ(params[3].valueText, "100");
    EXPECT_EQ(params[1].valueText, "0.0");
    EXPECT_EQ(params[kSoloInPlace].valueText, "on");
    EXPECT_EQ(params[kFlip].valueText, "off");
    EXPECT_EQ(inst->latency(), 0u);
    EXPECT_EQ(inst->tail(), 12000u);  // a quarter second
}

TEST_F(OrvaneHost, DefaultSettingsAreTheIdentity) {
    auto inst = make();
    const auto l = noise(4096, 11), r = noise(4096, 12);
    const auto out = inst->render({l, r}, 64);
    for (size_t i = 0; i < l.size(); ++i) {
        // Room for a few rounding errors of double arithmetic and no more, so any gain or filter
        // left active at the defaults would show.
        ASSERT_NEAR(out[0][i], l[i], 1e-15);
        ASSERT_NEAR(out[1][i], r[i], 1e-15);
    }
}

TEST_F(OrvaneHost, EncodeThenDecodeReturnsTheInput) {
    auto enc = make();
    auto dec = make();
    // Routing is 2 * (input is M/S) + (output is M/S). Value 1 therefore encodes L/R to M/S, and
    // value 2 in the other instance decodes it again.
    enc->setParam(kRouting, norm(0, 1));
    dec->setParam(kRouting, norm(0, 2));
    const auto l = noise(4096, 13), r = noise(4096, 14);
    const auto ms = enc->render({l, r}, 64);
    // The halving sits in the encoder, so the decoder just adds: (l + r) / 2 + (l - r) / 2 = l.
    // Sample 100 lies within the 480-sample glide, so this also needs a routing set before the
    // first render to apply from the start.
    EXPECT_NEAR(ms[0][100], (l[100] + r[100]) / 2, 1e-15);
    const auto back = dec->render(ms, 64);
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_NEAR(back[0][i], l[i], 1e-15);
        ASSERT_NEAR(back[1][i], r[i], 1e-15);
    }
}

// Bypass after the flip: during the fade the output is x (2 (j + 1) / ramp - 1), then the
// input itself. The host rate 4000 Hz runs at 8000 Hz, so its glide is 80 samples.
TEST_F(OrvaneHost, BypassFadesOverExactlyTheGlideThenIsBitExact) {
    struct Case {
        double rate;
        int ramp;
        uint32_t tail;
    } cases[] = {{48000, 480, 12000}, {96000, 960, 24000}, {4000, 80, 2000}};
    // The ramp is 10 ms and the tail a quarter second, both at the engine's rate. At host rate
    // 4000 that means 8000 / 100 = 80 and 8000 / 4 = 2000 samples.
    for (const auto& c : cases) {
        auto inst = make(c.rate, 64);
        EXPECT_EQ(inst->tail(), c.tail) << c.rate;
        inst->setParam(kFlip, 1.0);
        const int start = 64 * 3 + 10;  // mid-block: the change lands at its sample offset
        // Twice the ramp after the change leaves a full ramp length in which the output must equal
        // the input bit for bit.
        const auto l = noise(start + 2 * c.ramp, 15), r = noise(start + 2 * c.ramp, 16);
        const auto out = inst->render({l, r}, 64, {{start, kBypass, 1.0}});
        // Negation does not round, so the flipped signal can be compared exactly.
        for (int i = 0; i < start; ++i) ASSERT_EQ(out[0][size_t(i)], -l[size_t(i)]) << c.rate << " " << i;
        for (int j = 0; j + start < int(l.size()); ++j) {
            const size_t i = size_t(start + j);
            // The gain runs from -1 to 1. With a ramp of 480 it is -0.996 at j = 0, 0 at j = 239
            // and 0.996 at j = 478. Step j = 479 reaches 1, so from there on the comparison is
            // exact.
            if (j < c.ramp - 1) {
                ASSERT_NEAR(out[0][i], l[i] * (2.0 * (j + 1) / c.ramp - 1), 1e-12) << c.rate << " " << j;
            } else {
                ASSERT_EQ(out[0][i], l[i]) << c.rate << " " << j;
                ASSERT_EQ(out[1][i], r[i]) << c.rate << " " << j;
            }
        }
    }
}

TEST_F(OrvaneHost, ChangeMidGlideRestartsFromTheValueReached) {
    auto inst = make(48000, 64);
    // With a constant input of 1 each output sample is the gain itself.
    const std::vector<double> ones(64 * 20, 1.0);
    const int first = 128, second = first + 200;
    const auto out = inst->render({ones, ones}, 64, {{first, kOutput, norm(5, -24)}, {second, kOutput, norm(5, 0)}});
    const double g = std::pow(10.0, -24.0 / 20);
    // The glide is linear in gain, not in dB. After 200 of 480 steps from 1 towards 0.063 the gain
    // is about 0.610.
    const double reached = 1 + 200 * (g - 1) / 480;
    EXPECT_NEAR(out[0][size_t(second - 1)], reached, 1e-12);
    for (int j = 0; j < 600; ++j) {
        const size_t i = size_t(second + j);
        // The second change takes a full 480 steps from the value reached, not the 200 steps back.
        // The last step must land on exactly 1, with no rounding left over.
        if (j < 479) ASSERT_NEAR(out[0][i], reached + (j + 1) * (1 - reached) / 480, 1e-12) << j;
        else ASSERT_EQ(out[0][i], 1.0) << j;
    }
}

TEST_F(OrvaneHost, MeterSnapshot) {
    const auto s = sine(440, 48000, 24000, 0.5);
    std::vector<double> neg(s.size()), half(s.size()), zero(s.size(), 0.0);
    for (size_t i = 0; i < s.size(); ++i) neg[i] = -s[i], half[i] = 0.5 * s[i];
    struct Case {
        const char* what;
        // References to the vectors above, which must outlive the table.
        const std::vector<double>&l, &r;
        bool valid;
        // Right relative to left: half the level on the right gives about -6.02 dB. With a silent
        // channel there is nothing to correlate, so valid is false and both readings are 0.
        double correlation, balanceDb;
    } cases[] = {
        {"identical", s, s, true, 1.0, 0.0},
        {"opposite", s, neg, true, -1.0, 0.0},
        {"right at half", s, half, true, 1.0, 20 * std::log10(0.5)},
        {"left only", s, zero, false, 0.0, 0.0},
        {"silence", zero, zero, false, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        // A new instance for each case, so no meter history from the previous signal leaks into
        // the reading.
        auto [inst, plug] = makeInProcess(48000, 512);
        ASSERT_TRUE(plug);
        inst->render({c.l, c.r}, 512);
        const brann::Meter m = plug->meterSnapshot();
        EXPECT_EQ(m.valid, c.valid) << c.what;
        EXPECT_NEAR(m.correlation, c.correlation, 1e-9) << c.what;
        EXPECT_NEAR(m.balanceDb, c.balanceDb, 1e-9) << c.what;
        // The vectors are compared by content, so just the silent case expects 0. The tolerance is
        // needed because samples need not fall on a crest of the sine; the nearest one can miss it
        // by about 0.0002.
        EXPECT_NEAR(m.peak, c.l == zero ? 0.0 : 0.5, 1e-3) << c.what;
    }
}

TEST_F(OrvaneHost, HostRate4000RunsTheEngineAt8000) {
    auto [inst, plug] = makeInProcess(4000, 64);
    ASSERT_TRUE(plug);
    EXPECT_DOUBLE_EQ(plug->engine().sampleRate, 8000);
    EXPECT_EQ(plug->engine().rampSamples, 80);
    // A time constant of 2400 samples is 0.3 s at 8000 Hz. Worked out from the host rate it would
    // be 1200.
    EXPECT_DOUBLE_EQ(plug->engine().decay, std::exp(-1.0 / 2400));
    EXPECT_EQ(inst->tail(), 2000u);
}

TEST_F(OrvaneHost, MonoTrackIsSilentAndFreezesMetersExtraOutputsAreSilent) {
    auto [inst, plug] = makeInProcess(48000, 256);
    ASSERT_TRUE(plug);
    const auto l = noise(2048, 17), r = noise(2048, 18);
    inst->render({l, r}, 256);
    const brann::Meter before = plug->meterSnapshot();
    ASSERT_TRUE(before.valid);
    // One channel in and out for the coming blocks. The output must be zeros, and the meters must
    // keep their values exactly; metering the silence would make them decay.
    inst->setBlockChannels(1, 1);
    const auto mono = inst->render({l, r}, 256);
    for (double v : mono[0]) ASSERT_EQ(v, 0.0);
    const brann::Meter after = plug->meterSnapshot();
    EXPECT_EQ(after.correlation, before.correlation);
    EXPECT_EQ(after.peak, before.peak);

    inst->setBlockChannels(2, 3);
    const auto three = inst->render({l, r}, 256);
    ASSERT_EQ(three.size(), 3u);
    // The extra channel must be written with zeros, or the host would hear whatever its buffer
    // held before.
    for (double v : three[2]) ASSERT_EQ(v, 0.0);
    EXPECT_NEAR(three[0][100], l[100], 1e-15);
}

TEST_F(OrvaneHost, StateRestoresAll29ParametersAndInstancesStaySeparate) {
    auto a = make();
    auto b = make();
    // 0.3 differs from the default of each continuous parameter, so a value that was not restored
    // would stand out.
    for (uint32_t i = 0; i < 29; ++i) a->setParam(i, brann::paramInfo(int(i)).kind == brann::kKindDouble ? 0.3 : 1.0);
    // This switch is on by default, so it has to be off to show that it was restored.
    a->setParam(kSoloInPlace, 0.0);
    a->setParam(kBypass, 0.0);
    const std::vector<double> z(64, 0.0);
    // One silent block, so the changes have gone through processing before the state is saved.
    a->render({z, z}, 64);
    const std::string saved = a->saveState();
    EXPECT_EQ(b->paramNormalized(kSoloInPlace), 1.0);  // b is untouched
    auto c = make();
    std::string error;
    ASSERT_TRUE(c->loadState(saved, error)) << error;
    for (uint32_t i = 0; i < 29; ++i) EXPECT_DOUBLE_EQ(c->paramNormalized(i), a->paramNormalized(i)) << i;
    EXPECT_EQ(c->paramNormalized(kSoloInPlace), 0.0);
}

TEST_F(OrvaneHost, AudioPathAllocatesNothingAndTakesNoLock) {
    // Without the probe the counts below would be zero whatever the audio path did.
    ASSERT_TRUE(AllocationProbe::installed());
    // One sample per block puts each change in a block of its own; 4096 puts all 29 changes in the
    // first block.
    for (int block : {1, 64, 4096}) {
        auto inst = make(48000, block);
        const auto l = noise(8192, 19), r = noise(8192, 20);
        std::vector<AutomationPoint> automation;
        // The changes come 37 samples apart, from 100 to 1136. That is far less than the
        // 480-sample glide, so many glides overlap.
        for (uint32_t p = 0; p < 29; ++p) automation.push_back({int64_t(100 + 37 * p), p, 0.8});
        inst->render({l, r}, block, automation);
        EXPECT_EQ(inst->processAllocations(), 0u) << block;
        EXPECT_EQ(inst->processLocks(), 0u) << block;
    }
}

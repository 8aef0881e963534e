// KV Vantor's plug-in object through the test host, built into this program so the object
// behind the interfaces can be driven; hosted plug-ins are made in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "KVVantor.h"
#include "fake_plugin.h"
#include "kv/testhost.h"

using namespace kv::testhost;
using vantor_test::FakePlugin;

namespace {

// "fake:GAIN_DB:LATENCY" loads a FakePlugin; anything else fails with "no such plug-in".
pc::LoadResult FakeLoader(const pc::PluginRef& ref, double rate, int block, int channels) {
    // Both numbers must be read for a match: "fake:-6:0" gives two conversions and loads, while
    // "fake:3" gives one and "gone" gives none, so both of those fail.
    double gain = 0;
    int latency = 0;
    if (std::sscanf(ref.path.c_str(), "fake:%lf:%d", &gain, &latency) == 2) {
        auto p = std::make_shared<FakePlugin>(gain, latency);
        // The loader hands over a plug-in that already knows its reference and is prepared for the
        // rate, block and channels it was asked for.
        p->ref = ref;
        p->Prepare(rate, block, channels);
        return {p, {}};
    }
    return {nullptr, "no such plug-in"};
}

// FakeLoader looks only at the path, so the format stays 0 and the id empty. The name matters to
// tests that follow a slot through copies, saves and the display.
pc::PluginRef Fake(const char* path, const char* name = "Fake") { return {0, path, "", name, "Maker", ""}; }

// Make returns the owning instance together with a bare pointer to the plug-in object inside it.
// The pointer is valid only as long as the instance lives, so tests keep both, even where they use
// just one.
struct VantorHost : testing::Test {
    Host host;
    // The plug-in's clock, in seconds. Tests move it by hand, so messages expire without any
    // waiting.
    double now = 100;
    std::pair<std::unique_ptr<Instance>, KVVantor*> Make(double rate = 48000, int block = 256, int in = 2, int out = 2) {
        std::string error;
        auto inst = host.createInProcess(vantor::createFactory(), "", error);
        EXPECT_TRUE(inst) << error;
        if (!inst) return {};
        // Neither static_cast checks anything. They hold because the component comes from Vantor's
        // own factory, built into this program; an instance made from a bundle must not be cast
        // this way.
        auto* plug = static_cast<KVVantor*>(static_cast<iplug::IPlugVST3*>(inst->component()));
        // Loader and clock go in before setup, so whatever setup sets off already uses the fakes.
        plug->SetLoader(FakeLoader);
        // Captures the fixture and reads its member at each call, so a later change to now takes
        // effect at once.
        plug->SetClock([this] { return now; });
        EXPECT_TRUE(inst->setup(rate, block, in, out, true, &error)) << error;
        return {std::move(inst), plug};
    }
};

}  // namespace

// Directions 0 and -1 both step down. A value between rungs goes to the neighbour on the side
// asked for: 0.07 gives 0.1 upwards and 0.05 downwards. The ends hold at 0.02 and 10. From outside
// the ladder, 0.01 steps up to 0.02, but 20 steps down to 5, not 10.
TEST(VantorLadders, ResponseStepsAlongItsLadder) {
    struct Case {
        double from;
        int direction;
        double want;
    } cases[] = {{0.05, 1, 0.1},  {0.05, 0, 0.02}, {0.07, 1, 0.1}, {0.07, -1, 0.05}, {10, 1, 10},
                 {0.02, 0, 0.02}, {0.02, 1, 0.05}, {3, 1, 5},      {5, 0, 3},        {9.99, 1, 10},
                 {0.01, 1, 0.02}, {20, 0, 5},      {1.0000001, 1, 2}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(pc::StepResponseValue(c.from, c.direction), c.want) << c.from << " dir " << c.direction;
}

// With outputs connected, the smaller of the two counts is used, held between 1 and 2: 0 in and 2
// out gives 1, 4 and 4 gives 2. With no outputs the last count stands, and a last count of 0 means
// there is none yet, which gives 2.
TEST(VantorLadders, ChannelCountFollowsTheConnectedBuses) {
    struct Case {
        int in, out, last, want;
    } cases[] = {{2, 2, 0, 2}, {1, 2, 0, 1}, {1, 1, 0, 1}, {0, 2, 0, 1}, {0, 1, 0, 1},
                 {2, 1, 0, 1}, {2, 0, 1, 1}, {2, 0, 0, 2}, {0, 0, 2, 2}, {4, 4, 0, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(pc::ChannelCountFor(c.in, c.out, c.last), c.want) << c.in << "-" << c.out << " last " << c.last;
}

// Fixed seeds make the runs repeatable. The heard chain is drawn from a second generator, so
// choosing it does not disturb the sequence that the shuffle draws from.
TEST(VantorBlind, AThousandSeededRunsNeverStartOnTheHeardChainNorRepeatTheOrder) {
    std::mt19937 rng(20261217);
    std::mt19937 pick(7);
    std::array<int, 4> previous{0, 1, 2, 3};
    for (int run = 0; run < 1000; ++run) {
        const int heard = int(pick() % 4);
        const auto order = pc::ShuffleBlind(rng, previous, heard);
        EXPECT_NE(order[0], heard) << run;
        EXPECT_NE(order, previous) << run;
        auto sorted = order;
        // Sorting a copy back to 0, 1, 2, 3 proves that every chain appears exactly once. The
        // order itself stays untouched, since it becomes the previous one for the next run.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::array<int, 4>{0, 1, 2, 3})) << run;
        previous = order;
    }
}

// Drives twenty start and reveal rounds in one instance, so each new order is also checked against
// the order left by the round before.
TEST_F(VantorHost, BlindTestStartsRevealsAndStartsAgainThroughTheObject) {
    auto [inst, plug] = Make();
    std::mt19937 rng(5);
    // A seeded generator lent by pointer makes the shuffles repeatable.
    plug->SetBlindGenerator(&rng);
    plug->SetMode(1);
    plug->ChainButton(1);  // Rack: toggles rack B
    EXPECT_GE(inst->paramPlain(pc::kParamRack + 1), 0.5);
    plug->SetMode(0);
    plug->ChainButton(1);  // Chain Compare: listens to B
    EXPECT_EQ(int(inst->paramPlain(pc::kParamChain)), 1);
    // Back to Rack, so that the first round shows ToggleBlind switching to Chain Compare by
    // itself.
    plug->SetMode(1);
    for (int round = 0; round < 20; ++round) {
        // Order and heard chain must be read before the toggle, because starting a test replaces
        // both: it draws a new order and moves the chain parameter to the first chain in it.
        const auto before = plug->BlindOrder();
        const int heard = int(inst->paramPlain(pc::kParamChain));
        plug->ToggleBlind();
        ASSERT_TRUE(plug->BlindActive());
        EXPECT_FALSE(plug->BlindRevealed());
        EXPECT_NE(plug->BlindOrder(), before);
        EXPECT_NE(plug->BlindOrder()[0], heard);
        EXPECT_EQ(int(inst->paramPlain(pc::kParamMode)), 0) << "a blind test listens in Chain Compare";
        EXPECT_EQ(int(inst->paramPlain(pc::kParamChain)), plug->BlindOrder()[0]);
        EXPECT_STREQ(plug->Message(), pc::msg::kBlindStarted);
        plug->SetMode(1);
        EXPECT_EQ(int(inst->paramPlain(pc::kParamMode)), 0) << "mode changes are refused while blind";
        // The argument is a position in the hidden order, not a chain number. With the order 2, 0,
        // 3, 1 position 2 would play chain 3.
        plug->BlindListen(2);
        EXPECT_EQ(int(inst->paramPlain(pc::kParamChain)), plug->BlindOrder()[2]);
        // A position beyond the last is held to 3 and not ignored, so the chain heard is the last
        // one in the order.
        plug->BlindListen(9);
        EXPECT_EQ(int(inst->paramPlain(pc::kParamChain)), plug->BlindOrder()[3]);
        plug->ToggleBlind();
        EXPECT_FALSE(plug->BlindActive());
        EXPECT_TRUE(plug->BlindRevealed());
        EXPECT_STREQ(plug->Message(), pc::msg::kBlindRevealed);
        const int chain = int(inst->paramPlain(pc::kParamChain));
        // After the reveal the same call must leave the chain parameter alone.
        plug->BlindListen(0);
        EXPECT_EQ(int(inst->paramPlain(pc::kParamChain)), chain) << "ignored outside a test";
    }
}

// The rows run in order on one instance, and each starts where the last one ended. Range, for
// example, goes 24, 25, then 45 held to 40, stays at 40, then -20 held to 1, and stays at 1.
// Moving or inserting a row changes what the later ones must expect.
TEST_F(VantorHost, ResponseAndRangeStepThroughTheParametersWithinTheirLimits) {
    auto [inst, plug] = Make();
    struct Case {
        const char* what;
        std::function<void()> act;
        int param;
        double want;
    } cases[] = {
        {"response up from 0.05", [&] { plug->StepResponse(1); }, pc::kParamResponse, 0.1},
        {"response up again", [&] { plug->StepResponse(1); }, pc::kParamResponse, 0.2},
        {"response down", [&] { plug->StepResponse(0); }, pc::kParamResponse, 0.1},
        {"range up from 24", [&] { plug->StepRange(1); }, pc::kParamRange, 25},
        {"range up by 20 stops at 40", [&] { plug->StepRange(20); }, pc::kParamRange, 40},
        {"range up from 40 stays", [&] { plug->StepRange(1); }, pc::kParamRange, 40},
        {"range down by 60 stops at 1", [&] { plug->StepRange(-60); }, pc::kParamRange, 1},
        {"range down from 1 stays", [&] { plug->StepRange(-1); }, pc::kParamRange, 1},
        {"window clamped", [&] { plug->SetWindow(7); }, pc::kParamMeasure, 2},
        {"trim drag beyond the range", [&] { plug->SetTrim(2, 30, 3); }, pc::kParamTrim + 2, 24},
        {"dry/wet as a fraction", [&] { plug->SetMix(3, 0.75, 3); }, pc::kParamMix + 3, 75},
        {"match toggles off", [&] { plug->ToggleMatch(0); }, pc::kParamMatch, 0},
        {"chain bypass toggles on", [&] { plug->ToggleChainBypass(3); }, pc::kParamBypass + 3, 1},
        {"a list value rounds to its step", [&] { plug->SetParamFromUI(pc::kParamChain, 2.5, 3); }, pc::kParamChain, 3},
    };
    for (const Case& c : cases) {
        c.act();
        // Reads the parameter in its plain units, which may differ from the argument: SetMix takes
        // the fraction 0.75 and the parameter holds 75 percent.
        EXPECT_NEAR(plug->GetParam(c.param)->Value(), c.want, 1e-9) << c.what;
    }
    // Each single-gesture edit reached the host as begin, edit, end.
    EXPECT_EQ(inst->report().beginEdits, inst->report().endEdits);
    // The minimum is the number of rows, and that includes the two which leave the range at its
    // limit.
    EXPECT_GE(inst->report().edits.size(), std::size(cases));
}

// The first message is shown at 100 and the second at 102. At 103.5 the first one's three seconds
// are over but the second must stay; at 105.1 the second is over as well. A timer left running
// from the first message would clear the second too early.
TEST_F(VantorHost, ANewerMessageReplacesTheOlderAndEachLastsThreeSeconds) {
    auto [inst, plug] = Make();
    plug->ShowMessage(pc::msg::kLoaded);
    now += 2;
    plug->ShowMessage(pc::msg::kChainCopied);
    EXPECT_STREQ(plug->Message(), pc::msg::kChainCopied);
    now += 1.5;  // the first would have expired
    plug->OnIdle();
    EXPECT_STREQ(plug->Message(), pc::msg::kChainCopied);
    pc::ui::DisplayData d;
    plug->FillDisplay(d);
    EXPECT_STREQ(d.message, pc::msg::kChainCopied);
    now += 1.6;
    // Called before OnIdle on purpose: the display has to check the time itself, while the idle
    // call is what must have cleared the stored message.
    plug->FillDisplay(d);
    EXPECT_EQ(d.message, nullptr) << "an expired message is not shown even before the idle call";
    plug->OnIdle();
    EXPECT_EQ(plug->Message(), nullptr);
}

// The host's block of 16 frames is raised to 32 for the engine. The fake counts its Prepare calls,
// which tells a real change from a repeated reset.
TEST_F(VantorHost, ResetPreparesWithAtLeast32FramesAndOnlyWhenSomethingChanged) {
    auto [inst, plug] = Make(44100, 16);
    EXPECT_EQ(plug->Engine().MaxBlock(), 32);
    EXPECT_EQ(plug->Engine().SampleRate(), 44100);
    EXPECT_EQ(plug->Engine().Channels(), 2);
    plug->LoadIntoSlot(0, 0, Fake("fake:0:0"));
    auto* fake = static_cast<FakePlugin*>(plug->Engine().Plugin(0, 0).get());
    // Counted after loading, because FakeLoader has already prepared the plug-in once by then.
    const int prepares = fake->prepares;
    plug->OnReset();  // nothing changed
    EXPECT_EQ(fake->prepares, prepares);
    std::string error;
    // Only the rate differs from the first setup. The fake pointer is used again afterwards, so
    // the slot has to prepare the same object again and not load a new one.
    ASSERT_TRUE(inst->setup(48000, 16, 2, 2, true, &error)) << error;
    EXPECT_GT(fake->prepares, prepares);
    EXPECT_EQ(plug->Engine().SampleRate(), 48000);
}

// Covers the two steps of a channel change: the audio thread notices the narrower input, and the
// idle call then prepares the engine. The gain of -6.0206 dB halves the signal.
TEST_F(VantorHost, MonoInputWithStereoOutputIsOneChannelCopiedToTheSecond) {
    auto [inst, plug] = Make();
    inst->setBlockChannels(1, 2);
    plug->LoadIntoSlot(0, 0, Fake("fake:-6.0206:0"));
    const auto in = noise(2048, 3, 0.25);
    // The output of this render is thrown away; it is there to let the audio thread see the
    // one-channel input.
    inst->render({in}, 256);
    EXPECT_EQ(plug->Engine().Channels(), 2) << "the audio thread never prepares";
    host.idle();  // the next idle call prepares the engine for what the audio thread saw
    EXPECT_EQ(plug->Engine().Channels(), 1);
    const auto out = inst->render({in}, 256);
    ASSERT_EQ(out.size(), 2u);
    for (size_t i = 1000; i < 2048; ++i) {
        ASSERT_DOUBLE_EQ(out[1][i], out[0][i]) << i;
    }
    double peak = 0;
    // Two silent channels would be equal as well, so the peak shows that sound really came
    // through.
    for (size_t i = 1000; i < 2048; ++i) peak = std::max(peak, std::fabs(out[0][i]));
    EXPECT_GT(peak, 0.01);
}

// Zero and negative tempos are replaced by 120 before a hosted plug-in sees them, while a usable
// one such as 93.5 arrives unchanged.
TEST_F(VantorHost, AHostTempoOfZeroReachesHostedPluginsAs120) {
    auto [inst, plug] = Make();
    plug->LoadIntoSlot(0, 0, Fake("fake:0:0"));
    auto* fake = static_cast<FakePlugin*>(plug->Engine().Plugin(0, 0).get());
    struct Case {
        double tempo, want;
    } cases[] = {{0, 120}, {-5, 120}, {93.5, 93.5}};
    for (const Case& c : cases) {
        // Reset for each row, so the assertion below proves that this render reached the plug-in
        // and the tempo read is not left over from the row before.
        fake->calls = 0;
        inst->transport().tempo = c.tempo;
        inst->render({std::vector<double>(256, 0.1), std::vector<double>(256, 0.1)}, 256);
        ASSERT_GT(fake->calls, 0);
        EXPECT_DOUBLE_EQ(fake->transports[0].tempo, c.want) << c.tempo;
    }
}

// Both latency readings follow the load directly, without an idle call between, so the new value
// has to be in place when LoadIntoSlot returns. Removing the slot must bring it back to 0.
TEST_F(VantorHost, LatencyOfTheChainsReachesTheHostAsARestart) {
    auto [inst, plug] = Make();
    // Making the instance may have caused restarts already, so only the increase counts.
    const int before = inst->report().restarts.size();
    plug->LoadIntoSlot(1, 0, Fake("fake:0:1024"));
    EXPECT_EQ(inst->latency(), 1024u);
    EXPECT_EQ(plug->ReportedLatency(), 1024);
    EXPECT_GT(int(inst->report().restarts.size()), before);
    EXPECT_GE(inst->report().restartsWith(Steinberg::Vst::kLatencyChanged), 1);
    plug->RemoveSlot(1, 0);
    EXPECT_EQ(inst->latency(), 0u);
}

// The rows build on each other: the chain copied into 3 is the one later bypassed, moved and
// cleared. Bypassing, moving and clearing show no message of their own, so they expect the text of
// the copy, which stays because the clock stands still.
TEST_F(VantorHost, SlotOperationsShowTheirMessagesAndKeepMissingReferences) {
    auto [inst, plug] = Make();
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* message;
        std::function<bool()> holds;
    } cases[] = {
        {"a plug-in that loads, without an editor", [&] { plug->LoadIntoSlot(1, 2, Fake("fake:1:0", "Verb")); },
         pc::msg::kNoEditor, [&] { return plug->Engine().Info(1, 2).loaded && !plug->HasPluginWindow(1, 2); }},
        {"a plug-in that does not", [&] { plug->LoadIntoSlot(0, 0, Fake("gone", "Gone")); }, pc::msg::kLoadFailed,
         [&] { return !plug->Engine().Info(0, 0).loaded && plug->Engine().Info(0, 0).path == "gone"; }},
        {"reloading one still gone", [&] { plug->ReloadSlot(0, 0); }, pc::msg::kStillMissing,
         [&] { return plug->Engine().Info(0, 0).error == "no such plug-in"; }},
        {"reloading a loaded one", [&] { plug->ReloadSlot(1, 2); }, pc::msg::kLoaded,
         [&] { return plug->Engine().Info(1, 2).loaded; }},
        {"copying a chain", [&] { plug->CopyChain(1, 3); }, pc::msg::kChainCopied,
         [&] { return plug->Engine().Info(3, 2).loaded && plug->Engine().Info(3, 2).name == "Verb"; }},
        {"toggling a slot's bypass", [&] { plug->ToggleBypass(3, 2); }, pc::msg::kChainCopied,
         [&] { return plug->Engine().Info(3, 2).bypass; }},
        {"moving a slot", [&] { plug->MoveSlot(3, 2, 3, 5); }, pc::msg::kChainCopied,
         [&] { return plug->Engine().Info(3, 5).loaded && !plug->Engine().Info(3, 2).loaded; }},
        {"clearing a chain", [&] { plug->ClearChain(3); }, pc::msg::kChainCopied,
         [&] { return plug->Engine().Info(3, 5).path.empty(); }},
        {"resetting the integrated measurement", [&] { plug->ResetIntegrated(); }, pc::msg::kIntegratedReset,
         [&] { return plug->Engine().resetIntegrated.load(); }},
    };
    for (const Case& c : cases) {
        // Taken before each action, since every row has to start at least one new edit group of
        // its own.
        const int groups = inst->report().groupEditsStarted;
        c.act();
        EXPECT_STREQ(plug->Message(), c.message) << c.what;
        EXPECT_TRUE(c.holds()) << c.what;
        // The reset touches a measurement and no slot, so no group edit is asked of it. The row is
        // found by its text, so renaming it there means renaming it here.
        if (std::strcmp(c.what, "resetting the integrated measurement") != 0) {
            EXPECT_GT(inst->report().groupEditsStarted, groups) << c.what << ": the host hears of the change";
        }
    }
}

// Sets up one slot for each display state: loaded, bypassed, missing and empty. The mix travels as
// a fraction, is stored as 75 percent and must come back as 0.75.
TEST_F(VantorHost, FillDisplayMirrorsParametersSlotsAndTheInstalledListOnceFilled) {
    auto [inst, plug] = Make();
    plug->LoadIntoSlot(0, 0, Fake("fake:0:0", "Comp"));
    plug->LoadIntoSlot(0, 1, Fake("fake:0:0", "Eq"));
    plug->ToggleBypass(0, 1);
    plug->LoadIntoSlot(2, 7, Fake("gone", "Gone"));
    plug->SetMix(1, 0.75, 3);
    plug->SetTrim(2, -3.5, 3);
    pc::ui::DisplayData d;
    // Set before the call, because FillDisplay fills a structure that the control also keeps its
    // own fields in and must leave those as they are.
    d.settingsOpen = true;  // the control's own fields stay
    plug->FillDisplay(d);
    EXPECT_EQ(d.slots[0][0].state, pc::ui::SlotState::Loaded);
    EXPECT_EQ(d.slots[0][0].name, "Comp");
    EXPECT_EQ(d.slots[0][1].state, pc::ui::SlotState::Bypassed);
    EXPECT_EQ(d.slots[2][7].state, pc::ui::SlotState::Missing);
    EXPECT_EQ(d.slots[3][3].state, pc::ui::SlotState::Empty);
    EXPECT_EQ(d.slots[3][3].name, "");
    EXPECT_FLOAT_EQ(d.mix[1], 0.75f);
    EXPECT_FLOAT_EQ(d.trimDb[2], -3.5f);
    EXPECT_EQ(d.pluginCount, 0) << "the list has not been scanned";
    EXPECT_TRUE(d.settingsOpen);
    // Pins the version text, so raising the plug-in's version means changing this line too.
    EXPECT_STREQ(d.version, "v1.2.1");
    EXPECT_STREQ(d.formatName, "VST3");
    EXPECT_TRUE(d.rack[0]);
    EXPECT_FALSE(d.rack[1]);
}

// ---- state ------------------------------------------------------------------------------------------

namespace {
// Writes the state layout by hand: version, blob length, blob, one double per parameter, then
// optionally the tag with width, height and scale. The length is passed apart from the blob, so
// that a row can claim a size that does not match the bytes.
iplug::IByteChunk Chunk(std::int32_t version, std::int32_t length, const std::vector<std::uint8_t>& blob,
                        int params, bool tag, std::int32_t w = 1000, std::int32_t h = 760, float scale = 1) {
    iplug::IByteChunk c;
    c.Put(&version);
    c.Put(&length);
    c.PutBytes(blob.data(), int(blob.size()));
    for (int i = 0; i < params; ++i) {
        // Range gets 12 because a new instance starts at 24, so the value afterwards tells whether
        // the parameters were read.
        double v = i == pc::kParamRange ? 12 : 0;
        c.Put(&v);
    }
    if (tag) {
        const std::int32_t t = iplug::FourCC("KVZ1");
        c.Put(&t);
        c.Put(&w);
        c.Put(&h);
        c.Put(&scale);
    }
    return c;
}
}  // namespace

// Every setting is moved off its starting value before saving, so a field that was not restored
// shows up as a default. One slot holds a plug-in that cannot load, whose record has to survive as
// well.
TEST_F(VantorHost, SaveThenLoadInANewInstanceGivesBackSlotsParametersAndEditorSize) {
    auto [a, plugA] = Make();
    plugA->LoadIntoSlot(0, 0, Fake("fake:-6:0", "Comp"));
    plugA->LoadIntoSlot(1, 3, Fake("fake:2:512", "Verb"));
    plugA->ToggleBypass(0, 0);
    plugA->LoadIntoSlot(3, 7, Fake("gone", "Gone"));
    plugA->SetTrim(2, -7.5, 3);
    plugA->SetMode(1);
    plugA->StepRange(-4);
    plugA->SetEditorSize(1500, 1140, 1.5f);
    iplug::IByteChunk chunk;
    ASSERT_TRUE(plugA->SerializeState(chunk));

    auto [b, plugB] = Make();
    // The return value is the position after the last byte read, so equality with the size shows
    // that nothing was left over.
    EXPECT_EQ(plugB->UnserializeState(chunk, 0), chunk.Size());
    EXPECT_DOUBLE_EQ(static_cast<FakePlugin*>(plugB->Engine().Plugin(0, 0).get())->gainDb(), -6);
    EXPECT_DOUBLE_EQ(static_cast<FakePlugin*>(plugB->Engine().Plugin(1, 3).get())->gainDb(), 2);
    EXPECT_TRUE(plugB->Engine().Info(0, 0).bypass);
    EXPECT_FALSE(plugB->Engine().Info(1, 3).bypass);
    EXPECT_EQ(plugB->Engine().Info(1, 3).name, "Verb");
    EXPECT_FALSE(plugB->Engine().Info(3, 7).loaded);
    EXPECT_EQ(plugB->Engine().Info(3, 7).path, "gone");
    EXPECT_DOUBLE_EQ(plugB->GetParam(pc::kParamTrim + 2)->Value(), -7.5);
    EXPECT_DOUBLE_EQ(plugB->GetParam(pc::kParamMode)->Value(), 1);
    // The starting 24 less the 4 steps taken in the first instance.
    EXPECT_DOUBLE_EQ(plugB->GetParam(pc::kParamRange)->Value(), 20);
    EXPECT_EQ(plugB->GetEditorWidth(), 1500);
    EXPECT_EQ(plugB->GetEditorHeight(), 1140);
    EXPECT_FLOAT_EQ(plugB->GetEditorScale(), 1.5f);
    // Comes from the restored plug-in in chain 1, so loading a state must also renew the latency
    // the host is told.
    EXPECT_EQ(b->latency(), 512u);
    // Saved again, the unloadable record and everything else come back byte for byte.
    iplug::IByteChunk again;
    ASSERT_TRUE(plugB->SerializeState(again));
    // The size is asserted first, because memcmp reads the whole length of the first chunk from
    // both buffers.
    ASSERT_EQ(again.Size(), chunk.Size());
    EXPECT_EQ(std::memcmp(again.GetData(), chunk.GetData(), size_t(chunk.Size())), 0);
    // And through the host's own state stream.
    auto [c, plugC] = Make();
    std::string error;
    // Here the state goes through the format's own stream and not straight through SerializeState,
    // which covers the wrapping around the chunk.
    ASSERT_TRUE(c->loadState(a->saveState(), error)) << error;
    EXPECT_TRUE(plugC->Engine().Info(1, 3).loaded);
}

// A bad version, start or blob length returns -1 and changes nothing. Past that point reading goes
// on part by part, and what was read stays: with one parameter short the chains are already
// replaced, but the parameters keep their old values.
TEST_F(VantorHost, CraftedChunksAreRefusedOrReadAsFarAsTheyGo) {
    pc::SavedSlot s;
    s.ref = Fake("fake:3:0", "New");
    const std::vector<std::uint8_t> blob = pc::ChainEngine::Serialize({s});
    const int n = pc::kNumParams;
    // Version and length take 4 bytes each, every parameter 8, and the tag with its three values
    // 16. Starting at full - 2 leaves 2 bytes, too few even for the version.
    const int full = 8 + int(blob.size()) + 8 * n + 16;
    // The length 0x7FFFFFFC is chosen for the sum: adding the 8 header bytes passes the largest
    // int, so an end check done by addition could wrap to a negative number and let it through. An
    // editor size that is refused still returns the full position, because its bytes were read.
    struct Case {
        const char* what;
        iplug::IByteChunk chunk;
        int start;
        int want;            // -2: the chunk's size
        bool chainsReplaced;
        bool paramsRead;
        int width;           // editor width afterwards
    } cases[] = {
        {"whole", Chunk(1, int(blob.size()), blob, n, true, 1200, 912, 1.2f), 0, full, true, true, 1200},
        {"version 2", Chunk(2, int(blob.size()), blob, n, true), 0, -1, false, false, 1000},
        {"negative start", Chunk(1, int(blob.size()), blob, n, true), -4, -1, false, false, 1000},
        {"start past the end", Chunk(1, int(blob.size()), blob, n, true), full - 2, -1, false, false, 1000},
        {"negative blob length", Chunk(1, -1, blob, n, true), 0, -1, false, false, 1000},
        {"blob length past the end", Chunk(1, full, blob, n, true), 0, -1, false, false, 1000},
        {"blob length that wraps an int", Chunk(1, 0x7FFFFFFC, blob, n, true), 0, -1, false, false, 1000},
        {"empty blob keeps the chains", Chunk(1, 0, {}, n, true), 0, 8 + 8 * n + 16, false, true, 1000},
        {"broken blob keeps the chains", Chunk(1, 12, {0x31, 0x43, 0x50, 0x56, 1, 0, 0, 0, 9, 0, 0, 0}, n, false), 0,
         20 + 8 * n, false, true, 1000},
        {"short parameters", Chunk(1, int(blob.size()), blob, n - 1, false), 0, -2, true, false, 1000},
        {"no editor tag", Chunk(1, int(blob.size()), blob, n, false), 0, full - 16, true, true, 1000},
        {"forged giant editor size", Chunk(1, int(blob.size()), blob, n, true, 100000, 100000, 1), 0, full, true, true,
         1000},
        {"editor size below the limits", Chunk(1, int(blob.size()), blob, n, true, 700, 500, 0.7f), 0, full, true,
         true, 1000},
        {"largest editor size", Chunk(1, int(blob.size()), blob, n, true, 2000, 1520, 2), 0, full, true, true, 2000},
        {"NaN scale", Chunk(1, int(blob.size()), blob, n, true, 1500, 1140, std::nanf("")), 0, full, true, true, 1000},
    };
    for (Case& c : cases) {
        // A new instance for each row, so nothing a former chunk changed can hide a failure.
        auto [inst, plug] = Make();
        plug->LoadIntoSlot(0, 0, Fake("fake:0:0", "Old"));
        // Gives every row the same known width, which a refused editor size must leave at 1000.
        plug->SetEditorSize(1000, 760, 1);
        const int got = plug->UnserializeState(c.chunk, c.start);
        EXPECT_EQ(got, c.want == -2 ? c.chunk.Size() : c.want) << c.what;
        EXPECT_EQ(plug->Engine().Info(0, 0).name, c.chainsReplaced ? "New" : "Old") << c.what;
        EXPECT_EQ(plug->GetParam(pc::kParamRange)->Value(), c.paramsRead ? 12 : 24) << c.what;
        EXPECT_EQ(plug->GetEditorWidth(), c.width) << c.what;
    }
}

// Loads the built bundle and not the object linked into this program, so the fake loader and the
// clock play no part. The module has to exist; without it the test fails instead of being skipped.
TEST_F(VantorHost, EmptyChainsPassAudioUnchangedThroughTheBundle) {
    std::string error;
    auto module = Host::load(std::string(KV_BINARY_DIR) + "/plugins/KV Vantor.vst3", error);
    ASSERT_TRUE(module) << error;
    auto inst = host.create(module, "", error);
    ASSERT_TRUE(inst) << error;
    ASSERT_TRUE(inst->setup(48000, 512, 2, 2, true, &error)) << error;
    // Different signals on the two channels, so that swapped or merged channels would be noticed.
    const auto l = noise(8192, 1), r = sine(997, 48000, 8192);
    const auto out = inst->render({l, r}, 512);
    for (size_t i = 0; i < l.size(); ++i) {
        // Compared from the very first frame, so even a short fade or delay at the start would
        // fail.
        ASSERT_NEAR(out[0][i], l[i], 1e-6) << i;
        ASSERT_NEAR(out[1][i], r[i], 1e-6) << i;
    }
    EXPECT_EQ(inst->latency(), 0u);
}

// Without the probe the counts would prove nothing, so the test is skipped and does not pass by
// default.
TEST_F(VantorHost, ProcessingAllocatesNothingAndNeverWaitsForALock) {
    if (!AllocationProbe::installed()) GTEST_SKIP() << "the allocation probe is not linked into this test";
    auto [inst, plug] = Make();
    // Fills three slots in each of the four chains, each fake with 16 samples of latency, and the
    // rack switches below turn every chain on, so the render has the whole set to work through.
    for (int c = 0; c < 4; ++c)
        for (int s = 0; s < 3; ++s) plug->LoadIntoSlot(c, s, Fake("fake:-1:16"));
    plug->SetMode(1);
    for (int c = 0; c < 4; ++c) plug->SetParamFromUI(pc::kParamRack + c, 1, 3);
    const auto l = noise(48000, 9, 0.3), r = noise(48000, 10, 0.3);
    // The two parameter changes fall inside the render, so handling automation is held to the same
    // rule. Loading and switching are finished before it.
    inst->render({l, r}, 256, {{1000, pc::kParamTrim, 0.25}, {30000, pc::kParamChain, 1.0}});
    EXPECT_EQ(inst->processAllocations(), 0u);
    EXPECT_EQ(inst->processLocks(), 0u);
}

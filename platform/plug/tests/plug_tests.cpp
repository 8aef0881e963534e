// The plug-in framework and its VST3 wrapper, driven through the test host with the
// framework's test plug-in (KV Probe).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "probe_interface.h"
#include "iplug/IPlugParameter.h"
#include "iplug/IPlugVST3.h"
#include "kv/testhost.h"

using namespace kv::testhost;
using namespace kv::vst;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {
const std::string kProbeBundle = std::string(KV_BINARY_DIR) + "/test-fixtures/KV Probe.vst3";
constexpr uint32_t kGain = 0, kMode = 1, kActive = 2, kSteps = 3, kFreq = 4;

struct Fixture : testing::Test {
    Host host;
    Module::Ptr module;
    void SetUp() override {
        std::string error;
        module = Host::load(kProbeBundle, error);
        ASSERT_TRUE(module) << error;
    }
    std::unique_ptr<Instance> make(double rate = 48000, int block = 64, int in = 2, int out = 2, bool use64 = true) {
        std::string error;
        auto inst = host.create(module, "", error);
        EXPECT_TRUE(inst) << error;
        if (inst) {
            EXPECT_TRUE(inst->setup(rate, block, in, out, use64, &error)) << error;
        }
        return inst;
    }
    static IPtr<kvtest::IProbe> probe(Instance& inst) { return queryPtr<kvtest::IProbe>(inst.component()); }
    static double gainNormalized(double dB) { return (dB + 60.0) / 72.0; }
};

// Waits until `done` holds or `limit` has passed; true when it held. The limit only keeps a
// broken build from hanging the run.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A host like the VST3 hosts on Linux: no run loop on its context.
struct NoRunLoopFixture : Fixture {
    void SetUp() override {
        Fixture::SetUp();
        host.application().setOffersRunLoop(false);
    }
};
}  // namespace

TEST(Param, NormalisationShapesStepsAndTexts) {
    using iplug::IParam;
    IParam gain, mode, active, steps, freq;
    gain.InitDouble("Gain", 0, -24, 24, 0.1, "dB");
    mode.InitEnum("Mode", 1, {"Stereo", "Mid", "Side"});
    active.InitBool("Active", true, "", 0, "", "Off", "On");
    steps.InitInt("Steps", 3, 0, 10, "st");
    freq.InitDouble("Freq", 1000, 20, 20000, 1, "Hz", 0, "", IParam::ShapeExp());

    struct Case {
        const IParam* p;
        double value, normalized;
        const char* text;
    } cases[] = {
        {&gain, -24, 0.0, "-24.0"}, {&gain, 12, 0.75, "12.0"},     {&gain, 0, 0.5, "0.0"},
        {&mode, 2, 1.0, "Side"},    {&mode, 0, 0.0, "Stereo"},     {&active, 1, 1.0, "On"},
        {&steps, 5, 0.5, "5"},      {&freq, 20, 0.0, "20"},        {&freq, 20000, 1.0, "20000"},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.p->ToNormalized(c.value), c.normalized, 1e-12) << c.p->GetName() << " " << c.value;
        EXPECT_NEAR(c.p->FromNormalized(c.normalized), c.value, 1e-9) << c.p->GetName();
        std::string text;
        c.p->GetDisplay(c.value, false, text);
        EXPECT_EQ(text, c.text) << c.p->GetName();
        EXPECT_NEAR(c.p->StringToValue(text), c.value, 1e-9) << c.p->GetName();
    }
    EXPECT_NEAR(freq.FromNormalized(0.5), std::sqrt(20.0 * 20000.0), 1.0);  // geometric middle
    EXPECT_DOUBLE_EQ(mode.FromNormalized(0.3), 1.0);                         // stepped: nearest item
    EXPECT_DOUBLE_EQ(steps.FromNormalized(0.04), 0.0);
    EXPECT_EQ(mode.GetStepCount(), 2);
    EXPECT_EQ(gain.GetStepCount(), 0);
    gain.Set(99);
    EXPECT_DOUBLE_EQ(gain.Value(), 24);  // constrained
    gain.Set(std::nan(""));
    EXPECT_DOUBLE_EQ(gain.Value(), 0);  // a NaN falls back to the default
    std::string s;
    gain.GetDisplay(-0.04, false, s);
    EXPECT_EQ(s, "0.0");  // never "-0.0"
    IParam channel;
    channel.InitEnum("Channel", 0, 3, "", IParam::kFlagCannotAutomate, "", "Auto", "1", "2");
    EXPECT_EQ(channel.NDisplayTexts(), 3);
    channel.GetDisplay(1, false, s);
    EXPECT_EQ(s, "1");
    EXPECT_FALSE(channel.GetCanAutomate());
    EXPECT_DOUBLE_EQ(channel.StringToValue("Auto"), 0);
}

TEST_F(Fixture, ParameterListShowsNamesUnitsStepsDefaultsAndTheBypass) {
    auto inst = make();
    const auto params = inst->params();
    ASSERT_EQ(params.size(), 6u);
    EXPECT_EQ(params[0].title, "Gain");
    EXPECT_EQ(params[0].units, "dB");
    EXPECT_EQ(params[0].valueText, "0.0");
    EXPECT_NEAR(params[0].defaultNormalized, 60.0 / 72.0, 1e-12);
    EXPECT_EQ(params[1].stepCount, 2);
    EXPECT_TRUE(params[1].flags & ParameterInfo::kIsList);
    EXPECT_EQ(params[1].valueText, "B");
    EXPECT_EQ(params[2].valueText, "On");
    EXPECT_FALSE(params[3].flags & ParameterInfo::kCanAutomate);
    EXPECT_EQ(params[5].id, iplug::kBypassParamId);
    EXPECT_TRUE(params[5].flags & ParameterInfo::kIsBypass);
    EXPECT_EQ(inst->paramText(kFreq, 1.0), "20000");
}

TEST_F(Fixture, ParameterChangesArriveAtTheirSampleOffsets) {
    for (bool use64 : {true, false}) {
        auto inst = make(48000, 64, 2, 2, use64);
        auto p = probe(*inst);
        const std::vector<double> ones(256, 1.0);
        // Two changes in the second block, one in the fourth.
        const auto out = inst->render({ones, ones}, 64,
                                      {{64 + 37, kGain, gainNormalized(-6)},
                                       {64 + 50, kGain, gainNormalized(-12)},
                                       {192 + 5, kGain, gainNormalized(0)}});
        const double g6 = std::pow(10.0, -6.0 / 20), g12 = std::pow(10.0, -12.0 / 20);
        const double tol = use64 ? 1e-12 : 1e-6;
        for (int i = 0; i < 256; ++i) {
            const double want = i < 101 ? 1.0 : i < 114 ? g6 : i < 197 ? g12 : 1.0;
            ASSERT_NEAR(out[0][size_t(i)], want, tol) << "sample " << i << (use64 ? " (64-bit)" : " (32-bit)");
            ASSERT_NEAR(out[1][size_t(i)], want, tol) << "sample " << i;
        }
        kvtest::ParamEvent ev[8];
        const int n = p->takeParamEvents(ev, 8);
        ASSERT_EQ(n, 3);
        const int offsets[] = {37, 50, 5};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ev[i].paramIdx, int(kGain));
            EXPECT_EQ(ev[i].source, int(iplug::kHost));
            EXPECT_EQ(ev[i].offset, offsets[i]);
        }
    }
}

TEST_F(Fixture, StateSurvivesSaveNewInstanceAndLoad) {
    auto a = make();
    a->setParam(kGain, gainNormalized(-3.5));
    a->setParam(kMode, 1.0);
    a->setParam(kFreq, 0.25);
    std::vector<double> buf(64, 0.0);
    a->render({buf, buf}, 64);
    probe(*a)->setText("kept");
    const std::string saved = a->saveState();
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.substr(0, 4), "KVPS");

    auto b = make();
    std::string error;
    ASSERT_TRUE(b->loadState(saved, error)) << error;
    for (uint32_t id : {kGain, kMode, kActive, kSteps, kFreq})
        EXPECT_DOUBLE_EQ(b->paramNormalized(id), a->paramNormalized(id)) << id;
    EXPECT_NEAR(b->paramPlain(kGain), -3.5, 1e-9);
    char text[32];
    probe(*b)->getText(text, 32);
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(b->saveState(), saved);
    EXPECT_GT(probe(*b)->uiChangeCount(int(kGain)), 0);  // the interface hears of the load

    // Damaged states are refused and change nothing.
    const std::string before = b->saveState();
    std::string badMagic = saved;
    badMagic[0] = 'X';
    const std::string cases[] = {"", saved.substr(0, 10), saved.substr(0, saved.size() - 9), badMagic};
    for (const auto& bad : cases) {
        EXPECT_FALSE(b->loadState(bad, error)) << bad.size();
        EXPECT_EQ(b->saveState(), before);
    }
}

TEST_F(Fixture, AStateThePlugInRefusesHalfwayChangesNothing) {
    auto a = make();
    a->setParam(kGain, gainNormalized(-3.5));
    a->setParam(kMode, 1.0);
    std::vector<double> buf(64, 0.0);
    a->render({buf, buf}, 64);  // the values reach the plug-in with a block
    probe(*a)->setText("other");
    const std::string saved = a->saveState();
    // The frame is whole, but the plug-in's own bytes end after the parameter values: it
    // reads those and then refuses the missing text.
    constexpr int kHeader = 20, kValues = 5 * 8;
    ASSERT_GT(saved.size(), size_t(kHeader + kValues));
    std::string halfway = saved.substr(0, kHeader - 4);
    const int32_t size = kValues;
    halfway.append(reinterpret_cast<const char*>(&size), 4);
    halfway += saved.substr(kHeader, kValues);

    auto b = make();
    probe(*b)->setText("mine");
    const std::string before = b->saveState();
    std::string error;
    EXPECT_FALSE(b->loadState(halfway, error));
    EXPECT_EQ(b->saveState(), before);
    EXPECT_NEAR(b->paramPlain(kGain), 0.0, 1e-9);
    char text[32];
    probe(*b)->getText(text, 32);
    EXPECT_STREQ(text, "mine");
}

TEST_F(Fixture, SeveralInstancesInOneProcessKeepSeparateState) {
    auto a = make();
    auto b = make();
    a->setParam(kGain, gainNormalized(-6));
    b->setParam(kGain, gainNormalized(-20));
    probe(*a)->setText("first");
    probe(*b)->setText("second");
    const std::vector<double> ones(64, 1.0);
    const auto outA = a->render({ones, ones}, 64);
    const auto outB = b->render({ones, ones}, 64);
    EXPECT_NEAR(outA[0][10], std::pow(10.0, -6.0 / 20), 1e-12);
    EXPECT_NEAR(outB[0][10], std::pow(10.0, -20.0 / 20), 1e-12);
    char ta[16], tb[16];
    probe(*a)->getText(ta, 16);
    probe(*b)->getText(tb, 16);
    EXPECT_STREQ(ta, "first");
    EXPECT_STREQ(tb, "second");
    host.idle();
    EXPECT_NE(a->paramNormalized(kGain), b->paramNormalized(kGain));
}

TEST_F(Fixture, EditsFromThePluginReachHostAndProcessor) {
    auto inst = make();
    auto p = probe(*inst);
    p->editFromUI(int(kGain), gainNormalized(-12));
    auto& r = inst->report();
    ASSERT_EQ(r.edits.size(), 1u);
    EXPECT_EQ(r.edits[0].id, kGain);
    EXPECT_NEAR(r.edits[0].value, gainNormalized(-12), 1e-12);
    EXPECT_EQ(r.beginEdits, 1);
    EXPECT_EQ(r.endEdits, 1);
    kvtest::ParamEvent ev[4];
    ASSERT_EQ(p->takeParamEvents(ev, 4), 1);
    EXPECT_EQ(ev[0].source, int(iplug::kUI));
    const std::vector<double> ones(64, 1.0);
    EXPECT_NEAR(inst->render({ones, ones}, 64)[0][0], std::pow(10.0, -12.0 / 20), 1e-12);

    p->dirtyAll();
    EXPECT_EQ(r.groupEditsStarted, 1);
    EXPECT_EQ(r.groupEditsFinished, 1);
    EXPECT_EQ(r.edits.size(), 1u + 5u);
}

TEST_F(Fixture, LatencyChangesReachTheHost) {
    auto inst = make();
    auto p = probe(*inst);
    p->setLatency(128, false);
    EXPECT_EQ(inst->report().restartsWith(kLatencyChanged), 1);
    EXPECT_EQ(inst->latency(), 128u);
    p->setLatency(128, false);  // unchanged: no restart
    EXPECT_EQ(inst->report().restartsWith(kLatencyChanged), 1);

    // From the audio thread the host hears of it on the next idle tick.
    p->setLatency(256, true);
    std::vector<double> z(64, 0.0);
    inst->render({z, z}, 64);
    EXPECT_EQ(inst->latency(), 256u);
    EXPECT_EQ(inst->report().restartsWith(kLatencyChanged), 1);
    host.idle();
    EXPECT_EQ(inst->report().restartsWith(kLatencyChanged), 2);
}

TEST_F(Fixture, HostBypassPassesInputThrough) {
    auto inst = make();
    inst->setParam(kGain, 0.0);
    inst->setParam(iplug::kBypassParamId, 1.0, 32);
    const auto in = sine(1000, 48000, 64);
    const auto out = inst->render({in, in}, 64);
    EXPECT_LT(std::fabs(out[0][31]), 1e-3 * std::fabs(in[31]) + 1e-12);  // -60 dB before the bypass
    for (int i = 32; i < 64; ++i) EXPECT_EQ(out[0][size_t(i)], in[size_t(i)]);
    EXPECT_DOUBLE_EQ(inst->paramNormalized(iplug::kBypassParamId), 1.0);
}

TEST_F(Fixture, TrackContextTransportChannelsAndIdle) {
    auto inst = make();
    auto p = probe(*inst);
    inst->setChannelContext("Lead Vox", 0xFF3366CC);
    char name[32];
    p->getTrackName(name, 32);
    EXPECT_STREQ(name, "Lead Vox");
    int r, g, b;
    ASSERT_TRUE(p->getTrackColor(r, g, b));
    EXPECT_EQ((r << 16) | (g << 8) | b, 0x3366CC);

    inst->transport().playing = true;
    inst->transport().samplePos = 4800;
    std::vector<double> z(64, 0.0);
    inst->render({z, z}, 64);
    EXPECT_TRUE(p->lastTransportRunning());
    EXPECT_DOUBLE_EQ(p->lastSamplePos(), 4800);

    inst->setBlockChannels(1, 1);  // a mono track of a stereo arrangement
    inst->render({z, z}, 64);
    int in = 0, out = 0;
    p->lastConnected(in, out);
    EXPECT_EQ(in, 1);
    EXPECT_EQ(out, 1);

    const int idleBefore = p->idleCount();
    inst->setParam(kMode, 0.0);
    inst->render({z, z}, 64);
    EXPECT_EQ(p->uiChangeCount(int(kMode)), 0);  // not on the audio thread
    host.idle();
    EXPECT_EQ(p->idleCount(), idleBefore + 1);
    EXPECT_EQ(p->uiChangeCount(int(kMode)), 1);
}

TEST_F(Fixture, ArrangementsFollowTheChannelIOText) {
    std::string error;
    auto inst = host.create(module, "", error);
    ASSERT_TRUE(inst);
    EXPECT_TRUE(inst->setup(48000, 64, 1, 1, true, &error)) << error;
    EXPECT_EQ(inst->arrangedInputs(), 1);
    EXPECT_FALSE(inst->setup(48000, 64, 1, 2, true, &error));  // "1-1 2-2" has no 1-2
    EXPECT_EQ(error, "Plugin refused the bus arrangement");
    // More channels than the host has room for is a clear error, not a write past its tables.
    EXPECT_THROW(inst->setBlockChannels(65, 2), std::invalid_argument);
    EXPECT_THROW(inst->setBlockChannels(2, -1), std::invalid_argument);
}

// VST3 hosts on Linux hand their run loop to the editor's frame; ours also offer it on the
// host context. While the editor is open either way, its idle timer and its window-system
// connection are served by the host's loop, and only while needed.
TEST_F(Fixture, TheHostsRunLoopServesIdleAndTheEditorsConnection) {
    struct Case {
        const char* name;
        bool contextOffersLoop;
    } cases[] = {{"run loop on the frame only", false}, {"run loop on the context and the frame", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.application().setOffersRunLoop(c.contextOffersLoop);
        auto inst = make();
        auto p = probe(*inst);
        auto frameLoop = owned(new kv::vst::hosting::HostApplication("Frame loop"));
        std::string error;
        auto editor = inst->openEditor(error, kPlatformTypeHeadless, nullptr, frameLoop.get());
        ASSERT_TRUE(editor) << error;
        // Idle runs from exactly one loop: the context's when it has one, else the frame's.
        EXPECT_EQ(frameLoop->timerCount(), c.contextOffersLoop ? 0u : 1u);
        EXPECT_EQ(host.application().timerCount(), c.contextOffersLoop ? 1u : 0u);
        const int idleBefore = p->idleCount();
        frameLoop->runTimers(0, true);
        host.application().runTimers(0, true);
        EXPECT_EQ(p->idleCount(), idleBefore + 1);

        ASSERT_EQ(frameLoop->eventHandlerCount(), 1u);
        frameLoop->runEventHandlers();
        EXPECT_EQ(p->editorConnectionEvents(), 0);  // nothing to read yet
        ASSERT_TRUE(p->pokeEditorConnection());
        frameLoop->runEventHandlers();
        EXPECT_EQ(p->editorConnectionEvents(), 1);

        editor.reset();
        EXPECT_EQ(frameLoop->timerCount(), 0u);
        EXPECT_EQ(frameLoop->eventHandlerCount(), 0u);
        EXPECT_EQ(host.application().timerCount(), c.contextOffersLoop ? 1u : 0u);
        inst.reset();
        EXPECT_EQ(host.application().timerCount(), 0u);
    }
    host.application().setOffersRunLoop(true);
}

TEST_F(Fixture, EditorViewOpensSizesAndCloses) {
    auto inst = make();
    auto p = probe(*inst);
    auto view = owned(inst->controller()->createView(Steinberg::Vst::ViewType::kEditor));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHeadless), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
    ASSERT_EQ(view->attached(nullptr, kPlatformTypeHeadless), kResultOk);
    EXPECT_EQ(p->uiOpenCount(), 1);
    ViewRect r;
    view->getSize(&r);
    EXPECT_EQ(r.getWidth(), 400);
    EXPECT_EQ(r.getHeight(), 300);
    ViewRect big{0, 0, 1000, 100};
    EXPECT_EQ(view->checkSizeConstraint(&big), kResultTrue);
    EXPECT_EQ(big.getWidth(), 800);
    EXPECT_EQ(big.getHeight(), 150);
    ViewRect next{0, 0, 500, 400};
    EXPECT_EQ(view->onSize(&next), kResultOk);
    view->getSize(&r);
    EXPECT_EQ(r.getWidth(), 500);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(p->uiCloseCount(), 1);
    EXPECT_EQ(inst->controller()->createView("other"), nullptr);
}

TEST_F(Fixture, EditorResizeRequestsGoThroughTheHostFrame) {
    auto inst = make();
    auto p = probe(*inst);
    EXPECT_FALSE(p->requestEditorSize(600, 450));  // no editor open
    std::string error;
    auto editor = inst->openEditor(error);
    ASSERT_TRUE(editor) << error;
    ASSERT_TRUE(p->requestEditorSize(600, 450));
    ASSERT_EQ(inst->report().resizeRequests.size(), 1u);
    EXPECT_EQ(inst->report().resizeRequests[0].width, 600);
    EXPECT_EQ(editor->size().getWidth(), 600);
    EXPECT_EQ(editor->size().getHeight(), 450);
    editor.reset();
    EXPECT_EQ(p->uiCloseCount(), 1);
    EXPECT_FALSE(inst->openEditor(error, kPlatformTypeX11EmbedWindowID));
    EXPECT_EQ(error, "Plugin editor does not support X11EmbedWindowID");
}

TEST(AllocationProbeSelfCheck, CountsAllocationsAndLocksWhileArmed) {
    ASSERT_TRUE(AllocationProbe::installed());
    std::mutex m;
    AllocationProbe::reset();
    AllocationProbe::arm(true);
    auto* leak = new int(3);
    asm volatile("" : : "g"(leak) : "memory");  // keep the allocation
    m.lock();
    m.unlock();
    AllocationProbe::arm(false);
    delete leak;
    EXPECT_EQ(AllocationProbe::allocations(), 1u);
    EXPECT_EQ(AllocationProbe::locks(), 1u);
}

// A module's thread-local variables are set up lazily on each thread's first touch (with
// an allocation under the loader's lock), so a host's audio thread could pay for them in
// its first process call. The framework keeps none.
TEST(ModuleImage, HasNoThreadLocalStorage) {
    std::ifstream so(kProbeBundle + "/Contents/x86_64-linux/KV Probe.so", std::ios::binary);
    ASSERT_TRUE(so);
    Elf64_Ehdr eh{};
    ASSERT_TRUE(so.read(reinterpret_cast<char*>(&eh), sizeof eh));
    ASSERT_EQ(eh.e_ident[EI_CLASS], ELFCLASS64);
    int segments = 0;
    for (int i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph{};
        so.seekg(std::streamoff(eh.e_phoff + uint64_t(i) * eh.e_phentsize));
        ASSERT_TRUE(so.read(reinterpret_cast<char*>(&ph), sizeof ph));
        ++segments;
        EXPECT_NE(ph.p_type, uint32_t(PT_TLS)) << "segment " << i << " holds thread-local storage";
    }
    EXPECT_GT(segments, 0);
}

TEST_F(Fixture, AudioPathAllocatesNothingAndTakesNoLock) {
    ASSERT_TRUE(AllocationProbe::installed());
    for (bool use64 : {true, false}) {
        for (int block : {1, 64, 512}) {
            auto inst = make(48000, block, 2, 2, use64);
            const auto in = noise(2048, 7);
            std::vector<AutomationPoint> automation;
            for (int64_t s = 3; s < 2048; s += 97) automation.push_back({s, kGain, double(s % 13) / 13.0});
            automation.push_back({500, iplug::kBypassParamId, 1.0});
            automation.push_back({900, iplug::kBypassParamId, 0.0});
            inst->transport().playing = true;
            inst->render({in, in}, block, automation);
            EXPECT_EQ(inst->processAllocations(), 0u) << "block " << block;
            EXPECT_EQ(inst->processLocks(), 0u) << "block " << block;
        }
    }
}

// Without a run loop on the host's context the module idles on a thread of its own, from
// the first instance to the last, and a host that offers one keeps every tick.
TEST_F(NoRunLoopFixture, TheModulesOwnThreadIdlesFromTheFirstInstanceToTheLast) {
    auto a = make();
    auto pa = probe(*a);
    EXPECT_TRUE(pa->ownIdleRunning());
    EXPECT_TRUE(waitFor([&] { return pa->ownThreadIdleCount() >= 3; })) << "no idle without a host loop";
    // What process() leaves for the main thread arrives without any host idle.
    a->setParam(kMode, 0.0);
    std::vector<double> z(64, 0.0);
    a->render({z, z}, 64);
    EXPECT_TRUE(waitFor([&] { return pa->uiChangeCount(int(kMode)) == 1; }));

    auto b = make();
    auto pb = probe(*b);
    EXPECT_TRUE(waitFor([&] { return pb->ownThreadIdleCount() >= 3; }));
    a.reset();
    EXPECT_TRUE(pb->ownIdleRunning());  // one instance left
    b.reset();

    // The last one gone, the thread is stopped and joined; a context loop never starts it.
    host.application().setOffersRunLoop(true);
    auto c = make();
    auto pc = probe(*c);
    EXPECT_FALSE(pc->ownIdleRunning());
    const int idleBefore = pc->idleCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(pc->idleCount(), idleBefore);
    EXPECT_EQ(pc->ownThreadIdleCount(), 0);
    host.idle();
    EXPECT_EQ(pc->idleCount(), idleBefore + 1);
}

// The plug-in code keeps one main thread: the own thread's ticks of one instance never
// overlap host calls into another, though each call stays inside long enough to be caught.
TEST_F(NoRunLoopFixture, HostCallsAndOwnIdleTicksNeverOverlap) {
    auto ticking = make();
    auto called = make();
    auto p = probe(*called);
    p->setMainThreadDwell(300);
    const int overlapsBefore = p->mainThreadOverlaps();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    std::string error;
    int calls = 0;
    while (std::chrono::steady_clock::now() < end) {
        const std::string state = called->saveState();
        ASSERT_TRUE(called->loadState(state, error)) << error;
        ++calls;
    }
    p->setMainThreadDwell(0);
    // Back-to-back host calls let a waiting tick go first, so the other instance keeps ticking.
    EXPECT_GT(probe(*ticking)->ownThreadIdleCount(), 5);
    EXPECT_GT(calls, 5);
    EXPECT_EQ(p->mainThreadOverlaps(), overlapsBefore);
}

// An open editor whose frame offers a run loop takes the instance's ticks to the host's UI
// thread; the own thread skips it until the editor closes, and never calls the editor.
TEST_F(NoRunLoopFixture, AnEditorFramesRunLoopTakesOverTheTicksWhileOpen) {
    struct Case {
        const char* name;
        bool frameOffersLoop;
    } cases[] = {{"frame with a run loop", true}, {"frame without one", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto inst = make();
        auto p = probe(*inst);
        ASSERT_TRUE(waitFor([&] { return p->ownThreadIdleCount() >= 1; }));
        auto frameLoop = owned(new kv::vst::hosting::HostApplication("Frame loop"));
        std::string error;
        auto editor = inst->openEditor(error, kPlatformTypeHeadless, nullptr, c.frameOffersLoop ? frameLoop.get() : nullptr);
        ASSERT_TRUE(editor) << error;
        const int ownWhileOpen = p->ownThreadIdleCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (c.frameOffersLoop) {
            EXPECT_EQ(p->ownThreadIdleCount(), ownWhileOpen);
            const int idleBefore = p->idleCount();
            frameLoop->runTimers(0, true);
            EXPECT_EQ(p->idleCount(), idleBefore + 1);
        } else {
            EXPECT_GT(p->ownThreadIdleCount(), ownWhileOpen);  // background work goes on
        }
        EXPECT_EQ(p->editorCallsOnOwnThread(), 0);
        editor.reset();
        const int ownAfterClose = p->ownThreadIdleCount();
        EXPECT_TRUE(waitFor([&] { return p->ownThreadIdleCount() > ownAfterClose; }));
    }
}

// Latency that the plug-in changes while processing reaches the host's restartComponent
// within 100 ms, though the host never idles it.
TEST_F(NoRunLoopFixture, AudioThreadLatencyReachesTheHostWithin100ms) {
    auto inst = make();
    auto p = probe(*inst);
    p->setLatency(256, true);
    std::vector<double> z(64, 0.0);
    inst->render({z, z}, 64);
    const auto changed = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return inst->reportSnapshot().restartsWith(kLatencyChanged) == 1; }));
    const auto report = inst->reportSnapshot();
    EXPECT_LE(report.restartTimes.back() - changed, std::chrono::milliseconds(100));
    EXPECT_EQ(inst->latency(), 256u);
}

namespace {
bool probeModuleMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/KV Probe.so") != std::string::npos) return true;
    return false;
}
}  // namespace

// A host that loads the module, makes and drops an instance, calls ModuleExit and closes the
// library, again and again: each time the own thread has ended before the library goes.
TEST(ModuleUnload, OwnIdleThreadEndsBeforeTheLibraryIsClosedFiftyTimes) {
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string error;
        auto module = Host::load(kProbeBundle, error);
        ASSERT_TRUE(module) << error;
        {
            Host host;
            host.application().setOffersRunLoop(false);
            auto inst = host.create(module, "", error);
            ASSERT_TRUE(inst) << error;
            auto p = queryPtr<kvtest::IProbe>(inst->component());
            ASSERT_TRUE(p->ownIdleRunning());
            ASSERT_TRUE(waitFor([&] { return p->ownThreadIdleCount() >= 1; }));
        }
        module.reset();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizer builds keep the closed library mapped; there the fifty rounds show no
        // crash, leak or race, and the other builds show the library really goes.
#else
        ASSERT_FALSE(probeModuleMapped()) << "the library stayed loaded: the check would prove nothing";
#endif
    }
}

// A host that calls ModuleExit while an instance still lives stops the thread there too.
TEST(ModuleUnload, ModuleExitStopsTheOwnIdleThread) {
    std::string error;
    auto module = Host::load(kProbeBundle, error);
    ASSERT_TRUE(module) << error;
    Host host;
    host.application().setOffersRunLoop(false);
    auto inst = host.create(module, "", error);
    ASSERT_TRUE(inst) << error;
    auto p = queryPtr<kvtest::IProbe>(inst->component());
    ASSERT_TRUE(p->ownIdleRunning());
    void* handle = dlopen(Module::binaryPath(kProbeBundle).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(handle);
    auto moduleExit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    ASSERT_TRUE(moduleExit);
    EXPECT_TRUE(moduleExit());
    EXPECT_FALSE(p->ownIdleRunning());
    const int ticks = p->ownThreadIdleCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(p->ownThreadIdleCount(), ticks);
    dlclose(handle);
}

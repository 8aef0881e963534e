/*
 * Loads small test plug-ins through Vst3Plugin and checks what a host relies on: load errors, bus
 * layout, block rules, parameter flow, reload requests and threading. The usual path is
 * loadOrFail(), then reset() with a rate and block size, then process() on buffers that are
 * overwritten in place. Parameter values travel separately: the processor takes them at the next
 * block, while the controller is brought up to date by idle(). The last part runs the real
 * Frequency measurement over hosted plug-ins, and ends with the timers of the shared host context.
 */
#include "kelvane/host/main_thread_queue.h"
#include "kelvane/measure.h"
#include "plugin_util.h"
#include "kv/vst/hosting.h"

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

using kelvane::host::LoadOptions;
using kelvane::host::Vst3Plugin;
using kvtest::entry;
using kvtest::loadOrFail;

namespace {

double gainOf(double normalized) { return std::pow(10.0, (normalized * 48.0 - 24.0) / 20.0); }

std::vector<double> block(std::size_t n, double value) { return std::vector<double>(n, value); }

// Every sample equals expected (to within tolerance).
::testing::AssertionResult allNear(const std::vector<double>& v, double expected, double tolerance = 1e-12) {
    // Stops at the first sample outside the tolerance, so the message names where a deviation
    // begins. An empty vector passes.
    for (std::size_t i = 0; i < v.size(); ++i)
        if (std::fabs(v[i] - expected) > tolerance)
            return ::testing::AssertionFailure() << "sample " << i << " is " << v[i] << ", expected " << expected;
    return ::testing::AssertionSuccess();
}

// Class ids are written as four 32-bit words in uppercase hex, 32 digits in all. The match is
// exact: the same id in lowercase is refused below.
const char* kGainUid = "4B56A0010000000000000000000000A1";
const char* kWidenUid = "4B56A0060000000000000000000000A2";

}  // namespace

TEST(Vst3PluginLoad, RefusalsComeAsTexts) {
    struct Case {
        kelvane::host::PluginInfo info;
        const char* error;  // nullptr: any non-empty loader text
    } cases[] = {
        // Refused before the module is even opened.
        {entry("No Such Module", "", "Instrument|Synth"), "Instrument plugins are not supported by this analyzer"},
        {entry("KV Test Synth", "", "Fx|Instrument"), "Instrument plugins are not supported by this analyzer"},
        // Loaded by path alone: the module's own sub-categories tell.
        {entry("KV Test Synth"), "Instrument plugins are not supported by this analyzer"},
        {entry("No Such Module"), nullptr},
        {entry("KV Test Foreign"), nullptr},
        {entry("KV Test Gain", "4B56A0010000000000000000000000FF"), "Plugin class not found in module (rescan plugins)"},
        {entry("KV Test Gain", "4b56a0010000000000000000000000a1"), "Plugin class not found in module (rescan plugins)"},
        {entry("KV Test Empty"), "Plugin class not found in module (rescan plugins)"},
    };
    for (const Case& c : cases) {
        // Preset to a marker, so a load that fails without writing its reason cannot pass.
        std::string error = "stale";
        EXPECT_EQ(Vst3Plugin::load(c.info, error, {}), nullptr) << c.info.modulePath;
        if (c.error) EXPECT_EQ(error, c.error);
        else EXPECT_TRUE(!error.empty() && error != "stale") << c.info.modulePath;
    }
}

TEST(Vst3PluginLoad, DescribesTheClassActuallyOpened) {
    std::string error = "stale";
    // The lowercase "instrument" in the catalog entry does not trigger the instrument refusal, and
    // the sub-categories read back below are the module's own "Fx".
    auto gain = Vst3Plugin::load(entry("KV Test Gain", kGainUid, "Fx|instrument"), error, {});
    ASSERT_TRUE(gain) << error;
    // A successful load has to clear the old text, not just leave it alone.
    EXPECT_EQ(error, "");
    EXPECT_EQ(gain->info().name, "Test Gain");  // not the catalog's older name
    EXPECT_EQ(gain->info().uid, kGainUid);
    EXPECT_EQ(gain->info().subCategories, "Fx");
    EXPECT_EQ(gain->info().modulePath, kvtest::testModule("KV Test Gain"));

    // With no uid given, the first effect class in the module's factory order is opened, here
    // "Pair Cut" ahead of "Pair Widen".
    auto first = loadOrFail(entry("KV Test Pair"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->info().name, "Pair Cut");
    auto second = loadOrFail(entry("KV Test Pair", kWidenUid));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->info().name, "Pair Widen");
    EXPECT_EQ(second->info().vendor, "Kelvane Tests");  // from the factory
}

TEST(Vst3PluginLoad, SettlesTheMainBusLayout) {
    struct Case {
        const char* module;
        const char* uid;
        int in, out, outputChannelCount;
        bool is64;
    } cases[] = {
        {"KV Test Gain", "", 2, 2, 2, true},
        {"KV Test Latency", "", 2, 2, 2, false},
        {"KV Test Mono", "", 1, 1, 1, true},
        {"KV Test Pair", kWidenUid, 1, 2, 2, true},
        {"KV Test Stubborn", "", 4, 2, 2, true},  // refuses all: keeps its own layout
    };
    // The modules start from layouts that differ from the result on purpose. Mono starts as stereo
    // but accepts only 1 in, 1 out; Pair Widen starts as mono to mono but accepts only 1 in, 2
    // out. These rows therefore pass only if the host tries other layouts than the one it finds.
    for (const Case& c : cases) {
        auto p = loadOrFail(entry(c.module, c.uid));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->inputChannels(), c.in) << c.module;
        EXPECT_EQ(p->outputChannels(), c.out) << c.module;
        EXPECT_EQ(p->outputChannelCount(), c.outputChannelCount) << c.module;
        EXPECT_EQ(p->processes64Bit(), c.is64) << c.module;
    }
    LoadOptions offline;
    offline.offline = true;
    EXPECT_TRUE(loadOrFail(entry("KV Test Gain"), offline)->offline());
    EXPECT_FALSE(loadOrFail(entry("KV Test Gain"))->offline());
}

TEST(Vst3PluginProcess, BlockSizeRules) {
    auto p = loadOrFail(entry("KV Test Gain"));
    ASSERT_TRUE(p);
    std::vector<double> b = block(8192, 0.25);
    // The throw must come before the buffer is touched: the same buffer is still expected to hold
    // 0.25 after the first valid block, which the default 0 dB gain leaves unchanged.
    EXPECT_THROW(p->process(b.data(), 8192), std::logic_error);  // before reset
    p->reset(48000, 8192);
    p->process(b.data(), 8192);
    EXPECT_TRUE(allNear(b, 0.25));
    // The two values lie just outside the accepted range: zero, and one more than the 8192 that
    // was accepted above.
    for (std::uint64_t bad : {0ull, 8193ull}) {
        try {
            p->reset(48000, bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Unsupported block size");
        }
    }
    // The refused resets left the plug-in as it was.
    p->process(b.data(), 8192);
    try {
        // A smaller block is refused as well: the size must equal the one given to reset(), not
        // merely fit into it.
        p->process(b.data(), 4096);
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "process() before reset() or with a different block size");
    }
}

TEST(Vst3PluginProcess, RoutesChannels) {
    const std::size_t n = 64;
    struct Case {
        const char* module;
        const char* uid;
        double left, right;          // stereo inputs
        double outLeft, outRight;    // expected outputs of processStereo
        double monoOut;              // expected output of process with input `left`
    } cases[] = {
        {"KV Test Gain", "", 0.5, -0.25, 0.5, -0.25, 0.5},
        {"KV Test Mono", "", 0.5, -0.25, 0.25, 0.25, 0.25},   // one output serves both sides
        {"KV Test Pair", kWidenUid, 0.5, -0.25, 0.5, 0.5, 0.5},
        // Inputs 3 and 4 get the left signal, input 2 the right.
        {"KV Test Stubborn", "", 0.5, -0.25, 0.5, -0.25, 0.5},
    };
    // Expected values follow from the modules' formulas. Stubborn's left output is (0.5 + 0.5 +
    // 0.5) / 3 = 0.5 only if inputs 1, 3 and 4 carry the left signal. Mono gives 0.5 * 0.5 = 0.25
    // on both sides, so the right input of -0.25 plays no part; a mix of both sides would show up
    // here.
    for (const Case& c : cases) {
        auto p = loadOrFail(entry(c.module, c.uid));
        ASSERT_TRUE(p);
        p->reset(44100, n);
        std::vector<double> l = block(n, c.left), r = block(n, c.right);
        p->processStereo(l.data(), r.data(), n);
        EXPECT_TRUE(allNear(l, c.outLeft)) << c.module;
        EXPECT_TRUE(allNear(r, c.outRight)) << c.module;
        // A fresh buffer, because processStereo() has replaced the contents of l with output.
        std::vector<double> m = block(n, c.left);
        p->process(m.data(), n);
        EXPECT_TRUE(allNear(m, c.monoOut)) << c.module;
    }
}

TEST(Vst3PluginProcess, ThirtyTwoBitPluginWithLatency) {
    auto p = loadOrFail(entry("KV Test Latency"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->latencySamples(), 64u);
    // The block must be longer than the 64-sample delay, or the impulse from sample 0 would not
    // come out within this single call.
    p->reset(48000, 100);
    std::vector<double> b(100, 0.0);
    b[0] = 0.1;  // not exact in 32 bits: comes back widened from float
    p->process(b.data(), 100);
    // Exact comparison is intended: a pure delay adds no rounding beyond the one conversion to
    // float, so sample 64 must be the widened 0.1f and the rest exactly zero.
    for (std::size_t i = 0; i < b.size(); ++i) EXPECT_EQ(b[i], i == 64 ? double(0.1f) : 0.0) << i;
}

TEST(Vst3PluginParameters, ListsTheControllersParameters) {
    auto p = loadOrFail(entry("KV Test Gain"));
    ASSERT_TRUE(p);
    auto params = p->parameters();
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0].id, 1u);
    EXPECT_EQ(params[0].title, "Gain");
    EXPECT_EQ(params[0].units, "dB");
    EXPECT_EQ(params[0].valueText, "0.50");
    EXPECT_EQ(params[0].normalized, 0.5);
    EXPECT_FALSE(params[0].readOnly || params[0].hidden);
    EXPECT_TRUE(params[1].readOnly && !params[1].hidden);
    EXPECT_TRUE(params[2].hidden && !params[2].readOnly);
    EXPECT_EQ(params[2].normalized, 0.25);
}

TEST(Vst3PluginParameters, ChangesReachProcessorAtNextBlockAndControllerAtIdle) {
    const std::size_t n = 32;
    struct Case {
        double set, delivered;
    } cases[] = {{1.7, 1.0}, {-0.2, 0.0}, {0.75, 0.75}};
    for (const Case& c : cases) {
        // Loaded anew for each case, since the check before idle() expects the controller still at
        // its default of 0.5.
        auto p = loadOrFail(entry("KV Test Gain"));
        ASSERT_TRUE(p);
        p->reset(48000, n);
        p->setParameter(1, c.set);
        EXPECT_EQ(p->parameters()[0].normalized, 0.5);  // the controller waits for idle
        std::vector<double> b = block(n, 0.01);
        p->process(b.data(), n);
        // Out-of-range values are clamped to 0..1 before delivery: 1.7 acts as 1.0, or +24 dB, and
        // turns 0.01 into about 0.158. The tight tolerance over the whole block also rules out a
        // ramp or a late start.
        EXPECT_TRUE(allNear(b, 0.01 * gainOf(c.delivered), 1e-15)) << c.set;  // from sample 0 on
        p->idle();
        EXPECT_EQ(p->parameters()[0].normalized, c.delivered);
        // Changes made by the host through setParameter() do not count as edits; only those from
        // the plug-in's own editor do.
        EXPECT_EQ(p->editCount(), 0u);
    }
}

TEST(Vst3PluginParameters, EditorEditsAreCountedAndProcessed) {
    const std::size_t n = 32;
    auto p = loadOrFail(entry("KV Test Gain"));
    ASSERT_TRUE(p);
    auto control = kvtest::testControl(*p);
    ASSERT_TRUE(control);
    p->reset(48000, n);
    // Both edits arrive before a single block. The count records two, but only 0.75 may be heard:
    // 0.01 becomes about 0.0398, whereas 0.25 would give about 0.0025.
    control->edit(1, 0.25);
    control->edit(1, 0.75);
    EXPECT_EQ(p->editCount(), 2u);
    std::vector<double> b = block(n, 0.01);
    p->process(b.data(), n);
    EXPECT_TRUE(allNear(b, 0.01 * gainOf(0.75), 1e-15));  // the last edit wins, from sample 0
    b = block(n, 0.01);
    p->process(b.data(), n);  // nothing pending any more: the value stays
    EXPECT_TRUE(allNear(b, 0.01 * gainOf(0.75), 1e-15));
}

TEST(Vst3PluginParameters, ProcessorOutputReachesTheControllerAtIdle) {
    const std::size_t n = 16;
    auto p = loadOrFail(entry("KV Test Gain"));
    ASSERT_TRUE(p);
    p->reset(48000, n);
    std::vector<double> b = block(n, 0.5);
    p->process(b.data(), n);
    // parameters() reads the controller, so the value the processor has just reported for this
    // read-only parameter stays unseen until idle() passes it on.
    EXPECT_EQ(p->parameters()[1].normalized, 0.0);
    p->idle();
    EXPECT_EQ(p->parameters()[1].normalized, 0.5);
}

TEST(Vst3PluginLifecycle, ReloadRequestBlocksEveryLaterReset) {
    auto p = loadOrFail(entry("KV Test Gain"));
    ASSERT_TRUE(p);
    p->reset(48000, 64);
    kvtest::testControl(*p)->requestReload();
    // Tried twice to show that a refused reset does not use up the request; the plug-in has to be
    // loaded again.
    for (int i = 0; i < 2; ++i) {
        try {
            p->reset(48000, 64);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Plugin requested a reload (I/O changed); load it again before measuring");
        }
    }
}

TEST(Vst3PluginLifecycle, MainThreadCallsGoThroughTheRunner) {
    // Declared before the plug-in, as is the counter, so both outlive it: the runner kept in its
    // options refers to them.
    kelvane::host::MainThreadQueue queue;  // this thread is the main thread
    std::atomic<int> runnerCalls{0};
    LoadOptions options;
    options.runOnMainThread = [&](const std::function<void()>& f) {
        ++runnerCalls;
        queue.run(f);
    };
    auto p = loadOrFail(entry("KV Test Latency"), std::move(options));
    ASSERT_TRUE(p);
    std::atomic<bool> done{false};
    std::uint64_t latency = 0;
    std::string reloadError;
    std::vector<double> b(64, 0.0);
    std::thread worker([&] {
        latency = p->latencySamples();
        p->reset(48000, 64);
        p->process(b.data(), 64);
        kvtest::testControl(*p)->requestReload();
        try {
            p->reset(48000, 64);  // the error thrown on the main thread arrives here
        } catch (const std::runtime_error& e) {
            reloadError = e.what();
        }
        // Set last, after the plain variables are written. The main thread reads those only after
        // join(), so they need no lock.
        done = true;
    });
    // The main thread must keep draining here. Going straight to join() would deadlock, because
    // the worker waits for calls that only this loop carries out.
    while (!done) {
        queue.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker.join();
    EXPECT_EQ(latency, 64u);
    // One call for latencySamples() and one for each of the two resets make three, which leaves
    // none for process(): audio runs directly on the worker.
    EXPECT_EQ(runnerCalls.load(), 3);
    EXPECT_EQ(reloadError, "Plugin requested a reload (I/O changed); load it again before measuring");
}

namespace {

// The Frequency page over a hosted plug-in: flat magnitude and phase, and the latency the
// plug-in reported.
void expectFlat(Vst3Plugin& plugin, const char* latency) {
    // The ASSERT macros return from this helper only, so a failure here marks the test as failed
    // but does not stop the calling test.
    kelvane::Config config;
    config.fftSize = 8192;
    kelvane::Report report = kelvane::measure(kelvane::Page::Frequency, plugin, config, {});
    ASSERT_EQ(report.plots.size(), 2u);
    ASSERT_FALSE(report.plots[0].series.empty());
    ASSERT_FALSE(report.plots[1].series.empty());
    const auto& magnitude = report.plots[0].series[0].points;
    const auto& phase = report.plots[1].series[0].points;
    ASSERT_FALSE(magnitude.empty());
    for (const auto& pt : magnitude) ASSERT_NEAR(pt.y, 0.0, 0.01) << plugin.info().name << " at " << pt.x << " Hz";
    // Flat phase for the delaying module requires its latency to be taken out first: at 48 kHz, 64
    // samples would turn 1 kHz by 480 degrees.
    for (const auto& pt : phase) ASSERT_NEAR(pt.y, 0.0, 0.5) << plugin.info().name << " at " << pt.x << " Hz";
    ASSERT_FALSE(report.notes.empty());
    ASSERT_GE(report.notes[0].args.size(), 4u);
    EXPECT_EQ(report.notes[0].args[3], latency);
}

}  // namespace

TEST(Vst3PluginMeasure, FrequencyPageOfTestModules) {
    auto gain = loadOrFail(entry("KV Test Gain"));
    auto delay = loadOrFail(entry("KV Test Latency"));
    ASSERT_TRUE(gain && delay);
    expectFlat(*gain, "0");
    expectFlat(*delay, "64");
}

TEST(Vst3PluginMeasure, OrvaneAtDefaultsIsFlat) {
    // Skipped rather than failed when the plug-in has not been built, so the other tests can run
    // without it.
    if (!std::filesystem::exists(ORVANE_BINARY)) GTEST_SKIP() << "KV Orvane is not built: " << ORVANE_BUNDLE;
    kelvane::host::PluginInfo info;
    info.modulePath = ORVANE_BUNDLE;
    auto orvane = loadOrFail(info);
    ASSERT_TRUE(orvane);
    EXPECT_EQ(orvane->info().name, "KV Orvane");
    EXPECT_EQ(orvane->info().vendor, "Kelvane Audio");
    expectFlat(*orvane, "0");
}

// Plug-ins register their idle work as timers of the host context; idle() is the loop that fires them.
TEST(Vst3PluginLifecycle, IdleFiresThePluginsTimers) {
    // Lives on the stack, so the reference counts are dummies and nothing ever deletes it.
    struct Counter : Steinberg::Linux::ITimerHandler {
        int fired = 0;
        void onTimer() override { ++fired; }
        Steinberg::tresult queryInterface(const Steinberg::TUID, void**) override { return Steinberg::kNoInterface; }
        Steinberg::uint32 addRef() override { return 1; }
        Steinberg::uint32 release() override { return 1; }
    } counter;
    auto p = loadOrFail(entry("KV Test Gain"));
    ASSERT_TRUE(p);
    // This context is shared by the whole process, not owned by p, which is why a timer registered
    // here is fired by p->idle().
    auto loop = kv::vst::queryPtr<Steinberg::Linux::IRunLoop>(
        kv::vst::hosting::PluginContextFactory::instance().getPluginContext());
    ASSERT_TRUE(loop);
    ASSERT_EQ(loop->registerTimer(&counter, 1), Steinberg::kResultOk);
    p->idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // past the 1 ms period
    p->idle();
    // Must happen before the counter goes out of scope, or the shared loop would keep a pointer to
    // a dead object for later idle() calls.
    loop->unregisterTimer(&counter);
    // One firing per idle(): the first comes right after registration, and the second is single
    // although about five periods have passed, so missed periods are not made up.
    EXPECT_EQ(counter.fired, 2);
}

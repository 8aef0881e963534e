// KV Strakel's stream on a real sound server: a private JACK server on its dummy backend.
#include "jack_loopback.h"
#include "kelvane/translate.h"
#include "kv/gfx/headless.h"
#include "kv/testhost.h"
#include "sk_app/strakel.h"
#include "sk_app/strakel_shell.h"
#include "sk_io/audio_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using kv::testhost::AllocationProbe;

namespace {
// Atomic because the blocks are counted where the stream runs while the test's thread polls the
// totals.
std::atomic<std::uint64_t> gBlocks{0}, gAllocations{0}, gLocks{0};
// Called with true as a block begins and with false as it ends. The probe is reset and armed last
// on the way in and disarmed first on the way out, so the counting itself stays out of the result.
// The block count goes up last: whoever reads 20 blocks also sees what those 20 allocated and
// locked.
void countBlock(bool entering) {
    if (entering) {
        AllocationProbe::reset();
        AllocationProbe::arm(true);
        return;
    }
    AllocationProbe::arm(false);
    gAllocations += AllocationProbe::allocations();
    gLocks += AllocationProbe::locks();
    ++gBlocks;
}
}  // namespace

TEST(StrakelJack, TheAppOpensItsOutputOnlyStreamOnJackAndItsBlocksNeitherAllocateNorLock) {
    sk_io_test::JackServer server;
    std::string reason;
    if (!server.start(reason)) GTEST_SKIP() << reason;
    // Without an installed probe both counts would stay 0 and the test would pass without having
    // looked.
    ASSERT_TRUE(AllocationProbe::installed());
    const std::string dir = std::filesystem::temp_directory_path() / ("kv-strakel-jack-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Asked from the backend, so that the driver name in the settings file is spelled as the app's
    // own list has it.
    const std::string jack = sk_io::rtAudioBackend().apiDisplayName(RtAudio::UNIX_JACK);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // host reads it.
    std::ofstream(dir + "/settings.ini") << "[audio]\ndriver=" << jack << "\nbuffer=256\n";
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);

    kv::apphost::AppShell shell = sk_app::StrakelShell();
    iplug::AppHostOptions options;
    options.settingsPath = dir + "/settings.ini";
    iplug::IPlugAPPHost* host = iplug::IPlugAPPHost::Create(shell.makePlug, options);
    ASSERT_NE(host, nullptr);
    host->Init();
    // Set before the audio starts, so that the first block is observed as well.
    host->SetBlockObserver(&countBlock);
    ASSERT_TRUE(host->TryToChangeAudio()) << host->GetLastAudioError();
    EXPECT_TRUE(host->IsAudioRunning());
    EXPECT_EQ(host->GetSampleRate(), 48000.0);  // the dummy server's rate
    EXPECT_EQ(host->GetPlug()->NOutChansConnected(), 2);
    EXPECT_EQ(host->GetPlug()->NInChansConnected(), 0);
    EXPECT_EQ(host->GetLastAudioError(), "");
    // Wait for blocks to arrive (the dummy backend runs in real time).
    for (int i = 0; i < 500 && gBlocks.load() < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait gives up after about 500 times 10 ms, or five seconds. At 48000 Hz, 20 blocks of
    // 256 frames last only some 107 ms.
    ASSERT_GE(gBlocks.load(), 20u) << "the server delivered no blocks";
    EXPECT_EQ(gAllocations.load(), 0u);
    EXPECT_EQ(gLocks.load(), 0u);
    host->CloseAudio();
    EXPECT_FALSE(host->IsAudioRunning());
    // Destroys the host, so the raw pointer above must not be used after this.
    iplug::IPlugAPPHost::sInstance.reset();
    std::filesystem::remove_all(dir);
}

namespace {
// Has to match the app's own note word for word, as a dropout is recognised by this text alone.
constexpr const char* kDropout = "Audio dropout during the measurement: raise the buffer size under Audio I/O and repeat";

struct Spot final : iplug::igraphics::IControl {
    Spot() : IControl(iplug::igraphics::IRECT(0, 0, 10, 10)) {}
    void Draw(iplug::igraphics::IGraphics&) override {}
};

// Idle ticks until the app's job is collected; a guard against a hang, not a speed check.
bool finishJob(KVStrakel& app) {
    // At most 6000 ticks with 5 ms of sleep each, so about 30 seconds. The ticks are what clears
    // the job; sleeping alone would not.
    for (int i = 0; i < 6000 && app.job; ++i) {
        app.OnIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !app.job;
}

// Runs a job the app starts, again when it ended in a dropout (see sk_io_test::Dropouts).
// False when every attempt dropped out, after the test was failed or skipped for it.
template <class Start>
bool runWithoutDropout(KVStrakel& app, sk_io_test::Dropouts& dropouts, const std::string& what, Start start) {
    // The lambda answers whether this attempt dropped out, and run repeats it on that answer. The
    // dropout text is looked for among the note's arguments, with the key marker in front as the
    // app stores it.
    const bool ran = dropouts.run([&] {
        start();
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // lambda that returns bool.
        EXPECT_TRUE(app.job) << app.status.text;
        EXPECT_TRUE(finishJob(app));
        const auto& args = app.status.args;
        return std::find(args.begin(), args.end(), std::string(1, kelvane::kKeyMarker) + kDropout) != args.end();
    });
    if (!ran) dropouts.giveUp(what);
    return ran;
}
}  // namespace

TEST(StrakelJack, AHardwareInsertOverAPatchedLoopIsRoutedDetectedStoredAndMeasuresFlat) {
    sk_io_test::JackServer server;
    std::string reason;
    if (!server.start(reason)) GTEST_SKIP() << "no sound server: " << reason;
    sk_io_test::LoopbackPatch patch;
    ASSERT_TRUE(patch.ok());
    sk_io_test::Dropouts dropouts(server);
    const std::string dir = std::filesystem::temp_directory_path() / ("kv-strakel-jack-hw-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Also where the test ends early, skipped for its dropouts.
    struct AtEnd {
        // Destroyed after the app, which lives in the inner block, so the directory is still there
        // while the app shuts down. The reference stays valid because the dropouts object was
        // declared earlier.
        const sk_io_test::Dropouts& dropouts;
        std::string dir;
        ~AtEnd() {
            dropouts.tell();
            std::filesystem::remove_all(dir);
        }
    } atEnd{dropouts, dir};
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    {
        KVStrakel app{iplug::InstanceInfo{}};
        app.view.driver = sk_io::rtAudioBackend().apiDisplayName(RtAudio::UNIX_JACK);
        app.view.output = app.view.input = "system";
        app.view.rate = 48000;
        app.view.buffer = 2048;
        app.view.mode = 0;
        app.liveFollow = false;  // each step is started here
        ASSERT_TRUE(app.OpenWindow(nullptr, nullptr));
        // Goes before the graphics it drives: CloseWindow below deletes them.
        auto window = std::make_unique<kv::gfx::HeadlessWindow>(*app.GetUI());
        Spot spot;

        app.AddHardware(0);
        ASSERT_EQ(app.chains[0].size(), 1u);
        ASSERT_TRUE(app.driversRead);
        // True picks the send and false, below, the return.
        app.ShowRoutingMenu(0, 0, true, spot, spot.GetRECT());
        ASSERT_TRUE(window->answerMenuByText("Out 1"));
        app.ShowRoutingMenu(0, 0, false, spot, spot.GetRECT());
        ASSERT_TRUE(window->answerMenuByText("In 1"));
        const sk_app::Slot& insert = *app.chains[0][0];
        // The menu counts channels from 1 and the slot from 0, so "Out 1" becomes first channel 0
        // with a count of 1.
        EXPECT_EQ((std::vector<std::uint32_t>{insert.sendFirst, insert.sendCount, insert.returnFirst, insert.returnCount}),
                  (std::vector<std::uint32_t>{0, 1, 0, 1}));

        // Comes before the measurement, because a hardware insert whose round trip is not known at
        // this rate is refused.
        if (!runWithoutDropout(app, dropouts, "the latency detection", [&] { app.DetectLatency(0, 0); })) return;
        ASSERT_EQ(app.status.text, "Latency measured for {0}: {1} samples.") << kelvane::formatNote(app.status, app.uiLang);
        EXPECT_TRUE(insert.roundTripMeasured);
        EXPECT_EQ(insert.roundTripRate, 48000u);
        // A bound and not a fixed value: 16384 samples, about a third of a second at this rate.
        EXPECT_LT(insert.roundTripSamples, 4096u * 4);

        // Otherwise an idle tick in finishJob could start a Pre-Test or live job of its own.
        app.preTestPending = app.livePending = false;
        if (!runWithoutDropout(app, dropouts, "the measurement",
                               [&] { app.StartMeasurement(kelvane::Page::Frequency, false); }))
            return;
        ASSERT_TRUE(app.results[0].count(kelvane::Page::Frequency)) << kelvane::formatNote(app.status, app.uiLang);
        const auto& magnitude = app.results[0][kelvane::Page::Frequency].plots.at(0).series.at(0).points;
        // Counts the points checked, so that a curve with no points between 100 and 10000 Hz
        // cannot pass as flat.
        int inBand = 0;
        for (const auto& p : magnitude) {
            if (p.x < 100 || p.x > 10000) continue;
            ++inBand;
            EXPECT_NEAR(p.y, 0.0, 0.1) << "at " << p.x << " Hz";
        }
        EXPECT_GT(inBand, 10);
        window.reset();
        app.CloseWindow();
    }
}

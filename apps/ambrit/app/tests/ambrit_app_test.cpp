// KV Ambrit's app object without a window: configuration, rate changes, the state chunk
// parked until the idle tick, the default preset on the second tick, and the audio callback.
#include "ambrit/ambrit_app.h"
#include "ambrit/ambrit_shell.h"
#include "kv/testhost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;
using kv::testhost::AllocationProbe;

namespace {

// Settings and presets of each test in a private folder.
struct PrivateHome {
    fs::path root;
    std::string saved;
    PrivateHome() {
        root = fs::temp_directory_path() / ("kv-ambrit-app-" + std::to_string(getpid()));
        // The folder is named by process id, so each test in one run reuses it and must clear what
        // is there.
        fs::remove_all(root);
        fs::create_directories(root);
        // The leading "=" tells a variable set to nothing, saved as "=", from one that was not
        // set, saved as empty. The destructor skips that character when it restores the value.
        if (const char* x = std::getenv("XDG_CONFIG_HOME")) saved = std::string("=") + x;
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    }
    // Tests declare the home before their apps, so the apps are destroyed while the folder and the
    // variable still exist.
    ~PrivateHome() {
        if (saved.empty()) unsetenv("XDG_CONFIG_HOME");
        else setenv("XDG_CONFIG_HOME", saved.c_str() + 1, 1);
        fs::remove_all(root);
    }
};

std::unique_ptr<KVAmbrit> makeApp() { return std::make_unique<KVAmbrit>(iplug::InstanceInfo{}); }

}  // namespace

TEST(AmbritApp, TheWrapperGetsAStereoEffectWithChunksAndAFixedSizeWindow) {
    const iplug::Config c = ambrit_app::AmbritConfig();
    EXPECT_EQ(c.channelIOStr, "2-2");
    EXPECT_EQ(c.pluginName, "KV Ambrit");
    EXPECT_EQ(c.vendorVersion, 65794);
    EXPECT_TRUE(c.plugDoesChunks);
    EXPECT_FALSE(c.plugHostResize);
    EXPECT_EQ(c.nParams, 0);
    EXPECT_EQ(c.plugWidth, 1584);
    EXPECT_EQ(c.plugHeight, 992);
    EXPECT_EQ(c.plugMinWidth, 528);
    EXPECT_EQ(c.plugMaxHeight, 2976);
    EXPECT_EQ(c.uniqueID, iplug::FourCC("Ambr"));
}

TEST(AmbritApp, TheMenuBarHoldsFileDebugAndHelp) {
    const auto menu = ambrit_app::AmbritMenu();
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].text, "&File");
    EXPECT_EQ(menu[1].text, "&Debug");
    EXPECT_EQ(menu[1].items.size(), 5u);
    EXPECT_EQ(menu[2].text, "&Help");
    EXPECT_EQ(ambrit_app::AmbritShell().appName, "KV Ambrit");
}

TEST(AmbritApp, TheCrossfadeLastsFifteenMillisecondsButNeverUnderSixteenSamples) {
    struct Case {
        double rate;
        int samples;
    };
    // 1000 Hz comes to 15 samples and 0 Hz to none; both are raised to 16.
    for (const Case& c : {Case{48000, 720}, Case{44100, 662}, Case{96000, 1440}, Case{1000, 16}, Case{0, 16}})
        EXPECT_EQ(ambrit_app::FadeSamplesFor(c.rate), c.samples) << c.rate;
}

TEST(AmbritApp, StartsAt48kHzAndTakesOnlyTheLastOfTwoRatesAtTheNextIdleTick) {
    PrivateHome home;
    auto app = makeApp();
    // The app comes from the heap here, so this checks that the allocation respects the class's
    // alignment.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(app.get()) % 64, 0u);
    EXPECT_EQ(app->engine.sampleRate, 48000);
    EXPECT_EQ(app->renderer.fadeSamples, 720);
    EXPECT_EQ(app->renderer.tap, app->scopeTap.get());
    // No idle tick runs between the two resets, so 96000 replaces 44100 before the engine has seen
    // it.
    app->ResetStream(44100, 256, 2, 2);
    app->ResetStream(96000, 256, 2, 2);
    EXPECT_EQ(app->renderer.fadeSamples, 1440);   // the audio side follows at once
    EXPECT_EQ(app->engine.sampleRate, 48000);     // the engine waits for the UI thread
    app->OnIdle();
    EXPECT_EQ(app->engine.sampleRate, 96000);
    EXPECT_EQ(app->pendingRate.load(), 0.0);
    // The same tick also feeds the analysis, which takes its rate from the engine just configured.
    EXPECT_EQ(app->analysisRate, 96000);
}

TEST(AmbritApp, AStateChunkIsParkedUntilTheIdleTickAndARefusedOneChangesNothing) {
    PrivateHome home;
    auto source = makeApp();
    // Both values differ from a new app's, so finding them in the target proves that they came
    // through the chunk.
    source->engine.matching = false;
    source->engine.trimB = -3.5;
    iplug::IByteChunk chunk;
    ASSERT_TRUE(source->SerializeState(chunk));

    auto target = makeApp();
    // The returned position is the chunk's end: the state is all that it holds.
    EXPECT_EQ(target->UnserializeState(chunk, 0), chunk.Size());
    EXPECT_TRUE(target->statePending);
    EXPECT_TRUE(target->engine.matching);  // not applied yet
    target->OnIdle();
    EXPECT_FALSE(target->statePending);
    EXPECT_TRUE(target->pendingState.empty());
    EXPECT_FALSE(target->engine.matching);
    EXPECT_DOUBLE_EQ(target->engine.trimB, -3.5);

    auto other = makeApp();
    iplug::IByteChunk bad;
    // Four bytes are enough to pass the length check, so the refusal comes from the unknown
    // version.
    const int version = 7;
    bad.Put(&version);
    EXPECT_LT(other->UnserializeState(bad, 0), 0);
    EXPECT_FALSE(other->statePending);
    // Had the refused chunk set this flag, it would have kept the default preset from loading.
    EXPECT_FALSE(other->stateReceived);
}

TEST(AmbritApp, TheDefaultPresetLoadsOnTheSecondTickUnlessAStateArrivedFirst) {
    struct Case {
        const char* name;
        bool stateFirst;
        bool fileExists;
        bool loaded;
    };
    for (const Case& c : {Case{"plain start", false, true, true}, Case{"state restored first", true, true, false},
                          Case{"default preset file gone", false, false, false}}) {
        PrivateHome home;
        const fs::path preset = home.root / "start.ampreset";
        {
            auto writer = makeApp();
            // The preset is saved with matching off, while a new app has it on, so matching shows
            // below whether the preset was loaded.
            writer->engine.matching = false;
            if (c.fileExists) {
                ASSERT_TRUE(writer->presets.save(preset.string()));
            }
        }
        auto app = makeApp();
        app->presets.settings.defaultPreset = preset.string();
        // The chunk comes from an untouched app, so restoring it leaves matching on and the preset
        // path empty, just as if nothing had been loaded.
        if (c.stateFirst) {
            auto source = makeApp();
            iplug::IByteChunk chunk;
            source->SerializeState(chunk);
            ASSERT_GT(app->UnserializeState(chunk, 0), 0);
        }
        // The first tick only counts for the default preset, but it already applies a parked
        // state.
        app->OnIdle();
        EXPECT_TRUE(app->presets.currentPath.empty()) << c.name << ": loaded on the first tick";
        app->OnIdle();
        EXPECT_EQ(app->presets.currentPath == preset.string(), c.loaded) << c.name;
        EXPECT_EQ(!app->engine.matching, c.loaded) << c.name;
    }
}

TEST(AmbritApp, TheAudioCallbackWritesSilenceWithoutFilesAndNeitherAllocatesNorLocks) {
    // Without the probe in place the zero counts below would prove nothing.
    ASSERT_TRUE(AllocationProbe::installed());
    PrivateHome home;
    auto app = makeApp();
    app->ResetStream(48000, 512, 2, 2);
    // The waiting rate is taken up before the probe is armed, so the engine's setup is not
    // counted.
    app->OnIdle();
    kelvane::RenderCommand play;
    play.code = kelvane::RenderCommand::Play;
    play.value = 1.0;
    // With play queued, the callback is measured as it carries out a command, not just standing
    // still.
    ASSERT_TRUE(app->engine.queue(play));
    // Filled with ones, so a zero afterwards was written by the callback and not left over.
    std::vector<double> left(512, 1.0), right(512, 1.0);
    double* outs[2] = {left.data(), right.data()};
    AllocationProbe::reset();
    AllocationProbe::arm(true);
    for (int i = 0; i < 20; ++i) app->ProcessBlock(nullptr, outs, 512);
    // Disarmed before the checks, so that their own allocations are not counted.
    AllocationProbe::arm(false);
    EXPECT_EQ(AllocationProbe::allocations(), 0u);
    EXPECT_EQ(AllocationProbe::locks(), 0u);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(left[std::size_t(i)], 0.0) << i;
    for (int i = 0; i < 512; ++i) ASSERT_EQ(right[std::size_t(i)], 0.0) << i;
}

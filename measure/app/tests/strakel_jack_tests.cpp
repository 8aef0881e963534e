// KV Strakel's stream on a real sound server: a private JACK server on its dummy backend.
#include "jack_loopback.h"
#include "kv/testhost.h"
#include "sk_app/strakel_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using kv::testhost::AllocationProbe;

namespace {
std::atomic<std::uint64_t> gBlocks{0}, gAllocations{0}, gLocks{0};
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
    ASSERT_TRUE(AllocationProbe::installed());
    const std::string dir = std::filesystem::temp_directory_path() / ("kv-strakel-jack-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string jack = sk_io::rtAudioBackend().apiDisplayName(RtAudio::UNIX_JACK);
    std::ofstream(dir + "/settings.ini") << "[audio]\ndriver=" << jack << "\nbuffer=256\n";
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);

    kv::apphost::AppShell shell = sk_app::StrakelShell();
    iplug::AppHostOptions options;
    options.settingsPath = dir + "/settings.ini";
    iplug::IPlugAPPHost* host = iplug::IPlugAPPHost::Create(shell.makePlug, options);
    ASSERT_NE(host, nullptr);
    host->Init();
    host->SetBlockObserver(&countBlock);
    ASSERT_TRUE(host->TryToChangeAudio()) << host->GetLastAudioError();
    EXPECT_TRUE(host->IsAudioRunning());
    EXPECT_EQ(host->GetSampleRate(), 48000.0);  // the dummy server's rate
    EXPECT_EQ(host->GetPlug()->NOutChansConnected(), 2);
    EXPECT_EQ(host->GetPlug()->NInChansConnected(), 0);
    EXPECT_EQ(host->GetLastAudioError(), "");
    // Wait for blocks to arrive (the dummy backend runs in real time).
    for (int i = 0; i < 500 && gBlocks.load() < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(gBlocks.load(), 20u) << "the server delivered no blocks";
    EXPECT_EQ(gAllocations.load(), 0u);
    EXPECT_EQ(gLocks.load(), 0u);
    host->CloseAudio();
    EXPECT_FALSE(host->IsAudioRunning());
    iplug::IPlugAPPHost::sInstance.reset();
    std::filesystem::remove_all(dir);
}

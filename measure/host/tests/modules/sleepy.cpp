// KV Test Sleepy: unity gain, but every block takes ten seconds, as a plug-in that hangs in
// its audio processing for a while: well past the 5 s a quitting host waits, even when a loaded
// machine delays the test's own steps by seconds. When KV_TEST_SLEEPY_INSIDE names a file, each
// block first creates it, so a test knows the processing thread is inside the plug-in before it
// acts on that.
#include "kit.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {
using namespace kvtest;

void sayInside() {
    const char* path = std::getenv("KV_TEST_SLEEPY_INSIDE");
    if (!path || !*path) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}

const EffectDef sleepy{
    "Test Sleepy",
    Uid(0x4B56A00B, 0, 0, 0xA1),
    Uid(0x4B56A00B, 0, 0, 0xC1),
    {},
    0,
    SpeakerArr::kStereo,
    SpeakerArr::kStereo,
    0,
    true,
    [](SpeakerArrangement i, SpeakerArrangement o) {
        return i == o && (i == SpeakerArr::kStereo || i == SpeakerArr::kMono);
    },
    [](const std::vector<double>& in, const std::vector<double>&, int32 ch) { return in[std::size_t(ch) % in.size()]; },
    "Kelvane Tests",
    false,
    [] {
        sayInside();
        std::this_thread::sleep_for(std::chrono::seconds(10));
    },
};
}  // namespace

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() { return kvtest::makeFactory({&sleepy}); }

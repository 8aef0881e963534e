// KV Test Sleepy: unity gain, but every block takes ten seconds, as a plug-in that hangs in
// its audio processing for a while: well past the 5 s a quitting host waits, even when a loaded
// machine delays the test's own steps by seconds.
#include "kit.h"

#include <chrono>
#include <thread>

namespace {
using namespace kvtest;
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
    [] { std::this_thread::sleep_for(std::chrono::seconds(10)); },
};
}  // namespace

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() { return kvtest::makeFactory({&sleepy}); }

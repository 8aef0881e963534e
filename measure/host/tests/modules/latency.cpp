// KV Test Latency: unity gain, 32-bit only, delayed by the 64 samples it reports; its
// component and controller fail to write their states.
#include "kit.h"

namespace {
using namespace kvtest;
const EffectDef latency{
    "Test Latency",
    Uid(0x4B56A002, 0, 0, 0xA1),
    Uid(0x4B56A002, 0, 0, 0xC1),
    {},
    64,
    SpeakerArr::kStereo,
    SpeakerArr::kStereo,
    0,
    false,
    [](SpeakerArrangement i, SpeakerArrangement o) { return i == o && i == SpeakerArr::kStereo; },
    [](const std::vector<double>& in, const std::vector<double>&, int32 ch) { return in[std::size_t(ch)]; },
    "Kelvane Tests",
    true,
};
}  // namespace

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() { return kvtest::makeFactory({&latency}); }

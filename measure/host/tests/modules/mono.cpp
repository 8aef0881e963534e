// KV Test Mono: accepts one input and one output channel only; halves the signal.
#include "kit.h"

namespace {
using namespace kvtest;
const EffectDef mono{
    "Test Mono",
    Uid(0x4B56A003, 0, 0, 0xA1),
    Uid(0x4B56A003, 0, 0, 0xC1),
    {},
    0,
    SpeakerArr::kStereo,
    SpeakerArr::kStereo,
    0,
    true,
    [](SpeakerArrangement i, SpeakerArrangement o) { return i == SpeakerArr::kMono && o == SpeakerArr::kMono; },
    [](const std::vector<double>& in, const std::vector<double>&, int32) { return in[0] * 0.5; },
};
}  // namespace

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() { return kvtest::makeFactory({&mono}); }

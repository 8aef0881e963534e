// KV Test Pair: two effect classes in one module. "Pair Cut" lowers the level by 6 dB;
// "Pair Widen" accepts only mono in, stereo out and sends the input to both sides; it
// leaves its vendor to the factory.
#include "kit.h"

namespace {
using namespace kvtest;
const EffectDef cut{
    "Pair Cut",
    Uid(0x4B56A006, 0, 0, 0xA1),
    Uid(0x4B56A006, 0, 0, 0xC1),
    {},
    0,
    SpeakerArr::kStereo,
    SpeakerArr::kStereo,
    0,
    true,
    [](SpeakerArrangement i, SpeakerArrangement o) { return i == o && i == SpeakerArr::kStereo; },
    [](const std::vector<double>& in, const std::vector<double>&, int32 ch) {
        return in[std::size_t(ch)] * 0.5011872336272722;
    },
};
const EffectDef widen{
    "Pair Widen",
    Uid(0x4B56A006, 0, 0, 0xA2),
    Uid(0x4B56A006, 0, 0, 0xC2),
    {},
    0,
    SpeakerArr::kMono,
    SpeakerArr::kMono,
    0,
    true,
    [](SpeakerArrangement i, SpeakerArrangement o) { return i == SpeakerArr::kMono && o == SpeakerArr::kStereo; },
    [](const std::vector<double>& in, const std::vector<double>&, int32) { return in[0]; },
    "",
};
}  // namespace

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() {
    return kvtest::makeFactory({&cut, &widen}, "Fx|Spatial");
}

// KV Test Synth: an instrument class (silent), listed but never hosted.
#include "kit.h"

namespace {
using namespace kvtest;
const EffectDef synth{
    "Test Synth",
    Uid(0x4B56A005, 0, 0, 0xA1),
    Uid(0x4B56A005, 0, 0, 0xC1),
    {},
    0,
    SpeakerArr::kStereo,
    SpeakerArr::kStereo,
    0,
    true,
    [](SpeakerArrangement, SpeakerArrangement) { return true; },
    [](const std::vector<double>&, const std::vector<double>&, int32) { return 0.0; },
};
}  // namespace

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() {
    return kvtest::makeFactory({&synth}, "Instrument|Synth");
}

// KV Test Stubborn: refuses every bus layout and keeps its own: four inputs, two outputs.
// Left output averages inputs 1, 3 and 4; right output is input 2.
#include "kit.h"

namespace {
using namespace kvtest;
const EffectDef stubborn{
    "Test Stubborn",
    Uid(0x4B56A004, 0, 0, 0xA1),
    Uid(0x4B56A004, 0, 0, 0xC1),
    {},
    0,
    kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerLfe,
    SpeakerArr::kStereo,
    0,
    true,
    [](SpeakerArrangement, SpeakerArrangement) { return false; },
    [](const std::vector<double>& in, const std::vector<double>&, int32 ch) {
        return ch == 0 ? (in[0] + in[2] + in[3]) / 3.0 : in[1];
    },
};
}  // namespace

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() { return kvtest::makeFactory({&stubborn}); }

// KV Test Gain: gain over -24..+24 dB (unity at the default), an output peak meter, a
// hidden parameter and component and controller state.
#include "kit.h"

namespace {
using namespace kvtest;

double gainOf(double normalized) { return std::pow(10.0, (normalized * 48.0 - 24.0) / 20.0); }

const EffectDef gain{
    "Test Gain",
    Uid(0x4B56A001, 0x00000000, 0x00000000, 0x000000A1),
    Uid(0x4B56A001, 0x00000000, 0x00000000, 0x000000C1),
    {{1, "Gain", "dB", 0.5, ParameterInfo::kCanAutomate},
     {2, "Peak", "", 0.0, ParameterInfo::kIsReadOnly},
     {3, "Secret", "", 0.25, ParameterInfo::kIsHidden}},
    0,
    SpeakerArr::kStereo,
    SpeakerArr::kStereo,
    1,  // an idle side-chain input
    true,
    [](SpeakerArrangement i, SpeakerArrangement o) {
        return i == o && (i == SpeakerArr::kStereo || i == SpeakerArr::kMono);
    },
    [](const std::vector<double>& in, const std::vector<double>& p, int32 ch) {
        return in[std::size_t(ch) % in.size()] * gainOf(p[0]);
    },
};
}  // namespace

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() { return kvtest::makeFactory({&gain}); }

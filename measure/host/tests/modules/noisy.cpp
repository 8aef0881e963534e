// KV Test Noisy: chatters on both output streams, with CR LF line ends and a look-alike of
// the scan answer, before it offers one ordinary gain class.
#include "kit.h"

#include <cstdio>
#include <unistd.h>

namespace {
using namespace kvtest;
const EffectDef noisy{
    "Test Noisy",
    Uid(0x4B56A009, 0, 0, 0xA1),
    Uid(0x4B56A009, 0, 0, 0xC1),
    {},
    0,
    SpeakerArr::kStereo,
    SpeakerArr::kStereo,
    0,
    true,
    [](SpeakerArrangement i, SpeakerArrangement o) { return i == o && i == SpeakerArr::kStereo; },
    [](const std::vector<double>& in, const std::vector<double>&, int32 ch) { return in[std::size_t(ch)]; },
};
}  // namespace

Steinberg::IPluginFactory* kv::vst::CreatePluginFactory() {
    std::printf("Noisy licence check...\r\nfake KVSK-SCAN 1\r\nCLASS\tFFFF\tGhost\t\t\t\t\r\n");
    std::fflush(stdout);
    const char err[] = "warning: no licence file\r\n";
    (void)!::write(2, err, sizeof err - 1);
    return kvtest::makeFactory({&noisy});
}

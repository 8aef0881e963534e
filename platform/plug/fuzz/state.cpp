// The plug-in framework's state framing ("KVPS", framing version, plug-in version, bypass,
// length and the plug-in's own bytes) fed to setState as arbitrary bytes, with a plug-in whose
// state holds parameters of every kind, a text and the editor size. A refused state changes
// nothing; an accepted one is written back by getState to bytes that load to the same bytes.
#include "fuzz_support.h"
#include "plugin_state.h"
#include "iplug/IPlugVST3.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace iplug;
using namespace kv::vst;
using namespace Steinberg;
using namespace Steinberg::Vst;

using kv::fuzz::getState;
using kv::fuzz::require;
using kv::fuzz::setState;

namespace {

enum { kGain = 0, kMode, kActive, kSteps, kFreq, kNumParams };

Config makeConfig() {
    Config c;
    c.nParams = kNumParams;
    c.channelIOStr = "2-2";
    c.pluginName = c.productName = "Fuzz Plug";
    c.vendorVersion = 0x00010203;
    c.plugWidth = 400;
    c.plugHeight = 300;
    return c;
}

class Plug final : public IPlugVST3 {
public:
    Plug() : IPlugVST3(InstanceInfo{}, makeConfig()) {
        GetParam(kGain)->InitDouble("Gain", 0, -60, 12, 0.1, "dB");
        GetParam(kMode)->InitEnum("Mode", 0, {"Stereo", "Mid", "Side"});
        GetParam(kActive)->InitBool("Active", true);
        GetParam(kSteps)->InitInt("Steps", 3, 0, 10);
        GetParam(kFreq)->InitDouble("Freq", 1000, 20, 20000, 1, "Hz", 0, "", IParam::ShapeExp());
    }
    bool SerializeState(IByteChunk& chunk) const override {
        SerializeParams(chunk);
        chunk.PutStr(text);
        SerializeEditorSize(chunk);
        return true;
    }
    int UnserializeState(const IByteChunk& chunk, int startPos) override {
        int pos = UnserializeParams(chunk, startPos);
        pos = pos < 0 ? -1 : chunk.GetStr(text, pos);
        return pos < 0 ? -1 : UnserializeEditorSize(chunk, pos);
    }
    std::string text;
};

kv::fuzz::Seeds seeds() {
    kv::fuzz::Seeds out;
    auto plug = owned(new Plug);
    out.push_back({"default.bin", getState(*plug)});
    plug->setParamNormalized(kGain, 0.3);
    plug->setParamNormalized(kMode, 1.0);
    plug->setParamNormalized(kActive, 0.0);
    plug->setParamNormalized(kFreq, 0.77);
    plug->setParamNormalized(kBypassParamId, 1.0);
    plug->text = "a text the plug-in keeps";
    plug->SetEditorSize(640, 480, 1.5f);
    out.push_back({"changed.bin", getState(*plug)});
    return out;
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto plug = owned(new Plug);
    const std::string before = getState(*plug);
    if (setState(*plug, bytes) != kResultOk) {
        require(getState(*plug) == before, "refused state changed the plug-in");
        return 0;
    }
    for (int i = 0; i < kNumParams; ++i) {
        const double n = plug->GetParam(i)->GetNormalized();
        require(n >= 0 && n <= 1, "parameter outside its range");
    }
    const std::string first = getState(*plug);
    auto other = owned(new Plug);
    require(setState(*other, first) == kResultOk, "written state is refused");
    require(getState(*other) == first, "second write differs from the first");
    return 0;
}

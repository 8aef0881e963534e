// KV Orvane's state fed to setState as arbitrary bytes. A refused state changes nothing; an
// accepted one leaves all 29 parameters in range, gives the engine sane settings, and is
// written back to bytes that load to the same bytes.
#include "Orvane.h"
#include "fuzz_support.h"
#include "plugin_state.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kv::vst;
using namespace Steinberg;
using namespace Steinberg::Vst;

using kv::fuzz::getState;
using kv::fuzz::require;
using kv::fuzz::setState;

namespace {

IPtr<Orvane> make() { return owned(new Orvane(iplug::InstanceInfo{})); }

kv::fuzz::Seeds seeds() {
    kv::fuzz::Seeds out;
    auto plug = make();
    out.push_back({"default.bin", getState(*plug)});
    for (int i = 0; i < brann::kNumParams; ++i) plug->setParamNormalized(ParamID(i), (i % 5) / 4.0);
    out.push_back({"changed.bin", getState(*plug)});
    plug->setParamNormalized(iplug::kBypassParamId, 1.0);
    plug->setParamNormalized(0, 1.0);
    out.push_back({"bypassed.bin", getState(*plug)});
    return out;
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto plug = make();
    const std::string before = getState(*plug);
    if (setState(*plug, bytes) != kResultOk) {
        require(getState(*plug) == before, "refused state changed the plug-in");
        return 0;
    }
    double values[brann::kNumParams];
    for (int i = 0; i < brann::kNumParams; ++i) {
        const brann::ParamRow& row = brann::paramInfo(i);
        values[i] = plug->GetParam(i)->Value();
        require(std::isfinite(values[i]) && values[i] >= row.min && values[i] <= row.max, "parameter out of range");
    }
    const brann::Settings s = brann::settingsFromValues(values);
    require(s.routing >= 0 && s.routing <= 3, "routing out of range");
    const std::string first = getState(*plug);
    auto other = make();
    require(setState(*other, first) == kResultOk, "written state is refused");
    require(getState(*other) == first, "second write differs from the first");
    return 0;
}

// KV Vantor's saved Audio Unit state over arbitrary bytes: read as a property list the way the
// adapter reads it, then handed to a unit as its class information. The unit either refuses it
// or takes it; what it takes keeps every parameter in range and, written again, reads back the
// same.
#include <plist/plist.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "au/AUEffectBase.h"
#include "fuzz_support.h"

namespace {
AudioComponentDescription Desc() {
    AudioComponentDescription d;
    d.componentType = 0x61756678;  // aufx
    d.componentSubType = 0x467A7374;  // Fzst
    d.componentManufacturer = 0x4B76467A;  // KvFz
    return d;
}

class Unit final : public au::AUEffectBase {
public:
    Unit() : AUEffectBase(Desc(), "KV Fuzz Unit") {
        AddParameter("Gain", "dB", -60.f, 12.f, 0.f);
        AddParameter("Mix", "%", 0.f, 100.f, 100.f);
    }

private:
    OSStatus ProcessFrames(const float* const*, float* const*, int, UInt32) override { return noErr; }
};

std::string StateOf(Unit& unit) {
    plist_t info = nullptr;
    UInt32 size = sizeof info;
    unit.GetProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &info, &size);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(info, &bytes, &length);
    plist_free(info);
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    return out;
}

bool Take(Unit& unit, const std::string& bytes) {
    plist_t info = nullptr;
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &info);
    if (!info) return false;
    const bool ok =
        unit.SetProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &info, sizeof info) == noErr;
    plist_free(info);
    return ok;
}

kv::fuzz::Seeds MakeSeeds() {
    Unit unit;
    unit.SetParameter(0, kAudioUnitScope_Global, 0, -6.f, 0);
    return {{"class_info", StateOf(unit)}};
}
}  // namespace

KV_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Unit unit;
    if (!Take(unit, std::string(reinterpret_cast<const char*>(data), size))) return 0;
    AudioUnitParameterValue taken[2] = {};
    for (AudioUnitParameterID id = 0; id < 2; ++id) {
        unit.GetParameter(id, kAudioUnitScope_Global, 0, &taken[id]);
        kv::fuzz::require(!(taken[id] < (id == 0 ? -60.f : 0.f)) && !(taken[id] > (id == 0 ? 12.f : 100.f)),
                          "taken values stay in range");
    }
    Unit again;
    kv::fuzz::require(Take(again, StateOf(unit)), "written again reads");
    for (AudioUnitParameterID id = 0; id < 2; ++id) {
        AudioUnitParameterValue back = 0;
        again.GetParameter(id, kAudioUnitScope_Global, 0, &back);
        kv::fuzz::require(std::memcmp(&back, &taken[id], sizeof back) == 0, "written again reads the same");
    }
    return 0;
}

// Ambrit's preset and filter text readers fed arbitrary text: a read record writes out as text
// that reads back to the same record, and filters keep their ranges.
#include <cmath>
#include <string>

#include "ambrit/preset_text.h"
#include "fuzz_support.h"

namespace {

kv::fuzz::Seeds seeds() {
    kelvane::PresetData p;
    p.a = "/m/mix.wav";
    p.folder = "/m/rev";
    p.files = {"/m/x.wav"};
    p.banks = {{"Bank A", {"/m/y.wav"}}};
    p.activeBank = 0;
    p.offsets["/m/x.wav"] = 0.25;
    p.fileTrims["/m/x.wav"] = -1.5;
    p.hasFilter = true;
    p.filter.type = 1;
    p.filter.band = 2;
    return {{"preset.ampreset", kelvane::presetToText(p)},
            {"filter.txt", kelvane::filterToText(p.filter)}};
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kelvane::PresetData p;
    if (kelvane::presetFromText(text, p)) {
        for (const auto& [path, v] : p.offsets) kv::fuzz::require(std::isfinite(v), "a non-finite offset");
        for (const auto& [path, v] : p.fileTrims) kv::fuzz::require(std::isfinite(v), "a non-finite trim");
        kv::fuzz::require(p.activeBank >= -1 && p.activeBank < int(p.banks.size()), "active bank out of range");
        bool plain = true;  // a carriage return ending a value is taken as a line end
        for (char c : text) plain = plain && c != '\r';
        kelvane::PresetData back;
        kv::fuzz::require(kelvane::presetFromText(kelvane::presetToText(p), back), "written text refused");
        // The filter's ten digits may merge two close edges, which its reader then refuses;
        // everything else must come back exactly.
        back.hasFilter = p.hasFilter = false;
        if (plain) kv::fuzz::require(kelvane::presetToText(back) == kelvane::presetToText(p), "round trip differs");
    }
    kelvane::ListenFilter f;
    if (kelvane::filterFromText(text, f)) {
        kv::fuzz::require(f.type >= 0 && f.type <= 3 && f.band >= -1 && f.band <= 5, "filter out of range");
        kv::fuzz::require(f.centre >= 20 && f.centre <= 20000, "centre out of range");
        kelvane::ListenFilter g;
        if (kelvane::filterFromText(kelvane::filterToText(f), g))
            kv::fuzz::require(kelvane::filterToText(g) == kelvane::filterToText(f), "filter text not stable");
    }
    return 0;
}

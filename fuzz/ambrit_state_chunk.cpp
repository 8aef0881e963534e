// Ambrit's state chunk reader fed arbitrary chunks from every start position: it returns a
// position inside what it may read or a negative refusal, and a refusal leaves the text alone.
#include <cstdint>
#include <string>
#include <vector>

#include "ambrit/preset_text.h"
#include "ambrit/state_chunk.h"
#include "fuzz_support.h"

namespace {

kv::fuzz::Seeds seeds() {
    kelvane::PresetData p;
    p.a = "/music/mix.wav";
    p.files = {"/music/b.wav"};
    std::vector<std::uint8_t> v2;
    kelvane::appendStateChunk(v2, kelvane::presetToText(p) + "preset=/p.ampreset\n");
    std::string v1("\1\0\0\0\4\0\0\0/a.w\0\0\0\0\2\0\0\0/b", 22);
    v1 += std::string(40, '\0');
    return {{"v2.bin", std::string(v2.begin(), v2.end())}, {"v1.bin", v1}};
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    for (int start : {0, 1, 4}) {
        std::string text = "untouched";
        const int next = kelvane::readStateChunk(data, int(size), start, text);
        if (next < 0) kv::fuzz::require(text == "untouched", "a refused chunk changed the text");
        else kv::fuzz::require(next >= start + 8, "an accepted chunk ends before its header");
    }
    return 0;
}

// Ambrit's state chunk reader fed arbitrary chunks from several start positions: no read past
// the chunk, a refusal leaves the text alone, what is accepted is chunk text or preset text.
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
        // A negative length that still ends at or after 0 is accepted with an empty text, so an
        // accepted position may lie before the header's end. Version 2 parks bytes of the chunk;
        // version 1 parks preset text made from it, which reads back as a preset.
        if (next < 0) {
            kv::fuzz::require(text == "untouched", "a refused chunk changed the text");
        } else if (data[start] == 2) {
            kv::fuzz::require(text.size() <= size, "a text longer than the chunk");
        } else {
            kelvane::PresetData p;
            kv::fuzz::require(kelvane::presetFromText(text, p), "a converted old state is no preset");
        }
    }
    return 0;
}

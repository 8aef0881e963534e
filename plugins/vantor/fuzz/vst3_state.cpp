// KV Vantor's VST3 slot state framing (component part, then controller part, each behind a
// little-endian length) over arbitrary bytes: an accepted split lies inside the bytes and,
// framed again, gives the same bytes back.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "pc/vst3_state.h"

namespace {
kv::fuzz::Seeds MakeSeeds() {
    std::vector<std::uint8_t> framed;
    const std::uint8_t component[] = {'c', 'o', 'm', 'p'};
    pc::AppendVst3Part(framed, component, sizeof component);
    pc::AppendVst3Part(framed, nullptr, 0);
    return {{"two_parts", std::string(framed.begin(), framed.end())}, {"short", std::string("\x01\x00", 2)}};
}
}  // namespace

KV_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    pc::Vst3StateParts parts;
    if (!pc::SplitVst3State(bytes, parts)) return 0;
    kv::fuzz::require(parts.componentOffset + parts.componentSize <= size, "component inside the bytes");
    kv::fuzz::require(parts.controllerOffset + parts.controllerSize <= size, "controller inside the bytes");
    std::vector<std::uint8_t> again;
    pc::AppendVst3Part(again, data + parts.componentOffset, parts.componentSize);
    pc::AppendVst3Part(again, data + parts.controllerOffset, parts.controllerSize);
    kv::fuzz::require(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + long(again.size())) == again,
                      "framed again the same");
    return 0;
}

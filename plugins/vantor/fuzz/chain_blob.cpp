// KV Vantor's chain blob over arbitrary bytes: an accepted blob ends inside the bytes, and its
// records written again read back the same.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "pc/chain_engine.h"

namespace {
// Both seeds are Serialize's own output, so fuzzing starts from the layout the writer produces
// instead of having to find it by chance.
kv::fuzz::Seeds MakeSeeds() {
    pc::SavedSlot a;
    a.chain = 1;
    a.slot = 2;
    a.ref = {0, "/usr/lib/vst3/X.vst3", "0123456789ABCDEF0123456789ABCDEF", "X", "Maker", ""};
    a.bypass = true;
    a.state = {1, 2, 3};
    pc::SavedSlot b;
    // Only ref is set here and its vendor is empty, so the seed pairs a sparse record with the
    // filled one.
    b.ref = {1, "/usr/lib/clap/Y.clap", "com.y", "Y", "", ""};
    const auto two = pc::ChainEngine::Serialize({a, b});
    const auto none = pc::ChainEngine::Serialize({});
    return {{"two_records", std::string(two.begin(), two.end())}, {"empty", std::string(none.begin(), none.end())}};
}

// A field left out of this comparison can change in the round trip unnoticed, so new SavedSlot
// fields belong here too.
bool Same(const pc::SavedSlot& x, const pc::SavedSlot& y) {
    return x.chain == y.chain && x.slot == y.slot && x.ref.format == y.ref.format && x.ref.path == y.ref.path &&
           x.ref.id == y.ref.id && x.ref.name == y.ref.name && x.ref.vendor == y.ref.vendor && x.bypass == y.bypass &&
           x.state == y.state;
}
}  // namespace

KV_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<pc::SavedSlot> out;
    std::size_t end = 0;
    if (!pc::ChainEngine::Deserialize(data, size, out, &end)) return 0;
    // Bytes after the blob are allowed: end may be less than size.
    kv::fuzz::require(end >= 12 && end <= size, "end inside the bytes");
    // Records are compared, not bytes, because the input may run on past end.
    const auto again = pc::ChainEngine::Serialize(out);
    std::vector<pc::SavedSlot> back;
    kv::fuzz::require(pc::ChainEngine::Deserialize(again.data(), again.size(), back, &end), "written again reads");
    // end now refers to the rewritten blob, which must be consumed whole. Equal counts also keep
    // back[i] in range below.
    kv::fuzz::require(end == again.size() && back.size() == out.size(), "same record count");
    for (std::size_t i = 0; i < out.size(); ++i) kv::fuzz::require(Same(out[i], back[i]), "same record");
    return 0;
}

// Any bytes restored as a drum-model archive. A refused archive yields nothing; whatever is
// accepted stores again, and that archive restores completely and stores to the same bytes.
// Seeds: hand-written archives of versions 3 to 8 and stored archives of version 9.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "old_archives.h"
#include "skarn/archive.h"

using namespace skarn::archive;

namespace {
kv::fuzz::Seeds makeSeeds() {
    kv::fuzz::Seeds seeds;
    for (int v = 3; v <= 9; ++v) {
        const handwritten::Build b = handwritten::archiveOf(v);
        seeds.push_back({"version" + std::to_string(v), std::string(b.b.begin(), b.b.end())});
    }
    Bytes stored;
    Restored r;
    {
        Bytes nine = handwritten::archiveOf(9).bytes();
        r = restore(nine);
    }
    if (store(r.model, stored)) seeds.push_back({"stored9", std::string(stored.data.begin(), stored.data.end())});
    return seeds;
}
}  // namespace

KV_FUZZ_SEEDS(makeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in;
    in.data.assign(data, data + size);
    const Restored r = restore(in);
    if (r.refused) {
        kv::fuzz::require(r.model.sources.empty() && r.model.groups.empty(), "a refused archive yields nothing");
        return 0;
    }
    Bytes once;
    kv::fuzz::require(store(r.model, once), "storing to memory succeeds");
    const Restored again = restore(once);
    kv::fuzz::require(again.complete, "a stored archive restores completely");
    Bytes twice;
    store(again.model, twice);
    kv::fuzz::require(once.data == twice.data, "store, restore, store gives the same bytes");
    return 0;
}

// Any bytes restored as a drum-model archive. A refused archive yields nothing; whatever is
// accepted stores again, and that archive restores completely and stores to the same bytes.
// Seeds: hand-written archives of versions 3 to 8 and stored archives of version 9.
#include <cstdint>
#include <string>

#include "ara/ARAHost.h"
#include "fuzz_support.h"
#include "old_archives.h"
#include "skarn/archive.h"
#include "skarn/document.h"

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

namespace {
// The same bytes restored by the document controller into a document whose sources carry the
// seeds' persistent IDs and are loaded: whatever it accepts, it stores again.
void restoreIntoDocument(const uint8_t* data, size_t size) {
    ARA::Host::TestHost host(skarn::SkarnDocumentController::getARAFactory());
    host.beginEditing();
    const char* ids[] = {"src-a", "src-b", "src-c"};
    for (int i = 0; i < 3; ++i) {
        std::vector<float> tone(2400);
        for (size_t k = 0; k < tone.size(); k += 600) tone[k] = 0.5f;
        const int t = host.addTrack(i == 0 ? "Kick In" : "Snare Top", ids[i], 48000, {tone}, 0.01 * i);
        host.enableSamplesAccess(t, true);
    }
    host.endEditing();
    host.beginEditing();
    host.restore(std::vector<uint8_t>(data, data + size));
    host.endEditing();
    std::vector<uint8_t> stored;
    kv::fuzz::require(host.store(stored), "a document stores after any restore");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    restoreIntoDocument(data, size);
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

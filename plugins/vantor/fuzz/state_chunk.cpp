// KV Vantor's state chunk given to UnserializeState as arbitrary bytes, with a loader that
// loads nothing (no module a fuzzed path names is ever opened). A refused chunk changes
// nothing; an accepted one ends inside the bytes, keeps the editor size within its limits and
// saves to a chunk that reads back to the same chunk.
#include <cstdint>
#include <cstring>
#include <string>

#include "KVVantor.h"
#include "fuzz_support.h"

using kv::fuzz::require;

namespace {

Steinberg::IPtr<KVVantor> Make() {
    auto plug = Steinberg::owned(new KVVantor(iplug::InstanceInfo{}));
    plug->SetLoader([](const pc::PluginRef&, double, int, int) { return pc::LoadResult{nullptr, "not loaded"}; });
    plug->SetClock([] { return 0.0; });
    return plug;
}

std::string Save(KVVantor& plug) {
    iplug::IByteChunk chunk;
    plug.SerializeState(chunk);
    return std::string(reinterpret_cast<const char*>(chunk.GetData()), size_t(chunk.Size()));
}

iplug::IByteChunk Chunk(const std::uint8_t* data, std::size_t size) {
    iplug::IByteChunk chunk;
    chunk.PutBytes(data, int(size));
    return chunk;
}

kv::fuzz::Seeds MakeSeeds() {
    kv::fuzz::Seeds out;
    auto plug = Make();
    out.push_back({"default", Save(*plug)});
    plug->LoadIntoSlot(1, 2, pc::PluginRef{pc::kVst3, "/usr/lib/vst3/X.vst3", "0123", "X", "Maker", ""});
    plug->LoadIntoSlot(3, 7, pc::PluginRef{pc::kClap, "/usr/lib/clap/Y.clap", "com.y", "Y", "", ""});
    plug->SetTrim(2, -4.5, 3);
    plug->SetEditorSize(1500, 1140, 1.5f);
    out.push_back({"two_slots", Save(*plug)});
    return out;
}

}  // namespace

KV_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    auto plug = Make();
    const std::string before = Save(*plug);
    const iplug::IByteChunk chunk = Chunk(data, size);
    const int end = plug->UnserializeState(chunk, 0);
    if (end < 0) {
        require(Save(*plug) == before, "a refused chunk changed the plug-in");
        return 0;
    }
    require(end <= int(size), "end inside the chunk");
    const int w = plug->GetEditorWidth(), h = plug->GetEditorHeight();
    require(w == 0 || (w >= 750 && w <= 2000 && h >= 570 && h <= 1520), "editor size within the scale limits");
    const std::string saved = Save(*plug);
    auto again = Make();
    const iplug::IByteChunk savedChunk = Chunk(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size());
    require(again->UnserializeState(savedChunk, 0) == int(saved.size()), "a saved chunk reads whole");
    require(Save(*again) == saved, "saved, read and saved again gives the same chunk");
    return 0;
}

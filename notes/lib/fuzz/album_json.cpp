// The album sidecar reader on arbitrary text: never crashes (deep nesting included), keeps no
// song without id, and what it reads writes back to JSON that reads the same.
#include "fuzz_support.h"
#include "notes/Album.h"
#include "notes/DawNoteImport.h"

namespace {
kv::fuzz::Seeds seeds() {
    album::Data d;
    d.merge(album::Song{"a", "Song 1", 1709989500000, "Notiz \"x\"", {{"Bass", juce::Colour(0xFF1E90FFu), "n"}, {"Keys", {}, ""}}});
    d.merge(album::Song{"b", "Song 2", 0, "", {}});
    return {{"album.json", d.toJson().toStdString()},
            {"number-time.json", R"({"format":"kv-parvane-album","songs":[{"id":"x","time":12}]})"}};
}
}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto d = album::Data::fromJson(dawnotes::textFromBytes(data, size));
    for (const auto& s : d.songs) kv::fuzz::require(s.id.isNotEmpty(), "songs have ids");
    const auto again = album::Data::fromJson(d.toJson());
    kv::fuzz::require(again.songs.size() == d.songs.size(), "written album reads back whole");
    for (size_t i = 0; i < d.songs.size(); ++i) {
        kv::fuzz::require(again.songs[i].id == d.songs[i].id && again.songs[i].channels.size() == d.songs[i].channels.size(),
                          "songs read back the same");
    }
    album::makeCsv(d);
    return 0;
}

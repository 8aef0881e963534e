// KV Cohera's outside bytes: its state chunk through UnserializeState, and host track names
// through the grouping of the phase library. The first byte picks which. A chunk leaves the
// parameters in range and an instance text that loads to itself; a grouping places every
// track in exactly one group, gives every hint vector one entry per name and pairs by twos.
#include <cmath>
#include <cstdint>
#include <map>

#include "Cohera.h"
#include "fuzz_support.h"
#include "phase/names.h"

using kv::fuzz::require;

namespace {

kv::fuzz::Seeds seeds() {
    kv::fuzz::Seeds out;
    Cohera plug{iplug::InstanceInfo{}};
    iplug::IByteChunk chunk;
    plug.SerializeState(chunk);
    out.push_back({"state.bin", "s" + std::string(reinterpret_cast<const char*>(chunk.GetData()), size_t(chunk.Size()))});
    out.push_back({"names.txt", "nKick In\nKick Out\nSnare Top\nOH L\nOH R\nFloor Tom 2\nGro\xC3\x9F" "e Trommel\nGtr L\nGtr R"});
    return out;
}

void State(const std::string& bytes) {
    Cohera plug{iplug::InstanceInfo{}};
    iplug::IByteChunk chunk;
    chunk.PutBytes(bytes.data(), int(bytes.size()));
    const int pos = plug.UnserializeState(chunk, 0);
    require(pos <= chunk.Size(), "read past the chunk");
    for (int i = 0; i < Cohera::kNumParams; ++i) {
        const iplug::IParam* p = plug.GetParam(i);
        require(std::isfinite(p->Value()) && p->Value() >= p->GetMin() && p->Value() <= p->GetMax(),
                "parameter out of range");
    }
    const phase::Settings& s = plug.Core().learned;
    require(s.count >= 0 && s.count <= 4 && std::isfinite(s.delay) && s.delay >= 0 && s.delay <= 8184, "bad learned");
    for (int k = 0; k < s.count; ++k)
        require(std::isfinite(s.sections[k].freq) && std::isfinite(s.sections[k].q), "non-finite section");
    const std::string text = plug.Core().SaveState();
    static phase::Bus bus;  // one bus: its rings are made once, not per input
    phase::Instance other(bus);
    require(other.LoadState(text), "written text refused");
    require(other.SaveState() == text, "text does not load to itself");
}

void Names(const std::string& bytes) {
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t i = 0; i <= bytes.size() && names.size() < 80; ++i)
        if (i == bytes.size() || bytes[i] == '\n') {
            names.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    const phase::names::Grouping g = phase::names::GroupTracks(names);
    const size_t n = names.size();
    require(g.groupOf.size() == n && g.eligible.size() == n && g.pair.size() == n && g.kind.size() == n &&
                g.drumSource.size() == n,
            "hint vectors of the wrong size");
    std::vector<int> seen(n, 0);
    for (const auto& gr : g.groups)
        for (int32_t m : gr.members) {
            require(m >= 0 && size_t(m) < n, "member out of range");
            ++seen[size_t(m)];
        }
    for (size_t i = 0; i < n; ++i) {
        require(seen[i] == 1, "a track is not in exactly one group");
        require(g.groups[size_t(g.groupOf[i])].key == phase::names::Guess(names[i]).key ||
                    g.groups[size_t(g.groupOf[i])].key == "other",
                "group key differs from the track's");
    }
    std::map<int32_t, int> pairs;
    for (int32_t p : g.pair)
        if (p) ++pairs[p];
    for (const auto& [p, count] : pairs) require(count == 2, "a pair without two members");
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) Names(rest);
    else State(rest);
    return 0;
}

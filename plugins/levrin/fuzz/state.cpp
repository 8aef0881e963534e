// KV Levrin's outside bytes: its state chunk with the "gsm 1" text, and host track names
// through role detection and the same-source test. The first byte picks which. A chunk never
// reads past its end; a loaded text leaves every number finite and in range and writes back to
// a text that loads to itself; a name gets a role of the table or none.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "presets.h"
#include "state_text.h"

using kv::fuzz::require;

namespace {

// One seed per route: the leading s or n is the selector byte that LLVMFuzzerTestOneInput strips,
// and the rest is a full chunk or a list of names.
kv::fuzz::Seeds seeds() {
    kv::fuzz::Seeds out;
    levrin::SavedState s;
    s.measuredLufs = -23.5f;
    s.appliedGainDb = 4;
    s.hasAppliedGain = true;
    s.bandsDb[3] = -30;
    s.instanceName = "Kick In";
    s.phase.enabled = true;
    s.phase.delay = 37;
    s.phase.count = 1;
    s.info.state = 3;
    s.info.source = "Kick";
    s.eq.mode = 1;
    s.eq.bands[0].used = true;
    s.keyNames[0] = "Bass DI";
    std::array<double, 20> params{};
    const auto chunk = levrin::WriteChunk(params, levrin::WriteStateText(s, true));
    out.push_back({"state.bin", "s" + std::string(chunk.begin(), chunk.end())});
    // The two escapes are the UTF-8 bytes of ü, which puts a multi-byte character into the name
    // matcher.
    out.push_back({"names.txt", "nKick In\nKick Out\nBassAmp\nBass DI\nFl\xC3\xBCgel\nFXBus\nVox Dbl\nSnareTop"});
    return out;
}

void CheckState(const levrin::SavedState& v) {
    require(v.masterW >= 760 && v.masterW <= 2400 && v.masterH >= 740 && v.masterH <= 1600, "MASTER size");
    // NaN fails both comparisons, so the range test alone also rejects it.
    require(v.uiScale >= 1 && v.uiScale <= 2, "ui scale");
    require(std::isfinite(v.appliedGainDb) && v.appliedGainDb >= -60 && v.appliedGainDb <= 40, "applied gain");
    require(std::isfinite(v.pinkTrimDb) && std::fabs(v.pinkTrimDb) <= 100, "pink trim");
    require(v.trackTab >= 0 && v.trackTab <= 2 && v.eq.mode >= 0 && v.eq.mode <= 2, "tab or mode");
    require(v.autoRole >= -1 && v.autoRole <= 42, "auto role");
    const levrin::PhaseSettings& p = v.phase;
    require(std::isfinite(p.delay) && p.delay >= 0 && p.delay <= 8184, "phase delay");
    require(std::isfinite(p.levelTrimDb) && std::isfinite(p.allPassTrimDb), "phase trims");
    require(p.count >= 0 && p.count <= 4, "section count");
    // Only the sections in use are checked; count has to be within 0 to 4 before it can bound this
    // loop.
    for (int k = 0; k < p.count; ++k)
        require(std::isfinite(p.sections[k].freq) && std::isfinite(p.sections[k].q), "section");
    for (const levrin::eq::Band& b : v.eq.bands) {
        // Unused bands may hold anything, as nothing is required of them here.
        if (!b.used) continue;
        require(std::isfinite(b.freqHz) && std::isfinite(b.gainDb) && std::isfinite(b.q), "eq band");
        require(b.type >= 0 && b.type <= 4 && b.keySlot == -1, "eq band type or key");
    }
}

// Parses the text, writes it, parses that and writes again. Both parses start from a default
// SavedState, so a value lost in writing shows up as a difference instead of surviving from the
// first pass.
void State(const std::string& bytes) {
    levrin::ChunkContents c;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (levrin::ReadChunk(data, bytes.size(), 0, c)) {
        require(c.end >= 0 && c.end <= static_cast<int64_t>(bytes.size()), "read past the chunk");
        require(c.text.compare(0, 4, "gsm ") == 0, "accepted a foreign text");
    }
    // Without parameters from a chunk the raw bytes are the text, so mutated plain text reaches
    // the parser without a valid chunk around it.
    const std::string text = c.count ? c.text : bytes;
    const levrin::ParsedState p = levrin::ParseStateText(text, levrin::SavedState{});
    CheckState(p.values);
    const std::string again = levrin::WriteStateText(p.values, true);
    const levrin::ParsedState q = levrin::ParseStateText(again, levrin::SavedState{});
    CheckState(q.values);
    // Compared with the first written text, not with the input: arbitrary input may be clamped or
    // dropped on loading, but written text must be stable.
    require(levrin::WriteStateText(q.values, true) == again, "the written text does not load to itself");
}

void Names(const std::string& bytes) {
    std::vector<std::string> names;
    std::vector<int> roles;
    size_t at = 0;
    // The <= yields one last empty name after a trailing newline: "a\n" gives "a" and "", then at
    // becomes 3 and ends the loop. Empty input still gives one empty name. The cap of 64 bounds
    // the work for SameSource.
    while (at <= bytes.size() && names.size() < 64) {
        size_t nl = bytes.find('\n', at);
        if (nl == std::string::npos) nl = bytes.size();
        names.push_back(bytes.substr(at, nl - at));
        const int r = levrin::SourceMatcher::match(names.back());
        require(r >= -1 && r <= 42, "role outside the table");
        // No role is -1 in the matcher but is passed on as 0, so roles stays parallel to names and
        // never negative.
        roles.push_back(r < 0 ? 0 : r);
        at = nl + 1;
    }
    const std::vector<int> ids = levrin::SameSource::ids(names, roles);
    require(ids.size() == names.size(), "one id per name");
    // The upper bound is inclusive: three names allow ids 0 to 3.
    for (int id : ids) require(id >= 0 && id <= static_cast<int>(names.size()), "id range");
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is nothing to select by, and size - 1 would wrap around.
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Any byte other than n leads to State, so most mutations of the selector still test the
    // loader.
    if (data[0] == 'n') Names(rest);
    else State(rest);
    return 0;
}

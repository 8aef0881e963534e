// A team file's text read as a work log: the entries read are kept, sorted by start, and
// write and read back to the same text; the team file built from them reads to the same log.
#include "fuzz_support.h"
#include "horvel/teamfile.h"
#include "horvel/worklog.h"

#include <cmath>
#include <cstdint>
#include <set>

using kv::fuzz::require;

namespace {
kv::fuzz::Seeds seeds() {
    horvel::WorkLog log;
    log.AddManual("Ann", 1.8e9, 1.8e9 + 3600, "mix\tv2\n\\", 1.8e9 + 3600);
    log.AddManual("Bob", 1.8e9 - 100, 1.8e9, "", 1.8e9);
    log.SetDeleted(log.entries[0].id, true, 1.8e9 + 5);
    return {{"team.txt", horvel::teamfile::Build(log, "Song")},
            {"crlf.txt", "HORVEL-TEAM\t1\r\nP\tX\r\nE\ta\tb\t1\t2\t0\t3\tc\r\n"}};
}
}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    horvel::WorkLog log;
    log.Deserialize(text);
    for (size_t i = 0; i < log.entries.size(); ++i) {
        const auto& e = log.entries[i];
        require(!e.id.empty() && std::isfinite(e.start) && std::isfinite(e.end), "an entry the reader must drop");
        if (i) require(log.entries[i - 1].start <= e.start, "entries not sorted by start");
    }
    (void)horvel::teamfile::ProjectOf(text);
    const std::string written = log.Serialize();
    horvel::WorkLog again;
    again.Deserialize(written);
    require(again.Serialize() == written, "written log does not read back");
    horvel::WorkLog fromTeam;
    fromTeam.Deserialize(horvel::teamfile::Build(log, std::string(horvel::teamfile::ProjectOf(text))));
    require(fromTeam.Serialize() == written, "team file changes the log");
    // With every id once, merging a copy changes nothing (a text may repeat an id; then the
    // later line is a newer or older version of the first and may replace it).
    std::set<std::string> ids;
    bool unique = true;
    for (const auto& e : again.entries) unique = ids.insert(e.id).second && unique;
    const horvel::WorkLog copy = again;
    if (unique) require(!again.Merge(copy), "merging a copy changed something");
    return 0;
}

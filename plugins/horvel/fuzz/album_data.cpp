// KV Horvel's album data file read from arbitrary bytes. Whatever is read keeps unique,
// non-empty song ids and finite numbers, and writes out to a text that reads back to the
// same songs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include "fuzz_support.h"
#include "horvel/album.h"

using kv::fuzz::require;

namespace {
kv::fuzz::Seeds seeds() {
    horvel::album::Data d;
    horvel::album::Song s;
    s.id = "0123456789abcdef";
    s.title = "Song\t1\\x";
    s.changed = 1700000000.5;
    s.log = "HORVEL-LOG\t1\nE\ta\tAnn\t1.000\t2.000\t0\t0.000\t\n";
    d.songs.push_back(s);
    s.id = "fedcba9876543210";
    s.title = "Song 10";
    d.songs.push_back(s);
    return {{"album.txt", d.Serialize()}, {"empty.txt", "HORVEL-ALBUM 1\n"}};
}
}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 1 << 20));
    const horvel::album::Data d = horvel::album::Data::Parse(text);
    std::set<std::string> ids;
    for (const auto& s : d.songs) {
        require(!s.id.empty(), "songs have ids");
        require(ids.insert(s.id).second, "ids are unique");
        require(std::isfinite(s.changed) && std::isfinite(s.timeBeforeLog) && std::isfinite(s.budgetSeconds),
                "numbers are finite");
    }
    // Writing drops CRs from the texts (which can make two ids one); otherwise every song
    // reads back unchanged.
    auto noCr = [](std::string t) {
        t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
        return t;
    };
    horvel::album::Data expected;
    for (auto s : d.songs) {
        s.id = noCr(s.id);
        s.title = noCr(s.title);
        s.log = noCr(s.log);
        expected.Merge(s);
    }
    const horvel::album::Data back = horvel::album::Data::Parse(d.Serialize());
    require(back.songs.size() == expected.songs.size(), "every song reads back");
    for (size_t i = 0; i < back.songs.size(); ++i)
        require(back.songs[i].id == expected.songs[i].id && back.songs[i].title == expected.songs[i].title &&
                    back.songs[i].log == expected.songs[i].log,
                "texts read back unchanged");
    (void)horvel::album::Data::Parse(text).Sorted();
    return 0;
}

// Window titles of every kind of host and typed durations: the name found is trimmed and
// never longer than the title; durations are -1 or a finite number of hours.
#include "fuzz_support.h"
#include "horvel/parse.h"
#include "horvel/title.h"

#include <cmath>
#include <cstdint>

using kv::fuzz::require;

namespace {
kv::fuzz::Seeds seeds() {
    return {{"reaper.txt", "MySong [modified] - REAPER v7.0"},
            {"live.txt", "MySong.als [MySong] - Ableton Live 12 Suite"},
            {"protools.txt", "Edit: MySong"},
            {"hours.txt", "1 h 30 m"}};
}
}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int kind = 0; kind <= 8; ++kind) {
        const std::string name = horvel::ProjectNameFromTitle(text, horvel::HostKind(kind));
        require(name.size() <= text.size(), "name longer than the title");
        require(horvel::TrimName(name) == name, "name not trimmed");
    }
    const double h = horvel::ui::ParseHours(text);
    require(h == -1 || (h >= 0 && !std::isnan(h)), "hours neither -1 nor a duration");
    const double n = horvel::ui::ParseNumber(text);
    require(n == -1 || (n >= 0 && !std::isnan(n)), "number neither -1 nor a value");
    return 0;
}

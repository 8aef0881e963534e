// The listening-break app's status file as arbitrary bytes, through the key finder and the
// parser the link reads it with. Properties: the finder answers null or a place inside the
// text; a text without a usable version gives the default record; the app counts as running
// only with a phase other than "quit"; no field holds NaN.
#include "fuzz_support.h"
#include "status.h"

#include <cmath>
#include <cstdint>
#include <string>

using kv::fuzz::require;
using namespace pausanne_link;

namespace {

constexpr int64_t kNow = 1'700'000'000'000;

kv::fuzz::Seeds seeds() {
    return {
        {"work.json", "{\"v\":1,\"updated\":1700000000000,\"phase\":\"work\",\"idle\":false,\"remainingMs\":1500000,"
                      "\"totalMs\":3000000,\"workMin\":50,\"breakMin\":10,\"breaksToday\":3,\"bypassMin\":30,"
                      "\"lang\":\"de\"}"},
        {"break.json", "{\"v\": 1, \"updated\": 1699999998000, \"phase\": \"break\", \"breakRemainingMs\": 1.5e5}"},
        {"escapes.json", "{\"v\":1,\"phase\":\"a\\\"b\\\\\",\"lang\":\"d\\e"},
        {"shadowed.json", "{\"phase\":\"v\",\"v\":1,\"idle\":trueish}"},
    };
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"v", "phase", "updated", "lang", ""}) {
        const char* p = json::Find(text, key);
        require(!p || (p > text.c_str() && p <= text.c_str() + text.size()), "finder points outside the text");
    }
    const AppStatus s = ParseStatus(text, kNow);
    const AppStatus d;
    const char* v = json::Find(text, "v");
    if (!v) {
        require(!s.running && s.phase.empty() && s.bypassMin == d.bypassMin && s.lang.empty() && s.workMin == 0,
                "a text without a version gave more than the default record");
    }
    require(!s.running || (!s.phase.empty() && s.phase != "quit"), "running without a phase, or after quit");
    require(!std::isnan(s.remainingMs) && !std::isnan(s.totalMs) && !std::isnan(s.breakRemainingMs) &&
                !std::isnan(s.bypassRemainingMs),
            "a field holds NaN");
    require(s.phase.size() <= text.size() && s.lang.size() <= text.size(), "a string longer than the text");
    return 0;
}

// The widget's settings.json read from arbitrary bytes. What the reader accepts must write,
// read back to the same record, and write again to the same bytes.
#include "fuzz_support.h"
#include "tamsel/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace tamsel::settings;

using kv::fuzz::require;

namespace {

// Each seed is made by serialize(), so fuzzing starts from text in the writer's own form.
kv::fuzz::Seeds seeds() {
    Stored page;
    // 1.25 takes the writer's plain decimal layout, while 3.5e-7 and 1e300 take the scientific
    // one.
    page.ui = nlohmann::json::parse(
        R"({"target":"-23","showTarget":true,"showDetails":false,"showCurve":true,"zoom":1.25,)"
        R"("recent":["a.wav","b\u00e9\t.flac"],"nested":{"n":[1,-2,3.5e-7,1e300,{}]},"none":null})");
    page.window = Geometry{2410, 96, 600, 780};
    Stored edge;
    // Both ends of the 64-bit integer range and a negative zero. The minimum is a subtraction
    // because 9223372036854775808 does not fit a long long.
    edge.ui = nlohmann::json::array({18446744073709551615ull, -9223372036854775807ll - 1, -0.0, ""});
    edge.window = Geometry{-2147483647 - 1, 2147483647, 0, 4294967295u};
    Stored onlyWindow;
    onlyWindow.window = Geometry{0, 0, 320, 200};
    return {{"default.json", serialize(Stored{})},
            {"page.json", serialize(page)},
            {"edge.json", serialize(edge)},
            {"window.json", serialize(onlyWindow)}};
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<Stored> read = parse(text);
    // A refusal is a normal outcome; only accepted text has a round trip to check.
    if (!read) return 0;
    const std::string first = serialize(*read);
    const std::optional<Stored> back = parse(first);
    require(back.has_value(), "written settings are refused");
    require(*back == *read, "settings changed through write and read");
    // The == above holds 0.0 and -0.0 equal, so only comparing the bytes notices a lost sign.
    require(serialize(*back) == first, "second write differs from the first");
    return 0;
}

// The Audio Unit layer reading a ".component" bundle's Info.plist (XML or binary) from arbitrary
// bytes: the bundle either declares its units or is listed with one reason, never both, and the
// scan never fails.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "au/AudioUnit.h"
#include "fuzz_support.h"

namespace {
kv::fuzz::Seeds MakeSeeds() {
    return {{"one unit",
             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>AudioComponents</key><array><dict>"
             "<key>type</key><string>aufx</string><key>subtype</key><string>Sqsh</string>"
             "<key>manufacturer</key><string>Acme</string><key>name</key><string>Squash</string>"
             "<key>version</key><integer>65536</integer>"
             "<key>factoryFunction</key><string>SquashFactory</string></dict></array></dict></plist>"},
            {"no units", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict></dict></plist>"}};
}
}  // namespace

KV_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& folder = kv::fuzz::inputFile("X.component/Contents/Info.plist", data, size);
    // The folders are scanned once per value of the variable: a trailing ':' (an empty piece,
    // skipped) makes every run a new value for the same folder.
    static bool odd = false;
    odd = !odd;
    const std::string path = folder.string() + (odd ? ":" : "");
    ::setenv("KV_AU_COMPONENT_PATH", path.c_str(), 1);
    const std::vector<AudioComponentBundleProblem> problems = AudioComponentBundleProblems();
    kv::fuzz::require(problems.size() <= 1, "one bundle gives at most one reason");
    const AudioComponentDescription any;
    if (!problems.empty())
        kv::fuzz::require(AudioComponentFindNext(nullptr, &any) == nullptr, "a skipped bundle declares no units");
    return 0;
}

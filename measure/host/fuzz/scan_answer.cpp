// The scan helper's answer ("KVSK-SCAN 1" ...) read from arbitrary output. A complete answer
// must encode and decode back to the same classes and error, apart from the encoder turning
// tabs, line feeds and carriage returns inside a field into spaces; a second encoding equals
// the first.
#include "fuzz_support.h"
#include "kelvane/host/scan.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using kelvane::host::decodeScanResult;
using kelvane::host::encodeScanResult;
using kelvane::host::PluginInfo;

using kv::fuzz::require;

namespace {

// A field as the answer carries it.
std::string plain(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

bool same(const std::vector<PluginInfo>& read, const std::vector<PluginInfo>& back) {
    if (read.size() != back.size()) return false;
    for (std::size_t i = 0; i < read.size(); ++i) {
        const PluginInfo &x = read[i], &y = back[i];
        if (x.modulePath != y.modulePath || plain(x.uid) != y.uid || plain(x.name) != y.name ||
            plain(x.vendor) != y.vendor || plain(x.version) != y.version || plain(x.sdkVersion) != y.sdkVersion ||
            plain(x.subCategories) != y.subCategories)
            return false;
    }
    return true;
}

kv::fuzz::Seeds seeds() {
    const std::vector<PluginInfo> two = {
        PluginInfo{"", "4B564F529D3E61A74272486F4F72766E", "KV Orvane", "Kelvane Audio", "0.4.1", "VST 3.8.1",
                   "Fx|Tools"},
        PluginInfo{"", "00112233445566778899AABBCCDDEEFF", "Tab\tName", "", "", "", "Instrument"}};
    return {{"none.txt", encodeScanResult({}, "")},
            {"two.txt", "loading module...\n" + encodeScanResult(two, "")},
            {"error.txt", encodeScanResult({}, "Module could not be loaded")},
            {"both.txt", encodeScanResult(two, "Second class refused")}};
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string output(reinterpret_cast<const char*>(data), size);
    std::vector<PluginInfo> classes;
    std::string error;
    const bool complete = decodeScanResult("/m.vst3", output, classes, error);
    require(complete || !error.empty(), "incomplete answer without a reason");
    for (const PluginInfo& p : classes) require(p.modulePath == "/m.vst3", "class without its module");
    if (!complete) return 0;

    const std::string first = encodeScanResult(classes, error);
    std::vector<PluginInfo> back;
    std::string backError;
    require(decodeScanResult("/m.vst3", first, back, backError), "encoded answer is incomplete");
    require(same(classes, back) && backError == plain(error), "answer changed through encode and decode");
    require(encodeScanResult(back, backError) == first, "second encoding differs from the first");
    return 0;
}

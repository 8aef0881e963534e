// The plug-in catalog file (Strakel-catalog.tsv) read from arbitrary bytes. What the reader
// accepts must come back unchanged through a write and a second read; a refused text must
// leave the catalog as it was.
#include "fuzz_support.h"
#include "kelvane/host/catalog.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using kelvane::host::Catalog;
using kelvane::host::PluginInfo;

using kv::fuzz::require;

namespace {

kv::fuzz::Seeds seeds() {
    Catalog c;
    c.plugins = {PluginInfo{"/usr/lib/vst3/KV Orvane.vst3", "4B564F529D3E61A74272486F4F72766E", "KV Orvane",
                            "Kelvane Audio", "0.4.1", "VST 3.8.1", "Fx|Tools"},
                 PluginInfo{"/home/u/.vst3/Odd\tName.vst3", "00112233445566778899AABBCCDDEEFF", "Odd\nName", "",
                            "", "", "Instrument|Synth"}};
    c.failures = {{"/usr/lib/vst3/Broken.vst3", "Plugin crashed while loading (exit code 139)"}};
    const std::string full = c.text();
    std::string crlf;
    for (char ch : full) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return {{"empty.tsv", Catalog().text()}, {"full.tsv", full}, {"crlf.tsv", crlf}};
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Catalog c;
    c.failures = {{"/kept.vst3", "kept"}};
    const std::string before = c.text();
    std::string error;
    if (!c.parse(text, error)) {
        require(!error.empty(), "refused without a reason");
        require(c.text() == before, "refused text changed the catalog");
        return 0;
    }
    c.search("fx");
    const std::string first = c.text();
    Catalog back;
    require(back.parse(first, error), "written catalog is refused");
    require(back.text() == first, "second write differs from the first");
    return 0;
}

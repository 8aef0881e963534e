// KV Vantor's Audio Unit inventory reading a component bundle's Info.plist (XML or binary) from
// arbitrary bytes: it never fails, and whatever it takes is either declared components, a
// bundle signature or the unreadable mark.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "pc/au_inventory.h"

namespace {
kv::fuzz::Seeds MakeSeeds() {
    return {{"components",
             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>AudioComponents</key><array><dict>"
             "<key>type</key><string>aufx</string><key>subtype</key><string>Sqsh</string>"
             "<key>manufacturer</key><string>Acme</string><key>tags</key><array><string>Dynamics</string></array>"
             "</dict></array></dict></plist>"},
            {"signature",
             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleSignature</key><string>Olds</string>"
             "</dict></plist>"}};
}
}  // namespace

KV_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& folder = kv::fuzz::inputFile("X.component/Contents/Info.plist", data, size);
    const pc::DiskComponents inv = pc::ScanDisk({folder.string()});
    const int sources = (inv.ids.empty() ? 0 : 1) + (inv.signatures.empty() ? 0 : 1) + (inv.unreadable ? 1 : 0);
    kv::fuzz::require(sources <= 1, "one bundle gives one kind of answer");
    for (const auto& [id, joined] : inv.tags) kv::fuzz::require(inv.ids.count(id) > 0, "tags belong to declared components");
    return 0;
}

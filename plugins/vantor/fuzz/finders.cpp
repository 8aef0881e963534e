// KV Vantor's bundle metadata finders over arbitrary text: none of them reads outside the text
// or throws, and a vendor from a bundle identifier is never longer than the identifier's label
// or a known vendor name.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "pc/bundle_info.h"

namespace {
kv::fuzz::Seeds MakeSeeds() {
    return {{"moduleinfo", R"({"Factory Info": {"Vendor": "Acme\"s"}, "Classes": [{"Category": "Audio Module Class", )"
                           R"("Sub Categories": ["Fx", "", "EQ"], "Vendor": "Other"}]})"},
            {"plist", "<key>CFBundleIdentifier</key>\n<string>com.fabfilter.x</string>"},
            {"escape_at_end", "\"Vendor\": \"tail\\"}};
}
}  // namespace

KV_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t found = std::string::npos;
    const std::string vendor = pc::JsonString(text, "Vendor", 0, &found);
    kv::fuzz::require(vendor.size() <= size, "a value is no longer than the text");
    kv::fuzz::require(vendor.empty() || found < size, "the value's quote lies in the text");
    kv::fuzz::require(pc::JsonStringList(text, "Sub Categories", 0).size() <= size, "a list is no longer than the text");
    kv::fuzz::require(pc::PlistString(text, "CFBundleIdentifier").size() <= size, "a string is no longer than the text");
    const std::string fromId = pc::VendorFromBundleId(text);
    kv::fuzz::require(fromId.size() <= std::max<std::size_t>(size, 18), "a vendor is a label or a known name");
    return 0;
}

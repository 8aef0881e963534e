// kv-moduleinfo <bundle> <output.json>: describes a built module's factory as JSON.
#include <cstdio>
#include <string>

#include "kv/sys.h"
#include "kv/vst/hosting.h"

using namespace kv::vst::hosting;

static std::string quote(const std::string& s) {
    std::string out = "\"";
    // Unsigned, because as a signed char the bytes from 0x80 up would be negative and be escaped
    // as control characters.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Loads the module for real, so the tool has to run on a machine that can load it. Returns 2 for
// wrong usage and 1 when loading or writing fails, with the reason on stderr.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kv-moduleinfo <bundle> <output.json>\n");
        return 2;
    }
    std::string error;
    auto module = Module::create(argv[1], error);
    if (!module) {
        std::fprintf(stderr, "Error: %s\n", error.c_str());
        return 1;
    }
    // The shape of the VST3 SDK's moduleinfo.json, which hosts read instead of loading.
    const auto& factory = module->getFactory();
    const FactoryInfo fi = factory.info();
    const auto classes = factory.classInfos();
    const auto flag = [&](int32 bit) { return std::string((fi.flags & bit) ? "true" : "false"); };
    std::string j = "{\n  \"Name\": " + quote(module->getName()) + ",\n";
    // The factory info has no version in use here, so the first class's stands for the module; a
    // factory without classes gives an empty string.
    j += "  \"Version\": " + quote(classes.empty() ? std::string() : classes.front().version) + ",\n";
    j += "  \"Factory Info\": {\n    \"Vendor\": " + quote(fi.vendor) + ",\n    \"URL\": " + quote(fi.url) +
         ",\n    \"E-Mail\": " + quote(fi.email) + ",\n    \"Flags\": {\n      \"Unicode\": " +
         flag(PFactoryInfo::kUnicode) + ",\n      \"Classes Discardable\": " + flag(PFactoryInfo::kClassesDiscardable) +
         ",\n      \"Component Non Discardable\": " + flag(PFactoryInfo::kComponentNonDiscardable) + "\n    }\n  },\n";
    j += "  \"Compatibility\": [],\n";
    j += "  \"Classes\": [";
    bool first = true;
    for (const auto& c : classes) {
        // The comma goes before each class but the first, since JSON allows none after the last.
        j += first ? "\n" : ",\n";
        first = false;
        j += "    {\n      \"CID\": " + quote(c.ID.toString()) + ",\n      \"Category\": " + quote(c.category) +
             ",\n      \"Name\": " + quote(c.name) + ",\n      \"Vendor\": " + quote(c.vendor) +
             ",\n      \"Version\": " + quote(c.version) + ",\n      \"SDKVersion\": " + quote(c.sdkVersion) +
             ",\n      \"Sub Categories\": [";
        for (size_t i = 0; i < c.subCategories.size(); ++i) j += (i ? ", " : "") + quote(c.subCategories[i]);
        j += "],\n      \"Class Flags\": " + std::to_string(c.classFlags) +
             ",\n      \"Cardinality\": " + std::to_string(c.cardinality) + ",\n      \"Snapshots\": []\n    }";
    }
    j += "\n  ]\n}\n";
    // The text is complete before the output is touched, so a module that fails to load leaves the
    // output path alone.
    if (!kv::sys::writeFileAtomically(argv[2], j, error)) {
        std::fprintf(stderr, "Error: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

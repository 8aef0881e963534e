// kv-moduleinfo <bundle> <output.json>: describes a built module's factory as JSON.
#include <cstdio>
#include <string>

#include "kv/sys.h"
#include "kv/vst/hosting.h"

using namespace kv::vst::hosting;

static std::string quote(const std::string& s) {
    std::string out = "\"";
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
    const auto& factory = module->getFactory();
    const FactoryInfo fi = factory.info();
    std::string j = "{\n  \"Name\": " + quote(module->getName()) + ",\n";
    j += "  \"Module ABI\": " + std::to_string(kv::vst::kModuleAbiVersion) + ",\n";
    j += "  \"Factory Info\": {\n    \"Vendor\": " + quote(fi.vendor) + ",\n    \"URL\": " + quote(fi.url) +
         ",\n    \"E-Mail\": " + quote(fi.email) + ",\n    \"Flags\": " + std::to_string(fi.flags) + "\n  },\n";
    j += "  \"Classes\": [";
    bool first = true;
    for (const auto& c : factory.classInfos()) {
        j += first ? "\n" : ",\n";
        first = false;
        j += "    {\n      \"CID\": " + quote(c.ID.toString()) + ",\n      \"Category\": " + quote(c.category) +
             ",\n      \"Name\": " + quote(c.name) + ",\n      \"Vendor\": " + quote(c.vendor) +
             ",\n      \"Version\": " + quote(c.version) + ",\n      \"SDKVersion\": " + quote(c.sdkVersion) +
             ",\n      \"Sub Categories\": [";
        for (size_t i = 0; i < c.subCategories.size(); ++i) j += (i ? ", " : "") + quote(c.subCategories[i]);
        j += "],\n      \"Class Flags\": " + std::to_string(c.classFlags) +
             ",\n      \"Cardinality\": " + std::to_string(c.cardinality) + "\n    }";
    }
    j += "\n  ]\n}\n";
    if (!kv::sys::writeFileAtomically(argv[2], j, error)) {
        std::fprintf(stderr, "Error: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

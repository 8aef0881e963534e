// vantor_probe: the scanner as tests and checks see it.
//   vantor_probe scan                 the installed list, one TAB-separated line per entry:
//                                     format, name, vendor, category, path, id
//   vantor_probe classes FORMAT PATH  the classes of one file (FORMAT vst3, clap or au), or error=<text>
//   vantor_probe blob FILE            a chain blob as the engine reads it: ok=true|false, end=<position>
//                                     (- when refused), then one TAB-separated line per record read:
//                                     chain, slot, format, path, id, name, vendor, bypass, state length
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/chain_engine.h"
#include "pc/scanner.h"

namespace {
const char* FormatName(int f) { return f == pc::kVst3 ? "vst3" : f == pc::kClap ? "clap" : f == pc::kAudioUnit ? "au" : "?"; }

void Print(const pc::PluginRef& r) {
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", FormatName(r.format), r.name.c_str(), r.vendor.c_str(), r.category.c_str(),
                r.path.c_str(), r.id.c_str());
}

int Usage() {
    std::fprintf(stderr, "usage: vantor_probe scan | vantor_probe classes vst3|clap|au PATH | vantor_probe blob FILE\n");
    return 2;
}

int Blob(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vantor_probe: cannot read %s\n", path);
        return 1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<pc::SavedSlot> records;
    std::size_t end = 0;
    const bool ok = pc::ChainEngine::Deserialize(bytes.data(), bytes.size(), records, &end);
    std::printf("ok=%s\n", ok ? "true" : "false");
    if (ok) std::printf("end=%zu\n", end);
    else std::printf("end=-\n");
    for (const pc::SavedSlot& r : records)
        std::printf("%d\t%d\t%s\t%s\t%s\t%s\t%s\t%d\t%zu\n", r.chain, r.slot, FormatName(r.ref.format),
                    r.ref.path.c_str(), r.ref.id.c_str(), r.ref.name.c_str(), r.ref.vendor.c_str(), r.bypass ? 1 : 0,
                    r.state.size());
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "scan") == 0) {
        for (const auto& r : pc::ListInstalledPlugins()) Print(r);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "classes") == 0) {
        pc::PluginRef ref;
        const std::string f = argv[2];
        if (f == "vst3")
            ref.format = pc::kVst3;
        else if (f == "clap")
            ref.format = pc::kClap;
        else if (f == "au")
            ref.format = pc::kAudioUnit;
        else
            return Usage();
        if (ref.format == pc::kAudioUnit)
            ref.id = argv[3];
        else
            ref.path = argv[3];
        std::string error;
        const auto classes = pc::ListClasses(ref, error);
        if (!error.empty()) {
            std::printf("error=%s\n", error.c_str());
            return 1;
        }
        for (const auto& r : classes) Print(r);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "blob") == 0) return Blob(argv[2]);
    return Usage();
}

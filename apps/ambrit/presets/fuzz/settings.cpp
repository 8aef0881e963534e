// Ambrit's settings file reader fed arbitrary files: it always returns settings and what it
// returns saves and loads back unchanged when the values hold no line break.

#include <cstdio>
#include <fstream>
#include <string>

#include "ambrit/settings.h"
#include "fuzz_support.h"

namespace {

kv::fuzz::Seeds seeds() {
    return {{"settings.txt", "presetDir=/m/presets\ndefaultPreset=/m/presets/Mein Default.ampreset\ntheme=3\n"},
            {"odd.txt", "theme=99999999999999\npresetDir=\ndefaultPreset=\r\n=\n"}};
}

std::string scratch(const char* name) { return (kv::fuzz::scratchFolder() / name).string(); }

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string in = scratch("in.txt"), out = scratch("out.txt");
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const kelvane::Settings s = kelvane::Settings::load(in);
    if (s.presetDir.find('\n') == std::string::npos && s.defaultPreset.find('\n') == std::string::npos &&
        s.save(out)) {
        const kelvane::Settings back = kelvane::Settings::load(out);
        kv::fuzz::require(back.presetDir == s.presetDir && back.defaultPreset == s.defaultPreset &&
                              back.theme == s.theme,
                          "settings changed on the way through the file");
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    return 0;
}

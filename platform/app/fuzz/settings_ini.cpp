// The standalone apps' settings.ini read from arbitrary bytes. What the reader accepts must
// write, read back to the same record, and write again to the same bytes.
#include "fuzz_support.h"
#include "kv/app/settings_ini.h"

#include <cstdint>

using kv::app::AppIniSettings;
using kv::fuzz::require;

namespace {

// Starting inputs for the fuzzer: three come from the formatter itself, so they follow the format
// it writes, and one is literal text with forms a person might type.
kv::fuzz::Seeds seeds() {
    AppIniSettings jack;
    jack.driver = "Jack";
    jack.outputDevice = "system";
    jack.buffer = 256;
    AppIniSettings full;
    full.driver = "ALSA";
    // The name holds '=' and brackets, which also mark keys and sections, so this seed exercises
    // them inside a value.
    full.inputDevice = "hw:CARD=USB,DEV=0 [Focusrite Scarlett 2i2]";
    full.outputDevice = "default";
    full.in1 = 3;
    full.in2 = 4;
    full.out1 = 7;
    full.out2 = 8;
    // Upper limit of the buffer range, as 16 is for the MIDI channel below.
    full.buffer = 8192;
    full.rate = 192000;
    full.midiInput = "Launchkey Mini:Launchkey Mini MIDI 1 20:0";
    full.midiInChannel = 16;
    return {{"default.ini", kv::app::FormatSettingsIni(AppIniSettings())},
            {"jack.ini", kv::app::FormatSettingsIni(jack)},
            {"full.ini", kv::app::FormatSettingsIni(full)},
            {"comments.ini", "; written by hand\r\n[audio]\r\n  indev = Card \r\n# more\n[midi]\ninchan=0\n[later]\n"}};
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The view is not null-terminated; its length alone bounds the input.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    AppIniSettings read;
    std::string error;
    if (!kv::app::ParseSettingsIni(text, read, error)) {
        // Refusal is a valid outcome for arbitrary bytes, provided a reason comes with it.
        require(!error.empty(), "a refused file gives no reason");
        return 0;
    }
    const std::string first = kv::app::FormatSettingsIni(read);
    AppIniSettings back;
    require(kv::app::ParseSettingsIni(first, back, error), "written settings are refused");
    // Compares records rather than text, since the input may differ from the written form in
    // spacing or comments.
    require(back == read, "settings changed through write and read");
    require(kv::app::FormatSettingsIni(back) == first, "second write differs from the first");
    return 0;
}

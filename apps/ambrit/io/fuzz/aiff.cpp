// Ambrit's own AIFF/AIFC reader fed arbitrary files: every outcome is audio of equal channel
// lengths or one of its own error texts, never a crash, a leak or a read past the file.
#include "ambrit_reader.h"
#include "fixtures.h"

using namespace ambrit_test;

namespace {

kv::fuzz::Seeds seeds() {
    const Bytes samples("\x80\x00\x7F\xFF\x00\x01\xFF\xFF\x12\x34\x56\x78", 12);
    return {
        {"twos16.aiff", form("AIFF", chunk("COMM", commBody(2, 3, 16, 44100), true) + chunk("SSND", ssndBody(samples), true))},
        {"sowt.aifc", form("AIFC", chunk("FVER", Bytes("\xA2\x80\x51\x40", 4), true) +
                                       chunk("COMM", commBody(1, 6, 16, 48000, "sowt"), true) + chunk("SSND", ssndBody(samples), true))},
        {"fl32.aifc", form("AIFC", chunk("COMM", commBody(1, 3, 32, 96000, "fl32"), true) + chunk("SSND", ssndBody(samples), true))},
        {"24bit-six.aiff", form("AIFF", chunk("COMM", commBody(6, 0, 24, 8000.5), true) + chunk("SSND", ssndBody(samples, 4), true))},
    };
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    kv::fuzz::ambrit::check(kelvane::readAiff, ".aiff", data, size,
                            {"Cannot open AIFF", "Unsupported AIFF header", "AIFF chunk header", "AIFF COMM", "AIFF SSND",
                             "Compressed AIFC is not supported", "Unsupported AIFF format", "Unsupported AIFF bit depth",
                             "Audio file is too long", "AIFF data is truncated"},
                            65535);
    return 0;
}

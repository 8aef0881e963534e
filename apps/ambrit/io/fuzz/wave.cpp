// Ambrit's own RIFF/WAVE reader fed arbitrary files: every outcome is audio of equal channel
// lengths or one of its own error texts, never a crash, a leak or a read past the file.
#include "ambrit_reader.h"
#include "fixtures.h"

using namespace ambrit_test;

namespace {

kv::fuzz::Seeds seeds() {
    const Bytes frames = pcm16({1, -2, 300, -32768, 32767, 0});
    Bytes floats;
    le32(floats, 0x3F000000u);
    le32(floats, 0xBF000000u);
    return {
        {"pcm16.wav", riff(chunk("fmt ", fmtBody(1, 2, 48000, 16)) + chunk("data", frames))},
        {"pcm24-mono.wav", riff(chunk("fmt ", fmtBody(1, 1, 44100, 24)) + chunk("data", Bytes("\1\2\3\4\5\6", 6)))},
        {"float.wav", riff(chunk("fmt ", fmtBody(3, 1, 96000, 32)) + chunk("data", floats))},
        {"extensible.wav", riff(chunk("fmt ", fmtBody(0xFFFE, 2, 48000, 16, 1)) + chunk("data", frames))},
        {"bext.wav", riff(chunk("bext", Bytes(33, 'b')) + chunk("fmt ", fmtBody(1, 2, 48000, 16)) + chunk("data", frames))},
        {"recording.wav", riff(chunk("fmt ", fmtBody(1, 2, 48000, 16)) + Bytes("data\xFF\xFF\xFF\xFF", 8) + frames, 0xFFFFFFFF)},
    };
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    kv::fuzz::ambrit::check(kelvane::readWave, ".wav", data, size,
                            {"Cannot open WAV", "Unsupported WAV header", "Chunk header", "Truncated WAV", "WAV format",
                             "Unsupported WAV format", "WAV memory budget exceeded", "Truncated samples", "Nonfinite samples"},
                            2);
    return 0;
}

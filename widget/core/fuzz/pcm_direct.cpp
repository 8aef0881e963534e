// The widget's decoder over arbitrary bytes as an audio file. Where it converts WAV PCM straight
// from the file's bytes, it gives the same buffers, cut at the same frames with the same bits,
// and ends the same way as the decoding library's own decoder over the same file.
#include <unistd.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../src/decoder.h"
#include "fuzz_support.h"

using kv::fuzz::require;
using tamsel::core::DecodeStep;
using tamsel::core::Decoder;

namespace {

std::string le32(unsigned v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(unsigned v) { return std::string{char(v), char(v >> 8)}; }

std::string wav(unsigned format, unsigned bits, unsigned channels, unsigned frames) {
    const unsigned block = channels * bits / 8, bytes = frames * block;
    std::string data(bytes, '\0');
    for (unsigned i = 0; i < bytes; ++i) data[i] = char(i * 37 + 11);
    return "RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16) + le16(format) + le16(channels) + le32(48000) +
           le32(48000 * block) + le16(block) + le16(bits) + "data" + le32(bytes) + data;
}

kv::fuzz::Seeds seeds() {
    return {{"s16.wav", wav(1, 16, 2, 700)},
            {"s24.wav", wav(1, 24, 3, 455)},
            {"s32.wav", wav(1, 32, 1, 300)},
            {"f32.wav", wav(3, 32, 2, 200)}};
}

struct Buffers {
    std::vector<std::size_t> counts;
    std::vector<std::uint32_t> layout;
    std::vector<std::uint32_t> bits;
    bool direct = false;
    bool opened = false;
    std::string end;
};

Buffers decodeAll(const std::string& file, Decoder::Path path) {
    Buffers out;
    std::string error;
    auto d = Decoder::open(file, error, path);
    if (!d) return out;
    out.opened = true;
    out.direct = d->direct();
    std::vector<float> samples;
    for (;;) {
        std::size_t count = 0;
        std::uint32_t channels = 0, rate = 0;
        const DecodeStep step = d->next(samples, count, channels, rate);
        if (step.kind != DecodeStep::Buffer) {
            out.end = step.error;
            return out;
        }
        out.counts.push_back(count);
        out.layout.push_back(channels);
        out.layout.push_back(rate);
        for (std::size_t i = 0; i < count; ++i) {
            // A NaN's payload carries no signal (the analysis skips NaN samples), and arithmetic
            // may quiet a signalling one on one path and not the other: all NaNs compare as one.
            std::uint32_t b = 0x7fc00000u;
            if (!std::isnan(samples[i])) std::memcpy(&b, &samples[i], 4);
            out.bits.push_back(b);
        }
    }
}

const std::string& File() {
    static const std::string path = "/tmp/widget-pcm-direct-fuzz-" + std::to_string(::getpid()) + ".wav";
    return path;
}

}  // namespace

KV_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    std::ofstream(File(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const Buffers direct = decodeAll(File(), Decoder::Path::Direct);
    if (!direct.direct) return 0;
    const Buffers library = decodeAll(File(), Decoder::Path::Library);
    require(library.opened && !library.direct, "the library's path does not open what the direct one does");
    require(direct.end == library.end, "the two paths end differently");
    require(direct.counts == library.counts && direct.layout == library.layout, "the two paths cut buffers differently");
    require(direct.bits == library.bits, "the two paths give different samples");
    return 0;
}

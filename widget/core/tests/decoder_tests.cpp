// PCM in WAV converted straight from the file reads exactly as through the decoding
// library's decoder: the same buffers, cut at the same frames, with the same bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../src/decoder.h"
#include "fixtures.h"

namespace {

using tamsel::core::DecodeStep;
using tamsel::core::Decoder;

std::string le32(unsigned v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(unsigned v) { return std::string{char(v), char(v >> 8)}; }

// Every buffer of a stream: its sample count, channels, rate and the samples' bits.
struct Buffers {
    std::vector<std::size_t> counts;
    std::vector<std::uint32_t> layout;  // channels and rate of each buffer
    std::vector<std::uint32_t> bits;
    bool direct = false;
    std::string end;  // "" at a clean end, else the failure text
};

Buffers decodeAll(const std::string& file, Decoder::Path path) {
    Buffers out;
    std::string error;
    auto d = Decoder::open(file, error, path);
    if (!d) {
        out.end = "open: " + error;
        return out;
    }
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
            std::uint32_t b;
            std::memcpy(&b, &samples[i], 4);
            out.bits.push_back(b);
        }
    }
}

TEST(Decoder, PcmInWavReadsTheSameBuffersDirectlyAsThroughTheLibrary) {
    struct Case {
        const char* what;
        unsigned format, bits, channels, rate;
        unsigned frames;      // in the data chunk
        unsigned extraBytes;  // past the last whole frame, still in the data chunk
        int cut;              // bytes cut off the end of the file (the header promises more)
        bool trailingChunk;   // a LIST chunk after the data
    };
    const Case cases[] = {
        {"16-bit stereo", 1, 16, 2, 48000, 48000 * 3 + 17, 0, 0, false},
        {"24-bit stereo", 1, 24, 2, 48000, 48000 * 3 + 17, 0, 0, false},
        {"32-bit mono", 1, 32, 1, 44100, 44100 * 2 + 5, 0, 0, false},
        {"float 5.1", 3, 32, 6, 96000, 96000 + 3, 0, 0, false},
        {"24-bit three channels, blocks that do not divide the read size", 1, 24, 3, 44100, 32594, 0, 0, false},
        {"24-bit stereo cut in the middle of a frame", 1, 24, 2, 48000, 70000, 0, 4000 * 6 + 4, false},
        {"16-bit mono cut within the last read", 1, 16, 1, 22050, 100000, 0, 1, false},
        {"24-bit stereo whose data ends in part of a frame", 1, 24, 2, 48000, 50000, 5, 0, false},
        {"24-bit three channels whose last piece is shorter than a frame", 1, 24, 3, 44100, 455 * 3, 5, 0, false},
        {"16-bit stereo followed by a LIST chunk", 1, 16, 2, 44100, 44100 + 1, 0, 0, true},
        {"float stereo, a few frames", 3, 32, 2, 48000, 3, 0, 0, false},
    };
    std::uint64_t seed = 0x2545F4914F6CDD1Dull;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned block = c.channels * c.bits / 8;
        const unsigned dataBytes = c.frames * block + c.extraBytes;
        // Random bytes: every sample value, and for floats NaNs, infinities and subnormals too.
        std::string data(dataBytes, '\0');
        for (char& b : data) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            b = char(seed >> 56);
        }
        std::string file = "RIFF" + le32(36 + dataBytes + (c.trailingChunk ? 20 : 0)) + "WAVEfmt " + le32(16) +
                           le16(c.format) + le16(c.channels) + le32(c.rate) + le32(c.rate * block) + le16(block) +
                           le16(c.bits) + "data" + le32(dataBytes) + data;
        if (dataBytes % 2) file += '\0';  // chunks are padded to even sizes
        if (c.trailingChunk) file += "LIST" + le32(12) + "INFOISFT" + le32(0x41414141);
        file.resize(file.size() - std::size_t(c.cut));
        fixtures::writeBytes("direct.wav", file);

        const Buffers direct = decodeAll(fixtures::path("direct.wav"), Decoder::Path::Direct);
        const Buffers library = decodeAll(fixtures::path("direct.wav"), Decoder::Path::Library);
        EXPECT_TRUE(direct.direct) << "the direct path was not taken";
        EXPECT_FALSE(library.direct);
        EXPECT_EQ(direct.end, library.end);
        EXPECT_FALSE(library.counts.empty());
        EXPECT_EQ(direct.counts, library.counts);
        EXPECT_EQ(direct.layout, library.layout);
        EXPECT_TRUE(direct.bits == library.bits) << "sample values differ";
    }
}

}  // namespace

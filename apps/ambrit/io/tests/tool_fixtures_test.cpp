// Files made at test time by sox, flac, lame and ffmpeg from one source of known 16-bit codes,
// read through readAudio: the own readers, the FFmpeg whole-file decoders and the fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>

#include "ambrit/readers.h"
#include "fixtures.h"
#include "reader_error.h"

using namespace ambrit_test;
using kelvane::WaveAudio;

namespace {

// Encodes one generated stereo signal with external tools and compares what the kelvane readers
// return with the codes it was made from. The fixture writes those codes to src.wav before each
// test, and every table row then runs a command in the scratch directory, reads the result and
// checks it against codes. Lossless formats must match exactly, while lossy ones are held to
// length, level or error bounds. Some checks after the loops reuse files the loops made, so those
// rows and their order matter.
constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = 48000;

// Stereo codes: a 997 Hz sine at half scale in the left, a 3 kHz one at a quarter in the right,
// each with a little deterministic noise so every bit moves, and both extreme codes once.
std::vector<std::int16_t> sourceCodes() {
    std::vector<std::int16_t> codes(2 * kFrames);
    // A fixed seed gives the same codes on every run, so the error bounds below do not drift.
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < kFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte of the wrapping 32-bit state, moved to the range -128 to 127.
        const int noise = int(seed >> 24) - 128;
        const double t = double(i) / kRate;
        // The peak is at most 16384 + 127 = 16511, so the cast to 16 bits cannot wrap.
        codes[2 * i] = std::int16_t(std::lround(16384 * std::sin(2 * M_PI * 997 * t)) + noise);
        codes[2 * i + 1] = std::int16_t(std::lround(8192 * std::sin(2 * M_PI * 3000 * t)) - noise);
    }
    // Both land in frame 500, the lowest code in the left channel and the highest in the right.
    // That lies before the window in which the lossy test measures level.
    codes[1000] = -32768;
    codes[1001] = 32767;
    return codes;
}

Bytes fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // The stream buffer iterator skips no whitespace, so binary data arrives whole. A file that
    // cannot be opened gives an empty result.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The frames ffprobe decodes from the file (FFmpeg's own command-line reading), or 0.
std::size_t ffprobeFrames(const std::filesystem::path& p) {
    // One line is printed per decoded frame block and awk adds them up; the + 0 makes it print 0
    // when there was no input at all.
    const std::string cmd = "ffprobe -v error -select_streams a:0 -show_frames -show_entries frame=nb_samples -of csv=p=0 '" +
                            p.string() + "' | awk '{ s += $1 } END { print s + 0 }'";
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) return 0;
    unsigned long long n = 0;
    if (std::fscanf(f, "%llu", &n) != 1) n = 0;
    ::pclose(f);
    return std::size_t(n);
}

// Needs to > from. A sine of amplitude 1 gives about -3 dB, not 0, because the reference is a mean
// square of 1.
double rmsDb(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double s = 0;
    for (std::size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
    return 10 * std::log10(s / double(to - from));
}

class ToolFixtures : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip returns from SetUp and the test body is then not run, so no test meets a missing
        // src.wav.
        for (const char* tool : {"sox", "flac", "lame", "ffmpeg"})
            if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed (Debian package " << tool << ")";
        codes = sourceCodes();
        // The test writes the source itself, so the reference does not depend on any of the tools.
        s.write("src.wav", riff(chunk("fmt ", fmtBody(1, 2, kRate, 16)) + chunk("data", pcm16(codes))));
    }
    // GoogleTest builds a new fixture object for each test, so files made in one test must not be
    // expected in another.
    Scratch s;
    std::vector<std::int16_t> codes;
};

}  // namespace

TEST_F(ToolFixtures, LosslessFilesGiveTheStoredCodesExactly) {
    struct Case {
        const char* file;
        const char* command;
        std::uint32_t channels;
        const char* mark;  // bytes the made file must hold, so the case tests what it names
    };
    // With -D sox adds no dither, which would change the low bits. The remix row repeats the two
    // channels three times, so channels must be 6 while left and right still equal the source.
    const Case cases[] = {
        {"s16.wav", "sox -D src.wav -b 16 s16.wav", 2, "fmt "},
        {"s24.wav", "sox -D src.wav -b 24 s24.wav", 2, "fmt "},
        {"s32.wav", "sox -D src.wav -e signed -b 32 s32.wav", 2, "fmt "},
        {"f32.wav", "sox -D src.wav -e floating-point -b 32 f32.wav", 2, "fmt "},
        {"ext24.wav", "ffmpeg -v error -y -i src.wav -c:a pcm_s24le ext24.wav", 2, "\xFE\xFF"},
        {"take.bwf", "ffmpeg -v error -y -i src.wav -write_bext 1 -f wav -c:a pcm_s16le take.bwf", 2, "bext"},
        {"s16.aiff", "sox -D src.wav -b 16 s16.aiff", 2, "COMM"},
        {"s24.aif", "sox -D src.wav -b 24 s24.aif", 2, "COMM"},
        {"none.aifc", "sox -D src.wav -t aifc -e signed -b 16 none.aifc", 2, "NONE"},
        {"twos.aifc", "sox -D src.wav -t aifc -e signed -b 16 twos.aifc", 2, "twos"},  // relabelled below
        {"sowt.aifc", "ffmpeg -v error -y -i src.wav -c:a pcm_s16le sowt.aifc", 2, "sowt"},
        {"fl32.aifc", "ffmpeg -v error -y -i src.wav -c:a pcm_f32be fl32.aifc", 2, "fl32"},
        {"x16.flac", "flac -s -o x16.flac src.wav", 2, "fLaC"},
        {"x24.flac", "sox -D src.wav -b 24 tmp24.wav && flac -s -o x24.flac tmp24.wav", 2, "fLaC"},
        {"six.flac", "sox -D src.wav six.flac remix 1 2 1 2 1 2", 6, "fLaC"},
        {"alac.m4a", "ffmpeg -v error -y -i src.wav -c:a alac alac.m4a", 2, "ftyp"},
        {"rf64.wav", "ffmpeg -v error -y -i src.wav -rf64 always rf64.wav", 2, "RF64"},
        {"x.caf", "ffmpeg -v error -y -i src.wav -c:a pcm_s16be x.caf", 2, "caff"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(run(s, c.command)) << c.command;
        if (std::string_view(c.file) == "twos.aifc") {
            // sox labels big-endian integers NONE; "twos" means the same bytes.
            Bytes b = fileBytes(s.path(c.file));
            const auto at = b.find("NONE");
            ASSERT_NE(at, Bytes::npos);
            // The new label has the same four bytes of length, so the chunk sizes in the file stay
            // valid.
            b.replace(at, 4, "twos");
            s.write(c.file, b);
        }
        // Read again from disk, so the mark check sees the relabelled file and not the one sox
        // wrote.
        const Bytes made = fileBytes(s.path(c.file));
        ASSERT_NE(made.find(c.mark), Bytes::npos) << c.file << " lacks " << c.mark;
        const WaveAudio w = kelvane::readAudio(s.path(c.file), 0);
        EXPECT_EQ(w.sampleRate, kRate) << c.file;
        EXPECT_EQ(w.channels, c.channels) << c.file;
        // The sizes are asserted because the loop below indexes both channels up to kFrames.
        ASSERT_EQ(w.left.size(), kFrames) << c.file;
        ASSERT_EQ(w.right.size(), kFrames) << c.file;
        // Counting gives one message per file instead of up to 48000. Exact comparison works
        // because dividing a 16-bit code by 32768 loses nothing in a float: 16384 is 0.5 and
        // -32768 is -1.
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < kFrames; ++i)
            wrong += w.left[i] != float(codes[2 * i]) / 32768.0f || w.right[i] != float(codes[2 * i + 1]) / 32768.0f;
        EXPECT_EQ(wrong, 0u) << c.file << ": samples differ from the stored codes";
    }
    // RF64 is not the own reader's: it refuses the header and the fallback reads it.
    EXPECT_EQ(errorOf(kelvane::readWave, s.path("rf64.wav")), "Unsupported WAV header");
}

TEST_F(ToolFixtures, FilesTheOwnReadersRefuseLoadThroughTheFallback) {
    struct Case {
        const char* file;
        const char* command;
        WaveAudio (*own)(const std::filesystem::path&, std::uint64_t);
        const char* ownError;
        std::size_t minFrames, maxFrames;
        double errorDb;  // highest RMS of the difference to the source, dBFS
    };
    // Rounding to 8 bits, a step of 1/128, leaves an error near -53 dB, well under the -40
    // allowed. An IMA packet holds 64 frames, hence up to 63 frames of padding.
    const Case cases[] = {
        {"u8.wav", "sox -D src.wav -e unsigned -b 8 u8.wav", kelvane::readWave, "Unsupported WAV format", kFrames, kFrames,
         -40},
        {"ima.aifc", "ffmpeg -v error -y -i src.wav -c:a adpcm_ima_qt ima.aifc", kelvane::readAiff,
         "Compressed AIFC is not supported", kFrames, kFrames + 63, -25},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(run(s, c.command)) << c.command;
        // The direct call proves that the own reader refuses the file; the same file loading
        // through readAudio then shows that another decoder took over.
        EXPECT_EQ(errorOf(c.own, s.path(c.file)), c.ownError) << c.file;
        const WaveAudio w = kelvane::readAudio(s.path(c.file), 0);
        EXPECT_EQ(w.sampleRate, kRate) << c.file;
        EXPECT_EQ(w.channels, 2u) << c.file;
        ASSERT_GE(w.left.size(), c.minFrames) << c.file;
        ASSERT_LE(w.left.size(), c.maxFrames) << c.file;
        double error = 0;
        // Only the source's frames are compared, so padding at the end is ignored, but a delay at
        // the start would raise the error.
        for (std::size_t i = 0; i < kFrames; ++i) {
            const double dl = double(w.left[i]) - codes[2 * i] / 32768.0, dr = double(w.right[i]) - codes[2 * i + 1] / 32768.0;
            error += dl * dl + dr * dr;
        }
        EXPECT_LE(10 * std::log10(error / (2 * kFrames)), c.errorDb) << c.file;
    }
}

TEST_F(ToolFixtures, LossyFilesKeepLengthRateAndLevel) {
    struct Case {
        const char* file;
        const char* command;
        std::size_t minFrames, maxFrames;  // besides: exactly the frames ffprobe decodes
    };
    // The m4a row allows one AAC frame of 1024 extra samples. The ogg row falls back to a second
    // encoder when the first command fails, and its bounds cover both.
    const Case cases[] = {
        // lame's Xing/LAME header announces delay and padding; the decoder trims both.
        {"x.mp3", "lame --quiet -b 192 src.wav x.mp3", kFrames, kFrames},
        {"tagged.mp3", "lame --quiet -b 192 --tt Title --add-id3v2 src.wav tagged.mp3", kFrames, kFrames},
        {"aac.m4a", "ffmpeg -v error -y -i src.wav -c:a aac -b:a 192k aac.m4a", kFrames, kFrames + 1024},
        {"x.ogg", "ffmpeg -v error -y -i src.wav -c:a libvorbis x.ogg || ffmpeg -v error -y -i src.wav -c:a vorbis -strict -2 x.ogg",
         kFrames - 256, kFrames + 2048},
    };
    // Amplitude 0.5 has power 0.25 / 2 = 0.125, about -9 dB; amplitude 0.25 has 1/32, about -15
    // dB.
    const double leftDb = 10 * std::log10(0.125), rightDb = 10 * std::log10(1.0 / 32);  // sine powers
    for (const Case& c : cases) {
        ASSERT_TRUE(run(s, c.command)) << c.command;
        const WaveAudio w = kelvane::readAudio(s.path(c.file), 0);
        EXPECT_EQ(w.sampleRate, kRate) << c.file;
        EXPECT_EQ(w.channels, 2u) << c.file;
        EXPECT_GE(w.left.size(), c.minFrames) << c.file;
        EXPECT_LE(w.left.size(), c.maxFrames) << c.file;
        // A failed ffprobe run counts as 0 frames and so fails here instead of passing unnoticed.
        EXPECT_EQ(w.left.size(), ffprobeFrames(s.path(c.file))) << c.file;
        // The window leaves out 0.1 s at each end, where codecs may fade or pad.
        EXPECT_NEAR(rmsDb(w.left, 4800, 43200), leftDb, 0.3) << c.file;
        EXPECT_NEAR(rmsDb(w.right, 4800, 43200), rightDb, 0.3) << c.file;
    }
    // Called directly, so the trimmed length is shown to come from this decoder and not from
    // another path in readAudio.
    EXPECT_EQ(kelvane::readMp3(s.path("x.mp3"), 0).left.size(), kFrames);
}

TEST_F(ToolFixtures, TheDecodersHonourTheFrameLimit) {
    ASSERT_TRUE(run(s, "flac -s -o x.flac src.wav && lame --quiet src.wav x.mp3 && ffmpeg -v error -y -i src.wav -c:a alac x.m4a"));
    struct Case {
        const char* file;
        WaveAudio (*reader)(const std::filesystem::path&, std::uint64_t);
    };
    // Each decoder is called by itself, so readAudio cannot hide one that ignores its limit.
    const Case cases[] = {{"x.flac", kelvane::readFlac}, {"x.mp3", kelvane::readMp3}, {"x.m4a", kelvane::readCoreAudio}};
    for (const Case& c : cases) {
        // The limit is inclusive: exactly kFrames passes, and one less must throw instead of
        // returning a shortened file.
        EXPECT_EQ(c.reader(s.path(c.file), kFrames).left.size(), kFrames) << c.file;
        try {
            c.reader(s.path(c.file), kFrames - 1);
            ADD_FAILURE() << c.file << " passed a limit one frame short";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Audio file is too long") << c.file;
        }
    }
    // The default limit: 1800 s at the file's rate, exactly, and one frame more.
    ASSERT_TRUE(run(s, "sox -n -r 8000 -c 1 -b 16 full.flac synth 1800 sine 0 && sox -n -r 8000 -c 1 -b 16 over.flac synth 1800.000125 sine 0 && test $(soxi -s over.flac) = 14400001"));
    EXPECT_EQ(kelvane::readFlac(s.path("full.flac"), 0).left.size(), 14400000u);
    EXPECT_EQ(errorOf(kelvane::readFlac, s.path("over.flac")), "Audio file is too long");
    // The refusal must reach the caller of readAudio with the same text, not be replaced by a
    // later decoder's result.
    EXPECT_EQ(errorOf(kelvane::readAudio, s.path("over.flac")), "Audio file is too long");
}

// The own WAV and AIFF readers on byte fixtures written here, the dispatch of readAudio and
// its fallback, and the frame limit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "ambrit/readers.h"
#include "fixtures.h"
#include "reader_error.h"

using namespace ambrit_test;
using kelvane::WaveAudio;

namespace {

// Stereo 16-bit PCM at 48000 Hz, the format most WAV cases start from and damage in one place.
const Bytes kFmt16 = fmtBody(1, 2, 48000, 16);
// Four stereo frames in 16 bytes. The codes all differ, so swapped channels or a shifted start
// would show.
const Bytes kFourFrames = pcm16({1, 2, 3, 4, 5, 6, 7, 8});

// Takes bit patterns instead of floats, so that NaN, infinity and negative zero reach the file
// exactly as written.
Bytes floatData(std::initializer_list<std::uint32_t> bits) {
    Bytes b;
    for (auto v : bits) le32(b, v);
    return b;
}

}  // namespace

// Each case is built to end in one particular text, and the texts are compared in full because
// readAudio passes them on to its caller.
TEST(WaveReader, RefusesEveryDamagedOrUnsupportedFileWithItsText) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint64_t maxFrames;
        const char* error;
    };
    Bytes badGuid = fmtBody(0xFFFE, 2, 48000, 16, 1);
    // Changes only the last byte of the sub-format identifier, so the case passes only if the
    // comparison covers all 14 bytes.
    badGuid[39] = 0x70;
    // The rates 7999 and 384001 lie one step outside the accepted range. The unknown data size
    // fails here because the RIFF size is real; the same chunk is accepted in the layout test,
    // where the RIFF size is unknown too. In the NaN case the first sample is a good 0, so the
    // check has to go beyond the first frame, and the infinity is negative, so the sign bit has to
    // be masked.
    const Case cases[] = {
        {"fewer than 12 bytes", "RIFF\x10\0\0\0WAV", 0, "Unsupported WAV header"},
        {"no RIFF", "RIFX\x10\0\0\0WAVEfmt ", 0, "Unsupported WAV header"},
        {"no WAVE", "RIFF\x10\0\0\0AVI fmt ", 0, "Unsupported WAV header"},
        {"region below 20 bytes", riff(chunk("junk", ""), 8), 0, "Unsupported WAV format"},
        {"fmt below 16 bytes", riff(chunk("fmt ", kFmt16.substr(0, 14)) + chunk("data", kFourFrames)), 0, "WAV format"},
        {"chunk body past the region", riff(chunk("fmt ", kFmt16) + Bytes("data\x40\0\0\0", 8) + kFourFrames), 0,
         "Truncated WAV"},
        {"data size unknown with a real RIFF size", riff(chunk("fmt ", kFmt16) + Bytes("data\xFF\xFF\xFF\xFF", 8) + kFourFrames),
         0, "Truncated WAV"},
        {"no data chunk", riff(chunk("fmt ", kFmt16) + chunk("LIST", "abcd")), 0, "Unsupported WAV format"},
        {"no fmt chunk", riff(chunk("data", kFourFrames)), 0, "Unsupported WAV format"},
        {"three channels", riff(chunk("fmt ", fmtBody(1, 3, 48000, 16)) + chunk("data", kFourFrames)), 0,
         "Unsupported WAV format"},
        {"rate below 8000", riff(chunk("fmt ", fmtBody(1, 2, 7999, 16)) + chunk("data", kFourFrames)), 0,
         "Unsupported WAV format"},
        {"rate above 384000", riff(chunk("fmt ", fmtBody(1, 2, 384001, 16)) + chunk("data", kFourFrames)), 0,
         "Unsupported WAV format"},
        {"8-bit PCM", riff(chunk("fmt ", fmtBody(1, 2, 48000, 8)) + chunk("data", kFourFrames)), 0,
         "Unsupported WAV format"},
        {"64-bit float", riff(chunk("fmt ", fmtBody(3, 1, 48000, 64)) + chunk("data", kFourFrames)), 0,
         "Unsupported WAV format"},
        {"A-law", riff(chunk("fmt ", fmtBody(6, 1, 48000, 8)) + chunk("data", kFourFrames)), 0, "Unsupported WAV format"},
        {"block align not channels x bytes", riff(chunk("fmt ", fmtBody(1, 2, 48000, 16, 0, 6)) + chunk("data", kFourFrames)),
         0, "Unsupported WAV format"},
        {"extensible below 40 bytes", riff(chunk("fmt ", fmtBody(0xFFFE, 2, 48000, 16, 1).substr(0, 38)) + chunk("data", kFourFrames)),
         0, "Unsupported WAV format"},
        {"extensible with another sub-format", riff(chunk("fmt ", badGuid) + chunk("data", kFourFrames)), 0,
         "Unsupported WAV format"},
        {"more frames than maxFrames", riff(chunk("fmt ", kFmt16) + chunk("data", kFourFrames)), 3,
         "WAV memory budget exceeded"},
        {"float NaN", riff(chunk("fmt ", fmtBody(3, 1, 48000, 32)) + chunk("data", floatData({0, 0x7FC00000}))), 0,
         "Nonfinite samples"},
        {"float infinity", riff(chunk("fmt ", fmtBody(3, 1, 48000, 32)) + chunk("data", floatData({0xFF800000}))), 0,
         "Nonfinite samples"},
    };
    Scratch s;
    for (const Case& c : cases) {
        // Every case overwrites the same file. write() closes its stream before it returns, so the
        // reader sees all the bytes.
        const auto p = s.write("case.wav", c.bytes);
        EXPECT_EQ(errorOf(kelvane::readWave, p, c.maxFrames), c.error) << c.name;
    }
    // The scratch folder exists but the file does not, which is the one way here to reach the open
    // error.
    EXPECT_EQ(errorOf(kelvane::readWave, s.path("missing.wav")), "Cannot open WAV");
}

// Checks both ends of each width. Dividing by 2^(bits - 1) gives -1 exactly for the lowest code,
// while the highest stays one step below 1 before it is rounded to float.
TEST(WaveReader, ScalesEveryIntegerWidthSoTheMostNegativeCodeIsMinusOne) {
    struct Case {
        const char* name;
        std::uint32_t bits;
        Bytes sample;  // one mono sample, little-endian
        float expected;
    };
    // The results can be compared with EXPECT_EQ because the 16-bit and 24-bit values fit a float
    // exactly. The largest 32-bit code does not: 2147483647 / 2147483648 rounds to 1.0f, on both
    // sides of the comparison. "16-bit minus one" checks the sign extension.
    const Case cases[] = {
        {"16-bit most negative", 16, Bytes("\x00\x80", 2), -1.0f},
        {"16-bit most positive", 16, Bytes("\xFF\x7F", 2), 32767.0f / 32768.0f},
        {"16-bit minus one", 16, Bytes("\xFF\xFF", 2), -1.0f / 32768.0f},
        {"24-bit most negative", 24, Bytes("\x00\x00\x80", 3), -1.0f},
        {"24-bit most positive", 24, Bytes("\xFF\xFF\x7F", 3), float(8388607.0 / 8388608.0)},
        {"24-bit one", 24, Bytes("\x01\x00\x00", 3), float(1.0 / 8388608.0)},
        {"32-bit most negative", 32, Bytes("\x00\x00\x00\x80", 4), -1.0f},
        {"32-bit most positive", 32, Bytes("\xFF\xFF\xFF\x7F", 4), float(2147483647.0 / 2147483648.0)},
    };
    Scratch s;
    for (const Case& c : cases) {
        // A single 24-bit sample is 3 bytes long, so chunk() adds a pad byte that the reader must
        // not count as data.
        const auto p = s.write("x.wav", riff(chunk("fmt ", fmtBody(1, 1, 44100, c.bits)) + chunk("data", c.sample)));
        const WaveAudio w = kelvane::readWave(p, 0);
        ASSERT_EQ(w.left.size(), 1u) << c.name;
        EXPECT_EQ(w.left[0], c.expected) << c.name;
        EXPECT_EQ(w.right[0], c.expected) << c.name << ": a mono file repeats its channel";
        EXPECT_EQ(w.channels, 1u);
        EXPECT_EQ(w.sampleRate, 44100u);
    }
}

// All layouts carry the same samples, so one pair of formulas checks every case: frame i holds 2i
// + 1 on the left and 2i + 2 on the right.
TEST(WaveReader, ReadsTheLayoutsRealFilesHave) {
    const Bytes stereo = kFourFrames;  // left 1,3,5,7 right 2,4,6,8
    Bytes odd = "abc";
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t frames;
    };
    // Several cases are set up so that the wrong choice shows. If the first "fmt " counted, the
    // file would be mono at 8000 Hz with 8 frames; if the second "data" counted, there would be
    // one frame of nines. The overlong recording claims 4096 bytes and has 16. The partial frame
    // makes 18 bytes, still 4 frames, and 2 bytes alone make none, which is a valid empty result
    // and not an error.
    const Case cases[] = {
        {"plain", riff(chunk("fmt ", kFmt16) + chunk("data", stereo)), 4},
        {"data before fmt", riff(chunk("data", stereo) + chunk("fmt ", kFmt16)), 4},
        {"odd chunk padded before fmt", riff(chunk("junk", odd) + chunk("fmt ", kFmt16) + chunk("data", stereo)), 4},
        {"broadcast extension chunk", riff(chunk("bext", Bytes(602, 'b')) + chunk("fmt ", kFmt16) + chunk("data", stereo)), 4},
        {"later fmt counts", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("fmt ", kFmt16) + chunk("data", stereo)), 4},
        {"first data counts", riff(chunk("fmt ", kFmt16) + chunk("data", stereo) + chunk("data", pcm16({9, 9}))), 4},
        {"extensible PCM", riff(chunk("fmt ", fmtBody(0xFFFE, 2, 48000, 16, 1)) + chunk("data", stereo)), 4},
        {"recording with unknown sizes (0xFFFFFFFF)",
         riff(chunk("fmt ", kFmt16) + Bytes("data\xFF\xFF\xFF\xFF", 8) + stereo, 0xFFFFFFFF), 4},
        {"recording with unknown sizes (0)", riff(chunk("fmt ", kFmt16) + Bytes("data\0\0\0\0", 8) + stereo, 0), 4},
        {"recording whose data size runs past the end",
         riff(chunk("fmt ", kFmt16) + Bytes("data\x00\x10\x00\x00", 8) + stereo, 0xFFFFFFFF), 4},
        {"trailing partial frame ignored", riff(chunk("fmt ", kFmt16) + chunk("data", stereo + Bytes("\1\2", 2))), 4},
        {"data smaller than one frame", riff(chunk("fmt ", kFmt16) + chunk("data", Bytes("\1\2", 2))), 0},
        {"bytes past the RIFF size ignored", riff(chunk("fmt ", kFmt16) + chunk("data", stereo)) + "garbage!", 4},
    };
    Scratch s;
    for (const Case& c : cases) {
        const WaveAudio w = kelvane::readWave(s.write("x.wav", c.bytes), 0);
        // ASSERT, not EXPECT: the loop below indexes both vectors up to c.frames.
        ASSERT_EQ(w.left.size(), c.frames) << c.name;
        ASSERT_EQ(w.right.size(), c.frames) << c.name;
        EXPECT_EQ(w.sampleRate, 48000u) << c.name;
        EXPECT_EQ(w.channels, 2u) << c.name;
        for (std::size_t i = 0; i < c.frames; ++i) {
            EXPECT_EQ(w.left[i], float(2 * i + 1) / 32768.0f) << c.name << " frame " << i;
            EXPECT_EQ(w.right[i], float(2 * i + 2) / 32768.0f) << c.name << " frame " << i;
        }
    }
}

// The conversion must be a plain copy of bits, with no arithmetic that could lose the sign of zero
// or flush tiny values.
TEST(WaveReader, CopiesFloatSamplesBitForBit) {
    // Negative zero, the smallest subnormal, the largest finite value, -1, an ordinary value and
    // the most negative finite value. The two largest magnitudes sit right at the edge of the
    // check for nonfinite samples and must still pass.
    const std::uint32_t bits[] = {0x80000000u, 0x00000001u, 0x7F7FFFFFu, 0xBF800000u, 0x3F9DF3B6u, 0xFF7FFFFFu};
    Bytes data;
    for (auto b : bits) le32(data, b);
    Scratch s;
    const WaveAudio w = kelvane::readWave(s.write("f.wav", riff(chunk("fmt ", fmtBody(3, 1, 96000, 32)) + chunk("data", data))), 0);
    ASSERT_EQ(w.left.size(), std::size(bits));
    // Compared as integers because negative zero equals positive zero as a float.
    for (std::size_t i = 0; i < std::size(bits); ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>(w.left[i]), bits[i]) << i;
}

// The AIFF counterpart of the WAV refusals. The good COMM and SSND describe four stereo 16-bit
// frames, and a case replaces, cuts or leaves out one of the parts.
TEST(AiffReader, RefusesEveryDamagedOrUnsupportedFileWithItsText) {
    const Bytes frames = Bytes(16, '\x10');
    const Bytes comm = chunk("COMM", commBody(2, 4, 16, 44100), true);
    const Bytes ssnd = chunk("SSND", ssndBody(frames), true);
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint64_t maxFrames;
        const char* error;
    };
    // The header promises 18 bytes and 4 follow. readAiff does not compare a chunk's size with the
    // region, so the short read itself has to be noticed.
    Bytes shortComm = form("AIFF", Bytes("COMM\0\0\0\x12", 8) + "abcd");
    // The same for SSND: 16 bytes promised and 2 present, too few for its offset and block size
    // fields.
    Bytes shortSsnd = form("AIFF", comm + Bytes("SSND\0\0\0\x10", 8) + "ab");
    // Rates of 7999 and 768001 and depths of 7 and 33 bits are one step outside what is accepted.
    // Without COMM the channel count stays 0, so that case shares its text with the file that
    // states no channels. In the last case the chunks are good, but a form size of 8 ends the
    // region at byte 16, so they are never looked at.
    const Case cases[] = {
        {"fewer than 12 bytes", "FORM\0\0\0\x10" "AIF", 0, "Unsupported AIFF header"},
        {"no FORM", "RIFF\0\0\0\x10" "AIFF", 0, "Unsupported AIFF header"},
        {"other form type", form("WAVE", comm + ssnd), 0, "Unsupported AIFF header"},
        {"COMM below 18 bytes", form("AIFF", chunk("COMM", commBody(2, 4, 16, 44100).substr(0, 16), true) + ssnd), 0, "AIFF COMM"},
        {"COMM cut short", shortComm, 0, "AIFF COMM"},
        {"SSND below 8 bytes", form("AIFF", comm + chunk("SSND", "abcd", true)), 0, "AIFF SSND"},
        {"SSND head cut short", shortSsnd, 0, "AIFF SSND"},
        {"IMA ADPCM", form("AIFC", chunk("COMM", commBody(2, 4, 16, 44100, "ima4"), true) + ssnd), 0,
         "Compressed AIFC is not supported"},
        {"no SSND", form("AIFF", comm), 0, "Unsupported AIFF format"},
        {"no COMM", form("AIFF", ssnd), 0, "Unsupported AIFF format"},
        {"no channels", form("AIFF", chunk("COMM", commBody(0, 4, 16, 44100), true) + ssnd), 0, "Unsupported AIFF format"},
        {"rate below 8000", form("AIFF", chunk("COMM", commBody(2, 4, 16, 7999), true) + ssnd), 0, "Unsupported AIFF format"},
        {"rate above 768000", form("AIFF", chunk("COMM", commBody(2, 4, 16, 768001), true) + ssnd), 0,
         "Unsupported AIFF format"},
        {"7 bits", form("AIFF", chunk("COMM", commBody(2, 4, 7, 44100), true) + ssnd), 0, "Unsupported AIFF bit depth"},
        {"33 bits", form("AIFF", chunk("COMM", commBody(2, 4, 33, 44100), true) + ssnd), 0, "Unsupported AIFF bit depth"},
        {"more frames than maxFrames", form("AIFF", comm + ssnd), 3, "Audio file is too long"},
        {"region below 20 bytes skips the walk", form("AIFF", comm + ssnd, 8), 0, "Unsupported AIFF format"},
    };
    Scratch s;
    for (const Case& c : cases) {
        const auto p = s.write("case.aiff", c.bytes);
        EXPECT_EQ(errorOf(kelvane::readAiff, p, c.maxFrames), c.error) << c.name;
    }
    EXPECT_EQ(errorOf(kelvane::readAiff, s.path("missing.aiff")), "Cannot open AIFF");
}

// Covers what the sample conversion has to tell apart: byte order, width, floats, the SSND offset
// and extra channels, together with files whose stated length and real length differ.
TEST(AiffReader, ConvertsEveryEncodingAndLayout) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint32_t rate, channels;
        std::vector<float> left, right;
    };
    // One step of a 16-bit sample, so an expected value reads as its code times q.
    const float q = 1.0f / 32768.0f;
    Bytes fl;  // big-endian floats: NaN, +inf, -0.5
    be32(fl, 0x7FC00001u);
    be32(fl, 0x7F800000u);
    be32(fl, 0xBF000000u);
    be32(fl, 0x3F800000u);
    Bytes six;  // two frames of six 16-bit channels: channel c of frame f holds 100 f + c
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 6; ++c) be16(six, std::uint32_t(100 * f + c));
    // The 20-bit sample 80 00 10 is -8388592 as a 24-bit number, so the three bytes are scaled as
    // one 24-bit code. The file cut short announces 100 frames and 4096 bytes but holds 5 sample
    // bytes, which make two whole frames and a dropped byte. With an offset of 4, reading from the
    // start of the block would give 0 instead of 0.5. The rate of 44100.5 checks that a half is
    // rounded up and not cut off.
    const Case cases[] = {
        {"AIFF 16-bit", form("AIFF", chunk("COMM", commBody(2, 2, 16, 44100), true) + chunk("SSND", ssndBody(Bytes("\x80\x00\x7F\xFF\x00\x01\xFF\xFF", 8)), true)),
         44100, 2, {-1.0f, 1 * q}, {32767 * q, -1 * q}},
        {"AIFC twos", form("AIFC", chunk("COMM", commBody(1, 2, 16, 48000, "twos"), true) + chunk("SSND", ssndBody(Bytes("\x80\x00\x00\x02", 4)), true)),
         48000, 1, {-1.0f, 2 * q}, {-1.0f, 2 * q}},
        {"AIFC sowt", form("AIFC", chunk("COMM", commBody(1, 2, 16, 48000, "sowt"), true) + chunk("SSND", ssndBody(Bytes("\x00\x80\x02\x00", 4)), true)),
         48000, 1, {-1.0f, 2 * q}, {-1.0f, 2 * q}},
        {"8-bit", form("AIFF", chunk("COMM", commBody(1, 2, 8, 8000), true) + chunk("SSND", ssndBody(Bytes("\x80\x40", 2)), true)),
         8000, 1, {-1.0f, 0.5f}, {-1.0f, 0.5f}},
        {"20 bits left-justified in 3 bytes", form("AIFF", chunk("COMM", commBody(1, 1, 20, 96000), true) + chunk("SSND", ssndBody(Bytes("\x80\x00\x10", 3)), true)),
         96000, 1, {float(-8388592.0 / 8388608.0)}, {float(-8388592.0 / 8388608.0)}},
        {"SSND offset skipped", form("AIFF", chunk("COMM", commBody(1, 1, 16, 44100), true) + chunk("SSND", ssndBody(Bytes("\x40\x00", 2), 4), true)),
         44100, 1, {0.5f}, {0.5f}},
        {"six channels keep the first two", form("AIFF", chunk("COMM", commBody(6, 2, 16, 44100), true) + chunk("SSND", ssndBody(six), true)),
         44100, 6, {0, 100 * q}, {1 * q, 101 * q}},
        {"cut short reads its whole frames", form("AIFF", chunk("COMM", commBody(1, 100, 16, 44100), true) + Bytes("SSND\0\0\x10\0", 8) + Bytes(8, '\0') + Bytes("\x40\x00\x20\x00\x10", 5), 0x1000),
         44100, 1, {0.5f, 0.25f}, {0.5f, 0.25f}},
        {"no frames", form("AIFF", chunk("COMM", commBody(2, 0, 16, 44100), true) + chunk("SSND", ssndBody(""), true)), 44100, 2, {}, {}},
        {"rate halfway rounds up", form("AIFF", chunk("COMM", commBody(1, 1, 16, 44100.5), true) + chunk("SSND", ssndBody(Bytes("\x40\x00", 2)), true)),
         44101, 1, {0.5f}, {0.5f}},
    };
    Scratch s;
    for (const Case& c : cases) {
        const WaveAudio w = kelvane::readAiff(s.write("x.aif", c.bytes), 0);
        EXPECT_EQ(w.sampleRate, c.rate) << c.name;
        EXPECT_EQ(w.channels, c.channels) << c.name;
        // Whole vectors are compared, so the frame count is checked along with the values.
        EXPECT_EQ(w.left, c.left) << c.name;
        EXPECT_EQ(w.right, c.right) << c.name;
    }
    // Float AIFC keeps what it stores, NaN and infinity included.
    const WaveAudio f = kelvane::readAiff(
        s.write("f.aifc", form("AIFC", chunk("COMM", commBody(2, 2, 32, 48000, "fl32"), true) + chunk("SSND", ssndBody(fl), true))), 0);
    // The four stored floats make two stereo frames: NaN and -0.5 on the left, infinity and 1 on
    // the right.
    ASSERT_EQ(f.left.size(), 2u);
    // NaN is not equal even to itself, so the bits are compared; the low 1 shows that the payload
    // survives too.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f.left[0]), 0x7FC00001u);
    EXPECT_EQ(f.right[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(f.left[1], -0.5f);
    EXPECT_EQ(f.right[1], 1.0f);
}

// readAudio compares this result with its list of extensions, so each odd path here decides
// whether a reader of its own or the fallback is used.
TEST(Readers, LowerExtensionFollowsThePathLibrarysRule) {
    struct Case {
        const char* path;
        const char* ext;
    };
    // Only the last dot of the file name counts: "mix.tar.AiFf" gives ".aiff", and the dot in
    // "dir.x/file" belongs to the folder. A leading dot starts a hidden name and no extension,
    // while "a." gives a lone dot, which matches no reader.
    const Case cases[] = {
        {"/a/b/Mix.WAV", ".wav"}, {"mix.tar.AiFf", ".aiff"}, {"noext", ""},   {".hidden", ""},
        {"..", ""},               {".", ""},                 {"dir.x/file", ""}, {"a.", "."},
        {"Song.M4A", ".m4a"},
    };
    for (const Case& c : cases) EXPECT_EQ(kelvane::lowerExtension(c.path), c.ext) << c.path;
}

TEST(Readers, ReadAudioDispatchesByExtensionAndReportsTheFirstReadersText) {
    Scratch s;
    // Plain text that the fallback cannot open either, so both attempts fail and it shows which
    // error survives.
    const Bytes text = "This is not audio at all, just a line of text.\n";
    struct Case {
        const char* name;
        const char* error;
    };
    // The text names the reader that was tried first, which makes the dispatch visible. ".m4a" and
    // a name without extension have no reader of their own, so the fallback's text comes through.
    const Case cases[] = {
        {"x.wav", "Unsupported WAV header"},  {"x.WAVE", "Unsupported WAV header"}, {"x.bwf", "Unsupported WAV header"},
        {"x.aiff", "Unsupported AIFF header"}, {"x.AIF", "Unsupported AIFF header"}, {"x.aifc", "Unsupported AIFF header"},
        {"x.flac", "Cannot decode FLAC"},      {"x.mp3", "Cannot decode MP3"},       {"x.m4a", "Unsupported audio format"},
        {"noextension", "Unsupported audio format"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(kelvane::readAudio, s.write(c.name, text)), c.error) << c.name;
    // A missing file also goes through the fallback, and the WAV reader's text is still the one
    // reported.
    EXPECT_EQ(errorOf(kelvane::readAudio, s.path("missing.wav")), "Cannot open WAV");
    // The fallback alone reports a missing file as an unsupported format; the text about opening
    // comes back for the empty path in the next check.
    EXPECT_EQ(errorOf(kelvane::readAudio, s.path("missing.ogg")), "Unsupported audio format");
    EXPECT_EQ(errorOf(kelvane::readCoreAudio, ""), "Cannot open audio file");

    // A capitalised extension still reaches the own reader.
    const WaveAudio w = kelvane::readAudio(s.write("Take.WAV", riff(chunk("fmt ", kFmt16) + chunk("data", kFourFrames))), 0);
    EXPECT_EQ(w.left.size(), 4u);
}

// The one test where the second attempt succeeds: a refusal by readWave is not final, and the
// caller gets the fallback's samples with the NaN in them. Callers of readAudio therefore cannot
// count on finite samples.
TEST(Readers, AFloatWaveWithNaNIsRefusedByTheOwnReaderAndKeptByTheFallback) {
    Scratch s;
    // The first sample is a valid 0.5, so the fallback's result can be checked for a value as well
    // as for the NaN.
    const auto p = s.write("nan.wav", riff(chunk("fmt ", fmtBody(3, 1, 48000, 32)) + chunk("data", floatData({0x3F000000u, 0x7FC00000u}))));
    // Confirms that readWave really refuses the file, without which the success below would say
    // nothing about the fallback.
    EXPECT_EQ(errorOf(kelvane::readWave, p), "Nonfinite samples");
    const WaveAudio w = kelvane::readAudio(p, 0);
    ASSERT_EQ(w.left.size(), 2u);
    EXPECT_EQ(w.left[0], 0.5f);
    EXPECT_TRUE(std::isnan(w.left[1]));
}

// The same six floats are read as two frames of three channels and then as three mono frames,
// which checks the stride and the repeated channel.
TEST(Readers, FromInterleavedTakesTheFirstTwoChannels) {
    const float three[] = {1, 2, 3, 4, 5, 6};
    const WaveAudio w = kelvane::detail::fromInterleaved(three, 2, 3, 8000);
    EXPECT_EQ(w.left, (std::vector<float>{1, 4}));
    EXPECT_EQ(w.right, (std::vector<float>{2, 5}));
    // The source's channel count is reported although only two channels are kept.
    EXPECT_EQ(w.channels, 3u);
    const WaveAudio mono = kelvane::detail::fromInterleaved(three, 3, 1, 8000);
    EXPECT_EQ(mono.right, (std::vector<float>{1, 2, 3}));
    // No frames is a valid input and gives empty vectors; only a channel count or a rate of 0 is
    // refused.
    EXPECT_TRUE(kelvane::detail::fromInterleaved(three, 0, 2, 8000).left.empty());
    // One value is 0 in each pair and the other is good, so each half of the check is tested
    // alone.
    for (auto [ch, rate] : {std::pair{0u, 8000u}, std::pair{2u, 0u}}) {
        EXPECT_THROW(
            {
                try {
                    // The inner handler checks the text and throws again, because EXPECT_THROW
                    // sees only the type.
                    kelvane::detail::fromInterleaved(three, 1, ch, rate);
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "Invalid audio format");
                    throw;
                }
            },
            std::runtime_error);
    }
}

// The limit is inclusive in both readers. It is tested with an explicit maxFrames and with the
// default of 1800 seconds, which each reader calculates in its own way.
TEST(Readers, TheFrameLimitAcceptsExactlyTheLimitAndRefusesOneFrameMore) {
    Scratch s;
    // By maxFrames: four frames against limits 4 and 3.
    const auto wav = s.write("four.wav", riff(chunk("fmt ", kFmt16) + chunk("data", kFourFrames)));
    EXPECT_EQ(kelvane::readWave(wav, 4).left.size(), 4u);
    EXPECT_EQ(errorOf(kelvane::readWave, wav, 3), "WAV memory budget exceeded");
    // The fallback is given the same limit of 3 and fails as well, so the WAV reader's text comes
    // back.
    EXPECT_EQ(errorOf(kelvane::readAudio, wav, 3), "WAV memory budget exceeded");
    // 16 bytes are four stereo 16-bit frames, matching the count in COMM; readAiff takes the
    // smaller of the two.
    const auto aiff = s.write("four.aiff", form("AIFF", chunk("COMM", commBody(2, 4, 16, 44100), true) +
                                                            chunk("SSND", ssndBody(Bytes(16, '\1')), true)));
    EXPECT_EQ(kelvane::readAiff(aiff, 4).left.size(), 4u);
    EXPECT_EQ(errorOf(kelvane::readAiff, aiff, 3), "Audio file is too long");

    // By the default: 1800 s at the file's rate (8000 Hz mono 8-bit AIFF at 8000.5 Hz uses the
    // unrounded rate: 14400900 frames).
    struct Case {
        const char* name;
        double rate;
        std::uint64_t frames;
        bool ok;
    };
    // Half a hertz tells the two ways of calculating apart: 8000.5 x 1800 is 14400900, while
    // rounding to 8001 first would allow 14401800 frames and let the second case through.
    const Case aiffCases[] = {
        {"AIFF exactly 1800 s", 8000.5, 14400900, true},
        {"AIFF one frame more", 8000.5, 14400901, false},
    };
    for (const Case& c : aiffCases) {
        // One byte per frame keeps the file near 14 MB. COMM and SSND both state the full count,
        // so neither cuts the other down and hides the extra frame.
        const auto p = s.write("long.aiff", form("AIFF", chunk("COMM", commBody(1, std::uint32_t(c.frames), 8, c.rate), true) +
                                                             chunk("SSND", ssndBody(Bytes(c.frames, '\0')), true)));
        if (c.ok) {
            const WaveAudio w = kelvane::readAiff(p, 0);
            EXPECT_EQ(w.left.size(), c.frames) << c.name;
            // The reported rate is rounded although the limit was taken from the unrounded one.
            EXPECT_EQ(w.sampleRate, 8001u) << c.name;
        } else {
            EXPECT_EQ(errorOf(kelvane::readAiff, p), "Audio file is too long") << c.name;
        }
    }
    // 8000 x 1800 is 14400000 frames, at two bytes each for 16-bit mono.
    const Case wavCases[] = {
        {"WAV exactly 1800 s", 8000, 14400000, true},
        {"WAV one frame more", 8000, 14400001, false},
    };
    for (const Case& c : wavCases) {
        const auto p = s.write("long.wav", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", Bytes(2 * c.frames, '\0'))));
        if (c.ok) {
            EXPECT_EQ(kelvane::readWave(p, 0).left.size(), c.frames) << c.name;
        } else {
            // Goes through readAudio so that the fallback has to refuse the file too: if it
            // accepted the extra frame, samples would come back instead of an error.
            EXPECT_EQ(errorOf(kelvane::readAudio, p), "WAV memory budget exceeded") << c.name;
        }
    }
}

// Measures files made at test time and checks the readings against EBU R128 / BS.1770,
// the curve rules and every failure text.
#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <map>
#include <memory>
#include <vector>

#include "fixtures.h"
#include "tamsel/analysis.h"

using tamsel::core::analyze_file;
using tamsel::core::AnalysisResult;

namespace {

struct Recipe {
    std::vector<std::string> tools;
    std::vector<std::string> needs;  // fixtures made first
    std::string command;
};

// 1 kHz sine at -23 dBFS in every channel unless said otherwise. Short on purpose.
const std::map<std::string, Recipe>& recipes() {
    static const std::map<std::string, Recipe> r = {
        {"s16.wav", {{"sox"}, {}, "sox -n -r 48000 -c 2 -b 16 s16.wav synth 4 sine 1000 gain -23"}},
        {"s24.wav", {{"sox"}, {}, "sox -n -r 48000 -c 2 -b 24 s24.wav synth 4 sine 1000 gain -23"}},
        {"s32.wav", {{"sox"}, {}, "sox -n -r 48000 -c 2 -b 32 -e signed-integer s32.wav synth 4 sine 1000 gain -23"}},
        {"f32.wav", {{"sox"}, {}, "sox -n -r 48000 -c 2 -b 32 -e floating-point f32.wav synth 4 sine 1000 gain -23"}},
        {"u8.wav", {{"sox"}, {}, "sox -n -r 44100 -c 2 -b 8 u8.wav synth 4 sine 1000 gain -23"}},
        {"s.aiff", {{"sox"}, {}, "sox -n -r 44100 -c 2 -b 16 s.aiff synth 4 sine 1000 gain -23"}},
        {"mono.wav", {{"sox"}, {}, "sox -n -r 48000 -c 1 -b 16 mono.wav synth 4 sine 1000 gain -23"}},
        {"four.wav", {{"sox"}, {}, "sox -n -r 48000 -c 4 -b 16 four.wav synth 4 sine 1000 gain -23"}},
        {"five.wav", {{"sox"}, {}, "sox -n -r 48000 -c 5 -b 16 five.wav synth 4 sine 1000 gain -23"}},
        {"six.wav", {{"sox"}, {}, "sox -n -r 48000 -c 6 -b 16 six.wav synth 4 sine 1000 gain -23"}},
        {"s44.wav", {{"sox"}, {}, "sox -n -r 44100 -c 2 -b 16 s44.wav synth 5 sine 1000 gain -23"}},
        {"s.flac", {{"flac"}, {"s44.wav"}, "flac -s -f s44.wav -o s.flac"}},
        {"s.mp3", {{"lame"}, {"s44.wav"}, "lame --quiet -b 192 s44.wav s.mp3"}},
        {"s.ogg", {{"ffmpeg"}, {"s44.wav"}, "ffmpeg -v error -y -i s44.wav -c:a libvorbis s.ogg"}},
        {"aac.m4a", {{"ffmpeg"}, {"s44.wav"}, "ffmpeg -v error -y -i s44.wav -c:a aac aac.m4a"}},
        {"alac.m4a", {{"ffmpeg"}, {"s44.wav"}, "ffmpeg -v error -y -i s44.wav -c:a alac alac.m4a"}},
        {"s.aac", {{"ffmpeg"}, {"s44.wav"}, "ffmpeg -v error -y -i s44.wav -c:a aac -f adts s.aac"}},
        {"six.aac", {{"ffmpeg"}, {"six.wav"}, "ffmpeg -v error -y -i six.wav -c:a aac -f adts six.aac"}},
        {"alaw.wav", {{"sox"}, {}, "sox -n -r 44100 -c 2 -e a-law alaw.wav synth 4 sine 1000 gain -23"}},
        {"ulaw.wav", {{"sox"}, {}, "sox -n -r 44100 -c 2 -e u-law ulaw.wav synth 4 sine 1000 gain -23"}},
        {"ima.wav", {{"sox"}, {}, "sox -n -r 44100 -c 2 -e ima-adpcm ima.wav synth 4 sine 1000 gain -23"}},
        {"msadpcm.wav", {{"sox"}, {}, "sox -n -r 44100 -c 2 -e ms-adpcm msadpcm.wav synth 4 sine 1000 gain -23"}},
        {"s.caf", {{"ffmpeg"}, {"s44.wav"}, "ffmpeg -v error -y -i s44.wav -c:a pcm_s24be -f caf s.caf"}},
        {"s.mp2", {{"ffmpeg"}, {"s44.wav"}, "ffmpeg -v error -y -i s44.wav -c:a mp2 s.mp2"}},
        {"flac.mka", {{"ffmpeg"}, {"s44.wav"}, "ffmpeg -v error -y -i s44.wav -c:a flac flac.mka"}},
        {"vorbis.webm", {{"ffmpeg"}, {"s44.wav"}, "ffmpeg -v error -y -i s44.wav -c:a libvorbis vorbis.webm"}},
        {"ima4.aiff", {{"ffmpeg"}, {"s44.wav"}, "ffmpeg -v error -y -i s44.wav -c:a adpcm_ima_qt ima4.aiff"}},
        {"s.opus", {{"ffmpeg"}, {"s44.wav"}, "ffmpeg -v error -y -i s44.wav -c:a libopus s.opus"}},
        {"mp3-named.wav", {{}, {"s.mp3"}, "cp s.mp3 mp3-named.wav"}},
        {"mp3-noext", {{}, {"s.mp3"}, "cp s.mp3 mp3-noext"}},
        {"silence.wav", {{"sox"}, {}, "sox -D -n -r 48000 -c 2 -b 16 silence.wav trim 0 4"}},
        {"short350.wav", {{"sox"}, {}, "sox -n -r 48000 -c 2 -b 16 short350.wav synth 0.35 sine 1000 gain -23"}},
        {"short90.wav", {{"sox"}, {}, "sox -n -r 48000 -c 2 -b 16 short90.wav synth 0.09 sine 1000 gain -23"}},
        {"burst.wav", {{"sox"}, {}, "sox -n -r 44100 -c 2 -b 16 burst.wav synth 1 sine 1000 gain -20 pad 0 4"}},
        {"burst.mp3", {{"lame"}, {"burst.wav"}, "lame --quiet -b 192 burst.wav burst.mp3"}},
        {"long16k.wav", {{"sox"}, {}, "sox -n -r 16000 -c 1 -b 16 long16k.wav synth 80 sine 1000 gain -23"}},
        {"s8k.wav", {{"sox"}, {}, "sox -n -r 8000 -c 1 -b 16 s8k.wav synth 10 sine 1000 gain -23"}},
        {"lra10.wav", {{"sox"}, {}, "sox -n -r 16000 -c 2 -b 16 lra10.wav synth 10 sine 1000 gain -20 : synth 10 sine 1000 gain -30"}},
        {"lra5.wav", {{"sox"}, {}, "sox -n -r 16000 -c 2 -b 16 lra5.wav synth 10 sine 1000 gain -20 : synth 10 sine 1000 gain -15"}},
        {"minus33.wav", {{"sox"}, {}, "sox -n -r 48000 -c 2 -b 24 minus33.wav synth 5 sine 1000 gain -33"}},
        {"nodata.wav", {{"sox"}, {}, "sox -n -r 48000 -c 2 -b 16 nodata.wav trim 0 0"}},
        {"video.mkv", {{"ffmpeg"}, {}, "ffmpeg -v error -y -f lavfi -i color=size=16x16:duration=0.2 -c:v ffv1 video.mkv"}},
        {"video-then-flac.mkv",
         {{"ffmpeg"}, {"s44.wav"},
          "ffmpeg -v error -y -f lavfi -i color=size=16x16:duration=1 -i s44.wav -map 0:v -map 1:a -c:v ffv1 "
          "-c:a flac video-then-flac.mkv"}},
        {"ac3-then-flac.mkv",
         {{"ffmpeg"}, {"s44.wav"},
          "ffmpeg -v error -y -i s44.wav -i s44.wav -map 0:a -map 1:a -c:a:0 ac3 -c:a:1 flac ac3-then-flac.mkv"}},
        {"mixed.aac", {{}, {"six.aac", "s.aac"}, "cat six.aac s.aac > mixed.aac"}},
        {"s48.aac", {{"ffmpeg"}, {"s16.wav"}, "ffmpeg -v error -y -i s16.wav -c:a aac -f adts s48.aac"}},
        {"rates.aac", {{}, {"s.aac", "s48.aac"}, "cat s.aac s48.aac > rates.aac"}},
    };
    return r;
}

const std::filesystem::path& cache() {
    static const std::filesystem::path dir = [] {
        std::string all;
        for (const auto& [name, recipe] : recipes()) all += name + '\n' + recipe.command + '\n';
        auto d = fixtures::cacheFolder(std::to_string(std::hash<std::string>{}(all)));
        std::filesystem::create_directories(d);
        // Fixtures of earlier recipe sets are of no further use.
        std::error_code ec;
        for (const auto& old : std::filesystem::directory_iterator(d.parent_path(), ec))
            if (old.path() != d) std::filesystem::remove_all(old.path(), ec);
        return d;
    }();
    return dir;
}

// Makes the fixture (and what it is made from) once per build and returns its path. It is
// made in a work folder of this process and linked into the shared folder, so that test
// processes running side by side never see a half-written file. The first copy linked in
// stays: sox dithers at random, so a second process's copy would differ from files already
// derived from the first. Skips the test when a tool is missing; fails it when the tool failed.
std::string make(const std::string& name) {
    auto it = recipes().find(name);
    if (it == recipes().end()) {
        ADD_FAILURE() << "no recipe for " << name;
        return {};
    }
    const std::filesystem::path target = cache() / name;
    if (std::filesystem::exists(target)) return target.string();
    for (const auto& n : it->second.needs) make(n);
    for (const auto& t : it->second.tools)
        if (!fixtures::haveTool(t)) throw std::runtime_error("missing tool " + t);
    const std::filesystem::path work = cache() / (".work-" + std::to_string(getpid()) + "-" + name);
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    std::filesystem::create_directories(work);
    for (const auto& n : it->second.needs) std::filesystem::create_symlink(cache() / n, work / n);
    if (fixtures::run(work, it->second.command)) {
        std::filesystem::create_hard_link(work / name, target, ec);
        if (ec && std::filesystem::exists(target)) ec.clear();
    } else
        ADD_FAILURE() << "fixture command failed: " << it->second.command;
    if (ec) ADD_FAILURE() << "fixture " << name << " not kept: " << ec.message();
    std::filesystem::remove_all(work, ec);
    return target.string();
}

// The bytes of a made fixture.
std::string bytesOf(const std::string& name) { return fixtures::readFile(make(name)); }

#define MAKE(var, name)                                                     \
    std::string var;                                                        \
    try {                                                                   \
        var = make(name);                                                   \
    } catch (const std::exception& e) {                                     \
        GTEST_SKIP() << e.what() << " (scripts/packages/widget.txt)";       \
    }

tamsel::core::LoudnessReport ok(const AnalysisResult& r) {
    EXPECT_TRUE(r.ok()) << r.error;
    return r.ok() ? *r.report : tamsel::core::LoudnessReport{};
}

// ---- readings over formats --------------------------------------------------------

struct FormatCase {
    const char* file;
    unsigned rate;
    unsigned channels;
    double integrated;  // LUFS expected
    double tolerance;   // lossy codecs change the level a little
    bool lossless;
};

// Keeps the listed test names stable (gtest would otherwise print the raw bytes of the case).
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.file; }

class Formats : public testing::TestWithParam<FormatCase> {};

TEST_P(Formats, ReadsLoudnessAndPeaksOfA1kHzSine) {
    const FormatCase& c = GetParam();
    MAKE(p, c.file);
    const auto r = analyze_file(p);
    const auto rep = ok(r);
    if (!r.ok()) return;
    EXPECT_EQ(rep.file_name, c.file);
    EXPECT_EQ(rep.sample_rate, c.rate);
    EXPECT_EQ(rep.channels, c.channels);
    ASSERT_TRUE(rep.integrated && rep.lra && rep.true_peak && rep.sample_peak && rep.max_momentary &&
                rep.max_short_term);
    EXPECT_NEAR(*rep.integrated, c.integrated, c.tolerance);
    EXPECT_NEAR(*rep.max_momentary, c.integrated, c.tolerance + 0.1);
    EXPECT_NEAR(*rep.max_short_term, c.integrated, c.tolerance + 0.1);
    EXPECT_LT(*rep.lra, 0.5);  // a steady tone has no loudness range
    EXPECT_GE(*rep.true_peak, *rep.sample_peak);
    if (c.lossless) {
        EXPECT_NEAR(*rep.sample_peak, -23.0, 0.05);
        EXPECT_NEAR(*rep.true_peak, -23.0, 0.05);
    }
    EXPECT_GE(rep.duration_secs, 3.99);
    EXPECT_LT(rep.duration_secs, 5.2);
    EXPECT_FALSE(rep.curve.empty());
    for (float v : rep.curve) EXPECT_GE(v, -60.0f);
}

// Stereo -23 dBFS sine reads -23 LUFS; mono counts one front channel (-3 LU); four
// channels are L, R and two surrounds at +1.5 dB; five are L, R, C and two surrounds; six
// count L, R, C, surrounds and ignore the fourth (LFE).
const double kFour = -23.0 + 10.0 * std::log10((2.0 + 2.0 * 1.41) / 2.0);
const double kSix = -23.0 + 10.0 * std::log10((3.0 + 2.0 * 1.41) / 2.0);
INSTANTIATE_TEST_SUITE_P(
    Analysis, Formats,
    testing::Values(FormatCase{"s16.wav", 48000, 2, -23.0, 0.05, true}, FormatCase{"s24.wav", 48000, 2, -23.0, 0.05, true},
                    FormatCase{"s32.wav", 48000, 2, -23.0, 0.05, true}, FormatCase{"f32.wav", 48000, 2, -23.0, 0.05, true},
                    FormatCase{"u8.wav", 44100, 2, -23.0, 0.2, false}, FormatCase{"s.aiff", 44100, 2, -23.0, 0.05, true},
                    FormatCase{"s.flac", 44100, 2, -23.0, 0.05, true}, FormatCase{"alac.m4a", 44100, 2, -23.0, 0.05, true},
                    FormatCase{"s.mp3", 44100, 2, -23.0, 0.4, false}, FormatCase{"s.ogg", 44100, 2, -23.0, 0.4, false},
                    FormatCase{"aac.m4a", 44100, 2, -23.0, 0.4, false}, FormatCase{"s.aac", 44100, 2, -23.0, 0.4, false},
                    FormatCase{"alaw.wav", 44100, 2, -23.0, 0.1, false}, FormatCase{"ulaw.wav", 44100, 2, -23.0, 0.1, false},
                    FormatCase{"ima.wav", 44100, 2, -23.0, 0.2, false}, FormatCase{"msadpcm.wav", 44100, 2, -23.0, 0.2, false},
                    FormatCase{"ima4.aiff", 44100, 2, -23.0, 0.2, false}, FormatCase{"s.caf", 44100, 2, -23.0, 0.05, true},
                    FormatCase{"s.mp2", 44100, 2, -23.0, 0.4, false}, FormatCase{"flac.mka", 44100, 2, -23.0, 0.05, true},
                    FormatCase{"vorbis.webm", 44100, 2, -23.0, 0.4, false},
                    FormatCase{"mono.wav", 48000, 1, -26.01, 0.05, true}, FormatCase{"four.wav", 48000, 4, kFour, 0.05, true},
                    FormatCase{"five.wav", 48000, 5, kSix, 0.05, true}, FormatCase{"six.wav", 48000, 6, kSix, 0.05, true}),
    [](const auto& info) {
        std::string n = info.param.file;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Analysis, StereoSineAtMinus23dBFSReadsMinus23LUFS) {
    MAKE(p, "s16.wav");
    const auto r = analyze_file(p);
    const auto rep = ok(r);
    ASSERT_TRUE(rep.integrated);
    EXPECT_EQ(std::round(*rep.integrated * 10.0) / 10.0, -23.0);
    EXPECT_EQ(rep.duration_secs, 4.0);
}

TEST(Analysis, RecognisesContentNotExtension) {
    MAKE(a, "mp3-named.wav");
    MAKE(b, "mp3-noext");
    MAKE(c, "s.mp3");
    const auto ra = analyze_file(a), rb = analyze_file(b), rc = analyze_file(c);
    ASSERT_TRUE(ra.ok() && rb.ok() && rc.ok()) << ra.error << rb.error << rc.error;
    EXPECT_EQ(ra.report->integrated, rc.report->integrated);
    EXPECT_EQ(rb.report->integrated, rc.report->integrated);
    EXPECT_EQ(ra.report->file_name, "mp3-named.wav");
}

TEST(Analysis, FindsTheContainerBehindUpTo1MiBOfUnknownBytes) {
    MAKE(wav, "s16.wav");
    MAKE(flac, "s.flac");
    MAKE(m4a, "aac.m4a");
    const std::pair<const char*, std::size_t> cases[] = {{"s16.wav", 1000}, {"s.flac", 700000}, {"aac.m4a", 333}};
    for (auto [name, junk] : cases) {
        SCOPED_TRACE(name);
        const std::string original = bytesOf(name);
        fixtures::writeBytes("junk-before", std::string(junk, 'j') + original);
        const auto r = analyze_file(fixtures::path("junk-before"));
        const auto plain = analyze_file(make(name));
        ASSERT_TRUE(r.ok() && plain.ok()) << r.error;
        EXPECT_EQ(r.report->integrated, plain.report->integrated);
        EXPECT_EQ(r.report->duration_secs, plain.report->duration_secs);
    }
    // Past the first MiB nothing is looked for.
    fixtures::writeBytes("junk-far", std::string(1100000, 'j') + bytesOf("s16.wav"));
    EXPECT_EQ(analyze_file(fixtures::path("junk-far")).error, "Format wird nicht unterstützt");
}

TEST(Analysis, ReadsPastALeadingTagLargerThan1MiB) {
    MAKE(mp3, "s.mp3");
    auto syncsafe = [](std::size_t n) {
        return std::string{char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
    };
    const std::string payload = std::string("x\0ab", 4) + std::string(1500000, '\0');
    const std::string frame = "PRIV" + syncsafe(payload.size()) + std::string(2, '\0') + payload;
    fixtures::writeBytes("tagged.mp3", "ID3" + std::string("\x04\0\0", 3) + syncsafe(frame.size()) + frame +
                                           bytesOf("s.mp3"));
    const auto tagged = analyze_file(fixtures::path("tagged.mp3"));
    const auto plain = analyze_file(mp3);
    ASSERT_TRUE(tagged.ok() && plain.ok()) << tagged.error;
    EXPECT_EQ(tagged.report->integrated, plain.report->integrated);
}

TEST(Analysis, KeepsEncoderDelayAndPadding) {
    // Gapless trimming is off: every decoded MP3 frame (1152 samples) reaches the meter.
    MAKE(p, "s.mp3");
    const auto rep = ok(analyze_file(p));
    const double frames = rep.duration_secs * 44100.0;
    EXPECT_GT(frames, 5.0 * 44100.0);
    EXPECT_EQ(std::fmod(frames, 1152.0), 0.0);
}

TEST(Analysis, CurveSwitchesFromMomentaryToShortTermAtThreeSeconds) {
    // 1 s of tone then silence, MP3 at 44.1 kHz: buffers of 1152 frames, a point every
    // 4 buffers (4608 frames). Points below 132,300 frames are momentary (silent once the
    // tone is 0.4 s past), later ones short-term (the tone is still in the 3 s window).
    MAKE(p, "burst.mp3");
    const auto rep = ok(analyze_file(p));
    const double frames = rep.duration_secs * 44100.0;
    ASSERT_EQ(rep.curve.size(), std::size_t(frames / 1152.0) / 4);
    const std::size_t firstShort = 132300 / 4608;  // point 29 (index 28) at 133,632 frames
    EXPECT_GT(rep.curve[5], -30.0f);
    EXPECT_EQ(rep.curve[firstShort - 1], -60.0f);
    // A third of the window holds the tone: about 4.8 LU below it.
    EXPECT_NEAR(rep.curve[firstShort], -20.0f + 10.0f * std::log10(1.0f / 3.0f), 0.5f);
    ASSERT_TRUE(rep.max_momentary && rep.max_short_term);
    EXPECT_NEAR(*rep.max_momentary, -20.0, 0.5);
    EXPECT_LT(*rep.max_short_term, *rep.max_momentary - 4.0);
    EXPECT_EQ(rep.curve.back(), -60.0f);
}

TEST(Analysis, SilenceHasNoLoudnessButALoudnessRangeOfZero) {
    MAKE(p, "silence.wav");
    const auto rep = ok(analyze_file(p));
    EXPECT_FALSE(rep.integrated);
    EXPECT_FALSE(rep.max_momentary);
    EXPECT_FALSE(rep.max_short_term);
    EXPECT_FALSE(rep.true_peak);
    EXPECT_FALSE(rep.sample_peak);
    ASSERT_TRUE(rep.lra);
    EXPECT_EQ(*rep.lra, 0.0);
    ASSERT_FALSE(rep.curve.empty());
    for (float v : rep.curve) EXPECT_EQ(v, -60.0f);
}

TEST(Analysis, ShortFiles) {
    MAKE(a, "short350.wav");
    MAKE(b, "short90.wav");
    const auto ra = ok(analyze_file(a));
    EXPECT_FALSE(ra.integrated);  // no complete 400 ms block
    EXPECT_FALSE(ra.curve.empty());
    EXPECT_TRUE(ra.sample_peak);
    const auto rb = ok(analyze_file(b));
    EXPECT_TRUE(rb.curve.empty());  // never a tenth of a second
    EXPECT_NEAR(rb.duration_secs, 0.09, 1e-9);
}

TEST(Analysis, LongCurveIsReducedTo600Values) {
    MAKE(p, "long16k.wav");  // 80 s in buffers of 2048 frames: 625 points
    const auto rep = ok(analyze_file(p));
    EXPECT_EQ(rep.curve.size(), 600u);
    EXPECT_EQ(rep.channels, 1u);
    EXPECT_EQ(rep.sample_rate, 16000u);
}

TEST(Analysis, BuffersLongerThanATenthGiveOnePointEach) {
    // 16-bit mono WAV comes in buffers of 2048 frames, more than 800 at 8 kHz; the short
    // last buffer (62 frames) does not reach a tenth of a second.
    MAKE(p, "s8k.wav");
    const auto rep = ok(analyze_file(p));
    EXPECT_EQ(rep.curve.size(), 80000u / 2048u);
}

TEST(Analysis, ARateChangeIsMeasuredAtTheFirstRate) {
    // 44.1 kHz AAC followed by 48 kHz AAC in one stream: every frame is fed, counted at 44.1 kHz.
    MAKE(first, "s.aac");
    MAKE(second, "s48.aac");
    MAKE(both, "rates.aac");
    const auto a = ok(analyze_file(first)), b = ok(analyze_file(second)), r = ok(analyze_file(both));
    ASSERT_EQ(b.sample_rate, 48000u);
    EXPECT_EQ(r.sample_rate, 44100u);
    EXPECT_EQ(r.channels, 2u);
    EXPECT_NEAR(r.duration_secs, (a.duration_secs * 44100.0 + b.duration_secs * 48000.0) / 44100.0, 1e-9);
}

TEST(Analysis, TrackChoice) {
    MAKE(a, "video-then-flac.mkv");
    const auto rep = ok(analyze_file(a));
    ASSERT_TRUE(rep.integrated);
    EXPECT_NEAR(*rep.integrated, -23.0, 0.05);
    MAKE(b, "ac3-then-flac.mkv");
    EXPECT_EQ(analyze_file(b).error, "Codec wird nicht unterstützt");
}

// ---- failures ---------------------------------------------------------------------

struct BadInput {
    const char* what;
    std::function<std::string()> makeFile;  // returns the path
    const char* text;                       // exact text, or its prefix when `prefix`
    bool prefix;
};

std::string patchAdts(const std::string& src, const std::string& dst, bool zeroLength) {
    std::string b = bytesOf(src);
    std::size_t i = 0;
    int frame = 0;
    while (i + 7 <= b.size()) {
        auto u = [&](std::size_t k) { return static_cast<unsigned char>(b[i + k]); };
        const std::size_t len = ((u(3) & 3u) << 11) | (std::size_t(u(4)) << 3) | (u(5) >> 5);
        if (zeroLength && frame == 10) {
            b[i + 3] = char(u(3) & ~3u);
            b[i + 4] = 0;
            b[i + 5] = char(u(5) & 0x1Fu);
            break;
        }
        if (len == 0) break;
        i += len;
        ++frame;
    }
    fixtures::writeBytes(dst, b);
    return fixtures::path(dst);
}

// A canonical 44-byte WAV header: format 1 is integer PCM, 3 is IEEE float.
std::string wavHeader(unsigned rate, unsigned channels, unsigned dataBytes, unsigned format = 1, unsigned bits = 16) {
    auto le32 = [](unsigned v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](unsigned v) { return std::string{char(v), char(v >> 8)}; };
    const unsigned block = channels * bits / 8;
    return "RIFF" + le32(36 + dataBytes) + "WAVEfmt " + le32(16) + le16(format) + le16(channels) + le32(rate) +
           le32(rate * block) + le16(block) + le16(bits) + "data" + le32(dataBytes);
}

std::vector<BadInput> badInputs() {
    return {
        {"missing", [] { return fixtures::path("does-not-exist.wav"); },
         "Datei kann nicht geöffnet werden: No such file or directory (os error 2)", false},
        {"folder", [] { return fixtures::folder().string(); }, "Format wird nicht unterstützt", false},
        {"empty", [] { fixtures::writeBytes("empty.wav", ""); return fixtures::path("empty.wav"); },
         "Format wird nicht unterstützt", false},
        {"text", [] { fixtures::writeBytes("notes.mp3", "Nur ein Text, kein Klang.\n"); return fixtures::path("notes.mp3"); },
         "Format wird nicht unterstützt", false},
        {"junk over 1 MiB",
         [] {
             std::string b(1100000, 'j');
             b += bytesOf("s.mp3");
             fixtures::writeBytes("junk.mp3", b);
             return fixtures::path("junk.mp3");
         },
         "Format wird nicht unterstützt", false},
        {"truncated header",
         [] { fixtures::writeBytes("cut.wav", bytesOf("s16.wav").substr(0, 30)); return fixtures::path("cut.wav"); },
         "Format wird nicht unterstützt", false},
        {"no track", [] { return make("video.mkv"); }, "Keine Audiospur gefunden", false},
        {"unknown codec", [] { return make("ac3-then-flac.mkv"); }, "Codec wird nicht unterstützt", false},
        {"codec outside the widget's set", [] { return make("s.opus"); }, "Codec wird nicht unterstützt", false},
        {"header without samples", [] { return make("nodata.wav"); }, "Datei enthält keine Audiodaten", false},
        {"bad frame length", [] { return patchAdts("s.aac", "badlen.aac", true); }, "Lesefehler: malformed stream: ", true},
        {"unsupported coding",
         [] {
             // ALAC with a Rice limit of 0 in its configuration: a coding the decoder lacks.
             std::string b = bytesOf("alac.m4a");
             const std::string cookie("\x00\x00\x10\x00\x00\x10\x28\x0a\x0e", 9);
             auto at = b.find(cookie);
             if (at != std::string::npos) b[at + 8] = 0;
             fixtures::writeBytes("rice0.m4a", b);
             return fixtures::path("rice0.m4a");
         },
         "Dekodierfehler: unsupported feature: ", true},
        {"rate the meter refuses",
         [] {
             fixtures::writeBytes("rate8.wav", wavHeader(8, 1, 32) + std::string(32, '\0'));
             return fixtures::path("rate8.wav");
         },
         "Messung nicht möglich: NoMem", false},
        {"channel count changes", [] { return make("mixed.aac"); }, "Messfehler: NoMem", false},
    };
}

TEST(Analysis, EveryFailureHasItsText) {
    try {
        make("s.mp3");
        make("s16.wav");
        make("s.aac");
        make("alac.m4a");
    } catch (const std::exception& e) {
        GTEST_SKIP() << e.what();
    }
    for (const auto& c : badInputs()) {
        SCOPED_TRACE(c.what);
        std::string p;
        try {
            p = c.makeFile();
        } catch (const std::exception& e) {
            GTEST_SKIP() << e.what();
        }
        const auto r = analyze_file(p);
        ASSERT_FALSE(r.ok());
        if (c.prefix) {
            EXPECT_EQ(r.error.rfind(c.text, 0), 0u) << r.error;
            EXPECT_GT(r.error.size(), std::string(c.text).size());
        } else {
            EXPECT_EQ(r.error, c.text);
        }
    }
}

TEST(Analysis, ANamedPipeIsRefusedRatherThanWaitedOn) {
    const std::string fifo = fixtures::path("pipe.wav");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto pending = std::async(std::launch::async, [&] { return analyze_file(fifo); });
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the analysis waits for a writer to the pipe";
        // Release it: an open for writing lets the waiting open return.
        const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0) ::close(w);
    }
    EXPECT_EQ(pending.get().error, "Format wird nicht unterstützt");
}

TEST(Analysis, TruncatedDataIsMeasuredUpToTheCut) {
    MAKE(p, "s16.wav");
    fixtures::writeBytes("half.wav", bytesOf("s16.wav").substr(0, 44 + 48000 * 4 * 2 + 3));
    const auto rep = ok(analyze_file(fixtures::path("half.wav")));
    EXPECT_NEAR(rep.duration_secs, 2.0, 0.001);
    ASSERT_TRUE(rep.integrated);
    EXPECT_NEAR(*rep.integrated, -23.0, 0.05);
}

TEST(Analysis, CallsRunConcurrently) {
    MAKE(a, "s16.wav");
    MAKE(b, "s.flac");
    AnalysisResult ra, rb;
    std::thread t([&] { ra = analyze_file(a); });
    rb = analyze_file(b);
    t.join();
    ASSERT_TRUE(ra.ok() && rb.ok());
    EXPECT_NEAR(*ra.report->integrated, -23.0, 0.05);
    EXPECT_NEAR(*rb.report->integrated, -23.0, 0.05);
}

}  // namespace

// ---- the split metering reads exactly what one meter reads ------------------------

#include "../src/meter.h"

namespace {

// 6 s of stereo float samples with intersample peaks throughout (a quarter-rate tone at
// 45 degrees) whose level changes every 0.7 s, so the loudest stretch sits at no
// particular boundary.
std::vector<float> peakySignal(unsigned rate, unsigned frames) {
    std::vector<float> s(std::size_t(frames) * 2);
    for (unsigned i = 0; i < frames; ++i) {
        const double level = 0.2 + 0.1 * ((i / (rate * 7 / 10)) % 5);
        const double t = double(i);
        s[2 * i] = float(level * std::sin(M_PI / 2.0 * t + M_PI / 4.0) + 0.05 * std::sin(0.013 * t));
        s[2 * i + 1] = float(0.5 * level * std::sin(M_PI / 2.0 * t + 1.0));
    }
    return s;
}

// Interleaved stereo float samples as a 32-bit float WAV file.
std::string floatWav(const std::vector<float>& samples, unsigned rate) {
    const unsigned bytes = unsigned(samples.size() * 4);
    return wavHeader(rate, 2, bytes, 3, 32) + std::string(reinterpret_cast<const char*>(samples.data()), bytes);
}

TEST(Analysis, SplitMeteringEqualsOneMeter) {
    const unsigned rate = 48000, frames = rate * 6;
    const auto samples = peakySignal(rate, frames);
    fixtures::writeBytes("peaky.wav", floatWav(samples, rate));

    std::string kind;
    auto one = tamsel::core::Meter::create(2, rate, kind, tamsel::core::Meter::Role::All);
    ASSERT_TRUE(one);
    for (unsigned at = 0; at < frames; at += 1000) {
        const unsigned n = std::min(1000u, frames - at);
        ASSERT_TRUE(one->add(samples.data() + std::size_t(at) * 2, std::size_t(n) * 2, kind));
    }
    double tp = 0, sp = 0;
    for (unsigned c = 0; c < 2; ++c) {
        tp = std::max(tp, one->truePeak(c));
        sp = std::max(sp, one->samplePeak(c));
    }
    ASSERT_GT(20 * std::log10(tp), 20 * std::log10(sp) + 2.0);  // the signal really has intersample peaks

    // Peak threads, loudness threads, the library's meters only.
    const tamsel::core::AnalysisTuning tunings[] = {{1, 1, false}, {2, 2, false}, {3, 1, false}, {1, 2, false},
                                                    {0, 0, false}, {2, 0, true}};
    for (const auto& tuning : tunings) {
        SCOPED_TRACE(std::to_string(tuning.peak_meters) + " peak threads, " + std::to_string(tuning.loudness_threads) +
                     " loudness threads" + (tuning.library_only ? ", library only" : ""));
        const auto r = analyze_file(fixtures::path("peaky.wav"), tuning);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(*r.report->true_peak, 20 * std::log10(tp));
        EXPECT_EQ(*r.report->sample_peak, 20 * std::log10(sp));
        EXPECT_EQ(*r.report->integrated, *one->integrated());
        EXPECT_EQ(*r.report->lra, *one->range());
    }
}

}  // namespace

namespace {

// Reference cases in the manner of EBU Tech 3341 (levels) and Tech 3342 (loudness range),
// shortened to keep the suite fast.
TEST(Analysis, EbuReferenceLevelsAndRanges) {
    struct Case {
        const char* file;
        double integrated;
        double range;
    };
    const Case cases[] = {{"s16.wav", -23.0, 0.0}, {"minus33.wav", -33.0, 0.0}, {"lra10.wav", -22.6, 10.0}, {"lra5.wav", -16.8, 5.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MAKE(p, c.file);
        const auto r = analyze_file(p);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_NEAR(*r.report->integrated, c.integrated, 0.1);
        EXPECT_NEAR(*r.report->lra, c.range, 1.0);
    }
}

TEST(Analysis, TruePeakOfAQuarterRateToneBetweenItsSamples) {
    // 12 kHz at 48 kHz with a 45 degree phase: every sample sits 3 dB below the crest.
    const unsigned rate = 48000, frames = rate * 2;
    std::vector<float> s(std::size_t(frames) * 2);
    for (unsigned i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] = float(0.5 * std::sin(M_PI / 2.0 * i + M_PI / 4.0));
    fixtures::writeBytes("quarter.wav", floatWav(s, rate));
    const auto r = analyze_file(fixtures::path("quarter.wav"));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_NEAR(*r.report->sample_peak, 20 * std::log10(0.5 * std::sqrt(0.5)), 0.01);
    EXPECT_NEAR(*r.report->true_peak, 20 * std::log10(0.5), 0.4);  // within Tech 3341's +0.2/-0.4 dB
    EXPECT_GT(*r.report->true_peak, *r.report->sample_peak + 2.5);
}

}  // namespace

// ---- the own true-peak path reads as the loudness library does -------------------

#include "../src/windowed_loudness.h"
#include "../src/true_peak.h"

namespace {

using tamsel::core::AnalysisTuning;
using tamsel::core::TruePeak;

// Every reading of the reply agrees with the one the library's own peak meters give
// (the oracle path), within 0.01 LU / dB; failures have the same text.
void expectSameReadings(const AnalysisResult& fast, const AnalysisResult& oracle) {
    ASSERT_EQ(fast.ok(), oracle.ok()) << fast.error << " / " << oracle.error;
    if (!fast.ok()) {
        EXPECT_EQ(fast.error, oracle.error);
        return;
    }
    const auto &a = *fast.report, &b = *oracle.report;
    auto near = [](const std::optional<double>& x, const std::optional<double>& y, const char* what) {
        ASSERT_EQ(x.has_value(), y.has_value()) << what;
        if (x) {
            EXPECT_NEAR(*x, *y, 0.01) << what;
        }
    };
    near(a.integrated, b.integrated, "integrated");
    near(a.lra, b.lra, "lra");
    near(a.true_peak, b.true_peak, "true_peak");
    near(a.sample_peak, b.sample_peak, "sample_peak");
    near(a.max_short_term, b.max_short_term, "max_short_term");
    near(a.max_momentary, b.max_momentary, "max_momentary");
    ASSERT_EQ(a.curve.size(), b.curve.size());
    for (std::size_t i = 0; i < a.curve.size(); ++i) EXPECT_NEAR(a.curve[i], b.curve[i], 0.01) << "curve " << i;
    EXPECT_EQ(a.file_name, b.file_name);
    EXPECT_EQ(a.sample_rate, b.sample_rate);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.duration_secs, b.duration_secs);
}

AnalysisTuning oracle() {
    AnalysisTuning t;
    t.library_only = true;
    return t;
}

TEST(Analysis, OwnTruePeakPathReadsAsTheLibraryOnEveryFixture) {
    for (const auto& [name, recipe] : recipes()) {
        SCOPED_TRACE(name);
        std::string p;
        try {
            p = make(name);
        } catch (const std::exception& e) {
            continue;  // a missing encoder only leaves that format out
        }
        expectSameReadings(analyze_file(p), analyze_file(p, oracle()));
    }
}

// A generated test signal: frame i of channel c, full scale 1.
struct Signal {
    const char* name;
    std::function<std::vector<float>(unsigned rate, unsigned channels, unsigned frames)> make;
};

std::vector<float> tone(double hz, double amplitude, unsigned rate, unsigned channels, unsigned frames) {
    std::vector<float> s(std::size_t(frames) * channels);
    for (unsigned i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            // Channel 0 starts with its crest halfway between two samples; the others
            // are a little quieter and shifted.
            s[std::size_t(i) * channels + c] = float(amplitude * (1.0 - 0.08 * c) *
                                                     std::sin(2.0 * M_PI * hz * i / rate + M_PI / 2.0 -
                                                              M_PI * hz / rate + 0.3 * c));
    return s;
}

// Pink noise (Paul Kellet's filter over a fixed-seed white source), about -12 dBFS RMS.
std::vector<float> pink(unsigned rate, unsigned channels, unsigned frames) {
    (void)rate;
    std::vector<float> s(std::size_t(frames) * channels);
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (unsigned c = 0; c < channels; ++c) {
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
        for (unsigned i = 0; i < frames; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            const double w = double(seed >> 11) / double(1ull << 53) * 2.0 - 1.0;
            b0 = 0.99886 * b0 + w * 0.0555179;
            b1 = 0.99332 * b1 + w * 0.0750759;
            b2 = 0.96900 * b2 + w * 0.1538520;
            b3 = 0.86650 * b3 + w * 0.3104856;
            b4 = 0.55000 * b4 + w * 0.5329522;
            b5 = -0.7616 * b5 - w * 0.0168980;
            s[std::size_t(i) * channels + c] = float((b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362) * 0.11);
            b6 = w * 0.115926;
        }
    }
    return s;
}

// Full-scale square wave at 1 kHz: its true peak overshoots 0 dBFS between the samples.
std::vector<float> square(unsigned rate, unsigned channels, unsigned frames) {
    std::vector<float> s(std::size_t(frames) * channels);
    const unsigned half = std::max(1u, rate / 2000);
    for (unsigned i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c) s[std::size_t(i) * channels + c] = (i / half) % 2 ? -1.0f : 1.0f;
    return s;
}

const std::vector<Signal>& signals() {
    static const std::vector<Signal> all = {
        {"997 Hz sine", [](unsigned r, unsigned ch, unsigned n) { return tone(997.0, 0.7, r, ch, n); }},
        {"12 kHz sine", [](unsigned r, unsigned ch, unsigned n) { return tone(12000.0, 0.5, r, ch, n); }},
        {"pink noise", pink},
        {"full-scale square", square},
    };
    return all;
}

constexpr unsigned kRates[] = {44100, 48000, 88200, 96000, 192000};
constexpr unsigned kLayouts[] = {1, 2, 6};  // mono, stereo, 5.1

std::string floatWavOf(const std::vector<float>& samples, unsigned rate, unsigned channels) {
    const unsigned bytes = unsigned(samples.size() * 4);
    return wavHeader(rate, channels, bytes, 3, 32) + std::string(reinterpret_cast<const char*>(samples.data()), bytes);
}

TEST(Analysis, OwnTruePeakPathReadsAsTheLibraryOnGeneratedSignals) {
    for (const auto& sig : signals())
        for (unsigned rate : kRates)
            for (unsigned channels : kLayouts) {
                SCOPED_TRACE(std::string(sig.name) + ", " + std::to_string(rate) + " Hz, " + std::to_string(channels) +
                             " ch");
                // 3.5 s: long enough for short-term readings and the loudness range.
                const auto s = sig.make(rate, channels, rate * 7 / 2);
                fixtures::writeBytes("generated.wav", floatWavOf(s, rate, channels));
                const auto fast = analyze_file(fixtures::path("generated.wav"));
                expectSameReadings(fast, analyze_file(fixtures::path("generated.wav"), oracle()));
                // The 12 kHz tone's crests all fall between samples; the square overshoots.
                const std::string name = sig.name;
                if ((name == "12 kHz sine" || name == "full-scale square") && rate < 192000 && fast.ok()) {
                    EXPECT_GT(*fast.report->true_peak, *fast.report->sample_peak + 0.01) << "no peak between the samples";
                }
            }
}

// Below the whole analysis: each kernel this processor runs gives, channel by channel,
// exactly the library meter's true and sample peak, whatever the lengths of the pieces
// the stream arrives in.
TEST(TruePeak, EveryKernelReadsExactlyAsTheLibraryMeterInPiecesOfAnyLength) {
    using tamsel::core::Meter;
    const TruePeak::Kernel kernels[] = {TruePeak::Kernel::Scalar, TruePeak::Kernel::Avx, TruePeak::Kernel::Avx512};
    const std::size_t pieces[] = {1, 3, 17, 1000, 4099};  // taken in turn
    for (const auto& sig : signals())
        for (unsigned rate : kRates) {
            const unsigned channels = 2, frames = rate / 2;
            const auto s = sig.make(rate, channels, frames);
            std::string kind;
            auto meter = Meter::create(channels, rate, kind, Meter::Role::Peaks);
            ASSERT_TRUE(meter) << kind;
            for (std::size_t at = 0, k = 0; at < frames; ++k) {
                const std::size_t n = std::min<std::size_t>(pieces[k % 5], frames - at);
                ASSERT_TRUE(meter->add(s.data() + at * channels, n * channels, kind));
                at += n;
            }
            for (auto kernel : kernels) {
                if (!TruePeak::supported(kernel)) continue;  // the others still run
                SCOPED_TRACE(std::string(sig.name) + ", " + std::to_string(rate) + " Hz, kernel " +
                             std::to_string(int(kernel)));
                for (unsigned c = 0; c < channels; ++c) {
                    TruePeak tp(rate, kernel);
                    for (std::size_t at = 0, k = 0; at < frames; ++k) {
                        const std::size_t n = std::min<std::size_t>(pieces[(k + c) % 5], frames - at);
                        tp.add(s.data() + at * channels + c, n, channels);
                        at += n;
                    }
                    EXPECT_EQ(tp.truePeak(), meter->truePeak(c));
                    EXPECT_EQ(tp.samplePeak(), meter->samplePeak(c));
                }
            }
        }
}

// The momentary and short-term readings summed in batches are exactly the library meter's,
// read at the same points: for odd rates whose 3 s do not divide into 100 ms, for every default channel
// layout, with readings both before and after the ring has wrapped, and across flushes.
TEST(WindowedLoudness, ReadsExactlyAsTheLibraryMeterAtEveryPoint) {
    using tamsel::core::Meter;
    using tamsel::core::WindowedLoudness;
    struct Case {
        unsigned rate, channels;
    };
    const Case cases[] = {{48000, 2}, {44100, 1}, {44101, 2}, {11025, 6}, {8000, 4}, {96000, 5}, {22050, 6}};
    const std::size_t pieces[] = {1152, 4096, 333, 9000, 17};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch");
        const unsigned frames = c.rate * 8;
        const auto s = pink(c.rate, c.channels, frames);
        std::string kind;
        auto meter = Meter::create(c.channels, c.rate, kind, Meter::Role::ShortTerm);
        ASSERT_TRUE(meter) << kind;
        WindowedLoudness own(c.channels, c.rate);
        std::vector<double> expected, expectedMomentary;
        std::size_t k = 0;
        for (std::size_t at = 0; at < frames; ++k) {
            const std::size_t n = std::min<std::size_t>(pieces[k % 5], frames - at);
            ASSERT_TRUE(meter->add(s.data() + at * c.channels, n * c.channels, kind));
            own.add(s.data() + at * c.channels, n);
            at += n;
            if (k % 3 == 1) continue;  // readings at irregular points
            expectedMomentary.push_back(*meter->momentary());
            own.mark(WindowedLoudness::Momentary);
            if (at * 10 >= std::size_t(c.rate) * 29) {  // from just under 3 s on
                expected.push_back(*meter->shortTerm());
                own.mark(WindowedLoudness::ShortTerm);
            }
        }
        const auto& got = own.readings(WindowedLoudness::ShortTerm);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "short-term reading " << i;
        const auto& gotMomentary = own.readings(WindowedLoudness::Momentary);
        ASSERT_EQ(gotMomentary.size(), expectedMomentary.size());
        for (std::size_t i = 0; i < gotMomentary.size(); ++i)
            EXPECT_EQ(gotMomentary[i], expectedMomentary[i]) << "momentary reading " << i;
    }
}

TEST(TruePeak, PassesOverNaNAndStartsFromSilence) {
    // A NaN sample poisons the outputs around it; like the library, those are not peaks.
    std::vector<float> s(4000, 0.25f);
    s[2000] = std::numeric_limits<float>::quiet_NaN();
    std::string kind;
    auto meter = tamsel::core::Meter::create(1, 48000, kind, tamsel::core::Meter::Role::Peaks);
    ASSERT_TRUE(meter && meter->add(s.data(), s.size(), kind));
    TruePeak tp(48000);
    tp.add(s.data(), s.size(), 1);
    EXPECT_EQ(tp.truePeak(), meter->truePeak(0));
    EXPECT_EQ(tp.samplePeak(), 0.25);
    EXPECT_EQ(TruePeak(48000).truePeak(), 0.0);
}

}  // namespace

namespace {

// Channels dealt out to several instances, each filtering and summing its own, give the
// library meter's integrated loudness, loudness range, momentary and short-term readings
// bit for bit once their sums are added up: over odd rates, every default channel layout
// (counted and uncounted channels), level steps that the absolute and relative gates must
// sort out, silence, and pieces of any length.
TEST(WindowedLoudness, ChannelsSplitOverInstancesReadExactlyAsOneLibraryMeter) {
    using tamsel::core::gatedLoudness;
    using tamsel::core::loudnessOf;
    using tamsel::core::loudnessRange;
    using tamsel::core::Meter;
    using tamsel::core::WindowedLoudness;
    struct Case {
        unsigned rate, channels, instances;
        bool silent;
    };
    const Case cases[] = {{48000, 2, 1, false}, {48000, 2, 2, false}, {44100, 1, 1, false}, {44101, 2, 2, false},
                          {8000, 4, 3, false},  {96000, 5, 2, false}, {22050, 6, 4, false}, {11025, 8, 3, false},
                          {48000, 2, 2, true}};
    // Gain per second: silence, loud, quiet and very quiet stretches, so that both gates
    // leave some blocks out.
    const double gains[] = {0.0, 1.0, 0.3, 1.0, 0.05, 0.7, 0.001, 1.0, 0.2, 0.6, 1.0, 0.4, 0.0, 0.9};
    const std::size_t pieces[] = {1152, 4096, 333, 9000, 17, 4410};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, " +
                     std::to_string(c.instances) + " instances" + (c.silent ? ", silent" : ""));
        const unsigned frames = c.rate * 14;
        auto s = pink(c.rate, c.channels, frames);
        for (unsigned i = 0; i < frames; ++i)
            for (unsigned ch = 0; ch < c.channels; ++ch)
                s[std::size_t(i) * c.channels + ch] *= c.silent ? 0.0f : float(gains[i / c.rate]);
        std::string kind;
        auto meter = Meter::create(c.channels, c.rate, kind, Meter::Role::Loudness);
        ASSERT_TRUE(meter) << kind;
        std::vector<std::uint32_t> counted;
        for (unsigned ch = 0; ch < c.channels; ++ch)
            if (WindowedLoudness::counted(ch, c.channels)) counted.push_back(ch);
        std::vector<std::unique_ptr<WindowedLoudness>> own;
        for (unsigned k = 0; k < c.instances; ++k) {
            std::vector<std::uint32_t> mine;
            for (std::size_t i = k; i < counted.size(); i += c.instances) mine.push_back(counted[i]);
            own.push_back(std::make_unique<WindowedLoudness>(c.channels, c.rate, mine, true));
        }
        std::vector<double> expectedShort, expectedMomentary, expectedBlocks, expectedRangeBlocks;
        const std::size_t per100ms = (c.rate + 5) / 10;
        std::size_t k = 0;
        for (std::size_t at = 0; at < frames; ++k) {
            // Pieces also end where the library takes its blocks, so that the meter's own
            // readings there show what each block must be.
            std::size_t n = std::min<std::size_t>(pieces[k % 6], frames - at);
            n = std::min(n, (at / per100ms + 1) * per100ms - at);
            ASSERT_TRUE(meter->add(s.data() + at * c.channels, n * c.channels, kind));
            for (auto& o : own) o->add(s.data() + at * c.channels, n);
            at += n;
            if (at % per100ms == 0 && at >= 4 * per100ms) {
                expectedBlocks.push_back(*meter->momentary());
                if (at >= 30 * per100ms && (at - 30 * per100ms) % (10 * per100ms) == 0)
                    expectedRangeBlocks.push_back(*meter->shortTerm());
            }
            if (k % 3 == 1) continue;  // readings at irregular points
            expectedMomentary.push_back(*meter->momentary());
            for (auto& o : own) o->mark(WindowedLoudness::Momentary);
            if (at >= std::size_t(c.rate) * 3) {
                expectedShort.push_back(*meter->shortTerm());
                for (auto& o : own) o->mark(WindowedLoudness::ShortTerm);
            }
        }
        std::vector<const WindowedLoudness*> parts;
        for (auto& o : own) {
            o->finish();
            parts.push_back(o.get());
        }
        EXPECT_EQ(gatedLoudness(WindowedLoudness::energies(parts, WindowedLoudness::GatingBlock)), *meter->integrated());
        EXPECT_EQ(loudnessRange(WindowedLoudness::energies(parts, WindowedLoudness::RangeBlock)), *meter->range());
        const struct {
            WindowedLoudness::Window window;
            const std::vector<double>& expected;
        } windows[] = {{WindowedLoudness::Momentary, expectedMomentary},
                       {WindowedLoudness::ShortTerm, expectedShort},
                       {WindowedLoudness::GatingBlock, expectedBlocks},
                       {WindowedLoudness::RangeBlock, expectedRangeBlocks}};
        for (const auto& w : windows) {
            const auto energies = WindowedLoudness::energies(parts, w.window);
            ASSERT_EQ(energies.size(), w.expected.size());
            for (std::size_t i = 0; i < energies.size(); ++i)
                EXPECT_EQ(energies[i] <= 0.0 ? -HUGE_VAL : loudnessOf(energies[i]), w.expected[i])
                    << "window " << int(w.window) << ", reading " << i;
        }
        if (!c.silent) {
            // The gates had something to do: the range is not empty and the quiet
            // stretches pull the integrated loudness below the loudest seconds.
            EXPECT_GT(*meter->range(), 1.0);
        }
    }
}

}  // namespace

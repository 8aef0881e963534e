// The engine with its loader thread on files made by sox at run time, the B list's folder
// rules, and the matching of loudness, offsets and trims.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>
#include <unistd.h>

#include "ambrit/engine.h"

using namespace kelvane;
namespace fs = std::filesystem;

namespace {

// Drives the Engine from the test thread in two main ways. The matching tests put hand-made files
// straight into its public fields and read back the commands it queued for the Renderer. The
// loading tests give it audio on disk, let its own thread prepare that, and call poll() until
// finished work shows up in the fields. library.entries, files and errors run in parallel, one
// slot per B entry, so tests that fill them by hand set the three together. The folder listing,
// the thumbnail and the clean-up of non-finite samples are checked without an Engine instance.
struct TempDir {
    fs::path path;
    TempDir() {
        // The process id separates test processes running side by side; the counter separates
        // several directories within one process.
        static int counter = 0;
        path = fs::temp_directory_path() /
               ("ambrit-engine-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~TempDir() {
        // The error_code overload reports failure without throwing, which matters in a destructor:
        // an exception leaving it would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

bool haveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

// The text before '|' goes in front of the output name as format options, the text after it
// follows as effects: "-r 48000 -c 2|synth 4 pinknoise" becomes sox -n -r 48000 -c 2 'out' synth 4
// pinknoise. The bar is required: without it find() gives npos, npos + 1 wraps to 0, and the full
// text would land on both sides of the name.
fs::path sox(const fs::path& dir, const std::string& name, const std::string& args) {
    const fs::path out = dir / name;
    const std::string cmd = "sox -n " + args.substr(0, args.find('|')) + " '" + out.string() + "' " +
                            args.substr(args.find('|') + 1) + " 2>/dev/null";
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so does not compile in
    // a function that returns a path.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
}

// Polls like the UI thread's idle timer until the condition holds (a guard stops a hang).
bool pollUntil(Engine& e, const std::function<bool()>& done) {
    // 12000 rounds with 5 ms sleeps give up after at least 60 seconds. poll() comes before the
    // check, so the condition sees what that round delivered.
    for (int i = 0; i < 12000; ++i) {
        e.poll();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Idle means no job running, none queued and no result waiting to be delivered. Leaving out the
// results would let a test go on while a finished file is not yet in the engine's fields. Reading
// the three under one lock gives a single snapshot.
bool idle(Engine& e) {
    e.poll();
    std::lock_guard<std::mutex> lock(e.mutex);
    return !e.busy && e.jobs.empty() && e.results.empty();
}

// Builds a file with measurements but no samples. The short-term and momentary maxima get the same
// number, so one table column serves basis 1 and basis 2; the NAN default stands for "not
// measured". Each call makes its own source object, so its address can identify the file in a
// Source command.
std::shared_ptr<PreparedFile> fakeFile(double integrated, double truePeak, double shortTerm = NAN) {
    auto f = std::make_shared<PreparedFile>();
    f->profile.integrated = integrated;
    f->profile.truePeak = truePeak;
    f->profile.maxShortTerm = shortTerm;
    f->profile.maxMomentary = shortTerm;
    f->source = std::make_shared<PreparedSource>();
    return f;
}

// Empties the queue in sending order, so a later call sees just the commands sent since this one.
std::vector<RenderCommand> drain(Renderer& r) {
    std::vector<RenderCommand> out;
    RenderCommand c;
    while (r.commands.pop(c)) out.push_back(c);
    return out;
}

}  // namespace

// B's gain is the clamped loudness difference plus both of its trims plus the attenuation; A's
// gain is its trim plus the same attenuation. Lowering both sides equally keeps the match intact.
TEST(Matching, GainsFollowLoudnessTruePeakAndTrims) {
    struct Case {
        const char* name;
        double aLufs, bLufs, bPeak;
        bool matching;
        std::uint32_t basis;
        double aShort, bShort;
        double trimA, trimB, fileTrim;
        double aDb, bDb, attenuation;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Headroom row: A at -8 and B at -14 ask for +6 dB, which lifts B's peak from -2 to +4.
    // Holding it at -1 takes -5 dB, so A plays at -5 and B at +1. Trims row: -5 for the match, -2
    // and +0.7 for the trims, -6.3 in sum. Fallback row: A keeps its own maximum of -10 while B
    // drops to its integrated -9, giving -1, so the fallback is decided per file.
    const std::vector<Case> cases = {
        {"B louder is turned down", -14, -9, -0.5, true, 0, NAN, NAN, 0, 0, 0, 0, -5, 0},
        {"a quiet B with headroom limits by its peak", -8, -14, -2, true, 0, NAN, NAN, 0, 0, 0, -5, 1, -5},
        {"the match is clamped at +24 dB", -10, -50, -60, true, 0, NAN, NAN, 0, 0, 0, 0, 24, 0},
        {"and at -24 dB", -50, -10, -3, true, 0, NAN, NAN, 0, 0, 0, 0, -24, 0},
        {"trims add on top", -14, -9, -0.5, true, 0, NAN, NAN, 1.5, -2, 0.7, 1.5, -6.3, 0},
        {"matching off leaves trims only", -14, -9, -0.5, false, 0, NAN, NAN, 1.5, -2, 0.7, 1.5, -1.3, 0},
        {"short-term basis", -14, -9, -0.5, true, 1, -10, -6, 0, 0, 0, 0, -4, 0},
        {"a missing maximum falls back to integrated", -14, -9, -0.5, true, 2, -10, NAN, 0, 0, 0, 0, -1, 0},
        {"a silent B is not matched", -14, -inf, -inf, true, 0, NAN, NAN, 0, 0, 0, 0, 0, 0},
        {"a B at -70 LUFS is not matched", -14, -70, -40, true, 0, NAN, NAN, 0, 0, 0, 0, 0, 0},
        {"an unmeasurable A gives no match, B's own peak still counts", -inf, -9, -0.5, true, 0, NAN, NAN, 0, 0, 0, -0.5, -0.5, -0.5},
        {"a non-finite true peak gives no attenuation", -8, -14, NAN, true, 0, NAN, NAN, 0, 0, 0, 0, 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh renderer and engine per row keep trims and queued commands from leaking into the
        // next one.
        auto renderer = std::make_unique<Renderer>();
        Engine e(*renderer);
        auto a = fakeFile(c.aLufs, -1, c.aShort);
        auto b = fakeFile(c.bLufs, c.bPeak, c.bShort);
        e.fileA = a;
        e.library.entries.push_back(MixFile{"/b.wav"});
        e.files = {b};
        e.errors = {""};
        e.selectedB = 0;
        e.matching = c.matching;
        e.basis = c.basis;
        e.trimA = c.trimA;
        e.trimB = c.trimB;
        // A zero trim is left out of the map, the same state setFileTrimDb leaves behind for zero.
        if (c.fileTrim != 0) e.fileTrims["/b.wav"] = c.fileTrim;
        EXPECT_NEAR(e.attenuationDb(), c.attenuation, 1e-9);
        EXPECT_NEAR(e.gainBDb(), c.bDb, 1e-9);
        e.sendGains();
        const auto sent = drain(*renderer);
        // Exactly two commands, A before B. Their values are linear factors, hence the conversion
        // back to decibels: -5 dB travels as about 0.562.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].code, RenderCommand::Gain);
        EXPECT_EQ(sent[0].role, kRoleA);
        EXPECT_NEAR(20.0 * std::log10(sent[0].value), c.aDb, 1e-9);
        EXPECT_EQ(sent[1].role, kRoleB);
        EXPECT_NEAR(20.0 * std::log10(sent[1].value), c.bDb, 1e-9);
    }
}

// Trims round to tenths with halves going away from zero (0.05 to 0.1, -0.05 to -0.1) and are held
// within 12 dB either way. A result of zero removes the map entry instead of storing 0.
TEST(Matching, FileTrimsRoundToTenthsAndClamp) {
    const std::vector<std::pair<double, double>> cases = {
        {3.04, 3.0}, {-0.05, -0.1}, {0.05, 0.1}, {20, 12}, {-12.04, -12}, {0.04, 0}, {-0.04, 0}, {5.55, 5.6}};
    auto renderer = std::make_unique<Renderer>();
    Engine e(*renderer);
    e.library.entries.push_back(MixFile{"/b.wav"});
    e.files = {nullptr};
    e.errors = {""};
    for (const auto& [in, out] : cases) {
        // Starting from 9 makes the zero rows meaningful: they pass only if an existing entry is
        // erased.
        e.fileTrims["/b.wav"] = 9;
        e.setFileTrimDb(0, in);
        EXPECT_NEAR(e.fileTrimDb(0), out, 1e-12) << in;
        EXPECT_EQ(e.fileTrims.count("/b.wav"), out != 0 ? 1u : 0u) << in;
    }
    // selectedB was never set to slot 0, so changing that slot's trim has nothing audible to
    // update.
    EXPECT_TRUE(drain(*renderer).empty()) << "an unselected slot sends no gains";
    e.setFileTrimFor("/other.wav", 2.26);
    // Compared exactly: the stored value has to be the same double as the literal 2.3, not merely
    // close to it.
    EXPECT_EQ(e.fileTrims.at("/other.wav"), 2.3);
    EXPECT_EQ(drain(*renderer).size(), 2u) << "trims by path always send the gains";
}

// Choosing B queues five commands in a fixed order: source, offset, the two gains, then sync. The
// statuses used here are 3 for an unsure alignment, 2 for a good one and 0 for an entry still
// waiting.
TEST(Matching, SelectingBSendsSourceOffsetGainsThenSync) {
    auto renderer = std::make_unique<Renderer>();
    Engine e(*renderer);
    e.fileA = fakeFile(-14, -1);
    e.library.entries = {MixFile{"/b0.wav", 3, 1, 0.5}, MixFile{"/b1.wav", 2, 2, -0.25}, MixFile{"/b2.wav", 0, 0, 0}};
    e.files = {fakeFile(-14, -3), fakeFile(-14, -3), fakeFile(-14, -3)};
    e.errors = {"", "", ""};
    // Three refusals: status 3 needs force, status 0 is refused even with force, and index 7 lies
    // beyond the three entries. The empty queue afterwards shows that a refusal leaves playback
    // alone.
    EXPECT_FALSE(e.selectB(0, false)) << "unsure alignment needs force in the revisions mode";
    EXPECT_FALSE(e.selectB(2, true)) << "not ready";
    EXPECT_FALSE(e.selectB(7, true));
    EXPECT_TRUE(drain(*renderer).empty());
    ASSERT_TRUE(e.selectB(0, true));
    auto sent = drain(*renderer);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].code, RenderCommand::Source);
    EXPECT_EQ(sent[0].source, e.files[0]->source.get());
    EXPECT_EQ(sent[1].code, RenderCommand::Offset);
    // Offsets travel in samples: 0.5 s at 48 kHz is 24000. No configure() call was made, so this
    // also relies on the engine starting at that rate.
    EXPECT_EQ(sent[1].position, 24000);
    EXPECT_EQ(sent[2].code, RenderCommand::Gain);
    EXPECT_EQ(sent[3].code, RenderCommand::Gain);
    EXPECT_EQ(sent[4].code, RenderCommand::Sync);
    EXPECT_EQ(sent[4].value, 1.0);

    // For the selected slot a manual offset sends a single Offset command; source, gains and sync
    // stay as they are.
    e.setManualOffset(0, 1.0);
    sent = drain(*renderer);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].position, 48000);
    EXPECT_TRUE(e.hasManualOffset(0));

    // Referencing: B plays free; "sync" drops the manual offset and locks B at the entry's offset.
    e.mode = 1;
    // Slot 0 still has status 3, yet in this mode it is accepted without force. The final Sync
    // carries 0, so B is not locked to A.
    ASSERT_TRUE(e.selectB(0, false));
    sent = drain(*renderer);
    EXPECT_EQ(sent.back().code, RenderCommand::Sync);
    EXPECT_EQ(sent.back().value, 0.0);
    e.resetOffset(0);
    sent = drain(*renderer);
    ASSERT_EQ(sent.size(), 2u);
    // Back from the manual 48000 to the entry's own 0.5 s, and the Sync that follows carries 1.
    EXPECT_EQ(sent[0].position, 24000);
    EXPECT_EQ(sent[1].code, RenderCommand::Sync);
    EXPECT_EQ(sent[1].value, 1.0);
    EXPECT_FALSE(e.hasManualOffset(0));
    // An index past the list reads as offset 0 instead of failing.
    EXPECT_EQ(e.offsetSeconds(9), 0.0);
}

// The name is both input and output: it stays while the entry may still become ready, and is
// emptied once B is selected or can no longer arrive. Both a bare file name ("two.wav") and a full
// path are used for the lookup.
TEST(Matching, PendingBIsSelectedByNameOnceLoaded) {
    auto renderer = std::make_unique<Renderer>();
    Engine e(*renderer);
    e.fileA = fakeFile(-14, -1);
    e.library.entries = {MixFile{"/x/one.wav", 0, 0, 0}, MixFile{"/y/two.wav", 0, 0, 0}};
    e.files = {nullptr, nullptr};
    e.errors = {"", ""};
    std::string name = "two.wav";
    selectPendingB(e, name);
    EXPECT_EQ(name, "two.wav") << "still loading";
    // Both the prepared file and a usable status are put in place before the second attempt; at
    // the first one neither was there.
    e.files[1] = fakeFile(-14, -1);
    e.library.entries[1].status = 2;
    selectPendingB(e, name);
    EXPECT_EQ(name, "");
    EXPECT_EQ(e.selectedB, 1);
    name = "/x/gone.wav";
    selectPendingB(e, name);
    EXPECT_EQ(name, "") << "absent with the loader idle";
    // Status 4 marks a failed load. The entry is listed, but waiting for it would never end, so
    // the name is given up as well.
    e.library.entries[0].status = 4;
    name = "/x/one.wav";
    selectPendingB(e, name);
    EXPECT_EQ(name, "") << "failed for good";
}

// Case and leading zeros only break ties: A.WAV comes before a.wav, and 007 before 7. Digit runs
// compare as numbers, so Track2 precedes Track10. The test needs a case-sensitive file system,
// since otherwise A.WAV and a.wav would be one file.
TEST(CompareLibrary, FoldersListAudioFilesInNaturalOrder) {
    TempDir dir;
    for (const char* n : {"b.wav", "A.WAV", "a.wav", "._a.wav", ".hidden.wav", "notes.txt", "Track10.wav",
                          "Track2.wav", "Track 007.wav", "Track 7.wav", "mix.wav.bak"})
        std::ofstream((dir.path / n).string()) << "x";
    // Directories are left out despite an audio extension, whether reached directly or through a
    // link, while a link to a regular file counts as a file.
    fs::create_directory(dir.path / "x.wav");
    fs::create_symlink(dir.path / "b.wav", dir.path / "link.wav");
    fs::create_directory_symlink(dir.path / "x.wav", dir.path / "dirlink.wav");
    CompareLibrary lib;
    ASSERT_TRUE(lib.loadFolder(dir.path));
    std::vector<std::string> names;
    for (const auto& e : lib.entries) names.push_back(e.path.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"A.WAV", "a.wav", "b.wav", "link.wav", "Track 007.wav",
                                               "Track 7.wav", "Track2.wav", "Track10.wav"}));
    names.clear();
    // The raw listing has nine names against the library's eight: it keeps .hidden.wav, which
    // loadFolder drops.
    for (const auto& p : audioFilesIn(dir.path)) names.push_back(p.filename().string());
    EXPECT_EQ(names.front(), ".hidden.wav");
    EXPECT_EQ(names.size(), 9u);
    lib.entries.resize(1);
    EXPECT_FALSE(lib.loadFolder(dir.path / "missing"));
    EXPECT_EQ(lib.entries.size(), 1u) << "an unlistable folder changes nothing";
    // addFile returns the entry's index: 0 for the one already listed, 1 for the newly appended.
    // The library does not look at the disk here, as /z.wav need not exist.
    EXPECT_EQ(lib.addFile(dir.path / "A.WAV"), 0u);
    EXPECT_EQ(lib.addFile("/z.wav"), 1u);
    EXPECT_EQ(audioExtensionFilter(), "wav wave bwf aif aiff aifc flac mp3 m4a mp4 aac caf alac adts snd au");
}

TEST(Thumbnail, ShortFilesRepeatFramesAndEmptyOnesStayZero) {
    const std::vector<float> left = {0.5f, -0.25f, 0.75f}, right = {-0.5f, 0.1f, 0.2f};
    const Thumbnail t = makeThumbnail(left, right);
    ASSERT_EQ(t.min.size(), 4096u);
    for (int i = 0; i < 4096; ++i) {
        // Three frames stretch over 4096 columns by integer division: columns 0 to 1365 show frame
        // 0, 1366 to 2730 frame 1, the rest frame 2. Zero takes part in both extremes, so frame 2,
        // positive in both channels, has a minimum of 0.
        const std::size_t f = std::size_t((3ull * std::uint64_t(i)) / 4096);
        EXPECT_EQ(t.max[std::size_t(i)], std::max({0.0f, left[f], right[f]})) << i;
        EXPECT_EQ(t.min[std::size_t(i)], std::min({0.0f, left[f], right[f]})) << i;
    }
    const Thumbnail empty = makeThumbnail({}, {});
    EXPECT_EQ(empty.max, std::vector<float>(4096, 0.0f));
    EXPECT_EQ(empty.min, std::vector<float>(4096, 0.0f));
}

TEST(Engine, PrepareTurnsNonFiniteSamplesIntoSilence) {
    TempDir dir;
    // A 32-bit float WAV written here: sox will not write NaN or infinity.
    std::vector<float> samples(48000 * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.25f * std::sin(float(i) * 0.01f);
    // Samples are interleaved, so 10 and 11 are left and right of frame 5, and 501 is the right
    // channel of frame 250.
    samples[10] = std::nanf("");
    samples[11] = std::numeric_limits<float>::infinity();
    samples[501] = -std::numeric_limits<float>::infinity();
    const fs::path path = dir.path / "nan.wav";
    {
        // The block closes the stream, and so flushes it, before prepare() opens the file.
        // Integers are written in memory order, which fits WAV only on a little-endian machine.
        std::ofstream out(path, std::ios::binary);
        auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const std::uint32_t bytes = std::uint32_t(samples.size() * 4);
        out.write("RIFF", 4);
        u32(36 + bytes);
        out.write("WAVEfmt ", 8);
        u32(16);
        // Format 3 is IEEE float: two channels of 32 bits make 8 bytes a frame, the value used for
        // the byte rate and the block size.
        u16(3);
        u16(2);
        u32(48000);
        u32(48000 * 8);
        u16(8);
        u16(32);
        out.write("data", 4);
        u32(bytes);
        out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(bytes));
    }
    // 48000 keeps the file's rate, 44100 goes through resampling, where one NaN would spread to
    // its neighbours. Exact positions are checked just at 48000, where frame numbers still match
    // the file.
    for (double rate : {48000.0, 44100.0}) {
        const auto file = Engine::prepare(path, rate);
        for (float s : file->source->left) ASSERT_TRUE(std::isfinite(s)) << rate;
        for (float s : file->source->right) ASSERT_TRUE(std::isfinite(s)) << rate;
        EXPECT_TRUE(std::isfinite(file->profile.integrated)) << rate;
        EXPECT_TRUE(std::isfinite(file->profile.truePeak)) << rate;
        if (rate == 48000.0) {
            EXPECT_EQ(file->source->left[5], 0.0f);
            EXPECT_EQ(file->source->right[5], 0.0f);
            EXPECT_EQ(file->source->right[250], 0.0f);
        }
    }
}

TEST(Engine, LoadsOnItsThreadAndInstallsOnlyCurrentResults) {
    if (!haveSox()) GTEST_SKIP() << "sox is not installed (Debian package sox)";
    TempDir dir;
    const fs::path a1 = sox(dir.path, "a1.wav", "-r 48000 -c 2|synth 4 pinknoise vol 0.3");
    const fs::path a2 = sox(dir.path, "a2.wav", "-r 44100 -c 2|synth 3 pinknoise vol 0.1");
    const fs::path b = sox(dir.path, "b.wav", "-r 48000 -c 2|synth 4 pinknoise vol 0.05");
    const fs::path shortFile = sox(dir.path, "short.wav", "-r 48000 -c 1|synth 0.01 sine 440");
    fs::path broken = dir.path / "broken.wav";
    std::ofstream(broken.string()) << "not audio";
    auto renderer = std::make_unique<Renderer>();
    Engine e(*renderer);
    e.configure(48000);

    SCOPED_TRACE("A twice quickly: only the second is installed");
    e.loadA(a1);
    e.loadA(a2);
    // The first file to appear must already be a2. Checking again once the engine is idle shows
    // that a late result for a1 does not replace it.
    ASSERT_TRUE(pollUntil(e, [&] { return e.fileA != nullptr; }));
    EXPECT_EQ(e.fileA->path, a2);
    ASSERT_TRUE(pollUntil(e, [&] { return idle(e); }));
    EXPECT_EQ(e.fileA->path, a2);
    // The 3 seconds at 44.1 kHz hold 132300 frames and become 144000.
    EXPECT_EQ(e.fileA->source->left.size(), std::size_t(3 * 48000)) << "resampled to the engine rate";

    SCOPED_TRACE("B files, a broken one and A itself as a loose file");
    // Five accepted calls leave four entries, because the repeated b.wav returns true without
    // adding a slot. Slots follow the order of adding: b, broken, a2, short.
    EXPECT_TRUE(e.addFile(b));
    EXPECT_TRUE(e.addFile(b)) << "already listed";
    EXPECT_TRUE(e.addFile(broken));
    EXPECT_TRUE(e.addFile(a2));
    EXPECT_TRUE(e.addFile(shortFile));
    EXPECT_FALSE(e.addFile(dir.path / "missing.wav"));
    EXPECT_FALSE(e.addFile(dir.path));
    ASSERT_EQ(e.library.entries.size(), 4u);
    ASSERT_TRUE(pollUntil(e, [&] { return idle(e); }));
    // Any status but 0 will do: b is unrelated noise, so how well it aligns with A is not fixed.
    EXPECT_NE(e.library.entries[0].status, 0);
    EXPECT_TRUE(e.files[0] != nullptr);
    EXPECT_EQ(e.library.entries[1].status, 4);
    EXPECT_EQ(e.errors[1], "Unsupported WAV header");
    EXPECT_EQ(e.library.entries[2].status, 0) << "the A file is never loaded as B";
    EXPECT_EQ(e.files[2], nullptr);
    ASSERT_TRUE(e.files[3] != nullptr);
    EXPECT_EQ(e.files[3]->thumbnail.max.size(), 4096u);
    // 0.01 s at 48 kHz is 480 frames, far fewer than the thumbnail's 4096 columns, which are
    // filled all the same.
    EXPECT_EQ(e.files[3]->source->left.size(), 480u);

    SCOPED_TRACE("a rate change mid-load prepares again at 44.1 kHz");
    e.loadA(a1);
    e.configure(44100);
    // This wait depends on loadA() having cleared fileA. Were a2 still in place, the loop would
    // end at once and the path check would fail.
    ASSERT_TRUE(pollUntil(e, [&] { return e.fileA != nullptr; }));
    EXPECT_EQ(e.fileA->path, a1);
    EXPECT_EQ(e.fileA->source->left.size(), std::size_t(4 * 44100));
    EXPECT_EQ(e.fileA->profile.rate, 44100.0);
    ASSERT_TRUE(pollUntil(e, [&] { return idle(e); }));
    ASSERT_TRUE(e.files[0] != nullptr);
    // B has to follow the new rate too, since it was prepared at 48 kHz: 4 seconds are now 176400
    // frames.
    EXPECT_EQ(e.files[0]->source->left.size(), std::size_t(4 * 44100));
    EXPECT_EQ(e.files[0]->profile.rate, 44100.0);
}

TEST(Engine, RevisionsWaitForAAndStayLoadedWhenAChanges) {
    if (!haveSox()) GTEST_SKIP() << "sox is not installed (Debian package sox)";
    TempDir dir;
    const fs::path a = sox(dir.path, "a.wav", "-r 48000 -c 2|synth 6 pinknoise vol 0.3");
    const fs::path b = sox(dir.path, "b.wav", "-r 48000 -c 2|synth 6 pinknoise vol 0.3");
    auto renderer = std::make_unique<Renderer>();
    Engine e(*renderer);
    e.configure(48000);
    ASSERT_TRUE(e.addFile(b));
    ASSERT_TRUE(pollUntil(e, [&] { return idle(e); }));
    ASSERT_TRUE(e.files[0] != nullptr);
    EXPECT_EQ(e.library.entries[0].status, 0) << "a revision waits for A before it gets a status";
    // Keeping the shared pointer allows identity checks later: an equal pointer means the very
    // same prepared object, not an equal reload.
    const auto loadedB = e.files[0];
    e.loadA(a);
    ASSERT_TRUE(pollUntil(e, [&] { return e.fileA != nullptr; }));
    // Read straight after the poll that installed A, so the alignment must be done by then, not
    // some polls later.
    EXPECT_NE(e.library.entries[0].status, 0) << "aligned once A arrived";
    EXPECT_EQ(e.files[0], loadedB) << "B was not loaded again";
    e.loadA(b);
    // Checked with no poll in between: loadA() itself resets the status, so a stale alignment is
    // not offered while the new A loads.
    EXPECT_EQ(e.library.entries[0].status, 0) << "a new A sends the slot back to waiting";
    ASSERT_TRUE(pollUntil(e, [&] { return idle(e); }));
    EXPECT_EQ(e.files[0], loadedB);
    EXPECT_EQ(e.library.entries[0].status, 2) << "B aligned against itself";
    EXPECT_NEAR(e.library.entries[0].offset, 0.0, 1e-9);
}

TEST(Engine, DestructionDuringALongLoadWaitsForIt) {
    if (!haveSox()) GTEST_SKIP() << "sox is not installed (Debian package sox)";
    TempDir dir;
    const fs::path longFile = sox(dir.path, "long.wav", "-r 44100 -c 2|synth 120 pinknoise vol 0.2");
    auto renderer = std::make_unique<Renderer>();
    {
        // The inner scope destroys the engine while the renderer still exists. The loop below
        // leaves once the loader has taken the job, so the destructor meets a load in progress;
        // poll() is never called, so no result is handed on.
        Engine e(*renderer);
        e.loadA(longFile);
        while (!e.loaderBusy() && e.queuedJobs() > 0) std::this_thread::yield();
    }  // joins here; a hang would end in the test's timeout
    RenderCommand c;
    EXPECT_FALSE(renderer->commands.pop(c)) << "nothing was delivered";
}

TEST(Engine, FilterKernelsAreKeptUntilTheRendererReturnsThem) {
    auto renderer = std::make_unique<Renderer>();
    renderer->filterProcessor.prepare(48000);
    Engine e(*renderer);
    ListenFilter f;
    f.type = 1;
    f.band = 2;
    e.setListenFilter(f);
    EXPECT_EQ(e.kernels.size(), 1u);
    f.band = -1;
    e.setListenFilter(f);
    // The count stays at 1 because the renderer has not run yet and so cannot have given the first
    // kernel back. The engine must hold on to it until then.
    EXPECT_EQ(e.kernels.size(), 1u) << "solo without a band designs nothing";
    EXPECT_EQ(e.filter.band, -1);
    std::vector<double> l(512), r(512);
    // Four blocks of 512 leave room for the renderer to take the queued changes and complete the
    // 512-sample fade. The poll() after them collects the returned kernel.
    for (int i = 0; i < 4; ++i) renderer->process(l.data(), r.data(), 512);
    e.poll();
    EXPECT_TRUE(e.kernels.empty()) << "returned once faded out, freed on this thread";
}

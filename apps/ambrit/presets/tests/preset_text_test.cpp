// Preset and filter text: the lenient reader line by line, the round trip of every field
// (doubles bit for bit, also under a German process locale), and files replaced whole.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "ambrit/natural_order.h"
#include "ambrit/preset_files.h"
#include "ambrit/preset_text.h"

using namespace kelvane;
namespace fs = std::filesystem;

namespace {

// Goes in front of a case's body lines. The newline at its end matters, because the body is
// appended directly and must start on a line of its own.
const std::string kHead = "kelvane-ambrit-preset 1\n";

// EXPECT rather than ASSERT, because ASSERT returns without a value and so fits only void
// functions. After a refused text the caller goes on with whatever the record holds.
PresetData parsed(const std::string& text) {
    PresetData p;
    EXPECT_TRUE(presetFromText(text, p)) << text;
    return p;
}

// The doubles are picked to need full precision or to sit near the ends of the range, so a writer
// that rounds loses bits and fails the comparison.
PresetData everyField() {
    PresetData p;
    p.a = "/home/u/Mix = final|v3.wav";
    p.folder = "/home/u/Revisions";
    p.b = "/home/u/Revisions/Mix 10.wav";
    p.files = {"/x/a.wav", "/x/ä b.flac"};
    p.banks = {{"Bank A", {"/x/1.wav", "/x/2.wav"}}, {"", {}}, {"Bank C", {"/x/3.wav"}}};
    // The last valid index of the three banks. An index outside them would be read back as -1 and
    // break the round trip.
    p.activeBank = 2;
    p.activeBankGiven = true;
    // The second key holds a bar, so the path must start after the first bar of the line. 4.9e-324
    // is the smallest positive double.
    p.offsets = {{"/x/a.wav", 0.1}, {"/x/b|c.wav", -1.0 / 3.0}, {"/x/tiny.wav", 4.9e-324}};
    p.cues[0] = 12.5;
    p.cues[1] = 1.0 / 7.0;
    // Cue 2 stays unset on purpose. Cues share one line that is read from left to right, so the
    // gap must still be written as a number for cue 3 to land in its own slot.
    p.cues[3] = 1e300;
    p.matching = false;
    p.basis = 2;
    p.trimA = -0.30000000000000004;
    p.trimB = 11.9;
    p.fileTrims = {{"/x/a.wav", 2.2}, {"/x/z.wav", -12.0}};
    p.referencing = true;
    p.hasFilter = true;
    p.filter.type = 1;
    p.filter.band = 3;
    p.filter.slope = 48;
    p.filter.centre = 1234.5678;
    // Only the lowest edge changes. It must stay below the next one, 200, because a filter whose
    // edges do not rise is dropped on reading.
    p.filter.edges[0] = 61.25;
    return p;
}

// A folder that lives as long as the object. The process id keeps parallel runs apart, and the
// random number separates folders within one process.
struct PresetTempDir {
    fs::path path;
    PresetTempDir() {
        path = fs::temp_directory_path() / ("ambrit-presets-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(std::rand()));
        fs::create_directories(path);
    }
    ~PresetTempDir() {
        // With an error code the removal reports a failure here instead of throwing a filesystem
        // error out of the destructor, which would end the process.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

// Acceptance hangs on how the text begins: a leading blank or newline refuses it, while the
// version number and anything else after the magic word are not checked, so both 7 and XYZ pass.
TEST(PresetText, OnlyAMissingOrWrongFirstLineRejectsAText) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"\na=x\n", false},
        {" kelvane-ambrit-preset 1\n", false},
        {"kelvane-ambrit-pres\n", false},
        {"kelvane-ambrit-preset 7\n", true},
        {"kelvane-ambrit-preset", true},
        {"kelvane-ambrit-presetXYZ\ngarbage\n", true},
    };
    for (const auto& [text, ok] : cases) {
        PresetData p;
        p.a = "kept";
        EXPECT_EQ(presetFromText(text, p), ok) << text;
        if (!ok) {
            EXPECT_EQ(p.a, "kept") << "a refused text leaves the record alone";
        }
    }
}

TEST(PresetText, TheMagicLineAloneGivesTheDefaults) {
    // Starting from a filled record shows that the reader resets what the text does not mention,
    // rather than laying the text over the old values.
    PresetData p = everyField();
    ASSERT_TRUE(presetFromText(kHead, p));
    EXPECT_TRUE(p == PresetData());
}

TEST(PresetText, DamagedValuesAreTakenAsFarAsTheyGo) {
    struct Case {
        const char* name;
        std::string lines;
        std::function<void(const PresetData&)> check;
    };
    // A case's lines follow the magic line and are read into a fresh record, so what a check sees
    // comes from those lines or from the defaults.
    const std::vector<Case> cases = {
        {"an offset path may hold = and |", "offset=0.25|/a=b|c.wav\n",
         [](const PresetData& p) { EXPECT_EQ(p.offsets.at("/a=b|c.wav"), 0.25); }},
        {"an offset without a bar is ignored", "offset=0.25 /a.wav\n",
         [](const PresetData& p) { EXPECT_TRUE(p.offsets.empty()); }},
        {"an unreadable offset is 0", "offset=abc|/a.wav\n",
         [](const PresetData& p) { EXPECT_EQ(p.offsets.at("/a.wav"), 0.0); }},
        {"an offset reads its leading number", "offset= 1.5s|/a.wav\n",
         [](const PresetData& p) { EXPECT_EQ(p.offsets.at("/a.wav"), 1.5); }},
        {"non-finite offsets and trims count as no number",
         "offset=nan|/n.wav\noffset=inf|/i.wav\noffset=1e999|/h.wav\nfiletrim=-INF|/t.wav\n",
         [](const PresetData& p) {
             // 1e999 overflows a double and is treated like a written inf. The entries are kept
             // with the value 0: at() would throw if the line had been dropped.
             EXPECT_EQ(p.offsets.at("/n.wav"), 0.0);
             EXPECT_EQ(p.offsets.at("/i.wav"), 0.0);
             EXPECT_EQ(p.offsets.at("/h.wav"), 0.0);
             EXPECT_EQ(p.fileTrims.at("/t.wav"), 0.0);
         }},
        {"a later offset of the same path replaces the earlier", "offset=1|/a.wav\noffset=2|/a.wav\n",
         [](const PresetData& p) { EXPECT_EQ(p.offsets.at("/a.wav"), 2.0); }},
        {"cues stop at the first unreadable one", "cues=1.5 word 3 4\n",
         [](const PresetData& p) {
             // The numbers after the word are not picked up: 3 and 4 are lost, and the remaining
             // slots keep -1, the value of an unset cue.
             EXPECT_EQ(p.cues[0], 1.5);
             for (int i = 1; i < 4; ++i) EXPECT_EQ(p.cues[i], -1.0);
         }},
        {"a single trim number gives both trims 0", "trim=3.5\n",
         [](const PresetData& p) { EXPECT_EQ(p.trimA, 0.0);
             // The two trims are taken as a pair, so the 3.5 is not kept for A when the number for
             // B is missing.
             EXPECT_EQ(p.trimB, 0.0); }},
        {"matching is off only for 0", "matching=false\n", [](const PresetData& p) { EXPECT_TRUE(p.matching); }},
        {"matching 0", "matching=0\n", [](const PresetData& p) { EXPECT_FALSE(p.matching); }},
        {"basis words", "basis=short-term\n", [](const PresetData& p) { EXPECT_EQ(p.basis, 1); }},
        {"an unknown basis is integrated", "basis=Momentary\n", [](const PresetData& p) { EXPECT_EQ(p.basis, 0); }},
        {"mode is referencing only when spelled so", "mode=Referencing\n",
         [](const PresetData& p) { EXPECT_FALSE(p.referencing); }},
        {"a bank file before any bank is ignored", "bankfile=/a.wav\nbank=X\nbankfile=/b.wav\nbankfile=\n",
         [](const PresetData& p) {
             // ASSERT, because the next line indexes the first bank. A bank file joins the bank
             // opened last, so /a.wav has nowhere to go, and the empty entry after /b.wav adds
             // nothing.
             ASSERT_EQ(p.banks.size(), 1u);
             EXPECT_EQ(p.banks[0].files, std::vector<std::string>{"/b.wav"});
         }},
        {"an active bank out of range becomes -1 but counts as given", "bank=A\nbank=B\nactivebank=3\n",
         [](const PresetData& p) {
             // Two banks allow the indices 0 and 1, so 3 becomes -1. The flag records that the
             // line was present, not that its index was usable.
             EXPECT_EQ(p.activeBank, -1);
             EXPECT_TRUE(p.activeBankGiven);
         }},
        {"an active bank in range", "bank=A\nbank=B\nactivebank=1\n",
         [](const PresetData& p) { EXPECT_EQ(p.activeBank, 1); }},
        {"an active bank below -1 becomes -1", "bank=A\nactivebank=-5\n",
         [](const PresetData& p) { EXPECT_EQ(p.activeBank, -1); }},
        {"empty file lines are skipped", "file=\nfile=/a.wav\n",
         [](const PresetData& p) { EXPECT_EQ(p.files, std::vector<std::string>{"/a.wav"}); }},
        {"unknown keys and lines without = are skipped", "A=/x.wav\nhello\npreset=/p.ampreset\n",
         [](const PresetData& p) { EXPECT_TRUE(p == PresetData()); }},
        {"a valid filter line", "filter=1 2 30 50 60 200 500 2000 6000\n",
         [](const PresetData& p) {
             // The slope 30 comes back as 36: slopes go up to the next multiple of 12.
             EXPECT_TRUE(p.hasFilter);
             EXPECT_EQ(p.filter.type, 1);
             EXPECT_EQ(p.filter.band, 2);
             EXPECT_EQ(p.filter.slope, 36);
             EXPECT_EQ(p.filter.centre, 50.0);
         }},
        {"a filter whose edges do not rise is dropped", "filter=1 2 30 50 60 200 200 2000 6000\n",
         [](const PresetData& p) {
             // Two equal edges, 200 and 200, are enough to drop the whole line. The type, band and
             // centre before them are not kept either.
             EXPECT_FALSE(p.hasFilter);
             EXPECT_TRUE(p.filter == ListenFilter());
         }},
    };
    for (const auto& c : cases) {
        // The checks do not know which case they belong to. The trace adds the case name to a
        // failure inside them or inside parsed().
        SCOPED_TRACE(c.name);
        c.check(parsed(kHead + c.lines));
    }
}

TEST(PresetText, CarriageReturnLineEndsReadTheSame) {
    const std::string lf = presetToText(everyField());
    std::string crlf;
    // Doubles every line end into CR LF. If the reader kept the CR, it would end up in the paths,
    // as in "/x/a.wav\r", and the records would differ.
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_TRUE(parsed(crlf) == parsed(lf));
}

TEST(PresetText, WritingThenReadingGivesTheSameRecordInAnyLocale) {
    for (const char* loc : {"C", "de_DE.UTF-8"}) {
        // A failed setlocale changes nothing, and "C" has its turn first, so skipping here leaves
        // the process in the "C" locale.
        if (!std::setlocale(LC_ALL, loc)) GTEST_SKIP() << "the locale " << loc << " is not installed";
        // The C functions follow setlocale, while streams take the global C++ locale when they are
        // constructed. Both are switched so that neither way of formatting numbers escapes the
        // test. A null name only asks for the current locale.
        std::locale::global(std::locale(std::setlocale(LC_ALL, nullptr)));
        const PresetData p = everyField();
        const std::string text = presetToText(p);
        // The text is checked literally as well, since a writer and a reader that both used a
        // decimal comma would still agree with each other.
        EXPECT_NE(text.find("trim=-0.30000000000000004 11.9\n"), std::string::npos) << loc << "\n" << text;
        // Numbers carry 17 significant digits without trailing zeros: 0.1 becomes
        // 0.10000000000000001, while 11.9 above stays 11.9. That many digits bring any finite
        // double back bit for bit.
        EXPECT_NE(text.find("offset=0.10000000000000001|/x/a.wav\n"), std::string::npos) << loc;
        EXPECT_NE(text.find("filter=1 3 48 1234.5678 61.25 200 500 2000 6000\n"), std::string::npos) << loc;
        EXPECT_TRUE(parsed(text) == p) << loc << "\n" << text;
    }
    // Both locales belong to the whole process, so they are put back for the tests that run
    // afterwards.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

TEST(PresetText, DefaultFilterLineAndFilterClamps) {
    // The order is type, band, slope, centre and then the five rising edges.
    EXPECT_EQ(filterToText(ListenFilter()), "0 -1 24 1000 60 200 500 2000 6000");
    struct Case {
        const char* text;
        bool ok;
        int type, band, slope;
        double centre;
    };
    // Out-of-range numbers are pulled in, not refused: type to 0-3, band to -1-5, centre to
    // 20-20000. The slope goes up, not to the nearest step: 13 gives 24 and 25 gives 36. Tabs,
    // newlines and trailing words do no harm, but a missing, unreadable, NaN or non-rising number
    // refuses the text. The zeros in the refused rows are not compared.
    const std::vector<Case> cases = {
        {"9 -7 5 5 60 200 500 2000 6000", true, 3, -1, 12, 20},
        {"-2 9 13 1e9 60 200 500 2000 6000 trailing", true, 0, 5, 24, 20000},
        {"1 1 25 440\t60\n200 500 2000 6000", true, 1, 1, 36, 440},
        {"1 1 37 440 60 200 500 2000 6000", true, 1, 1, 48, 440},
        {"1 1 24 440 60 200 500 2000", false, 0, 0, 0, 0},
        {"1 x 24 440 60 200 500 2000 6000", false, 0, 0, 0, 0},
        {"1 1 24 440 60 200 500 2000 1000", false, 0, 0, 0, 0},
        {"1 1 24 440 60 200 500 nan 6000", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ListenFilter f;
        // A marker that differs from the default 1000, so a refused text that still touched the
        // filter would show.
        f.centre = 77;
        EXPECT_EQ(filterFromText(c.text, f), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(f.centre, 77.0) << c.text;
            continue;
        }
        EXPECT_EQ(f.type, c.type) << c.text;
        EXPECT_EQ(f.band, c.band) << c.text;
        EXPECT_EQ(f.slope, c.slope) << c.text;
        EXPECT_EQ(f.centre, c.centre) << c.text;
    }
}

TEST(PresetFiles, SavedPresetsLoadBackAndAFailedSaveKeepsTheOldFile) {
    PresetTempDir dir;
    // Neither subfolder exists yet, so the save has to create both.
    const std::string path = (dir.path / "deep" / "er" / "My.ampreset").string();
    const PresetData p = everyField();
    ASSERT_TRUE(savePresetFile(path, p));
    PresetData back;
    ASSERT_TRUE(loadPresetFile(path, back));
    EXPECT_TRUE(back == p);
    EXPECT_FALSE(loadPresetFile((dir.path / "missing.ampreset").string(), back));

    // A write that fails half-way (the file size limit, which binds root too): the save
    // reports false and the old file stays whole.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ kills the process when a write passes the limit. Ignored, the write fails
    // with an error that the save can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit drops, because an unprivileged process may raise that again up to the
    // hard one. 64 bytes hold the 24-byte first line but not the whole preset, so the write breaks
    // off part-way.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    PresetData other = everyField();
    other.a = "/other.wav";
    // The result is kept and checked only after the limit is back, because the test's own output
    // may go to a file and would be cut off too.
    const bool saved = savePresetFile(path, other);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved);
    ASSERT_TRUE(loadPresetFile(path, back));
    EXPECT_TRUE(back == p);
    for (const auto& e : fs::directory_iterator(path.substr(0, path.rfind('/'))))
        EXPECT_EQ(e.path().filename(), "My.ampreset") << "no temporary file is left behind";
}

TEST(PresetFiles, FilterPresetsRoundTripUnderSafeNames) {
    PresetTempDir dir;
    const std::string filters = (dir.path / "Filter").string();
    ListenFilter f;
    f.type = 3;
    f.centre = 2500.25;
    EXPECT_FALSE(saveFilterPresetFile(filters, "", f));
    // The colon, slash and backslash each turn into a dash, so the name cannot reach into another
    // folder. This first successful save also creates the Filter folder.
    ASSERT_TRUE(saveFilterPresetFile(filters, "Vocals: air/top\\end", f));
    EXPECT_TRUE(fs::exists(dir.path / "Filter" / "Vocals- air-top-end.amfilter"));
    ASSERT_TRUE(saveFilterPresetFile(filters, "Bass 10", ListenFilter()));
    ASSERT_TRUE(saveFilterPresetFile(filters, "Bass 9", ListenFilter()));
    std::ofstream((dir.path / "Filter" / "notes.txt").string()) << "x";
    // Three numbers where a filter needs nine. The upper-case ending still counts as a filter
    // preset when the folder is listed.
    std::ofstream((dir.path / "Filter" / "Bad.AMFILTER").string()) << "kelvane-ambrit-filter 1\n1 2 3\n";
    std::ofstream((dir.path / "Filter" / "Other.amfilter").string()) << "kelvane-ambrit-filter 2\n";
    fs::create_symlink(dir.path / "Filter" / "Bass 9.amfilter", dir.path / "Filter" / "Link.amfilter");

    std::vector<std::string> names;
    for (const auto& e : filterPresets(filters)) names.push_back(e.name);
    // The list goes by file ending and does not check contents: Bad and Other appear although
    // loading them fails below. The link to a file is listed too, and 9 sorts before 10.
    EXPECT_EQ(names, (std::vector<std::string>{"Bad", "Bass 9", "Bass 10", "Link", "Other", "Vocals- air-top-end"}));

    ListenFilter back;
    ASSERT_TRUE(loadFilterPresetFile((dir.path / "Filter" / "Vocals- air-top-end.amfilter").string(), back));
    EXPECT_TRUE(back == f);
    EXPECT_FALSE(loadFilterPresetFile((dir.path / "Filter" / "Bad.AMFILTER").string(), back));
    EXPECT_FALSE(loadFilterPresetFile((dir.path / "Filter" / "Other.amfilter").string(), back));
    EXPECT_FALSE(loadFilterPresetFile((dir.path / "Filter" / "notes.txt").string(), back));
    EXPECT_TRUE(filterPresets((dir.path / "none").string()).empty());
}

TEST(PresetFiles, PresetListsSortRootFirstThenFoldersInNaturalOrder) {
    PresetTempDir dir;
    // Makes the parent folders first, since a stream does not create them. The magic line alone is
    // already a complete preset.
    auto touch = [&](const fs::path& rel) {
        fs::create_directories((dir.path / rel).parent_path());
        std::ofstream((dir.path / rel).string()) << kHead;
    };
    touch("Top 10.ampreset");
    touch("Top 9.AMPRESET");
    touch("Sub/Inner.ampreset");
    touch("Sub/Deeper/Inner.ampreset");
    touch("Sub 10/x.ampreset");
    touch("Sub/readme.txt");
    // Linked folders are not entered: otherwise Inner would turn up a second time under Zlink.
    fs::create_directory_symlink(dir.path / "Sub", dir.path / "Zlink");
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& e : listPresets(dir.path.string())) got.emplace_back(e.folder, e.name);
    // Sub 10 comes before Sub/Deeper, so a subfolder does not have to follow its parent directly.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"", "Top 9"}, {"", "Top 10"}, {"Sub", "Inner"}, {"Sub 10", "x"}, {"Sub/Deeper", "Inner"}};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(listPresets((dir.path / "missing").string()).empty());
}

TEST(NaturalOrder, NamesOrderByNumbersThenCaseThenBytes) {
    // Digit runs compare by value, so 9 precedes 10 and v1.2 precedes v1.10. Letter case counts
    // only between otherwise equal names: a is before B, but Take before take. Equal values still
    // get an order, 010 before 10 and 0 before 00. The UTF-8 ä sorts before a, which unsigned byte
    // values (195 against 97) would reverse.
    const std::vector<std::pair<std::string, std::string>> before = {
        {"Mix 9", "Mix 10"},     {"Mix 010", "Mix 10"}, {"Take", "take"},      {"a", "B"},
        {"\xc3\xa4", "a"},       {"x", "x1"},           {"a2b", "a10"},        {"", "a"},
        {".hidden.wav", "A.WAV"}, {"A.WAV", "a.wav"},    {"a.wav", "b.wav"},    {"v1.2", "v1.10"},
        {"0", "00"},
    };
    for (const auto& [x, y] : before) {
        // Both directions are checked because sorting needs a strict order; a pair that was less
        // both ways would make std::sort undefined.
        EXPECT_TRUE(naturalLess(x, y)) << x << " < " << y;
        EXPECT_FALSE(naturalLess(y, x)) << y << " !< " << x;
    }
    EXPECT_FALSE(naturalLess("same", "same"));
}

// Stored references on disk, the pages of a reference job, export names and header pairs,
// and files that survive a failed write.
#include "sk_app/references.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

using namespace sk_app;
using kelvane::Metadata;
using kelvane::Page;
namespace fs = std::filesystem;

namespace {

// The folder name joins the process id and the running test's name, so two tests, or two test
// processes at once, never share files. It has to be built inside a running test, because
// current_test_info() is null outside one.
struct TempFolder {
    fs::path path;
    TempFolder() {
        path = fs::temp_directory_path() / ("kv-strakel-refs-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run leaves its folder behind and process ids get reused, so old files are
        // cleared before the test counts or lists anything here.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
};

// Builds one plot with one series of two points, both at the given gain. The gain is the mark by
// which a test tells two reports apart after a round trip through disk.
kelvane::Report report(Page page, double gain = 0) {
    kelvane::Report r;
    r.page = page;
    r.title = "Frequency response";
    kelvane::Plot p;
    p.title = "Magnitude";
    p.xLabel = "Frequency / Hz";
    p.yLabel = "Gain / dB";
    kelvane::Series s;
    s.name = "Magnitude";
    s.points = {{20, gain}, {1000, gain}};
    p.series.push_back(s);
    r.plots.push_back(p);
    return r;
}

// Creates the parent folders first, because ofstream does not. Binary mode keeps line ends such as
// "\r\n" exactly as the test spells them, and the temporary stream closes at the end of its
// statement, so the file is complete on return.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs the report through the library's own CSV writer, so the stored pages in these tests follow
// its format instead of a hand-written copy of it.
std::string csv(Page page, const Metadata& meta, double gain = 0) {
    std::ostringstream out;
    kelvane::writeCsv(out, report(page, gain), meta, kelvane::Lang::English);
    return out.str();
}

// A file that can't be opened reads as an empty string, so comparing two missing files would
// succeed. Callers first check that the write worked or compare with known text.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Ids are ordered as text, descending: "999" comes before "1700000000000" because '9' is greater
// than '1', although as a number it is far smaller.
TEST(References, FoldersAreListedByTheirReadablePagesNewestIdFirst) {
    TempFolder t;
    const fs::path refs = t.path / "References";
    // One line ends in CR LF, the others in LF, and "other" is a key that has no field. The name
    // must still come back as "Old" without a trailing CR.
    writeFile(refs / "999" / "info.txt", "name\tOld\r\nwhen\t2020-01-01 10:00\nother\tx\n");
    writeFile(refs / "999" / "Frequency.csv", csv(Page::Frequency, {{"DUT", "EQ"}}));
    writeFile(refs / "1700000000000" / "notes.csv", csv(Page::Reverb, {}));
    // This is a valid Impulse report, yet the folder is expected to hold one page, Reverb: the
    // upper-case extension keeps the file out.
    writeFile(refs / "1700000000000" / "Upper.CSV", csv(Page::Impulse, {}));
    writeFile(refs / "1800000000000" / "info.txt", "name\tEmpty\n");
    // The folder has a name in info.txt, but its one CSV is no report, so it gets no entry. The
    // loose file below lies directly in References and belongs to no folder, which leaves two
    // entries in all.
    writeFile(refs / "1800000000000" / "broken.csv", "not a report\n");
    writeFile(refs / "loose.csv", csv(Page::Frequency, {}));

    auto list = loadReferences(t.path.string());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "999");
    EXPECT_EQ(list[0].name, "Old");
    EXPECT_EQ(list[0].when, "2020-01-01 10:00");
    EXPECT_EQ(list[0].meta.at(Page::Frequency), (Metadata{{"DUT", "EQ"}}));
    // Without info.txt the folder's name stands in; the page comes from the content.
    EXPECT_EQ(list[1].id, "1700000000000");
    EXPECT_EQ(list[1].name, "1700000000000");
    EXPECT_EQ(list[1].when, "");
    ASSERT_EQ(list[1].pages.size(), 1u);
    EXPECT_EQ(list[1].pages.begin()->first, Page::Reverb);
    // A folder without a readable page is left alone on disk.
    EXPECT_TRUE(fs::exists(refs / "1800000000000" / "broken.csv"));
    EXPECT_TRUE(loadReferences("").empty());
}

TEST(References, SavedReferencesReadBackWithEachPagesOwnPairs) {
    TempFolder t;
    Reference r;
    r.id = "1715947380000";
    r.name = "Orvane flat";
    r.when = "2024-05-17 14:03";
    // The two pages get different gains, so a mix-up between their files would show when the -2 of
    // the PreTest page is read back.
    r.pages[Page::Frequency] = report(Page::Frequency, -1);
    r.pages[Page::PreTest] = report(Page::PreTest, -2);
    // Only Frequency gets pairs. After loading, PreTest must still have an entry in meta, an empty
    // one, or the at() call below would throw.
    r.meta[Page::Frequency] = {{"DUT", "Orvane"}};
    ASSERT_TRUE(saveReference(t.path.string(), r));
    const fs::path folder = t.path / "References" / r.id;
    EXPECT_EQ(slurp(folder / "info.txt"), "name\tOrvane flat\nwhen\t2024-05-17 14:03\n");
    EXPECT_TRUE(fs::exists(folder / "PreTest.csv"));
    auto list = loadReferences(t.path.string());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, r.name);
    EXPECT_EQ(list[0].pages.size(), 2u);
    EXPECT_EQ(list[0].meta.at(Page::Frequency), r.meta[Page::Frequency]);
    EXPECT_TRUE(list[0].meta.at(Page::PreTest).empty());
    EXPECT_DOUBLE_EQ(list[0].pages.at(Page::PreTest).plots[0].series[0].points[0].y, -2);
    removeReference(t.path.string(), r.id);
    EXPECT_FALSE(fs::exists(folder));
    // An empty root is reported as a failed save, just as loading from an empty root gives an
    // empty list.
    EXPECT_FALSE(saveReference("", r));
}

TEST(References, PageFileNamesDropTheHyphen) {
    // Page(9) is a value without a name; it gives "?" instead of reading past the known names.
    const std::pair<Page, const char*> cases[] = {{Page::Frequency, "Frequency.csv"}, {Page::PreTest, "PreTest.csv"},
                                                  {Page::Aliasing, "Aliasing.csv"}, {Page(9), "?.csv"}};
    for (const auto& [page, name] : cases) EXPECT_EQ(pageFileName(page), name);
}

TEST(References, ReferenceJobsLeaveDynamicsOutFromMinus42AndClampTheTone) {
    using V = std::vector<Page>;
    // The limit itself counts as too low: at -42 Dynamics is left out, at -41.5 it is back in its
    // place between Impulse and Reverb.
    EXPECT_EQ(referencePages(-42), (V{Page::Frequency, Page::Harmonics, Page::Aliasing, Page::Impulse, Page::Reverb}));
    EXPECT_EQ(referencePages(-41.5),
              (V{Page::Frequency, Page::Harmonics, Page::Aliasing, Page::Impulse, Page::Dynamics, Page::Reverb}));
    struct Case {
        double tone, rate, want;
    };
    // The upper bound is 0.45 times the sample rate: 44100 gives 19845 and 8000 gives 3600. The
    // lower bound is 20 Hz, and 997 Hz at 48000 lies between the two and passes unchanged.
    for (const Case& c : {Case{20000, 44100, 19845}, Case{5000, 8000, 3600}, Case{10, 48000, 20}, Case{997, 48000, 997}})
        EXPECT_DOUBLE_EQ(referenceFrequency(c.tone, c.rate), c.want) << c.tone << " at " << c.rate;
}

TEST(References, DefaultNamesJoinTheStagesAndTheTime) {
    // std::tm counts years from 1900 and months from 0, so 124 and 4 mean May 2024. Hour and
    // minute have one digit here to show the zero padding in "09:05".
    std::tm t{};
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_year = 124;
    t.tm_mon = 4;
    t.tm_mday = 17;
    EXPECT_EQ(defaultReferenceName({"EQ", "Tape"}, t), "EQ \u2192 Tape \u2013 09:05");
    // Without stages the separator stays, so the name starts with a space.
    EXPECT_EQ(defaultReferenceName({}, t), " \u2013 09:05");
    EXPECT_EQ(formatWhen(t), "2024-05-17 09:05");
}

TEST(Export, SuggestedNamesAreMadeSafe) {
    struct Case {
        std::string name;
        Page page;
        const char* want;
    };
    // Each unsuitable character becomes one underscore, with no merging: the six characters after
    // the z give six underscores. Letters beyond ASCII stay, and an empty name turns into
    // "Reference".
    const Case cases[] = {{"a/b:c", Page::Frequency, "a_b_c-Frequency.csv"},
                          {"", Page::Frequency, "Reference-Frequency.csv"},
                          {"Grün", Page::Reverb, "Grün-Reverb.csv"},
                          {"x\\y*z?\"<>|\t", Page::Impulse, "x_y_z______-Impulse.csv"}};
    for (const Case& c : cases) EXPECT_EQ(referenceExportName(c.name, c.page), c.want) << c.name;
    // Unlike the names of stored pages, an export name keeps the hyphen of "Pre-Test".
    EXPECT_EQ(exportFileName(Page::PreTest), "Strakel-Pre-Test.csv");
}

TEST(Export, HeaderPairsShareSettingsOnceAndPrefixTheRestInComparisons) {
    // Tool and Sample rate differ between a and b on purpose, so the result shows whose value was
    // used. Chain exists only in a.
    const Metadata a{{"Tool", "KV Strakel"}, {"Sample rate", "48000 Hz"}, {"DUT", "EQ"}, {"Chain", "EQ"}};
    const Metadata b{{"Tool", "other"}, {"Sample rate", "44100 Hz"}, {"DUT", "Tape"}};
    Reference warm;
    warm.name = "Warm";
    warm.when = "2024-05-17 14:03";
    struct Case {
        const char* what;
        bool comparison;
        int mode;
        const Reference* ref;
        Metadata want;
    };
    // In a comparison A's Tool and Sample rate are written once and b's values for them are
    // dropped, while DUT is split into "A DUT" and "B DUT". Chain stays without a prefix. Outside
    // a comparison a's pairs come back unchanged.
    const Case cases[] = {
        {"A + B", true, 1, nullptr,
         {{"Tool", "KV Strakel"}, {"Sample rate", "48000 Hz"}, {"A DUT", "EQ"}, {"Chain", "EQ"}, {"B DUT", "Tape"}}},
        {"A only", false, 0, nullptr, a},
        {"A + Reference", true, 2, &warm,
         {{"Tool", "KV Strakel"}, {"Sample rate", "48000 Hz"}, {"A DUT", "EQ"}, {"Chain", "EQ"},
          {"Reference", "Warm (2024-05-17 14:03)"}}},
        {"A + Reference without a valid index", true, 2, nullptr,
         {{"Tool", "KV Strakel"}, {"Sample rate", "48000 Hz"}, {"A DUT", "EQ"}, {"Chain", "EQ"}}},
    };
    // Every row passes b, so the rows with mode 0 and 2 also prove that B's pairs stay out unless
    // mode 1 shows them.
    for (const Case& c : cases) EXPECT_EQ(shownExportMeta(&a, c.comparison, c.mode, &b, c.ref), c.want) << c.what;
    // With no A there is nothing to share settings with, so B's own Tool and Sample rate are
    // written, while its DUT keeps the prefix.
    EXPECT_EQ(shownExportMeta(nullptr, true, 1, &b, nullptr), (Metadata{{"Tool", "other"}, {"Sample rate", "44100 Hz"},
                                                                         {"B DUT", "Tape"}}));
}

TEST(Export, AReferenceExportsTheShownPageOrElseItsFirst) {
    Reference r;
    r.name = "Warm";
    r.when = "2024-05-17 14:03";
    // A reference without pages has no first page to fall back to, so the result is empty.
    EXPECT_FALSE(referenceExportPage(r, Page::Frequency));
    // Reverb is stored before Frequency, yet asking for the absent Dynamics gives Frequency:
    // "first" means page order, not the order of storing.
    r.pages[Page::Reverb] = report(Page::Reverb);
    r.pages[Page::Frequency] = report(Page::Frequency);
    r.meta[Page::Frequency] = {{"DUT", "EQ"}};
    EXPECT_EQ(referenceExportPage(r, Page::Dynamics), Page::Frequency);
    EXPECT_EQ(referenceExportPage(r, Page::Reverb), Page::Reverb);
    EXPECT_EQ(referenceExportMeta(r, Page::Frequency),
              (Metadata{{"Reference", "Warm"}, {"Stored", "2024-05-17 14:03"}, {"DUT", "EQ"}}));
    // Reverb has no pairs of its own, so only the name and time of the reference are written.
    EXPECT_EQ(referenceExportMeta(r, Page::Reverb), (Metadata{{"Reference", "Warm"}, {"Stored", "2024-05-17 14:03"}}));
}

TEST(Export, AFailedWriteKeepsThePreviousFileWhole) {
    TempFolder t;
    const std::string path = (t.path / "Strakel-Frequency.csv").string();
    ASSERT_TRUE(writeReportFile(path, report(Page::Frequency, -3), {}, kelvane::Lang::English));
    const std::string before = slurp(path);
    // A file size limit stands in for a full disk; the write fails part-way.
    rlimit saved{};
    // The limit holds for the whole process, so the old one is kept for restoring. SIGXFSZ has to
    // be ignored before the limit drops: its default action ends the process, whereas an ignored
    // signal lets the write return an error.
    getrlimit(RLIMIT_FSIZE, &saved);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so an unprivileged process may raise
    // the soft one again afterwards.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The 4096 characters push the output far past 64 bytes, so the write can't finish.
    Metadata big{{"Note", std::string(4096, 'x')}};
    const bool ok = writeReportFile(path, report(Page::Frequency, -6), big, kelvane::Lang::English);
    // Both are restored before any check can print or return early. The limit goes first, so that
    // no write meets the small limit once the signal has its old action back.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    // The first write used a gain of -3 and the failed one -6, so even a partial replacement would
    // differ from the saved bytes.
    EXPECT_EQ(slurp(path), before);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path), fs::directory_iterator()), 1);
    // An unwritable folder fails the same way.
    EXPECT_FALSE(writeReportFile((t.path / "missing" / "x.csv").string(), report(Page::Frequency), {},
                                 kelvane::Lang::English));
}

}  // namespace

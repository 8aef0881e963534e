// The time-tracking core: work-log text, booking and merging, the team file, texts,
// title parsing and typed values. When the process runs with LC_ALL or LANG naming a
// locale that uses a decimal comma, every case must read the same (see locale_setup).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include "horvel/i18n.h"
#include "horvel/parse.h"
#include "horvel/teamfile.h"
#include "horvel/title.h"
#include "horvel/worklog.h"
#include "kv/sys.h"

using namespace horvel;
namespace fs = std::filesystem;

namespace {

// Takes the locale of the environment (a host may do the same) and a fixed time zone, so
// that local dates and times have known answers.
struct LocaleSetup : testing::Environment {
    // Runs once before the first test. Only a non-empty LC_ALL switches the C locale; otherwise
    // the process stays in the default "C" locale.
    void SetUp() override {
        const char* lc = std::getenv("LC_ALL");
        if (lc && *lc && !std::setlocale(LC_ALL, "")) {
            // Run as a script test: 77 reports it skipped with the reason.
            std::fprintf(stderr, "skipped: locale %s is not installed\n", lc);
            std::exit(77);
        }
        // Berlin is UTC+1 in winter and UTC+2 in summer. tzset makes the C library take up the new
        // zone before a test converts a time.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
};
// The variable exists so that the registration happens during static initialisation, before the
// tests are run. googletest takes ownership of the object, so it is not deleted here.
[[maybe_unused]] testing::Environment* gLocale = testing::AddGlobalTestEnvironment(new LocaleSetup);

// Unix seconds of a local (Berlin) wall time.
double local(int y, int mo, int d, int h, int mi, int s = 0) {
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 2026-03 is stored as 126 and 2.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // -1 lets mktime decide whether summer time applies. A fixed 0 would put the July date used
    // below one hour off.
    tm.tm_isdst = -1;
    return double(std::mktime(&tm));
}

// The arguments run start, end, modified, deleted, while a written line has the deleted flag
// before the modification time. Keep that in mind when comparing a call with its expected text.
LogEntry entry(std::string id, std::string person, double start, double end, double modified, bool deleted = false,
               std::string comment = "") {
    LogEntry e;
    e.id = std::move(id);
    e.person = std::move(person);
    e.start = start;
    e.end = end;
    e.modified = modified;
    e.deleted = deleted;
    e.comment = std::move(comment);
    return e;
}

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer that lives
        // until the path is copied out.
        std::string tmpl = (std::filesystem::temp_directory_path() / "horvel-core-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// The result of the read is not checked here; a failed read shows only in the comparison the
// caller makes with the text.
std::string slurp(const std::string& path) {
    std::string text, error;
    kv::sys::readFile(path, text, error);
    return text;
}
// Replaces existing content. The stream is a temporary, closed at the end of the statement, so the
// bytes can be read by the very next line. Binary mode keeps CR and LF as given.
void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

// ---- work-log text

TEST(WorkLogText, WritesFixedThreeDecimalsWithAPointAndEscapesTextFields) {
    WorkLog log;
    EXPECT_EQ(log.Serialize(), "HORVEL-LOG\t1\n");
    // Each text rule has one trigger here: TAB, LF and backslash become two-character escapes,
    // while CR is left out altogether. The fractions .25, .5 and .125 are exact in binary, so no
    // rounding blurs the expected digits.
    log.entries.push_back(entry("a-1-1", "Ann\tB", 1700000000.25, 1700003600.5, 1700003600.125, true, "x\\y\nz\r!"));
    EXPECT_EQ(log.Serialize(),
              "HORVEL-LOG\t1\nE\ta-1-1\tAnn\\tB\t1700000000.250\t1700003600.500\t1\t1700003600.125\tx\\\\y\\nz!\n");
}

TEST(WorkLogText, ReadsEveryLineFormAsTheRulesSay) {
    struct Case {
        const char* name;
        std::string text;
        size_t count;
        std::string id, person, comment;
        double start, end, modified;
        bool deleted;
    };
    // A line needs seven fields after the E, and further ones are ignored. Neither header is
    // required. A number is read as far as it goes, so "2,5" gives 2 and "abc" gives 0, but an
    // infinite or nan time drops the entry. Only a flag of exactly "1" means deleted. An unknown
    // escape loses its backslash: "\q" reads as "q".
    const Case cases[] = {
        {"header alone", "HORVEL-LOG\t1\n", 0, "", "", "", 0, 0, 0, false},
        {"plain line", "HORVEL-LOG\t1\nE\tid\tAnn\t10.5\t20.25\t1\t30\tc\n", 1, "id", "Ann", "c", 10.5, 20.25, 30, true},
        {"CR LF ends", "HORVEL-LOG\t1\r\nE\tid\tAnn\t10\t20\t0\t30\tc\r\n", 1, "id", "Ann", "c", 10, 20, 30, false},
        {"last line without LF", "E\tid\tAnn\t1\t2\t0\t3\tc", 1, "id", "Ann", "c", 1, 2, 3, false},
        {"six fields skipped", "E\tid\tAnn\t1\t2\t0\t3\n", 0, "", "", "", 0, 0, 0, false},
        {"eighth field ignored", "E\tid\tAnn\t1\t2\t0\t3\tc\textra\n", 1, "id", "Ann", "c", 1, 2, 3, false},
        {"deleted 01 is not deleted", "E\tid\tAnn\t1\t2\t01\t3\tc\n", 1, "id", "Ann", "c", 1, 2, 3, false},
        {"deleted true is not deleted", "E\tid\tAnn\t1\t2\ttrue\t3\tc\n", 1, "id", "Ann", "c", 1, 2, 3, false},
        {"letters read as 0", "E\tid\tAnn\tabc\t2\t0\t3\tc\n", 1, "id", "Ann", "c", 0, 2, 3, false},
        {"leading number only", "E\tid\tAnn\t12.5xyz\t2,5\t0\t3\tc\n", 1, "id", "Ann", "c", 12.5, 2, 3, false},
        {"inf start dropped", "E\tid\tAnn\tinf\t2\t0\t3\tc\n", 0, "", "", "", 0, 0, 0, false},
        {"nan end dropped", "E\tid\tAnn\t1\tnan\t0\t3\tc\n", 0, "", "", "", 0, 0, 0, false},
        {"empty id dropped", "E\t\tAnn\t1\t2\t0\t3\tc\n", 0, "", "", "", 0, 0, 0, false},
        {"lone trailing backslash stays", "E\tid\\\tAnn\t1\t2\t0\t3\tc\\\n", 1, "id\\", "Ann", "c\\", 1, 2, 3, false},
        {"escapes undone", "E\ti\\td\tA\\nB\t1\t2\t0\t3\ta\\\\b\\q\n", 1, "i\td", "A\nB", "a\\bq", 1, 2, 3, false},
        {"other lines ignored", "HORVEL-TEAM\t1\nP\tSong\nX\ty\n\nE\tid\tAnn\t1\t2\t0\t3\tc\n", 1, "id", "Ann", "c", 1, 2, 3, false},
        {"E without TAB ignored", "Eid\tAnn\t1\t2\t0\t3\tc\n", 0, "", "", "", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        WorkLog log;
        // A leftover current id shows that reading clears it, even for text that yields no entry.
        log.currentId = "old";
        log.Deserialize(c.text);
        // Stops the test on a wrong count, because entries[0] is used below and might not exist.
        ASSERT_EQ(log.entries.size(), c.count) << c.name;
        EXPECT_TRUE(log.currentId.empty()) << c.name;
        if (!c.count) continue;
        const LogEntry& e = log.entries[0];
        EXPECT_EQ(e.id, c.id) << c.name;
        EXPECT_EQ(e.person, c.person) << c.name;
        EXPECT_EQ(e.comment, c.comment) << c.name;
        EXPECT_DOUBLE_EQ(e.start, c.start) << c.name;
        EXPECT_DOUBLE_EQ(e.end, c.end) << c.name;
        EXPECT_DOUBLE_EQ(e.modified, c.modified) << c.name;
        EXPECT_EQ(e.deleted, c.deleted) << c.name;
    }
}

TEST(WorkLogText, ACommentWithTabsLineBreaksAndBackslashesSurvivesARoundTripButLosesCR) {
    WorkLog a;
    // Mixes real control characters with backslashes that look like escapes. "c\d" must not be
    // taken for an escape on the way back, and the final backslash must not swallow the TAB or
    // line end after it.
    a.entries.push_back(entry("x-1-1", "Ann", 1, 2, 3, false, "a\tb\nc\\d\\\\e\\\r\nf\\"));
    WorkLog b;
    b.Deserialize(a.Serialize());
    ASSERT_EQ(b.entries.size(), 1u);
    EXPECT_EQ(b.entries[0].comment, "a\tb\nc\\d\\\\e\\\nf\\");
    // The CR is already gone from the first text, so writing the read log gives the same bytes
    // again.
    EXPECT_EQ(b.Serialize(), a.Serialize());
}

TEST(WorkLogText, ReadingSortsByStartKeepingTheOrderOfEqualStarts) {
    WorkLog log;
    // c and b both start at 30 and c comes first in the text. Sorting ties by id, or by the ends
    // 40 and 35, would put b first, so the expected order needs a stable sort on the start alone.
    log.Deserialize("E\tc\tA\t30\t40\t0\t1\t\nE\ta\tA\t10\t20\t0\t1\t\nE\tb\tA\t30\t35\t0\t1\t\n");
    ASSERT_EQ(log.entries.size(), 3u);
    EXPECT_EQ(log.entries[0].id, "a");
    EXPECT_EQ(log.entries[1].id, "c");
    EXPECT_EQ(log.entries[2].id, "b");
}

TEST(WorkLogText, NumbersKeepNoLocaleEvenWithADecimalCommaLocaleActive) {
    EXPECT_EQ(num::Fixed(1234.5, 3), "1234.500");
    // The sign survives rounding and the half step goes away from zero, giving -0.001 and not
    // -0.000.
    EXPECT_EQ(num::Fixed(-0.0005, 3), "-0.001");
    EXPECT_DOUBLE_EQ(num::Leading("3.25abc"), 3.25);
    EXPECT_DOUBLE_EQ(num::Leading("3,25"), 3);
    EXPECT_DOUBLE_EQ(num::Leading(""), 0);
    EXPECT_DOUBLE_EQ(num::Leading("-7.5"), -7.5);
    EXPECT_DOUBLE_EQ(num::Leading("+7.5"), 7.5);
    // Infinity passes through, so a caller that cannot use it has to test for it, as reading a log
    // does when it drops such entries.
    EXPECT_TRUE(std::isinf(num::Leading("inf")));
}

// ---- ids, booking and edits

TEST(WorkLogIds, IdsArePrefixWholeSecondsAndAGrowingCounter) {
    WorkLog log;
    log.idPrefix = "0a1b2c3d";
    // The fraction is cut, not rounded: .9 does not become the next second.
    EXPECT_EQ(log.NewId(1700000000.9), "0a1b2c3d-1700000000-1");
    // -1.5 is cut towards zero to -1, so the two dashes are the separator and the minus sign. The
    // counter goes on to 2 and does not restart for a new second, which keeps ids made within one
    // second apart.
    EXPECT_EQ(log.NewId(-1.5), "0a1b2c3d--1-2");
    EXPECT_EQ(log.counter, 2u);
}

TEST(WorkLogBooking, CountedChangesExtendOrOpenEntriesByThePauseAndThePerson) {
    struct Step {
        double delta, now;
        const char* person;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<double, double>> spans;  // start, end of each entry in order
    };
    // A new entry runs from now minus delta to now: 0.1 at 100.1 gives 100.0 to 100.1. Extending
    // adds the delta to the old end and does not move it to now, so after the 3 s pause the end is
    // 100.2, not 103.1, and the pause is not counted. The limit lies between the 3 s and 10 s
    // rows; no row pins it exactly. A take-back shortens the current entry: 105 - 4 leaves 100 to
    // 101, just long enough, while 105 - 4.5 leaves half a second and the entry goes.
    const Case cases[] = {
        {"0.1 s every 0.1 s is one entry", {{0.1, 100.1, "A"}, {0.1, 100.2, "A"}, {0.1, 100.3, "A"}}, {{100.0, 100.3}}},
        {"a pause of 3 s extends", {{0.1, 100.1, "A"}, {0.1, 103.1, "A"}}, {{100.0, 100.2}}},
        {"a pause of 10 s opens a second", {{0.1, 100.1, "A"}, {0.1, 110.2, "A"}}, {{100.0, 100.1}, {110.1, 110.2}}},
        {"a new person opens a second", {{0.1, 100.1, "A"}, {0.1, 100.2, "B"}}, {{100.0, 100.1}, {100.1, 100.2}}},
        {"zero, inf and nan book nothing",
         {{0, 1, "A"}, {std::numeric_limits<double>::infinity(), 1, "A"}, {std::nan(""), 1, "A"}}, {}},
        {"a take-back leaving 1 s or more moves the end", {{5, 105, "A"}, {-4, 105.1, "A"}}, {{100, 101}}},
        {"a take-back leaving less than 1 s removes the entry", {{5, 105, "A"}, {-4.5, 105.1, "A"}}, {}},
        {"a take-back without a current entry does nothing", {{-4, 100, "A"}}, {}},
        {"a take-back acts whatever the person", {{5, 105, "A"}, {-2, 105.1, "B"}}, {{100, 103}}},
    };
    for (const Case& c : cases) {
        WorkLog log;
        // The steps of a row share one log, since whether a delta extends or opens depends on the
        // entry the step before left as current.
        for (const Step& s : c.steps) log.AddDelta(s.delta, s.now, s.person);
        ASSERT_EQ(log.entries.size(), c.spans.size()) << c.name;
        for (size_t i = 0; i < c.spans.size(); ++i) {
            // Sums of 0.1 are not exact in binary, so the times are compared with a tolerance.
            EXPECT_NEAR(log.entries[i].start, c.spans[i].first, 1e-9) << c.name;
            EXPECT_NEAR(log.entries[i].end, c.spans[i].second, 1e-9) << c.name;
        }
        // When the entry is taken away its id must go too, or later booking would look for an
        // entry that no longer exists.
        if (c.spans.empty()) { EXPECT_TRUE(log.currentId.empty()) << c.name; }
    }
}

TEST(WorkLogBooking, ADeletedCurrentEntryIsNotExtended) {
    WorkLog log;
    log.AddDelta(1, 101, "A");
    // Sets the flag directly, because SetDeleted would also clear currentId. The id still points
    // at this entry, so AddDelta has to look at the flag itself; by pause and person alone it
    // would extend.
    log.entries[0].deleted = true;
    log.AddDelta(1, 102, "A");
    EXPECT_EQ(log.entries.size(), 2u);
}

TEST(WorkLogEdits, EditsChangeTheFieldsAndForgetTheCurrentEntryAsTheRulesSay) {
    WorkLog log;
    // Books 1000 to 1100 with a modification time of 1100, the values the checks below build on.
    log.AddDelta(100, 1100, "A");
    const std::string id = log.currentId;
    ASSERT_FALSE(id.empty());

    // Refused because 1200 lies after the end at 1100. A refused edit returns false and leaves
    // both the modification time and the current entry alone.
    EXPECT_FALSE(log.SetStart(id, 1200, 5)) << "start after end";
    EXPECT_EQ(log.entries[0].modified, 1100);
    EXPECT_EQ(log.currentId, id);
    // -1 would lie before the end, so this is refused for being negative.
    EXPECT_FALSE(log.SetStart(id, -1, 5));
    EXPECT_FALSE(log.SetEnd(id, 900, 5)) << "end before start";
    // An unknown id is refused without touching the existing entry.
    EXPECT_FALSE(log.SetStart("nope", 1, 5));
    EXPECT_EQ(log.currentId, id);

    log.SetDeleted(id, false, 6);  // not a deletion: keeps the current entry
    EXPECT_EQ(log.entries[0].modified, 6);
    EXPECT_EQ(log.currentId, id);
    // The order check allows equality, so an entry of zero length is valid.
    EXPECT_TRUE(log.SetStart(id, 1100, 7)) << "start equal to end";
    // An accepted time edit ends the current entry. Later booking then opens a new one and does
    // not stretch times that were set by hand.
    EXPECT_TRUE(log.currentId.empty());
    EXPECT_EQ(log.entries[0].start, 1100);

    // The edit before cleared the id, so it is set again by hand to show that this edit clears it
    // as well.
    log.currentId = id;
    EXPECT_TRUE(log.SetEnd(id, 1300, 8));
    EXPECT_TRUE(log.currentId.empty());
    log.currentId = id;
    log.SetUser(id, "B", 9);
    EXPECT_EQ(log.entries[0].person, "B");
    EXPECT_TRUE(log.currentId.empty());
    log.currentId = id;
    log.SetDeleted(id, true, 10);
    EXPECT_TRUE(log.entries[0].deleted);
    EXPECT_TRUE(log.currentId.empty());

    // The two times arrive in reverse order and are swapped to 400 and 500. The other entry now
    // starts at 1100, so the new one lands in front of it.
    const std::string manual = log.AddManual("C", 500, 400, "hand", 11);
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].id, manual) << "sorted in by start";
    EXPECT_EQ(log.entries[0].start, 400);
    EXPECT_EQ(log.entries[0].end, 500);
}

TEST(WorkLogMerge, MergesByIdAndModificationTimeWithAOneMicrosecondTolerance) {
    struct Case {
        const char* name;
        double incomingModified;
        bool changed;
        const char* person;
    };
    // The incoming entry must be newer by more than the tolerance: 100.0000009 still counts as
    // equal to 100, and 100.01 wins. Ties go to the local entry, so both sides can merge equal
    // copies without reporting a change.
    const Case cases[] = {
        {"equal keeps local", 100, false, "local"},
        {"within 1e-6 keeps local", 100 + 0.9e-6, false, "local"},
        {"older keeps local", 99, false, "local"},
        {"newer by more than 1e-6 replaces", 100.01, true, "incoming"},
    };
    for (const Case& c : cases) {
        WorkLog mine;
        mine.entries.push_back(entry("x", "local", 1, 2, 100));
        WorkLog other;
        other.entries.push_back(entry("x", "incoming", 1, 2, c.incomingModified));
        EXPECT_EQ(mine.Merge(other), c.changed) << c.name;
        // Both entries have the same id and times, so the person tells which of them was kept.
        EXPECT_EQ(mine.entries[0].person, c.person) << c.name;
    }
}

TEST(WorkLogMerge, NewIdsAreAppendedSortedAndACopyChangesNothing) {
    WorkLog a;
    a.entries = {entry("a", "A", 10, 20, 1), entry("c", "A", 50, 60, 1)};
    a.currentId = "c";
    WorkLog b;
    // The start of 30 has to be sorted between a and c. The entry without an id starts at 5 and so
    // comes first.
    b.entries = {entry("b", "B", 30, 40, 1), entry("", "B", 5, 6, 1)};
    EXPECT_TRUE(a.Merge(b));
    ASSERT_EQ(a.entries.size(), 4u);
    EXPECT_EQ(a.entries[0].start, 5);
    EXPECT_EQ(a.entries[2].id, "b");
    // The current entry is kept by id and not by position, so it still means c after c moved from
    // index 1 to 3.
    EXPECT_EQ(a.currentId, "c");
    // An entry without an id cannot be matched with its own copy and would be added again. It is
    // removed so that the next merge can show an unchanged log.
    std::erase_if(a.entries, [](const LogEntry& e) { return e.id.empty(); });
    WorkLog copy = a;
    EXPECT_FALSE(a.Merge(copy));
    WorkLog withEmptyId;
    withEmptyId.entries = {entry("", "B", 5, 6, 1)};
    EXPECT_TRUE(a.Merge(withEmptyId)) << "an entry without id is always taken";
}

TEST(WorkLogDays, SecondsOfADayCountWholeEntriesOnTheDayTheyStart) {
    WorkLog log;
    // Entry a crosses midnight: 23:30 to 01:00 is 5400 s. Entry b adds 600 s. c is deleted and d
    // belongs to another person, so neither may show up in the sum of 6000.
    log.entries = {entry("a", "A", local(2026, 3, 10, 23, 30), local(2026, 3, 11, 1, 0), 1),
                   entry("b", "A", local(2026, 3, 10, 9, 0), local(2026, 3, 10, 9, 10), 1),
                   entry("c", "A", local(2026, 3, 10, 10, 0), local(2026, 3, 10, 11, 0), 1, true),
                   entry("d", "B", local(2026, 3, 10, 10, 0), local(2026, 3, 10, 11, 0), 1)};
    EXPECT_DOUBLE_EQ(log.SecondsOn("2026-03-10", "A"), 5400 + 600);
    // One hour of entry a falls on this day, but nothing is split at midnight.
    EXPECT_DOUBLE_EQ(log.SecondsOn("2026-03-11", "A"), 0);
    // 23:59:59.6 rounds up to midnight, which already belongs to the next day.
    EXPECT_EQ(WorkLog::LocalDate(local(2026, 3, 10, 23, 59, 59) + 0.6), "2026-03-11") << "nearest whole second";
    EXPECT_EQ(WorkLog::LocalTime(local(2026, 3, 10, 14, 5)), "14:05");
}

TEST(WorkLogDays, DatesFollowTheThreeFormats) {
    // Day 4 and month 7 differ, so a swapped order shows. Noon keeps the date away from midnight.
    const double t = local(2026, 7, 4, 12, 0);
    EXPECT_EQ(WorkLog::FormatDate(t, 0), "04.07.2026");
    EXPECT_EQ(WorkLog::FormatDate(t, 1), "2026-07-04");
    EXPECT_EQ(WorkLog::FormatDate(t, 2), "07/04/2026");
    // A format number outside 0 to 2 falls back to format 0.
    EXPECT_EQ(WorkLog::FormatDate(t, 9), "04.07.2026");
}

// ---- team file

TEST(TeamFileText, BuildsHeaderProjectLineAndLogAndFindsTheProjectAgain) {
    WorkLog log;
    log.entries.push_back(entry("a", "A", 1, 2, 3));
    // TAB, CR and LF each turn into one space, which leaves two spaces at the end. That is unlike
    // log fields, which escape TAB and LF and lose CR. A raw one would break the P line apart.
    const std::string text = teamfile::Build(log, "My\tSong\r\n");
    // The entry line ends in a TAB because the empty comment is still written; with six fields the
    // line would be skipped on reading.
    EXPECT_EQ(text, "HORVEL-TEAM\t1\nP\tMy Song  \nHORVEL-LOG\t1\nE\ta\tA\t1.000\t2.000\t0\t3.000\t\n");
    struct Case {
        const char* text;
        const char* project;
    };
    // The P line counts only directly after the team header. It may be the last line without LF,
    // and nothing behind it has to parse.
    const Case cases[] = {{"HORVEL-TEAM\t1\nP\tSong\nE...", "Song"},
                          {"HORVEL-TEAM\t1\nP\tSong", "Song"},
                          {"P\tSong\n", ""},
                          {"HORVEL-TEAM\t1\nQ\tSong\n", ""},
                          {"HORVEL-TEAM\t1\nP\t\n", ""}};
    for (const Case& c : cases) EXPECT_EQ(teamfile::ProjectOf(c.text), c.project) << c.text;
}

TEST(TeamFileSync, TwoMembersSyncingInTurnEndWithTheSameEntriesAndTheLastSyncWritesNothing) {
    TempDir dir;
    const std::string path = dir.file("Song.horvel");
    WorkLog a, b;
    a.entries = {entry("a-1", "A", 10, 20, 1)};
    b.entries = {entry("b-1", "B", 30, 40, 1)};
    bool changed = false;
    ASSERT_TRUE(teamfile::Sync(path, a, "Song", changed));
    // changed speaks of the log and not of the file: the file was created here, but a had nothing
    // to take from it.
    EXPECT_FALSE(changed);
    // b takes a-1 from the file and writes the union of both logs back.
    ASSERT_TRUE(teamfile::Sync(path, b, "Song", changed));
    EXPECT_TRUE(changed);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const std::string fileBefore = slurp(path);
    ASSERT_TRUE(teamfile::Sync(path, a, "Song", changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(slurp(path), fileBefore) << "nothing new: the file stays";
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Equal text would not reveal a rewrite with the same bytes. A write that renames a new file
    // into place gives another inode, so the same inode shows that nothing was written.
    EXPECT_EQ(before.st_ino, after.st_ino) << "not replaced";
    EXPECT_EQ(a.Serialize(), b.Serialize());

    // An edit travels; a stale copy does not undo it.
    a.SetUser("b-1", "Bea", 50);
    // The edit carries modification time 50 against the old 1, so it wins in the file and then in
    // b.
    ASSERT_TRUE(teamfile::Sync(path, a, "Song", changed));
    ASSERT_TRUE(teamfile::Sync(path, b, "Song", changed));
    EXPECT_EQ(b.Find("b-1")->person, "Bea");
    // Puts back the text from before the edit, as a late copy from another machine would. Its b-1
    // still has modification time 1 and loses against 50.
    spit(path, fileBefore);
    ASSERT_TRUE(teamfile::Sync(path, b, "Song", changed));
    EXPECT_EQ(b.Find("b-1")->person, "Bea");

    // Another project name rewrites the P line.
    ASSERT_TRUE(teamfile::Sync(path, a, "Other", changed));
    EXPECT_EQ(teamfile::ProjectOf(slurp(path)), "Other");
}

TEST(TeamFileSync, OnlyAbsentEmptyOrTeamFilesAreWrittenAndForeignFilesStayByteIdentical) {
    TempDir dir;
    WorkLog log;
    log.entries = {entry("a-1", "A", 10, 20, 1)};
    struct Case {
        const char* name;
        bool exists;
        std::string content;
        bool ok;
        bool becomesTeamFile;
    };
    // The start of the content decides: "HORVEL-TEAM" is enough even when the rest is garbage, and
    // an empty file may be taken over. The binary row gives its length of 8 because a plain
    // literal would end at the first zero byte.
    const Case cases[] = {
        {"absent", false, "", true, true},
        {"empty", true, "", true, true},
        {"team file with other text", true, "HORVEL-TEAM garbage", true, true},
        {"foreign text", true, "my thesis\n", false, false},
        {"foreign binary", true, std::string("\x89PNG\r\n\0\0", 8), false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir.file("f" + std::to_string(n++) + ".horvel");
        if (c.exists) spit(path, c.content);
        bool changed = false;
        // The same log serves every row. Its text must not grow, which the exact comparison with
        // Build below also checks.
        EXPECT_EQ(teamfile::Sync(path, log, "P", changed), c.ok) << c.name;
        const std::string now = slurp(path);
        if (c.becomesTeamFile) EXPECT_EQ(now, teamfile::Build(log, "P")) << c.name;
        else EXPECT_EQ(now, c.content) << c.name;
    }
    EXPECT_EQ(teamfile::Check(dir.path.string()), teamfile::Target::Foreign) << "a folder is never written";
}

TEST(TeamFileWrite, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("t.horvel");
    spit(path, "HORVEL-TEAM\t1\nold");
    // First the good case, over an existing file: the old content is replaced as a whole.
    ASSERT_TRUE(teamfile::WriteAtomic(path, "new"));
    EXPECT_EQ(slurp(path), "new");
    // A rename over a folder that holds something fails for every user, root included.
    const std::string folder = dir.file("busy");
    fs::create_directories(folder + "/inside");
    // The folder stands where the file should go, so the failure comes at the last step, when the
    // temporary file already exists and has to be cleaned up.
    EXPECT_FALSE(teamfile::WriteAtomic(folder, "newer"));
    EXPECT_TRUE(fs::is_directory(folder + "/inside"));
    EXPECT_EQ(slurp(path), "new");
    int files = 0;
    // Only regular files are counted, so "busy" is left out and t.horvel is the single one
    // expected.
    for (auto& e : fs::directory_iterator(dir.path)) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "the temporary file was removed";
    // A missing parent folder is a failure of the write.
    EXPECT_FALSE(teamfile::WriteAtomic(dir.file("missing/x.horvel"), "x"));
}

// ---- texts

struct LanguageFixture : testing::Test {
    // The chosen language and the remembered system language belong to the whole process. Without
    // this reset the result of a test would depend on the ones run before it. The empty path keeps
    // Choose from writing a file.
    void TearDown() override {
        i18n::Choose(0, "");
        i18n::ResetSystemLanguage();
    }
};

TEST_F(LanguageFixture, CodesMapToLanguagesAndChoices) {
    struct Case {
        const char* code;
        int language, choice;
    };
    // Languages are 0 English, 1 German, 2 Spanish, 3 French and 4 Italian. A choice is the
    // language plus 1, and 0 means follow the system. A language is found in any letter case and
    // with a region behind it, but a choice needs the exact lower-case code: "FR" is language 3
    // and choice 0. "deu" is not German, as a longer word must not match by its first two letters.
    const Case cases[] = {{"de", 1, 2}, {"de-CH", 1, 0}, {"de_DE", 1, 0}, {"de_DE.UTF-8", 1, 0}, {"FR", 3, 0},
                          {"es", 2, 3}, {"it", 4, 5},    {"en", 0, 1},    {"deu", 0, 0},       {"pt-BR", 0, 0},
                          {"zh-Hans", 0, 0}, {"d", 0, 0}, {"", 0, 0},     {"system", 0, 0},    {"C", 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(i18n::FromCode(c.code), c.language) << c.code;
        EXPECT_EQ(i18n::ChoiceFromCode(c.code), c.choice) << c.code;
    }
}

TEST_F(LanguageFixture, TheTableHasEveryRowOnceWithAllFourTranslationsAndTheSamePlaceholders) {
    std::set<std::string> keys;
    // Collects the character after each percent sign in order, so "AFTER %d MIN" gives "d". The
    // order matters, because a format call hands over its values by position. A percent sign at
    // the very end is passed over.
    auto placeholders = [](const char* s) {
        std::string p;
        for (const char* c = s; *c; ++c)
            if (*c == '%' && c[1]) p += *++c;
        return p;
    };
    for (int i = 0; i < i18n::kTranslationCount; ++i) {
        const i18n::Entry& e = i18n::kTranslations[i];
        // insert tells through second whether the key was new, so a repeated key is named in the
        // failure.
        EXPECT_TRUE(keys.insert(e.key).second) << "twice: " << e.key;
        for (const char* t : {e.de, e.es, e.fr, e.it}) {
            // Stops here on a missing translation, since the next line would read through a null
            // pointer.
            ASSERT_TRUE(t && *t) << e.key;
            EXPECT_EQ(placeholders(t), placeholders(e.key)) << e.key << " -> " << t;
        }
    }
    // Adding or removing a row means changing this number as well.
    EXPECT_EQ(i18n::kTranslationCount, 163);
    EXPECT_TRUE(keys.count("e.g. \"Artist - Album.xlsx\" in a shared folder or Dropbox."));
    // There is no iCloud Drive here: no text in any language names it.
    for (int i = 0; i < i18n::kTranslationCount; ++i) {
        const i18n::Entry& e = i18n::kTranslations[i];
        for (const char* t : {e.key, e.de, e.es, e.fr, e.it}) EXPECT_EQ(std::string(t).find("iCloud"), std::string::npos) << t;
    }
}

TEST_F(LanguageFixture, TranslatesByChoiceAndDropsContexts) {
    struct Case {
        int choice;
        const char* key;
        const char* text;
    };
    // The part up to "@@" is a context that lets one English word have two translations: TRACKING
    // is "ZÄHLT" as a status and "ERFASSUNG" alone. It must never reach the screen, so it is
    // dropped for English and for keys that are not in the table too. Blanks around a text are
    // part of it and stay.
    const Case cases[] = {
        {1, "status@@TRACKING", "TRACKING"},
        {2, "status@@TRACKING", "ZÄHLT"},
        {2, "TRACKING", "ERFASSUNG"},
        {3, "OFF", "NO"},
        {4, "OFF", "NON"},
        {5, "AUTO-PAUSE AFTER %d MIN", "PAUSA AUTO DOPO %d MIN"},
        {2, "TEAM SYNC ON  |  ", "TEAM-SYNC AN  |  "},
        {4, "As of", "État au"},
        {2, "Excel, Numbers, Sheets", "Excel, Numbers, Sheets"},
        {2, "not in the table", "not in the table"},
        {3, "ctx@@not in the table", "not in the table"},
        {1, "", ""},
    };
    for (const Case& c : cases) {
        i18n::Choose(c.choice, "");
        EXPECT_STREQ(i18n::T(c.key), c.text) << c.choice << " " << c.key;
    }
    // A null key comes back as null and is not read.
    EXPECT_EQ(i18n::T(nullptr), nullptr);
}

TEST_F(LanguageFixture, TheSystemLanguageComesFromTheEnvironmentOnceAndChoiceZeroFollowsIt) {
    struct Case {
        const char *language, *lcAll, *lcMessages, *lang;
        int expected;
    };
    // The variables are asked in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG, and an empty one
    // counts as unset. The first one with a value decides alone: "C" in LC_ALL gives English
    // although LANG says German. Of the list "fr:de" the first code is used.
    const Case cases[] = {
        {"fr:de", "de_DE.UTF-8", nullptr, nullptr, 3}, {nullptr, "it_IT.UTF-8", "de", "es", 4},
        {"", "", "es_ES", "de", 2},                    {nullptr, nullptr, nullptr, "de_AT.UTF-8", 1},
        {nullptr, nullptr, nullptr, nullptr, 0},       {nullptr, "C", nullptr, "de", 0},
    };
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // Value and presence are kept apart, so that a variable that was set but empty is not restored
    // as unset.
    std::string saved[4];
    bool had[4];
    for (int i = 0; i < 4; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    for (const Case& c : cases) {
        const char* values[] = {c.language, c.lcAll, c.lcMessages, c.lang};
        for (int i = 0; i < 4; ++i) values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        // There is no reset between the rows, so SystemLanguage reads the environment anew at each
        // call. Only the result used by T is remembered.
        EXPECT_EQ(i18n::SystemLanguage(), c.expected);
    }
    setenv("LANGUAGE", "fr", 1);
    // Drops the remembered language, so the T call below has to work it out from LANGUAGE=fr.
    i18n::ResetSystemLanguage();
    i18n::Choose(0, "");
    EXPECT_STREQ(i18n::T("OFF"), "NON");
    setenv("LANGUAGE", "de", 1);
    EXPECT_STREQ(i18n::T("OFF"), "NON") << "worked out once per process";
    // An explicit choice wins over the remembered system language at once.
    i18n::Choose(1, "");
    EXPECT_STREQ(i18n::T("OFF"), "OFF");
    for (int i = 0; i < 4; ++i) had[i] ? setenv(names[i], saved[i].c_str(), 1) : unsetenv(names[i]);
}

TEST_F(LanguageFixture, TheLanguageFileIsReadAndWrittenAsOneLine) {
    TempDir dir;
    struct Case {
        std::string content;
        int choice;
    };
    // Blanks and line ends after the code are ignored, but the code itself must match exactly:
    // "DE" and "de-DE" both fall back to the system.
    const Case cases[] = {{"de\r\n", 2}, {"DE\n", 0}, {"de-DE\n", 0}, {"it \t\n", 5}, {"system\n", 0}, {"", 0}};
    const std::string path = dir.file("language.txt");
    for (const Case& c : cases) {
        spit(path, c.content);
        // Starts from French, which no row expects, so a Load that did nothing would be noticed.
        i18n::Choose(4, "");
        i18n::Load(path);
        EXPECT_EQ(i18n::Choice(), c.choice) << c.content;
    }
    i18n::Choose(3, "");
    i18n::Load(dir.file("missing.txt"));
    EXPECT_EQ(i18n::Choice(), 0) << "an unreadable file follows the system";
    i18n::Choose(3, "");
    // An empty path means there is no place for a file and keeps the choice, whereas a missing
    // file resets it to 0.
    i18n::Load("");
    EXPECT_EQ(i18n::Choice(), 3) << "no path: nothing happens";

    const std::string nested = dir.file("a/b/language.txt");
    // Neither a nor b exists yet, so the folders are made along with the file.
    EXPECT_TRUE(i18n::Choose(2, nested));
    EXPECT_EQ(slurp(nested), "de\n");
    // 7 is out of range: it becomes 0 and is stored as "system", and the write still succeeds.
    EXPECT_TRUE(i18n::Choose(7, nested));
    EXPECT_EQ(i18n::Choice(), 0);
    EXPECT_EQ(slurp(nested), "system\n");
    // Without a path nothing can be stored, hence false, yet the choice applies for this process.
    EXPECT_FALSE(i18n::Choose(2, ""));
    EXPECT_EQ(i18n::Choice(), 2) << "kept in memory";
    spit(dir.file("file"), "x");
    // The parent is a regular file, so neither the folder nor the file can be made.
    EXPECT_FALSE(i18n::Choose(1, dir.file("file/language.txt"))) << "a failed write says so";
}

TEST(UserFolder, LivesInTheMakerFolderAndIsEmptyWithoutHome) {
    const char* home = std::getenv("HOME");
    // Copied before the environment is changed, because a pointer from getenv may not outlive a
    // later setenv or unsetenv.
    const std::string saved = home ? home : "";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = xdg ? xdg : "";
    // Cleared so that the expected path depends on HOME alone.
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(UserFolder(), "/home/someone/.config/Kelvane Audio/KV Horvel");
    EXPECT_EQ(LanguageFile(), "/home/someone/.config/Kelvane Audio/KV Horvel/language.txt");
    unsetenv("HOME");
    EXPECT_EQ(UserFolder(), "");
    // Stays empty and does not become "/language.txt" at the root. Load does nothing with an empty
    // path and Choose stores nothing, so a missing home needs no special case there.
    EXPECT_EQ(LanguageFile(), "");
    if (home) setenv("HOME", saved.c_str(), 1);
    if (xdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
}

// ---- title parser

TEST(TitleParser, FindsTheProjectNameByKindOfHost) {
    struct Case {
        HostKind kind;
        const char* title;
        const char* name;
    };
    // The kind decides which side of " - " holds the name and what a title without a known pattern
    // means: some kinds take the whole text, others give an empty name. The kHostCubase rows cut
    // at the first separator, so "A - B" stays whole, while kHostOther takes the part after the
    // last one. Brackets, stars and outer blanks are removed. A separator with nothing on one side
    // does not split, so "Song - " gives "Song -".
    const Case cases[] = {
        {kHostReaper, "MySong [modified] - REAPER v7.0", "MySong"},
        {kHostReaper, "MySong.RPP - something", "MySong"},
        {kHostReaper, "MySong.rpp - REAPER", "MySong"},
        {kHostReaper, "MySong", ""},
        {kHostLive, "MySong.als [MySong] - Ableton Live 12 Suite", "MySong"},
        {kHostLive, "MySong", "MySong"},
        {kHostProTools, "Edit: MySong", "MySong"},
        {kHostProTools, "Mix: MySong.ptx", "MySong"},
        {kHostProTools, "MySong", ""},
        {kHostLogic, "MySong.logicx - Tracks", "MySong"},
        {kHostLogic, "MySong", "MySong"},
        {kHostCubase, "Cubase Pro Project - MySong.cpr", "MySong"},
        {kHostCubase, "Nuendo Project - A - B.npr", "A - B"},
        {kHostCubase, "MySong", ""},
        {kHostStudioOne, "Studio One - MySong.song", "MySong"},
        {kHostBitwig, "MySong.bwproject - Bitwig Studio", "MySong"},
        {kHostFLStudio, "MySong.flp - FL Studio 21", "MySong"},
        {kHostFLStudio, "MySong.flp", ""},
        {kHostOther, "App - Folder - MySong", "MySong"},
        {kHostOther, "  *MySong*  ", "MySong"},
        {kHostOther, " ** * ", ""},
        {kHostOther, "", ""},
        {kHostOther, "Song - ", "Song -"},
        {kHostLogic, " - Tracks", "- Tracks"},
        {kHostLive, "A [x] - Ableton", "A"},
        {kHostReaper, "X [y]", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ProjectNameFromTitle(c.title, c.kind), c.name) << c.kind << " " << c.title;
}

TEST(TitleParser, StripsAtMostTheFirstKnownExtensionCaseSensitively) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Only one extension goes, so "a.cpr.cpr" keeps its first one. ".rpp" and ".RPP" are both
    // known, but ".Rpp" is not. A name that is nothing but an extension becomes empty.
    const Case cases[] = {{"a.song.als", "a.song"}, {"a.Als", "a.Als"}, {"a.rpp", "a"}, {"a.RPP", "a"}, {"a.Rpp", "a.Rpp"},
                          {"a.logicx", "a"},        {".flp", ""},        {"a", "a"},     {"a.cpr.cpr", "a.cpr"}};
    for (const Case& c : cases) EXPECT_EQ(StripExtension(c.in), c.out) << c.in;
}

TEST(TitleParser, HostIdsMapToKinds) {
    // Ids 3 and 4 share a kind. Zero, negative and unknown ids all end as kHostOther, so a new
    // host is handled by the general title rule.
    const std::pair<int, HostKind> cases[] = {{3, kHostCubase}, {4, kHostCubase}, {21, kHostLogic},   {1, kHostReaper},
                                              {2, kHostProTools}, {9, kHostLive}, {26, kHostStudioOne}, {34, kHostBitwig},
                                              {7, kHostFLStudio}, {0, kHostOther}, {-1, kHostOther},  {99, kHostOther}};
    for (auto [id, kind] : cases) EXPECT_EQ(HostKindFromHostId(id), kind) << id;
}

// ---- typed values

TEST(TypedValues, NumbersTakeEitherMarkAndThousandsSeparators) {
    struct Case {
        const char* text;
        double value;
    };
    // A single mark with digits before it and exactly three after it separates thousands: "49.999"
    // is 49999, but "49.5" and ".123" are fractions. With several marks the last may be the
    // decimal one, so "1.234,56" is 1234.56 and "1.2.3" is 12.3. Currency signs and blanks are
    // passed over. -1 reports text that is no valid value, and "-5" gives it because negative
    // input is refused; "0" is a valid zero.
    const Case cases[] = {{"1.234", 1234},         {"1,234", 1234},   {"1,5", 1.5},   {"12.345.678", 12345678},
                          {"1.234,56", 1234.56},   {".5", 0.5},       {"50 €", 50},   {"49.999", 49999},
                          {"49.5", 49.5},          {".123", 0.123},   {"-5", -1},     {"abc", -1},
                          {"", -1},                {".", -1},         {"5-", -1},     {"1.2.3", 12.3},
                          {"$ 1,000.50", 1000.5},  {"0", 0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ui::ParseNumber(c.text), c.value) << c.text;
}

TEST(TypedValues, DurationsReadAsHours) {
    struct Case {
        const char* text;
        double hours;
    };
    // A plain number means hours, with either decimal mark. Minutes after hours must stay below
    // 60, so "2:75" fails, but minutes alone may exceed that: "90 min" is 1.5. The hours may be
    // missing before a colon, the minutes after it may not. A minus sign makes the text invalid
    // wherever it stands, and -1 reports that.
    const Case cases[] = {{"1:30", 1.5},      {"1h30", 1.5}, {"1 h 30 m", 1.5}, {"90 min", 1.5}, {":45", 0.75},
                          {"2h", 2},          {"1,5", 1.5},  {"2:75", -1},      {"1:", -1},     {"", -1},
                          {"   ", -1},        {"2H15", 2.25}, {"-1:30", -1},    {"1:-5", -1},   {"30m", 0.5},
                          {"-30m", -1},       {"2h15", 2.25}, {"0:59", 59.0 / 60}};
    for (const Case& c : cases) EXPECT_NEAR(ui::ParseHours(c.text), c.hours, 1e-12) << c.text;
}

// ---- two processes on one team file

TEST(TeamFileProcesses, TwoMembersSyncingAtOnceAlwaysLeaveAParsableFileAndEndWithTheUnion) {
    const std::string folder = std::string(KV_BINARY_DIR) + "/test-artifacts/horvel/team";
    std::error_code ec;
    // The folder lies in the build tree and outlives a run. Old entries in the file would spoil
    // the count of 50 below.
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const std::string path = folder + "/Song.horvel";
    const std::string helper = std::string(KV_BINARY_DIR) + "/tests/horvel_team_sync_helper";
    ASSERT_TRUE(fs::exists(helper)) << helper;
    TempDir logs;
    pid_t pids[2];
    const char* names[2] = {"aaaa0001", "bbbb0002"};
    // Both children are started before either is waited for, so their syncs can overlap on the
    // same path.
    for (int i = 0; i < 2; ++i) {
        const std::string out = logs.file(names[i]);
        pids[i] = fork();
        ASSERT_GE(pids[i], 0);
        // execl returns only when it fails. _exit then leaves the child at once, without running
        // the exit handlers or flushing the buffers it copied from the test process, and the 3
        // shows up as a failure in the parent.
        if (pids[i] == 0) {
            execl(helper.c_str(), helper.c_str(), path.c_str(), names[i], "200", out.c_str(), (char*)nullptr);
            _exit(3);
        }
    }
    for (pid_t p : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(p, &status, 0), p);
        // The exit code has a meaning only after a normal exit, so WIFEXITED is asked first; a
        // child ended by a signal fails as well.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a read did not parse or a sync failed: " << status;
    }
    WorkLog a, b;
    // Both children have ended by now, so their log files are complete.
    a.Deserialize(slurp(logs.file(names[0])));
    b.Deserialize(slurp(logs.file(names[1])));
    ASSERT_EQ(a.entries.size() >= 25u, true);
    bool changed = false;
    // The member that finished first may lack the other's last entries. These calls run one after
    // another: a puts in what it has, b takes that and adds its own, and a then takes the rest.
    // With fewer turns a could still miss something.
    ASSERT_TRUE(teamfile::Sync(path, a, "Song", changed));
    ASSERT_TRUE(teamfile::Sync(path, b, "Song", changed));
    ASSERT_TRUE(teamfile::Sync(path, a, "Song", changed));
    // Entries with equal starts may stand in either order: compare the sets by id.
    auto byId = [](WorkLog log) {
        // The log is passed by value, so sorting by id leaves the caller's start order as it is.
        std::stable_sort(log.entries.begin(), log.entries.end(),
                         [](const LogEntry& x, const LogEntry& y) { return x.id < y.id; });
        return log.Serialize();
    };
    EXPECT_EQ(a.entries.size(), 50u) << "25 of each member";
    EXPECT_TRUE(byId(a) == byId(b)) << "both logs hold the same entries";
    WorkLog file;
    file.Deserialize(slurp(path));
    // The log in memory may hold finer fractions than the file. Comparing the written text brings
    // both to three decimals first.
    EXPECT_TRUE(byId(file) == byId(a)) << "the file holds the union";
    int others = 0;
    // Counts whatever does not have the name of the team file, folders included.
    for (auto& e : fs::directory_iterator(folder)) others += e.path().filename() != "Song.horvel";
    EXPECT_EQ(others, 0) << "no temporary file is left";
}

TEST(WorkLogText, ACarriageReturnInsideAFieldIsDroppedOnReadingSoTheEntryWritesAndReadsTheSame) {
    struct Case {
        std::string line;
        size_t count;
        std::string id, comment;
    };
    // In the first row the id is nothing but a CR, so it is empty once that is dropped and the
    // entry goes too. The check for an empty id must therefore come after the removal. The last
    // row shows the same for a CR that belongs to the line end.
    const Case cases[] = {{"E\t\r\tA\t1\t2\t0\t3\tc\n", 0, "", ""},
                          {"E\ti\rd\tA\t1\t2\t0\t3\tc\rd\n", 1, "id", "cd"},
                          {"E\tid\tA\t1\t2\t0\t3\tc\r\n", 1, "id", "c"}};
    for (const Case& c : cases) {
        WorkLog log;
        log.Deserialize(c.line);
        ASSERT_EQ(log.entries.size(), c.count) << c.line;
        // Reads the written text a second time. If a CR had stayed in the entry, writing would
        // lose it, and the log in memory would differ from its own copy.
        WorkLog again;
        again.Deserialize(log.Serialize());
        EXPECT_EQ(again.Serialize(), log.Serialize()) << c.line;
        if (c.count) {
            EXPECT_EQ(log.entries[0].id, c.id);
            EXPECT_EQ(log.entries[0].comment, c.comment);
        }
    }
}

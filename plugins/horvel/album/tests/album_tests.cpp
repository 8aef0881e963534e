// Album records and the data file: text form, merging, order, totals and paths.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "horvel/album.h"
#include "horvel/i18n.h"
#include "horvel/worklog.h"

using namespace horvel::album;

namespace {

// Checks the album records and what is derived from them: the text form, merging, sorting,
// summaries, CSV output, and the paths and files around a table. This environment runs before the
// tests and fixes the time zone to UTC and the language to choice 1, so the dates and English
// headings in the expected texts hold on any machine. Most tests build records with song() and
// compare results with literals; those that touch the disk work in a TempDir of their own.
struct UtcZone : ::testing::Environment {
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        horvel::i18n::Choose(1, "");
    }
};
// Registration happens while the statics are initialized, which is before main runs the tests.
// GoogleTest takes ownership of the object, so it is not deleted here; the variable exists only to
// make the call.
const auto* const kZone = ::testing::AddGlobalTestEnvironment(new UtcZone);

struct TempDir {
    std::filesystem::path path;
    // mkdtemp replaces the six X in place and creates the folder, so it needs a writable buffer,
    // and the path is taken from its result.
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "horvel-album-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// Fields not set here keep the defaults of Song; tests fill in what they need.
Song song(const std::string& id, const std::string& title, double changed) {
    Song s;
    s.id = id;
    s.title = title;
    s.changed = changed;
    return s;
}

}  // namespace

TEST(AlbumData, RoundTripsTextsWithTabsLineFeedsAndBackslashes) {
    Data d;
    Song s = song("0123456789abcdef", "Title\twith\\tab\nand\rline", 1700000000.12345);
    s.timeBeforeLog = 12.3456;
    s.budgetSeconds = 3600;
    s.log = "HORVEL-LOG\t1\nE\tid\tAnna\t1\t2\tmix\\tdown\n";
    d.songs.push_back(s);
    const std::string text = d.Serialize();
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(text.rfind("HORVEL-ALBUM 1\nS\t0123456789abcdef\tTitle\\twith\\\\tab\\nand", 0), 0u) << text;
    // Numbers are written with three decimals: 12.3456 becomes 12.346. The values read back below
    // are therefore the rounded ones, not those put in.
    EXPECT_NE(text.find("\t1700000000.123\t12.346\t3600.000\t"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    const Data back = Data::Parse(text);
    ASSERT_EQ(back.songs.size(), 1u);
    EXPECT_EQ(back.songs[0].title, "Title\twith\\tab\nandline") << "a CR is lost";
    EXPECT_EQ(back.songs[0].log, s.log);
    EXPECT_DOUBLE_EQ(back.songs[0].changed, 1700000000.123);
    EXPECT_DOUBLE_EQ(back.songs[0].timeBeforeLog, 12.346);
    EXPECT_EQ(Data().Serialize(), "HORVEL-ALBUM 1\n");
}

// A song line has seven tab-separated fields: the tag S, id, title, time of change, time before
// the log, budget and log. The cases vary one thing each and compare the titles that survive.
TEST(AlbumData, ReadsOnlyWellFormedSongLines) {
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> titles;
    } cases[] = {
        {"CR LF line ends", "HORVEL-ALBUM 1\r\nS\ta\tOne\t1\t0\t0\t\r\nS\tb\tTwo\t1\t0\t0\t", {"One", "Two"}},
        {"another version", "HORVEL-ALBUM 7\nS\ta\tOne\t1\t0\t0\t\n", {"One"}},
        {"no blank after the marker", "HORVEL-ALBUM\nS\ta\tOne\t1\t0\t0\t\n", {}},
        {"empty first line", "\nS\ta\tOne\t1\t0\t0\t\n", {}},
        {"empty text", "", {}},
        {"later change wins", "HORVEL-ALBUM 1\nS\ta\tOld\t1\t0\t0\t\nS\ta\tNew\t2\t0\t0\t\n", {"New"}},
        {"equal change keeps the first", "HORVEL-ALBUM 1\nS\ta\tFirst\t2\t0\t0\t\nS\ta\tSecond\t2\t0\t0\t\n", {"First"}},
        {"empty id or six fields dropped", "HORVEL-ALBUM 1\nS\t\tNo id\t1\t0\t0\t\nS\tb\tSix\t1\t0\t0\n", {}},
        {"nine fields read from seven", "HORVEL-ALBUM 1\nS\ta\tNine\t1\t0\t0\tlog\tx\ty\n", {"Nine"}},
        {"letters read as 0", "HORVEL-ALBUM 1\nS\ta\tWords\tsoon\t0\t0\t\n", {"Words"}},
        {"not finite dropped", "HORVEL-ALBUM 1\nS\ta\tInf\tinf\t0\t0\t\nS\tb\tNan\t1\tnan\t0\t\n", {}},
        {"other tags skipped", "HORVEL-ALBUM 1\nX\ta\tb\tc\td\te\tf\n\nS\ta\tKept\t1\t0\t0\t\n", {"Kept"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> titles;
        for (const Song& s : Data::Parse(c.text).songs) titles.push_back(s.title);
        EXPECT_EQ(titles, c.titles) << c.what;
    }
    // The title alone would not show what became of "soon", so the number is checked too.
    EXPECT_EQ(Data::Parse("HORVEL-ALBUM 1\nS\ta\tWords\tsoon\t0\t0\t\n").songs.at(0).changed, 0);
}

// In the German locale the C library prints and reads 1.5 with a comma. The file is shared between
// machines, so its numbers have to use a point whatever the host process has set.
TEST(AlbumData, ReadsNumbersWithoutTheProcessLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that old points to.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    Data d;
    Song s = song("a", "t", 1.5);
    s.timeBeforeLog = 2.25;
    d.songs.push_back(s);
    const std::string text = d.Serialize();
    const Data back = Data::Parse(text);
    // Restored before the first check: a failing ASSERT leaves the function at once and would hand
    // the German locale to the tests after it.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_NE(text.find("\t1.500\t2.250\t"), std::string::npos) << text;
    ASSERT_EQ(back.songs.size(), 1u);
    EXPECT_EQ(back.songs[0].timeBeforeLog, 2.25);
}

// Merge returns whether the record was taken. Only a strictly later change replaces a song, and it
// does so in place, so "newer" stays ahead of B.
TEST(AlbumData, MergesByLaterChangeAndKeepsPositions) {
    Data d;
    EXPECT_FALSE(d.Merge(song("", "no id", 1)));
    EXPECT_TRUE(d.Merge(song("a", "A", 5)));
    EXPECT_TRUE(d.Merge(song("b", "B", 5)));
    EXPECT_FALSE(d.Merge(song("a", "older", 4)));
    EXPECT_FALSE(d.Merge(song("a", "same time", 5)));
    EXPECT_TRUE(d.Merge(song("a", "newer", 6)));
    ASSERT_EQ(d.songs.size(), 2u);
    EXPECT_EQ(d.songs[0].title, "newer");
    EXPECT_EQ(d.songs[1].title, "B");
}

// Digit runs compare by value and letters without regard to case, so "track 2" falls between
// "Track 1" and "Track 10".
TEST(AlbumData, SortsTitlesNaturally) {
    Data d;
    for (const char* t : {"Track 10", "track 2", "Track 1", "Intro", "intro 2", "B", "a"}) d.Merge(song(t, t, 1));
    std::vector<std::string> titles;
    for (const Song& s : d.Sorted()) titles.push_back(s.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"a", "B", "Intro", "intro 2", "Track 1", "track 2", "Track 10"}));
    EXPECT_TRUE(NaturalLess("Song 2", "Song 10"));
    // Neither is less than the other: leading zeros and case do not count, so the two are
    // equivalent in the order.
    EXPECT_FALSE(NaturalLess("song 7", "Song 007"));
    EXPECT_FALSE(NaturalLess("Song 007", "song 7"));
    // 0xC3 is 195 and 'z' is 122. As a signed char the byte would be -61 and sort first.
    EXPECT_FALSE(NaturalLess("x\xC3\xA9", "xz")) << "bytes from 0x80 compare unsigned";
}

// Of the four entries only the first and third count: the second lasts under a second and the
// fourth is deleted. The 100 s from before the log go into the total, 3760 s, but add no day and
// belong to no person.
TEST(AlbumData, SummarizesCountedEntries) {
    Song s = song("a", "t", 1);
    s.timeBeforeLog = 100;
    EXPECT_EQ(Summarize(s).total, 100);
    EXPECT_EQ(Summarize(s).days, 0);
    const double day = 1772442000;  // 2026-03-02 09:00 UTC
    horvel::WorkLog log;
    log.entries = {{"1", "Anna", day, day + 3600, "", false, 0},
                   {"2", "Ben", day + 86400, day + 86400 + 0.9, "", false, 0},
                   {"3", "Ben", day + 2 * 86400, day + 2 * 86400 + 60, "", false, 0},
                   {"4", "Anna", day, day + 999, "", true, 0}};
    s.log = log.Serialize();
    const Summary sum = Summarize(s);
    EXPECT_EQ(sum.total, 3600 + 60 + 100);
    EXPECT_EQ(sum.days, 2) << "the 0.9 s entry is no day";
    EXPECT_EQ(sum.first, day);
    EXPECT_EQ(sum.last, day + 2 * 86400 + 60);
    EXPECT_EQ(sum.perPerson.at("Anna"), 3600);
    EXPECT_EQ(sum.perPerson.at("Ben"), 60);
}

// Both kinds of slash separate folders, and only a final ".xlsx" is removed, so "my.album.xlsx"
// keeps its inner dot. A file called just ".xlsx" keeps its whole name, which gives the data file
// two leading dots.
TEST(AlbumPaths, NameTheDataFileAndTheAlbum) {
    const struct {
        const char *table, *data, *name;
    } cases[] = {
        {"/a/b/Album.xlsx", "/a/b/.Album.horvel-album", "Album"},
        {"/a/b/Album", "/a/b/.Album.horvel-album", "Album"},
        {"/a/b/my.album.xlsx", "/a/b/.my.album.horvel-album", "my.album"},
        {"/a/b/.xlsx", "/a/b/..xlsx.horvel-album", ".xlsx"},
        {"C:\\Music\\Artist - Album.xlsx", "C:\\Music\\.Artist - Album.horvel-album", "Artist - Album"},
        {"Album.xlsx", ".Album.horvel-album", "Album"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataFileFor(c.table), c.data) << c.table;
        EXPECT_EQ(NameOf(c.table), c.name) << c.table;
    }
    // The label is made of the last two folders at most, and is empty for a file in the root or
    // without a folder. The doubled slash shows that empty parts are skipped.
    EXPECT_EQ(FolderLabel("/Album.xlsx"), "");
    EXPECT_EQ(FolderLabel("Album.xlsx"), "");
    EXPECT_EQ(FolderLabel("/Music/Album.xlsx"), "Music");
    EXPECT_EQ(FolderLabel("/home/me//Music/Album.xlsx"), "me / Music");
}

// d starts with a song so that both outcomes can be seen: a failed read leaves it alone, a
// successful one replaces the contents instead of merging into them.
TEST(AlbumPaths, ReadTheDataFileOnlyWithItsMarker) {
    TempDir dir;
    const std::string table = dir.file("Artist - Album.xlsx");
    Data d;
    d.Merge(song("keep", "Kept", 1));
    EXPECT_FALSE(ReadAlbum(table, d)) << "no data file";
    EXPECT_FALSE(FileExists(DataFileFor(table)));
    EXPECT_TRUE(FolderExists(table));
    EXPECT_FALSE(FolderExists(dir.file("none/Album.xlsx")));
    EXPECT_FALSE(FolderExists("Album.xlsx"));
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(DataFileFor(table)) << "something else\n";
    EXPECT_FALSE(ReadAlbum(table, d));
    EXPECT_EQ(d.songs.size(), 1u) << "left unchanged";
    std::ofstream(DataFileFor(table)) << "HORVEL-ALBUM 1\nS\tx\tNew\t1\t0\t0\t\n";
    EXPECT_TRUE(FileExists(DataFileFor(table)));
    EXPECT_FALSE(FileExists(dir.path.string())) << "a folder is no file";
    ASSERT_TRUE(ReadAlbum(table, d));
    ASSERT_EQ(d.songs.size(), 1u);
    EXPECT_EQ(d.songs[0].title, "New");
}

TEST(AlbumPaths, SongIdsAreSixteenHexDigitsAndDiffer) {
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        const std::string id = NewSongId();
        EXPECT_EQ(id.size(), 16u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        ids.insert(id);
    }
    // The set drops duplicates, so 50 entries mean that all ids differ.
    EXPECT_EQ(ids.size(), 50u);
}

TEST(AlbumPaths, TheLastAlbumComesFromTheUserFolder) {
    TempDir dir;
    EXPECT_EQ(LoadLastAlbum(""), "");
    EXPECT_EQ(LoadLastAlbum(dir.path.string()), "");
    // The CR LF and the blank line after it must not end up in the path.
    std::ofstream(dir.file("album.txt")) << "/shared/Other.xlsx\r\n\r\n";
    EXPECT_EQ(LoadLastAlbum(dir.path.string()), "/shared/Other.xlsx");
}

// Anna's two entries make 9030 s, which is 2:30:30 and rounds to 2:31, or 2.51 hours. With the
// 90000 s of the other song the total is 99030 s, hence 27:31 and 27.51.
TEST(AlbumCsv, ListsSongsInTitleOrderWithTheirTotals) {
    const double day = 1772442000;  // 2026-03-02 09:00 UTC
    horvel::WorkLog log;
    log.entries = {{"1", "Anna", day, day + 5430, "", false, 0}, {"2", "Anna", day + 86400, day + 86400 + 3600, "", false, 0}};
    Data d;
    Song a = song("a", "Intro; Outro", 1);
    a.log = log.Serialize();
    Song b = song("b", "Say \"hi\"", 1);
    b.timeBeforeLog = 90000;
    // Merged in reverse, so the expected order can only come from sorting by title.
    d.Merge(b);
    d.Merge(a);
    // The last argument selects semicolons with a decimal comma. "Intro; Outro" needs quotes only
    // here, where its semicolon is the separator; a title holding quotes is quoted in both forms,
    // with the inner ones doubled.
    EXPECT_EQ(MakeCsv(d, 1, true),
              "Song;Working time;Hours;Days;First day;Last day\r\n"
              "\"Intro; Outro\";2:31;2,51;2;2026-03-02;2026-03-03\r\n"
              "\"Say \"\"hi\"\"\";25:00;25,00;0;;\r\n"
              "Total;27:31;27,51;;;\r\n");
    EXPECT_EQ(MakeCsv(d, 0, false),
              "Song,Working time,Hours,Days,First day,Last day\r\n"
              "Intro; Outro,2:31,2.51,2,02.03.2026,03.03.2026\r\n"
              "\"Say \"\"hi\"\"\",25:00,25.00,0,,\r\n"
              "Total,27:31,27.51,,,\r\n");
    EXPECT_EQ(MakeCsv(Data(), 0, true), "Song;Working time;Hours;Days;First day;Last day\r\nTotal;0:00;0,00;;;\r\n");
}

// A drive such as "C:" counts as a folder, so it can be the parent in the label.
TEST(AlbumPaths, LabelFoldersWithTheirParent) {
    const struct {
        const char *path, *label;
    } cases[] = {
        {"/home/anna/Music/A.xlsx", "anna / Music"},
        // Folders keep their own names: there is no cloud folder to name instead.
        {"/home/me/Library/Mobile Documents/com~apple~CloudDocs/Albums/A.xlsx", "com~apple~CloudDocs / Albums"},
        {"/home/me/Dropbox/A.xlsx", "me / Dropbox"},
        {"C:\\Music\\A.xlsx", "C: / Music"},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderLabel(c.path), c.label) << c.path;
}

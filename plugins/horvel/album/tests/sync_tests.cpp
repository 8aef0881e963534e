// The album link: linking, the write schedule on an injected clock, failed writes, the
// worker that ends after an unlink or cannot start, the link block, the views, and two
// processes writing one album in turn.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "horvel/album.h"
#include "horvel/clock.h"
#include "horvel/i18n.h"
#include "horvel/sync.h"
#include "horvel/worklog.h"

using namespace horvel::album;
namespace fs = std::filesystem;

namespace {

// The tests drive a Sync on two clocks they control: a steady time handed to Tick as a plain
// number, and a wall time kept in gWall, so minutes of schedule pass without sleeping. The usual
// path is Link, then a tick that may start a worker, then a wait for that worker, after which the
// files on disk, the message and the view are judged. The wait matters: a check made before it
// would race with the write. Worker tests replace the thread starter to hold or refuse a worker,
// and the last test uses child processes instead of a Sync of its own. gWall is atomic, so a read
// on another thread is no data race.
std::atomic<double> gWall{1.8e9};
double wallNow() { return gWall.load(); }

// Runs once, before the first test, and pins whatever the expected texts depend on: with UTC and
// language 1, wall time 1.8e9 reads 15.01.2027 08:00, hence "Saved 08:00" below.
struct Setup : ::testing::Environment {
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        // The C library may keep the zone it read earlier; tzset makes it read the new TZ value.
        tzset();
        horvel::i18n::Choose(1, "");
        horvel::clock::Set(nullptr, &wallNow);
    }
};
// Registration has to happen before the tests run, so it sits in the initialiser of a
// namespace-scope constant. GoogleTest takes ownership of the object; deleting it here would free
// it twice.
const auto* const kSetup = ::testing::AddGlobalTestEnvironment(new Setup);

// Owns a fresh folder for the lifetime of the object, so tests running at the same moment do not
// meet in one path.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "horvel-sync-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why it gets the string's own
        // writable buffer and not a literal.
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // With an error code, a folder that cannot be removed is ignored instead of throwing a
        // filesystem error out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// Reads raw bytes, as the table is a binary package. A file that cannot be opened gives "".
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A work log text with one entry of the given length.
std::string logOf(double seconds) {
    // The entry starts at 1.8e9 whatever its length, so logs of 60, 120 and 180 s differ by their
    // end, and a test can tell from the text which one reached the disk.
    horvel::WorkLog log;
    log.idPrefix = "t";
    log.AddManual("Anna", 1.8e9, 1.8e9 + seconds, "", 1.8e9);
    return log.Serialize();
}

// One instance's link to an album in a folder of its own; every tick waits for the worker
// it starts, so what a tick does is on disk when it returns.
struct Rig {
    // The order of the members matters: table is built from dir, so dir comes first, and
    // destruction runs backwards, so sync is gone before its folder is removed.
    TempDir dir;
    std::string table = dir.file("Night Drives.xlsx");
    Sync sync;
    SongInput in;
    Rig() {
        in.projectName = "Song";
        in.logText = logOf(60);
    }
    // The wall clock moves with the steady one, as it does in a host.
    void step(double now) {
        // Set before the tick, so that a time the tick or its worker takes from the wall clock
        // belongs to this step: now = 31 gives 08:00:31.
        gWall = 1.8e9 + now;
        sync.Tick(now, in);
        sync.WaitForWorker();
    }
    // The own song's log in the data file; "" when the file or the song is missing.
    std::string onDisk() const {
        Data d;
        if (!ReadAlbum(table, d)) return "";
        for (const Song& s : d.songs)
            if (s.title == in.projectName) return s.log;
        return "";
    }
    // Ticks every half second from..to with the given log changes; each write found on disk
    // is recorded with its time and log, and both files are removed again.
    std::vector<std::pair<double, std::string>> run(double from, double to,
                                                    const std::vector<std::pair<double, std::string>>& changes) {
        std::vector<std::pair<double, std::string>> writes;
        // Steps of 0.5 are exact in binary, so the comparison of times with == below holds. A
        // change at a time off this grid, such as 201.2, would not be applied at all.
        for (double t = from; t <= to; t += 0.5) {
            for (const auto& [when, log] : changes)
                if (when == t) in.logText = log;
            step(t);
            const std::string log = onDisk();
            if (!log.empty()) {
                // Without the removal the same write would be found again at the next tick and
                // counted twice. Both files go, because a table left without its data file counts
                // as one made elsewhere and would stop the next write.
                writes.emplace_back(t, log);
                fs::remove(DataFileFor(table));
                fs::remove(table);
            }
        }
        return writes;
    }
};

}  // namespace

TEST(AlbumLink, ResultsTellWhatIsAtThePath) {
    TempDir dir;
    const std::string foreign = dir.file("Foreign.xlsx"), ours = dir.file("Ours.xlsx"), locked = dir.file("Locked.xlsx");
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // a Link looks at it.
    std::ofstream(foreign) << "made elsewhere";
    Data held;
    held.Merge({"00000000000000aa", "Held Song", 5, 0, 0, ""});
    // Just the data file is written here, no table, so the two cases on this path show that the
    // data file alone makes an album.
    std::ofstream(DataFileFor(ours)) << held.Serialize();
    std::ofstream(locked) << "ours once";
    fs::create_directory(DataFileFor(locked));  // there, but it cannot be read
    // The cases spell out the answers of Link: 0 linked, 1 a table without album data, 2 nothing
    // there, 3 the folder is missing, 4 the data file cannot be read. The same foreign table gives
    // 1 or 0 depending on replace alone.
    const struct {
        const char* what;
        std::string path;
        bool create, replace;
        int result;
        size_t songs;  // rows of the view after the link
    } cases[] = {
        {"a table without album data", foreign, false, false, 1, 0},
        {"nothing at the path", dir.file("Missing.xlsx"), false, false, 2, 0},
        {"a new album in a missing folder", dir.file("no/such/New.xlsx"), true, false, 3, 0},
        {"a new album in an existing folder", dir.file("New.xlsx"), true, false, 0, 0},
        {"a new album where its data file is", ours, true, false, 0, 1},
        {"an existing album", ours, false, false, 0, 1},
        {"a new album over a table nobody chose to replace", foreign, true, false, 1, 0},
        {"a new album over a table the user chose to replace", foreign, true, true, 0, 0},
        {"an album whose data file cannot be read", locked, false, false, 4, 0},
    };
    for (const auto& c : cases) {
        Sync s;
        EXPECT_EQ(s.Link(c.path, c.create, 0, c.replace), c.result) << c.what;
        // A refused link leaves no path behind, so the object still counts as unlinked.
        EXPECT_EQ(s.TablePath(), c.result == 0 ? c.path : "") << c.what;
        // No tick has run, so the own song "P" is not a row yet; the one row expected in two cases
        // is "Held Song", read from the data file while linking.
        EXPECT_EQ(s.GetView("P", "").rows.size(), c.songs) << c.what;
    }
}

// Two waits act together. A change at 100 would be ready at 102.5, but the write at 90 holds the
// next one back until 90 + 30 = 120. A change at 200 is past that spacing and goes out at 202.5.
// With a second change at 201 the time stays 202.5 and not 203.5: the wait counts from the first
// unsaved change, and the write takes the newest log.
TEST(AlbumSchedule, WritesAtOnceAfterLinkingThenDebouncedAndSpaced) {
    const std::string v0 = logOf(60), v1 = logOf(120), v2 = logOf(180);
    const struct {
        const char* what;
        std::vector<std::pair<double, std::string>> changes;
        std::vector<std::pair<double, std::string>> writes;
    } cases[] = {
        {"a change 10 s after the last write waits for the 30 s spacing", {{100, v1}}, {{90, v0}, {120, v1}}},
        {"a change long after the last write waits 2.5 s", {{200, v1}}, {{90, v0}, {202.5, v1}}},
        {"two changes 1 s apart give one write", {{200, v1}, {201, v2}}, {{90, v0}, {202.5, v2}}},
        {"no change, no write after the first", {}, {{90, v0}}},
    };
    for (const auto& c : cases) {
        Rig rig;
        // The log has to be in place before the first tick, since that tick at 90 writes at once
        // without the 2.5 s wait.
        rig.in.logText = v0;
        ASSERT_EQ(rig.sync.Link(rig.table, true, 90), 0);
        EXPECT_EQ(rig.run(90, 260, c.changes), c.writes) << c.what;
    }
}

TEST(AlbumSchedule, AFailedTableWriteSaysSoAndIsTriedAgain30SecondsLater) {
    Rig rig;
    // A folder where the table should be: the data file is written, the table is not.
    fs::create_directory(rig.table);
    // A data file with nothing but its heading line is an album without songs, so linking with
    // create = false succeeds although the table's path holds a folder.
    std::ofstream(DataFileFor(rig.table)) << "HORVEL-ALBUM 1\n";
    ASSERT_EQ(rig.sync.Link(rig.table, false, 0), 0);
    rig.step(0);
    EXPECT_EQ(rig.sync.Message(), "Table open in Excel? Trying again shortly.");
    EXPECT_FALSE(rig.onDisk().empty()) << "the data file is written all the same";
    fs::remove(rig.table);
    // Stays -1 if no write happens within the 60 ticks, so a missing retry fails the comparison
    // below instead of looping on.
    double written = -1;
    for (double t = 1; t <= 60 && written < 0; t += 1) {
        rig.step(t);
        if (FileExists(rig.table)) written = t;
    }
    // The attempt at 0 failed; in whole-second ticks the one at 30 still writes nothing and the
    // one at 31 does. The wall clock then reads 08:00:31, so the message still says 08:00.
    EXPECT_EQ(written, 31);
    EXPECT_EQ(rig.sync.Message(), "Saved 08:00");
}

// Separates what Link accepts from what the write accepts. "Album.txt" links with 0 and is refused
// at the write, and an unreadable data file gives 0 here because the album is created, where
// opening an existing one gives 4.
TEST(AlbumSchedule, WritesOnlyATableOfItsOwnAndNeverOverAnUnreadableDataFile) {
    const struct {
        const char* what;
        std::string name;
        bool foreignTable, unreadableData, foreignData, replace;
        int link;  // what linking the new album answers
        bool written;
        const char* message;
    } cases[] = {
        {"a new table", "Album.xlsx", false, false, false, false, 0, true, "Saved 08:00"},
        {"the extension in capitals", "Album.XLSX", false, false, false, false, 0, true, "Saved 08:00"},
        {"another extension", "Album.txt", false, false, false, false, 0, false, "THIS TABLE WAS NOT MADE BY HORVEL"},
        {"a table without album data", "Album.xlsx", true, false, false, false, 1, false, ""},
        {"a table without album data the user chose to replace", "Album.xlsx", true, false, false, true, 0, true,
         "Saved 08:00"},
        {"a data file that cannot be read", "Album.xlsx", false, true, false, false, 0, false,
         "The album data file cannot be read - trying again shortly."},
        {"a readable data file without the marker", "Album.xlsx", false, false, true, false, 0, true, "Saved 08:00"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string table = dir.file(c.name), data = DataFileFor(table);
        if (c.foreignTable) std::ofstream(table) << "someone's sheet";
        if (c.unreadableData) fs::create_directory(data);
        if (c.foreignData) std::ofstream(data) << "notes";
        Sync s;
        SongInput in;
        in.projectName = "Song";
        ASSERT_EQ(s.Link(table, true, 0, c.replace), c.link) << c.what;
        // The loop runs on to 100 s, past three waits of 30 s, so that a refused write also has
        // its later attempts before the files are judged.
        for (double t = 0; t <= 100; t += 1) {
            gWall = 1.8e9 + t;
            s.Tick(t, in);
            s.WaitForWorker();
            // The message is compared after the first tick alone; the later ticks serve the checks
            // of the files below.
            if (t == 0) {
                EXPECT_EQ(s.Message(), c.message) << c.what;
            }
        }
        Data d;
        // ReadAlbum returns false when the data cannot be read, and the && then skips the count,
        // so an unread d is not judged. The own song is expected as the single entry even though
        // its log is empty.
        EXPECT_EQ(ReadAlbum(table, d) && d.songs.size() == 1, c.written) << c.what;
        if (c.foreignTable && !c.written) {
            EXPECT_EQ(slurp(table), "someone's sheet") << c.what;
        }
        if (!c.written && !c.foreignTable) {
            EXPECT_FALSE(fs::is_regular_file(table)) << c.what;
        }
    }
}

// Consent to replace covers the table as it stood when it was linked. It lapses if the content
// changes before the first write, and it is used up by that write: a foreign sheet that turns up
// later is refused.
TEST(AlbumSchedule, OnlyTheTableTheUserChoseToReplaceIsReplacedAndOnlyAsItWasChosen) {
    const struct {
        const char* what;
        bool changedBeforeTheWrite;  // another program writes the chosen table before the first write
        bool replacedLater;          // the table is written, then replaced by another program's
    } cases[] = {
        {"the chosen table as it was", false, false},
        {"the chosen table changed before the first write", true, false},
        {"a table of ours that another program replaced since", false, true},
    };
    for (const auto& c : cases) {
        Rig rig;
        std::ofstream(rig.table) << "someone's sheet";
        ASSERT_EQ(rig.sync.Link(rig.table, true, 0, true), 0) << c.what;
        if (c.changedBeforeTheWrite) std::ofstream(rig.table) << "someone's sheet, edited";
        rig.step(0);
        if (c.changedBeforeTheWrite) {
            EXPECT_EQ(rig.sync.Message(), "THIS TABLE WAS NOT MADE BY HORVEL") << c.what;
            EXPECT_EQ(slurp(rig.table), "someone's sheet, edited") << c.what;
            continue;
        }
        EXPECT_EQ(rig.sync.Message(), "Saved 08:00") << c.what;
        EXPECT_EQ(rig.onDisk(), rig.in.logText) << c.what;
        if (!c.replacedLater) continue;
        // Without its data file the table looks like one made elsewhere, which is the situation
        // this case needs.
        fs::remove(DataFileFor(rig.table));
        std::ofstream(rig.table) << "a new sheet";
        // A new log makes a write due; with the log unchanged there would be no attempt and
        // nothing to refuse. The 60 ticks that follow reach beyond the 30 s spacing after the
        // write at 0.
        rig.in.logText = logOf(120);
        for (double t = 1; t <= 60; t += 1) rig.step(t);
        EXPECT_EQ(rig.sync.Message(), "THIS TABLE WAS NOT MADE BY HORVEL") << c.what;
        EXPECT_EQ(slurp(rig.table), "a new sheet") << c.what;
    }
}

TEST(AlbumSchedule, AnUnreadableDataFileIsTriedAgainUntilItCanBeRead) {
    Rig rig;
    fs::create_directory(DataFileFor(rig.table));
    // create = true matters here: with false, Link would answer 4 for this data file and there
    // would be no link to retry.
    ASSERT_EQ(rig.sync.Link(rig.table, true, 0), 0);
    rig.step(0);
    EXPECT_EQ(rig.sync.Message(), "The album data file cannot be read - trying again shortly.");
    fs::remove(DataFileFor(rig.table));
    double written = -1;
    for (double t = 1; t <= 60 && written < 0; t += 1) {
        rig.step(t);
        if (!rig.onDisk().empty()) written = t;
    }
    EXPECT_EQ(written, 31);
}

TEST(AlbumWorker, AnUnlinkDuringAWriteDropsItsResult) {
    Rig rig;
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    // The worker is started for real but held at the condition variable until go is set, so the
    // unlink surely falls between the start and the write. The thread uses m, cv and go by
    // reference, so WaitForWorker has to return before the test ends.
    rig.sync.SetStarter([&](std::function<void()> f) {
        return std::thread([&, f = std::move(f)] {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return go; });
            lock.unlock();
            f();
        });
    });
    ASSERT_EQ(rig.sync.Link(rig.table, true, 0), 0);
    // Taken while linked, because the song's id is cut out of this text further down and compared
    // with the one kept after the unlink.
    const std::string idBlock = rig.sync.SaveState();
    rig.sync.Tick(0, rig.in);
    rig.sync.Unlink();
    {
        std::lock_guard lock(m);
        // Set under the mutex, so the worker cannot test go and then miss the notification before
        // it sleeps.
        go = true;
    }
    cv.notify_all();
    rig.sync.WaitForWorker();
    EXPECT_FALSE(rig.onDisk().empty()) << "the write still ends";
    EXPECT_EQ(rig.sync.Message(), "");
    EXPECT_EQ(rig.sync.GetView("Song", "").rows.size(), 0u);
    // The first line "ALBUMLINK 1" with its line break is 12 characters, then come the path and a
    // line break, then the 16 characters of the id. This counts on a path without characters that
    // Escape lengthens.
    const std::string id = idBlock.substr(12 + rig.table.size() + 1, 16);
    // After the unlink the path line and the title line are empty and the album has no songs, but
    // the id stays, so the song keeps its identity for a later link.
    EXPECT_EQ(rig.sync.SaveState(), "ALBUMLINK 1\n\n" + id + "\n\nHORVEL-ALBUM 1\n");
    // Nothing is retried or written for the old link.
    fs::remove(DataFileFor(rig.table));
    for (double t = 1; t <= 60; t += 1) rig.step(t);
    EXPECT_TRUE(rig.onDisk().empty());
}

TEST(AlbumWorker, AWorkerThatCannotStartLeavesTheWriteDueForTheNextTick) {
    Rig rig;
    int refused = 0;
    // The return type is written out because a lambda that just throws would be deduced as
    // returning void and would not fit the starter. The error is the kind std::thread throws when
    // the system has no thread to give.
    rig.sync.SetStarter([&](std::function<void()>) -> std::thread {
        ++refused;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    ASSERT_EQ(rig.sync.Link(rig.table, true, 0), 0);
    rig.step(0);
    // One second after the refusal, far inside the 30 s that a failed write waits; the starter is
    // asked again all the same.
    rig.step(1);
    EXPECT_EQ(refused, 2) << "the second tick was not held back by a busy flag";
    EXPECT_EQ(rig.sync.Message(), "Could not save the album - trying again shortly.");
    EXPECT_TRUE(rig.onDisk().empty());
    rig.sync.SetStarter([](std::function<void()> f) { return std::thread(std::move(f)); });
    rig.step(2);
    EXPECT_FALSE(rig.onDisk().empty()) << "written at the next tick that could start a worker";
}

TEST(AlbumLinkBlock, RoundTripsAndRestoresTheLink) {
    TempDir dir;
    Sync never;
    EXPECT_EQ(never.SaveState(), "") << "never linked";

    Sync linked;
    // The tab in the name, and the backslash, line break and trailing blanks in the title below,
    // would break a block of plain lines unless they were escaped or trimmed.
    const std::string path = dir.file("Tab\tname.xlsx");
    ASSERT_EQ(linked.Link(path, true, 0), 0);
    linked.SetTitle("Intro\\Two\nEnd  ");
    SongInput in;
    in.logText = logOf(90);
    linked.Tick(0, in);
    linked.WaitForWorker();
    const std::string block = linked.SaveState();
    // rfind with position 0 can match at the start alone, so this is a test for a prefix.
    EXPECT_EQ(block.rfind("ALBUMLINK 1\n" + Data::Escape(path) + "\n", 0), 0u) << block;
    EXPECT_NE(block.find("\nIntro\\\\Two\\nEnd\nHORVEL-ALBUM 1\nS\t"), std::string::npos) << "trailing blanks go: " << block;
    Sync restored;
    restored.LoadState(block);
    EXPECT_EQ(restored.TablePath(), path);
    EXPECT_EQ(restored.SaveState(), block);
    // No tick has run on this object, so the row comes from the album data carried in the block
    // itself.
    ASSERT_EQ(restored.GetView("P", "").rows.size(), 1u);
    EXPECT_EQ(restored.GetView("P", "").rows[0].title, "Intro\\Two\nEnd");

    linked.Unlink();
    const std::string unlinked = linked.SaveState();
    EXPECT_EQ(unlinked.rfind("ALBUMLINK 1\n\n", 0), 0u) << "unlinked, keeps id: " << unlinked;
    Sync keeps;
    keeps.LoadState(unlinked);
    EXPECT_EQ(keeps.TablePath(), "");
    EXPECT_EQ(keeps.SaveState(), unlinked);

    Sync bare;
    // A block that ends after the path is still accepted: the path is restored and the missing id
    // is made up.
    bare.LoadState("ALBUMLINK 1\n/music/A.xlsx\n");
    EXPECT_EQ(bare.TablePath(), "/music/A.xlsx");
    const std::string made = bare.SaveState();
    // The new id is not known in advance, so the length is compared with a sample of the same
    // shape.
    ASSERT_EQ(made.size(), std::string("ALBUMLINK 1\n/music/A.xlsx\n0123456789abcdef\n\nHORVEL-ALBUM 1\n").size()) << made;
    // The id starts at 12 + 14 = 26, after the heading line and the path line, and 16 hex digits
    // later, at 42, comes the line break.
    EXPECT_EQ(made.find_first_not_of("0123456789abcdef", 26), 42u) << "a new song id: " << made;

    for (const char* other : {"", "ALBUMLINK 2\n/a.xlsx\nid\n\n", "something else"}) {
        Sync s;
        s.LoadState(block);
        // Loaded over a good block on purpose: text that is not accepted has to clear the earlier
        // link and id, not leave them standing.
        s.LoadState(other);
        EXPECT_EQ(s.TablePath(), "") << other;
        EXPECT_EQ(s.SaveState(), "") << "not linked and no id: " << other;
    }
}

TEST(AlbumView, ShowsTheOwnSongAsSoonAsATickSawItAndTheLastAlbumAlways) {
    Rig rig;
    Data held;
    held.Merge({"00000000000000aa", "01 Intro", 5, 30, 0, ""});
    std::ofstream(DataFileFor(rig.table)) << held.Serialize();

    // The view's second argument is the path of the last album; while unlinked, its file name
    // without folder and extension is the one field filled in.
    const View off = rig.sync.GetView("Song", "/music/Last One.xlsx");
    EXPECT_EQ(off.name, "");
    EXPECT_EQ(off.folder, "");
    EXPECT_EQ(off.songTitle, "");
    EXPECT_TRUE(off.rows.empty());
    EXPECT_EQ(off.total, 0);
    EXPECT_EQ(off.lastAlbum, "Last One");

    ASSERT_EQ(rig.sync.Link(rig.table, false, 0), 0);
    rig.step(0);
    rig.in.logText = logOf(3600);
    rig.sync.Tick(1, rig.in);  // nothing is written yet: the next write is due at 30
    const View v = rig.sync.GetView("Song", "");
    EXPECT_EQ(v.name, "Night Drives");
    // The folder shows as its last two levels, parent first.
    EXPECT_EQ(v.folder, rig.dir.path.parent_path().filename().string() + " / " + rig.dir.path.filename().string());
    EXPECT_EQ(v.songTitle, "Song");
    EXPECT_EQ(v.message, "Saved 08:00");
    ASSERT_EQ(v.rows.size(), 2u);
    EXPECT_EQ(v.rows[0].title, "01 Intro");
    EXPECT_FALSE(v.rows[0].own);
    EXPECT_EQ(v.rows[1].title, "Song");
    EXPECT_TRUE(v.rows[1].own);
    EXPECT_EQ(v.rows[1].total, 3600);
    // The held song's 30 s plus the own song's 3600 s, so the total already includes the log that
    // is not on disk yet.
    EXPECT_EQ(v.total, 3630);
    // Times are rounded per line: 30 s shows as 0:01 and 0,01 h, and the total of 3630 s as 1:01
    // and 1,01 h. The held song has no log entries, hence 0 days and empty dates.
    EXPECT_EQ(rig.sync.Csv(0, true),
              "Song;Working time;Hours;Days;First day;Last day\r\n"
              "01 Intro;0:01;0,01;0;;\r\n"
              "Song;1:00;1,00;1;15.01.2027;15.01.2027\r\n"
              "Total;1:01;1,01;;;\r\n");
    rig.sync.SetTitle("Custom  ");
    EXPECT_EQ(rig.sync.GetView("Song", "").songTitle, "Custom");
}

namespace {
// Runs the helper with its arguments; its exit status, -1 when it could not run.
int runHelper(const std::vector<std::string>& args) {
    const std::string helper = std::string(KV_BINARY_DIR) + "/tests/horvel_album_sync_helper";
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // argv[0] is the program's own path by convention, and execv needs a null pointer at the
        // end. The casts drop const because execv takes char* entries; the strings outlive the
        // call.
        std::vector<char*> argv{const_cast<char*>(helper.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(helper.c_str(), argv.data());
        // Reached when execv fails. _exit ends the child without running the exit handlers and
        // flushing the buffers it copied from the test process; the parent then sees 127.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A helper ended by a signal has no exit status and also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(AlbumProcesses, TwoProcessesWritingInTurnLeaveBothSongsInBothFiles) {
    TempDir dir;
    const std::string table = dir.file("Artist - Album.xlsx");
    ASSERT_EQ(runHelper({table, "First Song", "1", "1", "90"}), 0);
    // runHelper waits for its child, so the first process has ended before the second one starts;
    // the second has to keep the song it finds in the data file.
    ASSERT_EQ(runHelper({table, "Second Song", "0", "1", "30"}), 0);
    Data d;
    ASSERT_TRUE(ReadAlbum(table, d));
    ASSERT_EQ(d.songs.size(), 2u);
    EXPECT_EQ(d.songs[0].title, "First Song");
    EXPECT_EQ(d.songs[1].title, "Second Song");
    EXPECT_NE(d.songs[0].id, d.songs[1].id);
    // The texts can be searched in the raw file because the package stores its members
    // uncompressed.
    const std::string zip = slurp(table);
    EXPECT_NE(zip.find(">First Song<"), std::string::npos);
    EXPECT_NE(zip.find(">Second Song<"), std::string::npos);
    // Songs start at row 5, so two songs sum over B5:B6.
    EXPECT_NE(zip.find("<f>SUM(B5:B6)</f>"), std::string::npos);
    // A third process finds the table was not made here when its data file is gone.
    std::filesystem::remove(DataFileFor(table));
    EXPECT_EQ(runHelper({table, "Third", "0", "1", "5"}), 1);
}

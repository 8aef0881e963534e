// The album synchroniser on an injected clock: the write schedule, the songs it writes, the state
// record's link and album copy, statuses and retries, and two processes sharing one album folder.
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <memory>

namespace {

// Where the test clock starts, in milliseconds. Every expected time below is written as an offset
// from it, so the value itself matters to no check; it needs 64 bits.
constexpr int64_t kStart = 1'700'000'000'000;

// A processor whose synchroniser runs on a clock the test moves, in a fresh folder.
class Album : public WithMessageLoop {
protected:
    void SetUp() override {
        first = std::make_unique<ParvaneProcessor>();
        // The clock has to be swapped in before a test makes a link, because due times are counted
        // from what it returns. The lambda reads a member of the fixture, so the processor must
        // not outlive the fixture; TearDown lets go of it first.
        sync().clock = [this] { return clock.load(); };
        sync().writeNowWaitMs = 60000;  // a write that can end does, however loaded the machine
        folder = juce::File::createTempFile("parvane-album");
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override {
        // The order matters: the worker finishes its write while the synchroniser still lives,
        // then the processor goes, and only then is the folder deleted. Deleting it earlier could
        // let a late write put files into a folder being removed.
        sync().waitForWorker(60000);
        first.reset();
        folder.deleteRecursively();
    }
    album::Sync& sync() { return first->getAlbumSync(); }
    // The default name has an umlaut and an en dash, so the tests that use it also carry a path
    // outside ASCII through link, sidecar and state record. The literal is decoded as UTF-8
    // explicitly for that reason.
    juce::String table(const char* name = "Künstler – Album.xlsx") {
        return folder.getChildFile(juce::String::fromUTF8(name)).getFullPathName();
    }
    // Change messages are asynchronous and no message loop runs between the lines of a test. This
    // hands over a pending one at once; without it a changed note would not yet have moved the due
    // time when the test looks.
    void deliver() { NoteRegistry::get().changes.dispatchPendingMessages(); }
    // Ticks the 250 ms timer until `until`, waiting for each write; returns the times of the ticks
    // that finished a write.
    std::vector<int64_t> tickUntil(int64_t until) {
        std::vector<int64_t> writes;
        // The clock ends one step past `until`: called with the clock at 2500 and `until` 2500, it
        // ticks once and leaves 2750. Called with the clock already past `until`, it does not tick
        // at all. Later offsets in the tests build on this.
        for (; clock.load() <= until; clock += 250) {
            // The counter also rises for a write that ended in failure, so a time in the result
            // says that an attempt ended, not that files were written. Waiting for the worker
            // inside the loop ties each attempt to the tick that began it.
            const int before = sync().finishedWrites();
            sync().timerCallback();
            EXPECT_TRUE(sync().waitForWorker(60000));
            if (sync().finishedWrites() != before) writes.push_back(clock.load());
        }
        return writes;
    }

    // Atomic, so that the synchroniser may ask for the time from another thread while the test
    // moves it.
    std::atomic<int64_t> clock{kStart};
    std::unique_ptr<ParvaneProcessor> first;
    juce::File folder;
};

// Parses the file on disk rather than the synchroniser's cache, so the checks see what another
// host would read.
album::Data sidecarOf(const juce::String& tablePath) {
    return album::Data::fromJson(album::dataFileFor(juce::File(tablePath)).loadFileAsString());
}

TEST_F(Album, TypingGivesOneWrite2500MsAfterTheLastChange) {
    const auto id = first->getProjectId();
    sync().setLink(id, table(), "Song");
    deliver();
    // Making the link is itself a change that schedules a write, before any note is typed.
    EXPECT_EQ(sync().dueTimeFor(id), kStart + 2500);
    clock = kStart + 1000;
    first->setNote("a");
    deliver();
    clock = kStart + 2000;
    first->setNote("ab");
    deliver();
    // Each change moves the one due time instead of adding another: the link gave 2500, "a" at
    // 1000 moved it to 3500, and "ab" at 2000 moves it to 4500.
    EXPECT_EQ(sync().dueTimeFor(id), kStart + 4500);

    // Ticking begins before the two superseded due times, 2500 and 3500, and runs on to 9000. A
    // schedule left over from either, or a second write after 4500, would show up as an extra
    // entry in the list.
    clock = kStart + 2250;
    EXPECT_EQ(tickUntil(kStart + 9000), std::vector<int64_t>{kStart + 4500});
    EXPECT_TRUE(sync().statusFor(table()).startsWith("Gespeichert ")) << sync().statusFor(table());
    const auto written = sidecarOf(table());
    ASSERT_EQ(written.songs.size(), 1u);
    EXPECT_EQ(written.songs[0].time, kStart + 4500);
    EXPECT_TRUE(juce::File(table()).existsAsFile());

    // The message every write sends finds the song as written: nothing more is scheduled.
    NoteRegistry::get().changes.sendChangeMessage();
    deliver();
    // A due time of 0 means that nothing is scheduled. Were the write's own message taken for a
    // change, every write would schedule the next one without end.
    EXPECT_EQ(sync().dueTimeFor(id), 0);
}

TEST_F(Album, OnlyChangesOfALinkedSongScheduleAWrite) {
    const auto id = first->getProjectId();
    sync().setLink(id, table(), "Song");
    // The write the link itself asked for is done first. Otherwise the due time would already be
    // set in the first case, and the cases that must not schedule anything could not be told from
    // it.
    clock = kStart + 2500;
    tickUntil(kStart + 2500);
    ASSERT_EQ(sync().finishedWrites(), 1);

    struct Case {
        const char* name;
        std::function<void()> change;
        bool schedules;
    };
    ParvaneProcessor other;  // joins the linked project
    const Case cases[] = {
        {"a host track report that changes nothing", [&] { first->updateTrackProperties({}); }, false},
        {"a blank note on a second instance adds no channel", [&] { other.setNote("  \n"); }, false},
        {"a change in an unlinked project",
         [&] {
             NoteRegistry::get().setProjectNote("some-other-project", "x");
         },
         false},
        {"a channel note", [&] { first->setNote("Gitarre doppeln"); }, true},
        {"the project note", [&] { NoteRegistry::get().setProjectNote(id, "Mix Freitag"); }, true},
        {"the channel name", [&] { first->setTrackName("Bass"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages left from the previous case or its write are delivered before the change, so a
        // due time seen afterwards can only come from the change under test.
        deliver();
        c.change();
        deliver();
        EXPECT_EQ(sync().dueTimeFor(id) != 0, c.schedules);
        // Write what was scheduled so the next case starts from a song as written.
        clock += 2500;
        // The argument is read before the loop moves the clock, so this is exactly one tick, at
        // the moment a write scheduled by the change falls due.
        tickUntil(clock.load());
    }
}

TEST_F(Album, SongsNameUntitledTitlesAndNamelessChannelsAndSkipBlankNotes) {
    const auto id = first->getProjectId();
    // Both join the project of `first`, which gives three instances with different gaps: `first`
    // has a note but no name or colour, `named` has all three, and `blank` has a note of white
    // space only.
    ParvaneProcessor named, blank;
    first->setNote("  erste Zeile\n");
    named.setNote("Solo");
    named.setTrackName("Lead");
    juce::AudioProcessor::TrackProperties props;
    props.colour = juce::Colour(0xff336699);
    named.updateTrackProperties(props);
    blank.setNote(" \t\n");
    NoteRegistry::get().setProjectNote(id, " Projekt ");

    struct Case {
        const char* typed;
        const char* title;
    };
    for (const Case& c : {Case{"", "Ohne Titel"}, Case{"   ", "Ohne Titel"}, Case{"  Lied ", "Lied"}}) {
        SCOPED_TRACE(c.typed);
        // The song is built straight from a link value of path, typed title and time. The project
        // is never linked here, so no write is scheduled and no file appears.
        const auto song = sync().buildSong(id, {table(), c.typed, 1});
        EXPECT_EQ(song.id, id);
        EXPECT_EQ(song.title, c.title);
        // Only the title is trimmed. Project and channel notes keep their outer spaces and line
        // ends, although a channel whose note is nothing but white space is left out.
        EXPECT_EQ(song.projectNote, " Projekt ");
        ASSERT_EQ(song.channels.size(), 2u);
        EXPECT_EQ(song.channels[0].name, "Kanal");
        EXPECT_EQ(song.channels[0].note, "  erste Zeile\n");
        EXPECT_TRUE(song.channels[0].colour.isTransparent());
        EXPECT_EQ(song.channels[1].name, "Lead");
        EXPECT_EQ(song.channels[1].colour.getARGB(), 0xff336699u);
    }
}

TEST_F(Album, UnchangedContentKeepsItsTimeWhileWriteNowStampsTheClock) {
    const auto id = first->getProjectId();
    first->setNote("n");
    sync().setLink(id, table(), "Song");
    clock = kStart + 2500;
    tickUntil(clock.load());
    ASSERT_EQ(sidecarOf(table()).songs.at(0).time, kStart + 2500);

    // A restored link with a newer time asks for a write 1500 ms later: same content, same time.
    sync().restoreLink(id, table(), "Song", kStart + 3000);
    // The tick loop left the clock at kStart + 2750, so this write is due at kStart + 4250. The
    // restored link must carry a newer time than the live one to be taken over.
    EXPECT_EQ(sync().dueTimeFor(id), clock.load() + 1500);
    clock += 1500;
    tickUntil(clock.load());
    EXPECT_EQ(sync().finishedWrites(), 2);
    // The second write did run, as the count shows, yet the song keeps 2500. The time tells when
    // the content last changed, and merging picks the newer song by it, so a mere rewrite must not
    // make a song look newer.
    EXPECT_EQ(sidecarOf(table()).songs.at(0).time, kStart + 2500);

    clock = kStart + 10000;
    sync().writeNow(id);
    // A write asked for directly stamps the current time even though the content is the same. The
    // file can be read at once because writeNow waits for the worker, here for up to the 60 s from
    // SetUp.
    EXPECT_EQ(sidecarOf(table()).songs.at(0).time, kStart + 10000);
    EXPECT_EQ(sync().dueTimeFor(id), 0);
}

TEST_F(Album, PendingWritesOfUnlinkedOrVanishedProjectsAreDropped) {
    const auto id = first->getProjectId();
    sync().setLink(id, table(), "Song");
    const auto before = sync().getLink(id).time;
    sync().setLink(id, "", "");
    // The clock has not moved between linking and unlinking, and still the unlinking gets a later
    // time. Links are compared by time, so with equal times the two could not be put in order.
    EXPECT_GT(sync().getLink(id).time, before);
    clock += 2500;
    tickUntil(clock.load());
    EXPECT_EQ(sync().finishedWrites(), 0);

    // A project with no live instance left when its write is due.
    sync().setLink("project-without-instances", table(), "Weg");
    clock += 2500;
    tickUntil(clock.load());
    EXPECT_EQ(sync().finishedWrites(), 0);
    EXPECT_FALSE(juce::File(table()).exists());
}

TEST_F(Album, AStateRecordCarriesTheLinkAndExactlyOneInstanceTheAlbumCopy) {
    ParvaneProcessor second;
    const auto id = first->getProjectId();
    // The rest of the test rests on both instances sharing one project; with two projects each
    // would rightly store a copy of its own.
    ASSERT_EQ(second.getProjectId(), id);
    first->setNote("n");
    sync().setLink(id, table(), juce::String::fromUTF8("Straße"));

    auto recordOf = [](ParvaneProcessor& p) {
        juce::MemoryBlock block;
        p.getStateInformation(block);
        return juce::ValueTree::readFromData(block.getData(), block.getSize());
    };
    // No song is held for the album yet: nobody stores a copy.
    for (auto* p : {first.get(), &second}) {
        const auto tree = recordOf(*p);
        EXPECT_EQ(tree.getProperty("albumPath").toString(), table());
        EXPECT_EQ(tree.getProperty("albumSong").toString(), juce::String::fromUTF8("Straße"));
        EXPECT_EQ(tree.getProperty("albumTime").toString(), juce::String(sync().getLink(id).time));
        EXPECT_FALSE(tree.hasProperty("albumCopy"));
    }
    clock += 2500;
    tickUntil(clock.load());
    const auto trees = std::vector<juce::ValueTree>{recordOf(*first), recordOf(second)};
    // Of the instances of a project, the one with the smaller key stores the copy. Keys differ
    // from run to run, so the test works out which one it must be instead of expecting the first.
    const bool firstIsSmaller = first->getInstanceKey().compare(second.getInstanceKey()) < 0;
    EXPECT_EQ(trees[0].hasProperty("albumCopy"), firstIsSmaller);
    EXPECT_EQ(trees[1].hasProperty("albumCopy"), !firstIsSmaller);
    const auto& withCopy = trees[firstIsSmaller ? 0 : 1];
    const auto copy = album::Data::fromJson(withCopy.getProperty("albumCopy").toString());
    ASSERT_EQ(copy.songs.size(), 1u);
    EXPECT_EQ(copy.songs[0].id, id);
    const juce::String names[] = {"version", "note", "trackName", "projectId", "albumPath", "albumSong", "albumTime",
                                  "albumCopy"};
    // The record is pinned to exactly these properties in this order. Adding, renaming or moving
    // one in the saved state means changing the list above too.
    ASSERT_EQ(withCopy.getNumProperties(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(withCopy.getPropertyName(i).toString(), names[i]);
}

TEST_F(Album, RestoringAnUnlinkTimeRemovesOnlyOlderLinks) {
    const auto id = first->getProjectId();
    struct Case {
        const char* name;
        int64_t unlinkedAfterLink;  // ms between the live link and the restored unlinking
        bool staysLinked;
    };
    const Case cases[] = {
        {"link made before the unlinking", 100, false},
        {"link made after the unlinking", -100, true},
        {"link made at the same time", 0, true},
    };
    int64_t linkedAt = kStart;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case moves on by far more than the 100 ms between link and unlinking, so its link
        // is newer than whatever the case before left behind and restoreLink accepts it.
        linkedAt += 1'000'000;
        sync().restoreLink(id, table(), "S", linkedAt);
        ASSERT_EQ(sync().getLink(id).time, linkedAt);
        // A record with an album time but no album path stands for an unlinking at that time. In
        // the first case it lies 100 ms after the link and removes it; 100 ms before, or at the
        // same time, the link stays.
        juce::ValueTree tree("PARVANE");
        tree.setProperty("version", 1, nullptr);
        tree.setProperty("projectId", id, nullptr);
        tree.setProperty("albumTime", juce::String(linkedAt + c.unlinkedAfterLink), nullptr);
        juce::MemoryOutputStream out;
        tree.writeToStream(out);
        first->setStateInformation(out.getData(), int(out.getDataSize()));
        EXPECT_EQ(sync().getLink(id).path.isNotEmpty(), c.staysLinked);
        if (!c.staysLinked) {
            // Saved again, the unlinked project carries the time alone.
            juce::MemoryBlock block;
            first->getStateInformation(block);
            const auto saved = juce::ValueTree::readFromData(block.getData(), block.getSize());
            EXPECT_FALSE(saved.hasProperty("albumPath"));
            EXPECT_FALSE(saved.hasProperty("albumSong"));
            // The saved time is the one restored, not the time of restoring. A fresh stamp would
            // let merely opening an old project override links made since.
            EXPECT_EQ(saved.getProperty("albumTime").toString(), juce::String(linkedAt + c.unlinkedAfterLink));
        }
    }
    // The last case leaves the project linked with a write pending. Unlinking and ticking past its
    // due time drops that write before the fixture goes.
    sync().setLink(id, "", "");
    clock += 5000;
    tickUntil(clock.load());
}

TEST_F(Album, RestoredAlbumCopiesMergeByNewerTimeAndBadCopiesLeaveAnEmptyEntry) {
    album::Data copy;
    copy.songs.push_back({"s1", "Eins", 200, "", {}});
    copy.songs.push_back({"s2", "Zwei", 100, "", {}});
    sync().mergeAlbumCopy(table(), copy);
    album::Data older;
    older.songs.push_back({"s1", "Eins alt", 150, "", {}});
    older.songs.push_back({"s3", "Drei", 50, "", {}});

    juce::ValueTree tree("PARVANE");
    tree.setProperty("albumPath", table(), nullptr);
    tree.setProperty("albumCopy", older.toJson(), nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream(out);
    first->setStateInformation(out.getData(), int(out.getDataSize()));
    const auto cached = sync().cachedAlbum(table());
    // Merging goes song by song: s1 keeps the version of time 200 against 150, s2 stays although
    // the restored copy lacks it, and s3 is added although it is older than both, since nothing
    // competes with it.
    ASSERT_EQ(cached.songs.size(), 3u);
    EXPECT_EQ(cached.find("s1")->title, "Eins");
    EXPECT_NE(cached.find("s3"), nullptr);

    juce::ValueTree bad("PARVANE");
    bad.setProperty("albumPath", table("Andere.xlsx"), nullptr);
    // Text that opens as JSON but is nested deeply and holds no album. Restoring it must neither
    // fail nor put songs into the cache.
    bad.setProperty("albumCopy", juce::String("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"), nullptr);
    juce::MemoryOutputStream badOut;
    bad.writeToStream(badOut);
    first->setStateInformation(badOut.getData(), int(badOut.getDataSize()));
    EXPECT_TRUE(sync().cachedAlbum(table("Andere.xlsx")).songs.empty());
}

TEST_F(Album, WriteOutcomesGiveTheirStatusAndRetries) {
    enum class Setup { none, folderMissing, tableIsFolder, foreignTable, foreignSidecar, sidecarIsFolder, notXlsx };
    struct Case {
        const char* name;
        Setup setup;
        const char* status;  // prefix
        bool retry;
    };
    const Case cases[] = {
        {"both files written", Setup::none, "Gespeichert ", false},
        {"the folder is missing", Setup::folderMissing, "Album-Ordner nicht gefunden", false},
        {"the table cannot be replaced", Setup::tableIsFolder, "Tabelle gerade geöffnet? Neuer Versuch gleich", true},
        {"a table without its sidecar", Setup::foreignTable, "Nicht gespeichert: .Album.parvane fehlt", false},
        {"a sidecar that is no album", Setup::foreignSidecar, "Konnte nicht speichern", true},
        {"a sidecar that cannot be read", Setup::sidecarIsFolder, "Konnte nicht speichern", true},
        {"a path that names no workbook", Setup::notXlsx, "Konnte nicht speichern", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own, so neither files nor the status and cached album
        // kept for a path carry over to the next.
        const auto dir = folder.getChildFile("case" + juce::String(++n));
        ASSERT_TRUE(dir.createDirectory());
        auto path = dir.getChildFile("Album.xlsx");
        // Worked out before the switch, from Album.xlsx. Where a case points `path` elsewhere,
        // this still names the sidecar beside the first table.
        const auto sidecar = album::dataFileFor(path);
        const juce::String foreign = "mein eigenes Dokument";
        switch (c.setup) {
            case Setup::none: break;
            case Setup::folderMissing: path = dir.getChildFile("fehlt/Album.xlsx"); break;
            case Setup::tableIsFolder:
                // A directory in the table's place cannot be replaced by a file, which gives the
                // same failure as a workbook held open. The valid, empty sidecar is needed as
                // well: without it the table would count as foreign and be refused with no retry.
                ASSERT_TRUE(path.createDirectory());
                ASSERT_TRUE(sidecar.replaceWithText(album::Data{}.toJson()));
                break;
            case Setup::foreignTable: ASSERT_TRUE(path.replaceWithText(foreign)); break;
            case Setup::foreignSidecar: ASSERT_TRUE(sidecar.replaceWithText(foreign)); break;
            case Setup::sidecarIsFolder: ASSERT_TRUE(sidecar.createDirectory()); break;
            case Setup::notXlsx: path = dir.getChildFile("Album.ods"); ASSERT_TRUE(path.replaceWithText(foreign)); break;
        }
        const auto id = first->getProjectId();
        sync().setLink(id, path.getFullPathName(), "Song");
        clock += 2500;
        // The clock now stands at the due time of the link just made, so the attempt happens on
        // the single tick that follows and a retry is counted from here.
        const auto failedAt = clock.load();
        tickUntil(failedAt);
        EXPECT_TRUE(sync().statusFor(path.getFullPathName()).startsWith(juce::String::fromUTF8(c.status)))
            << sync().statusFor(path.getFullPathName());
        EXPECT_EQ(sync().dueTimeFor(id), c.retry ? failedAt + 30000 : 0);
        const bool ok = c.setup == Setup::none;
        // Only the plain case may end with both files present. A directory in either place does
        // not count as a file.
        EXPECT_EQ(path.existsAsFile() && sidecar.existsAsFile(), ok);
        if (c.setup == Setup::foreignTable || c.setup == Setup::notXlsx) {
            EXPECT_EQ(path.loadFileAsString(), foreign);
            EXPECT_FALSE(sidecar.exists());
        }
        if (c.setup == Setup::foreignTable) {
            // No write is tried again while that link stands, however the notes change; linking
            // again tries once more.
            const int before = sync().finishedWrites();
            // The case number makes the text differ from the note already there, so this is a real
            // change that would schedule a write for a link in good order.
            first->setNote("neu " + juce::String(n));
            deliver();
            EXPECT_EQ(sync().dueTimeFor(id), 0);
            // The span covers three retry intervals of 30 s, so a retry that was scheduled after
            // all would be counted.
            tickUntil(failedAt + 100000);
            EXPECT_EQ(sync().finishedWrites(), before);
            sync().setLink(id, path.getFullPathName(), "Song");
            tickUntil(clock.load() + 2500);
            // The new attempt is refused like the first, so the count rises by one while the
            // user's own document stays as it was and nothing further is scheduled.
            EXPECT_EQ(sync().finishedWrites(), before + 1);
            EXPECT_EQ(sync().dueTimeFor(id), 0);
            EXPECT_EQ(path.loadFileAsString(), foreign);
        }
        if (c.setup == Setup::foreignSidecar) {
            EXPECT_EQ(sidecar.loadFileAsString(), foreign);
        }
        if (c.setup == Setup::folderMissing) {
            // A missing folder may be a drive that is not mounted, so the write must not create
            // it.
            EXPECT_FALSE(path.getParentDirectory().exists());
        }
        if (c.retry) {
            // The retry comes 30 s later and, failing again, asks for the next one.
            const int before = sync().finishedWrites();
            // The last tick is at 29750, one step short of the retry, which shows that it does not
            // come early.
            tickUntil(failedAt + 29750);
            EXPECT_EQ(sync().finishedWrites(), before);
            clock = failedAt + 30000;
            tickUntil(clock.load());
            EXPECT_EQ(sync().finishedWrites(), before + 1);
            EXPECT_EQ(sync().dueTimeFor(id), failedAt + 60000);
        }
        // Unlinking and then moving on 100 s lets any retry still pending come due and be dropped
        // here, so it cannot add to the next case's count.
        sync().setLink(id, "", "");
        clock += 100000;
        tickUntil(clock.load());
    }
}

// What a write the window asks for came to: whether it ended while the window waited, whether it
// read the album (so the cache holds the songs only the sidecar had) and whether it wrote both
// files. Another host holding the album folder keeps it from ending in time; so does another
// album's write waiting for its own folder on the one worker, and the result tells the two apart.
// Either way it ends later.
TEST_F(Album, WriteNowSaysWhetherItEndedReadTheAlbumAndWroteBothFiles) {
    enum class Setup { none, tableHeldOpen, folderMissing, foreignSidecar, folderHeld, otherAlbumHeld, unlinked };
    struct Case {
        const char* name;
        Setup setup;
        // The results build on one another: `written` needs `albumRead`, which needs `finished`.
        // `behindOtherAlbum` is set only for a write that did not finish.
        bool finished, albumRead, written, behindOtherAlbum;
    };
    const Case cases[] = {
        {"both files written", Setup::none, true, true, true, false},
        {"the table cannot be replaced", Setup::tableHeldOpen, true, true, false, false},
        {"the folder is missing", Setup::folderMissing, true, false, false, false},
        {"a sidecar that is no album", Setup::foreignSidecar, true, false, false, false},
        {"another host holds the folder", Setup::folderHeld, false, false, false, false},
        {"another album's write waits for its folder", Setup::otherAlbumHeld, false, false, false, true},
        {"no album linked", Setup::unlinked, false, false, false, false},
    };
    const juce::String otherProject = "project-of-another-album";
    // This song exists only in the sidecar, never in the registry. Finding it in the cache
    // therefore proves that the sidecar was read.
    const album::Song other{"other-project", "Anderes Lied", 5, "", {{"Orgel", juce::Colour(), "lauter"}}};
    const auto id = first->getProjectId();
    first->setNote("n");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = folder.getChildFile("now" + juce::String(++n));
        ASSERT_TRUE(dir.createDirectory());
        auto path = dir.getChildFile("Album.xlsx");
        const auto sidecar = album::dataFileFor(path);
        const bool sidecarHoldsOther = c.setup == Setup::none || c.setup == Setup::tableHeldOpen ||
                                       c.setup == Setup::folderHeld || c.setup == Setup::otherAlbumHeld;
        if (sidecarHoldsOther) {
            album::Data data;
            data.merge(other);
            ASSERT_TRUE(sidecar.replaceWithText(data.toJson()));
        }
        int held = -1;
        switch (c.setup) {
            case Setup::tableHeldOpen: ASSERT_TRUE(path.createDirectory()); break;
            case Setup::folderMissing: path = dir.getChildFile("fehlt/Album.xlsx"); break;
            case Setup::foreignSidecar: ASSERT_TRUE(sidecar.replaceWithText("mein eigenes Dokument")); break;
            case Setup::folderHeld:
                // An flock lock belongs to the open file, not to the process, so this separate
                // open shuts out the synchroniser's own just as another host would. The folder
                // itself is what gets locked, hence O_DIRECTORY.
                held = ::open(dir.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                ASSERT_GE(held, 0);
                ASSERT_EQ(::flock(held, LOCK_EX), 0);
                break;
            case Setup::otherAlbumHeld: {
                // Another host holds the other album's folder, and the worker waits there with
                // that album's write.
                const auto otherDir = folder.getChildFile("other" + juce::String(n));
                ASSERT_TRUE(otherDir.createDirectory());
                held = ::open(otherDir.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                ASSERT_GE(held, 0);
                ASSERT_EQ(::flock(held, LOCK_EX), 0);
                sync().setLink(otherProject, otherDir.getChildFile("Anderes.xlsx").getFullPathName(), "Anderes");
                // The short wait has to be set before this call, since the write cannot end while
                // the lock is held; the 60 s otherwise in force would pass in full.
                sync().writeNowWaitMs = 200;
                const auto otherWrite = sync().writeNow(otherProject);
                ASSERT_FALSE(otherWrite.finished);
                EXPECT_FALSE(otherWrite.behindOtherAlbum) << "its own folder held it";
                break;
            }
            default: break;
        }
        // A write that can end is waited for generously; one that cannot, briefly.
        const bool cannotEnd = c.setup == Setup::folderHeld || c.setup == Setup::otherAlbumHeld;
        sync().writeNowWaitMs = cannotEnd ? 200 : 60000;
        sync().setLink(id, c.setup == Setup::unlinked ? juce::String() : path.getFullPathName(), "Song");
        const auto result = sync().writeNow(id);
        EXPECT_EQ(result.path, c.setup == Setup::unlinked ? juce::String() : path.getFullPathName());
        EXPECT_EQ(result.finished, c.finished);
        EXPECT_EQ(result.albumRead, c.albumRead);
        EXPECT_EQ(result.written, c.written);
        EXPECT_EQ(result.behindOtherAlbum, c.behindOtherAlbum);
        if (sidecarHoldsOther) {
            // In the two held cases the song must still be missing at this point, which shows that
            // the sidecar is not read before the folder lock is obtained.
            EXPECT_EQ(sync().cachedAlbum(path.getFullPathName()).find("other-project") != nullptr, c.albumRead);
        }
        if (held >= 0) {
            // Once the other host lets go, the write ends on the worker after all.
            ::close(held);
            ASSERT_TRUE(sync().waitForWorker(60000));
            EXPECT_TRUE(sync().statusFor(path.getFullPathName()).startsWith("Gespeichert ")) << sync().statusFor(path.getFullPathName());
            // Giving up the wait did not cancel the write: it still read the sidecar, kept the
            // other song and added its own.
            EXPECT_NE(sync().cachedAlbum(path.getFullPathName()).find("other-project"), nullptr);
            EXPECT_NE(sidecarOf(path.getFullPathName()).find(id), nullptr);
        }
        sync().setLink(id, "", "");
        sync().setLink(otherProject, "", "");
        // The worker must be idle before the next case, or a write left over could make that
        // case's result say it was behind another album.
        ASSERT_TRUE(sync().waitForWorker(60000));
    }
}

// Another host holding the album folder's lock (here a second open of the folder) delays a
// write the window asks for by a bounded time only; the write follows once the lock is free; and
// a synchroniser going away while its worker waits for the lock ends at once.
TEST_F(Album, AHeldFolderLockNeverHoldsTheMessageThreadOrTheUnloading) {
    const int fd = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const auto id = first->getProjectId();
    sync().setLink(id, table(), "Song");
    // Puts back the synchroniser's real limit in place of the 60 s from SetUp, since the length of
    // the wait is what is measured here.
    sync().writeNowWaitMs = album::Sync::kWriteNowWaitMs;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sync().writeNow(id).finished);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(waited, 5.0) << "the message thread waited for the folder";
    EXPECT_EQ(sync().finishedWrites(), 0);
    ::flock(fd, LOCK_UN);
    ASSERT_TRUE(sync().waitForWorker(60000));
    EXPECT_TRUE(sync().statusFor(table()).startsWith("Gespeichert ")) << sync().statusFor(table());
    // The worker is done and has let go of the folder, so this blocking call gets the lock at
    // once.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    {
        auto own = std::make_unique<album::Sync>();
        own->clock = [this] { return clock.load(); };
        // Another table in the same folder, so this second synchroniser runs into the same lock.
        own->setLink(id, table("Zweites.xlsx"), "Song");
        clock += 2500;
        own->timerCallback();  // the worker now waits for the folder
        // Real time, as the injected clock does not move threads: it lets the worker reach the
        // lock, so that the end below meets a waiting worker and not an idle one.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        start = std::chrono::steady_clock::now();
        own.reset();
        const double closing = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(closing, 5.0) << "the synchroniser's end waited for the folder";
        // This pointer is shared by the whole process, and a second synchroniser has come and
        // gone. It is set back to the fixture's only after `own` is destroyed, so that neither its
        // making nor its end has the last word.
        album::currentSync.store(&sync());
    }
    ::close(fd);
}

}  // namespace

// The album files as other processes see them: two writers sharing a folder, a reader polling it,
// and the table other programs open (checked by check_album_table.py).
#include "test_support.h"
#include "fixtures.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

using AlbumFiles = WithMessageLoop;

juce::File writerProgram() { return juce::File(KV_BINARY_DIR).getChildFile("tests/parvane-album-writer"); }

// Everything one open of the file gives up to its end. JUCE's own loaders stop at the size the
// path has when asked, which after a rename is the next file's size, not the opened one's.
std::string readToEnd(const juce::File& f) {
    std::ifstream in(f.getFullPathName().toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file seen by a reader is either absent or whole: the sidecar parses to at least one song, the
// table opens as a ZIP with its sheet.
struct Poller {
    juce::File table, sidecar;
    std::atomic<bool> stop{false};
    std::atomic<int> wholeReads{0}, partialReads{0};
    void run() {
        while (!stop.load()) {
            const auto text = readToEnd(sidecar);
            if (!text.empty())
                (album::Data::fromJson(juce::String::fromUTF8(text.data(), int(text.size()))).songs.empty() ? partialReads
                                                                                                     : wholeReads)++;
            const auto bytes = readToEnd(table);
            if (!bytes.empty()) {
                juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
                juce::ZipFile zip(in);
                (zip.getEntry("xl/worksheets/sheet1.xml") != nullptr ? wholeReads : partialReads)++;
            }
        }
    }
};

TEST_F(AlbumFiles, TwoProcessesWritingOneAlbumKeepEachOthersSongsAndTheLargerTimeWins) {
    if (!writerProgram().existsAsFile())
        GTEST_SKIP() << "parvane-album-writer was not built";
    const auto folder = juce::File::createTempFile("parvane-shared");
    ASSERT_TRUE(folder.createDirectory());
    const auto table = folder.getChildFile(juce::String::fromUTF8("Zwei – Prozesse.xlsx"));
    const int rounds = 40;

    Poller poller{table, album::dataFileFor(table)};
    std::thread reader([&] { poller.run(); });
    juce::ChildProcess a, b;
    ASSERT_TRUE(a.start(juce::StringArray{writerProgram().getFullPathName(), table.getFullPathName(), "a", "5000",
                                          juce::String(rounds)}));
    ASSERT_TRUE(b.start(juce::StringArray{writerProgram().getFullPathName(), table.getFullPathName(), "b", "9000",
                                          juce::String(rounds)}));
    const auto outA = a.readAllProcessOutput(), outB = b.readAllProcessOutput();
    ASSERT_TRUE(a.waitForProcessToFinish(120000));
    ASSERT_TRUE(b.waitForProcessToFinish(120000));
    poller.stop = true;
    reader.join();
    EXPECT_EQ(a.getExitCode(), 0u) << outA;
    EXPECT_EQ(b.getExitCode(), 0u) << outB;
    EXPECT_EQ(poller.partialReads.load(), 0);
    EXPECT_GT(poller.wholeReads.load(), 0);

    const auto album = album::Data::fromJson(album::dataFileFor(table).loadFileAsString());
    ASSERT_EQ(album.songs.size(), 3u);
    for (const char* id : {"a", "b"}) {
        SCOPED_TRACE(id);
        ASSERT_NE(album.find(id), nullptr);
        EXPECT_EQ(album.find(id)->time, rounds);
        EXPECT_EQ(album.find(id)->channels.at(0).note, "Runde " + juce::String(rounds));
    }
    ASSERT_NE(album.find("shared"), nullptr);
    EXPECT_EQ(album.find("shared")->time, 9000 + rounds);
    EXPECT_EQ(album.find("shared")->title, "Gemeinsam von b");
    folder.deleteRecursively();
}

// Writes the album the outside readers check: three songs through the synchroniser, in the
// build's test-artifacts folder. Its titles and channel notes are listed in expected.txt.
TEST_F(AlbumFiles, TheAlbumTableIsWrittenForOutsideReaders) {
    const char* out = std::getenv("PARVANE_ALBUM_OUT");
    const auto dir = out ? juce::File(juce::String::fromUTF8(out)) : juce::File(KV_BINARY_DIR).getChildFile("test-artifacts/parvane/album");
    dir.deleteRecursively();
    ASSERT_TRUE(notes_fixtures::sharedDirectory(dir));  // its parent is made by other test processes too
    const auto table = dir.getChildFile(juce::String::fromUTF8("Künstler – Album.xlsx"));
    ParvaneProcessor p;
    album::Sync& sync = p.getAlbumSync();
    struct SongCase {
        const char* id;
        const char* title;
        const char* projectNote;
        std::vector<album::Channel> channels;
    };
    const SongCase songs[] = {
        {"p2", "Zweites Lied", "Tempo 96", {{"Bass", juce::Colour(0xff336699), "DI und Amp"}}},
        {"p1", "Erstes Lied", "", {{"Gesang", juce::Colour(), "Strophe 2 neu"}, {"Kanal", juce::Colour(), "Klick aus"}}},
        {"p3", "Straße – Ä", "", {}},
    };
    juce::String expected;
    for (const auto& s : songs) {
        album::Song song{s.id, juce::String::fromUTF8(s.title), 1000, juce::String::fromUTF8(s.projectNote), s.channels};
        ASSERT_TRUE(sync.writeAlbum(table.getFullPathName(), song));
        expected << song.title << "\n";
        for (const auto& c : s.channels)
            expected << "\t" << c.name << "\t" << c.note << "\n";
    }
    EXPECT_TRUE(dir.getChildFile("expected.txt").replaceWithText(expected, false, false, "\n"));
    EXPECT_EQ(album::Data::fromJson(album::dataFileFor(table).loadFileAsString()).songs.size(), 3u);
}

}  // namespace

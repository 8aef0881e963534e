// Cubase/Nuendo, Logic and Reaper projects built from their byte layouts, read alone and through
// readProjectFile together with the plug-in's records.
#include "fixtures.h"
#include "notes/DawNoteImport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace notes_fixtures;

namespace {
// The length is passed so that the bytes are decoded as UTF-8 as they stand. Building a
// juce::String straight from a plain char pointer is meant for ASCII and would spoil expected
// texts such as "Sätze".
juce::String u8(const std::string& s) { return juce::String::fromUTF8(s.data(), int(s.size())); }

// The outer RTF group is left open on purpose: a test appends the body and its own closing brace,
// as in kRtfHead + "neu}".
const std::string kRtfHead = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\\f0\\fs24 ";
}  // namespace

// An unknown format is not an error: ok stays true and an empty daw says that nothing was
// recognised. Reaper is the one format here that the file name alone can decide, in either case of
// its extension and even with no bytes at all.
TEST(DawDetection, EachDawIsRecognisedFromItsBytes) {
    struct Case { const char* what; Bytes bytes; const char* path; const char* daw; };
    // Position counts as well as the marker. The builders put NUND at offset 8 and gnoS at offset
    // 4, where they are accepted; here NUND at offset 74 and gnoS at offset 64 are not. The WAVE
    // header needs its explicit length of 16, as the literal would otherwise end at its first zero
    // byte.
    const Case cases[] = {
        {"cubase", cubaseProject({}), "a.cpr", "Cubase"},
        {"nuendo under any name", cubaseProject({}), "a.bin", "Cubase"},
        {"RIFF without NUND", Bytes("RIFF\0\0\0\0WAVEfmt ", 16) + Bytes(40, 'x'), "a.wav", ""},
        {"NUND beyond 64 bytes", "RIFF" + Bytes(70, '-') + "NUND", "a.cpr", ""},
        {"16 bytes are too few", Bytes("RIFNUND\0\0\0\0\0\0\0\0\0", 16), "a.cpr", ""},
        {"logic", logicProjectData({}, {}), "ProjectData", "Logic"},
        {"gnoS after 64", Bytes(64, 'x') + "gnoS" + Bytes(10, 'x'), "ProjectData", ""},
        {"reaper by header", "<REAPER_PROJECT 0.1\n>", "x.txt", "Reaper"},
        {"reaper by extension", "anything", "song.RPP", "Reaper"},
        {"empty reaper file", "", "song.rpp", "Reaper"},
        {"unknown", "hello world", "notes.txt", ""},
    };
    for (const auto& c : cases) {
        const auto r = dawnotes::readProjectBytes(c.bytes.data(), c.bytes.size(), c.path);
        EXPECT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.daw, c.daw) << c.what;
    }
}

// A track without a note gives no entry, so "Drums" is missing from the first result while " Bass
// " comes back trimmed. A note whose track has no readable name is kept under "?", but one whose
// class name does not start with M is dropped altogether.
TEST(CubaseNotes, NotesAreReadWithTheNamesOfTheirTracks) {
    struct Case { const char* what; std::vector<CubaseTrack> tracks; std::vector<std::pair<std::string, std::string>> notes; };
    const Case cases[] = {
        {"two tracks, one note",
         {{"MAudioTrackEvent", "Drums", "", false}, {"MAudioTrackEvent", " Bass ", "Zeile 1\nZeile 2", false}},
         {{"Bass", "Zeile 1\nZeile 2"}}},
        {"no readable name", {{"MAudioTrackEvent", "", "ohne Namen", false}}, {{"?", "ohne Namen"}}},
        {"name ending in EF BB BF", {{"MAudioTrackEvent", "Vox", "n", true}}, {{"Vox", "n"}}},
        {"class not starting with M", {{"AudioTrackEvent", "X", "verwaist", false}}, {}},
        {"umlauts", {{"MMidiTrackEvent", "S\xc3\xa4tze", "\xc3\x9c" "ber", false}}, {{"S\xc3\xa4tze", "\xc3\x9c" "ber"}}},
    };
    for (const auto& c : cases) {
        const auto b = cubaseProject(c.tracks);
        const auto notes = dawnotes::readCubaseNotes(b.data(), b.size());
        // The sizes are asserted rather than expected because the loop indexes c.notes by the
        // length of notes; a surplus result would read past its end.
        ASSERT_EQ(notes.size(), c.notes.size()) << c.what;
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].name, u8(c.notes[i].first)) << c.what;
            EXPECT_EQ(notes[i].note, u8(c.notes[i].second)) << c.what;
        }
    }
}

// The buffer is well formed apart from the gap: 401 filler bytes stand between the class name and
// "Text", where cubaseProject puts 12. The explicit lengths keep the zero bytes, and the last part
// is a big-endian length of 2 for "x" and its zero.
TEST(CubaseNotes, ANoteTooFarFromItsBufferIsPassedOver) {
    auto b = cubaseProject({{"MAudioTrackEvent", "Drums", "", false}});
    b += Bytes("UTextEditorBuffer", 18) + Bytes(401, '\x04') + Bytes("Text", 5) + Bytes("\0\0\0\x02x\0", 6);
    EXPECT_TRUE(dawnotes::readCubaseNotes(b.data(), b.size()).empty());
}

// A text belongs to the channels whose key equals its id, and one text may serve several of them.
// A text that no channel claims becomes the project note. Key 0 and a key without a text yield no
// entry, and a replaced text ("alt") turns up nowhere, not even as the project note.
TEST(LogicNotes, ChannelsTakeTheirTextsAndTheRestIsTheProjectNote) {
    struct Case {
        const char* what;
        std::vector<LogicText> texts;
        std::vector<LogicChannel> channels;
        std::vector<std::pair<std::string, std::string>> notes;
        const char* projectNote;
    };
    const Case cases[] = {
        {"only an unused text", {{7, kRtfHead + "Projekt\\par zwei}"}}, {}, {}, "Projekt\nzwei"},
        {"channel and project",
         {{3, kRtfHead + "Bassnotiz}"}, {9, kRtfHead + "Songnotiz}"}}, {{3, "  Bass  "}}, {{"Bass", "Bassnotiz"}}, "Songnotiz"},
        {"two channels share a key", {{4, kRtfHead + "gleich}"}}, {{4, "A"}, {4, "B"}}, {{"A", "gleich"}, {"B", "gleich"}}, "(kept)"},
        {"key without text and key 0", {{5, kRtfHead + "x}"}}, {{6, "A"}, {0, "B"}}, {}, "x"},
        {"later chunk of an id replaces", {{5, kRtfHead + "alt}"}, {5, kRtfHead + "neu}"}}, {{5, "C"}}, {{"C", "neu"}}, "(kept)"},
    };
    for (const auto& c : cases) {
        const auto b = logicProjectData(c.texts, c.channels);
        // The preset value shows whether the reader wrote to the string: when all texts are
        // claimed by channels, it must leave the caller's value alone instead of clearing it.
        juce::String projectNote = "(kept)";
        const auto notes = dawnotes::readLogicNotes(b.data(), b.size(), &projectNote);
        ASSERT_EQ(notes.size(), c.notes.size()) << c.what;
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].name, u8(c.notes[i].first)) << c.what;
            EXPECT_EQ(notes[i].note, u8(c.notes[i].second)) << c.what;
        }
        EXPECT_EQ(projectNote, c.projectNote) << c.what;
    }
}

// The project note comes from the NOTES block directly under the project, the others from those
// directly under a track. An unnamed track gives an empty name here, unlike the "?" of the Cubase
// reader.
TEST(ReaperNotes, TrackAndProjectNotesComeFromTheirBlocks) {
    juce::String projectNote;
    const auto text = u8(reaperProject("Projektweit", {{"Bass", "Saite neu\nmorgen", {}}, {"", "ohne Namen", {}}}));
    const auto notes = dawnotes::readReaperNotes(text, &projectNote);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].name, "Bass");
    EXPECT_EQ(notes[0].note, "Saite neu\nmorgen");
    EXPECT_EQ(notes[1].name, "");
    EXPECT_EQ(projectNote, "Projektweit");
}

// Only the track's own level counts. NOTES inside an ITEM is not a track note, and NAME inside an
// ITEM does not name the track, which therefore stays unnamed although its own note is still
// found.
TEST(ReaperNotes, NamesAndNestingFollowTheBlocks) {
    struct Case { const char* what; const char* text; const char* name; const char* note; };
    const Case cases[] = {
        {"quoted", "<REAPER_PROJECT\n<TRACK\nNAME \"Lead Vox\"\n<NOTES\n|n\n>\n>\n>", "Lead Vox", "n"},
        {"bare, trimmed", "<REAPER_PROJECT\n<TRACK\n  NAME   Keys  \n<NOTES\n|n\n>\n>\n>", "Keys", "n"},
        {"nested in a track", "<REAPER_PROJECT\n<TRACK\nNAME A\n<ITEM\n<NOTES\n|n\n>\n>\n>\n>", nullptr, nullptr},
        {"name of a nested block", "<REAPER_PROJECT\n<TRACK\n<ITEM\nNAME Take\n>\n<NOTES\n|n\n>\n>\n>", "", "n"},
    };
    for (const auto& c : cases) {
        const auto notes = dawnotes::readReaperNotes(c.text);
        // A null name marks a case that must give no note at all; it has to be caught before the
        // comparisons below use it.
        if (c.name == nullptr) {
            EXPECT_TRUE(notes.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(notes.size(), 1u) << c.what;
        EXPECT_EQ(notes[0].name, c.name) << c.what;
        EXPECT_EQ(notes[0].note, c.note) << c.what;
    }
}

// The records lie in the file as keys, bass, same. Since keys has an empty note it gets no row,
// which leaves one DAW row and two plug-in rows, yet its project note and album still reach the
// report.
TEST(ProjectReport, DawRowsComeFirstThenThePluginsWithTheNewestProjectNote) {
    Record bass; bass.note = "Plug-in Bass"; bass.trackName = "Bass"; bass.trackColour = "1E90FF";
    bass.projectNote = "alt"; bass.projectNoteTime = 5;
    Record keys; keys.note = ""; keys.projectNote = "neu"; keys.projectNoteTime = 9; keys.albumPath = "/a.xlsx"; keys.albumSong = "Titel";
    Record same; same.note = "x"; same.trackName = "X"; same.projectNote = "gleich alt"; same.projectNoteTime = 9;
    const auto b = cubaseProject({{"MAudioTrackEvent", "Bass", "DAW Bass", false}}, record(keys) + record(bass) + record(same));
    const auto r = dawnotes::readProjectBytes(b.data(), b.size(), "x.cpr");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.daw, "Cubase");
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_FALSE(r.rows[0].fromPlugin);
    EXPECT_EQ(r.rows[0].note, "DAW Bass");
    // A row from the DAW carries no colour, which the report expresses as transparent. The
    // plug-in's "1E90FF" has no alpha digits and comes out fully opaque, as 0xFF1E90FF.
    EXPECT_TRUE(r.rows[0].colour.isTransparent());
    EXPECT_TRUE(r.rows[1].fromPlugin);
    EXPECT_EQ(r.rows[1].colour.getARGB(), 0xFF1E90FFu);
    EXPECT_EQ(r.projectNote, "neu");  // time 9 beats 5; the later record of equal time loses
    EXPECT_EQ(r.albumSong, "Titel");
}

TEST(ProjectReport, FilesAndPackagesAreReadFromDisk) {
    TempDir t;
    const auto rpp = t.dir.getChildFile("song.rpp");
    Record rec; rec.note = "aus dem Plug-in";
    // The record travels as base64 inside the track's FX chain, so this one file yields both the
    // track's own note and the plug-in's, in that order.
    writeFile(rpp, reaperProject("PN", {{"Bass", "Reaper Bass", record(rec)}}));
    auto r = dawnotes::readProjectFile(rpp);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.daw, "Reaper");
    EXPECT_EQ(r.dawProjectNote, "PN");
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[1].name, "Bass");  // the record's own name is empty: the track's
    EXPECT_EQ(r.rows[1].note, "aus dem Plug-in");

    // A package with two alternatives reads the one modified last.
    const auto pkg = t.dir.getChildFile("Song.logicx");
    const auto older = pkg.getChildFile("Alternatives/000/ProjectData");
    const auto newer = pkg.getChildFile("Alternatives/001/ProjectData");
    // The newer alternative is written first, so a choice by order of writing would pick the wrong
    // one. The times are then set an hour apart, which keeps the result independent of how finely
    // the file system stores them.
    writeFile(newer, logicProjectData({{1, kRtfHead + "neu}"}}, {}));
    writeFile(older, logicProjectData({{1, kRtfHead + "alt}"}}, {}));
    newer.setLastModificationTime(juce::Time::getCurrentTime());
    older.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(1));
    EXPECT_EQ(dawnotes::findLogicProjectData(pkg), newer);
    r = dawnotes::readProjectFile(pkg);
    EXPECT_EQ(r.daw, "Logic");
    EXPECT_EQ(r.dawProjectNote, "neu");

    struct Case { const char* what; juce::File file; bool ok; };
    const auto empty = t.dir.getChildFile("empty.cpr");
    // getChildFile only names a path; the file has to be created, or this case would be a second
    // missing file. An empty file counts as readable and simply has no rows.
    empty.create();
    const Case cases[] = {
        {"missing file", t.dir.getChildFile("nope.cpr"), false},
        {"folder without alternatives", t.dir, false},
        {"empty file", empty, true},
    };
    for (const auto& c : cases) {
        r = dawnotes::readProjectFile(c.file);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.error, c.ok ? juce::String() : juce::String::fromUTF8(dawnotes::kUnreadableText)) << c.what;
        EXPECT_TRUE(r.rows.empty()) << c.what;
    }
}

// A large project cut short while it is read (a DAW saving over it): the read ends with what is
// there, or with the unreadable text, and never with a fault. Cut at several moments.
TEST(ProjectFile, ALargeProjectCutShortWhileItIsReadIsNoFault) {
    TempDir t;
    const auto file = t.dir.getChildFile("big.cpr");
    Bytes bytes = cubaseProject({{"MAudioTrackEvent", "Bass", "tief", false}});
    Record r;
    r.note = "am Ende";
    const Bytes tail = record(r);
    // Padding up to 48 MiB less the record makes the finished file exactly 48 MiB, with the record
    // as its last bytes and the track within the first few hundred.
    bytes.resize((48u << 20) - tail.size(), '\x05');  // above the size that was once mapped
    bytes += tail;
    for (const int delayMs : {0, 1, 3, 10, 30}) {
        // Each pass starts from the full file again, since the previous one left only 4096 bytes
        // of it.
        ASSERT_TRUE(writeFile(file, bytes));
        std::atomic<bool> done{false};
        dawnotes::ProjectReport report;
        // The thread writes report through a reference, so the test may look at it only after
        // join(), which also makes the written values visible here.
        std::thread reader([&] {
            report = dawnotes::readProjectFile(file);
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // The cut keeps the header and the track but loses the record. Were the file mapped,
        // touching a page beyond the new end would raise SIGBUS and stop the whole test process.
        // Which outcome a delay produces depends on timing, so both are accepted below.
        ASSERT_EQ(::truncate(file.getFullPathName().toRawUTF8(), 4096), 0);
        reader.join();
        EXPECT_TRUE(done.load());
        EXPECT_TRUE(report.ok || report.error == juce::String::fromUTF8(dawnotes::kUnreadableText)) << delayMs;
    }
}

// A file larger than any project is refused before it is read: projects are read whole into
// memory. Sparse files, so the test takes neither disk nor time.
TEST(ProjectFile, AFileOverOneGigabyteIsRefusedUnread) {
    TempDir t;
    // item is what the reader is given and bigFile is what holds the bytes. They differ for a
    // package, where the size has to be checked on the ProjectData found inside it.
    struct Case { const char* what; const char* item; const char* bigFile; };
    const Case cases[] = {
        {"a project file", "big.rpp", "big.rpp"},
        {"a Logic package's project data", "Song.logicx", "Song.logicx/Alternatives/000/ProjectData"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto big = t.dir.getChildFile(c.bigFile);
        ASSERT_TRUE(big.create().wasOk());
        // One byte over the limit is the smallest size that must be refused. truncate extends the
        // new file with a hole, which has a length but no stored data.
        ASSERT_EQ(::truncate(big.getFullPathName().toRawUTF8(), off_t(dawnotes::kMaxProjectBytes + 1)), 0);
        const auto item = t.dir.getChildFile(c.item);
        juce::MemoryBlock bytes;
        // Constructed after the file is prepared, so that only the loading is counted. It sees
        // this thread alone, hence the check relies on loading happening on the calling thread.
        ThreadReadCounter read;
        ASSERT_TRUE(read.available()) << "no /proc/thread-self/io: the test cannot see what was read";
        EXPECT_EQ(dawnotes::loadProjectBytes(item, bytes), dawnotes::ProjectBytes::tooLarge);
        EXPECT_EQ(read.bytes(), 0) << "bytes were read before the file was refused";
        EXPECT_EQ(bytes.getSize(), 0u);
        const auto r = dawnotes::readProjectFile(item);
        // The count still runs from the construction above, so zero here covers both calls; the
        // counter has already taken off its own reads.
        EXPECT_EQ(read.bytes(), 0) << "bytes were read before the file was refused";
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.tooLarge);
        EXPECT_EQ(r.error, juce::String::fromUTF8(dawnotes::kTooLargeText));
        EXPECT_TRUE(r.rows.empty());
    }
}

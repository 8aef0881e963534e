// Album data: merging, the sidecar JSON, CSV, the workbook and the atomic write.
#include "notes/Album.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "fixtures.h"
#include "utf8_text.h"

using album::Channel;
using album::Data;
using album::Song;

namespace {
using notes_test::u8;

// Local time for every test of this file: a zone with summer time, so that a wrong zone shows.
struct BerlinTime : ::testing::Environment {
    void SetUp() override {
        // The 1 overwrites a zone already set in the environment, so results do not depend on the
        // machine.
        setenv("TZ", "Europe/Berlin", 1);
        // Makes the C library take up the new TZ value.
        tzset();
    }
};
// Registering in a static initialiser puts the environment in place before main runs the tests.
// GoogleTest takes ownership of the object; the variable is there to make the call happen.
const auto* const kBerlin = ::testing::AddGlobalTestEnvironment(new BerlinTime);

// 9 March 2024, 14:05 in Berlin (UTC+1).
constexpr juce::int64 kMarch9 = 1709989500000;

// The album of the exported files: umlauts, quotes, &, <, CR LF and tabs, colours, a song without
// channels.
Data threeSongs() {
    // Merged out of title order on purpose: songs[0] is "Song 10" although it sorts last, and the
    // workbook test relies on that position.
    Data d;
    // The literals are split after some escapes because a hex escape swallows every hex digit that
    // follows: "\xbcber" would read the b as part of the number.
    d.merge(Song{"id-b", u8("Song 10 \xc3\xbc" "ber \"Br\xc3\xbc" "cken\""), kMarch9, "Projekt & <Mix>\r\nzweite Zeile",
                 {{u8("Stra\xc3\x9f" "e"), juce::Colour(0xFF1E90FFu), "a\tb\r\nc"}, {"Keys", {}, ""}}});
    // Time 0 stands for no time and shows as empty text.
    d.merge(Song{"id-a", u8("song 2 \xf0\x9f\x8e\xb8"), 0, "", {}});
    // One minute later than Song 10, so it shows 14:06. Bass and Drums share a colour so that the
    // workbook test can see one border serve both.
    d.merge(Song{"id-c", "Song 1", kMarch9 + 60000, "Notiz",
                 {{"Bass", juce::Colour(0xFFE0A030u), u8("\xc3\x84rger \"laut\"")}, {"Drums", juce::Colour(0xFFE0A030u), "&"},
                  {"Pad", juce::Colour(0xFF40C060u), "<weich>"}}});
    return d;
}
}  // namespace

TEST(AlbumData, MergeKeepsTheNewestVersionOfEachSongInPlace) {
    // changed is the expected return value of merge, title0 the title expected in the first slot
    // afterwards.
    struct Case { const char* what; Song song; bool changed; const char* title0; size_t count; };
    // The stored song "a" has time 10, so 5 and 10 leave it alone and 11 replaces it: a version
    // must be strictly newer to win. An empty id is refused even with time 99.
    const Case cases[] = {
        {"empty id", Song{"", "x", 99, "", {}}, false, "A", 2},
        {"older", Song{"a", "A old", 5, "", {}}, false, "A", 2},
        {"equal time", Song{"a", "A same", 10, "", {}}, false, "A", 2},
        {"newer replaces in place", Song{"a", "A new", 11, "", {}}, true, "A new", 2},
        {"new id appends", Song{"c", "C", 1, "", {}}, true, "A", 3},
    };
    for (const auto& c : cases) {
        // A fresh album for each case, so no case sees the merge of another.
        Data d;
        d.merge(Song{"a", "A", 10, "", {}});
        d.merge(Song{"b", "B", 10, "", {}});
        EXPECT_EQ(d.merge(c.song), c.changed) << c.what;
        ASSERT_EQ(d.songs.size(), c.count) << c.what;
        EXPECT_EQ(d.songs[0].title, c.title0) << c.what;
        // Compares addresses: find has to point at the stored song, not at a copy.
        EXPECT_EQ(d.find("a"), &d.songs[0]) << c.what;
    }
    Data other;
    other.merge(Song{"z", "Z", 1, "", {}});
    Data d;
    // Merging a whole album reports whether anything changed. The second time the song has an
    // equal time, so nothing does.
    EXPECT_TRUE(d.merge(other));
    EXPECT_FALSE(d.merge(other));
    EXPECT_EQ(d.find("nope"), nullptr);
}

TEST(AlbumData, SongsSortByTitleInNaturalOrderIgnoringCase) {
    Data d;
    // Pushes straight into songs, without merge, to fix the starting order. The ids are title plus
    // "#", so the two songs called "Song 1" clash until the next line renames the last one.
    for (const char* t : {"Song 10", "song 2", "Song 1", "Song 1"}) d.songs.push_back(Song{juce::String(t) + "#", t, 0, "", {}});
    d.songs[3].id = "second";
    const auto s = d.sorted();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].title, "Song 1");
    EXPECT_EQ(s[0].id, "Song 1#");  // equal titles keep their order
    EXPECT_EQ(s[1].id, "second");
    // Digits compare as numbers, so 2 comes before 10, and the small s makes no difference.
    EXPECT_EQ(s[2].title, "song 2");
    EXPECT_EQ(s[3].title, "Song 10");
}

TEST(AlbumData, JsonRoundTripsAndRefusesWhatIsNoAlbum) {
    const auto d = threeSongs();
    const auto json = d.toJson();
    EXPECT_TRUE(json.startsWith("{\"format\": \"kv-parvane-album\", \"version\": 1, \"songs\": [")) << json;
    // The JSON stays on one line although the notes hold line breaks, so these must be escaped.
    EXPECT_FALSE(json.containsChar('\n'));
    const auto back = Data::fromJson(json);
    // Stops here on a mismatch, because the loop below indexes both lists in step.
    ASSERT_EQ(back.songs.size(), d.songs.size());
    for (size_t i = 0; i < d.songs.size(); ++i) {
        EXPECT_EQ(back.songs[i].id, d.songs[i].id);
        EXPECT_EQ(back.songs[i].title, d.songs[i].title);
        EXPECT_EQ(back.songs[i].time, d.songs[i].time);
        EXPECT_EQ(back.songs[i].projectNote, d.songs[i].projectNote);
        ASSERT_EQ(back.songs[i].channels.size(), d.songs[i].channels.size());
        for (size_t k = 0; k < d.songs[i].channels.size(); ++k) {
            EXPECT_EQ(back.songs[i].channels[k].note, d.songs[i].channels[k].note);
            EXPECT_EQ(back.songs[i].channels[k].colour, d.songs[i].channels[k].colour);
        }
    }
    EXPECT_TRUE(json.contains("\"colour\": \"\""));  // transparent: empty string

    // A recursive parser would use stack for each of these 100000 open brackets. The text also
    // ends unclosed, and the expected result is an empty album rather than a crash.
    const auto deep = "{\"format\": \"kv-parvane-album\", \"songs\": [" + juce::String::repeatedString("[", 100000);
    // songs is the number of songs expected back, 0 when the whole text is refused; time0 is then
    // not compared.
    struct Case { const char* what; juce::String json; size_t songs; juce::int64 time0; };
    // Number limits are tested from both sides: an exponent of 10 digits refuses the whole album,
    // while 1e-500000000 with 9 digits is read as 0 and 12e+2 as 1200. Long digit runs and
    // brackets inside strings must not count, even after an escaped quote. A time given as text
    // yields its leading digits, so "77abc" is 77 and "abc" is 0.
    const Case cases[] = {
        {"number time", R"({"format":"kv-parvane-album","songs":[{"id":"x","time":1234}]})", 1, 1234},
        {"text time with junk", R"({"format":"kv-parvane-album","songs":[{"id":"x","time":"77abc"}]})", 1, 77},
        {"text time without digits", R"({"format":"kv-parvane-album","songs":[{"id":"x","time":"abc"}]})", 1, 0},
        {"song without id dropped", R"({"format":"kv-parvane-album","songs":[{"title":"t"},{"id":"y"}]})", 1, 0},
        {"other format", R"({"format":"other","songs":[{"id":"x"}]})", 0, 0},
        {"songs not an array", R"({"format":"kv-parvane-album","songs":{"id":"x"}})", 0, 0},
        {"malformed", "{\"format\": \"kv-parv", 0, 0},
        {"deep nesting", deep, 0, 0},
        {"number of 19 digits", R"({"format":"kv-parvane-album","songs":[{"id":"x","time":2222222222222222222}]})", 0, 0},
        {"exponent of 10 digits", R"({"format":"kv-parvane-album","songs":[{"id":"x","time":1e5000000000}]})", 0, 0},
        {"negative exponent of 10 digits", R"({"format":"kv-parvane-album","songs":[{"id":"x","time":1E-5000000000}]})", 0, 0},
        {"exponent of 9 digits", R"({"format":"kv-parvane-album","songs":[{"id":"x","time":1e-500000000}]})", 1, 0},
        {"a short exponent", R"({"format":"kv-parvane-album","songs":[{"id":"x","time":12e+2}]})", 1, 1200},
        {"long digit run inside a string", R"({"format":"kv-parvane-album","songs":[{"id":"x","time":"1700000000000","title":"22222222222222222222"}]})", 1, 1700000000000},
        {"brackets inside strings do not count",
         R"({"format":"kv-parvane-album","songs":[{"id":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"{{{{{{{{{{{{{{{"}]})", 1, 0},
    };
    for (const auto& c : cases) {
        const auto r = Data::fromJson(c.json);
        ASSERT_EQ(r.songs.size(), c.songs) << c.what;
        // A refused album has no first song to look at.
        if (c.songs) { EXPECT_EQ(r.songs[0].time, c.time0) << c.what; }
    }
}

TEST(AlbumData, TimesShowInLocalTime) {
    struct Case { juce::int64 ms; const char* text; };
    // One winter and one summer time: 13:05 UTC shows as 14:05 in March, 14:00 UTC as 16:00 in
    // July. A fixed offset would fail one of them. Zero and negative times give empty text.
    const Case cases[] = {{kMarch9, "09.03. 14:05"}, {1719842400000, "01.07. 16:00"}, {0, ""}, {-5, ""}};
    for (const auto& c : cases) EXPECT_EQ(album::formatTime(c.ms), c.text) << c.ms;
}

TEST(AlbumData, CsvQuotesEveryFieldAndRepeatsTheSongOnEachLine) {
    const auto csv = album::makeCsv(threeSongs());
    // The column names stand without quotes, while each data field has them, with inner quotes
    // doubled. Lines follow the sorted order, and the song without channels still gets one line
    // with empty fields. Line breaks inside a note stay inside its quotes.
    const auto want = u8("Song;Projektnotiz;Kanal;Kanalnotiz;Ge\xc3\xa4ndert\r\n"
                         "\"Song 1\";\"Notiz\";\"Bass\";\"\xc3\x84rger \"\"laut\"\"\";\"09.03. 14:06\"\r\n"
                         "\"Song 1\";\"Notiz\";\"Drums\";\"&\";\"09.03. 14:06\"\r\n"
                         "\"Song 1\";\"Notiz\";\"Pad\";\"<weich>\";\"09.03. 14:06\"\r\n"
                         "\"song 2 \xf0\x9f\x8e\xb8\";\"\";\"\";\"\";\"\"\r\n"
                         "\"Song 10 \xc3\xbc" "ber \"\"Br\xc3\xbc" "cken\"\"\";\"Projekt & <Mix>\r\nzweite Zeile\";\"Stra\xc3\x9f" "e\";\"a\tb\r\nc\";\"09.03. 14:05\"\r\n"
                         "\"Song 10 \xc3\xbc" "ber \"\"Br\xc3\xbc" "cken\"\"\";\"Projekt & <Mix>\r\nzweite Zeile\";\"Keys\";\"\";\"09.03. 14:05\"\r\n");
    EXPECT_EQ(csv, want);
    // A lone line feed gains a carriage return, an existing pair is not doubled, and a lone
    // carriage return is left alone.
    EXPECT_EQ(album::toCrlf("a\nb\r\nc\rd\n"), "a\r\nb\r\nc\rd\r\n");
}

TEST(AlbumData, TheSidecarSitsHiddenBesideTheSpreadsheet) {
    // The name gets a leading dot, and .parvane takes the place of the extension.
    EXPECT_EQ(album::dataFileFor(juce::File("/m/Album 2024.xlsx")), juce::File("/m/.Album 2024.parvane"));
}

TEST(AlbumData, AtomicWritesReplaceTheTargetOrLeaveIt) {
    const notes_fixtures::TempDir temp("kv-album");
    const auto& dir = temp.dir;
    const auto target = dir.getChildFile("a.csv");
    target.replaceWithText("old");
    EXPECT_TRUE(album::writeAtomically(target, "new bytes", 9));
    EXPECT_EQ(target.loadFileAsString(), "new bytes");
    // Zero bytes are a valid write: the file is emptied, not skipped.
    EXPECT_TRUE(album::writeAtomically(target, "", 0));
    EXPECT_EQ(target.getSize(), 0);
    // The parent folder does not exist, and the write reports failure.
    EXPECT_FALSE(album::writeAtomically(dir.getChildFile("missing/x.csv"), "x", 1));
    // A target that cannot be replaced in one rename stays as it was.
    const auto folderTarget = dir.getChildFile("b.csv");
    // A folder stands where the file should go, so the replacement has to fail.
    ASSERT_TRUE(folderTarget.createDirectory());
    EXPECT_FALSE(album::writeAtomically(folderTarget, "x", 1));
    EXPECT_TRUE(folderTarget.isDirectory());
    ASSERT_TRUE(folderTarget.deleteRecursively());
    // With the folder gone, a.csv is the one file expected; a temporary file left by a failed
    // write would raise the count.
    EXPECT_EQ(dir.findChildFiles(juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), 1);  // no leftovers
}

namespace {
juce::String part(const juce::MemoryBlock& zipBytes, const char* name) {
    // Reads the block in place without copying, which works because zipBytes outlives the stream.
    juce::MemoryInputStream in(zipBytes, false);
    juce::ZipFile zip(in);
    const int i = zip.getIndexOfFileName(name);
    // A missing entry gives an empty string, just like an empty one.
    if (i < 0) return {};
    std::unique_ptr<juce::InputStream> s(zip.createStreamForEntry(i));
    return s ? s->readEntireStreamAsString() : juce::String();
}
}  // namespace

TEST(AlbumWorkbook, AnEmptyAlbumHasTitleDateAndHeaderOnly) {
    const auto x = album::makeXlsx("Leer", Data{}, juce::Time(kMarch9));
    const auto sheet = part(x, "xl/worksheets/sheet1.xml");
    const auto styles = part(x, "xl/styles.xml");
    // Style 1 is the title's, the first format requested after the default 0. The date takes 2 and
    // the header 3.
    EXPECT_TRUE(sheet.contains("<row r=\"1\" ht=\"24\" customHeight=\"1\"><c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Leer</t></is></c></row>"));
    EXPECT_TRUE(sheet.contains(u8("Stand: 09.03.2024 14:05 \xc2\xb7 erstellt von KV Parvane")));
    EXPECT_TRUE(sheet.contains("<row r=\"4\"><c r=\"A4\" s=\"3\" t=\"inlineStr\">"));
    EXPECT_FALSE(sheet.contains("<row r=\"5\""));
    // Two reserved fills plus the header's make three. The two borders are none and the thin
    // frame, and the four formats are the default, title, date and header.
    EXPECT_TRUE(styles.contains("<fills count=\"3\">"));
    EXPECT_TRUE(styles.contains("<borders count=\"2\">"));
    EXPECT_TRUE(styles.contains("<cellXfs count=\"4\">"));
    EXPECT_TRUE(part(x, "[Content_Types].xml").startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types"));
}

TEST(AlbumWorkbook, SongsAreBlocksWithSpacersFillsAndChannelBorders) {
    auto d = threeSongs();
    // Adds a third channel to "Song 10", which moves the last row from 12 to 13. It has a colour
    // but no name.
    d.songs[0].channels.push_back({"", juce::Colour(0xFF102030u), "colour without name"});
    // Puts the forbidden characters between "c" and "end", so the cleaned note must read "cend".
    // "\x01" stands apart from "end" because its e would count as a hex digit.
    d.songs[0].channels[0].note += juce::String::charToString(0xFFFE) + juce::String::charToString(0xFFFF) + "\x01" + "end";
    const auto x = album::makeXlsx("Album", d, juce::Time(kMarch9));
    const auto sheet = part(x, "xl/worksheets/sheet1.xml");
    const auto styles = part(x, "xl/styles.xml");
    // Song 1 (rows 5-7), spacer 8, song 2 (9), spacer 10, Song 10 (11-13).
    EXPECT_TRUE(sheet.contains("<row r=\"8\" ht=\"5\" customHeight=\"1\"/>"));
    EXPECT_TRUE(sheet.contains("<row r=\"10\" ht=\"5\" customHeight=\"1\"/>"));
    EXPECT_TRUE(sheet.contains("<row r=\"13\">"));
    EXPECT_FALSE(sheet.contains("<row r=\"14\""));
    EXPECT_TRUE(sheet.contains("<c r=\"A6\" s=\"")) ;
    EXPECT_TRUE(sheet.contains("\"/><c r=\"B6\""));  // later rows: formatted empty A and B
    EXPECT_TRUE(styles.contains("<fgColor rgb=\"FFFFF6E3\"/>"));
    EXPECT_TRUE(styles.contains("<fgColor rgb=\"FFEAF7F8\"/>"));
    EXPECT_TRUE(styles.contains("<bottom style=\"medium\"><color rgb=\"FFE0A030\"/></bottom>"));
    // First and last position being equal means that the border occurs exactly once.
    EXPECT_EQ(styles.indexOf("<bottom style=\"medium\"><color rgb=\"FFE0A030\"/>"),
              styles.lastIndexOf("<bottom style=\"medium\"><color rgb=\"FFE0A030\"/>"));  // shared by Bass and Drums
    EXPECT_FALSE(styles.contains("FF102030"));  // a colour without a name uses the song's fill
    // The note went in with CR LF; the line feed is kept and the carriage return dropped.
    EXPECT_TRUE(sheet.contains("a\tb\nc"));
    EXPECT_FALSE(sheet.contains("\r"));
    EXPECT_TRUE(sheet.contains("\"&amp;\"") || sheet.contains(">&amp;<"));
    EXPECT_TRUE(sheet.contains("&lt;weich&gt;"));
    EXPECT_TRUE(sheet.contains(u8("\xc3\x84rger &quot;laut&quot;")));
    EXPECT_FALSE(sheet.contains(juce::String::charToString(0xFFFE)));
    EXPECT_FALSE(sheet.contains(juce::String::charToString(0xFFFF)));
    EXPECT_TRUE(sheet.contains("cend"));
    EXPECT_TRUE(part(x, "xl/workbook.xml").contains("<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">Album!$4:$4</definedName>"));
}

// Writes the three-song album as CSV (with CR LF inside notes, as the reader writes it) and as a
// workbook for the outside checks of the notes_album_files test.
TEST(AlbumWorkbook, TheThreeSongAlbumIsWrittenForOutsideChecks) {
    const auto dir = juce::File(KV_BINARY_DIR).getChildFile("test-artifacts/notes-lib");
    ASSERT_TRUE(notes_fixtures::sharedDirectory(dir));  // the three outside checks run this case too
    const auto d = threeSongs();
    // Adds carriage returns to lone line feeds within notes; the pairs that makeCsv wrote stay as
    // they are.
    const auto csv = album::toCrlf(album::makeCsv(d));
    ASSERT_TRUE(album::writeAtomically(dir.getChildFile("album.csv"), csv.toRawUTF8(), csv.getNumBytesAsUTF8()));
    const auto xlsx = album::makeXlsx("Album", d, juce::Time(kMarch9));
    ASSERT_TRUE(album::writeAtomically(dir.getChildFile("album.xlsx"), xlsx.getData(), xlsx.getSize()));
    // The expected cells, one row a line, fields joined by a unit separator.
    juce::String cells;
    // Same order and same blank channel as makeCsv and makeXlsx, so rows can be compared one by
    // one. Title, project note and time repeat on each row as in the CSV, whereas the workbook
    // shows them once per song.
    for (const auto& s : d.sorted()) {
        auto channels = s.channels;
        if (channels.empty()) channels.push_back({});
        for (const auto& c : channels)
            cells << s.title << "\x1f" << s.projectNote.trim() << "\x1f" << c.name << "\x1f" << c.note.trim() << "\x1f"
                  << album::formatTime(s.time) << "\x1e";
    }
    // Writes UTF-8 without a byte order mark, and the null pointer leaves line endings alone, so
    // the CR LF inside notes survives.
    ASSERT_TRUE(dir.getChildFile("album.cells").replaceWithText(cells, false, false, nullptr));
}

// The reader's model, window, command line and hand-over, in process (no display needed).
#include "CommandLine.h"
#include "ReaderComponent.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

using namespace notes_fixtures;
namespace col = kelvane::col;

namespace {
// Keeps JUCE's GUI and message thread set up for the whole run, so the tests can create components
// without doing it themselves.
struct Gui : ::testing::Environment {
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
    void SetUp() override { init = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { init.reset(); }
};
// Registered while statics are initialised, before the tests run. GoogleTest takes ownership of
// the pointer and deletes it.
const auto* const kGui = ::testing::AddGlobalTestEnvironment(new Gui);

juce::String u8(const char* s) { return juce::String::fromUTF8(s); }

// A project that covers the cases of readSong(): a plug-in note without a track colour, one with a
// colour, a DAW note whose name differs from a plug-in name only in case, and a DAW note with no
// plug-in counterpart.
Bytes cubaseWithPluginBass() {
    Record bass;
    bass.note = "Plug-in Bass";
    bass.trackName = "Bass";
    Record keys;
    keys.note = "Keys Notiz";
    keys.trackName = "Keys";
    keys.trackColour = "E0A030";
    return cubaseProject({{"MAudioTrackEvent", "bass", "DAW Bass", false}, {"MAudioTrackEvent", "Drums", "DAW Drums", false}},
                         record(bass) + record(keys));
}

std::vector<juce::String> titles(const std::vector<NotesList::Card>& cards) {
    std::vector<juce::String> out;
    for (const auto& c : cards) out.push_back(c.title);
    return out;
}
}  // namespace

// Of the ten paths three count as projects. The others are hidden, lie in a backup or auto-save
// folder, have the wrong extension, sit three folders down, or are a ProjectData file on its own.
TEST(ReaderSongs, FoldersStandForTheProjectsTwoLevelsDown) {
    TempDir t;
    for (const char* p : {"A.cpr", "Backup/B.cpr", ".hidden.cpr", "A.cpr.bak", "x/y/C.rpp", "x/y/z/D.rpp", "My Auto Save/E.cpr",
                          "notes.txt", "P.logicx/Alternatives/000/ProjectData", "ProjectData"})
        t.write(p, "x");
    // Sorted because the order in which a folder lists its files is not fixed.
    auto names = [](const juce::Array<juce::File>& files) {
        juce::StringArray s;
        for (const auto& f : files) s.add(f.getFileName());
        s.sort(false);
        return s.joinIntoString(",");
    };
    EXPECT_EQ(names(ReaderComponent::projectFilesIn(t.dir)), "A.cpr,C.rpp,P.logicx");
    // An item named directly is not filtered, so even a text file comes back.
    EXPECT_EQ(names(ReaderComponent::projectFilesIn(t.dir.getChildFile("notes.txt"))), "notes.txt");
    // The Logic folder comes back as itself, not as the ProjectData inside it.
    EXPECT_EQ(names(ReaderComponent::projectFilesIn(t.dir.getChildFile("P.logicx"))), "P.logicx");
}

// Three cards come from four notes, because the DAW's "bass" joins the plug-in's "Bass".
TEST(ReaderSongs, PluginCardsComeFirstAndTakeTheDawNoteOfTheirChannel) {
    TempDir t;
    const auto song = ReaderComponent::readSong(t.write("s.cpr", cubaseWithPluginBass()));
    // Plug-in cards keep their own order and come before Drums, which exists only in the DAW.
    ASSERT_EQ(titles(song.cards), (std::vector<juce::String>{"Bass", "Keys", "Drums"}));
    EXPECT_EQ(song.cards[0].note, "Plug-in Bass\n\nCubase-Notiz:\nDAW Bass");
    EXPECT_EQ(song.cards[0].tag, "KV PARVANE");
    // The Bass record sets no track colour, so its bar is the translucent default; Keys below
    // shows the colour it was given.
    EXPECT_EQ(song.cards[0].colour, col::cyan.withAlpha(uint8_t(178)));
    EXPECT_EQ(song.cards[1].colour, juce::Colour(0xFFE0A030u));
    EXPECT_EQ(song.cards[2].tag, "");
    EXPECT_EQ(song.cards[2].colour, col::faint);
    // A missing file gives a song with the reason as its note, not a failure to load.
    const auto missing = ReaderComponent::readSong(t.dir.getChildFile("gone.cpr"));
    EXPECT_EQ(missing.projectNote, u8("Die Datei l\xc3\xa4sst sich nicht lesen."));
    EXPECT_TRUE(missing.cards.empty());
}

// The songs lie in two folders under Album, so the heading can only come from climbing above the
// first song's folder. The capitals and the 2 against 10 check the natural order of titles.
TEST(ReaderSongs, LoadsSortHeadAndAppend) {
    TempDir t;
    const auto a = t.write("M/Album/A/Song 10.rpp", reaperProject("", {{"Bass", "eins", {}}}));
    const auto b = t.write("M/Album/B/song 2.rpp", reaperProject("", {{"Bass", "zwei", {}}}));
    const auto c = t.write("M/Album/B/Song 1.rpp", reaperProject("", {{"Keys", "drei", {}}}));
    t.dir.getChildFile("empty").createDirectory();
    ReaderComponent r;
    juce::uint32 now = 1000;
    // The lambda reads now by reference, so the loop below moves the reader's clock by changing
    // the variable.
    r.clock = [&] { return now; };
    struct Case { const char* what; juce::Array<juce::File> items; bool append; const char* heading; std::vector<juce::String> songs; };
    // The cases share one reader and run in order: "again appended" needs the three songs of the
    // case before it. Scanning M finds them again, since their folders lie exactly two levels
    // down, and each is skipped as already loaded.
    const Case cases[] = {
        {"one song: its file name", {a}, false, "Song 10", {"Song 10"}},
        {"several: the folder holding all", {a, b, c}, false, "Album", {"Song 1", "song 2", "Song 10"}},
        {"again appended adds nothing", {t.dir.getChildFile("M")}, true, "Album", {"Song 1", "song 2", "Song 10"}},
        {"nothing found: the item's name", {t.dir.getChildFile("empty")}, false, "empty", {}},
        {"no item", {}, false, "", {}},
    };
    for (const auto& cs : cases) {
        // A new time for each case shows that every load is stamped, including those that add
        // nothing or have no items.
        now += 10;
        r.load(cs.items, cs.append);
        EXPECT_EQ(r.getHeading(), cs.heading) << cs.what;
        std::vector<juce::String> got;
        for (const auto& s : r.loadedSongs()) got.push_back(s.title);
        EXPECT_EQ(got, cs.songs) << cs.what;
        EXPECT_EQ(r.getLastLoadTime(), now) << cs.what;
    }
}

// Two songs are loaded, so the cards form blocks with headers "a" and "b". Each case checks the
// visible titles, the hit count and whether the exports are enabled.
TEST(ReaderSearch, TermsFilterCardsAndHeadersStayWithTheirHits) {
    TempDir t;
    ReaderComponent r;
    r.load({t.write("a.rpp", reaperProject("Projekt A", {{"Bass", "tief und laut", {}}, {"Keys", "laut", {}}})),
            t.write("b.rpp", reaperProject("", {{"Gitarre", "\"Zitat\" leise", {}}}))},
           false);
    struct Case { const char* search; std::vector<juce::String> visible; int hits; };
    // Without a search, headers are shown but not counted, hence 3 hits for five entries. "LAUT
    // tief" needs both words and leaves only Bass. Quotes belong to the term: the note reads
    // "Zitat" leise with the closing quote after the first word, so the term "Zitat leise" in
    // quotes finds nothing.
    const Case cases[] = {
        {"", {"a", "Bass", "Keys", "b", "Gitarre"}, 3},
        {"laut", {"a", "Bass", "Keys"}, 2},
        {"LAUT tief", {"a", "Bass"}, 1},
        {"projekt", {"a"}, 1},  // a matching header counts
        {"\"Zitat\"", {"b", "Gitarre"}, 1},
        {"\"Zitat leise\"", {}, 0},
        {"  bass   ", {"a", "Bass"}, 1},
        {"nirgends", {}, 0},
    };
    for (const auto& c : cases) {
        // No notification is sent, so the explicit applyFilter() below is the call being tested.
        r.getSearchBox().setText(c.search, juce::dontSendNotification);
        r.applyFilter();
        EXPECT_EQ(titles(r.visibleCards()), c.visible) << c.search;
        EXPECT_EQ(r.getHitCount(), c.hits) << c.search;
        EXPECT_EQ(r.exportsEnabled(), !c.visible.empty()) << c.search;
    }
}

// Covers each form of the status line: one song, several songs, singular and plural, and the two
// errors.
TEST(ReaderSearch, TheStatusLineCountsSongsCardsAndHits) {
    TempDir t;
    t.dir.getChildFile("nothing").createDirectory();
    ReaderComponent r;
    const auto one = t.write("one.rpp", reaperProject("", {{"Bass", "n", {}}}));
    struct Case { const char* what; juce::Array<juce::File> items; const char* search; const char* status; bool error; };
    // The text file is read without an error, so it counts as a song of an unknown DAW with no
    // notes. The missing file and the folder without projects are the two cases that set the error
    // flag.
    const Case cases[] = {
        {"one reaper card", {one}, "", "Reaper  \xc2\xb7  1 Kanalnotiz", false},
        {"with a search", {one}, "bass", "Reaper  \xc2\xb7  1 Kanalnotiz  \xc2\xb7  1 Treffer", false},
        {"two songs", {one, t.write("two.rpp", reaperProject("", {{"A", "x", {}}, {"B", "y", {}}}))}, "", "2 Songs  \xc2\xb7  3 Kanalnotizen", false},
        {"unknown daw", {t.write("u.txt", "hello")}, "", "Unbekannte DAW  \xc2\xb7  0 Kanalnotizen", false},
        {"unreadable", {t.dir.getChildFile("gone.cpr")}, "", "Die Datei l\xc3\xa4sst sich nicht lesen.", true},
        {"no project in folder", {t.dir.getChildFile("nothing")}, "", "Keine Projektdatei gefunden (Cubase .cpr, Logic .logicx, Reaper .rpp)", true},
    };
    for (const auto& c : cases) {
        // The search text is set before the load, and load() has to apply it by itself.
        r.getSearchBox().setText(c.search, juce::dontSendNotification);
        r.load(c.items, false);
        bool error = false;
        EXPECT_EQ(r.statusText(&error), u8(c.status)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST(ReaderViews, TextAndAlbumDataOfWhatIsLoaded) {
    TempDir t;
    ReaderComponent r;
    // A single song with a project note and no channels gives one flat card titled "Projekt",
    // without a song header.
    r.load({t.write("p.rpp", reaperProject("abc", {}))}, false);
    EXPECT_EQ(r.asText(), "== Projekt ==\nabc");
    r.load({t.write("s.cpr", cubaseWithPluginBass()), t.write("p2.rpp", reaperProject("pn", {{"X", "x", {}}}))}, false);
    // p2 sorts before s. The second song has no project note, so its header is followed directly
    // by the blank line.
    EXPECT_EQ(r.asText(), "##### p2 #####\npn\n\n== X ==\nx\n\n##### s #####\n\n== Bass ==\nPlug-in Bass\n\nCubase-Notiz:\nDAW Bass\n\n"
                          "== Keys ==\nKeys Notiz\n\n== Drums ==\nDAW Drums");
    // Hides every card, which shows that the album data and the exports below don't depend on the
    // search.
    r.getSearchBox().setText("nothing at all", juce::dontSendNotification);
    r.applyFilter();
    const auto d = r.asAlbumData();  // every song, whatever the search shows
    ASSERT_EQ(d.songs.size(), 2u);
    // The ids are the positions in the sorted list, so p2 is 0 and s is 1.
    EXPECT_EQ(d.songs[0].id, "0");
    EXPECT_EQ(d.songs[1].id, "1");
    ASSERT_EQ(d.songs[1].channels.size(), 3u);
    EXPECT_TRUE(d.songs[1].channels[0].colour.isTransparent());  // translucent default: no colour
    EXPECT_EQ(d.songs[1].channels[1].colour, juce::Colour(0xFFE0A030u));
    EXPECT_EQ(d.songs[1].channels[2].colour, col::faint);
    EXPECT_GT(d.songs[0].time, 0);

    // The export forces its extension and writes all songs.
    const auto chosen = t.dir.getChildFile("x.txt");
    // Both calls get x.txt and must write x.csv and x.xlsx beside it; further down the test checks
    // that x.txt itself was not created.
    EXPECT_TRUE(r.writeExport(chosen, "csv"));
    EXPECT_TRUE(r.writeExport(chosen, "xlsx"));
    const auto csv = t.dir.getChildFile("x.csv").loadFileAsString();
    // Fields are quoted and separated by semicolons.
    EXPECT_TRUE(csv.contains("\"Keys\";\"Keys Notiz\""));
    // Line breaks inside a note leave as CR LF, although the card holds plain line feeds.
    EXPECT_TRUE(csv.contains("\"Plug-in Bass\r\n\r\nCubase-Notiz:\r\nDAW Bass\""));
    EXPECT_TRUE(t.dir.getChildFile("x.xlsx").getSize() > 500);
    EXPECT_FALSE(chosen.exists());
    // The folder doesn't exist, so the write has to fail and say so through its return value.
    EXPECT_FALSE(r.writeExport(t.dir.getChildFile("missing/y.csv"), "csv"));
}

// Fixes the geometry in numbers at a width of 600, first for an empty list, then for flat cards,
// then for song blocks. A change to the spacing in the layout has to be matched here.
TEST(NotesListLayout, FlatAndGroupedCardsStackAsDrawn) {
    NotesList l;
    auto lay = l.layout(600);
    EXPECT_TRUE(lay.items.empty());
    EXPECT_FLOAT_EQ(lay.height, 4.0f);

    l.cards = {{"P", "PROJEKTNOTIZ", "", col::orange, col::orange, false}, {"A", "", "", col::faint, col::label, false}};
    lay = l.layout(600);
    ASSERT_EQ(lay.items.size(), 2u);
    EXPECT_EQ(lay.items[0].bounds, juce::Rectangle<float>(4, 4, 592, 40));
    // The second card starts at 4 + 40 + 10 = 54: top margin, first card, gap. The total of 104
    // includes one more gap after the last card.
    EXPECT_EQ(lay.items[1].bounds, juce::Rectangle<float>(4, 54, 592, 40));
    EXPECT_FLOAT_EQ(lay.height, 104.0f);

    // S1 has no channel cards and S2 has two, so a header alone and a header with cards are both
    // measured.
    l.cards = {{"S1", "SONG", "", col::orange, col::orange, true}, {"S2", "SONG", "", col::orange, col::orange, true},
               {"a", "", "", col::faint, col::label, false}, {"b", "", "x", col::faint, col::label, false}};
    lay = l.layout(600);
    ASSERT_EQ(lay.blocks.size(), 2u);
    EXPECT_EQ(lay.blocks[0].bounds, juce::Rectangle<float>(4, 4, 592, 52));  // a header alone: its height
    // Below the first block of 52 comes a gap of 18, which puts the second block at 74.
    EXPECT_FLOAT_EQ(lay.blocks[1].bounds.getY(), 4 + 52 + 18);
    // Headers are items too: S1, S2, a and b make four, so items 2 and 3 are the channel cards.
    // The first card under a header has no divider, the one after it has.
    ASSERT_EQ(lay.items.size(), 4u);
    EXPECT_EQ(lay.items[2].kind, NotesList::channelCard);
    EXPECT_FALSE(lay.items[2].divider);
    EXPECT_TRUE(lay.items[3].divider);
    // A channel card is indented to x 30 and ends at 595, one pixel inside the block's right edge
    // at 596.
    EXPECT_EQ(lay.items[2].bounds, juce::Rectangle<float>(30, 74 + 52, 565, 40));
    // The note is measured at the width left inside the card, 50 less than the card's own 565.
    const float noteH = noteHeight("x", 565 - 50);
    EXPECT_GT(noteH, 6.0f);
    EXPECT_FLOAT_EQ(lay.items[3].bounds.getHeight(), 40 + noteH);
    // From the block's top at 74: header 52, card a 40, card b 40 plus its note, 4 at the foot of
    // the block and 18 after it.
    EXPECT_FLOAT_EQ(lay.height, 74 + 52 + 40 + 40 + noteH + 4 + 18);

    // A note that wraps is as tall as the lines it is drawn in.
    const auto longNote = juce::String::repeatedString("Wort ", 80);
    EXPECT_GT(noteHeight(longNote, 300), 3 * noteHeight("Wort", 300) - 12);
}

// Blanks and tabs separate tokens, both kinds of quotes hold one together and are removed, an
// empty quoted token is dropped, and a quote left open runs to the end.
TEST(ReaderCommandLine, TokensKeepQuotedPathsTogether) {
    struct Case { const char* line; bool trim; std::vector<juce::String> tokens; };
    const Case cases[] = {
        {"--snapshot a.cpr out.png", true, {"--snapshot", "a.cpr", "out.png"}},
        {"\"/M/My Song.rpp\"  b.cpr\t\"\"", true, {"/M/My Song.rpp", "b.cpr"}},
        {"'single' \"end", true, {"single", "end"}},
        {"", true, {}},
    };
    for (const auto& c : cases) {
        const auto t = reader::tokens(c.line, c.trim);
        EXPECT_EQ(std::vector<juce::String>(t.begin(), t.end()), c.tokens) << c.line;
    }
    // The running instance may have another working directory, so relative paths are made absolute
    // before they are sent. The option and the absolute path stay as they are, and everything is
    // quoted.
    const auto line = reader::handOverLine(juce::StringArray{"a b.rpp", "-x", "/abs.cpr"}, juce::File("/work"));
    EXPECT_EQ(line, "\"/work/a b.rpp\" \"-x\" \"/abs.cpr\"");
    // The way back: splitting the line gives the same three arguments, with the blank in the path
    // intact.
    const auto back = reader::tokens(line, false);
    EXPECT_EQ(std::vector<juce::String>(back.begin(), back.end()), (std::vector<juce::String>{"/work/a b.rpp", "-x", "/abs.cpr"}));
}

// Relative names are resolved against the folder passed in, here the temporary one, and not
// against the directory the test runs in.
TEST(ReaderCommandLine, HeadlessOutputsReplaceOnlyWhenWrittenAndNeverAnInput) {
    TempDir t;
    const auto song = t.write("song.rpp", reaperProject("PN", {{"Bass", "a <b>", {}}}));
    juce::String error;
    EXPECT_EQ(reader::runHtml({"--html", "song.rpp", "p.html"}, t.dir, error), 0);
    const auto page = t.dir.getChildFile("p.html").loadFileAsString();
    EXPECT_TRUE(page.startsWith("<!doctype html>"));
    // Markup characters in a note must reach the page escaped, or they would be taken as tags.
    EXPECT_TRUE(page.contains("a &lt;b&gt;"));

    struct Case { const char* what; juce::StringArray tokens; bool html; int rc; };
    // Two ways to fail in both modes: the output is one of the inputs, or its folder is missing.
    // Each must return 1 and give a reason.
    const Case cases[] = {
        {"html over its input", {"--html", "song.rpp", "song.rpp"}, true, 1},
        {"snapshot over an input", {"--snapshot", "song.rpp", "song.rpp"}, false, 1},
        {"html into a missing folder", {"--html", "song.rpp", "no/such/p.html"}, true, 1},
        {"snapshot into a missing folder", {"--snapshot", "song.rpp", "no/such/r.png"}, false, 1},
    };
    for (const auto& c : cases) {
        error = {};
        const int rc = c.html ? reader::runHtml(c.tokens, t.dir, error) : reader::runSnapshot(c.tokens, t.dir, error);
        EXPECT_EQ(rc, c.rc) << c.what;
        EXPECT_TRUE(error.isNotEmpty()) << c.what;
    }
    // The input still starts like a Reaper project, so neither attempt to write over it has
    // touched it.
    EXPECT_TRUE(song.loadFileAsString().startsWith("<REAPER_PROJECT"));

    // "--search" just before the output is an item, and the snapshot still comes out.
    EXPECT_EQ(reader::runSnapshot({"--snapshot", "song.rpp", "--search", "r.png"}, t.dir, error), 0);
    const auto img = juce::ImageFileFormat::loadFrom(t.dir.getChildFile("r.png"));
    // The picture is twice the component's default size of 860 by 580.
    EXPECT_EQ(img.getWidth(), 1720);
    EXPECT_EQ(img.getHeight(), 1160);
}

// A file larger than any project is refused before it is read: the headless modes fail with the
// reason and write nothing, the window says so in its status line. A sparse file takes no disk.
TEST(ReaderCommandLine, AFileOverOneGigabyteIsRefusedUnread) {
    TempDir t;
    t.write("song.rpp", reaperProject("PN", {{"Bass", "tief", {}}}));
    const auto big = t.dir.getChildFile("big.rpp");
    ASSERT_TRUE(big.create().wasOk());
    // One byte over the limit, the smallest size that has to be refused.
    ASSERT_EQ(::truncate(big.getFullPathName().toRawUTF8(), off_t(dawnotes::kMaxProjectBytes + 1)), 0);
    // Nothing of the big file is read: only the real project beside it, once. JUCE reads its font
    // list with the first drawing of the process; a snapshot of the real project does that first.
    const auto songBytes = t.dir.getChildFile("song.rpp").getSize();
    juce::String warmError;
    ASSERT_EQ(reader::runSnapshot({"--snapshot", "song.rpp", "warm.png"}, t.dir, warmError), 0) << warmError;
    struct Case { const char* what; juce::StringArray tokens; bool html; juce::int64 bytesRead; };
    // In the mixed case the real project is read in full and the run still fails, because one
    // refused input is enough.
    const Case cases[] = {
        {"the page", {"--html", "big.rpp", "p.html"}, true, 0},
        {"a snapshot", {"--snapshot", "big.rpp", "r.png"}, false, 0},
        {"a snapshot beside a real project", {"--snapshot", "song.rpp", "big.rpp", "--search", "Bass", "s.png"}, false,
         songBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        juce::String error;
        // Created just before the call and new for each case, so it doesn't include bytes read by
        // earlier cases.
        ThreadReadCounter read;
        // Without the system's counter the comparison below would say nothing, so the test stops
        // here instead of passing.
        ASSERT_TRUE(read.available()) << "no /proc/thread-self/io: the test cannot see what was read";
        const int rc = c.html ? reader::runHtml(c.tokens, t.dir, error) : reader::runSnapshot(c.tokens, t.dir, error);
        EXPECT_EQ(read.bytes(), c.bytesRead) << "bytes were read before the file was refused";
        EXPECT_EQ(rc, 1);
        // The literal is split after \x9f because the "e" that follows is itself a hex digit and
        // would be taken into the escape.
        EXPECT_EQ(error, u8("gr\xc3\xb6\xc3\x9f" "er als 1 GB, also kein Projekt: ") + big.getFullPathName());
        // The output is the last token in each of these command lines.
        EXPECT_FALSE(t.dir.getChildFile(c.tokens[c.tokens.size() - 1]).exists());
    }
    ReaderComponent reader;
    ThreadReadCounter read;
    // The window goes through the same refusal but shows it in the status line, as a single failed
    // song does.
    reader.load({big}, false);
    EXPECT_EQ(read.bytes(), 0) << "the window read bytes before it refused the file";
    bool isError = false;
    EXPECT_EQ(reader.statusText(&isError), u8(dawnotes::kTooLargeText));
    EXPECT_TRUE(isError);
}

// Runs Session with a clock set by the test. The time counts from the most recent load, so the
// second case still adds although it comes 3.999 s after the first file.
TEST(ReaderHandOver, LaterStartsAddWithinThreeSecondsAndReplaceAfter) {
    TempDir t;
    const auto a = t.write("a.rpp", reaperProject("", {{"A", "a", {}}}));
    const auto b = t.write("b.rpp", reaperProject("", {{"B", "b", {}}}));
    const auto c = t.write("c.rpp", reaperProject("", {{"C", "c", {}}}));
    ReaderComponent r;
    // 4096 ms before the 32-bit counter overflows. The first two steps add up to 3999 and stay
    // below the limit; the third, of 5000, goes past it to 4903, so the elapsed time must be
    // computed with wrapping arithmetic.
    juce::uint32 now = 0xFFFFF000u;  // the counter wraps in between
    r.clock = [&] { return now; };
    reader::Session s;
    s.cwd = t.dir;
    // No reader is set yet, so the line can't be loaded. It is kept in pending, and false tells
    // the caller that nothing was shown.
    EXPECT_FALSE(s.anotherInstanceStarted("\"a.rpp\""));  // before the window: kept
    EXPECT_EQ(s.pending.size(), 1);
    s.reader = &r;
    s.openFiles(s.pending, false);
    struct Case { const char* what; juce::uint32 later; const char* line; size_t songs; };
    // 2999 ms still adds and exactly 3000 replaces. The -psn argument must be dropped, or the
    // count in the second case would not be 3.
    const Case cases[] = {
        {"1 s later adds", 1000, "\"b.rpp\"", 2},
        {"2.999 s later adds", 2999, "-psn_0_1 \"c.rpp\"", 3},
        {"5 s later replaces", 5000, "\"a.rpp\"", 1},
        {"3 s later replaces", 3000, "\"" "b.rpp" "\"", 1},
    };
    for (const auto& cs : cases) {
        // Each step starts from the previous load, since every load stamps the reader's clock
        // again.
        now += cs.later;
        EXPECT_TRUE(s.anotherInstanceStarted(cs.line)) << cs.what;
        EXPECT_EQ(r.loadedSongs().size(), cs.songs) << cs.what;
    }
    (void)b;
    (void)c;
    (void)a;
}

TEST(ReaderHandOver, TheSocketCarriesBoundedMessagesOfThisUser) {
    TempDir t;
    // Puts the socket into the temporary folder, so the test can't reach a reader that is really
    // running.
    setenv("XDG_RUNTIME_DIR", t.dir.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ(reader::socketPath(), t.dir.getChildFile("kv-parvane-reader.sock").getFullPathName());
    // With no listener the call has to return false, which is how a first start knows that it must
    // open its own window.
    EXPECT_FALSE(reader::sendToRunningInstance("nobody listens"));
    // A socket file left by a reader that ended uncleanly does not stop the next one.
    t.dir.getChildFile("kv-parvane-reader.sock").replaceWithText("stale");
    juce::StringArray got;
    juce::String error;
    auto listener = reader::InstanceListener::start([&](const juce::String& m) { got.add(m); }, error);
    ASSERT_NE(listener, nullptr) << error;
    juce::String second;
    // While the first listener is alive a second one must not take over its socket.
    EXPECT_EQ(reader::InstanceListener::start([](const juce::String&) {}, second), nullptr);  // one listener a user
    EXPECT_TRUE(reader::sendToRunningInstance(u8("\"/m/S\xc3\xa4tze.rpp\"")));
    // A message this long is refused at the sender, and the count of two below confirms that it
    // isn't delivered.
    EXPECT_FALSE(reader::sendToRunningInstance(juce::String::repeatedString("x", 70000)));
    EXPECT_TRUE(reader::sendToRunningInstance(""));  // a start without files still reaches it
    // Messages arrive through the message loop, which nobody else runs here, so it is pumped in
    // steps of 10 ms. After 500 rounds, about 5 s, the loop gives up.
    for (int i = 0; i < 500 && got.size() < 2; ++i) juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[1], "");
    EXPECT_EQ(got[0], u8("\"/m/S\xc3\xa4tze.rpp\""));
    // Ending the listener must also remove the socket file.
    listener.reset();
    EXPECT_FALSE(t.dir.getChildFile("kv-parvane-reader.sock").exists());
    // The environment belongs to the whole process, so it is cleared for the tests that follow.
    unsetenv("XDG_RUNTIME_DIR");
}

// Compares three drawings of the same window, before, during and after a drag. Calling the drag
// methods directly makes this possible without a display.
TEST(ReaderWindow, AFreshWindowShowsTheDropHintAndADragTurnsItsOutlineCyan) {
    ReaderComponent r;
    EXPECT_FALSE(r.exportsEnabled());
    // The heading itself is empty; the "Keine Datei" in the window is put in by paint().
    EXPECT_EQ(r.getHeading(), "");
    const auto before = r.createComponentSnapshot(r.getLocalBounds(), true, 1.0f);
    r.fileDragEnter({"/x.cpr"}, 10, 10);
    const auto during = r.createComponentSnapshot(r.getLocalBounds(), true, 1.0f);
    r.fileDragExit({"/x.cpr"});
    const auto after = r.createComponentSnapshot(r.getLocalBounds(), true, 1.0f);
    // Pixels where the dashed outline is drawn: they are bluer during the drag, and come back.
    int cyanDuring = 0, cyanOutside = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x) {
            const auto b = before.getPixelAt(x, y), d = during.getPixelAt(x, y), a = after.getPixelAt(x, y);
            // Each comparison is true or false and adds 1 or 0. A pixel counts as cyan if its
            // green rose by more than 60 and its blue exceeds its red by more than 60.
            cyanDuring += d.getGreen() > b.getGreen() + 60 && d.getBlue() > d.getRed() + 60;
            cyanOutside += a != b;
        }
    EXPECT_GT(cyanDuring, 200);
    // After the drag every pixel must be as it was before.
    EXPECT_EQ(cyanOutside, 0);
    const auto dir = juce::File(KV_BINARY_DIR).getChildFile("test-artifacts/notes-reader");
    dir.createDirectory();
    juce::FileOutputStream out(dir.getChildFile("fresh-window.png"));
    // The saved picture is only for looking at; if the file can't be opened, the test still
    // passes.
    if (out.openedOk()) {
        // JUCE opens an existing file for appending, so the stream goes back to the start and cuts
        // off the picture of an earlier run.
        out.setPosition(0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream(during, out);
    }
}

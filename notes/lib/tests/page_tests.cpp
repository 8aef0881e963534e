// The HTML notes page of a project.
#include "fixtures.h"
#include "notes/QuickLookHtml.h"

#include <gtest/gtest.h>

using dawnotes::ProjectReport;

namespace {
using Row = ProjectReport::Row;
// Sets ok, because a report counted as failed would not be shown as a channel list. Fields that a
// test leaves alone, such as the project notes, keep their defaults.
ProjectReport report(std::vector<Row> rows, const char* daw = "Cubase") {
    ProjectReport r;
    r.ok = true;
    r.daw = daw;
    r.rows = std::move(rows);
    return r;
}
// The channel rows of a page: name, note and bar colour of each, in order.
struct Shown { juce::String name, note, bar; bool tag; };
// Reads the rows back out of the HTML by plain text search. Each turn moves rest behind the next
// row opening, so the first match of a later search belongs to the current row as long as the page
// writes a bar and a name for it. A change to the class names or to the nesting of the divs has to
// be followed here.
std::vector<Shown> rowsOf(const juce::String& page) {
    std::vector<Shown> out;
    // JUCE returns an empty string when the marker is missing, so a page without a row block gives
    // an empty list.
    auto rest = page.fromFirstOccurrenceOf("<div class=\"rows\">", false, false);
    while (rest.contains("<div class=\"row\">")) {
        rest = rest.fromFirstOccurrenceOf("<div class=\"row\">", false, false);
        Shown s;
        s.bar = rest.fromFirstOccurrenceOf("background:", false, false).upToFirstOccurrenceOf("\"", false, false);
        const auto name = rest.fromFirstOccurrenceOf("<div class=\"name\">", false, false).upToFirstOccurrenceOf("</div>", false, false);
        s.tag = name.contains("<span class=\"tag\">KV PARVANE</span>");
        // Without a tag upToFirstOccurrenceOf returns the whole text, so an untagged name stays
        // complete.
        s.name = name.upToFirstOccurrenceOf("<span", false, false);
        // The note is searched only up to the two closing divs that end the row. Otherwise a row
        // without a note, such as Track 10, would pick up the note of the row after it.
        const auto row = rest.upToFirstOccurrenceOf("</div></div>", false, false);
        s.note = row.contains("<div class=\"note\">") ? row.fromFirstOccurrenceOf("<div class=\"note\">", false, false)
                                                           .upToFirstOccurrenceOf("</div>", false, false)
                                                     : juce::String();
        out.push_back(s);
    }
    return out;
}
}  // namespace

TEST(NotesPage, ChannelsAreMergedSortedAndColoured) {
    // Six rows go in and five come out, because bass and Bass differ only in case and are merged.
    // The name of the plug-in row wins, its note comes first, and the DAW note follows under its
    // own heading without its trailing line break.
    const auto page = quicklook::htmlForReport(
        report({{"bass", "DAW note\r\n", false, {}},
                {"Track 10", "", false, {}},
                {"Bass", "Plug-in note", true, juce::Colour(0xFF1E90FFu)},
                {"track 2", "a<b & \"c\"", true, {}},
                {"Track 1", "Zeile 1\r\nZeile 2\nZeile 3", false, {}},
                {"", "ohne", true, {}}}),
        "song");
    const auto rows = rowsOf(page);
    // This has to stop the test on a wrong count, since the loop below uses the index of a row to
    // read want, which has five entries.
    ASSERT_EQ(rows.size(), 5u);
    struct Want { const char* name; const char* note; const char* bar; bool tag; };
    // Numbers in names sort by value, so the order is 1, 2, 10 and not 1, 10, 2. The unnamed
    // channel sorts under its substitute name. A bar takes the plug-in's colour if there is one,
    // else #3AB3BB for a plug-in row and #585B61 for a row that comes from the DAW alone.
    const Want want[] = {
        {"Bass", "Plug-in note<br><br>Cubase-Notiz:<br>DAW note", "#1E90FF", true},
        {"Kanal ohne Namen", "ohne", "#3AB3BB", true},
        {"Track 1", "Zeile 1<br>Zeile 2<br>Zeile 3", "#585B61", false},
        {"track 2", "a&lt;b &amp; &quot;c&quot;", "#3AB3BB", true},
        {"Track 10", "", "#585B61", false},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, want[i].name) << i;
        EXPECT_EQ(rows[i].note, want[i].note) << i;
        EXPECT_EQ(rows[i].bar, want[i].bar) << i;
        EXPECT_EQ(rows[i].tag, want[i].tag) << i;
    }
    EXPECT_TRUE(page.contains("<span class=\"daw\">CUBASE</span>"));
    EXPECT_FALSE(page.contains("class=\"empty\""));
    EXPECT_FALSE(page.contains("class=\"pn\""));
}

TEST(NotesPage, HeadShowsTitleAndProjectNotesOnce) {
    // A null pn means that the page must have no project note block at all, not an empty one.
    struct Case { const char* what; const char* albumSong; const char* note; const char* dawNote; const char* title; const char* pn; };
    // Notes are trimmed and joined by an empty line, plug-in note first. In the contained case DAW
    // already occurs inside "Mix: DAW fertig", so it is not added a second time.
    const Case cases[] = {
        {"file name", "", "", "", "song", nullptr},
        {"album title", "Album Song", "", "", "Album Song", nullptr},
        {"both notes", "", " Plug-in ", "DAW", "song", "Plug-in<br><br>DAW"},
        {"contained DAW note", "", "Mix: DAW fertig", "DAW", "song", "Mix: DAW fertig"},
        {"only DAW note", "", "", " Reaper ", "song", "Reaper"},
    };
    for (const auto& c : cases) {
        // There are no channel rows in any case, so the message about missing channel notes is
        // expected each time, even when a project note is shown.
        auto r = report({});
        r.albumSong = c.albumSong;
        r.projectNote = c.note;
        r.dawProjectNote = c.dawNote;
        const auto page = quicklook::htmlForReport(r, "song");
        EXPECT_TRUE(page.contains("<div class=\"title\">" + juce::String(c.title) + "</div>")) << c.what;
        if (c.pn) EXPECT_TRUE(page.contains("<div class=\"pn\">" + juce::String(c.pn) + "</div>")) << c.what;
        else EXPECT_FALSE(page.contains("class=\"pn\"")) << c.what;
        EXPECT_TRUE(page.contains("<div class=\"empty\">Keine Kanalnotizen in diesem Projekt.</div>")) << c.what;
    }
}

TEST(NotesPage, AnUnreadableFileShowsItsErrorWithoutRows) {
    // The path does not exist, so this goes through the failing read inside htmlFor. The title
    // still comes from the file name without its extension.
    const auto page = quicklook::htmlFor(juce::File("/nonexistent/dir/Gone.cpr"));
    EXPECT_TRUE(page.startsWith("<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><style>:root{color-scheme:dark}body{"));
    // The error text takes the place of the project note. The two escaped bytes are the UTF-8 form
    // of an umlaut, so the literal has to go through fromUTF8.
    EXPECT_TRUE(page.contains("<div class=\"title\">Gone</div><div class=\"pn\">" +
                              juce::String::fromUTF8("Die Datei l\xc3\xa4sst sich nicht lesen.") + "</div>"));
    EXPECT_TRUE(page.contains("<span class=\"daw\"></span>"));
    // An error page must not also claim that the project has no channel notes, because nothing was
    // read that could show it.
    EXPECT_FALSE(page.contains("class=\"empty\""));
    EXPECT_FALSE(page.contains("class=\"row\""));
    EXPECT_TRUE(page.endsWith("</div></body></html>"));
    EXPECT_FALSE(page.contains("<script"));
}

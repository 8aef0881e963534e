// The album table: a two-sheet workbook built in memory and packed without compression.
#include <algorithm>

#include "horvel/i18n.h"
#include "horvel/report.h"
#include "horvel/sync.h"
#include "horvel/worklog.h"

namespace horvel::album {

using i18n::T;

namespace {

// Builds an .xlsx package from an album's songs and their work logs and returns it as a string.
// MakeXlsx sorts the songs, parses their logs, estimates the archive size, then adds the package
// parts and writes both worksheets straight into the archive. The cell helpers append XML to the
// string they are given; the style numbers they take are positions in kXfs, which styleSheet
// writes out in the same order. Rows go in from top to bottom, each closed by the code that opened
// it, and data starts at row 5 on both sheets, below the frozen headings.
const char* const kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* const kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";

// Font, fill, border, number format and alignment of the 21 cell formats, in index order.
struct Xf {
    // font, fill and border are zero-based positions in the lists that styleSheet writes, so a
    // change of order there changes the look here. numFmt is a format id instead: 0, 1 and 2 are
    // built in, 164 is the one declared in numFmts.
    int numFmt, font, fill, border;
    const char* alignment;  // null: none
};
// Cells refer to these by position, so a new entry belongs at the end, with both counts of 21
// raised. Data rows use neighbouring pairs for the two band colours: 4/5 plain, 6/7 bold, 8/9
// time, 10/11 two decimals, 15/16 whole numbers, 17/18 centred. 12 to 14 are the total row; 3, 19
// and 20 are headings aligned left, right and centre.
constexpr Xf kXfs[21] = {
    {0, 0, 0, 0, nullptr},          {0, 1, 0, 0, nullptr},          {0, 2, 0, 0, nullptr},
    {0, 3, 2, 0, "vertical=\"center\""}, {0, 0, 3, 1, "vertical=\"center\""}, {0, 0, 4, 1, "vertical=\"center\""},
    {0, 4, 3, 1, "vertical=\"center\""}, {0, 4, 4, 1, "vertical=\"center\""}, {164, 0, 3, 1, nullptr},
    {164, 0, 4, 1, nullptr},        {2, 0, 3, 1, nullptr},          {2, 0, 4, 1, nullptr},
    {0, 4, 5, 2, nullptr},          {164, 4, 5, 2, nullptr},        {2, 4, 5, 2, nullptr},
    {1, 0, 3, 1, nullptr},          {1, 0, 4, 1, nullptr},
    {0, 0, 3, 1, "horizontal=\"center\" vertical=\"center\""},
    {0, 0, 4, 1, "horizontal=\"center\" vertical=\"center\""},
    {0, 3, 2, 0, "horizontal=\"right\" vertical=\"center\""},
    {0, 3, 2, 0, "horizontal=\"center\" vertical=\"center\""},
};

// The order of the blocks is fixed by the spreadsheet schema, and the count attributes are written
// by hand, so each must be changed together with its list.
std::string styleSheet() {
    std::string s = kHead;
    s += "<styleSheet xmlns=\"";
    s += kMainNs;
    // Ids below 164 are reserved for built-in formats. The brackets in [h]:mm let hours run past a
    // day: 90000 s is stored as 1.04166667 and shows as 25:00, where plain h:mm would show 1:00.
    s += "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"[h]:mm\"/></numFmts>"
         "<fonts count=\"5\">"
         "<font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
         "<font><b/><sz val=\"16\"/><name val=\"Calibri\"/></font>"
         "<font><sz val=\"10\"/><color rgb=\"FF7A7F87\"/><name val=\"Calibri\"/></font>"
         "<font><b/><sz val=\"11\"/><color rgb=\"FFFFFFFF\"/><name val=\"Calibri\"/></font>"
         "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font>"
         "</fonts><fills count=\"6\">"
         "<fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill>";
    // These become fills 2 to 5, because spreadsheet programs reserve 0 and 1 for the "none" and
    // "gray125" patterns above. Fill 2 is the dark heading, 3 and 4 the two bands, 5 the total
    // row.
    for (const char* rgb : {"FF1E2229", "FFFFF6E3", "FFEAF7F8", "FFFFE2B0"}) {
        s += "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"";
        s += rgb;
        s += "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
    }
    s += "</fills><borders count=\"3\">"
         "<border><left/><right/><top/><bottom/><diagonal/></border>"
         "<border><left/><right/><top/><bottom style=\"thin\"><color rgb=\"FFD5D8DD\"/></bottom><diagonal/></border>"
         "<border><left/><right/><top style=\"medium\"><color rgb=\"FF1E2229\"/></top><bottom/><diagonal/></border>"
         "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
         "<cellXfs count=\"21\">";
    for (const Xf& x : kXfs) {
        s += "<xf numFmtId=\"" + std::to_string(x.numFmt) + "\" fontId=\"" + std::to_string(x.font) + "\" fillId=\"" +
             std::to_string(x.fill) + "\" borderId=\"" + std::to_string(x.border) + "\" xfId=\"0\"";
        // Index 0 is the default in each list, so the apply flag is written only for a value that
        // differs from it.
        if (x.numFmt) s += " applyNumberFormat=\"1\"";
        if (x.font) s += " applyFont=\"1\"";
        if (x.fill) s += " applyFill=\"1\"";
        if (x.border) s += " applyBorder=\"1\"";
        if (x.alignment) {
            s += " applyAlignment=\"1\"><alignment ";
            s += x.alignment;
            s += "/></xf>";
        } else {
            s += "/>";
        }
    }
    s += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
    return s;
}

// The stylesheet depends on no album data, so it is built on the first call and shared afterwards;
// C++ runs the initialization of a local static once even when threads arrive together. MakeXlsx
// uses it for the size estimate and again for the part itself.
const std::string& fixedStyleSheet() {
    static const std::string s = styleSheet();
    return s;
}

// An inline string keeps the text in the cell, so the package needs no shared string table. It
// also stays text when it looks like something else: a title "=A1" is not read as a formula.
// xml:space keeps leading and trailing blanks.
void text(std::string& out, int col, int row, const std::string& t, int style) {
    out += "<c r=\"";
    // One letter is enough for col 0 to 25; the sheets here go no further than 7, column H. row is
    // one-based, as in the sheet.
    out += char('A' + col);
    out += std::to_string(row);
    out += "\" t=\"inlineStr\" s=\"";
    out += std::to_string(style);
    out += "\"><is><t xml:space=\"preserve\">";
    exportfmt::AppendXmlEscaped(out, t);
    out += "</t></is></c>";
}
// No t attribute means a numeric cell. Times are passed as fractions of a day, where one second is
// about 0.00001157, so the eight decimals matter: fewer would blur short durations.
void number(std::string& out, int col, int row, double v, int style) {
    out += "<c r=\"";
    out += char('A' + col);
    out += std::to_string(row);
    out += "\" s=\"";
    out += std::to_string(style);
    out += "\"><v>";
    out += num::Fixed(v, 8);
    out += "</v></c>";
}
// f goes in without the leading "=" and is not escaped, so it must hold no XML special characters.
// The cached value is what a reader shows if it does not recalculate, so it has to agree with what
// the formula yields.
void formula(std::string& out, int col, int row, const std::string& f, double cached, int style) {
    out += "<c r=\"";
    out += char('A' + col);
    out += std::to_string(row);
    out += "\" s=\"";
    out += std::to_string(style);
    out += "\"><f>";
    out += f;
    out += "</f><v>";
    out += num::Fixed(cached, 8);
    out += "</v></c>";
}
// Leaves the row element open: the caller appends its cells from left to right and then "</row>".
// A null height keeps the sheet's default of 15.
void rowStart(std::string& out, int r, const char* height) {
    out += "<row r=\"";
    out += std::to_string(r);
    out += '"';
    if (height) {
        out += " ht=\"";
        out += height;
        out += "\" customHeight=\"1\"";
    }
    out += '>';
}

std::string dateOf(double t, int dateFormat) { return WorkLog::FormatDate(t, dateFormat); }

// A worksheet up to its first row; the rows and kSheetEnd follow.
void sheetStart(std::string& s, const char* cols) {
    s += kHead;
    s += "<worksheet xmlns=\"";
    s += kMainNs;
    s += "\" xmlns:r=\"";
    s += kRelNs;
    // The pane freezes the first four rows, so the headings in row 4 stay in view and scrolling
    // begins at A5. Moving the heading row means changing this, the print titles in the workbook
    // part and the starting value of r for both sheets.
    s += "\"><sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr><sheetViews><sheetView workbookViewId=\"0\">"
         "<pane ySplit=\"4\" topLeftCell=\"A5\" activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>"
         "<sheetFormatPr defaultRowHeight=\"15\"/><cols>";
    s += cols;
    s += "</cols><sheetData>";
}
// fitToHeight 0 leaves the number of pages open while fitToWidth 1 keeps all columns on one page.
// Both work only because sheetStart sets fitToPage.
const char* const kSheetEnd =
    "</sheetData><pageMargins left=\"0.5\" right=\"0.5\" top=\"0.6\" bottom=\"0.6\" header=\"0.3\" footer=\"0.3\"/>"
    "<pageSetup paperSize=\"9\" orientation=\"landscape\" fitToWidth=\"1\" fitToHeight=\"0\"/></worksheet>";

// Rows 1, 2 and 4: title, "As of" line and headings.
void heading(std::string& out, const std::string& title, const std::string& asOf,
             const std::vector<std::pair<const char*, int>>& heads) {
    rowStart(out, 1, "24");
    text(out, 0, 1, title, 1);
    out += "</row>";
    rowStart(out, 2, nullptr);
    text(out, 0, 2, asOf, 2);
    out += "</row>";
    rowStart(out, 4, "20");
    for (size_t c = 0; c < heads.size(); ++c) text(out, int(c), 4, T(heads[c].first), heads[c].second);
    out += "</row>";
}

}  // namespace

std::string MakeXlsx(const std::string& name, const Data& data, double created, int dateFormat) {
    const std::string dot = " \xC2\xB7 ";
    const std::string asOf = std::string(T("As of")) + ": " + dateOf(created, dateFormat) + " " +
                             WorkLog::LocalTime(created) + dot + T("created by KV Horvel");
    // From here on songs and logs run in parallel: logs[i] belongs to songs[i] on both sheets, so
    // neither may be reordered or filtered alone.
    const std::vector<Song> songs = data.Sorted();
    // Each log is read once, for the totals and for the work-log rows.
    std::vector<WorkLog> logs(songs.size());
    // The extra row per song allows for time recorded before the log. A title is repeated on each
    // log row, hence the product; deleted and very short entries are counted too although they are
    // not written, so the row count errs on the high side.
    size_t logRows = 0, textBytes = 0;
    for (size_t i = 0; i < songs.size(); ++i) {
        logs[i].Deserialize(songs[i].log);
        logRows += logs[i].entries.size() + 1;
        textBytes += songs[i].log.size() + 2 * songs[i].title.size() * (logs[i].entries.size() + 1);
    }

    // Each escaped name is used twice, as the sheet name and inside the print title reference, and
    // the two must match.
    const std::string albumName = exportfmt::XmlEscape(T("Album")), logName = exportfmt::XmlEscape(T("Work log"));
    // Stops right after the opening quote of Id, so each use continues with the id itself, as in
    // rId1.
    const std::string rel = std::string("<Relationship Id=\"");
    exportfmt::ZipWriter zip;
    // A size estimate only: 10 songs with 100 entries each count as 1010 log rows, giving 15000
    // bytes for the album rows and 646400 for the log rows before the texts are added.
    zip.Reserve(4096 + songs.size() * 1500 + logRows * 640 + textBytes + fixedStyleSheet().size() + 8192);
    zip.Add("[Content_Types].xml",
            std::string(kHead) +
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                "</Types>");
    zip.Add("_rels/.rels", std::string(kHead) + "<Relationships xmlns=\"" + kPkgRelNs + "\">" + rel + "rId1\" Type=\"" +
                               kRelNs + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    // sheetId starts at 1 but localSheetId is the zero-based position of the sheet. The r:id
    // values are resolved through the relationships part added next, where rId1 and rId2 are the
    // sheets and rId3 the styles. $4:$4 repeats the heading row on each printed page.
    zip.Add("xl/workbook.xml",
            std::string(kHead) + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs + "\"><sheets><sheet name=\"" +
                albumName + "\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"" + logName +
                "\" sheetId=\"2\" r:id=\"rId2\"/></sheets><definedNames>"
                "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">'" + albumName + "'!$4:$4</definedName>"
                "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"1\">'" + logName + "'!$4:$4</definedName>"
                "</definedNames></workbook>");
    zip.Add("xl/_rels/workbook.xml.rels",
            std::string(kHead) + "<Relationships xmlns=\"" + kPkgRelNs + "\">" + rel + "rId1\" Type=\"" + kRelNs +
                "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" + rel + "rId2\" Type=\"" + kRelNs +
                "/worksheet\" Target=\"worksheets/sheet2.xml\"/>" + rel + "rId3\" Type=\"" + kRelNs +
                "/styles\" Target=\"styles.xml\"/></Relationships>");

    // Both sheets are written straight into the archive: an album's log is megabytes.
    std::string& album = zip.Begin("xl/worksheets/sheet1.xml");
    sheetStart(album, "<col min=\"1\" max=\"1\" width=\"30\" customWidth=\"1\"/>"
                                   "<col min=\"2\" max=\"3\" width=\"13\" customWidth=\"1\"/>"
                                   "<col min=\"4\" max=\"4\" width=\"9\" customWidth=\"1\"/>"
                                   "<col min=\"5\" max=\"7\" width=\"13\" customWidth=\"1\"/>"
               "<col min=\"8\" max=\"8\" width=\"17\" customWidth=\"1\"/>");
    heading(album, name, asOf,
            {{"Song", 3}, {"Working time", 19}, {"Hours", 19}, {"Days", 19}, {"First day", 20}, {"Last day", 20},
             {"Budget", 19}, {"Changed", 20}});
    int r = 5;
    double grand = 0;
    for (size_t i = 0; i < songs.size(); ++i) {
        const Song& song = songs[i];
        const Summary s = Summarize(song, logs[i]);
        grand += s.total;
        // Row 5 gets band 0, row 6 band 1, and so on. Adding band to the first style of a pair
        // picks the colour: in row 6 the title uses 7, the time 9 and the hours 11.
        const int band = r % 2 == 1 ? 0 : 1;
        rowStart(album, r, "18");
        text(album, 0, r, song.title, 6 + band);
        // The same total is written twice, as a fraction of a day for the time format and as plain
        // hours: 5400 s gives 0.0625, shown as 1:30, and 1.5.
        number(album, 1, r, s.total / 86400, 8 + band);
        number(album, 2, r, s.total / 3600, 10 + band);
        number(album, 3, r, s.days, 15 + band);
        text(album, 4, r, s.first != 0 ? dateOf(s.first, dateFormat) : std::string(), 17 + band);
        text(album, 5, r, s.last != 0 ? dateOf(s.last, dateFormat) : std::string(), 17 + band);
        // A song without a budget gets an empty text cell rather than none, so the band colour and
        // the line below it run on through the column.
        if (song.budgetSeconds > 0) number(album, 6, r, song.budgetSeconds / 86400, 8 + band);
        else text(album, 6, r, "", 4 + band);
        text(album, 7, r,
             song.changed > 0 ? dateOf(song.changed, dateFormat) + " " + WorkLog::LocalTime(song.changed) : std::string(),
             17 + band);
        album += "</row>";
        ++r;
    }
    // r now stands one past the last song, which makes it the total row.
    rowStart(album, r, "20");
    text(album, 0, r, T("Total"), 12);
    // With no songs the total sits in row 5 itself, and SUM(B5:B4) would take in its own cell, so
    // plain zeros are written. With three songs r is 8 and the formula sums B5:B7.
    if (songs.empty()) {
        number(album, 1, r, 0, 13);
        number(album, 2, r, 0, 14);
    } else {
        const std::string last = std::to_string(r - 1);
        formula(album, 1, r, "SUM(B5:B" + last + ")", grand / 86400, 13);
        formula(album, 2, r, "SUM(C5:C" + last + ")", grand / 3600, 14);
    }
    for (int c = 3; c < 8; ++c) text(album, c, r, "", 12);
    album += "</row>";
    album += kSheetEnd;
    zip.End();

    std::string& log = zip.Begin("xl/worksheets/sheet2.xml");
    sheetStart(log, "<col min=\"1\" max=\"1\" width=\"30\" customWidth=\"1\"/>"
                                 "<col min=\"2\" max=\"2\" width=\"12\" customWidth=\"1\"/>"
                                 "<col min=\"3\" max=\"3\" width=\"16\" customWidth=\"1\"/>"
                                 "<col min=\"4\" max=\"6\" width=\"10\" customWidth=\"1\"/>"
               "<col min=\"7\" max=\"7\" width=\"44\" customWidth=\"1\"/>");
    heading(log, name + dot + T("Work log"), asOf,
            {{"Song", 3}, {"Date", 3}, {"Person", 3}, {"Start", 3}, {"End", 3}, {"Duration", 19}, {"Comment", 3}});
    r = 5;
    for (size_t i = 0; i < songs.size(); ++i) {
        const Song& song = songs[i];
        // The band follows the song here, not the row, so all rows of one song share a colour.
        const int band = int(i % 2);
        std::vector<const LogEntry*> kept;
        // An end before the start counts as 0 and is dropped with the entries under one second.
        // The pointers refer into logs, which must stay unchanged until the rows are written.
        for (const LogEntry& e : logs[i].entries)
            if (!e.deleted && std::max(0.0, e.end - e.start) >= 1) kept.push_back(&e);
        // Entries with equal starts keep their order from the log.
        std::stable_sort(kept.begin(), kept.end(), [](const LogEntry* a, const LogEntry* b) { return a->start < b->start; });
        // This time has no date or person, so it gets one row of its own ahead of the dated ones.
        // A song with neither this nor a kept entry does not appear on the sheet.
        if (song.timeBeforeLog >= 1) {
            rowStart(log, r, nullptr);
            text(log, 0, r, song.title, 6 + band);
            text(log, 1, r, "-", 4 + band);
            text(log, 2, r, "", 4 + band);
            text(log, 3, r, "", 4 + band);
            text(log, 4, r, "", 4 + band);
            number(log, 5, r, song.timeBeforeLog / 86400, 8 + band);
            text(log, 6, r, T("Time recorded before the work log"), 4 + band);
            log += "</row>";
            ++r;
        }
        for (const LogEntry* e : kept) {
            rowStart(log, r, nullptr);
            text(log, 0, r, song.title, 6 + band);
            text(log, 1, r, e->start > 0 ? dateOf(e->start, dateFormat) : std::string(), 4 + band);
            text(log, 2, r, e->person, 4 + band);
            text(log, 3, r, WorkLog::LocalTime(e->start), 4 + band);
            text(log, 4, r, WorkLog::LocalTime(e->end), 4 + band);
            // The duration is a number, so it can be summed in the sheet; start and end are texts.
            number(log, 5, r, std::max(0.0, e->end - e->start) / 86400, 8 + band);
            text(log, 6, r, e->comment, 4 + band);
            log += "</row>";
            ++r;
        }
    }
    log += kSheetEnd;
    zip.End();

    // Parts are found by name, so the styles may follow the sheets that use them.
    zip.Add("xl/styles.xml", fixedStyleSheet());
    return zip.Finish();
}

}  // namespace horvel::album

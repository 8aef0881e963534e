// The album workbook: parts, rows, formulas, styles and translated sheet names, read back
// from the stored members of the package.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>

#include "horvel/album.h"
#include "horvel/i18n.h"
#include "horvel/sync.h"
#include "horvel/worklog.h"
#include "../../report/tests/decimal_comma_locale.h"

using namespace horvel::album;

namespace {

// The members of a package of stored members, by name, in their order.
std::vector<std::pair<std::string, std::string>> members(const std::string& zip) {
    // Numbers in the package are little-endian. The cast to uint8_t comes first, since a plain
    // char of 0x80 or more may be negative and would fill the upper bits when widened.
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(zip[at])) | uint32_t(uint8_t(zip[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::vector<std::pair<std::string, std::string>> out;
    size_t at = 0;
    // Walks the local headers, 30 fixed bytes each, from the start of the package. The directory
    // after the members has another signature, which ends the loop.
    while (at + 30 <= zip.size() && zip.compare(at, 4, "PK\x03\x04") == 0) {
        // The size at offset 18 is the compressed one; for a stored member that equals the length
        // of its data, so the data can be cut out as it is.
        const uint32_t size = u32(at + 18), nameLen = u16(at + 26), extra = u16(at + 28);
        std::string name = zip.substr(at + 30, nameLen);
        out.emplace_back(name, zip.substr(at + 30 + nameLen + extra, size));
        // Skips header, name, extra field and data: a name of 13 and data of 100 bytes with no
        // extra field move on by 143.
        at += 30 + nameLen + extra + size;
    }
    return out;
}

// A missing part gives "", so the checks that look for text in it fail instead of reading out of
// range.
std::string part(const std::string& zip, const std::string& name) {
    for (auto& [n, data] : members(zip))
        if (n == name) return data;
    return "";
}

// The row numbers of a sheet, in order.
std::vector<int> rowNumbers(const std::string& sheet) {
    std::vector<int> rows;
    // Compiled once and kept. It counts on r being the first attribute of the row element.
    static const std::regex re("<row r=\"(\\d+)\"");
    for (std::sregex_iterator it(sheet.begin(), sheet.end(), re), end; it != end; ++it) rows.push_back(std::stoi((*it)[1]));
    return rows;
}

// The cell element with this reference; "" when there is none.
std::string cell(const std::string& sheet, const std::string& ref) {
    // The closing quote belongs to the search, so "B1" does not find "B10".
    const size_t at = sheet.find("<c r=\"" + ref + "\"");
    if (at == std::string::npos) return "";
    // The + 4 takes in the closing tag itself. This relies on cells being written with one, as
    // empty text cells are too.
    return sheet.substr(at, sheet.find("</c>", at) + 4 - at);
}

Song song(const std::string& id, const std::string& title, const std::string& log, double before = 0, double budget = 0) {
    Song s;
    s.id = id;
    s.title = title;
    s.changed = 1.8e9;
    s.log = log;
    s.timeBeforeLog = before;
    s.budgetSeconds = budget;
    return s;
}

// Each tuple is start, length and deleted. A deleted entry is added first and then marked, so it
// is still in the text and the workbook has to pass over it.
std::string logText(const std::vector<std::tuple<double, double, bool>>& entries) {
    horvel::WorkLog log;
    log.idPrefix = "w";
    for (auto [start, length, deleted] : entries) {
        const std::string id = log.AddManual("Anna", start, start + length, "", start);
        if (deleted) log.SetDeleted(id, true, start);
    }
    return log.Serialize();
}

// Runs before each test that uses it, since zone and language belong to the whole process and a
// test may have changed the language.
struct English : testing::Test {
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        horvel::i18n::Choose(1, "");
    }
};

}  // namespace

TEST_F(English, AnEmptyAlbumHasItsHeadingAndAZeroTotal) {
    const std::string zip = MakeXlsx("Night Drives", Data(), 1.8e9, 0);
    std::vector<std::string> names;
    for (auto& [n, d] : members(zip)) names.push_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                               "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                                               "xl/worksheets/sheet2.xml", "xl/styles.xml"}));
    const std::string album = part(zip, "xl/worksheets/sheet1.xml"), log = part(zip, "xl/worksheets/sheet2.xml");
    // Row 3 is left out as a gap, row 4 holds the column headings and row 5 the total. The log
    // sheet has no total, so it ends at 4.
    EXPECT_EQ(rowNumbers(album), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(rowNumbers(log), (std::vector<int>{1, 2, 4}));
    // With no songs there is no range to sum, so the total is a plain value without a formula.
    EXPECT_EQ(cell(album, "B5"), "<c r=\"B5\" s=\"13\"><v>0.00000000</v></c>");
    EXPECT_EQ(cell(album, "C5"), "<c r=\"C5\" s=\"14\"><v>0.00000000</v></c>");
    EXPECT_NE(cell(album, "A2").find("As of: 15.01.2027 08:00 \xC2\xB7 created by KV Horvel"), std::string::npos);
    EXPECT_NE(cell(log, "A1").find(">Night Drives \xC2\xB7 Work log<"), std::string::npos);
    for (const auto& [n, d] : members(zip))
        EXPECT_EQ(d.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<", 0), 0u) << n;
}

TEST_F(English, SongsGetBandedRowsAndATotalBySum) {
    Data d;
    const double day = 1.8e9;
    d.Merge(song("a", "Track 10", logText({{day, 3600, false}, {day + 86400, 1800, false}}), 0, 7200));
    // Counts as 60.5 s: 60 from the first entry and 0.5 from before the log. The 0.8 s entry and
    // the deleted 500 s add nothing.
    d.Merge(song("b", "Tom & <Jerry>", logText({{day, 60, false}, {day + 100, 0.8, false}, {day + 200, 500, true}}), 0.5));
    d.Merge(song("c", "track 2", logText({}), 1));
    const std::string zip = MakeXlsx("A", d, 1.8e9, 1);
    const std::string album = part(zip, "xl/worksheets/sheet1.xml"), log = part(zip, "xl/worksheets/sheet2.xml");
    // Three songs take rows 5 to 7, which puts the total in row 8.
    EXPECT_EQ(rowNumbers(album), (std::vector<int>{1, 2, 4, 5, 6, 7, 8}));
    // Natural order: Tom & <Jerry>, track 2, Track 10.
    EXPECT_NE(cell(album, "A5").find(">Tom &amp; &lt;Jerry&gt;<"), std::string::npos) << cell(album, "A5");
    EXPECT_NE(cell(album, "A5").find("s=\"6\""), std::string::npos);
    EXPECT_NE(cell(album, "A6").find(">track 2<"), std::string::npos);
    EXPECT_NE(cell(album, "A6").find("s=\"7\""), std::string::npos);
    // 3600 + 1800 = 5400 s, and 5400 / 86400 = 0.0625.
    EXPECT_EQ(cell(album, "B7"), "<c r=\"B7\" s=\"8\"><v>0.06250000</v></c>") << "1.5 h as a day fraction";
    EXPECT_EQ(cell(album, "C7"), "<c r=\"C7\" s=\"10\"><v>1.50000000</v></c>");
    EXPECT_EQ(cell(album, "D7"), "<c r=\"D7\" s=\"15\"><v>2.00000000</v></c>");
    EXPECT_NE(cell(album, "E7").find(">2027-01-15<"), std::string::npos);
    EXPECT_NE(cell(album, "F7").find(">2027-01-16<"), std::string::npos);
    EXPECT_EQ(cell(album, "G7"), "<c r=\"G7\" s=\"8\"><v>0.08333333</v></c>") << "a budget of 2 h";
    EXPECT_EQ(cell(album, "G6"), "<c r=\"G6\" t=\"inlineStr\" s=\"5\"><is><t xml:space=\"preserve\"></t></is></c>")
        << "no budget: an empty text cell";
    EXPECT_NE(cell(album, "H5").find(">2027-01-15 08:00<"), std::string::npos);
    // The formula comes with its computed value, so a reader that does not recalculate still has a
    // number: 60.5 + 1 + 5400 = 5461.5 s is 0.06321181 of a day, or 1.51708333 h in the next
    // column.
    EXPECT_EQ(cell(album, "B8"), "<c r=\"B8\" s=\"13\"><f>SUM(B5:B7)</f><v>0.06321181</v></c>");
    EXPECT_EQ(cell(album, "C8"), "<c r=\"C8\" s=\"14\"><f>SUM(C5:C7)</f><v>1.51708333</v></c>");
    EXPECT_NE(cell(album, "H8").find("s=\"12\""), std::string::npos);

    // Work log: 0.5 s before the log gives no row, 1 s does; deleted and 0.8 s entries none.
    EXPECT_EQ(rowNumbers(log), (std::vector<int>{1, 2, 4, 5, 6, 7, 8}));
    EXPECT_NE(cell(log, "A5").find(">Tom &amp; &lt;Jerry&gt;<"), std::string::npos);
    // 60 / 86400 of a day: the entry alone, as the 0.5 s from before the log is not part of this
    // row.
    EXPECT_EQ(cell(log, "F5"), "<c r=\"F5\" s=\"8\"><v>0.00069444</v></c>");
    EXPECT_NE(cell(log, "G6").find(">Time recorded before the work log<"), std::string::npos);
    EXPECT_NE(cell(log, "B6").find(" s=\"5\"><is><t xml:space=\"preserve\">-<"), std::string::npos) << cell(log, "B6");
    EXPECT_NE(cell(log, "A7").find(">Track 10<"), std::string::npos);
    EXPECT_NE(cell(log, "A7").find("s=\"6\""), std::string::npos) << "the third song takes band 0 again";
    // The second entry of "Track 10" starts a whole day later, so it reads 08:00 again and ends
    // 1800 s on, at 08:30.
    EXPECT_NE(cell(log, "D8").find(">08:00<"), std::string::npos);
    EXPECT_NE(cell(log, "E8").find(">08:30<"), std::string::npos);
}

TEST_F(English, SheetNamesAndPrintTitlesFollowTheLanguage) {
    const struct {
        int language;
        const char* album;
        const char* log;
    } cases[] = {{1, "Album", "Work log"}, {2, "Album", "Arbeitsprotokoll"}, {4, "Album", "Journal de travail"}};
    for (const auto& c : cases) {
        horvel::i18n::Choose(c.language, "");
        const std::string wb = part(MakeXlsx("A", Data(), 1.8e9, 0), "xl/workbook.xml");
        const std::string a = c.album, l = c.log;
        EXPECT_NE(wb.find("<sheet name=\"" + a + "\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"" + l +
                          "\" sheetId=\"2\" r:id=\"rId2\"/>"),
                  std::string::npos)
            << wb;
        // Row 4 repeats on printed pages. localSheetId counts from 0 while sheetId above counts
        // from 1, and the quotes around the name are needed for names with a blank such as "Work
        // log".
        EXPECT_NE(wb.find("localSheetId=\"0\">'" + a + "'!$4:$4<"), std::string::npos) << wb;
        EXPECT_NE(wb.find("localSheetId=\"1\">'" + l + "'!$4:$4<"), std::string::npos) << wb;
    }
    // The language is shared by the whole process, so it is put back for whatever runs next.
    horvel::i18n::Choose(1, "");
}

// Does not use the English fixture, so it sets zone and language itself.
TEST(AlbumLocale, EveryAlbumWriterGivesTheSameBytesUnderTheHostLocale) {
    setenv("TZ", "UTC", 1);
    tzset();
    horvel::i18n::Choose(1, "");
    Data d;
    // The seconds have fractions on purpose: whole numbers could hide a decimal comma that slips
    // in from the locale.
    d.Merge(song("a", "Song 1", logText({{1.8e9, 5400.5, false}}), 12.25, 3600.5));
    d.Merge(song("b", "Song 2", logText({{1.8e9 + 100, 61.75, false}})));
    auto all = [&] {
        horvel::album::Sync s;
        // The block is put together by hand with a fixed id and an empty title line, so both runs
        // load the same state and no new id makes them differ.
        s.LoadState("ALBUMLINK 1\n/music/A.xlsx\n0123456789abcdef\n\n" + d.Serialize());
        return MakeXlsx("A", d, 1.8e9, 0) + d.Serialize() + MakeCsv(d, 0, true) + MakeCsv(d, 1, false) + s.SaveState() +
               s.Csv(2, true);
    };
    std::setlocale(LC_ALL, "C");
    const std::string plain = all();
    const std::string german = horvel_test::UseDecimalCommaLocale();
    if (german.empty()) GTEST_SKIP() << "no German locale is installed (scripts/setup generates de_DE.UTF-8)";
    const std::string host = all();
    // Back to "C" before comparing, so neither the checks below nor later tests run under the
    // comma locale.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(horvel_test::FirstDifference(plain, host), "") << "under " << german;
    // Equal bytes alone would also pass if both runs were wrong in the same way, so the points are
    // checked once directly: 12.25 is written as 12.250.
    EXPECT_NE(plain.find("\t12.250\t3600.500\t"), std::string::npos) << "points in the data file";
}

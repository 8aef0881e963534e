// Report record and writers: byte layouts, texts and the fixed report that the outside
// readers check (report_readers.py).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "horvel/i18n.h"
#include "horvel/report.h"
#include "decimal_comma_locale.h"

using namespace horvel;
using namespace horvel::exportfmt;

namespace {

// Reports print local dates and times and translated texts: the tests fix both.
struct Setting : ::testing::Environment {
    // GoogleTest runs this before the first test. tzset makes the C library take up the new TZ;
    // without it the expected clock times, such as 09:00, would depend on the machine.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        i18n::Choose(1, "");
    }
};
// Initialising this variable registers the environment before main starts the tests. GoogleTest
// takes ownership of the object, so it must not be deleted here.
const auto* const kSetting = ::testing::AddGlobalTestEnvironment(new Setting);

constexpr double kDay = 1772442000;  // 2026-03-02 09:00 UTC
// The en dash and the euro sign take three bytes each but count as one character, which matters
// for padding. The parentheses need escaping in PDF text, and the comma calls for CSV quotes just
// where a comma is the separator.
const std::string kComment = "Mix \xE2\x80\x93 final \xE2\x82\xAC (a), v2";

// Start and end are seconds after kDay, so 0 to 5400 is 09:00 to 10:30. Anna gets 1.5, 0.25 and 2
// hours; her deleted entry and Ben's 0.6 s must not become rows. Many expected numbers and texts
// below follow from these values.
WorkLog fixedLog() {
    WorkLog log;
    auto add = [&](const std::string& person, double a, double b, const std::string& comment, bool deleted) {
        LogEntry e;
        // Uses the number of entries so far, which makes the ids distinct: id0, id1 and so on.
        e.id = "id" + std::to_string(log.entries.size());
        e.person = person;
        e.start = kDay + a;
        e.end = kDay + b;
        e.comment = comment;
        e.deleted = deleted;
        log.entries.push_back(e);
    };
    add("Anna", 0, 5400, kComment, false);
    add("Anna", 7200, 8100, "", false);
    add("Anna", 14400, 21600, "Vocals", false);
    add("Anna", 25200, 28800, "dropped take", true);
    add("Ben", 32400, 32400.6, "", false);
    return log;
}

// Adds half an hour before the log, so the total is 0.5 + 1.5 + 0.25 + 2 = 4.25 hours or, at 50 an
// hour, 212.5. The flag switches currency code, symbol and decimal comma together.
Report fixedReport(bool euro) {
    return MakeReport(fixedLog(), 1800, "Night Drives", 50, euro ? "EUR" : "USD", euro ? "\xE2\x82\xAC" : "$",
                      kDay + 8 * 3600, "KV Horvel test credit", euro, 0, 0);
}

std::string sp(size_t n) { return std::string(n, ' '); }

std::string outDir() {
    const std::string dir = std::string(KV_BINARY_DIR) + "/test-artifacts/horvel";
    std::filesystem::create_directories(dir);
    return dir;
}

// Binary mode keeps the line ends as the writers made them. The temporary stream closes at the end
// of the statement, before a reader opens the file.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Goes through uint8_t because char may be signed, and a byte such as 0xCB would then fill the
// upper bits with ones. The caller must make sure that at + 3 lies inside the string.
uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}
uint32_t le16(const std::string& s, size_t at) { return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8; }

// y of every text object ("... Td") on each page of a PDF made by ToPDF.
std::vector<std::vector<double>> textBaselines(const std::string& pdf) {
    std::vector<std::vector<double>> pages;
    size_t at = 0;
    while ((at = pdf.find("stream\n", at)) != std::string::npos) {
        // Steps over the seven characters of "stream\n" to the content.
        at += 7;
        const size_t end = pdf.find("endstream", at);
        const std::string content = pdf.substr(at, end - at);
        // Steps over the nine characters of "endstream". Otherwise the "stream\n" at its tail
        // would be taken for the start of the next stream.
        at = end + 9;
        if (content.find(" Tf ") == std::string::npos) continue;  // the logo image
        std::vector<double> ys;
        std::istringstream in(content);
        std::string line;
        while (std::getline(in, line)) {
            // Finds one text object a line, so it relies on the PDF writer ending the line after
            // each.
            const size_t td = line.find(" Td (");
            if (td == std::string::npos) continue;
            // td is the space behind y, so the backward search from the character before it stops
            // at the space between x and y. In "50.00 780.00 Td (" the piece cut out is 780.00.
            const size_t sp2 = line.rfind(' ', td - 1);
            ys.push_back(num::Leading(line.substr(sp2 + 1, td - sp2 - 1)));
        }
        pages.push_back(ys);
    }
    return pages;
}

}  // namespace

// ---------------------------------------------------------------- report record

TEST(MakeReport, BuildsRowsTotalsAndPersonsFromTheUndeletedEntries) {
    const Report r = fixedReport(true);
    // ASSERT stops the test here, since the checks below index the rows and would otherwise read
    // past the end of a shorter vector.
    ASSERT_EQ(r.rows.size(), 4u) << "time before the log, three entries; the deleted and the 0.6 s one are no rows";
    EXPECT_EQ(r.rows[0].date, "-");
    EXPECT_EQ(r.rows[0].comment, "Time recorded before the work log");
    EXPECT_EQ(r.rows[0].duration, "0:30:00");
    const struct {
        const char *start, *end, *duration;
        double hours;
    } rows[] = {{"09:00", "10:30", "1:30:00", 1.5}, {"11:00", "11:15", "0:15:00", 0.25}, {"13:00", "15:00", "2:00:00", 2}};
    // i + 1 passes over row 0, the time before the log.
    for (size_t i = 0; i < 3; ++i) {
        const Row& row = r.rows[i + 1];
        EXPECT_EQ(row.date, "02.03.2026");
        EXPECT_EQ(row.startTime, rows[i].start);
        EXPECT_EQ(row.endTime, rows[i].end);
        EXPECT_EQ(row.duration, rows[i].duration);
        EXPECT_DOUBLE_EQ(row.hours, rows[i].hours);
        EXPECT_DOUBLE_EQ(row.amount, rows[i].hours * 50);
    }
    EXPECT_EQ(r.totalDuration, "4:15:00");
    EXPECT_DOUBLE_EQ(r.totalHours, 4.25);
    EXPECT_DOUBLE_EQ(r.totalAmount, 212.5);
    EXPECT_EQ(r.created, "02.03.2026 17:00");
    ASSERT_EQ(r.perPerson.size(), 2u) << "the 0.6 s entry still makes Ben a person";
    EXPECT_EQ(r.perPerson[0].first, "Anna");
    // 1.5 + 0.25 + 2; the half hour before the log is credited to nobody.
    EXPECT_DOUBLE_EQ(r.perPerson[0].second, 3.75);
    EXPECT_EQ(r.perPerson[1].first, "Ben");
    EXPECT_NEAR(r.perPerson[1].second, 0.6 / 3600, 1e-9);
}

TEST(MakeReport, HandlesEmptyLogsShortTimesAndUnnamedPersons) {
    WorkLog empty;
    Report r = MakeReport(empty, 0.4, "", 50, "EUR", "\xE2\x82\xAC", kDay, "", true, 0, 0);
    EXPECT_TRUE(r.rows.empty()) << "0.4 s before the log is no row";
    EXPECT_TRUE(r.perPerson.empty());
    EXPECT_EQ(r.totalDuration, "0:00:00");
    EXPECT_EQ(r.totalHours, 0);

    // 90061 = 25 * 3600 + 60 + 1, so the hours must run past 24 instead of turning into a day.
    r = MakeReport(empty, 90061, "", 50, "EUR", "", kDay, "", true, 0, 0);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].duration, "25:01:01");
    EXPECT_NEAR(r.rows[0].hours, 25.0169444, 1e-6);

    WorkLog log;
    // The values are id, person, start, end, comment, the deleted flag and a last number. Max ends
    // ten seconds before he starts: his time is held at zero, which gives no row but keeps him in
    // the per-person list.
    log.entries = {{"a", "Zoe", kDay, kDay + 60, "", false, 0}, {"b", "Zoe", kDay, kDay + 60, "", false, 0},
                   {"c", "", kDay, kDay + 60, "", false, 0}, {"d", "Max", kDay + 10, kDay, "", false, 0}};
    r = MakeReport(log, 0, "", 50, "EUR", "", kDay, "", true, 0, 0);
    EXPECT_EQ(r.rows.size(), 3u) << "an end before its start is no row";
    ASSERT_EQ(r.perPerson.size(), 3u);
    EXPECT_EQ(r.perPerson[0].first, "(no name)") << "the empty person sorts first";
    EXPECT_EQ(r.perPerson[1].first, "Max");
    EXPECT_EQ(r.perPerson[1].second, 0);

    log.entries = {{"a", "Zoe", kDay, kDay + 60, "", false, 0}, {"b", "Zoe", kDay, kDay + 90, "", false, 0}};
    EXPECT_TRUE(MakeReport(log, 0, "", 50, "EUR", "", kDay, "", true, 0, 0).perPerson.empty()) << "one person only";
}

TEST(MakeReport, RoundsDurationsToTheNearestSecond) {
    // 59.5 rounds up to 60 and carries into the minutes, while 3599.4 rounds down and must not
    // reach the full hour. The third case has three-digit hours.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{59.5, "0:01:00"}, {3599.4, "0:59:59"}, {123 * 3600 + 4 * 60 + 5, "123:04:05"}, {0, "0:00:00"}};
    for (const auto& c : cases) EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
}

// ---------------------------------------------------------------- ZIP and XML

TEST(ZipWriter, WritesStoredMembersWithTheirCrcAndDirectory) {
    // The usual check value of CRC-32. Its nine digits pass once through the eight-byte step and
    // once through the single-byte loop, so both are covered.
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc32(""), 0u);

    // Without members the archive is just the end record: 4 signature bytes and 18 zeros for the
    // counts, size, offset and comment length.
    EXPECT_EQ(ZipWriter().Finish(), std::string("PK\x05\x06", 4) + std::string(18, '\0'));

    ZipWriter zip;
    zip.Add("[Content_Types].xml", "abc");
    zip.Add("empty", "");
    zip.Add("x", "1");
    const std::string a = zip.Finish();
    EXPECT_EQ(a.substr(0, 4), "PK\x03\x04");
    EXPECT_EQ(le16(a, 6), 0x0800u) << "UTF-8 names";
    EXPECT_EQ(le16(a, 12), 0x0021u);
    // In the local header the checksum is at 14, the first size at 18 and the name length at 26.
    // They are zero until End fills in the first two, so these checks cover the patching.
    EXPECT_EQ(le32(a, 14), Crc32("abc"));
    EXPECT_EQ(le32(a, 18), 3u);
    EXPECT_EQ(le16(a, 26), 19u);
    EXPECT_EQ(a.substr(30, 19), "[Content_Types].xml");
    // 30 header bytes and 19 for the name put the data at 49; its three bytes end at 52, where the
    // second member starts.
    EXPECT_EQ(a.substr(49, 3), "abc");
    const size_t second = 52;
    EXPECT_EQ(le32(a, second + 14), 0u) << "no data, CRC 0";
    // 35 is the 30-byte header plus the five letters of "empty".
    EXPECT_EQ(a.substr(second + 35, 4), "PK\x03\x04") << "next header right after the empty member";

    // The end record is 22 bytes long because it carries no comment.
    const size_t end = a.size() - 22;
    EXPECT_EQ(a.substr(end, 4), "PK\x05\x06");
    EXPECT_EQ(le16(a, end + 8), 3u);
    const uint32_t dirOffset = le32(a, end + 16), dirSize = le32(a, end + 12);
    // The directory has to stop exactly where the end record begins.
    EXPECT_EQ(dirOffset + dirSize, end);
    EXPECT_EQ(a.substr(dirOffset, 4), "PK\x01\x02");
    // A directory entry keeps the offset of its local header at byte 42.
    EXPECT_EQ(le32(a, dirOffset + 42), 0u) << "the first member's local header";
}

TEST(XmlEscape, EscapesMarkupAndDropsControlBytes) {
    // Tab and line feed stay, the carriage return and the other control bytes go. The apostrophe
    // passes unchanged, and the two bytes of the accented letter must come through whole.
    const struct {
        std::string in, out;
    } cases[] = {{"<&\">'", "&lt;&amp;&quot;&gt;'"}, {"x\r\ny", "x\ny"}, {"a\tb\x01\x1F", "a\tb"},
                 {"Caf\xC3\xA9", "Caf\xC3\xA9"}};
    for (const auto& c : cases) EXPECT_EQ(XmlEscape(c.in), c.out) << c.in;
}

// ---------------------------------------------------------------- CSV

TEST(Csv, UsesSemicolonsAndDecimalCommasForEurosAndQuotesOnlyWhereNeeded) {
    // The comment holds a comma but no semicolon, so it stays unquoted here; the dollar report
    // below uses commas and has to quote it.
    const std::string eur = ToCSV(fixedReport(true));
    EXPECT_EQ(eur.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(eur.find("\r\n02.03.2026;Night Drives;Anna;09:00;10:30;1:30:00;1,50;50,00;75,00;" + kComment + "\r\n"),
              std::string::npos)
        << eur;
    EXPECT_NE(eur.find("Date;Project;Person;Start;End;Duration;Hours;Rate (EUR/h);Amount (EUR);Comment\r\n"),
              std::string::npos);
    EXPECT_NE(eur.find("\r\nTotal;Night Drives;;;;4:15:00;4,25;50,00;212,50;\r\n"), std::string::npos);

    const std::string usd = ToCSV(fixedReport(false));
    EXPECT_NE(usd.find(",1.50,50.00,75.00,\"" + kComment + "\"\r\n"), std::string::npos) << usd;

    Report r;
    r.decimalComma = false;
    // The order of a row's values is date, person, start, end, duration, comment, hours, amount.
    // The comment comes before the numbers, unlike in the printed tables.
    r.rows.push_back({"d", "a\"b", "", "", "", "two\nlines", 0, 0});
    const std::string q = ToCSV(r);
    EXPECT_NE(q.find(",\"a\"\"b\","), std::string::npos) << q;
    EXPECT_NE(q.find(",\"two\nlines\"\r\n"), std::string::npos) << q;
}

TEST(Csv, EmptyEuroReportIsHeaderAndTotal) {
    // decimalComma is left unset while semicolons and decimal commas are expected, so this also
    // pins its default.
    Report r;
    r.project = "P";
    r.currencyCode = "EUR";
    r.hourlyRate = 50;
    r.totalDuration = "0:00:00";
    EXPECT_EQ(ToCSV(r), "\xEF\xBB\xBF"
                        "Date;Project;Person;Start;End;Duration;Hours;Rate (EUR/h);Amount (EUR);Comment\r\n"
                        "Total;P;;;;0:00:00;0,00;50,00;0,00;\r\n");
}

// ---------------------------------------------------------------- workbook

TEST(Workbook, AmountsAreFormulasOverTheRateCellAndTotalsAreSums) {
    // The archive stores its members uncompressed, which is why the XML can be searched for
    // directly in the file's bytes.
    const std::string x = ToXLSX(fixedReport(true));
    EXPECT_NE(x.find("<c r=\"B2\" s=\"2\"><v>50.000000</v></c><c r=\"C2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">EUR"),
              std::string::npos);
    // Row 6 holds the time before the log, so the first entry is in row 7: 1.5 * 50 = 75.
    EXPECT_NE(x.find("<c r=\"G7\" s=\"2\"><f>F7*$B$2</f><v>75.000000</v></c>"), std::string::npos);
    EXPECT_NE(x.find("<row r=\"10\"><c r=\"A10\" t=\"inlineStr\" s=\"1\">"), std::string::npos) << "total after 4 rows";
    EXPECT_NE(x.find("<f>SUM(F6:F9)</f><v>4.250000</v>"), std::string::npos);
    EXPECT_NE(x.find("<f>SUM(G6:G9)</f><v>212.500000</v>"), std::string::npos);
    // Four rows fill 6 to 9 and the total takes 10; row 11 stays blank.
    EXPECT_NE(x.find("<row r=\"12\"><c r=\"A12\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Anna</t></is></c>"
                     "<c r=\"F12\" s=\"2\"><v>3.750000</v></c><c r=\"G12\" s=\"2\"><f>F12*$B$2</f>"),
              std::string::npos)
        << "per-person rows start two below the total";
    EXPECT_NE(x.find("Amount (EUR)"), std::string::npos);

    Report empty;
    empty.currencyCode = "EUR";
    const std::string e = ToXLSX(empty);
    // The total moves up to row 6 and holds plain zeros, with no SUM over an empty range.
    EXPECT_NE(e.find("<row r=\"6\"><c r=\"A6\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">Total</t></is></c>"
                     "<c r=\"E6\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\"></t></is></c>"
                     "<c r=\"F6\" s=\"3\"><v>0.000000</v></c><c r=\"G6\" s=\"3\"><v>0.000000</v></c></row>"),
              std::string::npos);
    Report lt;
    // Checks that cell texts go through the XML escaping: the bracket is replaced and the carriage
    // return dropped.
    lt.rows.push_back({"", "", "", "", "", "a<b\rc", 0, 0});
    EXPECT_NE(ToXLSX(lt).find(">a&lt;bc<"), std::string::npos);
}

// ---------------------------------------------------------------- clipboard

TEST(ClipboardText, PadsColumnsByCharactersAndListsPersonsAfterTheTotal) {
    // The same length as the writer's rule, which is also the sum of its column widths. The
    // spacing in the expected text below follows from those widths, so changing one means counting
    // it again.
    const std::string rule(70, '-');
    const std::string expected =
        "WORK REPORT\n"
        "Project:      Night Drives\n"
        "Hourly rate:  50,00 \xE2\x82\xAC / h\n"
        "Created:      02.03.2026 17:00\n"
        "\n"
        "Date        Person        Start  End      Duration   Hours      Amount\n" +
        rule + "\n" +
        "-" + sp(39) + "   0:30:00    0,50       25,00\n" +
        sp(12) + "Time recorded before the work log\n" +
        "02.03.2026  Anna          09:00  10:30     1:30:00    1,50       75,00\n" +
        sp(12) + kComment + "\n" +
        "02.03.2026  Anna          11:00  11:15     0:15:00    0,25       12,50\n" +
        "02.03.2026  Anna          13:00  15:00     2:00:00    2,00      100,00\n" +
        sp(12) + "Vocals\n" + rule + "\n" +
        "Total" + sp(35) + "   4:15:00    4,25    212,50 \xE2\x82\xAC\n" +
        "  Anna" + sp(34) + sp(12) + "3,75 h\n" +
        "  Ben" + sp(35) + sp(12) + "0,00 h\n";
    EXPECT_EQ(ToText(fixedReport(true)), expected);

    Report cafe;
    cafe.rows.push_back({"d", "Caf\xC3\xA9", "", "", "", "", 0, 0});
    // The person column is 14 wide, so four characters leave ten spaces although the name has five
    // bytes. The last 14 spaces are the empty start and end columns of 7 each.
    EXPECT_NE(ToText(cafe).find("d" + sp(11) + "Caf\xC3\xA9" + sp(10) + sp(14)), std::string::npos)
        << "four characters, ten spaces";
}

TEST(ClipboardTable, KeepsEachRowOnOneLine) {
    Report r = fixedReport(false);
    // Row 1 is the first log entry. The comment holds all three characters that would break a
    // pasted table, and each must turn into one space.
    r.rows[1].comment = "two\nlines\tand\rmore";
    const std::string t = ToTSV(r);
    EXPECT_NE(t.find("Date\tPerson\tStart\tEnd\tDuration\tHours\tAmount (USD)\tComment\n"), 0u + std::string::npos);
    EXPECT_NE(t.find("\n02.03.2026\tAnna\t09:00\t10:30\t1:30:00\t1.50\t75.00\ttwo lines and more\n"), std::string::npos) << t;
    EXPECT_NE(t.find("\nTotal\t\t\t\t4:15:00\t4.25\t212.50\t\n"), std::string::npos);

    Report empty;
    empty.currencyCode = "EUR";
    empty.totalDuration = "0:00:00";
    EXPECT_EQ(ToTSV(empty), "Date\tPerson\tStart\tEnd\tDuration\tHours\tAmount (EUR)\tComment\nTotal\t\t\t\t0:00:00\t0,00\t0,00\t\n");
}

// ---------------------------------------------------------------- PDF

TEST(PdfText, MapsToWinAnsiAndEscapesParentheses) {
    // Characters with a WinAnsi code become that single byte. A four-byte character turns into one
    // question mark, not four, and so does a stray continuation byte or a sequence cut off at the
    // end. Parentheses and backslashes get a backslash because they delimit and escape PDF
    // strings.
    const struct {
        std::string in, out;
    } cases[] = {
        {"\xE2\x80\x93\xE2\x80\x9E\xE2\x80\x9C\xE2\x82\xAC", "\x96\x84\x93\x80"},
        {"\xE2\x80\x9D", "?"},
        {"\xF0\x9F\x8E\xB8!", "?!"},
        {"Caf\xC3\xA9", "Caf\xE9"},
        {"(a)\\", "\\(a\\)\\\\"},
        {"\x80x", "?x"},
        {"\xC3", "?"},
    };
    for (const auto& c : cases) EXPECT_EQ(PdfText(c.in), c.out) << c.in;
}

TEST(Pdf, EmptyReportIsOnePageWithSevenObjects) {
    Report r;
    r.currencySymbol = "$";
    r.hourlyRate = 50;
    r.decimalComma = false;
    const std::string pdf = ToPDF(r);
    EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    EXPECT_NE(pdf.find("5 0 obj\n<< >>\nendobj\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Kids [6 0 R ] /Count 1"), std::string::npos);
    // Eight entries for seven objects: entry 0 is the head of the free list, so the loop below
    // starts at 1.
    EXPECT_NE(pdf.find("xref\n0 8\n"), std::string::npos);
    EXPECT_NE(pdf.find("0.000 g BT /F2 22.0 Tf 50.00 780.00 Td (Work Report) Tj ET\n"), std::string::npos);
    EXPECT_NE(pdf.find("(50.00 $ / h)"), std::string::npos);
    EXPECT_EQ(pdf.find("Time budget"), std::string::npos);
    // Each cross-reference line points at its object.
    const size_t xref = pdf.find("xref\n");
    for (int i = 1; i <= 7; ++i) {
        // Cross-reference lines have a fixed length of 20 bytes, so the line of object i is found
        // by arithmetic instead of parsing.
        const size_t off = size_t(std::atoll(pdf.substr(xref + 10 + 20 * i, 10).c_str()));
        EXPECT_EQ(pdf.substr(off, std::to_string(i).size() + 6), std::to_string(i) + " 0 obj") << i;
    }
}

TEST(Pdf, PlacesTheLogoInItsBoxOnTheFirstPage) {
    // The logo keeps its proportions and is limited to 150 wide and 60 high: 300 x 60 becomes 150
    // x 30, and 10 x 10 grows to 60 x 60. Both end at the same right edge, 395 + 150 = 485 + 60 =
    // 545, and the same top, 770 + 30 = 740 + 60 = 800.
    const struct {
        int w, h;
        std::string op;
    } cases[] = {{300, 60, "q 150.00 0 0 30.00 395.00 770.00 cm /Logo Do Q\n"},
                 {10, 10, "q 60.00 0 0 60.00 485.00 740.00 cm /Logo Do Q\n"}};
    for (const auto& c : cases) {
        Report r;
        r.logo = {c.w, c.h, std::vector<uint8_t>(size_t(c.w * c.h * 3), 7)};
        const std::string pdf = ToPDF(r);
        EXPECT_NE(pdf.find("stream\n" + c.op), std::string::npos) << c.w;
        EXPECT_NE(pdf.find("/XObject << /Logo 5 0 R >>"), std::string::npos);
    }
    Report bad;
    // 2 x 2 pixels of three bytes need 12, so 11 must be refused and object 5 left empty.
    bad.logo = {2, 2, std::vector<uint8_t>(11)};
    EXPECT_NE(ToPDF(bad).find("5 0 obj\n<< >>"), std::string::npos) << "mismatched bytes are no logo";
}

TEST(Pdf, LongTablesContinueOnNewPagesAndNothingRunsIntoTheFooter) {
    // Row counts around each page boundary, with and without comments and a per-person
    // block of several lines.
    for (int persons : {0, 6}) {
        for (bool comments : {false, true}) {
            // Running through every count from 1 to 90 hits each page boundary in these layouts,
            // so a shift of the row height or the margins cannot slip between two samples.
            for (int n = 1; n <= 90; ++n) {
                Report r;
                r.credit = "credit";
                for (int i = 0; i < n; ++i) r.rows.push_back({"d", "p", "", "", "", comments ? "c" : "", 1, 1});
                for (int k = 0; k < persons; ++k) r.perPerson.emplace_back("person " + std::to_string(k), 1.0);
                const auto pages = textBaselines(ToPDF(r));
                ASSERT_FALSE(pages.empty());
                for (size_t p = 0; p < pages.size(); ++p) {
                    int footers = 0;
                    for (double y : pages[p]) {
                        // The footer stands at 40, a value a double holds exactly, so the
                        // comparison needs no tolerance. Other text has to stay at 56 or higher.
                        if (y == 40) ++footers;
                        else EXPECT_GE(y, 56) << n << " rows, page " << p;
                    }
                    EXPECT_EQ(footers, 1) << n << " rows, page " << p;
                }
            }
        }
    }
    Report big;
    for (int i = 0; i < 50; ++i) big.rows.push_back({"d", "p", "", "", "", "comment", 1, 1});
    const std::string pdf = ToPDF(big);
    // Page objects are two numbers apart, starting at 6, so three pages are 6, 8 and 10.
    EXPECT_NE(pdf.find("/Kids [6 0 R 8 0 R 10 0 R ] /Count 3"), std::string::npos);
    EXPECT_NE(pdf.find("stream\n0.000 g BT /F2 9.5 Tf 50.00 790.00 Td (Date) Tj ET\n"), std::string::npos)
        << "continuation pages start with the table header";
}

TEST(Pdf, ShortensLongPersonsAndComments) {
    Report r;
    // Twenty characters are over the limit for a person and come back as 18 and three dots. A
    // comment of 85 is kept whole, and the 86 in the next row is the first length to be cut.
    r.rows.push_back({"d", std::string(20, 'x'), "", "", "", std::string(85, 'c'), 0, 0});
    r.rows.push_back({"d", "p", "", "", "", std::string(86, 'k'), 0, 0});
    const std::string pdf = ToPDF(r);
    EXPECT_NE(pdf.find("(" + std::string(18, 'x') + "...)"), std::string::npos);
    EXPECT_NE(pdf.find("(" + std::string(85, 'c') + ")"), std::string::npos);
    EXPECT_NE(pdf.find("(" + std::string(85, 'k') + "...)"), std::string::npos);
}

// ---------------------------------------------------------------- logo

namespace {
std::string pngOf(int w, int h, int comp, const std::vector<uint8_t>& px) {
    std::string out;
    // The stb writer hands over its output piece by piece through a plain function pointer. The
    // lambda therefore cannot capture, and the target string travels in ctx.
    stbi_write_png_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append((char*)data, size); },
                           &out, w, h, comp, px.data(), w * comp);
    return out;
}
bool decode(const std::string& bytes, Image& im) {
    return DecodeLogo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), im);
}
}  // namespace

TEST(Logo, DecodesScalesAndFlattensOntoWhite) {
    Image im;
    // Half-transparent black over white: 255 - 128 = 127 of every channel.
    ASSERT_TRUE(decode(pngOf(2, 1, 4, {0, 0, 0, 128, 255, 0, 0, 255}), im));
    EXPECT_EQ(im.width, 2);
    // The second pixel is opaque red and must come through unchanged, without its alpha byte.
    EXPECT_EQ(im.rgb, (std::vector<uint8_t>{127, 127, 127, 255, 0, 0}));

    std::string jpeg;
    stbi_write_jpg_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append((char*)data, size); },
                           &jpeg, 16, 8, 3, std::vector<uint8_t>(16 * 8 * 3, 180).data(), 90);
    ASSERT_TRUE(decode(jpeg, im)) << "a JPEG with its tables";
    EXPECT_EQ(im.width, 16);
    EXPECT_EQ(im.height, 8);
    std::string badTable = jpeg;
    // FF C4 is the JPEG marker that opens a Huffman table segment.
    const size_t dht = badTable.find("\xFF\xC4");
    ASSERT_NE(dht, std::string::npos);
    // The marker, the length and the table id take 2 + 2 + 1 = 5 bytes; then come the 16 counts of
    // codes for each length. Setting each to 32 claims 512 codes.
    for (int i = 0; i < 16; ++i) badTable[dht + 5 + i] = char(0x20);  // 512 codes in one table
    EXPECT_FALSE(decode(badTable, im)) << "a Huffman table of more than 256 codes";

    ASSERT_TRUE(decode(pngOf(1200, 1, 3, std::vector<uint8_t>(3600, 9)), im));
    // Width is halved to 600. The height would be 1 * 600 / 1200, less than one pixel, and is held
    // at 1.
    EXPECT_EQ(im.width, 600);
    EXPECT_EQ(im.height, 1);
    ASSERT_TRUE(decode(pngOf(1200, 3, 3, std::vector<uint8_t>(10800, 9)), im));
    EXPECT_EQ(im.height, 1) << "3 x 600 / 1200 rounds down to 1";
}

TEST(Logo, RefusesWhatIsNotASmallEnoughPictureOrRegularFile) {
    Image im;
    std::string huge = pngOf(1, 1, 3, {1, 2, 3});
    // Width and height in the header chunk claim 20000 x 20000 pixels.
    for (int at : {16, 20}) {
        // The width follows 8 signature bytes, 4 of chunk length and 4 of chunk type, so it lies
        // at 16 and the height at 20. Both are stored high byte first: 00 00 4E 20 is 20000.
        huge[at] = 0;
        huge[at + 1] = 0;
        huge[at + 2] = char(0x4E);
        huge[at + 3] = char(0x20);
    }
    EXPECT_FALSE(decode(huge, im));
    // A refused picture must leave the image as it was, here still empty.
    EXPECT_EQ(im.width, 0);
    EXPECT_FALSE(decode("GIF89a not supported", im));
    // Reading this device would not come to an end, so the loader has to refuse it by its kind of
    // file.
    EXPECT_FALSE(LoadLogo("/dev/zero", im)) << "not a regular file";
    EXPECT_FALSE(LoadLogo(std::string(KV_BINARY_DIR), im)) << "a folder";
    EXPECT_FALSE(LoadLogo("/no/such/logo.png", im));
    const std::string path = outDir() + "/logo-test.png";
    writeFile(path, pngOf(3, 2, 3, std::vector<uint8_t>(18, 200)));
    EXPECT_TRUE(LoadLogo(path, im));
    // 3 x 2 pixels of three bytes each.
    EXPECT_EQ(im.rgb.size(), 18u);
}

// ---------------------------------------------------------------- files for outside readers

TEST(FixedReport, WritesEveryFormInEurosAndDollars) {
    const std::string dir = outDir();
    for (bool euro : {true, false}) {
        Report r = fixedReport(euro);
        const std::string base = dir + (euro ? "/report" : "/report-usd");
        writeFile(base + ".pdf", ToPDF(r));
        writeFile(base + ".csv", ToCSV(r));
        writeFile(base + ".xlsx", ToXLSX(r));
        writeFile(base + ".txt", ToText(r));
    }
    Report longer = fixedReport(true);
    // 1 + i % 3 repeats the three log entries in turn and leaves out row 0. The totals are not
    // updated, so in this file the rows add up to more than the total line says.
    for (int i = 0; i < 50; ++i) longer.rows.push_back(longer.rows[1 + i % 3]);
    const std::string longPdf = ToPDF(longer);
    writeFile(dir + "/report-long.pdf", longPdf);
    ASSERT_EQ(textBaselines(longPdf).size(), 3u);
    Report persons = fixedReport(true);
    // Keeps just the row for the time before the log; 26 copies of one entry without a comment
    // follow, which places the per-person block near the foot of the page.
    persons.rows.resize(1);
    for (int i = 0; i < 26; ++i) persons.rows.push_back(fixedReport(true).rows[2]);
    // Joins Anna and Ben, who are already in the list, so the block has ten persons.
    for (int k = 0; k < 8; ++k) persons.perPerson.emplace_back("Person " + std::to_string(k + 1), 0.5 * (k + 1));
    const std::string pdf = ToPDF(persons);
    writeFile(dir + "/report-persons.pdf", pdf);
    const auto pages = textBaselines(pdf);
    ASSERT_EQ(pages.size(), 2u) << "the per-person block crosses onto a second page";
}

// ---------------------------------------------------------------- locale

TEST(Locale, EveryWriterGivesTheSameBytesUnderTheHostLocale) {
    const Report r = fixedReport(true), u = fixedReport(false);
    auto all = [&] { return ToPDF(r) + ToCSV(r) + ToXLSX(r) + ToText(r) + ToTSV(r) + ToPDF(u) + ToCSV(u) + ToXLSX(u); };
    // Set explicitly so that the reference bytes do not depend on the locale the test program was
    // started with.
    std::setlocale(LC_ALL, "C");
    const std::string plain = all();
    const std::string german = horvel_test::UseDecimalCommaLocale();
    if (german.empty()) GTEST_SKIP() << "no German locale is installed (scripts/setup generates de_DE.UTF-8)";
    const std::string host = all();
    // The locale belongs to the whole process, so it is put back before the comparison and before
    // later tests run.
    std::setlocale(LC_ALL, "C");
    // Comparing the short description keeps a failure readable; the joined outputs themselves
    // contain whole PDF and XLSX files.
    EXPECT_EQ(horvel_test::FirstDifference(plain, host), "") << "under " << german;
}

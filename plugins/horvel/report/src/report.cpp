// The report record and its table forms: CSV, XLSX workbook, plain text and TSV.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "horvel/i18n.h"
#include "horvel/report.h"
#include "utf8.h"

namespace horvel::exportfmt {

using i18n::T;

// Rounds to whole seconds before splitting, so a carry reaches the minutes: 59.5 becomes 60 and
// prints 0:01:00. Hours run on past a day: 90061 gives h = 25, m = 1501 - 1500 = 1 and sec = 1, so
// 25:01:01.
std::string DurationText(double seconds) {
    const long long s = std::llround(seconds);
    const long long h = s / 3600, m = s / 60 - h * 60, sec = s % 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, sec);
    return buf;
}

// Builds the record that the writers below print as it stands. Durations are summed in seconds and
// divided by 3600; hours and amounts keep their full precision here and are rounded when a writer
// formats them. With before = 1800 and a rate of 50, the first row gets 0.5 hours and an amount of
// 25.
Report MakeReport(const WorkLog& log, double before, const std::string& project, double rate,
                  const std::string& code, const std::string& symbol, double created, const std::string& credit,
                  bool decimalComma, double budgetHours, int dateFormat) {
    Report r;
    r.project = project;
    r.currencyCode = code;
    r.currencySymbol = symbol;
    r.hourlyRate = rate;
    r.credit = credit;
    r.decimalComma = decimalComma;
    r.budgetHours = budgetHours;
    r.created = WorkLog::FormatDate(created, dateFormat) + " " + WorkLog::LocalTime(created);

    double total = 0;
    // Less than a second before the log is left out of both the rows and the total, the same limit
    // that entries meet below.
    if (before >= 1) {
        Row row;
        row.date = "-";
        row.duration = DurationText(before);
        row.comment = T("Time recorded before the work log");
        row.hours = before / 3600;
        row.amount = row.hours * rate;
        r.rows.push_back(std::move(row));
        // This time counts in the total but belongs to no person, so the per-person hours can add
        // up to less than the total.
        total = before;
    }
    // The map sorts by the bytes of the name, which fixes the order of the per-person block and
    // puts an empty name first.
    std::map<std::string, double> perPerson;
    for (const LogEntry& e : log.entries) {
        if (e.deleted) continue;
        // An entry that ends before it starts counts as zero instead of taking time off the total.
        const double d = std::max(0.0, e.end - e.start);
        // Comes before the one-second test, so a person with nothing but tiny entries is still
        // listed. An entry of 0.6 s yields no row and adds nothing to the total, yet its person
        // appears with 0.6 / 3600 hours.
        perPerson[e.person] += d;
        if (d < 1) continue;
        Row row;
        row.date = WorkLog::FormatDate(e.start, dateFormat);
        row.person = e.person;
        row.startTime = WorkLog::LocalTime(e.start);
        row.endTime = WorkLog::LocalTime(e.end);
        row.duration = DurationText(d);
        row.hours = d / 3600;
        row.amount = row.hours * rate;
        row.comment = e.comment;
        r.rows.push_back(std::move(row));
        total += d;
    }
    // One person alone leaves the block empty. Entries without a name form a person of their own
    // here and get the placeholder after the grouping.
    if (perPerson.size() >= 2)
        for (const auto& [name, seconds] : perPerson)
            r.perPerson.emplace_back(name.empty() ? std::string(T("(no name)")) : name, seconds / 3600);
    r.totalDuration = DurationText(std::max(total, 0.0));
    // Taken from the unrounded sum, so it can differ in the last printed digit from adding up the
    // printed rows.
    r.totalHours = total / 3600;
    r.totalAmount = r.totalHours * rate;
    return r;
}

// ---- ZIP

namespace {
// Eight tables for reading eight bytes a step (slicing by 8); the first is the classic one.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
const CrcTables& crcTables() {
    // A function-local static: built once, safe against concurrent first use.
    static const CrcTables tables = [] {
        CrcTables t{};
        // The remainder of every single byte value, worked out bit by bit with the reflected
        // CRC-32 polynomial.
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        // t[k][n] is t[k - 1][n] carried on over one more zero byte. The step looks up t[0] at
        // arbitrary indexes, so the loop above must have filled that table completely.
        for (uint32_t n = 0; n < 256; ++n)
            for (int k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
        return t;
    }();
    return tables;
}
// Low byte first, as ZIP stores its numbers; bits above the sixteenth are dropped.
void put16(std::string& b, uint32_t v) {
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}
void put32(std::string& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
}  // namespace

// The main loop takes eight bytes a step and the second one the remaining zero to seven. For empty
// input the start value and the final inversion cancel out, which gives 0.
uint32_t Crc32(std::string_view data) {
    const CrcTables& t = crcTables();
    uint32_t c = 0xFFFFFFFFu;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    size_t n = data.size();
    for (; n >= 8; n -= 8, p += 8) {
        // Putting the bytes together with shifts makes the result independent of the host's byte
        // order and of how the data is aligned.
        const uint32_t lo = c ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        // The first byte has seven more behind it in this step and so uses table 7; the last has
        // none and uses table 0. c is already mixed into lo, so it must not be applied again.
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
            t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; --n, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The extra 4096 bytes leave room for headers. This is an estimate: the buffer still grows when
// the content is larger.
void ZipWriter::Reserve(size_t dataBytes) { buffer_.reserve(buffer_.size() + dataBytes + 4096); }

void ZipWriter::Add(const std::string& name, const std::string& data) {
    Begin(name) += data;
    End();
}

// Opens a member and returns the archive buffer itself, so the caller appends the data right
// behind the header. Whatever is appended before End counts as this member's data, so members
// cannot be nested, and End must come before the next Begin or Finish. The reference stays valid
// while the string grows, but pointers into its text do not.
std::string& ZipWriter::Begin(const std::string& name) {
    // The offset is taken before the header is written; End and the directory both locate the
    // member by it.
    entries_.push_back({name, 0, 0, uint32_t(buffer_.size())});
    buffer_ += "PK\x03\x04";
    put16(buffer_, 20);
    // This flag marks the name as UTF-8. The zero after it is the method, stored without
    // compression, which is why both size fields get the same value.
    put16(buffer_, 0x0800);
    put16(buffer_, 0);
    put16(buffer_, 0);
    // A DOS date of day 1, month 1, year 0, that is 1 January 1980. Being constant, it keeps the
    // archive's bytes dependent on the content alone.
    put16(buffer_, 0x0021);
    put32(buffer_, 0);  // checksum and sizes, filled in by End
    put32(buffer_, 0);
    put32(buffer_, 0);
    put16(buffer_, uint32_t(name.size()) & 0xFFFF);
    put16(buffer_, 0);
    buffer_ += name;
    return buffer_;
}

void ZipWriter::End() {
    Entry& e = entries_.back();
    // The fixed header is 30 bytes: a signature of 4, five 16-bit fields, three 32-bit fields and
    // two 16-bit lengths. The name follows, so the data of "[Content_Types].xml", 19 characters,
    // begins 49 bytes after its offset.
    const size_t start = e.offset + 30 + e.name.size();
    e.size = uint32_t(buffer_.size() - start);
    e.crc = Crc32(std::string_view(buffer_).substr(start));
    std::string fields;
    put32(fields, e.crc);
    put32(fields, e.size);
    put32(fields, e.size);
    // The checksum and sizes start at 4 + 5 * 2 = 14. Twelve bytes replace twelve, so the data
    // behind them does not move.
    buffer_.replace(e.offset + 14, 12, fields);
}

// Appends the directory and the end record, then moves the buffer out, so the writer is used up
// after this call. The move is spelled out because returning a member by name would copy it.
std::string ZipWriter::Finish() {
    const uint32_t start = uint32_t(buffer_.size());
    for (const Entry& e : entries_) {
        buffer_ += "PK\x01\x02";
        put16(buffer_, 20);
        put16(buffer_, 20);
        put16(buffer_, 0x0800);
        put16(buffer_, 0);
        put16(buffer_, 0);
        put16(buffer_, 0x0021);
        put32(buffer_, e.crc);
        put32(buffer_, e.size);
        put32(buffer_, e.size);
        put16(buffer_, uint32_t(e.name.size()) & 0xFFFF);
        put16(buffer_, 0);
        put16(buffer_, 0);
        put16(buffer_, 0);
        put16(buffer_, 0);
        put32(buffer_, 0);
        put32(buffer_, e.offset);
        buffer_ += e.name;
    }
    // Measured before the end record is appended, since that record is not part of the directory.
    const uint32_t dirSize = uint32_t(buffer_.size()) - start;
    buffer_ += "PK\x05\x06";
    put16(buffer_, 0);
    put16(buffer_, 0);
    put16(buffer_, uint32_t(entries_.size()) & 0xFFFF);
    put16(buffer_, uint32_t(entries_.size()) & 0xFFFF);
    put32(buffer_, dirSize);
    put32(buffer_, start);
    put16(buffer_, 0);
    return std::move(buffer_);
}

// ---- shared number and padding helpers

namespace {
// The decimal sign comes from the report and not from the process locale.
std::string number(const Report& r, double v) {
    std::string s = num::Fixed(v, 2);
    if (r.decimalComma) std::replace(s.begin(), s.end(), '.', ',');
    return s;
}
// The width counts characters, not bytes: "Café" has five bytes but four characters and gets ten
// spaces at width 14. Text that fills or exceeds the width comes back whole and pushes later
// columns to the right.
std::string pad(const std::string& s, size_t width, bool right) {
    const size_t n = codePoints(s);
    if (n >= width) return s;
    const std::string fill(width - n, ' ');
    return right ? fill + s : s + fill;
}
}  // namespace

// ---- CSV

std::string ToCSV(const Report& r) {
    // With a comma as separator, 1,50 would fall apart into two fields, so the separator changes
    // with the decimal sign.
    const char sep = r.decimalComma ? ';' : ',';
    // Quotes a text when it holds the separator, a quote or a line break, and doubles the quotes
    // inside it. The same comment can be quoted in one report and plain in another, because sep
    // differs.
    auto field = [sep](const std::string& s) {
        if (s.find_first_of(std::string{sep, '"', '\n', '\r'}) == std::string::npos) return s;
        std::string q = "\"";
        for (char c : s) {
            if (c == '"') q += '"';
            q += c;
        }
        return q + "\"";
    };
    // Joins finished fields and does no quoting itself, so free text has to pass through field
    // first.
    auto line = [sep](std::initializer_list<std::string> fields) {
        std::string l;
        bool first = true;
        for (const auto& f : fields) {
            if (!first) l += sep;
            l += f;
            first = false;
        }
        return l + "\r\n";
    };
    const std::string rate = number(r, r.hourlyRate);
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding.
    std::string out = "\xEF\xBB\xBF";
    // Ten columns; the rows and the total line must keep the same number and order.
    out += line({T("Date"), T("Project"), T("Person"), T("Start"), T("End"), T("Duration"), T("Hours"),
                 std::string(T("Rate")) + " (" + r.currencyCode + "/h)",
                 std::string(T("Amount")) + " (" + r.currencyCode + ")", T("Comment")});
    const std::string project = field(r.project);
    for (const Row& row : r.rows)
        out += line({row.date, project, field(row.person), row.startTime, row.endTime, row.duration,
                     number(r, row.hours), rate, number(r, row.amount), field(row.comment)});
    out += line({T("Total"), project, "", "", "", r.totalDuration, number(r, r.totalHours), rate,
                 number(r, r.totalAmount), ""});
    return out;
}

// ---- XML text

void AppendXmlEscaped(std::string& out, std::string_view text) {
    // Start of the run not yet copied. A run is appended in one piece when a byte needs replacing;
    // the append after the loop writes the last one, without which the end of the text would be
    // lost.
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because as a signed char the UTF-8 bytes from 0x80 up would be negative and
        // fall to the control byte case.
        const unsigned char c = text[i];
        const char* with = nullptr;
        switch (c) {
        case '"': with = "&quot;"; break;
        case '&': with = "&amp;"; break;
        case '<': with = "&lt;"; break;
        case '>': with = "&gt;"; break;
        default:
            // The continue goes on with the for loop, past the flush below. Remaining control
            // bytes, carriage returns included, get an empty replacement, since XML 1.0 forbids
            // most of them.
            if (c >= 0x20 || c == '\t' || c == '\n') continue;
            with = "";
        }
        out.append(text.data() + plain, i - plain);
        out += with;
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

// ---- XLSX

namespace {
const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Cells are appended to the sheet text in place: a long report has tens of thousands.
void cellStart(std::string& out, int col, int row) {
    // Columns count from 0 and rows from 1, so column 5 of row 12 is F12. A single letter covers
    // columns 0 to 25. The tag stays open for the caller's attributes.
    out += "<c r=\"";
    out += char('A' + col);
    out += std::to_string(row);
    out += '"';
}
// The text sits in the cell itself, so the workbook needs no shared strings part. The style is an
// index into cellXfs in styles.xml; 0 is the default there and can be left out.
void textCell(std::string& c, int col, int row, const std::string& text, int style) {
    cellStart(c, col, row);
    c += " t=\"inlineStr\"";
    if (style != 0) {
        c += " s=\"";
        c += std::to_string(style);
        c += '"';
    }
    c += "><is><t xml:space=\"preserve\">";
    AppendXmlEscaped(c, text);
    c += "</t></is></c>";
}
std::string textCell(int col, int row, const std::string& text, int style) {
    std::string c;
    textCell(c, col, row, text, style);
    return c;
}
// Written with a decimal point whatever r.decimalComma says, as the file format requires; the
// spreadsheet program chooses the form it shows.
void numberCell(std::string& c, int col, int row, double v, int style) {
    cellStart(c, col, row);
    c += " s=\"";
    c += std::to_string(style);
    c += "\"><v>";
    c += num::Fixed(v, 6);
    c += "</v></c>";
}
std::string numberCell(int col, int row, double v, int style) {
    std::string c;
    numberCell(c, col, row, v, style);
    return c;
}
// The formula goes in without a leading equals sign and without escaping, so it must not contain
// markup characters. The cached value serves readers that do not recalculate.
void formulaCell(std::string& c, int col, int row, const std::string& f, double cached, int style) {
    cellStart(c, col, row);
    c += " s=\"";
    c += std::to_string(style);
    c += "\"><f>";
    c += f;
    c += "</f><v>";
    c += num::Fixed(cached, 6);
    c += "</v></c>";
}
std::string formulaCell(int col, int row, const std::string& f, double cached, int style) {
    std::string c;
    formulaCell(c, col, row, f, cached, style);
    return c;
}
std::string rowXml(int row, const std::string& cells) { return "<row r=\"" + std::to_string(row) + "\">" + cells + "</row>"; }
}  // namespace

std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendXmlEscaped(out, text);
    return out;
}

// The content types and relationships name the other parts by path, so a renamed part must change
// there too. In the sheet, rows 1 to 3 are the head, row 5 the column titles, and data starts in
// row 6.
std::string ToXLSX(const Report& r) {
    const std::string head0 = kXmlHead;
    ZipWriter zip;
    zip.Reserve(r.rows.size() * 700 + r.perPerson.size() * 400 + 16384);
    zip.Add("[Content_Types].xml",
            head0 + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                    "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                    "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                    "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                    "</Types>");
    zip.Add("_rels/.rels", head0 + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                   "<Relationship Id=\"rId1\" Type=\"" + kRelNs + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                                   "</Relationships>");
    // The sheet's rId1 is looked up in workbook.xml.rels, written next, so the two ids must agree.
    zip.Add("xl/workbook.xml", head0 + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs + "\">"
                               "<sheets><sheet name=\"Work log\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    zip.Add("xl/_rels/workbook.xml.rels",
            head0 + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Type=\"" + kRelNs + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                    "<Relationship Id=\"rId2\" Type=\"" + kRelNs + "/styles\" Target=\"styles.xml\"/>"
                    "</Relationships>");
    // The sheet is written straight into the archive: a long report is megabytes.
    std::string& rows = zip.Begin("xl/worksheets/sheet1.xml");
    rows += head0;
    rows += "<worksheet xmlns=\"";
    rows += kMainNs;
    rows += "\"><cols>"
            "<col min=\"1\" max=\"1\" width=\"14\" customWidth=\"1\"/>"
            "<col min=\"2\" max=\"2\" width=\"16\" customWidth=\"1\"/>"
            "<col min=\"3\" max=\"4\" width=\"9\" customWidth=\"1\"/>"
            "<col min=\"5\" max=\"6\" width=\"11\" customWidth=\"1\"/>"
            "<col min=\"7\" max=\"7\" width=\"15\" customWidth=\"1\"/>"
            "<col min=\"8\" max=\"8\" width=\"40\" customWidth=\"1\"/>"
            "</cols><sheetData>";
    rows += rowXml(1, textCell(0, 1, T("Project"), 1) + textCell(1, 1, r.project, 1));
    rows += rowXml(2, textCell(0, 2, T("Hourly rate"), 0) + numberCell(1, 2, r.hourlyRate, 2) + textCell(2, 2, r.currencyCode, 0));
    rows += rowXml(3, textCell(0, 3, T("Created"), 0) + textCell(1, 3, r.created, 0));
    // The null marks the amount heading, which the loop builds separately because it carries the
    // currency code.
    const char* heads[8] = {"Date", "Person", "Start", "End", "Duration", "Hours", nullptr, "Comment"};
    std::string head;
    for (int c = 0; c < 8; ++c)
        head += textCell(c, 5, heads[c] ? std::string(T(heads[c])) : std::string(T("Amount")) + " (" + r.currencyCode + ")", 1);
    rows += rowXml(5, head);
    int n = 6;
    for (const Row& row : r.rows) {
        rows += "<row r=\"";
        rows += std::to_string(n);
        rows += "\">";
        textCell(rows, 0, n, row.date, 0);
        textCell(rows, 1, n, row.person, 0);
        textCell(rows, 2, n, row.startTime, 0);
        textCell(rows, 3, n, row.endTime, 0);
        textCell(rows, 4, n, row.duration, 0);
        numberCell(rows, 5, n, row.hours, 2);
        // Refers to the rate in B2, so changing that one cell in the workbook changes the amounts.
        formulaCell(rows, 6, n, "F" + std::to_string(n) + "*$B$2", row.amount, 2);
        textCell(rows, 7, n, row.comment, 0);
        rows += "</row>";
        ++n;
    }
    const int t = n;
    std::string total = textCell(0, t, T("Total"), 1) + textCell(4, t, r.totalDuration, 1);
    // Without rows the range would read F6:F5 and take in the total cell itself, a circular
    // reference, so plain zeros are written.
    if (r.rows.empty()) {
        total += numberCell(5, t, 0, 3) + numberCell(6, t, 0, 3);
    } else {
        const std::string last = std::to_string(t - 1);
        total += formulaCell(5, t, "SUM(F6:F" + last + ")", r.totalHours, 3) +
                 formulaCell(6, t, "SUM(G6:G" + last + ")", r.totalAmount, 3);
    }
    rows += rowXml(t, total);
    // Leaves one blank row. The persons lie below the SUM ranges, so their hours are not counted a
    // second time.
    int p = t + 2;
    for (const auto& [name, hours] : r.perPerson) {
        rows += rowXml(p, textCell(0, p, name, 0) + numberCell(5, p, hours, 2) +
                              formulaCell(6, p, "F" + std::to_string(p) + "*$B$2", hours * r.hourlyRate, 2));
        ++p;
    }

    rows += "</sheetData></worksheet>";
    zip.End();
    // The order of cellXfs defines the style numbers used above: 0 plain, 1 bold, 2 two decimals,
    // 3 bold with two decimals. New styles belong at the end.
    zip.Add("xl/styles.xml",
            head0 + "<styleSheet xmlns=\"" + kMainNs + "\">"
                    "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
                    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
                    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
                    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                    "<cellXfs count=\"4\">"
                    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
                    "<xf numFmtId=\"2\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
                    "<xf numFmtId=\"2\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\"/>"
                    "</cellXfs>"
                    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
                    "</styleSheet>");
    return zip.Finish();
}

// ---- clipboard texts

std::string ToText(const Report& r) {
    auto label = [](const char* key) { return pad(std::string(T(key)) + ":", 13, false) + " "; };
    std::string out = std::string(T("WORK REPORT")) + "\n";
    out += label("Project") + r.project + "\n";
    out += label("Hourly rate") + number(r, r.hourlyRate) + " " + r.currencySymbol + " / h\n";
    out += label("Created") + r.created + "\n\n";
    // The widths add up to 12 + 14 + 7 + 7 + 10 + 8 + 12 = 70, the length of the rule below;
    // change them together.
    auto cols = [](const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                   const std::string& e, const std::string& f, const std::string& g) {
        return pad(a, 12, false) + pad(b, 14, false) + pad(c, 7, false) + pad(d, 7, false) + pad(e, 10, true) +
               pad(f, 8, true) + pad(g, 12, true) + "\n";
    };
    out += cols(T("Date"), T("Person"), T("Start"), T("End"), T("Duration"), T("Hours"), T("Amount"));
    const std::string rule(70, '-');
    out += rule + "\n";
    for (const Row& row : r.rows) {
        out += cols(row.date, row.person, row.startTime, row.endTime, row.duration, number(r, row.hours), number(r, row.amount));
        if (!row.comment.empty()) out += std::string(12, ' ') + row.comment + "\n";
    }
    out += rule + "\n";
    // 40 spans the first four columns, 12 + 14 + 7 + 7, so the totals stand under their own
    // columns.
    out += pad(T("Total"), 40, false) + pad(r.totalDuration, 10, true) + pad(number(r, r.totalHours), 8, true) +
           pad(number(r, r.totalAmount) + " " + r.currencySymbol, 12, true) + "\n";
    // 2 + 38 + 18 = 58 characters, which ends the line where the hours column ends: 40 + 10 + 8.
    for (const auto& [name, hours] : r.perPerson)
        out += "  " + pad(name, 38, false) + pad(number(r, hours) + " h", 18, true) + "\n";
    return out;
}

std::string ToTSV(const Report& r) {
    // A tab would start a new column and a line break a new row on pasting. The parameter is a
    // copy, so the record keeps its text.
    auto clean = [](std::string s) {
        for (char& c : s)
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        return s;
    };
    std::string out = std::string(T("Date")) + "\t" + T("Person") + "\t" + T("Start") + "\t" + T("End") + "\t" +
                      T("Duration") + "\t" + T("Hours") + "\t" + T("Amount") + " (" + r.currencyCode + ")\t" +
                      T("Comment") + "\n";
    for (const Row& row : r.rows)
        out += row.date + "\t" + clean(row.person) + "\t" + row.startTime + "\t" + row.endTime + "\t" + row.duration + "\t" +
               number(r, row.hours) + "\t" + number(r, row.amount) + "\t" + clean(row.comment) + "\n";
    // Four tabs pass over person, start and end, and the last one keeps the empty comment column.
    out += std::string(T("Total")) + "\t\t\t\t" + r.totalDuration + "\t" + number(r, r.totalHours) + "\t" +
           number(r, r.totalAmount) + "\t\n";
    return out;
}

}  // namespace horvel::exportfmt

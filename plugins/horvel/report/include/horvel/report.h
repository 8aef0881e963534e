#pragma once
// Work reports of one project: the report record built once per export from the work log,
// and the writers that turn it into a PDF, a CSV, an XLSX workbook, a plain-text report and
// a TAB-separated table. Writers are plain functions of the record: they never fail and
// never touch files. Numbers are printed without the process locale.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "horvel/worklog.h"

namespace horvel {
namespace exportfmt {

// A decoded logo: RGB bytes, three a pixel, rows from the top; empty when none.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

struct Row {
    std::string date, person, startTime, endTime, duration, comment;
    double hours = 0, amount = 0;
};

struct Report {
    std::string project, currencyCode, currencySymbol;
    double hourlyRate = 0;
    std::vector<Row> rows;
    std::vector<std::pair<std::string, double>> perPerson;  // hours; only with two persons or more
    double totalHours = 0, totalAmount = 0, budgetHours = 0;
    std::string totalDuration, created, credit;
    bool decimalComma = true;  // also ';' as the CSV separator
    Image logo;
};

// "H:MM:SS" of the seconds rounded to the nearest second; hours are not limited.
std::string DurationText(double seconds);

Report MakeReport(const WorkLog& log, double secondsBeforeLog, const std::string& project, double hourlyRate,
                  const std::string& currencyCode, const std::string& currencySymbol, double created,
                  const std::string& credit, bool decimalComma, double budgetHours, int dateFormat);

// CRC-32 of the ZIP format. Safe on any thread.
uint32_t Crc32(std::string_view data);
// Text safe for XML character data and double-quoted attributes; control bytes other than
// TAB and LF are dropped.
std::string XmlEscape(std::string_view text);
// The same, appended to out.
void AppendXmlEscaped(std::string& out, std::string_view text);

// An in-memory ZIP archive of stored (uncompressed) members. Single use.
class ZipWriter {
public:
    struct Entry {
        std::string name;
        uint32_t crc = 0, size = 0, offset = 0;
    };
    // Room for members of this many bytes in all, so that adding them copies each once.
    void Reserve(size_t dataBytes);
    void Add(const std::string& name, const std::string& data);
    // Starts a member whose bytes the caller appends to the returned text (nothing else may
    // change it); End closes the member. Large members are written in place this way.
    std::string& Begin(const std::string& name);
    void End();
    // The archive; the writer is left empty.
    std::string Finish();

private:
    std::string buffer_;
    std::vector<Entry> entries_;
};

// UTF-8 to Windows-1252 as far as the PDF's standard fonts can show it; '?' otherwise.
std::string ToWinAnsi(std::string_view utf8);
// WinAnsi bytes ready to sit between the parentheses of a PDF string.
std::string PdfText(std::string_view utf8);

std::string ToPDF(const Report& report);
std::string ToCSV(const Report& report);
std::string ToXLSX(const Report& report);
std::string ToText(const Report& report);
std::string ToTSV(const Report& report);

// Largest picture a logo may be decoded from; larger ones are refused as not an image.
inline constexpr int kLogoMaxSide = 16384;
inline constexpr long long kLogoMaxPixels = 40'000'000;

}  // namespace exportfmt

// Decodes a PNG or JPEG held in memory into a logo at most 600 pixels wide, laid over
// white. False (and an empty image) when it is not such a picture or is too large.
bool DecodeLogo(const uint8_t* data, size_t size, exportfmt::Image& out);
// Reads a regular file and decodes it as above.
bool LoadLogo(const std::string& path, exportfmt::Image& out);

}  // namespace horvel

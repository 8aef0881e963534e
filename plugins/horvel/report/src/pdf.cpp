// The PDF form of the work report: A4 pages written as plain PDF objects with the two
// standard Helvetica fonts, so no font data is embedded.
#include <algorithm>
#include <cstdio>

#include "horvel/i18n.h"
#include "horvel/report.h"
#include "utf8.h"

namespace horvel::exportfmt {

using i18n::T;

// Decodes one sequence at a time and maps it to one byte. The euro sign, bytes E2 82 AC, gives
// 4096*2 + 64*2 + 44 = 8364 = 0x20AC and is written as 0x80. A stray continuation byte, or a two-
// or three-byte sequence cut off by the end of the text, costs one '?' per byte.
std::string ToWinAnsi(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        uint32_t cp;
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else if (c >= 0xC0 && c <= 0xDF && i + 1 < n) {
            cp = 64u * (c & 0x1F) + (uint8_t(s[i + 1]) & 0x3F);
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF && i + 2 < n) {
            cp = 4096u * (c & 0x0F) + 64u * (uint8_t(s[i + 1]) & 0x3F) + (uint8_t(s[i + 2]) & 0x3F);
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF7) {
            // One '?' stands for the whole four-byte character. The step may pass the end of a
            // cut-off text, which simply ends the loop.
            out += '?';
            i += 4;
            continue;
        } else {
            out += '?';
            i += 1;
            continue;
        }
        // Code points 128 to 159 are control codes in Unicode, but those byte values are
        // punctuation in Windows-1252, so they must not be copied through.
        if (cp < 128 || (cp >= 160 && cp <= 255)) out += char(cp);
        else if (cp == 0x2013) out += '\x96';
        else if (cp == 0x2014) out += '\x97';
        else if (cp == 0x201C) out += '\x93';
        else if (cp == 0x201E) out += '\x84';
        else if (cp == 0x2026) out += '\x85';
        else if (cp == 0x20AC) out += '\x80';
        else out += '?';
    }
    return out;
}

// Escapes after the conversion, when each character is a single byte. An unescaped parenthesis or
// backslash could end the string early or change the bytes after it.
std::string PdfText(std::string_view utf8) {
    std::string out;
    for (char c : ToWinAnsi(utf8)) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

namespace {

using num::Fixed;

// Positions are in points from the bottom left corner of the page, so a larger y is higher up.
constexpr double kLeft = 50, kRight = 545;
constexpr double kFooterY = 40;
// Lines of the per-person block that would sit below this go to a new page, clear of
// the footer.
constexpr double kLowestLine = 56;

// Width in thousandths of the font size. Digits, spaces and the listed punctuation have their
// Helvetica widths; anything else counts as a digit, so right-aligned words line up only roughly.
double textWidth(std::string_view s) {
    double w = 0;
    for (char c : s) w += (c == ' ' || c == ',' || c == '.' || c == ':') ? 278 : 556;
    return w;
}

// Keeps the first n code points and then adds three dots, so a cut text is up to n + 3 characters
// long. The cut falls just before a lead byte and never splits a character.
std::string shorten(const std::string& s, size_t n) {
    if (codePoints(s) <= n) return s;
    size_t count = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((uint8_t(s[i]) & 0xC0) != 0x80) {
            if (count == n) break;
            ++count;
        }
    }
    return s.substr(0, i) + "...";
}

// Drawing state of the document: page collects the operators of the current page, done holds the
// finished ones, and y is the baseline of the next line. The report is held by reference and must
// outlive this object.
struct Pages {
    const Report& r;
    std::string page;
    std::vector<std::string> done;
    double y = 0;

    // For figures the reader sees. Coordinates and sizes go through Fixed directly, because PDF
    // operators need a decimal point whatever the report's setting.
    std::string number(double v) const {
        std::string s = Fixed(v, 2);
        if (r.decimalComma) std::replace(s.begin(), s.end(), '.', ',');
        return s;
    }
    // Sets grey level and font for each piece, so no call depends on the one before. Grey runs
    // from 0, black, to 1, white.
    void text(double x, double yy, const std::string& s, double size, bool bold, double gray) {
        // Appended piece by piece: long reports draw tens of thousands of these.
        page += Fixed(gray, 3);
        page += bold ? " g BT /F2 " : " g BT /F1 ";
        page += Fixed(size, 1);
        page += " Tf ";
        page += Fixed(x, 2);
        page += ' ';
        page += Fixed(yy, 2);
        page += " Td (";
        page += PdfText(s);
        page += ") Tj ET\n";
    }
    // "2,50" at size 9.5 is 3*556 + 278 = 1946 units or 18.49 points wide, so with its edge at 420
    // it starts at 401.51.
    void right(double edge, double yy, const std::string& s, double size, bool bold, double gray) {
        text(edge - textWidth(s) * size / 1000, yy, s, size, bold, gray);
    }
    void rule(double gray, double width, double yy) {
        page += Fixed(gray, 3) + " G " + Fixed(width, 2) + " w " + Fixed(kLeft, 2) + " " + Fixed(yy, 2) + " m " +
                Fixed(kRight, 2) + " " + Fixed(yy, 2) + " l S\n";
    }
    void fact(const char* key, const std::string& value, bool bold) {
        text(kLeft, y, T(key), 10, false, 0.45);
        text(130, y, value, 11, bold, 0);
        y -= 16;
    }
    // The column positions are repeated in the row loop of ToPDF and must change together with it.
    void tableHead() {
        text(50, y, T("Date"), 9.5, true, 0);
        text(118, y, T("Person"), 9.5, true, 0);
        text(220, y, T("Start"), 9.5, true, 0);
        text(260, y, T("End"), 9.5, true, 0);
        right(360, y, T("Duration"), 9.5, true, 0);
        right(420, y, T("Hours"), 9.5, true, 0);
        right(545, y, std::string(T("Amount")) + " (" + r.currencySymbol + ")", 9.5, true, 0);
        y -= 7;
        rule(0.2, 0.8, y);
        y -= 15;
    }
    // Leaves y alone: a caller that goes on drawing must set it for the new page.
    void finishPage() {
        text(kLeft, kFooterY, r.credit, 8, false, 0.55);
        done.push_back(std::move(page));
        page.clear();
    }
};

// The dimensions must match the bytes, since both are written into the image object; they also
// must not be zero, as the scaling divides by them.
bool hasLogo(const Image& im) {
    return im.width >= 1 && im.height >= 1 && im.rgb.size() == size_t(im.width) * size_t(im.height) * 3;
}

}  // namespace

// Draws all pages first, because the page tree lists every page, then wraps them in numbered
// objects and records where each one starts.
std::string ToPDF(const Report& r) {
    Pages p{r, {}, {}, 0};
    const bool logo = hasLogo(r.logo);
    if (logo) {
        // Fits the logo into 150 by 60 points, keeping its proportions: 600 x 100 pixels scale by
        // 0.25 to 150 x 25.
        const double s = std::min(60.0 / r.logo.height, 150.0 / r.logo.width);
        const double w = r.logo.width * s, h = r.logo.height * s;
        // An image is drawn as a unit square, which the matrix stretches and moves to the top
        // right. The q and Q pair keeps the matrix from affecting the text that follows.
        p.page += "q " + Fixed(w, 2) + " 0 0 " + Fixed(h, 2) + " " + Fixed(545 - w, 2) + " " + Fixed(800 - h, 2) +
                  " cm /Logo Do Q\n";
    }
    p.text(50, 780, T("Work Report"), 22, true, 0);
    p.y = 750;
    p.fact("Project", r.project.empty() ? "-" : r.project, true);
    p.fact("Hourly rate", p.number(r.hourlyRate) + " " + r.currencySymbol + " / h", false);
    if (r.budgetHours > 0) p.fact("Time budget", p.number(r.budgetHours) + " h", false);
    p.fact("Created", r.created, false);
    p.y -= 18;
    p.tableHead();
    for (const Row& row : r.rows) {
        // A row with a comment takes 32 points, so one started at 110 leaves y at 78 and the total
        // line still fits at 72, above the footer.
        if (p.y < 110) {
            p.finishPage();
            p.y = 790;
            p.tableHead();
        }
        p.text(50, p.y, row.date, 9.5, false, 0);
        p.text(118, p.y, shorten(row.person, 18), 9.5, false, 0);
        p.text(220, p.y, row.startTime, 9.5, false, 0);
        p.text(260, p.y, row.endTime, 9.5, false, 0);
        p.right(360, p.y, row.duration, 9.5, false, 0);
        p.right(420, p.y, p.number(row.hours), 9.5, false, 0);
        p.right(545, p.y, p.number(row.amount), 9.5, false, 0);
        if (!row.comment.empty()) {
            p.y -= 12;
            p.text(118, p.y, shorten(row.comment, 85), 8.5, false, 0.4);
        }
        p.y -= 6;
        p.rule(0.86, 0.5, p.y);
        p.y -= 14;
    }
    p.rule(0.2, 0.8, p.y + 9);
    p.y -= 6;
    p.text(50, p.y, T("Total"), 11, true, 0);
    p.right(360, p.y, r.totalDuration, 11, true, 0);
    p.right(420, p.y, p.number(r.totalHours), 11, true, 0);
    p.right(545, p.y, p.number(r.totalAmount) + " " + r.currencySymbol, 11, true, 0);
    if (!r.perPerson.empty()) {
        // The per-person block may not fit above the footer: its lines continue on a new
        // page rather than running into the footer and off the page.
        auto keepClear = [&p] {
            if (p.y >= kLowestLine) return;
            p.finishPage();
            p.y = 790;
        };
        p.y -= 28;
        keepClear();
        p.text(50, p.y, T("Per person"), 10, true, 0);
        p.y -= 16;
        for (const auto& [name, hours] : r.perPerson) {
            keepClear();
            p.text(50, p.y, name, 9.5, false, 0);
            p.right(420, p.y, p.number(hours) + " h", 9.5, false, 0);
            p.right(545, p.y, p.number(hours * r.hourlyRate) + " " + r.currencySymbol, 9.5, false, 0);
            p.y -= 14;
        }
    }
    p.finishPage();

    std::vector<std::string> objects;
    std::string kids;
    // Objects 1 to 5 are the catalog, page tree, two fonts and logo; page i is object 6 + 2i and
    // its content 7 + 2i. Three pages are thus 6, 8 and 10. The push order below must keep to
    // this.
    for (size_t i = 0; i < p.done.size(); ++i) kids += std::to_string(6 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(p.done.size()) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    if (logo) {
        std::string img = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(r.logo.width) + " /Height " +
                          std::to_string(r.logo.height) +
                          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " + std::to_string(r.logo.rgb.size()) +
                          " >>\nstream\n";
        img.append(reinterpret_cast<const char*>(r.logo.rgb.data()), r.logo.rgb.size());
        img += "\nendstream";
        objects.push_back(std::move(img));
    } else {
        // An empty object holds number 5, so the page numbers are the same with or without a logo.
        objects.push_back("<< >>");
    }
    for (size_t i = 0; i < p.done.size(); ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R /F2 4 0 R >>" +
                          std::string(logo ? " /XObject << /Logo 5 0 R >>" : "") + " >> /Contents " +
                          std::to_string(7 + 2 * i) + " 0 R >>");
        std::string content = "<< /Length " + std::to_string(p.done[i].size()) + " >>\nstream\n";
        content.reserve(content.size() + p.done[i].size() + 16);
        content += p.done[i];
        content += "endstream";
        objects.push_back(std::move(content));
    }

    // Written once into room for all of it: a long report is megabytes.
    size_t size = 256;
    // The extra 64 bytes cover an object's wrapper and its line in the cross-reference table.
    for (const std::string& o : objects) size += o.size() + 64;
    std::string out;
    out.reserve(size);
    // The four bytes above 127 mark the file as binary for programs that would otherwise treat it
    // as text.
    out += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1);
        out += " 0 obj\n";
        out += objects[i];
        out += "\nendobj\n";
    }
    const size_t xref = out.size();
    // The count includes entry 0, the head of the list of free objects.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // Each entry must be exactly 20 bytes, including the space before the line feed, because
        // readers find entries by multiplying.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    return out;
}

}  // namespace horvel::exportfmt

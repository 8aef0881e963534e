#include "kelvane/csv.h"

#include <charconv>
#include <cstring>
#include <istream>
#include <map>
#include <ostream>
#include <unordered_map>

#include "kelvane/axis.h"
#include "kelvane/translate.h"

namespace kelvane {

namespace {

constexpr const char* kHeader = "plot,series,x,y";
constexpr const char* kFieldSeparator = " | ";

// " | " separates the fields of a comment line, so it never appears inside one. Replacing can
// form a new occurrence (" | | " gives " / | "), hence the loop.
std::string withoutFieldSeparator(std::string text) {
    for (std::size_t at = text.find(kFieldSeparator); at != std::string::npos; at = text.find(kFieldSeparator))
        text.replace(at, 3, " / ");
    return text;
}

// Commas and line breaks would split a data row.
std::string tableField(std::string text) {
    for (char& c : text)
        if (c == ',' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// Each line of the text as "# line"; a text that is empty as a whole is the line "#".
void writeComment(std::ostream& out, const std::string& text) {
    if (text.empty()) {
        out << "#\n";
        return;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out << "# " << line << '\n';
        start = end + 1;
    }
}

// ---- reading ----

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
    return trimLeft(s);
}

std::vector<std::string> splitFields(std::string_view rest) {
    std::vector<std::string> pieces;
    for (;;) {
        const std::size_t at = rest.find(kFieldSeparator);
        pieces.emplace_back(trim(rest.substr(0, at)));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 3);
    }
    return pieces;
}

// The C library's text-to-double rules (leading white space, optional sign, decimal or
// hexadecimal, "inf"/"nan", trailing text ignored, out of range fails), without its locale.
bool parseNumber(const std::string& field, double& value) {
    const char* p = field.data();
    const char* end = p + field.size();
    while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')) ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p == '+' || *p == '-') return false;
    double v = 0;
    std::from_chars_result r{};
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        r = std::from_chars(p + 2, end, v, std::chars_format::hex);
        if (r.ec == std::errc::invalid_argument) r = std::from_chars(p, p + 1, v);  // "0x" alone reads as 0
    } else {
        r = std::from_chars(p, end, v);
    }
    if (r.ec != std::errc()) return false;
    value = negative ? -v : v;
    return true;
}

// Fields of a data row: split at every comma; one comma at the very end adds no field.
std::vector<std::string_view> splitRow(std::string_view line) {
    std::vector<std::string_view> fields;
    if (!line.empty() && line.back() == ',') line.remove_suffix(1);
    for (;;) {
        const std::size_t at = line.find(',');
        fields.push_back(line.substr(0, at));
        if (at == std::string_view::npos) break;
        line.remove_prefix(at + 1);
    }
    return fields;
}

}  // namespace

void writeCsv(std::ostream& out, const Report& report, const Metadata& metadata, Lang lang) {
    // An empty title gets no separator of its own: "Page: Frequency | " would be trimmed to end in
    // " |" and the page name would not read back.
    const std::string title = withoutFieldSeparator(tr(report.title, lang) + report.titleSuffix);
    std::string page = std::string("Page: ") + pageName(report.page);
    if (!title.empty() || report.provisional) page += kFieldSeparator + title;
    if (report.provisional) page += " | PROVISIONAL";
    writeComment(out, page);

    for (const auto& [key, value] : metadata) writeComment(out, tr(key, lang) + ": " + value);
    for (const Note& note : report.notes) writeComment(out, formatNote(note, lang));

    std::vector<std::string> plotColumn;
    plotColumn.reserve(report.plots.size());
    for (const Plot& plot : report.plots) {
        const std::string shown = withoutFieldSeparator(displayTitle(plot, lang));
        std::string y = tr(plot.yLabel, lang);
        if (plot.difference) y = "\xCE\x94 " + y;  // Greek capital delta
        std::string line = "Plot: " + shown + " | x: " + withoutFieldSeparator(tr(plot.xLabel, lang)) +
                           " | y: " + withoutFieldSeparator(y);
        if (plot.logX) line += " | log-x";
        if (plot.levelMatch) line += " | level-match";
        if (plot.difference) line += " | difference";
        if (plot.waterfall) line += " | waterfall";
        writeComment(out, line);
        plotColumn.push_back(tableField(shown));
    }

    out << kHeader << '\n';
    for (std::size_t i = 0; i < report.plots.size(); ++i) {
        for (const Series& series : report.plots[i].series) {
            const std::string name = tableField(series.fullName());
            for (const Point& p : series.points)
                out << plotColumn[i] << ',' << name << ',' << detail::fmtGeneral(p.x, 9) << ','
                    << detail::fmtGeneral(p.y, 9) << '\n';
        }
    }
}

bool readCsv(std::istream& in, Report& report, Metadata* metadata, std::string& error) {
    report = Report{};
    const std::unordered_map<std::string, std::string> index = englishIndex();
    const auto eng = [&index](std::string_view text) {
        std::string key(text);
        const auto it = index.find(key);
        return it == index.end() ? key : it->second;
    };

    bool pageSeen = false, tableSeen = false;
    std::map<std::string, std::size_t> plotAt;
    std::map<std::pair<std::size_t, std::string>, std::size_t> seriesAt;
    std::size_t lineNo = 0;
    std::string line;

    const auto fail = [&error](std::string text) {
        error = std::move(text);
        return false;
    };

    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;

        if (line.front() == '#') {
            if (tableSeen) continue;
            std::string_view raw(line);
            raw.remove_prefix(1);
            if (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
            const std::string_view content = trim(raw);

            if (startsWith(content, "Page: ")) {
                // Split before trimming the end, so that an empty title after the last " | " is
                // still a piece of its own.
                std::vector<std::string> pieces = splitFields(trimLeft(raw).substr(6));
                Page page{};
                if (!parsePage(pieces.front(), page)) {
                    // The same line with its trailing space stripped by an editor.
                    const std::string& first = pieces.front();
                    const bool bareSeparator = pieces.size() == 1 && first.size() > 2 &&
                                               first.compare(first.size() - 2, 2, " |") == 0 &&
                                               parsePage(std::string(trim(std::string_view(first).substr(0, first.size() - 2))), page);
                    if (!bareSeparator) return fail("Unknown page \"" + first + "\"");
                    pieces.front() = "";
                    pieces.resize(1);
                }
                report.page = page;
                if (pieces.size() >= 2) report.title = eng(pieces[1]);
                for (const std::string& piece : pieces)
                    if (piece == "PROVISIONAL") report.provisional = true;
                pageSeen = true;
            } else if (startsWith(content, "Plot: ")) {
                const std::vector<std::string> pieces = splitFields(content.substr(6));
                Plot plot;
                plot.title = eng(pieces.front());
                for (std::size_t i = 1; i < pieces.size(); ++i) {
                    const std::string& piece = pieces[i];
                    if (startsWith(piece, "x: "))
                        plot.xLabel = eng(std::string_view(piece).substr(3));
                    else if (startsWith(piece, "y: "))
                        plot.yLabel = eng(std::string_view(piece).substr(3));
                    else if (piece == "log-x")
                        plot.logX = true;
                    else if (piece == "level-match")
                        plot.levelMatch = true;
                    else if (piece == "difference")
                        plot.difference = true;
                    else if (piece == "waterfall")
                        plot.waterfall = true;
                }
                // Files from before the flags were written: frequency axes are logarithmic and
                // a gain over frequency may be level-matched.
                if (content.find("log-x") == std::string_view::npos && startsWith(plot.xLabel, "Frequency"))
                    plot.logX = true;
                if (pieces.size() <= 3 && plot.yLabel == "Gain / dB" && plot.logX) plot.levelMatch = true;
                if (plotAt.find(plot.title) == plotAt.end()) {
                    plotAt.emplace(plot.title, report.plots.size());
                    report.plots.push_back(std::move(plot));
                }
            } else if (metadata != nullptr) {
                const std::size_t at = content.find(": ");
                if (at != std::string_view::npos && at < 60)
                    metadata->emplace_back(eng(content.substr(0, at)), std::string(content.substr(at + 2)));
            }
            continue;
        }

        if (!tableSeen) {
            if (trim(line) != kHeader)
                return fail("Line " + std::to_string(lineNo) + ": expected header plot,series,x,y");
            tableSeen = true;
            continue;
        }

        const std::vector<std::string_view> fields = splitRow(line);
        if (fields.size() != 4) return fail("Line " + std::to_string(lineNo) + ": expected 4 fields");
        Point point{};
        if (!parseNumber(std::string(fields[2]), point.x) || !parseNumber(std::string(fields[3]), point.y))
            return fail("Line " + std::to_string(lineNo) + ": not a number");

        std::string plotTitle = eng(fields[0]);
        auto plotIt = plotAt.find(plotTitle);
        if (plotIt == plotAt.end()) {
            Plot plot;
            plot.title = plotTitle;
            plotIt = plotAt.emplace(std::move(plotTitle), report.plots.size()).first;
            report.plots.push_back(std::move(plot));
        }
        const std::size_t plotIndex = plotIt->second;
        Plot& plot = report.plots[plotIndex];
        auto key = std::make_pair(plotIndex, eng(fields[1]));
        auto seriesIt = seriesAt.find(key);
        if (seriesIt == seriesAt.end()) {
            Series series;
            series.name = key.second;
            seriesIt = seriesAt.emplace(std::move(key), plot.series.size()).first;
            plot.series.push_back(std::move(series));
        }
        plot.series[seriesIt->second].points.push_back(point);
    }

    if (!pageSeen || !tableSeen) return fail(pageSeen ? "No data table" : "Not a KV Strakel CSV (no page line)");

    std::vector<Plot> kept;
    kept.reserve(report.plots.size());
    for (Plot& plot : report.plots) {
        if (plot.series.empty() || plot.difference) continue;
        detail::autoRange(plot, plot.logX ? 12.0 : 0.000001, 0.08);
        kept.push_back(std::move(plot));
    }
    report.plots = std::move(kept);
    return true;
}

}  // namespace kelvane

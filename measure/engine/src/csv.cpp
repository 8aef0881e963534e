#include "kelvane/csv.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string_view>
#include <unordered_map>

#include "kelvane/axis.h"
#include "kelvane/translate.h"

namespace kelvane {

namespace {

constexpr const char* kHeader = "plot,series,x,y";
constexpr const char* kFieldSeparator = " | ";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Translated texts back to their English keys, the way the reader maps every text of a file.
// The writer asks it too, to know what its own texts will read back as.
class English {
public:
    English() : index_(englishIndex()) {}
    std::string operator()(std::string_view text) const {
        std::string key(text);
        const auto it = index_.find(key);
        return it == index_.end() ? key : it->second;
    }

private:
    std::unordered_map<std::string, std::string> index_;
};

// Commas and line breaks would split a data row.
std::string tableField(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == ',' || c == '\n' || c == '\r') c = ' ';
    return out;
}

// Which plot a description line or a table row belongs to. A row names its plot by the written
// title, or, for a title the table column cannot carry (a comma or a line break in it), by the
// title with those turned into spaces. The reader fills plots by it; the writer asks it how its own
// lines and rows will be read back.
class PlotIndex {
public:
    explicit PlotIndex(const English& eng) : eng_(eng) {}

    // A description line's title: the plot's position, and whether the line makes a new plot
    // (a later line with a title already described is ignored).
    std::pair<std::size_t, bool> describe(std::string_view title) {
        const auto [at, added] = byTitle_.try_emplace(eng_(title), count_);
        if (!added) return {at->second, false};
        std::string column = tableField(title);
        if (column != title) byColumn_.try_emplace(std::move(column), count_);
        return {count_++, true};
    }

    // The plot a row's plot field names, when there is one.
    std::optional<std::size_t> find(std::string_view field, const std::string& key) const {
        if (const auto at = byTitle_.find(key); at != byTitle_.end()) return at->second;
        if (const auto at = byColumn_.find(field); at != byColumn_.end()) return at->second;
        return std::nullopt;
    }
    std::optional<std::size_t> find(std::string_view field) const { return find(field, eng_(field)); }

    // The position of a new plot made by a row with that English title.
    std::size_t add(std::string key) {
        byTitle_.emplace(std::move(key), count_);
        return count_++;
    }

private:
    const English& eng_;
    std::map<std::string, std::size_t, std::less<>> byTitle_;   // English title
    std::map<std::string, std::size_t, std::less<>> byColumn_;  // table form of a described title
    std::size_t count_ = 0;
};

// ---- writing ----

// " | " separates the fields of a comment line, so it never appears inside one: every bar with a
// space on both sides becomes a slash. Only bars change, so this is what replacing " | " by " / "
// again and again until none is left gives (" | | " gives " / / "), in one pass.
std::string withoutFieldSeparator(std::string text) {
    for (std::size_t i = 1; i + 1 < text.size(); ++i)
        if (text[i] == '|' && text[i - 1] == ' ' && text[i + 1] == ' ') text[i] = '/';
    return text;
}

// One text of a page or plot line in the form the reader gives back, so that a second write
// repeats the first: a line feed would end the comment line, spaces and carriage returns at the
// end are trimmed by the reader (and spaces at the start of a piece), and a field ending in " |"
// right before a separator would lose that bar to it. A label is looked at with the "x: " or
// "y: " of its piece, whose space makes a bar at its start a separator too.
struct FieldForm {
    bool trimStart = false;
    bool separatorFollows = true;
    std::string_view lead;    // "x: " or "y: "
    bool tableTitle = false;  // also a table column: a leading "#" would make the row a comment
};

std::string lineField(std::string_view text, const FieldForm& form) {
    std::string out(form.lead);
    out += text;
    std::replace(out.begin(), out.end(), '\n', ' ');
    out = withoutFieldSeparator(std::move(out));
    std::size_t end = out.size();
    while (end > form.lead.size() && (out[end - 1] == ' ' || out[end - 1] == '\r')) --end;
    std::size_t start = form.lead.size();
    if (form.trimStart || form.tableTitle)
        while (start < end && (out[start] == ' ' || (form.tableTitle && out[start] == '#'))) ++start;
    // The space before a final bar may be the lead's own.
    const std::size_t from = form.lead.empty() ? start : form.lead.size() - 1;
    if (form.separatorFollows && end >= from + 2 && out[end - 1] == '|' && out[end - 2] == ' ') out[end - 1] = '/';
    return out.substr(start, end - start);
}

// A written text reads back as eng(text). The file carries that key's own text in its language,
// so that the report read back writes the same bytes again even where the form above turned a
// text into a known one (" Frequency / Hz" trimmed is an English key, written translated).
std::string settled(const std::string& written, const English& eng, Lang lang, const FieldForm& form) {
    return lineField(tr(eng(written), lang), form);
}

// Series names go into the table untranslated.
std::string seriesColumn(const Series& series, const English& eng) {
    std::string written = tableField(series.fullName());
    std::string key = eng(written);
    return key == written ? written : tableField(key);
}

// "Key: value" of a metadata entry. The key is written in the file's language when that text
// reads back as the key, else in the first language whose text does (a translation may hold ": "
// or a line feed, or be too long for the reader), else as it is.
std::string metadataLine(const std::string& key, const std::string& value, const English& eng, Lang lang) {
    const auto readsBack = [&](const std::string& text) {
        const std::string content = text + ": ";
        return text.find('\n') == std::string::npos && (text.empty() || text.front() != ' ') && text.size() < 60 &&
               content.find(": ") == text.size() && !startsWith(content, "Page: ") && !startsWith(content, "Plot: ") &&
               eng(text) == key;
    };
    std::string text = tr(key, lang);
    if (!readsBack(text)) {
        for (int l = 0; l < 5; ++l) {
            std::string other = tr(key, Lang(l));
            if (readsBack(other)) {
                text = std::move(other);
                break;
            }
        }
    }
    return text + ": " + value;
}

// Each line of the text as "# line"; a text that is empty as a whole is the line "#". A line of
// metadata or of a note that would read as a page or plot line (a key or note label "Plot", a
// value over two lines) gets a space before its colon, so that the file still reads as written.
enum class Comment { Description, Text };

void writeComment(std::ostream& out, const std::string& text, Comment kind) {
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
        const std::size_t word = std::min(line.find_first_not_of(' '), line.size());
        const std::string_view rest = line.substr(word);
        if (kind == Comment::Text && (startsWith(rest, "Page: ") || startsWith(rest, "Plot: ")))
            out << "# " << line.substr(0, word + 4) << ' ' << line.substr(word + 4) << '\n';
        else
            out << "# " << line << '\n';
        start = end + 1;
    }
}

constexpr FieldForm kTitleForm{true, true, "", true};

// The plot's title as the description line and the table column carry it.
std::string plotTitle(const Plot& plot, const English& eng, Lang lang) {
    return settled(lineField(displayTitle(plot, lang), kTitleForm), eng, lang, kTitleForm);
}

// "Plot: title | x: ... | y: ..." and the flags.
std::string descriptionLine(const Plot& plot, const std::string& title, const English& eng, Lang lang) {
    const FieldForm xForm{false, true, "x: ", false};
    const std::string x = settled(lineField(tr(plot.xLabel, lang), xForm), eng, lang, xForm);
    std::string y = tr(plot.yLabel, lang);
    if (plot.difference) y = "\xCE\x94 " + y;  // Greek capital delta

    // Files from before the flags were written have none, and the reader still turns on log-x
    // for a frequency axis when the line holds no "log-x" at all. Where that would flip the flag,
    // the line says so with "no-log-x": an unknown piece, ignored, that holds "log-x". Level match
    // is only guessed when the line has no piece after y, so it needs no such mark.
    const std::string head = "Plot: " + title + " | x: " + x + " | y: ";
    const FieldForm lastForm{false, false, "y: ", false}, yForm{false, true, "y: ", false};
    const std::string lastY = settled(lineField(y, lastForm), eng, lang, lastForm);
    const bool linearMark = !plot.logX && (head + lastY).find("log-x") == std::string::npos &&
                            startsWith(eng(x), "Frequency");
    const bool flags = plot.logX || linearMark || plot.levelMatch || plot.difference || plot.waterfall;

    std::string line = head + (flags ? settled(lineField(y, yForm), eng, lang, yForm) : lastY);
    if (plot.logX) line += " | log-x";
    if (linearMark) line += " | no-log-x";
    if (plot.levelMatch) line += " | level-match";
    if (plot.difference) line += " | difference";
    if (plot.waterfall) line += " | waterfall";
    return line;
}

// Plots the reader would join into one (one written title, or a title whose table form names
// another plot) are written as that one plot, and curves of one written name within it as one
// curve, so that what is read back writes the same file again. A report of distinct titles and
// names is written plot by plot and curve by curve, as it stands.
struct PlotGroup {
    std::size_t described = 0;       // the plot whose description line stands for the group
    std::vector<std::size_t> plots;  // in report order
};

bool hasPoints(const Report& report, const PlotGroup& group) {
    for (std::size_t i : group.plots)
        for (const Series& series : report.plots[i].series)
            if (!series.points.empty()) return true;
    return false;
}

std::vector<PlotGroup> groupPlots(const Report& report, std::vector<std::string>& titles, const English& eng, Lang lang) {
    for (;;) {
        PlotIndex index(eng);
        std::vector<PlotGroup> groups;
        for (std::size_t i = 0; i < titles.size(); ++i) {
            const auto [at, added] = index.describe(titles[i]);
            if (added) groups.push_back({i, {}});
            groups[at].plots.push_back(i);
        }
        // Every group's rows, under its title's table form, must come back to the group. Only a
        // title with a comma or line break can fail that; it is then written as its table form.
        bool settledAll = true;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const std::string& title = titles[groups[g].described];
            const std::string column = tableField(title);
            if (column == title || index.find(column) == g || !hasPoints(report, groups[g])) continue;
            for (std::size_t i : groups[g].plots)
                titles[i] = settled(lineField(tableField(titles[i]), kTitleForm), eng, lang, kTitleForm);
            settledAll = false;
        }
        if (settledAll) return groups;
    }
}

}  // namespace

void writeCsv(std::ostream& out, const Report& report, const Metadata& metadata, Lang lang) {
    const English eng;
    // An empty title gets no separator of its own: "Page: Frequency | " would be trimmed to end in
    // " |" and the page name would not read back.
    const FieldForm pageForm{true, report.provisional, "", false};
    const std::string title = settled(lineField(tr(report.title, lang) + report.titleSuffix, pageForm), eng, lang, pageForm);
    std::string page = std::string("Page: ") + pageName(report.page);
    if (!title.empty() || report.provisional) page += kFieldSeparator + title;
    if (report.provisional) page += " | PROVISIONAL";
    writeComment(out, page, Comment::Description);

    for (const auto& [key, value] : metadata) writeComment(out, metadataLine(key, value, eng, lang), Comment::Text);
    for (const Note& note : report.notes) writeComment(out, formatNote(note, lang), Comment::Text);

    std::vector<std::string> titles;
    titles.reserve(report.plots.size());
    for (const Plot& plot : report.plots) titles.push_back(plotTitle(plot, eng, lang));
    const std::vector<PlotGroup> groups = groupPlots(report, titles, eng, lang);
    for (const PlotGroup& group : groups)
        writeComment(out, descriptionLine(report.plots[group.described], titles[group.described], eng, lang),
                     Comment::Description);

    out << kHeader << '\n';
    for (const PlotGroup& group : groups) {
        const std::string column = tableField(titles[group.described]);
        // Curves by the name they read back under, in order of first appearance.
        struct Curve {
            std::string name;
            std::vector<const std::vector<Point>*> points;
        };
        std::vector<Curve> curves;
        std::map<std::string, std::size_t, std::less<>> curveAt;
        for (std::size_t i : group.plots) {
            for (const Series& series : report.plots[i].series) {
                if (series.points.empty()) continue;
                std::string name = seriesColumn(series, eng);
                const auto [at, added] = curveAt.try_emplace(eng(name), curves.size());
                if (added) curves.push_back({std::move(name), {}});
                curves[at->second].points.push_back(&series.points);
            }
        }
        for (const Curve& curve : curves)
            for (const std::vector<Point>* points : curve.points)
                for (const Point& p : *points)
                    out << column << ',' << curve.name << ',' << detail::fmtGeneral(p.x, 9) << ','
                        << detail::fmtGeneral(p.y, 9) << '\n';
    }
}

// ---- reading ----

namespace {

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
bool parseNumber(std::string_view field, double& value) {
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

bool readCsv(std::istream& in, Report& report, Metadata* metadata, std::string& error) {
    report = Report{};
    const English eng;

    bool pageSeen = false, tableSeen = false;
    PlotIndex plotAt(eng);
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
                if (plotAt.describe(pieces.front()).second) report.plots.push_back(std::move(plot));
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
        if (!parseNumber(fields[2], point.x) || !parseNumber(fields[3], point.y))
            return fail("Line " + std::to_string(lineNo) + ": not a number");

        std::string plotTitle = eng(fields[0]);
        std::size_t plotIndex = 0;
        if (const std::optional<std::size_t> at = plotAt.find(fields[0], plotTitle)) {
            plotIndex = *at;
        } else {
            plotIndex = plotAt.add(plotTitle);
            Plot plot;
            plot.title = std::move(plotTitle);
            report.plots.push_back(std::move(plot));
        }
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

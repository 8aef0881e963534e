// What the report CSV reader accepts, written in a language taken from the input, reads back to
// the same report and writes the same bytes again. Texts the format cannot carry as they are
// (a " | " in a title or label, a line break, spaces the reader trims, a title that a table row
// could not start with, a comma or carriage return in a title whose table form meets another's)
// may change, and plots or curves whose written names then meet are joined;
// everything else must survive exactly, numbers to nine significant digits.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unordered_map>

#include "csv_seeds.h"
#include "kelvane/translate.h"

using namespace kelvane;

using kv::fuzz::require;

namespace {

std::string write(const Report& report, const Metadata& meta, Lang lang) {
    std::ostringstream out;
    writeCsv(out, report, meta, lang);
    return out.str();
}

bool read(const std::string& text, Report& report, Metadata& meta) {
    std::istringstream in(text);
    std::string error;
    return readCsv(in, report, &meta, error);
}

std::string eng(const std::string& text) {
    static const std::unordered_map<std::string, std::string> index = englishIndex();
    const auto it = index.find(text);
    return it == index.end() ? text : it->second;
}

bool endsWith(const std::string& text, const char* end) {
    const std::size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// A text of a page or plot line that needs no change to be read back as itself.
enum Place { PageTitle, PlotTitle, Label };

bool carriedAsIs(const std::string& key, Lang lang, Place place, bool separatorFollows) {
    const std::string text = tr(key, lang);
    if (eng(text) != key || text.find('\n') != std::string::npos || text.find(" | ") != std::string::npos) return false;
    if (!text.empty() && (text.back() == ' ' || text.back() == '\r')) return false;
    if (separatorFollows && endsWith(text, " |")) return false;
    if (place != Label && !text.empty() && text.front() == ' ') return false;
    if (place == PlotTitle && !text.empty() && text.front() == '#') return false;
    if (place == Label && (text == "|" || text.rfind("| ", 0) == 0)) return false;  // after "x: "
    return true;
}

// The value a number has after "%.9g" and reading back.
double nineDigits(double v) { return std::strtod(detail::fmtGeneral(v, 9).c_str(), nullptr); }

bool samePoint(double read, double written) {
    const double expected = nineDigits(written);
    if (std::isnan(expected)) return std::isnan(read) && std::signbit(read) == std::signbit(expected);
    return std::memcmp(&read, &expected, sizeof read) == 0;
}

// The plot title as a table row carries it, after the reader's trimming. A title with a comma or
// carriage return keeps them only in the description line; when its table form meets another
// title's, it is written as that table form.
std::string tableForm(const std::string& title, Lang lang) {
    std::string t = tr(title, lang);
    for (char& c : t)
        if (c == ',' || c == '\r' || c == '\n') c = ' ';
    const std::size_t start = t.find_first_not_of(" #");
    const std::size_t end = t.find_last_not_of(' ');
    return start == std::string::npos ? std::string() : t.substr(start, end - start + 1);
}

bool meetsAnother(const Report& report, std::size_t k, Lang lang) {
    const std::string& title = report.plots[k].title;
    if (title.find_first_of(",\r") == std::string::npos) return false;
    for (std::size_t j = 0; j < report.plots.size(); ++j)
        if (j != k && tableForm(report.plots[j].title, lang) == tableForm(title, lang)) return true;
    return false;
}

std::size_t points(const Plot& plot) {
    std::size_t n = 0;
    for (const Series& s : plot.series) n += s.points.size();
    return n;
}

}  // namespace

KV_FUZZ_SEEDS(kv::fuzz::csvSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Report first;
    Metadata firstMeta;
    if (!read(std::string(reinterpret_cast<const char*>(data), size), first, firstMeta)) return 0;
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += data[i];
    const Lang lang = Lang(sum % 5);

    const std::string once = write(first, firstMeta, lang);
    Report back;
    Metadata backMeta;
    require(read(once, back, backMeta), "the written file is refused");
    require(write(back, backMeta, lang) == once, "a second write differs from the first");

    require(backMeta == firstMeta, "metadata changed");
    require(back.page == first.page && back.provisional == first.provisional, "page or provisional changed");
    require(back.notes.empty() && back.titleSuffix.empty() && !back.comparison, "notes, suffix or comparison appeared");
    if (carriedAsIs(first.title, lang, PageTitle, first.provisional)) require(back.title == first.title, "title changed");

    std::size_t firstPoints = 0, backPoints = 0;
    for (const Plot& p : first.plots) firstPoints += points(p);
    for (const Plot& p : back.plots) backPoints += points(p);
    require(backPoints == firstPoints, "points were lost or added");
    require(back.plots.size() <= first.plots.size(), "a plot appeared");
    if (back.plots.size() != first.plots.size()) return 0;  // some titles met and their plots joined

    for (std::size_t k = 0; k < first.plots.size(); ++k) {
        const Plot& a = first.plots[k];
        const Plot& b = back.plots[k];
        require(a.logX == b.logX && a.levelMatch == b.levelMatch && a.waterfall == b.waterfall, "a flag changed");
        require(!b.difference && !b.identityLine && b.marks.empty() && b.titleDetail.empty(), "a plot setting appeared");
        if (carriedAsIs(a.title, lang, PlotTitle, true) && !meetsAnother(first, k, lang))
            require(b.title == a.title, "a plot title changed");
        if (carriedAsIs(a.xLabel, lang, Label, true)) require(b.xLabel == a.xLabel, "an x label changed");
        if (carriedAsIs(a.yLabel, lang, Label, true)) require(b.yLabel == a.yLabel, "a y label changed");
        require(points(a) == points(b), "points moved between plots");
        if (a.series.size() != b.series.size()) continue;  // curves whose written names met
        for (std::size_t j = 0; j < a.series.size(); ++j) {
            const Series& s = a.series[j];
            const Series& t = b.series[j];
            if (s.name.find_first_of(",\r\n") == std::string::npos && eng(s.name) == s.name)
                require(t.name == s.name, "a curve name changed");
            require(t.colour == -1 && t.style == 0 && t.prefix.empty() && !t.reference && t.channel == 0,
                    "a curve setting appeared");
            require(s.points.size() == t.points.size(), "points moved between curves");
            for (std::size_t i = 0; i < s.points.size(); ++i)
                require(samePoint(t.points[i].x, s.points[i].x) && samePoint(t.points[i].y, s.points[i].y),
                        "a number changed beyond nine digits");
        }
    }
    return 0;
}

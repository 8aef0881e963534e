/*
 * Implements the report data types' moves and the names shown for pages, series and plots. Moving
 * a report passes its plots and notes on and leaves the source's strings and vectors empty, so a
 * moved-from object can be refilled without old content showing up. Names are assembled from
 * optional parts, and the display versions translate the fixed wording but leave prefixes, labels
 * and channel tags as they are.
 */
#include "kelvane/report.h"

#include <atomic>
#include <utility>

#include "kelvane/translate.h"

namespace kelvane {

const char* pageName(Page page) {
    // There is no default case, so a compiler that checks enum switches can point out a page added
    // without a name.
    switch (page) {
    case Page::Frequency: return "Frequency";
    case Page::Harmonics: return "Harmonics";
    case Page::Impulse: return "Impulse";
    case Page::Dynamics: return "Dynamics";
    case Page::PreTest: return "Pre-Test";
    case Page::Reverb: return "Reverb";
    case Page::Aliasing: return "Aliasing";
    }
    return "?";  // a page number from a newer or damaged source
}

std::uint32_t nextGridImageId() {
    static std::atomic<std::uint32_t> counter{0};
    // fetch_add returns the old value, so the first id is 1, and 0 comes up only after the 32-bit
    // counter wraps. Relaxed order is enough: ids must differ between threads, but they order no
    // other memory.
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Moves leave every string and vector of the source empty, whatever the library's moved-from
// state would be; scalars are copied.
namespace {
template <class T> T take(T& v) {
    T out = std::move(v);
    v.clear();
    return out;
}
}  // namespace

// The move constructors here start from default members and hand over to the assignment. A new
// field therefore has to be added to the assignment operator alone, but if it is forgotten there,
// each move silently loses it.
Grid::Grid(Grid&& o) noexcept { *this = std::move(o); }
Grid& Grid::operator=(Grid&& o) noexcept {
    if (this == &o) return *this;
    width = o.width;
    height = o.height;
    xMin = o.xMin;
    xMax = o.xMax;
    yMin = o.yMin;
    yMax = o.yMax;
    values = take(o.values);
    cellFlags = take(o.cellFlags);
    // Copied, not cleared: the id travels with the values, and the emptied source still carries
    // it.
    imageId = o.imageId;
    return *this;
}

Series::Series(Series&& o) noexcept { *this = std::move(o); }
// Being noexcept lets std::vector move elements when it grows instead of copying their points.
Series& Series::operator=(Series&& o) noexcept {
    if (this == &o) return *this;
    name = take(o.name);
    points = take(o.points);
    colour = o.colour;
    style = o.style;
    prefix = take(o.prefix);
    reference = o.reference;
    channel = o.channel;
    return *this;
}

Plot::Plot(Plot&& o) noexcept { *this = std::move(o); }
Plot& Plot::operator=(Plot&& o) noexcept {
    if (this == &o) return *this;
    title = take(o.title);
    xLabel = take(o.xLabel);
    yLabel = take(o.yLabel);
    logX = o.logX;
    levelMatch = o.levelMatch;
    difference = o.difference;
    differenceLabel = take(o.differenceLabel);
    heightWeight = o.heightWeight;
    xMin = o.xMin;
    xMax = o.xMax;
    yMin = o.yMin;
    yMax = o.yMax;
    series = take(o.series);
    xLines = take(o.xLines);
    identityLine = o.identityLine;
    waterfall = o.waterfall;
    pairWithPrevious = o.pairWithPrevious;
    titleDetail = take(o.titleDetail);
    grid = std::move(o.grid);
    marks = take(o.marks);
    matchByTitle = o.matchByTitle;
    nyquist = o.nyquist;
    return *this;
}

Note::Note(Note&& o) noexcept { *this = std::move(o); }
Note& Note::operator=(Note&& o) noexcept {
    if (this == &o) return *this;
    text = take(o.text);
    args = take(o.args);
    label = take(o.label);
    children = take(o.children);
    childLead = take(o.childLead);
    childSeparator = take(o.childSeparator);
    return *this;
}

Report::Report(Report&& o) noexcept { *this = std::move(o); }
Report& Report::operator=(Report&& o) noexcept {
    if (this == &o) return *this;
    page = o.page;
    title = take(o.title);
    titleSuffix = take(o.titleSuffix);
    plots = take(o.plots);
    notes = take(o.notes);
    provisional = o.provisional;
    comparison = o.comparison;
    return *this;
}

std::string Series::channelTag() const {
    // Any channel other than 1 or 2 gives an empty tag, which joinSpace then leaves out together
    // with its space.
    if (channel == 1) return "L";
    if (channel == 2) return "R";
    return {};
}

namespace {
// Joins two parts with one space, only when both are non-empty.
std::string joinSpace(std::string a, const std::string& b) {
    if (a.empty()) return b;
    if (!b.empty()) {
        a += ' ';
        a += b;
    }
    return a;
}
}  // namespace

// Prefix "A", name "Envelope" and channel 2 give "A Envelope R"; without a prefix it is "Envelope
// R".
std::string Series::fullName() const { return joinSpace(joinSpace(prefix, name), channelTag()); }

// Same layout as fullName(), but with the name translated; use fullName() where the text must not
// depend on the language.
std::string displayName(const Series& series, Lang lang) {
    return joinSpace(joinSpace(series.prefix, tr(series.name, lang)), series.channelTag());
}

std::string displayTitle(const Plot& plot, Lang lang) {
    // A difference plot takes precedence, so its titleDetail is not shown. Untranslated, title
    // "Magnitude" with differenceLabel "B-A" reads "Difference B-A: Magnitude"; an ordinary plot
    // with detail "1 kHz" reads "Magnitude: 1 kHz".
    if (plot.difference) return tr("Difference", lang) + " " + plot.differenceLabel + ": " + tr(plot.title, lang);
    if (!plot.titleDetail.empty()) return tr(plot.title, lang) + ": " + plot.titleDetail;
    return tr(plot.title, lang);
}

}  // namespace kelvane

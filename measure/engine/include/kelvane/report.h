#pragma once
// The report model: the one value every measurement, comparison and CSV read ends in.
// Plain value types: copies are deep, moves leave the source empty, nothing is shared.

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane {

enum class Page : std::int32_t {
    Frequency = 0,
    Harmonics = 1,
    Impulse = 2,
    Dynamics = 3,
    PreTest = 4,
    Reverb = 5,
    Aliasing = 6,
};

// Column order of the translation rows. Values above 4 read as English.
enum class Lang : std::int32_t {
    English = 0,
    German = 1,
    French = 2,
    Italian = 3,
    Spanish = 4,
};

// Name of a page as the CSV format writes it ("Pre-Test" for PreTest); "?" for unknown values.
const char* pageName(Page page);

struct Point {
    double x = 0;
    double y = 0;
};

struct Mark {
    double x = 0;
    double y = 0;
    std::string label;      // verbatim
    bool aliasing = false;  // drawn in the warning colour
};

struct Grid {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double xMin = 0;
    double xMax = 1;
    double yMin = 0;
    double yMax = 1;
    std::vector<float> values;               // width x height, row 0 at yMin
    std::vector<std::uint8_t> cellFlags;     // same order; non-zero = aliasing cell
    std::uint32_t imageId = 0;               // drawing caches images under this number

    Grid() = default;
    Grid(const Grid&) = default;
    Grid& operator=(const Grid&) = default;
    Grid(Grid&& other) noexcept;
    Grid& operator=(Grid&& other) noexcept;
};

// A fresh grid identity from a process-wide counter; the first value is 1.
std::uint32_t nextGridImageId();

struct Series {
    std::string name;              // English key
    std::vector<Point> points;
    std::int32_t colour = -1;      // palette index; -1 = position in the plot
    std::uint8_t style = 0;        // 0 solid, otherwise dashed
    std::string prefix;            // verbatim
    bool reference = false;        // takes no part in comparisons
    std::int32_t channel = 0;      // 0 none, 1 left, 2 right

    std::string channelTag() const;
    std::string fullName() const;  // untranslated: prefix, name, channel tag

    Series() = default;
    Series(const Series&) = default;
    Series& operator=(const Series&) = default;
    Series(Series&& other) noexcept;
    Series& operator=(Series&& other) noexcept;
};

struct Plot {
    std::string title;             // English key
    std::string xLabel;            // English key
    std::string yLabel;            // English key
    bool logX = false;
    bool levelMatch = false;
    bool difference = false;
    std::string differenceLabel;   // verbatim
    float heightWeight = 1.0f;
    double xMin = 0;
    double xMax = 1;
    double yMin = 0;
    double yMax = 1;
    std::vector<Series> series;
    std::vector<double> xLines;
    bool identityLine = false;
    bool waterfall = false;
    bool pairWithPrevious = false;
    std::string titleDetail;       // verbatim
    Grid grid;
    std::vector<Mark> marks;
    bool matchByTitle = false;
    double nyquist = 0;            // Hz; shaded band above it on linear-x plots

    Plot() = default;
    Plot(const Plot&) = default;
    Plot& operator=(const Plot&) = default;
    Plot(Plot&& other) noexcept;
    Plot& operator=(Plot&& other) noexcept;
};

// Marks a note argument as an English key to translate (first byte of the argument).
inline constexpr char kKeyMarker = '\x1F';

struct Note {
    std::string text;                  // English key, template with {0}..{9}
    std::vector<std::string> args;     // kKeyMarker + key, or a number / verbatim text
    std::string label;                 // verbatim, shown before the note with ": "
    std::vector<Note> children;
    std::string childLead = " ";
    std::string childSeparator = " ";

    Note() = default;
    explicit Note(std::string text, std::vector<std::string> args = {})
        : text(std::move(text)), args(std::move(args)) {}
    Note(const Note&) = default;
    Note& operator=(const Note&) = default;
    Note(Note&& other) noexcept;
    Note& operator=(Note&& other) noexcept;
};

struct Report {
    Page page = Page::Frequency;
    std::string title;          // English key
    std::string titleSuffix;    // verbatim, directly after the translated title
    std::vector<Plot> plots;
    std::vector<Note> notes;
    bool provisional = false;
    bool comparison = false;    // built by the comparison; not stored in the CSV

    Report() = default;
    Report(const Report&) = default;
    Report& operator=(const Report&) = default;
    Report(Report&& other) noexcept;
    Report& operator=(Report&& other) noexcept;
};

std::string displayTitle(const Plot& plot, Lang lang);
std::string displayName(const Series& series, Lang lang);

}  // namespace kelvane

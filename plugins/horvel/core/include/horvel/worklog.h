#pragma once
// The work log of one project: entries of wall-clock time (unix seconds, double) per
// person, kept as a text that the plug-in state, the team file and the album carry.
// Plain value: copies are deep, nothing is shared, no lock of its own (the owner's mutex
// guards it). Numbers are written and read without the process locale.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace horvel {

struct LogEntry {
    std::string id;       // key; never empty in entries read from text
    std::string person;   // who worked
    double start = 0;     // unix seconds
    double end = 0;       // unix seconds
    std::string comment;  // UTF-8
    bool deleted = false; // stays in the log so that the deletion travels through merges
    double modified = 0;  // unix seconds of the last change; the later change wins a merge
};

class WorkLog {
public:
    std::vector<LogEntry> entries;  // sorted by start after the operations that sort
    std::string currentId;          // entry that counted time extends; empty: none
    std::string idPrefix = "local"; // first part of new ids
    uint32_t counter = 0;           // number used in the last id made

    // "HORVEL-LOG\t1\n" and one "E" line per entry.
    std::string Serialize() const;
    // Replaces the entries by the "E" lines of text; other lines are ignored.
    void Deserialize(std::string_view text);

    // Books a change of counted time: a positive one extends or starts the current entry,
    // a negative one pulls its end back (removing it when it drops below 1 s).
    void AddDelta(double delta, double now, const std::string& person);
    // Appends an entry from min(a, b) to max(a, b); returns its id.
    std::string AddManual(const std::string& person, double a, double b, const std::string& comment, double now);
    void SetUser(const std::string& id, const std::string& person, double now);
    bool SetStart(const std::string& id, double start, double now);
    bool SetEnd(const std::string& id, double end, double now);
    void SetDeleted(const std::string& id, bool deleted, double now);
    // Takes over the other log's new entries and newer versions; true when anything changed.
    bool Merge(const WorkLog& other);
    // Seconds worked by person on the local date key ("YYYY-MM-DD") of each entry's start.
    double SecondsOn(const std::string& dateKey, const std::string& person) const;
    std::string NewId(double now);
    void Sort();

    // The first entry with the id, or null.
    LogEntry* Find(const std::string& id);
    const LogEntry* Find(const std::string& id) const;

    static std::string LocalDate(double t);  // "%04d-%02d-%02d", local calendar
    static std::string LocalTime(double t);  // "%02d:%02d", local time of day
    static std::vector<std::string> Split(std::string_view text);
    static std::string Esc(std::string_view text);
    static std::string Unesc(std::string_view text);
    // 1 "YYYY-MM-DD", 2 "MM/DD/YYYY", any other "DD.MM.YYYY".
    static std::string FormatDate(double t, int format);
};

// Locale-free number texts shared by the log, the team file and the interface.
namespace num {
// Fixed notation with the given decimals and a point ("%.3f" in the C locale).
std::string Fixed(double v, int decimals);
// The longest decimal number at the start of text (inf and nan included), 0 when none.
double Leading(std::string_view text);
}  // namespace num

}  // namespace horvel

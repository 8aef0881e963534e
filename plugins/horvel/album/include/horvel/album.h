#pragma once
// The songs of one album and its hidden data file beside the album table: records, the
// file's text form, merging by change time, natural title order and per-song totals.
// Plain functions on values; any thread. Numbers are written and read without the
// process locale.
#include <map>
#include <string>
#include <vector>

#include "horvel/worklog.h"

namespace horvel::album {

struct Song {
    std::string id;     // 16 hex digits; songs without one are never kept
    std::string title;  // UTF-8 as typed
    double changed = 0; // unix seconds of the last content change; decides merges
    double timeBeforeLog = 0;
    double budgetSeconds = 0;  // 0: no budget
    std::string log;           // the project's whole work log text

    // Title, time before the log, budget and log equal (id and change time not compared).
    bool SameContent(const Song& other) const;
};

struct Data {
    std::vector<Song> songs;  // in the order first merged; ids unique and not empty

    std::string Serialize() const;
    // Never fails: damaged lines are skipped, a text without the marker is an empty album.
    static Data Parse(const std::string& text);
    // True when the album changed: a new id, or a strictly later change of a known one.
    bool Merge(const Song& song);
    std::vector<Song> Sorted() const;
    static std::string Escape(const std::string& text);
    static std::string Unescape(const std::string& text);
};

struct Summary {
    double total = 0;  // seconds of counted entries plus the time before the log
    int days = 0;      // distinct local dates on which a counted entry starts
    double first = 0, last = 0;
    std::map<std::string, double> perPerson;
};

Summary Summarize(const Song& song);
// The same from the song's log already read (the workbook reads each log once).
Summary Summarize(const Song& song, const WorkLog& log);
// Natural order of titles: digit runs compare as numbers, letters without case.
bool NaturalLess(const std::string& a, const std::string& b);

// "<folder>/.<table name without extension>.horvel-album".
std::string DataFileFor(const std::string& tablePath);
// The table's file name without its last extension.
std::string NameOf(const std::string& tablePath);
// Replaces out's songs by the data file's; false (out unchanged) when it cannot be opened
// or lacks the marker.
bool ReadAlbum(const std::string& tablePath, Data& out);
// The same read, saying why it failed. Unreadable means the file is there but could not be
// opened or read through: it may hold songs nobody else has, so it is never replaced.
enum class ReadResult { Read, Missing, Foreign, Unreadable };
ReadResult ReadAlbumFile(const std::string& tablePath, Data& out);
// 16 lower-case hex digits from the system's random source and the clock.
std::string NewSongId();
bool FileExists(const std::string& path);
bool FolderExists(const std::string& tablePath);
// "parent / folder" of the table's folders; "folder" alone when there is one; "" without.
std::string FolderLabel(const std::string& tablePath);
// The album's figures per song in natural title order, and their total: ';' and decimal
// commas when semicolon is set, ',' and points otherwise; lines end in CR LF.
std::string MakeCsv(const Data& data, int dateFormat, bool semicolon);
// The path of the last linked table from album.txt in the user folder; "" when none.
std::string LoadLastAlbum(const std::string& userFolder);

}  // namespace horvel::album

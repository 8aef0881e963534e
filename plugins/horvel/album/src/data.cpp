// Album records, the data file's text form and the small path functions around it.
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>

#include "horvel/album.h"
#include "horvel/i18n.h"
#include "horvel/teamfile.h"
#include "horvel/worklog.h"
#include "kv/sys.h"

namespace horvel::album {

namespace {

// atof without the process locale: leading blanks, then the longest number; 0 when none.
double readNumber(const std::string& field) {
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
    // The blanks are skipped here, so the number has to start at the first character handed on.
    return num::Leading(std::string_view(field).substr(i));
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        // A tab at the end still yields a last empty field, so a song with an empty log keeps its
        // seven fields.
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

// Folder part (up to and including the last separator) and file name of a path.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const size_t sep = path.find_last_of("/\\");
    if (sep == std::string::npos) return {"", path};
    return {path.substr(0, sep + 1), path.substr(sep + 1)};
}

std::string withoutExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    // A dot in front is part of the name, so ".xlsx" stays whole, while "mix.v2.xlsx" becomes
    // "mix.v2".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Folds ASCII letters only; the bytes of other UTF-8 characters pass unchanged and are ordered by
// value.
unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

}  // namespace

bool Song::SameContent(const Song& o) const {
    // Sync::Tick stamps a new change time when this turns false, so a field left out here could
    // change without its edit winning a merge.
    return title == o.title && timeBeforeLog == o.timeBeforeLog && budgetSeconds == o.budgetSeconds && log == o.log;
}

std::string Data::Escape(const std::string& text) { return WorkLog::Esc(text); }
std::string Data::Unescape(const std::string& text) { return WorkLog::Unesc(text); }

// One line per song with tab-separated fields, which holds only as long as Escape leaves no raw
// tab or LF in a text. Times keep three decimals.
std::string Data::Serialize() const {
    std::string out = "HORVEL-ALBUM 1\n";
    for (const Song& s : songs)
        out += "S\t" + Escape(s.id) + "\t" + Escape(s.title) + "\t" + num::Fixed(s.changed, 3) + "\t" +
               num::Fixed(s.timeBeforeLog, 3) + "\t" + num::Fixed(s.budgetSeconds, 3) + "\t" + Escape(s.log) + "\n";
    return out;
}

Data Data::Parse(const std::string& text) {
    Data d;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    // The version number after the marker is not looked at. An empty text has no first line and
    // ends here too.
    if (lines.empty() || lines[0].rfind("HORVEL-ALBUM ", 0) != 0) return d;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto f = splitTabs(lines[i]);
        // Fields after the seventh are ignored, as are lines of another kind.
        if (f.size() < 7 || f[0] != "S") continue;
        Song s;
        s.id = Unescape(f[1]);
        s.title = Unescape(f[2]);
        s.changed = readNumber(f[3]);
        s.timeBeforeLog = readNumber(f[4]);
        s.budgetSeconds = readNumber(f[5]);
        s.log = Unescape(f[6]);
        // A NaN change time would make the >= test in Merge false and so replace a good record,
        // and an infinite one could never be overtaken. Going through Merge also keeps ids unique:
        // of two lines with one id the later change stays.
        if (std::isfinite(s.changed) && std::isfinite(s.timeBeforeLog) && std::isfinite(s.budgetSeconds)) d.Merge(s);
    }
    return d;
}

bool Data::Merge(const Song& song) {
    if (song.id.empty()) return false;
    for (Song& s : songs) {
        if (s.id != song.id) continue;
        // On equal times the stored record stays, so merging the same data again changes nothing
        // and reports false.
        if (s.changed >= song.changed) return false;
        s = song;
        return true;
    }
    songs.push_back(song);
    return true;
}

std::vector<Song> Data::Sorted() const {
    std::vector<Song> out = songs;
    // Stable, so songs whose titles compare equal keep their album order.
    std::stable_sort(out.begin(), out.end(), [](const Song& a, const Song& b) { return NaturalLess(a.title, b.title); });
    return out;
}

bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const unsigned char ca = a[i], cb = b[j];
        if (isDigit(ca) && isDigit(cb)) {
            size_t ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie])) ++ie;
            while (je < b.size() && isDigit(b[je])) ++je;
            size_t is = i, js = j;
            while (is < ie && a[is] == '0') ++is;
            while (js < je && b[js] == '0') ++js;
            const size_t na = ie - is, nb = je - js;
            // With leading zeros skipped, the longer run is the larger number: "Take 9" comes
            // before "take 010" because 1 digit is fewer than 2. No run is converted, so its
            // length cannot overflow anything.
            if (na != nb) return na < nb;
            // Runs of equal length order as text just as they do as numbers.
            const int c = a.compare(is, na, b, js, nb);
            if (c != 0) return c < 0;
            i = ie;
            j = je;
            continue;
        }
        const unsigned char fa = fold(ca), fb = fold(cb);
        if (fa != fb) return fa < fb;
        ++i;
        ++j;
    }
    // Compares what is left, not the whole lengths, since zeros may have made the positions
    // differ: "a01" and "a1" both have 0 left, so neither is less, as sorting requires of equal
    // titles.
    return a.size() - i < b.size() - j;
}

Summary Summarize(const Song& song) {
    WorkLog log;
    log.Deserialize(song.log);
    return Summarize(song, log);
}

Summary Summarize(const Song& song, const WorkLog& log) {
    Summary s;
    std::set<std::string> dates;
    for (const LogEntry& e : log.entries) {
        if (e.deleted) continue;
        const double d = std::max(0.0, e.end - e.start);
        // An entry under one second, or one that ends before it starts, adds neither time nor a
        // day.
        if (d < 1) continue;
        s.total += d;
        s.perPerson[e.person] += d;
        // Only the start counts, so an entry running past midnight makes one day.
        dates.insert(WorkLog::LocalDate(e.start));
        // Zero stands for "not set yet"; entries need not be in time order.
        if (s.first == 0 || s.first > e.start) s.first = e.start;
        s.last = std::max(s.last, e.end);
    }
    s.days = int(dates.size());
    // This time belongs to no person or date, so the perPerson sums can be less than the total.
    s.total += std::max(0.0, song.timeBeforeLog);
    return s;
}

std::string DataFileFor(const std::string& tablePath) {
    const auto [folder, name] = splitPath(tablePath);
    // Tables in one folder that differ only in their last extension share one data file.
    return folder + "." + withoutExtension(name) + ".horvel-album";
}

std::string NameOf(const std::string& tablePath) { return withoutExtension(splitPath(tablePath).second); }

ReadResult ReadAlbumFile(const std::string& tablePath, Data& out) {
    std::FILE* f = std::fopen(DataFileFor(tablePath).c_str(), "rb");
    // Only a path that does not exist counts as Missing. Sync::Work writes a new data file after
    // Missing but holds back after Unreadable, so a refused permission must not end up as Missing.
    if (!f) return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Unreadable;
    std::string text;
    char chunk[8192];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
    const bool failed = std::ferror(f);
    std::fclose(f);
    // A read that broke off is not the album: replacing it would drop songs.
    if (failed) return ReadResult::Unreadable;
    if (text.rfind("HORVEL-ALBUM ", 0) != 0) return ReadResult::Foreign;
    // The first change to out, after every failure has returned, so callers keep their songs when
    // the read fails.
    out.songs = Data::Parse(text).songs;
    return ReadResult::Read;
}

bool ReadAlbum(const std::string& tablePath, Data& out) { return ReadAlbumFile(tablePath, out) == ReadResult::Read; }

std::string NewSongId() {
    uint32_t r[2] = {0, 0};
    size_t got = 0;
    while (got < sizeof r) {
        const ssize_t n = getrandom(reinterpret_cast<char*>(r) + got, sizeof r - got, 0);
        // An error or an interrupted call ends the loop; the device file below is then read from
        // the start of the buffer.
        if (n <= 0) break;
        got += size_t(n);
    }
    if (got < sizeof r) {
        if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
            got = std::fread(r, 1, sizeof r, f);
            std::fclose(f);
        }
    }
    const uint64_t ms = uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    // The clock is mixed in so that the seed still varies with the millisecond if neither source
    // gave bytes.
    std::mt19937_64 engine((uint64_t(r[0]) << 32 | r[1]) ^ ms);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(engine()));
    return buf;
}

bool FileExists(const std::string& path) {
    struct stat st{};
    // stat follows symbolic links, so a link to a regular file counts, while a folder or a
    // dangling link does not.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& tablePath) {
    const std::string folder = splitPath(tablePath).first;
    struct stat st{};
    // A bare file name has no folder part and gives false, which makes Sync::Link refuse to create
    // an album there.
    return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderLabel(const std::string& tablePath) {
    std::vector<std::string> parts;
    std::string cur;
    // The folder part ends in a separator, so the last name is pushed inside the loop.
    // "/srv/music/demo/a.xlsx" gives srv, music, demo and the label "music / demo".
    for (char c : splitPath(tablePath).first) {
        if (c == '/' || c == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (parts.empty()) return "";
    if (parts.size() == 1) return parts[0];
    return parts[parts.size() - 2] + " / " + parts.back();
}

std::string MakeCsv(const Data& data, int dateFormat, bool semicolon) {
    const char sep = semicolon ? ';' : ',';
    auto text = [sep](const std::string& t) {
        // A field is quoted only when it holds the separator in use, a quote or an LF; quotes
        // inside are doubled.
        if (t.find_first_of(std::string{sep, '"', '\n'}) == std::string::npos) return t;
        std::string q = "\"";
        for (char c : t) {
            if (c == '"') q += '"';
            q += c;
        }
        return q + "\"";
    };
    auto workingTime = [](double seconds) {
        // Rounds to whole minutes before splitting, so the minutes never show as 60: 5430 s is
        // 90.5 min, rounded to 91 and written "1:31".
        const long long m = std::llround(seconds / 60);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%lld:%02lld", m / 60, m % 60);
        return std::string(buf);
    };
    auto hours = [semicolon](double seconds) {
        std::string h = num::Fixed(seconds / 3600, 2);
        // Decimal commas go only with ';' as separator, so the number needs no quotes.
        if (semicolon) std::replace(h.begin(), h.end(), '.', ',');
        return h;
    };
    auto date = [dateFormat](double t) { return t > 0 ? WorkLog::FormatDate(t, dateFormat) : std::string(); };
    using i18n::T;
    std::string out;
    out += text(T("Song")) + sep + text(T("Working time")) + sep + text(T("Hours")) + sep + text(T("Days")) + sep +
           text(T("First day")) + sep + text(T("Last day")) + "\r\n";
    double grand = 0;
    for (const Song& song : data.Sorted()) {
        const Summary s = Summarize(song);
        // Adds unrounded seconds, so the total can differ from the sum of the rows shown: two
        // songs of 90 s each read "0:02", their total "0:03".
        grand += s.total;
        out += text(song.title) + sep + workingTime(s.total) + sep + hours(s.total) + sep + std::to_string(s.days) + sep +
               date(s.first) + sep + date(s.last) + "\r\n";
    }
    // Days and dates stay empty in the total, but their separators keep the row at six columns.
    out += text(T("Total")) + sep + workingTime(grand) + sep + hours(grand) + sep + sep + sep + "\r\n";
    return out;
}

std::string LoadLastAlbum(const std::string& userFolder) {
    if (userFolder.empty()) return "";
    std::string text;
    if (!teamfile::ReadWhole(kv::sys::joinPath(userFolder, "album.txt"), text)) return "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // SaveLastAlbum ends the path with an LF, which has to be gone before the text is used as a
    // path.
    return text;
}

}  // namespace horvel::album

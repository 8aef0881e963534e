// The work log: text form, booking of counted time, edits and merges.
#include "horvel/worklog.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace horvel {

namespace num {
// Counted time, manual edits and other people's logs all end up in one list of entries. AddDelta
// grows the entry named by currentId; edits find an entry by id, change it and stamp modified,
// which Merge later compares to pick the newer version. Changing the person, start or end of the
// current entry, or deleting it, clears currentId, so later counted time opens a new entry.
// Serialize and Deserialize carry the list as text and must agree on field order and escaping.
std::string Fixed(double v, int decimals) {
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return "0";
    return std::string(buf, r.ptr);
}

double Leading(std::string_view text) {
    size_t i = 0;
    // from_chars does not accept a leading plus sign.
    if (i < text.size() && text[i] == '+') ++i;
    double v = 0;
    auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return 0;
    if (r.ec == std::errc::result_out_of_range) {
        // Keeps the sign of a number too large or too small for a double.
        const bool neg = i < text.size() && text[i] == '-';
        // The exponent's sign tells the two range errors apart: "1e-999" gives 0, "1e999" gives
        // infinity.
        size_t e = text.find_first_of("eE", i);
        bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        return tiny ? (neg ? -0.0 : 0.0) : (neg ? -HUGE_VAL : HUGE_VAL);
    }
    return v;
}
}  // namespace num

namespace {
bool localParts(double t, std::tm& out) {
    // Checked before the conversion, since rounding a NaN or a huge value to an integer has no
    // defined result.
    if (!std::isfinite(t) || std::fabs(t) > 1e15) return false;
    const std::time_t s = std::time_t(std::llround(t));
    return localtime_r(&s, &out) != nullptr;
}
}  // namespace

std::string WorkLog::Esc(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The backslash is doubled as well, so a typed backslash followed by "t" does not come
        // back as a tab.
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') continue;
        else out += c;
    }
    return out;
}

std::string WorkLog::Unesc(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char n = text[++i];
            // An unknown escape gives the character itself, which also turns a doubled backslash
            // into one. A lone backslash at the end is kept.
            out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> WorkLog::Split(std::string_view text) {
    // Starting with one field means empty text gives one empty field and "a<TAB>" gives two.
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == '\t') fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

std::string WorkLog::Serialize() const {
    std::string out = "HORVEL-LOG\t1\n";
    // The order id, person, start, end, deleted, modified, comment is what Deserialize indexes as
    // 0 to 6. Times keep three decimals, so anything finer than a millisecond is lost in the text.
    for (const LogEntry& e : entries) {
        out += "E\t";
        out += Esc(e.id);
        out += '\t';
        out += Esc(e.person);
        out += '\t';
        out += num::Fixed(e.start, 3);
        out += '\t';
        out += num::Fixed(e.end, 3);
        out += '\t';
        out += e.deleted ? '1' : '0';
        out += '\t';
        out += num::Fixed(e.modified, 3);
        out += '\t';
        out += Esc(e.comment);
        out += '\n';
    }
    return out;
}

void WorkLog::Deserialize(std::string_view text) {
    entries.clear();
    currentId.clear();
    size_t pos = 0;
    // A last line without a line break is still read; pos then moves past the end, which stops the
    // loop.
    while (pos <= text.size()) {
        size_t lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        pos = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() < 2 || line[0] != 'E' || line[1] != '\t') continue;
        std::vector<std::string> f = Split(line.substr(2));
        // Extra fields are ignored, too few drop the line.
        if (f.size() < 7) continue;
        // A CR can only come from a text written elsewhere; the writer drops it, so the
        // reader does too, and an entry reads the same after it was written again.
        for (std::string& field : f) std::erase(field, '\r');
        LogEntry e;
        // Unescaping comes after the split, so a tab inside a comment cannot be taken for a field
        // border.
        e.id = Unesc(f[0]);
        e.person = Unesc(f[1]);
        e.start = num::Leading(f[2]);
        e.end = num::Leading(f[3]);
        e.deleted = f[4] == "1";
        e.modified = num::Leading(f[5]);
        e.comment = Unesc(f[6]);
        // A NaN start would break the ordering that Sort relies on.
        if (e.id.empty() || !std::isfinite(e.start) || !std::isfinite(e.end)) continue;
        entries.push_back(std::move(e));
    }
    Sort();
}

std::string WorkLog::NewId(double now) {
    ++counter;
    char buf[64];
    // Casting a double outside the range of long long is undefined. The limit lies just below
    // 2^63, about 9.22e18.
    const double whole = std::isfinite(now) ? std::clamp(std::trunc(now), -9.2e18, 9.2e18) : 0.0;
    // With the default prefix this gives "local-1772442000-1"; the counter separates ids made
    // within one second.
    std::snprintf(buf, sizeof buf, "-%lld-%u", static_cast<long long>(whole), counter);
    return idPrefix + buf;
}

// The pointer goes stale once entries grows, shrinks or is sorted, so callers finish with it
// before that.
LogEntry* WorkLog::Find(const std::string& id) {
    if (id.empty()) return nullptr;
    for (LogEntry& e : entries)
        if (e.id == id) return &e;
    return nullptr;
}
// The cast is sound because the other overload changes nothing, and the result is const again.
const LogEntry* WorkLog::Find(const std::string& id) const { return const_cast<WorkLog*>(this)->Find(id); }

void WorkLog::AddDelta(double delta, double now, const std::string& person) {
    if (delta == 0 || !std::isfinite(delta)) return;
    LogEntry* cur = currentId.empty() ? nullptr : Find(currentId);
    if (delta > 0) {
        // The entry goes on if the gap since its end is at most the counted time plus 3 s. With an
        // end of 100 and a delta of 1, a call at 104 extends it to 101, while a call at 105 starts
        // a new entry from 104 to 105. The end grows by delta, not up to now, so the length stays
        // equal to the time counted.
        if (cur && !cur->deleted && cur->person == person && now - cur->end <= delta + 3.0) {
            cur->end += delta;
            cur->modified = now;
            return;
        }
        LogEntry e;
        e.id = NewId(now);
        e.person = person;
        e.start = now - delta;
        e.end = now;
        e.modified = now;
        // The id is copied before the entry is moved away. The list is not sorted here.
        currentId = e.id;
        entries.push_back(std::move(e));
        return;
    }
    if (!cur) return;
    // The end stops at the start, so a large negative delta cannot make a negative length or reach
    // into earlier entries.
    cur->end = std::max(cur->end + delta, cur->start);
    cur->modified = now;
    if (cur->end - cur->start < 1.0) {
        const std::string id = currentId;
        // The entry is erased, not marked deleted: 100 to 130 with a delta of -29.5 leaves 0.5 s
        // and goes. currentId must be cleared with it, as it would name nothing.
        std::erase_if(entries, [&](const LogEntry& e) { return e.id == id; });
        currentId.clear();
    }
}

std::string WorkLog::AddManual(const std::string& person, double a, double b, const std::string& comment, double now) {
    LogEntry e;
    e.id = NewId(now);
    e.person = person;
    // The two times may come in either order.
    e.start = std::min(a, b);
    e.end = std::max(a, b);
    e.comment = comment;
    e.modified = now;
    // Copied first, because the move empties e and Sort may shift the stored entry.
    std::string id = e.id;
    entries.push_back(std::move(e));
    Sort();
    return id;
}

void WorkLog::SetUser(const std::string& id, const std::string& person, double now) {
    LogEntry* e = Find(id);
    if (!e) return;
    e->person = person;
    e->modified = now;
    if (currentId == id) currentId.clear();
}

bool WorkLog::SetStart(const std::string& id, double start, double now) {
    LogEntry* e = Find(id);
    // Written as a negated comparison so that NaN is refused too. A start equal to the end is
    // allowed.
    if (!e || !(start >= 0) || start > e->end) return false;
    e->start = start;
    e->modified = now;
    if (currentId == id) currentId.clear();
    // After sorting, e may point at a different entry, so it is not used again.
    Sort();
    return true;
}

bool WorkLog::SetEnd(const std::string& id, double end, double now) {
    LogEntry* e = Find(id);
    // NaN fails this test as well. No sort is needed afterwards because the start stays the same.
    if (!e || !(end >= e->start)) return false;
    e->end = end;
    e->modified = now;
    if (currentId == id) currentId.clear();
    return true;
}

void WorkLog::SetDeleted(const std::string& id, bool deleted, double now) {
    LogEntry* e = Find(id);
    if (!e) return;
    e->deleted = deleted;
    e->modified = now;
    // Otherwise a negative delta would still shorten the deleted entry. Restoring an entry does
    // not make it current again.
    if (deleted && currentId == id) currentId.clear();
}

bool WorkLog::Merge(const WorkLog& other) {
    bool changed = false;
    for (const LogEntry& in : other.entries) {
        LogEntry* local = in.id.empty() ? nullptr : Find(in.id);
        if (local) {
            // The later change replaces the whole entry, not single fields, and a deletion travels
            // the same way. Equal stamps keep the local version, so merging the same log again
            // changes nothing.
            if (in.modified - local->modified > 1e-6) {
                *local = in;
                changed = true;
            }
        } else {
            entries.push_back(in);
            changed = true;
        }
    }
    if (changed) Sort();
    return changed;
}

double WorkLog::SecondsOn(const std::string& dateKey, const std::string& person) const {
    double sum = 0;
    // An entry counts in full on the day it starts: 23:00 to 01:00 adds two hours to the first day
    // and none to the second.
    for (const LogEntry& e : entries)
        if (!e.deleted && e.person == person && LocalDate(e.start) == dateKey) sum += std::max(0.0, e.end - e.start);
    return sum;
}

void WorkLog::Sort() {
    // A stable sort keeps entries with equal starts in their existing order.
    std::stable_sort(entries.begin(), entries.end(), [](const LogEntry& a, const LogEntry& b) { return a.start < b.start; });
}

std::string WorkLog::LocalDate(double t) {
    std::tm tm{};
    // A time that has no calendar date gives "", which matches no real date key in SecondsOn.
    if (!localParts(t, tm)) return "";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string WorkLog::LocalTime(double t) {
    std::tm tm{};
    if (!localParts(t, tm)) return "";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
    return buf;
}

std::string WorkLog::FormatDate(double t, int format) {
    std::tm tm{};
    if (!localParts(t, tm)) return "";
    char buf[32];
    // tm counts years from 1900 and months from 0.
    const int y = tm.tm_year + 1900, m = tm.tm_mon + 1, d = tm.tm_mday;
    if (format == 2) std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", m, d, y);
    else if (format == 1) std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    else std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
    return buf;
}

}  // namespace horvel

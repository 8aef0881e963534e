/*
 * Turns the app's link.json into an AppStatus in three separate steps: build the path, copy the
 * file into a string, pick the fields out of that string. Each field is looked up by its own
 * search from the start of the text, so the order of keys in the file hardly matters. The number
 * readers write to a field only after a value has converted, which is how a missing key keeps the
 * default set in AppStatus. The caller passes the clock in, so a parse depends on its arguments
 * alone.
 */
#include "status.h"

#include "kv/sys.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pausanne_link {

std::string StatusFilePath() {
    return kv::sys::joinPath(kv::sys::productFolder("Kelvane Pausanne", kv::sys::HomeRule::AccountThenEnv),
                             "link.json");
}

bool ReadSmallFile(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    // Checked on the open descriptor, so type and size belong to the very file read below, even if
    // the path is replaced meanwhile. Exactly 65536 bytes still pass.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxStatusFileBytes) {
        ::close(fd);
        return false;
    }
    std::string out;
    out.reserve(size_t(st.st_size));
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal arriving before any byte was read is no error; the read is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
        if (int64_t(out.size()) > kMaxStatusFileBytes) {  // grew while being read
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    // Reached only after the end of the file, so a failed read never leaves half a text with the
    // caller.
    text = std::move(out);
    return true;
}

namespace json {

// The quotes are part of the needle, so "v" does not match inside a longer key. In
// {"phase":"v","v":1} the first hit is the value of phase, yet the next colon is the one before 1.
// The result points into text and is valid only while text lives unchanged.
const char* Find(const std::string& text, const char* key) {
    std::string needle = "\"";
    needle += key;
    needle += '"';
    const size_t at = text.find(needle);
    if (at == std::string::npos) return nullptr;
    const size_t colon = text.find(':', at + needle.size());
    if (colon == std::string::npos) return nullptr;
    const char* p = text.c_str() + colon + 1;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    return p;
}

}  // namespace json

namespace {

// The C locale, so that a host's German LC_NUMERIC does not stop strtod at the ".".
locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

// A number at the key's value; false when the key is missing or nothing converts. "nan"
// counts as nothing converted, so no field ever holds one.
bool readNumber(const std::string& text, const char* key, double& out) {
    const char* p = json::Find(text, key);
    if (!p) return false;
    char* end = nullptr;
    const double v = strtod_l(p, &end, cLocale());
    if (end == p || std::isnan(v)) return false;
    out = v;
    return true;
}

// Truncated toward zero, saturating at the ends of the int32 range.
int32_t toInt32(double v) {
    // The range is checked before the cast because converting a double that does not fit is
    // undefined. 2.9 gives 2, -2.9 gives -2, 3e9 gives INT32_MAX. NaN would pass both tests;
    // readNumber refuses it beforehand.
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

void readInt(const std::string& text, const char* key, int32_t& field) {
    double v = 0;
    if (readNumber(text, key, v)) field = toInt32(v);
}

void readDouble(const std::string& text, const char* key, double& field) {
    double v = 0;
    if (readNumber(text, key, v)) field = v;
}

// A quoted string; a backslash takes the next character literally (no escape decoding).
std::string readString(const std::string& text, const char* key) {
    const char* p = json::Find(text, key);
    if (!p || *p != '"') return {};
    const char* end = text.c_str() + text.size();
    std::string out;
    for (++p; p < end && *p != '"'; ++p) {
        // A backslash as the very last character has nothing to take and is kept itself.
        if (*p == '\\' && p + 1 < end) ++p;
        out += *p;
    }
    return out;
}

}  // namespace

AppStatus ParseStatus(const std::string& text, int64_t nowMs) {
    AppStatus s;
    if (text.empty()) return s;
    double version = 0;
    if (!readNumber(text, "v", version) || !(version >= 1)) return s;
    double updated = 0;
    // Without this key updated stays 0, the age below becomes the whole time since 1970, and the
    // app counts as not running.
    readDouble(text, "updated", updated);
    s.phase = readString(text, "phase");
    const char* idle = json::Find(text, "idle");
    s.idle = idle && std::strncmp(idle, "true", 4) == 0;
    readDouble(text, "remainingMs", s.remainingMs);
    readDouble(text, "totalMs", s.totalMs);
    readDouble(text, "breakRemainingMs", s.breakRemainingMs);
    readDouble(text, "bypassRemainingMs", s.bypassRemainingMs);
    readInt(text, "workMin", s.workMin);
    readInt(text, "breakMin", s.breakMin);
    readInt(text, "breaksToday", s.breaksToday);
    readInt(text, "bypassMin", s.bypassMin);
    s.lang = readString(text, "lang");
    const double age = double(nowMs) - updated;
    // The age must lie strictly between -5 s and 4 s: a stamp 2000 ms old is fresh, one of 4000 ms
    // is not. The negative side admits stamps somewhat ahead of nowMs.
    s.running = !s.phase.empty() && s.phase != "quit" && age > -5000.0 && age < 4000.0;
    return s;
}

}  // namespace pausanne_link

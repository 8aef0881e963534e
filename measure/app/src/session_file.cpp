// session.txt: reading with per-key defaults and clamps, writing in a fixed order.
#include <climits>
#include "sk_app/session_file.h"

#include "kelvane/translate.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace sk_app {

// The session file stores a theme by name while SessionValues holds its index here, so renaming an
// entry makes saved files fall back to index 0. The size 6 is repeated in applyScalars and
// scalarLines and must change together with this array.
const char* const kThemeNames[6] = {"Kelvane", "Night", "Petrol", "Mint", "Ember", "Light"};

// Six significant digits and always a dot, since to_chars ignores the locale: 12345.678 becomes
// "12345.7" and 1000000 becomes "1e+06", which readNumber takes back.
std::string formatNumber(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    // to_chars writes no terminating null, so the length has to come from r.ptr.
    std::string s(buf, r.ptr);
    if (s == "-0") s = "0";
    return s;
}

// Parses the number at the start of the text, after blanks and one optional sign. What follows is
// ignored, so "64,2" gives 64, which readFields relies on. On failure, including an overflow such
// as "1e999", value is left untouched.
bool readNumber(std::string_view text, double& value) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    text.remove_prefix(i);
    // from_chars takes neither a plus sign nor hexadecimal; it would take inf and nan, which
    // are no decimal numbers here.
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Besides "inf" and "nan" this turns away a second sign, as in "+-3". A lone dot passes here
    // and is refused by from_chars.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return false;
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    if (r.ec != std::errc()) return false;
    value = negative ? -v : v;
    return true;
}

// Two digits per byte, high half first: 63 becomes "3f". The digits must stay lowercase, as
// hexDecode accepts no capitals.
std::string hexEncode(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// All or nothing: an odd length or one bad character gives an empty vector, never a partial one.
// The caller cannot tell malformed text from empty text.
std::vector<std::uint8_t> hexDecode(std::string_view text) {
    if (text.size() % 2) return {};
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::vector<std::uint8_t> out(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return {};
        out[i] = std::uint8_t(hi << 4 | lo);
    }
    return out;
}

// Splits each line at its first tab, so a value may hold further tabs. Lines without a tab are
// skipped, and a repeated key keeps its last value.
SessionMap parseSession(std::string_view text) {
    SessionMap map;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline has end == npos: substr has then taken the whole rest, and
        // emptying text ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        map[std::string(line.substr(0, tab))] = std::string(line.substr(tab + 1));
    }
    return map;
}

namespace {

// Null means the key is absent, which readChain needs to tell apart from a key with an empty
// value. The pointer refers into the map and lives only as long as the entry.
const std::string* find(const SessionMap& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

double number(const SessionMap& map, const char* key, double fallback) {
    double v = fallback;
    if (auto* s = find(map, key); s && readNumber(*s, v)) return v;
    return fallback;
}

// Any number but zero counts as true, so "2" does too; unreadable text gives the fallback.
bool flag(const SessionMap& map, const char* key, bool fallback) { return number(map, key, fallback ? 1 : 0) != 0; }

// NaN counts as lo: a number from the file is converted only once it is inside the range.
int truncatedClamp(double v, int lo, int hi) {
    // Truncating comes before comparing, so with the range 0 to 2, "-0.5" and "0.9" give 0, "2.9"
    // gives 2 and "7" gives 2.
    double t = std::trunc(v);
    return !(t >= lo) ? lo : t > hi ? hi : int(t);
}

// Zero or more and at most hi; NaN counts as 0.
double nonNegativeUpTo(double v, double hi) { return !(v > 0) ? 0 : v > hi ? hi : v; }

// Reads up to `want` unsigned decimal fields separated by commas; returns how many were read.
int readFields(std::string_view text, double* out, int want) {
    // "128,48000,1,-0.5" fills four fields; "0,x" stops at the bad field and returns 1. readNumber
    // works on its own copy of the view, so the comma is searched from the start of the current
    // field.
    int n = 0;
    while (n < want) {
        double v;
        if (!readNumber(text, v)) break;
        out[n++] = v;
        size_t comma = text.find(',');
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return n;
}

}  // namespace

// Each key falls back on its own, so a damaged line costs only its own setting. Language and page
// have no default here: without a usable line they keep what the caller passed in.
void applyScalars(const SessionMap& map, SessionValues& v) {
    v.level = std::clamp(number(map, "level", -18), -60.0, 0.0);
    v.tone = std::clamp(number(map, "tone", 1000), 20.0, 20000.0);
    if (auto* s = find(map, "lang")) v.lang = *s;
    v.mode = truncatedClamp(number(map, "mode", 1), 0, 2);
    v.diff = flag(map, "diff", true);
    v.match = flag(map, "match", true);
    v.phase = flag(map, "phase", false);
    v.decayView = truncatedClamp(number(map, "decayview", 0), 0, 2);
    v.staticCurve = flag(map, "static", false);
    v.tips = flag(map, "tips", true);
    // Set first, so that a missing or unknown theme name ends as index 0.
    v.theme = 0;
    if (auto* s = find(map, "theme"))
        for (int i = 0; i < 6; ++i)
            if (*s == kThemeNames[i]) v.theme = i;
    v.lines = std::clamp(number(map, "lines", 1), 0.5, 2.0);
    if (auto* s = find(map, "page")) {
        kelvane::Page p;
        // The pre-test is refused as a stored page because the app shows it through preTestView,
        // not through view.page.
        if (kelvane::parsePage(*s, p) && p != kelvane::Page::PreTest) v.page = p;
    }
    double ref = std::trunc(number(map, "reference", 0));
    // Bounded before the cast, as converting a double beyond int is undefined: "5e12" gives
    // 1000000000 and "-3" gives 0. The number of loaded references is not known here, so users of
    // the index must check it.
    v.reference = ref < 1 ? 0 : ref > 1e9 ? 1000000000 : int(ref);
    auto text = [&](const char* key) {
        auto* s = find(map, key);
        return s ? *s : std::string();
    };
    v.driver = text("audio.driver");
    v.output = text("audio.output");
    v.input = text("audio.input");
    double rate = number(map, "audio.rate", 0);
    // Zero stays a value of its own below the range: "0" and "-5" give 0, while "100" is raised to
    // 8000.
    v.rate = rate <= 0 ? 0 : unsigned(std::clamp(rate, 8000.0, 384000.0));
    v.buffer = unsigned(std::clamp(number(map, "audio.buffer", 256), 16.0, 8192.0));
}

// Copies the single unversioned plug-in to stage 0 of chain A, so "module" becomes
// "chainA.0.module". It has to run before readChain, which knows only the numbered keys.
void migrateFirstFormat(SessionMap& map) {
    if (map.count("version") || !map.count("module")) return;
    for (const char* key : {"module", "class", "state"}) {
        auto* s = find(map, key);
        map[std::string("chainA.0.") + key] = s ? *s : std::string();
    }
}

// Reads stages from index 0 and stops at the first one with neither a hardware nor a module key,
// so nothing after a gap is seen. Hardware wins when both exist, even with an empty name.
std::vector<StageRecord> readChain(const SessionMap& map, char chain) {
    std::vector<StageRecord> stages;
    for (int i = 0; i < kMaxStages; ++i) {
        const std::string prefix = std::string("chain") + chain + "." + std::to_string(i) + ".";
        auto get = [&](const char* key) { return find(map, prefix + key); };
        StageRecord st;
        auto* muted = get("muted");
        st.muted = muted && *muted == "1";
        if (auto* hw = get("hardware")) {
            st.hardware = true;
            st.name = *hw;
            double f[4];
            if (auto* s = get("send"); s && readFields(*s, f, 2) == 2) {
                st.sendFirst = truncatedClamp(f[0], INT_MIN, INT_MAX);
                // Only an exact 1 gives a send count of 1, and below only an exact 2 gives a
                // return count of 2: "0,7" yields 2 for a send and 1 for a return.
                st.sendCount = f[1] == 1 ? 1 : 2;
            }
            if (auto* s = get("return")) {
                int n = readFields(*s, f, 2);
                if (n >= 1) {
                    st.returnFirst = truncatedClamp(f[0], INT_MIN, INT_MAX);
                    st.returnCount = n == 2 && f[1] == 2 ? 2 : 1;
                }
            }
            if (auto* s = get("roundtrip")) {
                int n = readFields(*s, f, 4);
                // With fewer than three fields nothing is taken, so a sample count is never stored
                // without its rate. The caps keep both casts in range, as 4e9 is below 2^32.
                if (n >= 3) {
                    st.roundTripSamples = std::uint64_t(nonNegativeUpTo(f[0], 1e15));
                    st.roundTripRate = unsigned(nonNegativeUpTo(f[1], 4e9));
                    st.roundTripMeasured = std::trunc(f[2]) != 0;
                    st.roundTripLevelDb = n == 4 ? f[3] : 0;
                }
            }
        } else if (auto* module = get("module")) {
            st.module = *module;
            if (auto* c = get("class")) st.classId = *c;
            if (auto* s = get("state")) st.state = hexDecode(*s);
        } else {
            break;
        }
        stages.push_back(std::move(st));
    }
    return stages;
}

// The keys must match those read by applyScalars. The version line also keeps migrateFirstFormat
// from touching a file written here.
std::string scalarLines(const SessionValues& v) {
    std::string out;
    auto line = [&](const char* key, const std::string& value) {
        out += key;
        out += '\t';
        out += value;
        out += '\n';
    };
    auto flagText = [](bool b) { return std::string(b ? "1" : "0"); };
    line("version", "2");
    line("level", formatNumber(v.level));
    line("tone", formatNumber(v.tone));
    line("lang", v.lang);
    line("theme", v.theme >= 0 && v.theme < 6 ? kThemeNames[v.theme] : kThemeNames[0]);
    line("lines", formatNumber(v.lines));
    line("mode", std::to_string(v.mode));
    line("diff", flagText(v.diff));
    line("match", flagText(v.match));
    line("phase", flagText(v.phase));
    line("decayview", std::to_string(v.decayView));
    line("static", flagText(v.staticCurve));
    line("tips", flagText(v.tips));
    line("page", kelvane::pageName(v.page));
    line("reference", std::to_string(v.reference));
    line("audio.driver", v.driver);
    line("audio.output", v.output);
    line("audio.input", v.input);
    line("audio.rate", std::to_string(v.rate));
    line("audio.buffer", std::to_string(v.buffer));
    return out;
}

// Numbers the stages from 0 without skipping, because readChain stops at the first missing index.
std::string chainLines(char chain, const std::vector<StageRecord>& stages) {
    std::string out;
    for (size_t i = 0; i < stages.size(); ++i) {
        const StageRecord& st = stages[i];
        const std::string prefix = std::string("chain") + chain + "." + std::to_string(i) + ".";
        auto line = [&](const char* key, const std::string& value) { out += prefix + key + '\t' + value + '\n'; };
        line("muted", st.muted ? "1" : "0");
        if (st.hardware) {
            line("hardware", st.name);
            line("send", std::to_string(st.sendFirst) + "," + std::to_string(st.sendCount));
            line("return", std::to_string(st.returnFirst) + "," + std::to_string(st.returnCount));
            line("roundtrip", std::to_string(st.roundTripSamples) + "," + std::to_string(st.roundTripRate) + "," +
                                  (st.roundTripMeasured ? "1" : "0") + "," + formatNumber(st.roundTripLevelDb));
        } else if (!st.module.empty()) {
            line("module", st.module);
            line("class", st.classId);
            line("state", hexEncode(st.state));
        }
    }
    return out;
}

// Used by SaveSession while a job holds the plug-ins. Migrating first lets a chain from an
// unversioned file survive under the numbered keys; scalars are dropped, as the caller has already
// written the current ones.
std::string keptChainLines(std::string_view previousFile) {
    SessionMap map = parseSession(previousFile);
    migrateFirstFormat(map);
    std::string out;
    // The map orders keys as text, which keeps chain A before chain B and stages 0..7 in order.
    for (const auto& [key, value] : map)
        if (key.rfind("chainA.", 0) == 0 || key.rfind("chainB.", 0) == 0) out += key + '\t' + value + '\n';
    return out;
}

}  // namespace sk_app

/*
 * Turns the engine's English texts into four other languages and fills notes with their values.
 * One index maps an English text to its table row; tr() looks texts up there and hands back the
 * English when it finds no translation. formatNote() translates a note's template first and then
 * inserts the arguments, with decimals written the way the language does. The number formatters at
 * the end work without the C locale, so their decimal mark is a point, which localNumber() relies
 * on.
 */
#include "kelvane/translate.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace kelvane {

// The engine's rows live in translation_table.cpp.
namespace detail {
extern const Translation kEngineRows[];
extern const std::size_t kEngineRowCount;
}  // namespace detail

namespace {

using Index = std::unordered_map<std::string, const Translation*>;

// The index holds pointers into this vector, so it must not change after creation; it is handed
// out as const only.
const std::vector<Translation>& engineRows() {
    static const std::vector<Translation> rows(detail::kEngineRows,
                                               detail::kEngineRows + detail::kEngineRowCount);
    return rows;
}

// One-time, thread-safe creation on first use; written afterwards only by addTranslations,
// which runs before any concurrent reader exists.
Index& index() {
    static Index idx = [] {
        Index i;
        const auto& rows = engineRows();
        i.reserve(rows.size() * 3);
        // With a repeated English text the later row wins.
        for (const Translation& row : rows) i[row.en] = &row;
        return i;
    }();
    return idx;
}

const char* column(const Translation& row, int lang) {
    switch (lang) {
    case 1: return row.de;
    case 2: return row.fr;
    case 3: return row.it;
    case 4: return row.es;
    default: return row.en;
    }
}

// Only A to Z are changed, independent of the locale; the bytes of UTF-8 characters beyond ASCII
// pass through untouched.
void asciiLower(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

const std::vector<Translation>& engineTranslations() { return engineRows(); }

// The whole text has to match a key exactly. The numeric values of Lang have to agree with the
// cases in column(), with 0 for English. A missing row, an empty column or a value beyond 4 falls
// back to the English text.
std::string tr(const std::string& english, Lang lang) {
    const int l = static_cast<int>(lang);
    if (l == 0 || english.empty()) return english;
    const Index& idx = index();
    const auto it = idx.find(english);
    if (it != idx.end() && l >= 1 && l <= 4) {
        const char* text = column(*it->second, l);
        if (text != nullptr && *text != '\0') return text;
    }
    return english;
}

// Only pointers to the rows are stored, so the caller has to keep the vector alive and unchanged
// for as long as texts are looked up. A row whose English text is already known replaces the
// earlier one.
void addTranslations(const std::vector<Translation>& rows) {
    Index& idx = index();
    for (const Translation& row : rows) idx[row.en] = &row;
}

// Reverse lookup from a translated text to its English original, over all four languages in one
// map.
std::unordered_map<std::string, std::string> englishIndex() {
    const Index& idx = index();
    std::unordered_map<std::string, std::string> out;
    out.reserve(idx.size() * 4);
    for (const auto& [key, row] : idx) {
        for (int l = 1; l <= 4; ++l) {
            const char* text = column(*row, l);
            // Untranslated entries, and those that read the same as the English, are left out, as
            // they would lead nowhere new.
            if (text == nullptr || *text == '\0' || std::strcmp(text, row->en) == 0) continue;
            out.emplace(text, row->en);  // the first insertion stays
        }
    }
    return out;
}

// Accepts a two-letter code, alone or followed by a non-letter, or one of the full names, in
// either case. On failure lang keeps its value.
bool parseLang(std::string text, Lang& lang) {
    asciiLower(text);
    static constexpr struct {
        const char* code;
        Lang lang;
    } codes[] = {{"en", Lang::English}, {"de", Lang::German}, {"fr", Lang::French},
                 {"it", Lang::Italian}, {"es", Lang::Spanish}};
    if (text.size() >= 2) {
        for (const auto& c : codes) {
            // The third character decides: "de-AT" and "de_DE" are German, while "deutsch" goes on
            // to the name table and "den" matches nothing.
            if (text.compare(0, 2, c.code) == 0 && (text.size() == 2 || !isAsciiLetter(text[2]))) {
                lang = c.lang;
                return true;
            }
        }
    }
    static constexpr struct {
        const char* name;
        Lang lang;
    } names[] = {{"english", Lang::English}, {"german", Lang::German},   {"deutsch", Lang::German},
                 {"french", Lang::French},   {"italian", Lang::Italian}, {"spanish", Lang::Spanish}};
    for (const auto& n : names) {
        if (text == n.name) {
            lang = n.lang;
            return true;
        }
    }
    return false;
}

// The name has to match in full apart from case; page is left as it was when none does.
bool parsePage(std::string text, Page& page) {
    asciiLower(text);
    static constexpr struct {
        const char* name;
        Page page;
    } pages[] = {{"frequency", Page::Frequency}, {"harmonics", Page::Harmonics}, {"impulse", Page::Impulse},
                 {"dynamics", Page::Dynamics},   {"pretest", Page::PreTest},     {"pre-test", Page::PreTest},
                 {"reverb", Page::Reverb},       {"aliasing", Page::Aliasing}};
    for (const auto& p : pages) {
        if (text == p.name) {
            page = p.page;
            return true;
        }
    }
    return false;
}

std::string formatNote(const Note& note, Lang lang) {
    // Translating before the arguments go in lets the lookup find the fixed template, and lets a
    // translation put the placeholders in another order.
    const std::string t = tr(note.text, lang);
    std::string out;
    out.reserve(t.size() + 16);
    std::size_t i = 0;
    while (i < t.size()) {
        // A placeholder has exactly one digit, so {0} to {9} work and "{10}" is copied as plain
        // text. One without a matching argument vanishes. Inserted text is not scanned again, so
        // braces in an argument stay as they are.
        if (t[i] == '{' && i + 2 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9' && t[i + 2] == '}') {
            const std::size_t d = std::size_t(t[i + 1] - '0');
            if (d < note.args.size()) {
                const std::string& arg = note.args[d];
                // A leading marker flags the argument as a text to translate rather than a value;
                // the marker itself is dropped.
                if (!arg.empty() && arg[0] == kKeyMarker)
                    out += tr(arg.substr(1), lang);
                else
                    out += detail::localNumber(arg, lang);
            }
            i += 3;
        } else {
            out += t[i];
            ++i;
        }
    }
    // Children are formatted by the same function, so they can have children of their own.
    // childLead stands before the first and childSeparator between the others.
    if (!note.children.empty()) {
        out += note.childLead;
        out += formatNote(note.children.front(), lang);
        for (std::size_t c = 1; c < note.children.size(); ++c) {
            out += note.childSeparator;
            out += formatNote(note.children[c], lang);
        }
    }
    if (!note.label.empty()) return note.label + ": " + out;
    return out;
}

// Each note ends with a newline, the last one included. The provisional marker shares the line of
// the first note.
std::string notesText(const Report& report, Lang lang) {
    std::string out;
    if (report.provisional) {
        out += tr("PROVISIONAL.", lang);
        out += ' ';
    }
    for (const Note& note : report.notes) {
        out += formatNote(note, lang);
        out += '\n';
    }
    return out;
}

namespace detail {

namespace {
// Whole text is a decimal number in the sense of strtod, read without the C locale.
bool parsesAsDouble(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;  // strtod takes one leading plus; from_chars does not
        if (first != last && (*first == '+' || *first == '-')) return false;
    }
    if (first == last) return false;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(first, last, v);
    // Out-of-range values still convert (to ±HUGE_VAL or 0) for strtod: only the form matters here.
    return ptr == last && (ec == std::errc() || ec == std::errc::result_out_of_range);
}
}  // namespace

// Swaps the point for a comma only when the whole text is a plain decimal number: "-6.0" becomes
// "-6,0", while "998", "1.2.3" and anything with letters or spaces come back unchanged.
std::string localNumber(const std::string& text, Lang lang) {
    if (lang == Lang::English || text.empty()) return text;
    bool hasPoint = false;
    for (char c : text) {
        if (c == '.')
            hasPoint = true;
        else if (!((c >= '0' && c <= '9') || c == '+' || c == '-'))
            return text;
    }
    if (!hasPoint || !parsesAsDouble(text)) return text;
    std::string out = text;
    for (char& c : out)
        if (c == '.') c = ',';
    return out;
}

std::string fmt(double value, int decimals) {
    char buf[64];
    if (decimals < 0) decimals = 6;  // as printf treats a negative precision
    if (std::isnan(value)) {
        // printf prints the sign of a NaN too
        return std::signbit(value) ? "-nan" : "nan";
    }
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) {
        // Longer than the 63 characters the fixed buffer of the C formatter would keep.
        std::string s(512 + std::size_t(decimals), '\0');
        const auto r = std::to_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed, decimals);
        s.resize(std::size_t(r.ptr - s.data()));
        s.resize(std::min<std::size_t>(s.size(), 63));
        return s;
    }
    return std::string(buf, ptr);
}

std::string signedFmt(double value, int decimals) {
    std::string s = fmt(value, decimals);
    if (value >= 0) s.insert(s.begin(), '+');
    return s;
}

// precision counts significant digits and trailing zeros are dropped: with 9, the value 16 gives
// "16" and 1.25 gives "1.25". Large or very small values switch to exponent form.
std::string fmtGeneral(double value, int precision) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general,
                                         precision < 0 ? 6 : precision);
    if (ec != std::errc()) return {};
    return std::string(buf, ptr);
}

}  // namespace detail
}  // namespace kelvane

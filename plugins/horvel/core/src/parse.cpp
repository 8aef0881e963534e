// Parsing of typed numbers and durations.
#include "horvel/parse.h"

#include <cctype>
#include <charconv>

namespace horvel::ui {

// Typed text becomes a number or a count of hours, with -1 free to mean failure because negative
// input is refused. ParseHours settles the form (colon, "h" or minutes) and hands the pieces to
// ParseNumber, which skips unit letters, spaces and currency signs.
double ParseNumber(const std::string& text) {
    std::string kept;
    for (char c : text) {
        if (c >= '0' && c <= '9') kept += c;
        else if (c == ',' || c == '.') kept += '.';
        else if (c == '-') return -1;
    }
    const size_t p = kept.rfind('.');
    if (p != std::string::npos) {
        // The last mark decides: exactly three digits after it make it a thousands separator.
        // "1.234,50" has two, so it becomes 1234.50; "1,234" becomes 1234; ".500" stays 0.5
        // because nothing precedes the mark.
        const bool thousands = kept.size() - p - 1 == 3 && p != 0;
        std::string out;
        for (size_t i = 0; i < kept.size(); ++i)
            if (kept[i] != '.' || (i == p && !thousands)) out += kept[i];
        kept = out;
    }
    if (kept.empty() || kept == ".") return -1;
    double v = -1;
    const char* b = kept.data();
    const char* e = b + kept.size();
    // from_chars wants a digit before the point.
    std::string withZero;
    if (kept[0] == '.') {
        withZero = "0" + kept;
        b = withZero.data();
        e = b + withZero.size();
    }
    if (std::from_chars(b, e, v, std::chars_format::fixed).ec != std::errc()) return -1;
    return v;
}

double ParseHours(const std::string& text) {
    std::string t;
    for (char c : text)
        if (c != ' ') t += char(std::tolower(static_cast<unsigned char>(c)));
    if (t.empty()) return -1;
    size_t e = t.find(':');
    if (e == std::string::npos) {
        const size_t h = t.find('h');
        // "1h30" splits at the h, while "2h" has no digit after it and is read below as plain
        // hours.
        if (h != std::string::npos && h + 1 < t.size() && std::isdigit(static_cast<unsigned char>(t[h + 1]))) e = h;
    }
    if (e != std::string::npos) {
        // Nothing before the colon counts as zero hours, so ":45" gives 0.75; nothing after it
        // fails.
        const double hours = e == 0 ? 0 : ParseNumber(t.substr(0, e));
        const double minutes = ParseNumber(t.substr(e + 1));
        if (hours < 0 || minutes < 0 || minutes >= 60) return -1;
        return hours + minutes / 60;
    }
    if (t.find('m') == std::string::npos) return ParseNumber(t);
    const double m = ParseNumber(t);
    return m < 0 ? -1 : m / 60;
}

}  // namespace horvel::ui

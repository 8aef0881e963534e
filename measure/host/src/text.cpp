/*
 * Cuts and cleans the fields of tab-separated lines and lowers ASCII case, byte by byte and
 * without regard to the locale.
 */
#include "text.h"

namespace kelvane::host {

// "a\t\tb" gives "a", "" and "b"; a tab at the end adds one last empty field.
std::vector<std::string> split(std::string_view line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.emplace_back(line.substr(start));
            return fields;
        }
        fields.emplace_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

std::string cleanField(std::string_view field) {
    std::string out(field);
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace kelvane::host

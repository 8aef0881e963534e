#pragma once
// Switches the process to a German locale, whose numbers use a decimal comma, as a host in
// Germany runs: the writers must give the same bytes under it as under "C".
#include <clocale>
#include <cstring>
#include <string>

namespace horvel_test {

// The name of the locale now in use, or empty when no German one with a decimal comma is
// installed (scripts/setup generates de_DE.UTF-8).
inline std::string UseDecimalCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
        if (std::setlocale(LC_ALL, name)) {
            if (std::strcmp(std::localeconv()->decimal_point, ",") == 0) return name;
            std::setlocale(LC_ALL, "C");
        }
    return {};
}

// Where two byte strings first differ, with a few bytes of each from there, or empty.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    if (i == a.size() && i == b.size()) return {};
    const size_t from = i < 24 ? 0 : i - 24;
    return "at byte " + std::to_string(i) + ": \"" + a.substr(from, 48) + "\" against \"" + b.substr(from, 48) + "\"";
}

}  // namespace horvel_test

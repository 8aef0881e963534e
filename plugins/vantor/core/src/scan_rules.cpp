/*
 * Cleans up the list of installed plug-ins: FinishInstalledList drops this plug-in itself,
 * normalises the maker's own entries, then sorts by format and name and removes repeats.
 */
#include "pc/scan_rules.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "lower.h"

namespace pc {

namespace {
// Keys are lower-case without separators, because TidyKelvane looks them up in that form.
const std::vector<std::pair<std::string, std::string>>& Kinds() {
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"dorvish", "Analyzer"}, {"equinel", "Analyzer"}, {"gravenor", "Analyzer"}, {"quorlith", "Analyzer"},
        {"tolvaric", "Analyzer"}, {"ambrit", "Analyzer"}, {"vantor", "Tools"},     {"levrin", "Tools"},
        {"horvel", "Tools"},      {"orvane", "Spatial"},  {"wyndral", "Tools"},    {"cohera", "Tools"},
        {"pausanne", "Tools"},    {"strakel", "Tools"},   {"eskarde", "Tools"},
    };
    return table;
}
}  // namespace

// Only spaces are removed before comparing, so the name matches with or without its "KV " prefix
// and in any letter case.
bool IsOwnPlugin(const PluginRef& ref) {
    std::string key;
    for (char ch : Lower(ref.name))
        if (ch != ' ') key += ch;
    return key == "vantor" || key == "kvvantor";
}

bool IsKelvane(const PluginRef& ref) {
    // The vendor matches in any letter case, the name prefix only as an exact "KV ".
    return Lower(ref.vendor) == "kelvane audio" || ref.name.rfind("KV ", 0) == 0;
}

void TidyKelvane(PluginRef& ref) {
    if (!IsKelvane(ref)) return;
    ref.vendor = "Kelvane Audio";
    if (ref.name.rfind("KV ", 0) == 0) ref.name.erase(0, 3);
    std::string key;
    for (char ch : Lower(ref.name))
        if (ch != ' ' && ch != '-' && ch != '_') key += ch;
    // A name missing from the table keeps the category it came with.
    for (const auto& [kind, category] : Kinds())
        if (key == kind) {
            ref.category = category;
            break;
        }
}

bool NameBefore(const std::string& a, const std::string& b) {
    const std::string la = Lower(a), lb = Lower(b);
    return std::lexicographical_compare(la.begin(), la.end(), lb.begin(), lb.end(), [](char x, char y) {
        // Compared as unsigned, so bytes above 127 sort after ASCII.
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

std::vector<PluginRef> FinishInstalledList(std::vector<PluginRef> found) {
    found.erase(std::remove_if(found.begin(), found.end(), IsOwnPlugin), found.end());
    for (PluginRef& ref : found) TidyKelvane(ref);
    // Sorting follows the tidying because that step shortens names. Being stable, it keeps the
    // first of several equal entries in front.
    std::stable_sort(found.begin(), found.end(), [](const PluginRef& a, const PluginRef& b) {
        if (a.format != b.format) return a.format < b.format;
        return NameBefore(a.name, b.name);
    });
    std::vector<PluginRef> out;
    for (PluginRef& ref : found) {
        // Compares with the last kept entry only, so repeats are dropped when sorting has made
        // them neighbours.
        if (!out.empty() && out.back().format == ref.format && out.back().path == ref.path && out.back().id == ref.id)
            continue;
        out.push_back(std::move(ref));
    }
    return out;
}

}  // namespace pc

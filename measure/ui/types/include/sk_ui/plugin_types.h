#pragma once
// The plug-in type vocabulary, the keyword rules that give a plug-in its type, the browser's
// search and its two sort orders. Plain values and pure functions; the two tables are built
// once on first use (thread-safe) and only read afterwards.
#include <string>
#include <vector>

namespace sk_ui {

// One catalog entry handed to a browser.
struct BrowserEntry {
    std::string name;
    std::string vendor;
    std::string type;  // one of PluginTypes()
};

// One visible row of a browser.
struct BrowserRow {
    std::string name;
    std::string vendor;
    std::string type;
    int entry = 0;  // index in the entry list and in the catalog search result it came from
};

// One line of a browser's group list.
struct BrowserGroup {
    std::string label;
    int count = 0;  // matching entries in the group
};

// "EQ", "Dynamics", ... "Tools", "Other": the 14 types in the browser's order.
const std::vector<std::string>& PluginTypes();

namespace detail {
struct TypeRule {
    std::string type;
    std::vector<std::string> keywords;  // lower-case, matched as substrings, in the order that decides
};
// The 13 rules in the order that decides ("Other" has none).
const std::vector<TypeRule>& TypeRules();
// The type of the first rule with a keyword inside text, or empty. Case-sensitive: the caller
// passes lower-case text.
std::string MatchTypeWords(const std::string& text);
}  // namespace detail

// The query with ASCII letters lower-cased, split at the space character only (tabs stay inside
// a term); empty pieces are dropped.
std::vector<std::string> SplitTerms(const std::string& query);
// Every term occurs in "name vendor type" lower-cased; no terms match every entry.
bool QueryMatches(const std::vector<std::string>& terms, const BrowserEntry& entry);
// The vendor groups' order: labels lower-cased, compared as unsigned bytes, a prefix first.
bool GroupBefore(const BrowserGroup& a, const BrowserGroup& b);
// The rows' order: lower-cased names, then lower-cased vendors, the same way.
bool RowBefore(const BrowserRow& a, const BrowserRow& b);

}  // namespace sk_ui

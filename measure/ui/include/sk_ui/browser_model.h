#pragma once
// The plug-in browser's model, without drawing: the 14 browser types and the keyword rules
// that give a plug-in its type, the search terms, and the groups and sorted rows built from
// the catalog's entries and the user's choices.
#include "sk_ui/frame.h"

#include <string>
#include <vector>

namespace sk_ui {

// "EQ", "Dynamics", ... "Tools", "Other", in the browser's order.
const std::vector<std::string>& PluginTypes();

namespace detail {
struct TypeRule {
    std::string type;
    std::vector<std::string> keywords;  // lower-case, matched as substrings
};
// The 13 rules in the order that decides (Other has none).
const std::vector<TypeRule>& TypeRules();
// The type of the first rule with a keyword inside the lower-case text, or empty.
std::string MatchTypeWords(const std::string& text);
}  // namespace detail

// The browser type of a plug-in from its sub-category text ("Fx|EQ") and name.
std::string PluginType(const std::string& subCategories, const std::string& name);
// The query lower-cased and split at spaces, empty pieces dropped.
std::vector<std::string> SplitTerms(const std::string& query);
// Every term occurs in "name vendor type", lower-cased; no terms match everything.
bool QueryMatches(const std::vector<std::string>& terms, const BrowserEntry& entry);
// The vendor groups' order and the rows' order (name, then vendor; both case-folded).
bool GroupBefore(const BrowserGroup& a, const BrowserGroup& b);
bool RowBefore(const BrowserRow& a, const BrowserRow& b);

// Rebuilds groups, rows, the selected group (kept by its label), the chosen row and both
// scroll positions from the entries, the search and the grouping.
void BuildBrowser(BrowserView& view, const std::vector<BrowserEntry>& entries, int visibleRows, int visibleGroups);

}  // namespace sk_ui

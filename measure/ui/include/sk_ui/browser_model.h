#pragma once
// The plug-in browser's model, without drawing: a plug-in's type from its sub-categories and
// name, and the groups and sorted rows built from the catalog's entries and the user's choices.
// The type list, keyword rules, search and sort orders come from sk_ui/plugin_types.h.
#include "sk_ui/frame.h"
#include "sk_ui/plugin_types.h"

#include <string>
#include <vector>

namespace sk_ui {

// The browser type of a plug-in from its sub-category text ("Fx|EQ") and name.
std::string PluginType(const std::string& subCategories, const std::string& name);
// Rebuilds groups, rows, the selected group (kept by its label), the chosen row and both
// scroll positions from the entries, the search and the grouping.
void BuildBrowser(BrowserView& view, const std::vector<BrowserEntry>& entries, int visibleRows, int visibleGroups);

}  // namespace sk_ui

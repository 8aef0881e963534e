#pragma once
// The plug-in browser's lists: the installed plug-ins filtered by format and search words,
// grouped by type or vendor and sorted, rebuilt in full on every change. Main thread.
#include <string>
#include <vector>

#include "pc/hosted_plugin.h"
#include "pc/ui/view.h"

namespace pc::ui {

// "VST3", "CLAP", "AU" or "?" for a plug-in format.
const char* FormatName(int format);

// Whether name, vendor, category and format name, lower-cased, hold every term.
bool QueryMatches(const std::vector<std::string>& terms, const PluginRef& plugin);

// Recomputes groups, group, rows and total from query, groupBy, format and the previously
// selected group; clamps selected, rowScroll and groupScroll.
void BuildBrowser(BrowserView& view, const std::vector<PluginRef>& installed);

// A scroll position clamped to [0, max(0, count - kVisibleRows)].
int ClampScroll(int scroll, int count);

}  // namespace pc::ui

// The plug-in browser's filtering, grouping and sorting.
#include "pc/ui/browser.h"

#include <algorithm>
#include <map>

#include "sk_ui/plugin_types.h"

namespace pc::ui {

namespace {

// Changes only A to Z, independent of the locale; other bytes pass through.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Case-insensitive byte order; a proper prefix first.
bool LessFolded(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

bool EqualFolded(const std::string& a, const std::string& b) { return !LessFolded(a, b) && !LessFolded(b, a); }

// The group label of a plug-in. Counting and row filtering both use it, so a plug-in without a
// vendor or category is found under the same substitute name it was counted under.
std::string Key(const PluginRef& p, int groupBy) {
    if (groupBy == 1) return p.vendor.empty() ? "Unknown" : p.vendor;
    return p.category.empty() ? "Other" : p.category;
}

bool PassesFormat(int filter, int format) {
    if (filter == 1) return format == kVst3;
    if (filter == 2) return format == kAudioUnit;
    if (filter == 3) return format == kClap;
    return true;
}

}  // namespace

const char* FormatName(int format) {
    return format == kVst3 ? "VST3" : format == kClap ? "CLAP" : format == kAudioUnit ? "AU" : "?";
}

bool QueryMatches(const std::vector<std::string>& terms, const PluginRef& p) {
    if (terms.empty()) return true;
    // Only this text is lower-cased, so terms must already be. The fields are joined by spaces,
    // and each term may match in a different one.
    const std::string text = Lower(p.name + " " + p.vendor + " " + p.category + " " + FormatName(p.format));
    for (const std::string& t : terms) {
        if (t.empty()) continue;
        if (t.size() > text.size() || text.find(t) == std::string::npos) return false;
    }
    return true;
}

int ClampScroll(int scroll, int count) { return std::clamp(scroll, 0, std::max(0, count - kVisibleRows)); }

// Works in a fixed order: remember the selected label, filter, count, rebuild the groups, find the
// label again, then fill the rows. The label is copied first because v.groups is cleared on the
// way.
void BuildBrowser(BrowserView& v, const std::vector<PluginRef>& installed) {
    std::string remembered;
    // Group 0 is "All" and also the fallback, so it needs no remembering.
    const bool remember = v.group > 0 && v.group < int(v.groups.size());
    if (remember) remembered = v.groups[size_t(v.group)].label;
    const std::vector<std::string> terms = sk_ui::SplitTerms(v.query);

    v.total = 0;
    std::vector<int> matches;
    for (size_t i = 0; i < installed.size(); ++i) {
        if (!PassesFormat(v.format, installed[i].format)) continue;
        // Counted before the search, so total is what the format filter alone lets through.
        ++v.total;
        if (QueryMatches(terms, installed[i])) matches.push_back(int(i));
    }
    std::map<std::string, int> counts;
    for (int i : matches) ++counts[Key(installed[size_t(i)], v.groupBy)];

    v.groups.clear();
    v.groups.push_back({"All", int(matches.size())});
    if (v.groupBy == 1) {
        std::vector<BrowserGroup> vendors;
        for (const auto& [label, count] : counts) vendors.push_back({label, count});
        std::stable_sort(vendors.begin(), vendors.end(),
                         [](const BrowserGroup& a, const BrowserGroup& b) { return LessFolded(a.label, b.label); });
        v.groups.insert(v.groups.end(), vendors.begin(), vendors.end());
    } else {
        // Types follow the order of PluginTypes, not the alphabet. A category not in that list
        // gets no group and shows up only under "All".
        for (const std::string& type : sk_ui::PluginTypes())
            if (auto it = counts.find(type); it != counts.end()) v.groups.push_back({type, it->second});
    }

    v.group = 0;
    // The same group may have moved to another index, so it is looked up by label; if it is gone,
    // the selection falls back to "All".
    if (remember && v.groups.size() >= 2)
        for (size_t g = 1; g < v.groups.size(); ++g)
            if (v.groups[g].label == remembered) {
                v.group = int(g);
                break;
            }

    v.rows.clear();
    for (int i : matches) {
        const PluginRef& p = installed[size_t(i)];
        if (v.group > 0 && Key(p, v.groupBy) != v.groups[size_t(v.group)].label) continue;
        // Keeps the index into installed, which still identifies the plug-in after the rows are
        // sorted.
        v.rows.push_back({p.name, p.vendor, p.category.empty() ? "Other" : p.category, FormatName(p.format), i});
    }
    std::stable_sort(v.rows.begin(), v.rows.end(), [](const BrowserRow& a, const BrowserRow& b) {
        // Names that differ only in letter case count as equal, and the format then decides.
        if (!EqualFolded(a.name, b.name)) return LessFolded(a.name, b.name);
        return std::string(a.format) < std::string(b.format);
    });

    const int n = int(v.rows.size());
    // An empty list selects -1. When rows return, the clamp turns that into 0, the first row.
    v.selected = n == 0 ? -1 : std::clamp(v.selected, 0, n - 1);
    v.rowScroll = ClampScroll(v.rowScroll, n);
    v.groupScroll = ClampScroll(v.groupScroll, int(v.groups.size()));
}

}  // namespace pc::ui

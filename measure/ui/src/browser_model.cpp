// The plug-in browser's model: types from VST3 sub-categories and names, the search, and the
// groups and rows the browser panel shows.
#include "sk_ui/browser_model.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace sk_ui {

namespace {
// Sorts each plug-in into one type word and rebuilds the browser's groups and rows from the entry
// list. BuildBrowser reads the search, grouping and old selection from the view and writes the
// result back into it: it counts matches per group, lists the groups, finds the previous group
// again by label, then fills and sorts that group's rows. Scroll positions and the chosen row are
// clamped last, against the new sizes.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

std::string PluginType(const std::string& subCategories, const std::string& name) {
    const std::string folded = lower(subCategories);
    size_t start = 0;
    // Words are tried from left to right and the first that decides wins: "Fx|EQ" skips "fx" and
    // returns "EQ". An empty string makes one pass with an empty word and ends.
    while (start <= folded.size()) {
        size_t end = folded.find_first_of(",;|", start);
        if (end == std::string::npos) end = folded.size();
        std::string word = folded.substr(start, end - start);
        start = end + 1;
        // For a word of spaces only the search gives npos, so the erase empties it and it is
        // skipped below.
        word.erase(0, word.find_first_not_of(' '));
        while (!word.empty() && word.back() == ' ') word.pop_back();
        if (word.empty() || word == "fx" || word == "effect" || word == "effects" || word == "mono" ||
            word == "stereo")
            continue;
        if (word == "eq" || word == "equalizer") return "EQ";
        if (word == "pitch shift") return "Pitch";
        if (word == "surround" || word == "up-downmix") return "Spatial";
        if (word == "generator" || word == "network") return "Tools";
        if (std::string type = detail::MatchTypeWords(word); !type.empty()) return type;
    }
    // The name counts only when no sub-category word decided.
    if (std::string type = detail::MatchTypeWords(lower(name)); !type.empty()) return type;
    return "Other";
}

void BuildBrowser(BrowserView& view, const std::vector<BrowserEntry>& entries, int visibleRows, int visibleGroups) {
    // Kept as a label because a new search can shift the indices; it must be read before the
    // groups are cleared.
    std::string remembered;
    if (view.group > 0 && view.group < int(view.groups.size())) remembered = view.groups[size_t(view.group)].label;
    const std::vector<std::string> terms = SplitTerms(view.search);
    view.total = int(entries.size());
    // Counting and row filtering share this key, so a group's count equals its rows.
    const auto key = [&view](const BrowserEntry& e) {
        if (view.groupBy == 1) return e.vendor.empty() ? std::string("Unknown") : e.vendor;
        return e.type;
    };
    std::vector<int> matching;
    std::map<std::string, int> counts;
    for (size_t i = 0; i < entries.size(); ++i)
        if (QueryMatches(terms, entries[i])) {
            matching.push_back(int(i));
            ++counts[key(entries[i])];
        }
    view.groups.clear();
    view.groups.push_back({"All", int(matching.size())});
    if (view.groupBy == 1) {
        std::vector<BrowserGroup> vendors;
        for (const auto& [label, count] : counts) vendors.push_back({label, count});
        // The map delivers labels in order, and the stable sort keeps that order between equals.
        std::stable_sort(vendors.begin(), vendors.end(), GroupBefore);
        view.groups.insert(view.groups.end(), vendors.begin(), vendors.end());
    } else {
        // A type outside PluginTypes() gets no group; its rows appear under "All" only.
        for (const std::string& type : PluginTypes())
            if (auto it = counts.find(type); it != counts.end()) view.groups.push_back({type, it->second});
    }
    view.group = 0;
    if (!remembered.empty() && view.groups.size() >= 2)
        for (size_t g = 1; g < view.groups.size(); ++g)
            if (view.groups[g].label == remembered) {
                view.group = int(g);
                break;
            }
    view.rows.clear();
    for (int i : matching) {
        const BrowserEntry& e = entries[size_t(i)];
        if (view.group > 0 && key(e) != view.groups[size_t(view.group)].label) continue;
        view.rows.push_back({e.name, e.vendor, e.type, i});
    }
    std::stable_sort(view.rows.begin(), view.rows.end(), RowBefore);
    const int rows = int(view.rows.size()), groups = int(view.groups.size());
    // An empty list gives -1; once rows exist again, -1 becomes 0, the first row.
    view.chosen = rows == 0 ? -1 : std::clamp(view.chosen, 0, rows - 1);
    // With 30 rows and 14 visible the range is 0..16; the inner max keeps it at 0 for short lists.
    view.rowScroll = std::clamp(view.rowScroll, 0, std::max(0, rows - visibleRows));
    view.groupScroll = std::clamp(view.groupScroll, 0, std::max(0, groups - visibleGroups));
}

}  // namespace sk_ui

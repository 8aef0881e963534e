// The plug-in browser's types, search and the groups and rows it builds.
#include "sk_ui/browser_model.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sk_ui;
using Texts = std::vector<std::string>;

// Sub-category parts may be split by "|", "," or ";" and may carry spaces around them. A part that
// names no type leaves the choice to the name: "Fx|Stereo" with "Big Comp" gives Dynamics, while
// "Fx|Mono" with "Blue Box" finds nothing in either and gives Other.
TEST(BrowserTypes, SubCategoryWordsDecideBeforeTheNameAndEverythingElseIsOther) {
    struct Case {
        const char *sub, *name, *type;
    } cases[] = {
        {"Fx|EQ", "", "EQ"},
        {"Fx|Pitch Shift", "", "Pitch"},
        {"Fx|Up-Downmix", "", "Spatial"},
        {"Fx|Generator", "", "Tools"},
        {"Fx|Mono", "Blue Box", "Other"},
        {" Fx ,  Reverb  ", "", "Reverb"},
        {"", "Tape Echo", "Delay"},
        {"Fx|Stereo", "Big Comp", "Dynamics"},
        {"FX;Network", "", "Tools"},
        {"Fx|Distortion", "Room", "Distortion"},
    };
    for (const Case& c : cases) EXPECT_EQ(PluginType(c.sub, c.name), c.type) << c.sub << " / " << c.name;
    // The assertion ends the test on a wrong size, so back() never runs on an empty list.
    ASSERT_EQ(PluginTypes().size(), 14u);
    EXPECT_EQ(PluginTypes().back(), "Other");
}

namespace {
Texts labels(const BrowserView& v) {
    Texts out;
    for (const auto& g : v.groups) out.push_back(g.label + " " + std::to_string(g.count));
    return out;
}
Texts rowTexts(const BrowserView& v) {
    Texts out;
    for (const auto& r : v.rows) out.push_back(r.name + "/" + r.vendor);
    return out;
}
}  // namespace

TEST(BrowserModel, GroupsCountTheMatchesAndRowsSortByNameThenVendor) {
    const std::vector<BrowserEntry> entries = {
        {"beta", "", "Reverb"}, {"alpha", "B", "EQ"}, {"Alpha", "a", "EQ"}, {"Gamma", "", "Dynamics"}};
    BrowserView v;
    BuildBrowser(v, entries, 14, 14);
    // Types without a match get no group, and the groups are not in alphabetical order: EQ stands
    // before Dynamics.
    EXPECT_EQ(labels(v), (Texts{"All 4", "EQ 2", "Dynamics 1", "Reverb 1"}));
    // Case is ignored: plain byte order would put "Gamma" ahead of "alpha". The two alphas tie on
    // the name, so the vendor decides, "a" before "B".
    EXPECT_EQ(rowTexts(v), (Texts{"Alpha/a", "alpha/B", "beta/", "Gamma/"}));
    EXPECT_EQ(v.total, 4);
    EXPECT_EQ(v.chosen, 0);
    // A row's entry is its index in the unsorted input; "Alpha" by "a" was listed third, hence 2.
    EXPECT_EQ(v.rows[0].entry, 2);

    v.groupBy = 1;
    BuildBrowser(v, entries, 14, 14);
    EXPECT_EQ(labels(v), (Texts{"All 4", "a 1", "B 1", "Unknown 2"}));

    // The selected group is kept by its label, and falls back to All when it disappears.
    v.group = 3;
    // Group 3 is "Unknown" in the list just built. The search leaves only "All" and "Unknown", so
    // the same group moves to index 1.
    v.search = "beta";
    BuildBrowser(v, entries, 14, 14);
    EXPECT_EQ(v.group, 1);
    EXPECT_EQ(labels(v), (Texts{"All 1", "Unknown 1"}));
    v.search = "alpha";
    BuildBrowser(v, entries, 14, 14);
    // Both alphas have a vendor, so "Unknown" is gone and index 0, "All", shows every match.
    EXPECT_EQ(v.group, 0);
    EXPECT_EQ(rowTexts(v), (Texts{"Alpha/a", "alpha/B"}));
}

TEST(BrowserModel, TheChosenRowAndScrollPositionsStayInsideWhatIsShown) {
    std::vector<BrowserEntry> entries;
    // Three-digit numbers keep text order equal to numeric order, and the shared vendor and type
    // leave just two groups, "All" and "EQ".
    for (int i = 0; i < 20; ++i) entries.push_back({"P" + std::to_string(100 + i), "V", "EQ"});
    struct Case {
        int entries, chosen, rowScroll, groupScroll;
        int wantChosen, wantRowScroll, wantGroupScroll;
    } cases[] = {
        {3, 7, 0, 0, 2, 0, 0}, {0, 5, 0, 0, -1, 0, 0}, {3, -1, 0, 0, 0, 0, 0},
        {20, 0, 10, 0, 0, 6, 0}, {20, 0, -3, 5, 0, 0, 0},
    };
    // With 20 rows and 14 visible the last valid scroll is 20 - 14 = 6, so 10 becomes 6 and -3
    // becomes 0. A chosen row of 7 among 3 becomes 2, and an empty list gives -1.
    for (const Case& c : cases) {
        BrowserView v;
        v.chosen = c.chosen;
        v.rowScroll = c.rowScroll;
        v.groupScroll = c.groupScroll;
        BuildBrowser(v, std::vector<BrowserEntry>(entries.begin(), entries.begin() + c.entries), 14, 14);
        EXPECT_EQ(v.chosen, c.wantChosen) << c.entries << " " << c.chosen;
        EXPECT_EQ(v.rowScroll, c.wantRowScroll) << c.entries << " " << c.rowScroll;
        EXPECT_EQ(v.groupScroll, c.wantGroupScroll) << c.entries;
    }
    std::vector<BrowserGroup> g = {{"beta", 1}, {"Alpha", 1}, {"alpha2", 1}};
    std::stable_sort(g.begin(), g.end(), GroupBefore);
    EXPECT_EQ((Texts{g[0].label, g[1].label, g[2].label}), (Texts{"Alpha", "alpha2", "beta"}));
    std::vector<BrowserRow> r = {{"delay", "Zed", "Delay", 0}, {"Delay", "acme", "Delay", 1}};
    // The sort is stable, so "acme", listed second, can come first only if RowBefore puts it
    // there.
    std::stable_sort(r.begin(), r.end(), RowBefore);
    EXPECT_EQ(r[0].vendor, "acme");
}

TEST(BrowserModel, VisibleCountsBoundTheScrollAndVendorlessEntriesGroupAsUnknownInItsPlace) {
    // Groups by vendor: All, alpha, Unknown, zed. Rows first, then groups.
    const std::vector<BrowserEntry> entries = {
        {"a", "zed", "EQ"}, {"b", "", "EQ"}, {"c", "alpha", "Odd"}, {"d", "", "Reverb"}};
    struct Case {
        int visibleRows, visibleGroups, rowScroll, groupScroll, wantRowScroll, wantGroupScroll;
    } cases[] = {
        {1, 1, 9, 9, 3, 3}, {3, 2, 9, 9, 1, 2}, {4, 4, 9, 9, 0, 0}, {1, 3, 2, 1, 2, 1},
    };
    // There are four rows and four groups, so each scroll ends at 4 minus its visible count: 3
    // visible rows turn 9 into 1, 2 visible groups turn 9 into 2. The last case is already in
    // range and stays as it is.
    for (const Case& c : cases) {
        BrowserView v;
        v.groupBy = 1;
        v.rowScroll = c.rowScroll;
        v.groupScroll = c.groupScroll;
        BuildBrowser(v, entries, c.visibleRows, c.visibleGroups);
        EXPECT_EQ(labels(v), (Texts{"All 4", "alpha 1", "Unknown 2", "zed 1"}));
        EXPECT_EQ(v.rowScroll, c.wantRowScroll) << c.visibleRows;
        EXPECT_EQ(v.groupScroll, c.wantGroupScroll) << c.visibleGroups;
    }
    // A type outside the fourteen counts in All only.
    BrowserView byType;
    BuildBrowser(byType, entries, 14, 14);
    // Entry "c" has the type "Odd", so the named groups add up to 3 while "All" and the rows keep
    // 4.
    EXPECT_EQ(labels(byType), (Texts{"All 4", "EQ 2", "Reverb 1"}));
    EXPECT_EQ(byType.rows.size(), 4u);
}

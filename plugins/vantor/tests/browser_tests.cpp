// The browser's lists built from installed lists made in the test, and the editor's number
// texts: search words, format filter, type and vendor groups, sorting and clamping.
#include <gtest/gtest.h>

#include <clocale>

#include "pc/ui/browser.h"
#include "pc/ui/draw.h"

using pc::PluginRef;
using pc::ui::BrowserView;

namespace {
// The path is made from the name alone, so entries of the same name in two formats share it and
// differ only by format. The id stays empty.
PluginRef P(const char* name, const char* vendor, const char* category, int format = pc::kVst3) {
    return {format, std::string("/p/") + name, "", name, vendor, category};
}
// Joins name and format, because several rows have the same name and only the format tells them
// apart.
std::vector<std::string> Names(const BrowserView& v) {
    std::vector<std::string> n;
    for (const auto& r : v.rows) n.push_back(r.name + "/" + r.format);
    return n;
}
// Writes each group as label and count, in display order, so one comparison covers all three.
std::vector<std::string> Groups(const BrowserView& v) {
    std::vector<std::string> n;
    for (const auto& g : v.groups) n.push_back(g.label + "=" + std::to_string(g.count));
    return n;
}
// Chosen for the edge cases: names and vendors that differ only in capitals, an empty vendor, an
// empty category and a category that is not a known type.
const std::vector<PluginRef> kInstalled = {
    P("Pro-Q", "FabFilter", "EQ"),          P("Pro-C", "FabFilter", "Dynamics"),
    P("comp eq", "", "Dynamics", pc::kClap), P("Comp EQ", "Acme", "EQ", pc::kClap),
    P("Comp EQ", "Acme", "EQ"),             P("Oddity", "acme", ""),
    P("Verb", "Valhalla", "Reverb", pc::kAudioUnit), P("Weird", "Zeta", "NotAType"),
};
}  // namespace

TEST(BrowserLists, QueriesFormatsAndGroupsPickAndSortTheRows) {
    struct Case {
        const char* what;
        std::string query;
        // `format` 0 shows everything, 1 VST3, 2 AU and 3 CLAP, and a value outside that range
        // also filters nothing. `groupBy` 0 groups by type and 1 by vendor.
        int format, groupBy;
        std::vector<std::string> rows, groups;
        // Counts the plugins left by the format filter, before the search words apply. "EQ comp"
        // shows 3 rows but keeps a total of 8, while VST3 only gives 5. The group counts follow
        // the search as well. Vendor groups are sorted without regard to capitals, yet "Acme" and
        // "acme" remain two groups.
        int total;
    } cases[] = {
        {"only spaces lists everything, sorted by name then format", "   ", 0, 0,
         {"comp eq/CLAP", "Comp EQ/CLAP", "Comp EQ/VST3", "Oddity/VST3", "Pro-C/VST3", "Pro-Q/VST3", "Verb/AU",
          "Weird/VST3"},
         {"All=8", "EQ=3", "Dynamics=2", "Reverb=1", "Other=1"}, 8},
        {"two words in any order", "EQ comp", 0, 0, {"comp eq/CLAP", "Comp EQ/CLAP", "Comp EQ/VST3"},
         {"All=3", "EQ=2", "Dynamics=1"}, 8},
        {"the format word finds by format", "au", 0, 0, {"Verb/AU"}, {"All=1", "Reverb=1"}, 8},
        {"an empty category is not found as other", "other", 0, 0, {}, {"All=0"}, 8},
        {"VST3 only", "", 1, 0, {"Comp EQ/VST3", "Oddity/VST3", "Pro-C/VST3", "Pro-Q/VST3", "Weird/VST3"},
         {"All=5", "EQ=2", "Dynamics=1", "Other=1"}, 5},
        {"AU only", "", 2, 0, {"Verb/AU"}, {"All=1", "Reverb=1"}, 1},
        {"CLAP only", "", 3, 1, {"comp eq/CLAP", "Comp EQ/CLAP"}, {"All=2", "Acme=1", "Unknown=1"}, 2},
        {"a filter value out of range filters nothing", "verb", 9, 0, {"Verb/AU"}, {"All=1", "Reverb=1"}, 8},
        {"vendors case-insensitively, no vendor is Unknown", "", 0, 1,
         {"comp eq/CLAP", "Comp EQ/CLAP", "Comp EQ/VST3", "Oddity/VST3", "Pro-C/VST3", "Pro-Q/VST3", "Verb/AU",
          "Weird/VST3"},
         {"All=8", "Acme=2", "acme=1", "FabFilter=2", "Unknown=1", "Valhalla=1", "Zeta=1"}, 8},
    };
    for (const Case& c : cases) {
        BrowserView v;
        v.query = c.query;
        v.format = c.format;
        v.groupBy = c.groupBy;
        pc::ui::BuildBrowser(v, kInstalled);
        EXPECT_EQ(Names(v), c.rows) << c.what;
        EXPECT_EQ(Groups(v), c.groups) << c.what;
        EXPECT_EQ(v.total, c.total) << c.what;
    }
}

TEST(BrowserLists, SelectedGroupSurvivesOnlyWhileItExists) {
    BrowserView v;
    v.groupBy = 1;
    pc::ui::BuildBrowser(v, kInstalled);
    // The groups in order are All, Acme, acme and FabFilter, so index 3 is FabFilter. This is
    // asserted first because the selection below is only an index.
    ASSERT_EQ(v.groups[3].label, "FabFilter");
    v.group = 3;
    pc::ui::BuildBrowser(v, kInstalled);
    EXPECT_EQ(v.group, 3);
    EXPECT_EQ(Names(v), (std::vector<std::string>{"Pro-C/VST3", "Pro-Q/VST3"}));
    // The view is reused on purpose: each build reads the selection left by the one before. With
    // this search only All and Valhalla remain, so index 3 no longer exists.
    v.query = "verb";
    pc::ui::BuildBrowser(v, kInstalled);
    EXPECT_EQ(v.group, 0) << "FabFilter has no match: back to All";
    EXPECT_EQ(Names(v), (std::vector<std::string>{"Verb/AU"}));
    v.query.clear();
    pc::ui::BuildBrowser(v, kInstalled);
    EXPECT_EQ(v.group, 0) << "the vendor selection does not come back";
}

TEST(BrowserLists, ScrollAndSelectionAreClampedToWhatIsLeft) {
    std::vector<PluginRef> twelve, eight;
    // Numbering from 10 gives every name two digits, N10 to N21, so sorting by name keeps the
    // numeric order.
    for (int i = 0; i < 12; ++i) twelve.push_back(P(("N" + std::to_string(i + 10)).c_str(), "V", "EQ"));
    for (int i = 0; i < 8; ++i) eight.push_back(twelve[size_t(i)]);
    struct Case {
        const std::vector<PluginRef>* list;
        int rowScroll, selected;
        int wantScroll, wantSelected;
    } cases[] = {{&twelve, 5, 7, 2, 7}, {&eight, 5, 7, 0, 7}, {&eight, 0, 9, 0, 7}, {&twelve, -3, -4, 0, 0}};
    for (const Case& c : cases) {
        BrowserView v;
        v.rowScroll = c.rowScroll;
        v.selected = c.selected;
        pc::ui::BuildBrowser(v, *c.list);
        EXPECT_EQ(v.rowScroll, c.wantScroll);
        EXPECT_EQ(v.selected, c.wantSelected);
    }
    BrowserView v;
    v.selected = 7;
    v.query = "nothing matches this";
    pc::ui::BuildBrowser(v, twelve);
    // With no rows there is nothing to select, so the result is -1 and not 0.
    EXPECT_EQ(v.selected, -1);
}

TEST(EditorTexts, NumbersFollowTheirFormsInAnyLocale) {
    // A locale with a decimal comma, when the machine has one, must not reach the texts.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    // The texts are made while this array is built, so they are produced under the comma locale
    // even though they are compared afterwards. A gain that rounds to zero loses its sign: -0.04
    // gives "0.0 dB". The loudness floor is tested before rounding, so -70 shows dashes but -69.96
    // shows "-70.0".
    struct Case {
        std::string got, want;
    } cases[] = {
        {pc::ui::ResponseText(0.02f), "20 ms"}, {pc::ui::ResponseText(0.999f), "999 ms"},
        {pc::ui::ResponseText(1), "1 s"},       {pc::ui::ResponseText(2.5f), "2.5 s"},
        {pc::ui::ResponseText(10), "10 s"},     {pc::ui::ResponseText(0.05f), "50 ms"},
        {pc::ui::GainText(-0.04f), "0.0 dB"},   {pc::ui::GainText(2.36f), "+2.4 dB"},
        {pc::ui::GainText(-3.5f), "-3.5 dB"},   {pc::ui::GainText(0.05f), "+0.1 dB"},
        {pc::ui::LufsText(-70), "--.-"},        {pc::ui::LufsText(-69.96f), "-70.0"},
        {pc::ui::LufsText(-23.14f), "-23.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    // Restored before the skip below, which leaves the function, so later tests do not inherit the
    // decimal comma.
    std::setlocale(LC_NUMERIC, "C");
    if (!comma) GTEST_SKIP() << "no de_DE.UTF-8 locale here: the texts were checked in the C locale only";
}

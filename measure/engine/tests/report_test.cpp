/*
 * Pins the report data model without running a measurement: default values, the texts shown for
 * titles and series names, copy and move behaviour, image ids and page names. Display strings are
 * checked in translation, while full names keep the untranslated wording. The objects are filled
 * by hand, so the expected results depend on no processor.
 */
#include <gtest/gtest.h>

#include "kelvane/report.h"

using namespace kelvane;

TEST(ReportModel, DefaultsAreTheDocumentedInitialValues) {
    const Plot p;
    EXPECT_EQ(p.xMin, 0);
    EXPECT_EQ(p.xMax, 1);
    EXPECT_EQ(p.yMin, 0);
    EXPECT_EQ(p.yMax, 1);
    EXPECT_EQ(p.heightWeight, 1.0f);
    EXPECT_EQ(p.grid.width, 0);
    EXPECT_EQ(p.grid.xMin, 0);
    EXPECT_EQ(p.grid.xMax, 1);
    EXPECT_EQ(p.grid.yMin, 0);
    EXPECT_EQ(p.grid.yMax, 1);
    EXPECT_TRUE(p.grid.values.empty());
    EXPECT_FALSE(p.logX || p.levelMatch || p.difference || p.identityLine || p.waterfall || p.pairWithPrevious ||
                 p.matchByTitle);
    const Series s;
    EXPECT_EQ(s.colour, -1);
    EXPECT_EQ(s.channel, 0);
    const Note n;
    EXPECT_EQ(n.childLead, " ");
    EXPECT_EQ(n.childSeparator, " ");
    const Report r;
    EXPECT_EQ(r.page, Page::Frequency);
    EXPECT_FALSE(r.provisional || r.comparison);
}

TEST(ReportModel, DisplayTitleCases) {
    Plot p;
    p.title = "Magnitude";
    EXPECT_EQ(displayTitle(p, Lang::English), "Magnitude");
    p.titleDetail = "B";
    EXPECT_EQ(displayTitle(p, Lang::English), "Magnitude: B");
    p.difference = true;
    p.differenceLabel = "A - B";
    // With difference set, the label goes in front and the translated title follows; the detail
    // "B" set above no longer appears.
    EXPECT_EQ(displayTitle(p, Lang::German), "Differenz A - B: Amplitudengang");

    Plot unknown;
    unknown.title = "Some title nobody translates";
    // A text without a translation comes back unchanged for each of the five language values.
    for (int l = 0; l <= 4; ++l) EXPECT_EQ(displayTitle(unknown, Lang(l)), unknown.title);
}

TEST(ReportModel, DisplayAndFullNames) {
    struct Case {
        const char* prefix;
        const char* name;
        int channel;
        const char* german;
        const char* full;
    } cases[] = {
        {"A", "Input", 2, "A Eingang R", "A Input R"},
        {"A", "", 1, "A L", "A L"},
        {"", "", 1, "L", "L"},
        {"", "", 0, "", ""},
        {"", "Input", 0, "Eingang", "Input"},
        {"", "Input", 1, "Eingang L", "Input L"},
    };
    for (const Case& c : cases) {
        Series s;
        s.prefix = c.prefix;
        s.name = c.name;
        s.channel = c.channel;
        // Prefix, translated name and channel tag are joined by single spaces and empty parts are
        // left out, so "A", "" and 1 give "A L". Channel 1 is L, 2 is R, and 0 adds no tag.
        EXPECT_EQ(displayName(s, Lang::German), c.german) << c.prefix << "|" << c.name << "|" << c.channel;
        for (int l = 0; l <= 4; ++l) EXPECT_EQ(s.fullName(), c.full);
    }
    Series none;
    EXPECT_EQ(none.channelTag(), "");
}

TEST(ReportModel, CopiesAreDeepAndMovesLeaveTheSourceEmpty) {
    Report a;
    a.title = "Frequency response";
    a.titleSuffix = "x";
    Plot p;
    p.title = "Magnitude";
    p.series.push_back(Series{});
    p.series[0].name = "Magnitude";
    p.series[0].points = {{1, 2}, {3, 4}};
    p.grid.values = {1.f};
    p.grid.cellFlags = {0};
    p.grid.width = p.grid.height = 1;
    p.marks.push_back({1, 2, "H2", false});
    a.plots.push_back(p);
    Note n;
    n.text = "Off";
    n.children.push_back(Note{});
    a.notes.push_back(n);

    // The writes below go through b at different depths of nesting; a buffer shared with a would
    // show up in the checks on a.
    Report b = a;
    b.plots[0].series[0].points[0].y = 99;
    b.plots[0].grid.values[0] = 7.f;
    b.notes[0].children[0].text = "changed";
    EXPECT_EQ(a.plots[0].series[0].points[0].y, 2);
    EXPECT_EQ(a.plots[0].grid.values[0], 1.f);
    EXPECT_EQ(a.notes[0].children[0].text, "");

    Report c = std::move(a);
    EXPECT_EQ(c.plots.size(), 1u);
    // The standard leaves a moved-from string valid but unspecified, so emptiness is a promise of
    // the model itself, and reading a here relies on it.
    EXPECT_TRUE(a.title.empty());
    EXPECT_TRUE(a.titleSuffix.empty());
    EXPECT_TRUE(a.plots.empty());
    EXPECT_TRUE(a.notes.empty());

    Note m = n;
    Note moved;
    moved = std::move(m);
    EXPECT_EQ(moved.childLead, " ");
    // The source ends up with empty strings, not with the defaults: childLead and childSeparator
    // lose their single space too.
    EXPECT_TRUE(m.text.empty() && m.children.empty() && m.childLead.empty() && m.childSeparator.empty());
}

TEST(ReportModel, GridImageIdsAreFreshAndPositive) {
    const auto a = nextGridImageId();
    // The ids differ by exactly one only while nothing else draws an id between the two calls.
    const auto b = nextGridImageId();
    EXPECT_GE(a, 1u);
    EXPECT_EQ(b, a + 1);
}

TEST(ReportModel, PageNames) {
    EXPECT_STREQ(pageName(Page::PreTest), "Pre-Test");
    EXPECT_STREQ(pageName(Page::Aliasing), "Aliasing");
    // A value past the last page gives a printable placeholder and not a null pointer.
    EXPECT_STREQ(pageName(Page(7)), "?");
}

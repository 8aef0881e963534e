// The plug-in type rules, the browser search and the two sort orders.
#include "sk_ui/plugin_types.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sk_ui;
using Texts = std::vector<std::string>;

TEST(PluginTypeRules, TheFirstRuleWithAnyKeywordWinsInTableOrder) {
    struct Case {
        const char *text, *type;
    } cases[] = {
        {"room delay", "Reverb"},            // room (rule 3) before delay (rule 4)
        {"vintage comp tape", "Dynamics"},   // comp before tape
        {"equator", "EQ"},                   // "eq" inside a word
        {"frequency shifter", "EQ"},
        {"de-reverb", "Restoration"},        // before it can be Reverb
        {"tape echo", "Delay"},              // before it can be Distortion
        {"spectrum tape", "Analyzer"},       // the first rule wins over a later one earlier in the text
        {"noise gate", "Restoration"},
        {"stereo master", "Spatial"},
        {"console strip", "Tools"},
        {"auto-tune", "Pitch"},
        {"blue box", ""},
        {"", ""},
        {"ROOM", ""},  // keywords are lower-case; the caller folds
    };
    for (const Case& c : cases) EXPECT_EQ(detail::MatchTypeWords(c.text), c.type) << c.text;
}

TEST(PluginTypeRules, EveryRuleNamesOneOfTheFourteenTypesAndOtherHasNone) {
    const Texts& types = PluginTypes();
    ASSERT_EQ(types.size(), 14u);
    EXPECT_EQ(types.front(), "EQ");
    EXPECT_EQ(types.back(), "Other");
    ASSERT_EQ(detail::TypeRules().size(), 13u);
    for (const detail::TypeRule& rule : detail::TypeRules()) {
        EXPECT_NE(std::find(types.begin(), types.end(), rule.type), types.end()) << rule.type;
        EXPECT_NE(rule.type, "Other");
        for (const std::string& word : rule.keywords) {
            EXPECT_FALSE(word.empty()) << rule.type;
            // A keyword alone finds its own rule; one that an earlier rule swallows is dead.
            EXPECT_EQ(detail::MatchTypeWords(word), rule.type) << word;
        }
    }
}

TEST(BrowserSearch, TermsAreSpaceSeparatedAndEachMustOccurInNameVendorOrType) {
    struct Split {
        const char* query;
        Texts terms;
    } splits[] = {
        {"  Big  Room-Verb ", {"big", "room-verb"}},
        {"", {}},
        {"   ", {}},
        {"a\tb", {"a\tb"}},  // only the space separates
        {"ÄB", {"\xC3\x84" "b"}},  // bytes outside ASCII stay as they are
    };
    for (const Split& s : splits) EXPECT_EQ(SplitTerms(s.query), s.terms) << s.query;

    const BrowserEntry loCut{"Lo Cut", "Acme", "EQ"};
    struct Match {
        const char* query;
        bool matches;
    } matches[] = {
        {"lo eq", true},     {"CUT acme", true}, {"eq lo", true},  {"cut-eq", false},
        {"", true},          {"acme eq", true},  {"t a", true},    {"lo filter", false},
        {"cutacme", false},  // never across the inserted spaces
    };
    for (const Match& m : matches) EXPECT_EQ(QueryMatches(SplitTerms(m.query), loCut), m.matches) << m.query;
    // An empty term is skipped rather than matching nothing.
    EXPECT_TRUE(QueryMatches({"", "lo"}, loCut));
}

TEST(BrowserOrder, GroupsAndRowsSortCaseFoldedAsUnsignedBytesWithAPrefixFirst) {
    std::vector<BrowserGroup> g = {{"beta", 1}, {"\xC3\x84rger", 1}, {"Alpha", 9}, {"alpha2", 1}, {"Unknown", 1}};
    std::stable_sort(g.begin(), g.end(), GroupBefore);
    Texts labels;
    for (const auto& x : g) labels.push_back(x.label);
    EXPECT_EQ(labels, (Texts{"Alpha", "alpha2", "beta", "Unknown", "\xC3\x84rger"}));

    struct Case {
        BrowserRow a, b;
        bool before;
    } cases[] = {
        {{"Delay", "acme", "", 1}, {"delay", "Zed", "", 0}, true},  // equal names: the vendor decides
        {{"delay", "Zed", "", 0}, {"Delay", "acme", "", 1}, false},
        {{"Comp", "z", "", 0}, {"comp 2", "a", "", 1}, true},        // a prefix first
        {{"x", "V", "EQ", 0}, {"X", "v", "Tools", 1}, false},        // type and index play no part
        {{"X", "v", "Tools", 1}, {"x", "V", "EQ", 0}, false},
        {{"zeta", "", "", 0}, {"\xC3\xa9" "cho", "", "", 1}, true},      // bytes above 127 sort last
    };
    for (const Case& c : cases) EXPECT_EQ(RowBefore(c.a, c.b), c.before) << c.a.name << " / " << c.b.name;
}

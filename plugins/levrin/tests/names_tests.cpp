// Role detection from track names and the same-source test.
#include <gtest/gtest.h>

#include <set>

#include "presets.h"

using levrin::Presets;
using levrin::SameSource;
using levrin::SourceMatcher;

// A negative entry in menuOrder is a separator. The multiset keeps repeats and the set drops them,
// so a size of 43 in both means that no role is listed twice.
TEST(SourceRoles, TablesHoldEveryRoleAndTheMenuListsEachOnce) {
    EXPECT_EQ(Presets::roles.size(), 43u);
    EXPECT_STREQ(Presets::roles[0].name, "Select Source...");
    EXPECT_STREQ(Presets::roles[42].name, "Snare Bottom");
    EXPECT_EQ(Presets::roles[19].groupClass, 3);
    std::multiset<int> seen;
    int separators = 0;
    for (int r : Presets::menuOrder) {
        if (r < 0) ++separators;
        else seen.insert(r);
    }
    EXPECT_EQ(separators, 9);
    EXPECT_EQ(seen.size(), 43u);
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), 43u);
    // Rules name their role by string, and a misspelt one would come back as -1 from roleIndex, as
    // "kick" does below.
    for (const auto& rule : SourceMatcher::rules()) EXPECT_GE(SourceMatcher::roleIndex(rule.role.c_str()), 0) << rule.role;
    EXPECT_EQ(SourceMatcher::rules().size(), 37u);
    EXPECT_EQ(SourceMatcher::roleIndex("kick"), -1);
}

// 43 is the first index past the table. Both ends fall back to entry 0 instead of reading outside
// it.
TEST(SourceRoles, OutOfRangeRolesReadAsNoRole) {
    for (int r : {-1, -1000, 43, 1 << 30}) EXPECT_STREQ(Presets::roleOrNone(r).name, "Select Source...") << r;
    EXPECT_STREQ(Presets::roleOrNone(17).name, "Lead Vocal");
}

// A new word starts where lower case turns to upper, where a digit meets a letter, and before the
// last capital of a run when lower case follows: "OHLeft" becomes "oh left". That last rule needs
// two capitals before the split, so "ABc" stays "abc". Umlauts give the same text whether they
// arrive as one character or as a letter with a combining mark. Some literals are cut in two
// because a hex escape would otherwise swallow a following "e" or "c" as another digit.
TEST(TrackNames, NormaliseSplitsCaseAndDigitsAndSpellsOutUmlauts) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"leadVox", "lead vox"},
        {"2Gtr", "2 gtr"},
        {"OHLeft", "oh left"},
        {"SnareTop", "snare top"},
        {"FXBus", "fx bus"},
        {"Fl\xC3\xBCgel", "fluegel"},
        {"Flu\xCC\x88gel", "fluegel"},
        {"Stra\xC3\x9F" "e", "strasse"},
        {"\xC3\x89" "cho", "echo"},
        {"Caf\xC3\xA9", "cafe"},
        {"e\xCC\x81t\xC3\xA9", "ete"},
        {"AB", "ab"},
        {"ABc", "abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(SourceMatcher::normalise(c.in), c.out) << c.in;
}

// The stripped forms come after all the original words, so "kick2 in" ends with "kick" and not
// with "in". A word made only of digits has nothing left once stripped and adds no entry, and a
// name of separators alone gives an empty list.
TEST(TrackNames, WordsAppendTheirDigitStrippedForms) {
    EXPECT_EQ(SourceMatcher::words("kick2 in"), (std::vector<std::string>{"kick2", "in", "kick"}));
    EXPECT_EQ(SourceMatcher::words("2 -- gtr_3"), (std::vector<std::string>{"2", "gtr", "3"}));
    EXPECT_TRUE(SourceMatcher::words(" .,-").empty());
}

// Names without words and names that fit no rule give -1. Several rows guard a specific name
// against a general one: "Bass DI" is 37 and not 9, "BGV Bus" is 33 and not the vocal bus 23, and
// "Harp" and "Harmonica" stay apart. "Dbl" turns a vocal into 18 but leaves a guitar at 10.
TEST(TrackNames, MatchDetectsTheRoleOfTypicalNames) {
    struct Case {
        const char* name;
        int role;
    } cases[] = {
        {"", -1},
        {"--- ...", -1},
        {"Zzzyx", -1},
        {"FX 3", 20},
        {"fx12", 20},
        {"FX", 20},
        {"fx bus", 20},
        {"FXBus", 20},
        {"BGV Bus", 33},
        {"Kick In", 39},
        {"Kick Out", 40},
        {"Kick Sub", 2},
        {"Snare Btm", 42},
        {"SnareTop", 41},
        {"Snare", 3},
        {"Bass DI", 37},
        {"BassAmp", 38},
        {"Bass", 9},
        {"Vox Dbl", 18},
        {"Gtr Dbl", 10},
        {"Gesang", 17},
        {"Fl\xC3\xBCgel", 12},
        {"Flu\xCC\x88gel", 12},
        {"Lead Vocal", 17},
        {"Drum Bus", 21},
        {"Overheads L", 6},
        {"HiHat", 5},
        {"Room", 7},
        {"Guitar Solo", 35},
        {"Acoustic Gtr", 11},
        {"Master", 24},
        {"Rhodes", 12},
        {"Strings 2", 15},
        {"Conga", 26},
        {"Claps", 25},
        {"Shaker", 8},
        {"Synth Pad", 13},
        {"Gtr Bus", 31},
        {"Keys Bus", 32},
        {"Horn Section", 34},
        {"Vocal Bus", 23},
        {"Playback", 22},
        {"Harp", 15},
        {"Harmonica", 16},
        {"Tom 1", 4},
        {"Double", 18},
    };
    for (const Case& c : cases) EXPECT_EQ(SourceMatcher::match(c.name), c.role) << '"' << c.name << '"';
}

// drumSignal takes the plain role, the close and far roles and the word list for each. "kick int
// 91" holds a word from both lists and the close role wins, while "inside" does not count as "in"
// and leaves the plain role 2.
TEST(TrackNames, RefinementsDecideOnlyFromWholeWords) {
    const auto w = SourceMatcher::words("kick int 91");
    EXPECT_EQ(SourceMatcher::drumSignal(w, 2, 39, 40, {"int"}, {"91"}), 39);
    EXPECT_EQ(SourceMatcher::drumSignal(SourceMatcher::words("kick inside"), 2, 39, 40, {"in"}, {"out"}), 2);
    EXPECT_EQ(SourceMatcher::bassSignal(SourceMatcher::words("bass di"), "bass di", 9), 37);
    // Here the word list holds just "bassdi", so the DI can only be found in the normalised text
    // passed as the second argument. The same goes for "doubled" below, which is missing from the
    // word list given to isDouble.
    EXPECT_EQ(SourceMatcher::bassSignal(SourceMatcher::words("bassdi"), "bassdi", 9), 37);
    EXPECT_EQ(SourceMatcher::bassSignal(SourceMatcher::words("bass 2"), "bass 2", 9), 9);
    EXPECT_TRUE(SourceMatcher::isDouble({"vox"}, "vox doubled"));
    EXPECT_FALSE(SourceMatcher::isDouble({"vox"}, "vox"));
}

// The key is what remains of the name once the signal words are taken out, and signal tells
// whether there were any. Numbers stay in the key, which keeps "Gtr 1" and "Gtr 2" apart. A name
// made only of signal words has an empty key.
TEST(SameSourceIds, KeysDropSignalWords) {
    struct Case {
        const char* name;
        const char* key;
        bool signal;
    } cases[] = {{"Gtr Amp", "gtr", true}, {"Gtr DI", "gtr", true}, {"Gtr 1", "gtr 1", false},
                 {"Kick In", "kick", true}, {"Kick", "kick", false}, {"In Out", "", true}};
    for (const Case& c : cases) {
        const auto k = SameSource::keyOf(c.name);
        EXPECT_EQ(k.key, c.key) << c.name;
        EXPECT_EQ(k.signal, c.signal) << c.name;
    }
    EXPECT_TRUE(SameSource::isSignalWord("sm57"));
    EXPECT_FALSE(SameSource::isSignalWord("kick"));
}

// Two tracks can be linked by an equal key when a signal word is involved, or by roles that belong
// together. "Low DI" and "Sub Amp" share no key: with roles 37 and 38 they pair up, with 37 twice
// they do not.
TEST(SameSourceIds, PairsOfOneSourceShareAnId) {
    struct Case {
        std::vector<std::string> names;
        std::vector<int> roles;
        std::vector<bool> sameAsFirst;  // per entry after the first
    } cases[] = {
        {{"Kick In", "Kick Out"}, {39, 40}, {true}},
        {{"Kick", "Kick In"}, {2, 39}, {true}},
        {{"Gtr Amp", "Gtr DI"}, {10, 10}, {true}},
        {{"Gtr", "Gtr DI"}, {10, 10}, {true}},
        {{"Gtr 1", "Gtr 2"}, {10, 10}, {false}},
        {{"Bass DI", "Bass DI"}, {37, 37}, {true}},
        {{"Low DI", "Sub Amp"}, {37, 37}, {false}},
        {{"Low DI", "Sub Amp"}, {37, 38}, {true}},
        {{"Bass", "Low DI"}, {9, 37}, {true}},
        {{"Kick", "Snare"}, {2, 3}, {false}},
        {{"A", "B", "A"}, {41, 1, 42}, {false, true}},
    };
    for (const Case& c : cases) {
        const auto ids = SameSource::ids(c.names, c.roles);
        ASSERT_EQ(ids.size(), c.names.size());
        for (size_t i = 1; i < ids.size(); ++i) {
            if (c.sameAsFirst[i - 1]) {
                // An id of 0 means that no partner was found, so two zeros are equal without being
                // a pair. This check keeps them from passing as one, and the branch below accepts
                // them as different.
                EXPECT_NE(ids[0], 0) << c.names[0] << " / " << c.names[i];
                EXPECT_EQ(ids[i], ids[0]) << c.names[0] << " / " << c.names[i];
            } else {
                EXPECT_TRUE(ids[i] == 0 || ids[i] != ids[0]) << c.names[0] << " / " << c.names[i];
            }
        }
    }
}

// Entries 0 and 1 have no direct link, and the entry that joins them comes last. The ids must
// therefore be merged across pairs and not just handed out on first contact.
TEST(SameSourceIds, ChainsMergeIntoOneId) {
    // 0 and 2 meet through their mic roles, 1 and 2 through their names: one source for all three.
    const auto ids = SameSource::ids({"Kick In", "Boom Mic", "Boom"}, {39, 1, 40});
    EXPECT_NE(ids[0], 0);
    EXPECT_EQ(ids[1], ids[0]);
    EXPECT_EQ(ids[2], ids[0]);
}

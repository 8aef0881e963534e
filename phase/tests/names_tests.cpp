// Track names as studios write them, and the groups and hints they give.
#include <gtest/gtest.h>

#include "phase/names.h"

using namespace phase::names;

// The table fixes byte-level results. "OH2" is split where letters meet digits and gives "oh 2";
// an e acute, which has no spelling of its own here, turns into one space for each of its two
// UTF-8 bytes, so "caf" ends in two spaces. Trailing spaces are kept, and a lone lead byte gives a
// single space.
TEST(Names, NormaliseSplitsCamelCaseAndDigitsAndSpellsOutUmlauts) {
    // Some inputs are written as two adjacent literals because a hex escape in C++ takes in as
    // many hex digits as follow it: without the break, the "e" after \x9F and the "b" after \x88
    // would become part of the escape. A combining diaeresis after "u" gives "ue", while one with
    // no letter before it is dropped.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"KickIn", "kick in"},       {"Tom1", "tom 1"},          {"OH2", "oh 2"},
        {"Große Trommel", "grosse trommel"}, {"Gr\xC3\xBC\xC3\x9F" "e", "gruesse"},
        {"u\xCC\x88" "ber", "ueber"}, {"a-b_c", "a b c"},         {"caf\xC3\xA9", "caf  "},
        {"\xCC\x88x", "x"},           {"", ""},                   {"\xC3", " "},
    };
    for (const Case& c : cases) EXPECT_EQ(Normalise(c.in), c.out) << c.in;
}

// Several names fit more than one role, and the rows pin which one wins: "BASS DRUM" is a kick and
// not a bass, and "Gtr Room" is a room and not a guitar. "Bottom" lands in the toms because it
// contains "tom", yet "Snare Bottom" style names stay safe to tell apart only while the snare word
// is tested as well.
TEST(Names, GuessReadsRolesKeysLabelsAndOrders) {
    struct Case {
        const char* name;
        int role;
        // Tracks with equal keys share a group, so words that just tell microphones apart must not
        // reach the key. "Gtr L Close" and "Gtr L Far" both give "guitar l", while the side stays
        // in.
        const char* key;
        const char* label;
        // Numbered toms follow order = number + 2, so "T2" gets 4 and "Floor Tom 2", counted as
        // tom 4, gets 6. Numbers stop at 4, which is why "Tom 7" shares its key with tom 4.
        int order;
        int number;
    } cases[] = {
        {"Kick In", Kick, "kick", "KICK", 1, 0},
        {"Kick Out", Kick, "kick", "KICK", 1, 0},
        {"BD", Kick, "kick", "KICK", 1, 0},
        {"Kik", Kick, "kick", "KICK", 1, 0},
        {"BASS DRUM", Kick, "kick", "KICK", 1, 0},
        {"bassdrum", Kick, "kick", "KICK", 1, 0},
        {"Große Trommel", Kick, "kick", "KICK", 1, 0},
        {"Bass DI", Bass, "bass", "BASS", 10, 0},
        {"Bass Amp", Bass, "bass", "BASS", 10, 0},
        {"Snare Top", Snare, "snare", "SNARE", 2, 0},
        {"SnareTop", Snare, "snare", "SNARE", 2, 0},
        {"SnTop", Snare, "snare", "SNARE", 2, 0},
        {"Rimshot", Snare, "snare", "SNARE", 2, 0},
        {"HiHat", HiHat, "hihat", "HI-HAT", 9, 0},
        {"Hi Hat", HiHat, "hihat", "HI-HAT", 9, 0},
        {"Tom 1", Toms, "tom1", "TOM 1", 3, 1},
        {"T2", Toms, "tom2", "TOM 2", 4, 2},
        {"Floor Tom", Toms, "tom3", "TOM 3", 5, 3},
        {"Floor Tom 2", Toms, "tom4", "TOM 4", 6, 4},
        {"Tom 7", Toms, "tom4", "TOM 4", 6, 4},
        {"Hi Tom 2", Toms, "tom1", "TOM 1", 3, 1},
        {"Rack Tom", Toms, "toms", "TOMS", 3, 0},
        {"Bottom", Toms, "toms", "TOMS", 3, 0},
        {"Gtr L Close", Guitar, "guitar l", "GUITAR L", 11, 0},
        {"Gtr L Far", Guitar, "guitar l", "GUITAR L", 11, 0},
        {"Lead Vox", Vocals, "vocals lead", "VOCALS LEAD", 13, 0},
        {"Gitarre rechts", Guitar, "guitar rechts", "GUITAR RECHTS", 11, 0},
        {"Gtr Room", Room, "room", "ROOM", 7, 0},
        {"OH L", Overheads, "overheads", "OVERHEADS", 8, 0},
        {"Perc", Perc, "perc", "PERC", 16, 0},
        {"DI", None, "di", "DI", 0, 0},
        {"", None, "", "", 0, 0},
        {"Choir", None, "choir", "CHOIR", 0, 0},
    };
    for (const Case& c : cases) {
        const Source s = Guess(c.name);
        EXPECT_EQ(s.role, c.role) << c.name;
        EXPECT_EQ(s.key, c.key) << c.name;
        EXPECT_EQ(s.label, c.label) << c.name;
        EXPECT_EQ(s.order, c.order) << c.name;
        EXPECT_EQ(s.number, c.number) << c.name;
        // Usable holds for each row, even for the empty name with its empty key and for names
        // without a role.
        EXPECT_TRUE(s.usable) << c.name;
    }
}

// AnyWord compares complete words, so "kicks2" does not match "kick", whereas AnyPart looks for a
// substring. An empty list matches nothing in either helper, but an empty part is found in any
// text.
TEST(Names, WordHelpersMatchWholeWordsAndParts) {
    EXPECT_TRUE(AnyWord({"a", "kick"}, {"kick"}));
    EXPECT_FALSE(AnyWord({"kicks2"}, {"kick"}));
    EXPECT_FALSE(AnyWord({"kick"}, {}));
    EXPECT_TRUE(AnyPart(" kick in ", {"ick"}));
    EXPECT_TRUE(AnyPart("x", {""}));
    EXPECT_FALSE(AnyPart("x", {}));
    EXPECT_TRUE(IsSignalWord("57"));
    EXPECT_FALSE(IsSignalWord("kick"));
    // Two kinds of words go: signal words such as "sm" and "57", and the words passed as the
    // second argument. What remains of the four is "lead".
    EXPECT_EQ(Rest({"sm", "57", "lead", "vox"}, {"vox"}), "lead");
    EXPECT_EQ(Words("  a  b "), (std::vector<std::string>{"a", "b"}));
}

// An unknown name needs company to earn a group. Two "Choir" tracks form "choir", which has order
// 0 and so precedes the kick with order 1; a single one falls into "other", which comes last.
TEST(Names, GroupsComeInRankOrderWithLoneUnknownsAsOther) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> keys;
    } cases[] = {
        {{"Keys", "Vox", "Pad", "Kick"}, {"kick", "keys", "vocals", "other"}},
        {{"Kick", "Choir", "Choir"}, {"choir", "kick"}},
        {{"Choir", "Kick"}, {"kick", "other"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        const Grouping g = GroupTracks(c.names);
        std::vector<std::string> keys;
        for (const Group& gr : g.groups) keys.push_back(gr.key);
        EXPECT_EQ(keys, c.keys);
        for (const Group& gr : g.groups) EXPECT_EQ(gr.named, gr.key != "other");
    }
    const Grouping g = GroupTracks({"Choir", "Choir"});
    ASSERT_EQ(g.groups.size(), 1u);
    EXPECT_EQ(g.groups[0].label, "CHOIR");
    // Members are positions in the list of names passed in, in ascending order.
    EXPECT_EQ(g.groups[0].members, (std::vector<int32_t>{0, 1}));
}

// The expected vectors run parallel to the thirteen names, so a name added in the middle shifts
// the entries after it in all three.
TEST(Names, HintsGiveKindDrumSourceAndLeftRightPairs) {
    const Grouping g = GroupTracks({"OH L", "OH R", "OH L", "Tom 1", "Toms", "Perc", "Room", "Bass DI", "Gtr L", "Gtr R",
                                    "Kick", "Snare", "HH"});
    // Zero means no partner, and both sides of a pair carry the same number, counted from 1. The
    // second "OH L" at index 2 stays 0 because "OH R" is already taken by the first.
    EXPECT_EQ(g.pair, (std::vector<int32_t>{1, 1, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0}));
    EXPECT_EQ(g.kind, (std::vector<int32_t>{2, 2, 2, 1, 1, 1, 3, 0, 0, 0, 1, 1, 1}));
    // "Tom 1" and the unnumbered "Toms" get different values, 11 and 104, so they do not count as
    // one drum. "Perc" has the same kind as the close drums but no drum source.
    EXPECT_EQ(g.drumSource, (std::vector<int32_t>{0, 0, 0, 11, 104, 0, 0, 0, 0, 0, 1, 2, 3}));
    for (int e : g.eligible) EXPECT_EQ(e, 0);
    // The two directions of the grouping must agree: the group that groupOf gives for a track has
    // to list that track. Its value is used as an index, so each track needs a group, "Room" and
    // the basses included.
    for (size_t i = 0; i < g.groupOf.size(); ++i) {
        const auto& m = g.groups[size_t(g.groupOf[i])].members;
        EXPECT_NE(std::find(m.begin(), m.end(), int32_t(i)), m.end());
    }
    // "Gitarre rechts" is on the right with base "gitarre".
    EXPECT_EQ(GroupTracks({"Gitarre links", "Gitarre rechts"}).pair, (std::vector<int32_t>{1, 1}));
    // The side letter is also found when it is glued to the name without a space.
    EXPECT_EQ(GroupTracks({"OHL", "OHR"}).pair, (std::vector<int32_t>{1, 1}));
}

TEST(Names, ArbitraryBytesNeverBreakGuessing) {
    // The explicit length 3 keeps the zero byte inside the string; without it the text would end
    // after "a". The run of 0xFF bytes tests values that are negative where char is signed.
    const std::string weird[] = {std::string("\xC3"), std::string("\xCC"), std::string("a\0b", 3),
                                 std::string(300, '\xFF'), "T 9 9 9", "t1t2t3"};
    for (const std::string& w : weird) {
        const Source s = Guess(w);
        // No particular role is expected for such input, just one from 0 to 13 and a normal
        // return.
        EXPECT_GE(s.role, 0);
        EXPECT_LE(s.role, 13);
    }
}

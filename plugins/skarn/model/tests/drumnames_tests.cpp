// Drum-name guesses over the names hosts and users actually write.
#include <gtest/gtest.h>

#include "skarn/drumnames.h"

using namespace skarn;

// Runs guessDrum over a table of names and compares the four fields one by one, so a failure shows
// which guess went wrong and for which name. The rows pin the rules that depend on table order,
// such as "Kick Bass" against "Bass Drum", and the tom numbering, where "Floor Tom 2" is 4 but
// "Tom 2" is 2. A literal is broken after a hex escape where the next letter would otherwise be
// read as another hex digit.
TEST(DrumNames, GuessesKindPositionTomAndTrigger) {
    struct Case {
        const char* name;
        DrumGuess want;
    } cases[] = {
        {"", {0, 0, 0, 0}},
        {"--- !!", {0, 0, 0, 0}},
        {"Snare Top", {2, 1, 0, 0}},
        {"snt", {2, 1, 0, 0}},
        {"SnT", {2, 1, 0, 0}},
        {"KickIn", {1, 4, 0, 0}},
        {"kickin", {1, 4, 0, 0}},
        {"Kick In", {1, 4, 0, 0}},
        {"Bass DI", {0, 0, 0, 0}},
        {"Bass Drum", {1, 0, 0, 0}},
        {"Gro\xC3\x9F" "e Trommel", {1, 0, 0, 0}},
        {"Tom 2", {3, 0, 2, 0}},
        {"Floor Tom", {3, 0, 3, 0}},
        {"Floor Tom 2", {3, 0, 4, 0}},
        {"T3", {3, 0, 3, 0}},
        {"Tom Low", {3, 0, 3, 0}},
        {"Kick Bass", {0, 0, 0, 0}},
        {"OH L", {5, 0, 0, 0}},
        {"Room Mono", {6, 0, 0, 0}},
        {"Kick Trigger", {1, 0, 0, 1}},
        {"HH", {4, 0, 0, 0}},
        {"Hi-Hat", {4, 0, 0, 0}},
        {"Snare2Bottom", {2, 2, 0, 0}},
        {"Sub Kick", {1, 6, 0, 0}},
        {"Mid Tom", {3, 0, 2, 0}},
        {"Hi Tom", {3, 0, 1, 0}},
        {"Kick Out", {1, 5, 0, 0}},
        {"Snare Side", {2, 3, 0, 0}},
        {"Tom Bottom", {3, 2, 0, 0}},
        {"Snare Smp", {2, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const DrumGuess g = guessDrum(c.name);
        EXPECT_EQ(g.kind, c.want.kind) << c.name;
        EXPECT_EQ(g.mic, c.want.mic) << c.name;
        EXPECT_EQ(g.tomNumber, c.want.tomNumber) << c.name;
        EXPECT_EQ(g.trigger, c.want.trigger) << c.name;
    }
}

// Checks the helpers directly, because guessDrum would hide differences in spacing: words drops
// repeated spaces, so the two spaces expected from an unfolded 0xC3 pair can only be seen here.
// The last check fixes that an empty entry matches any text.
TEST(DrumNames, NormaliseSplitsAndFolds) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"KickIn2", "kick in 2"},
        {"\xC3\x84" "\xC3\xB6" "\xC3\xBC\xC3\x9F", "aeoeuess"},
        {"a\xCC\x88", "ae"},          // decomposed umlaut
        {"\xCC\x88x", "x"},            // diaeresis with nothing before it adds nothing
        {"x\xC3\xA9y", "x  y"},         // 0xC3 before another byte: one space, then the byte too
        {"a\xCC", "a "},               // 0xCC at the very end
        {"OH-L", "oh l"},
    };
    for (const Case& c : cases) EXPECT_EQ(drumnames::normalise(c.in), std::string(c.want)) << c.in;
    EXPECT_EQ(drumnames::words("  a  bc "), (std::vector<std::string>{"a", "bc"}));
    EXPECT_TRUE(drumnames::anyPart("abc", {"zz", ""}));
}
